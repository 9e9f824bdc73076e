#pragma once

// The main window connected in demo mode to one module of the test's choosing, with the
// simulated pressure following the manual clock, and the measurement and leak test processes
// driven tick by tick: each tick moves the clock a second, ticks the process's timer and lets
// every command it sent complete.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "sim/SimModule.h"
#include "sim/Simulator.h"

#include <cmath>
#include <cstring>

class TRunFixture : public TWindowFixture {
public:
    // The module answers at address 2 on a -04 line (the device type of the default settings).
    explicit TRunFixture(const TSimModuleSpec& module) {
        FScenario.Modules = {module};
        UseSimulator(&FScenario);
        const TDateTime start = Clock.Now();
        Line->SetScenarioClock([this, start] {
            return std::int64_t(std::llround((Clock.Now() - start) * 86400000.0));
        });
    }

    // A -04 gauge module: one range -100 ... 250 kPa, zero 0 and slope 1, a steady pressure
    // without noise.
    static TSimModuleSpec Module(double level = 101.3254, std::uint8_t devType = 0x20) {
        TSimModuleSpec m;
        m.Address = 2;
        m.Serial = "0412345";
        m.DevType = devType;
        m.Name = "Велтон-04";
        TSimRangeSpec range;
        range.UnitsCode = 0;
        range.Lrv = -100.0f;
        range.Urv = 250.0f;
        m.Ranges = {range};
        m.Pressure.Level = level;
        // The code the window sends while no other is set (the simulator's own differs).
        m.UnlockCode = TModCmd128_UnlockDevice::DefaultUnlockCode;
        return m;
    }

    // Opens the window and connects to the module; true when connected.
    bool Connect() {
        Open();
        SelectPort("SIM");
        return SearchAndConnect(0);
    }

    TManualProcessTimer& LeakTimer() const { return *Timers.at(0); }
    TManualProcessTimer& CheckTimer() const { return *Timers.at(1); }

    // Starts the measurement and ticks until the first reading has been shown.
    bool StartMeasuring() {
        Click("btnCheckStartStop");
        if (!Settle() || !Window->CheckProcess().Running())
            return false;
        return TickUntil(CheckTimer(), [this] {
            return Window->ModuleData().IsSet("ModuleCheck.Data:CurrentPressure");
        });
    }
    // Stops the measurement (the stop is taken at the next tick).
    bool StopMeasuring() {
        Click("btnCheckStartStop");
        return TickUntil(CheckTimer(), [this] { return !Window->CheckProcess().Running(); });
    }

    void WithModule(const std::function<void(TSimModule&)>& f) {
        Line->WithSimulator([&](TSimulator& sim) { f(*sim.LineModule(2)); });
    }
    void SetLevel(double kPa, double changePerMinute = 0.0, bool percent = false) {
        WithModule([&](TSimModule& m) {
            TSimPressureModel model;
            model.Level = kPa;
            model.ChangePerMinute = changePerMinute;
            model.ChangeInPercent = percent;
            m.SetPressureModel(model);
        });
    }
    // Bytes of the module's memory.
    std::vector<std::uint8_t> Memory(std::uint8_t page, std::uint8_t address, std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        WithModule(
            [&](TSimModule& m) { std::memcpy(bytes.data(), m.Page(page) + address, count); });
        return bytes;
    }
    float MemoryFloat(std::uint8_t page, std::uint8_t address) {
        const std::vector<std::uint8_t> b = Memory(page, address, 4);
        const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                   std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::string Text(const std::string& key) const {
        const std::string* text = Window->ModuleData().GetString(key);
        return text ? *text : std::string("<absent>");
    }

private:
    TSimScenario FScenario;
};
