#pragma once

#include "sim/SimControl.h"
#include "sim/SimLabController.h"
#include "sim/Simulator.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Serves a simulated line on a POSIX terminal: a new pseudo-terminal, or an existing serial port
// (two adapters and a null-modem cable stand in for a module). Requests are cut out of the byte
// stream, answered by the simulator, and the replies written with their bursts' pauses.
// A scenario with a laboratory pressure controller has it served as well, on a pseudo-terminal
// of its own and on a TCP port of the loopback (one controller behind both, as an instrument
// with a serial and a network interface); the pressure it drives reaches the line's modules.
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

    // The scenario's laboratory controller: opens its pseudo-terminal and listens on tcpPort of
    // 127.0.0.1 (0: a free port). False with Error() set; also false without a controller.
    bool OpenLabController(int tcpPort);
    const std::string& LabSlavePath() const { return FLabSlavePath; }
    int LabTcpPort() const { return FLabTcpPort; }
    const std::string& Error() const { return FError; }

    // Writes every frame in both directions as a hex line ("> " requests, "< " replies) to log,
    // and every line of the laboratory controller as text ("c> " received, "c< " sent).
    void SetLog(std::FILE* log);

    // While serving, also reads control lines (sim/SimControl.h) from fd, such as the applied
    // pressure, and carries each out at once; a bad line or one that reaches no module is
    // passed to complain and otherwise ignored. The end of that input changes nothing.
    void SetControlInput(int fd, std::function<void(const std::string&)> complain);

    // Serves until stop becomes true or the simulated port is lost. Returns 0, or 1 on an I/O
    // failure of the line.
    int Serve(const std::atomic<bool>& stop);

private:
    struct TLabClient {
        int Fd = -1;
        TSimLineSplitter Lines;
    };

    std::int64_t NowMs() const;
    void WriteAll(const std::vector<std::uint8_t>& bytes);
    void ReadControl();
    // Reads what one of the controller's lines brought and answers it; false when the line
    // (a TCP connection) is to be closed.
    bool ServeLab(int fd, TSimLineSplitter& lines, bool socket);
    void AcceptLab();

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
    std::unique_ptr<TSimLabController> FLab;
    int FLabFd = -1;
    int FLabSlaveKeeper = -1;
    std::string FLabSlavePath;
    TSimLineSplitter FLabPtyLines;
    int FLabListenFd = -1;
    int FLabTcpPort = 0;
    std::vector<TLabClient> FLabClients;
};
