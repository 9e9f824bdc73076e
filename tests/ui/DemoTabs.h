#pragma once

// The connected window in demo mode with its tabs filled as an operator sees them: the
// measurement tab five minutes into a run, a gap in its chart where the module was silent and
// four recorded points, the leak test tab after its verdict. The pressure of the module at
// address 2 follows the fixture's manual clock.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "sim/SimModule.h"
#include "sim/Simulator.h"

#include <QSpinBox>

#include <cmath>

// Lets every layout take the sizes its widgets ask for: each level of nesting passes the
// request on in a round of posted events of its own.
inline void SettleLayouts() {
    for (int level = 0; level < 16; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// The module at address 2 and the pressure the scenario clock gives it.
class TPressureDriver {
public:
    explicit TPressureDriver(TWindowFixture& f) : F(f), FStart(f.Clock.Now()) {
        F.Line->SetScenarioClock(
            [this] { return std::int64_t(std::llround(Minutes() * 60000.0)); });
    }
    double Minutes() const { return (F.Clock.Now() - FStart) * 1440.0; }
    // From now on the pressure starts at value and changes by rate kPa a minute.
    void Set(double value, double rate, double noise, bool faulty = false) {
        FRate = rate;
        FLevel = value - rate * Minutes();
        F.Line->WithSimulator([&](TSimulator& sim) {
            TSimModule* module = sim.LineModule(2);
            TSimPressureModel model;
            model.Level = FLevel;
            model.ChangePerMinute = rate;
            model.Noise = noise;
            module->SetPressureModel(model);
            module->SetFaulty(faulty);
        });
    }
    // Goes on from the present pressure at another rate.
    void Turn(double rate, double noise, bool faulty = false) {
        Set(FLevel + FRate * Minutes(), rate, noise, faulty);
    }
    bool Tick(TManualProcessTimer& timer) { return F.Tick(timer); }

private:
    TWindowFixture& F;
    TDateTime FStart;
    double FLevel = 0.0;
    double FRate = 0.0;
};

// Drives the tabs of a window opened in demo mode (search and connection done by the caller).
class TDemoTabs {
public:
    explicit TDemoTabs(TWindowFixture& f) : F(f), Pressure(f) {}

    // Leaves the measurement tab as the operator must: its run stops first.
    void StopMeasuring() {
        if (!F.Window->CheckProcess().Running())
            return;
        F.Click("btnCheckStartStop");
        for (int i = 0; i < 3 && F.Window->CheckProcess().Running(); ++i)
            QVERIFY(Pressure.Tick(CheckTimer()));
        QVERIFY(!F.Window->CheckProcess().Running());
    }

    // Five minutes of a rising and falling pressure with a silent module in between, four
    // points recorded; the run goes on.
    void Measure() {
        Pressure.Set(101.3, 0.0, 0.002);
        F.Click("btnCheckStartStop");
        const double rates[] = {0.6, 1.5, -1.2, 0.0, 0.4};
        for (std::size_t phase = 0; phase < std::size(rates); ++phase) {
            const bool silent = phase == 3;
            Pressure.Turn(rates[phase], 0.002, silent);
            for (int second = 0; second < (silent ? 20 : 60); ++second)
                QVERIFY(Pressure.Tick(CheckTimer()));
            if (!silent)
                F.Click("btnCheckFixTblPoint");
        }
        QVERIFY(F.Window->CheckProcess().Running());
        QCOMPARE(F.Window->TableData().Count(), std::size_t(4));
    }

    // A one-minute test of a system losing 0.2 % of 400 kPa a minute, to its verdict.
    void TestLeak() {
        Pressure.Set(400.0, -0.8, 0.003);
        F.Find<QSpinBox>("udHermeticityTestTime")->setValue(1);
        F.Click("btnHermeticityTestStartStop");
        auto* activate = F.Find<QAbstractButton>("btnHermeticityTestActivate");
        for (int i = 0; i < 20 && !activate->isEnabled(); ++i)
            QVERIFY(Pressure.Tick(LeakTimer()));
        QVERIFY(activate->isEnabled());
        for (int i = 0; i < 5; ++i)
            QVERIFY(Pressure.Tick(LeakTimer()));
        F.Click("btnHermeticityTestActivate");
        for (int i = 0; i < 80 && F.Window->HermeticityProcess().Running(); ++i)
            QVERIFY(Pressure.Tick(LeakTimer()));
        QVERIFY(!F.Window->HermeticityProcess().Running());
        QCOMPARE(F.Window->HermeticityProcess().ErrorCode(), std::uint8_t(1));
    }

    // Fills the page the way the pictures show it (the caller has made it current).
    void Fill(const QByteArray& page) {
        if (page == "tsCheck")
            Measure();
        else if (page == "tsHermeticityTest")
            TestLeak();
        else if (page == "tsVerification")
            // The operator's own permissible error, so that its fields are shown enabled.
            F.Click("rbVerifyPermOperator");
    }

private:
    // Made in this order: the leak test's timer, then the measurement's.
    TManualProcessTimer& LeakTimer() const { return *F.Timers.at(0); }
    TManualProcessTimer& CheckTimer() const { return *F.Timers.at(1); }

    TWindowFixture& F;
    TPressureDriver Pressure;
};
