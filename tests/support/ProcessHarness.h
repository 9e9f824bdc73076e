#pragma once

// Everything a process test needs around the process: the communicator on the in-process
// simulated line in virtual time (silence costs no real time), the device type, a manual clock
// that also drives the simulated pressure, and helpers that let completions arrive.
// No helper waits for a clock: they block on events from the worker thread only.

#include "comm/RSCommBase.h"
#include "comm/SimBytePort.h"
#include "module/DeviceTypes.h"
#include "process/Clock.h"
#include "process/ModuleDataDefaults.h"
#include "process/ProcessTimer.h"
#include "props/PropertiesManager.h"
#include "sim/SimScenario.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cmath>
#include <functional>
#include <memory>

class TProcessHarness {
public:
    // deviceIndex: 0 controller, 1 -02, 2 -04 (the device list order).
    explicit TProcessHarness(const TSimScenario& scenario, int deviceIndex = 2)
        : Line(std::make_shared<TSimLine>(scenario)), DeviceType(CreateDeviceType(deviceIndex)),
          Clock(EncodeDateTime({2026, 12, 15, 10, 0, 0, 0})), FStart(Clock.Now()) {
        Line->SetVirtualTime(true);
        Line->SetScenarioClock([this] { return ScenarioMs(); });
        Comm.SetPortFactory(SimAwarePortFactory(Line));
        ApplyDeviceLineSettings(Comm, *DeviceType, SimPortName, DeviceType->DefaultBaudText());
        InitModuleDataDefaults(Store);
    }

    static TSimScenario BuiltIn(const char* name) {
        TSimScenario s;
        SimBuiltInScenario(name, s);
        return s;
    }

    TRSCommTransaction* Transaction() { return &DeviceType->GetTransaction(); }
    std::uint8_t Address(const std::string& place) const {
        return DeviceType->AddressFromPlaceText(place);
    }

    // Milliseconds of the manual clock since the harness was made.
    std::int64_t ScenarioMs() const {
        return std::llround((Clock.Now() - FStart) * 86400000.0);
    }

    // Lets the outstanding command (and every command the process sends from its completion)
    // complete, until the process waits for something else. False on a hang.
    bool Settle(int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        while (Comm.CommandPending()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QCoreApplication::processEvents();
        return true;
    }

    // One timer period: the clock moves 1000 ms, the timer ticks (if enabled), and what the
    // tick sent completes.
    bool Tick(TManualProcessTimer& timer) {
        Clock.AdvanceMs(1000);
        timer.Tick();
        return Settle();
    }

    void WithSimulator(const std::function<void(TSimulator&)>& f) { Line->WithSimulator(f); }

    std::shared_ptr<TSimLine> Line;
    TRSCommBase Comm;
    std::unique_ptr<IModDeviceType> DeviceType;
    TManualClock Clock;
    TPropertiesManager Store;

private:
    TDateTime FStart;
};
