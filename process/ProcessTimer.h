#pragma once

#include <functional>
#include <memory>

// The one-second timer of a process, behind an interface so tests tick by hand.
// Enabling a stopped timer starts a new period; enabling a running one leaves its period
// alone; disabling drops pending ticks.
class IProcessTimer {
public:
    virtual ~IProcessTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetOnTick(std::function<void()> onTick) = 0;
};

// Makes the timers of the processes; the window and the CLI use the Qt one, tests their own.
using TProcessTimerFactory = std::function<std::unique_ptr<IProcessTimer>()>;

// A QTimer with a 1000 ms period, ticking on the thread that creates it.
std::unique_ptr<IProcessTimer> CreateQtProcessTimer(int intervalMs = 1000);

// A timer that ticks only when told to; Tick() delivers one tick if the timer is enabled.
class TManualProcessTimer : public IProcessTimer {
public:
    void SetEnabled(bool enabled) override {
        if (enabled && !FEnabled)
            ++FPeriodsStarted;
        FEnabled = enabled;
    }
    bool Enabled() const override { return FEnabled; }
    void SetOnTick(std::function<void()> onTick) override { FOnTick = std::move(onTick); }
    // Returns false when the timer was disabled and no tick was delivered.
    bool Tick() {
        if (!FEnabled || !FOnTick)
            return false;
        FOnTick();
        return true;
    }
    int PeriodsStarted() const { return FPeriodsStarted; }

private:
    bool FEnabled = false;
    int FPeriodsStarted = 0;
    std::function<void()> FOnTick;
};
