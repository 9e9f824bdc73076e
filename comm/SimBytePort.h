#pragma once

#include "comm/BytePort.h"
#include "comm/RSCommBase.h"
#include "sim/Simulator.h"

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// The port name under which the simulated line is offered (demo mode, the CLI, tests).
inline constexpr const char* SimPortName = "SIM";

// The simulated line "SIM": one simulator shared by every opening of the port, so a module keeps
// its state (memory, active range, corrections) from one connection to the next, as hardware does.
// Reads keep the time-out behaviour of a real line: silence costs the whole read time-out.
class TSimLine : public std::enable_shared_from_this<TSimLine> {
public:
    explicit TSimLine(const TSimScenario& scenario);

    // Virtual time: waits cost no real time. A read that waits for bytes due within its
    // time-out takes them at once, one that waits for nothing returns at once; the line's own
    // clock advances by what the wait would have taken. For tests of everything above the port.
    void SetVirtualTime(bool on);
    // Where the simulated pressure takes its time from, ms since the scenario began (for
    // example a test's manual clock). Default: the line's own clock.
    void SetScenarioClock(std::function<std::int64_t()> nowMs);

    // Applies a pressure in kPa to the line's modules with a source, at the scenario clock's
    // present time (TSimulator::ApplyPressure); safe from any thread. Returns how many took it.
    int ApplyPressure(double kPa);

    // Runs f on the simulator while no exchange can touch it (inspection from tests, the UI).
    void WithSimulator(const std::function<void(TSimulator&)>& f);

    std::unique_ptr<IBytePort> OpenPort(const TLineSettings& settings);

private:
    friend class TSimBytePort;
    std::int64_t LineNowMs();
    std::int64_t ScenarioNowMs();

    std::mutex FMutex;
    TSimulator FSimulator;
    bool FVirtual = false;
    std::int64_t FVirtualMs = 0;
    QElapsedTimer FClock;
    std::function<std::int64_t()> FScenarioClock;
};

// A port factory that opens the simulated line for the name "SIM" and the real serial port for
// every other name.
TPortFactory SimAwarePortFactory(std::shared_ptr<TSimLine> line);
