#pragma once

#include "sim/SimControl.h"
#include "sim/Simulator.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Serves a simulated line on a POSIX terminal: a new pseudo-terminal, or an existing serial port
// (two adapters and a null-modem cable stand in for a module). Requests are cut out of the byte
// stream, answered by the simulator, and the replies written with their bursts' pauses.
class TSimServer {
public:
    explicit TSimServer(const TSimScenario& scenario);
    ~TSimServer();
    TSimServer(const TSimServer&) = delete;
    TSimServer& operator=(const TSimServer&) = delete;

    // Opens a pseudo-terminal in raw mode; its path is SlavePath(). False with Error() set.
    bool OpenPseudoTerminal();
    // Opens a serial port (a path, or a name under /dev) raw, 8 data bits, one stop bit, with
    // the given speed and parity (0 none, 1 odd, 2 even).
    bool OpenSerialPort(const std::string& nameOrPath, int baudRate, int parity);

    const std::string& SlavePath() const { return FSlavePath; }
    const std::string& Error() const { return FError; }

    // Writes every frame in both directions as a hex line ("> " requests, "< " replies) to log.
    void SetLog(std::FILE* log);

    // While serving, also reads control lines (sim/SimControl.h) from fd, such as the applied
    // pressure, and carries each out at once; a bad line or one that reaches no module is
    // passed to complain and otherwise ignored. The end of that input changes nothing.
    void SetControlInput(int fd, std::function<void(const std::string&)> complain);

    // Serves until stop becomes true or the simulated port is lost. Returns 0, or 1 on an I/O
    // failure of the line.
    int Serve(const std::atomic<bool>& stop);

private:
    std::int64_t NowMs() const;
    void WriteAll(const std::vector<std::uint8_t>& bytes);
    void ReadControl();

    TSimulator FSimulator;
    TSimFrameAssembler FAssembler;
    int FFd = -1;
    int FSlaveKeeper = -1; // keeps a pty from hanging up while the program reopens it
    std::string FSlavePath;
    std::string FError;
    std::FILE* FLog = nullptr;
    std::int64_t FStartMs = 0;
    int FControlFd = -1;
    std::unique_ptr<TSimControlInput> FControl;
};
