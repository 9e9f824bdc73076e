// The leak test: the verdict and remaining-time texts as tables, then whole runs over the
// simulated line in virtual time (manual timer and clock): set-up sequence, waiting for the
// operator, start delay, test, verdicts, stop and every way a run fails.

#include "comm/RSCommBase.h"
#include "module/ModuleData.h"
#include "process/HermeticityTestProcess.h"
#include "props/GeneralError.h"
#include "resources/StringTable.h"
#include "support/ProcessHarness.h"

#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Used both for the simulated module and for Process.Start(), which must agree.
constexpr std::uint8_t kAddress = 2;
// Clock values count in days, so a span in milliseconds is divided by this before it is added to
// one.
constexpr double kMsPerDay = 86400000.0;

const std::string kStatusKey = "HermeticityTest.Data:ProcessStatus";
const std::string kTimeLeftKey = "HermeticityTest.Data:TimeLeft";
const std::string kCurrentKey = "HermeticityTest.Data:CurrentPressure";
const std::string kUnitsKey = "HermeticityTest.Data:PressureUnits";
const std::string kStartKey = "HermeticityTest.Data:StartPressure";
const std::string kDeltaKey = "HermeticityTest.Data:PressureDelta";

// A -02 module with a kPa range and a bar range, 100 kPa applied, no noise.
TSimModuleSpec LeakModule() {
    TSimModuleSpec m;
    m.Address = kAddress;
    m.Serial = "0200153";
    m.DevType = 0x10; // family code 1: understands the averaging command
    TSimRangeSpec kpa;
    // Unit codes 0 and 3 are kPa and bar. The two ranges cover the same span, 1000 kPa = 10 bar,
    // so the applied 100 kPa reads 100.0 on the first and 1.0 on the second.
    kpa.UnitsCode = 0;
    kpa.Urv = 1000.0f;
    TSimRangeSpec bar;
    bar.UnitsCode = 3;
    bar.Urv = 10.0f;
    m.Ranges = {kpa, bar};
    m.CurrentRange = 0;
    m.Pressure.Level = 100.0;
    return m;
}

TSimScenario WithModule(const TSimModuleSpec& m, std::vector<TSimFault> faults = {}) {
    TSimScenario s;
    s.Modules = {m};
    s.Faults = std::move(faults);
    return s;
}

// The text the store keeps for a float.
std::string FloatText(float value) {
    // Goes through a scratch store so that expected texts get the store's own number format; a
    // change of that format does not break the comparisons that use this helper.
    TPropertiesManager store;
    store.SetFloat("x", value);
    return *store.GetString("x");
}

// A snapshot taken inside the callback. The store and the process move on with later steps, so
// texts, running state and stage have to be copied at the time of the report.
struct TReport {
    int Event;
    // Says which values changed. In the runs below 0x20 goes with the status text, 0x10 with the
    // remaining time, 0x42 with a new reading and 0x04 with the change from the start pressure;
    // 0x35 marks the test start.
    std::uint32_t Mask;
    // 1 when the test start may be offered to the operator, 2 when a requested start was accepted,
    // otherwise 0.
    int Notice;
    std::string Status;
    std::string TimeLeft;
    bool Running;
    int Stage;
};

// Runs the whole process against a simulated module in virtual time. Tests set the configuration
// keys, call Start(), move time with Tick() or TickUntil(), and then compare the recorded reports,
// the commands the module received and the store.
class TLeakRun {
public:
    // The raw Timer pointer is kept before ownership passes to Process, so H, Timer and Process
    // must stay declared in this order. The clock belongs to the harness, which lets a tick and
    // the time it stands for be moved together.
    explicit TLeakRun(const TSimModuleSpec& module = LeakModule(),
                      std::vector<TSimFault> faults = {})
        : H(WithModule(module, std::move(faults)), 1), Timer(new TManualProcessTimer),
          Process(&H.Store, std::unique_ptr<IProcessTimer>(Timer), &H.Clock) {
        // What the information reading left in the store for this module.
        H.Store.SetString("Module.GeneralInfo:Serial", module.Serial);
        // Decides whether the averaging command is part of the set-up; see setupSequence.
        H.Store.SetUnsigned("Module.GeneralInfo:DevType", module.DevType);
        H.Store.SetUnsigned("Module.GeneralInfo:CurrRangeIndex", module.CurrentRange);
        // By default the configured range is the one already active; tests about the range change
        // overwrite this key.
        H.Store.SetUnsigned("HermeticityTest.Config:ModRangeIndex", module.CurrentRange);
        H.WithSimulator([this](TSimulator& sim) {
            sim.SetFrameLog([this](TSimDirection d, const std::vector<std::uint8_t>& f) {
                if (d != TSimDirection::Request || f.size() < 4)
                    return;
                // The log callback and Commands() share FCommands, so both take the same mutex.
                std::lock_guard<std::mutex> lock(FMutex);
                FCommands.push_back(f[2]);
            });
        });
    }

    void Start() {
        Process.Start(
            kAddress, &H.Comm, H.Transaction(),
            [this](THermeticityTestProcess& p, TProcessEvent e, std::uint32_t& mask, int notice) {
                // Recorded before OnReport runs, so a handler that requests a stop or a test start
                // cannot alter the entry for its own report.
                Reports.push_back({int(e), mask, notice, Text(kStatusKey), Text(kTimeLeftKey),
                                   p.Running(), int(p.Stage())});
                if (OnReport)
                    OnReport(p);
            });
    }

    // One tick stands for one second of virtual time and also lets the exchange it started finish.
    // It gives false when the timer is stopped, which is how the helpers notice an ended run.
    bool Tick() { return H.Tick(*Timer); }

    // Ticks until pred holds after a tick; false when it does not within maxTicks.
    bool TickUntil(const std::function<bool()>& pred, int maxTicks) {
        // The condition is tested after a tick, so at least one tick passes even if it held
        // beforehand. The limit keeps a run that hangs from looping without end.
        for (int i = 0; i < maxTicks; ++i) {
            if (!Tick())
                return false;
            if (pred())
                return true;
        }
        return false;
    }

    // The from argument restricts the search to reports after a known point; without it a notice
    // from an earlier phase would satisfy the test.
    bool SawNotice(int notice, std::size_t from = 0) const {
        for (std::size_t i = from; i < Reports.size(); ++i)
            if (Reports[i].Notice == notice)
                return true;
        return false;
    }

    // Start, set-up, and waiting for the operator with the first reading stored.
    bool ToWaitingWithReading() {
        // Notice 1 comes when the set-up is over, but no reading has been stored by then. One more
        // tick takes the reading that a test start needs, and 0x42 confirms that it arrived.
        Start();
        if (!H.Settle())
            return false;
        if (!TickUntil([this] { return SawNotice(1); }, 10))
            return false;
        // Remembered so that the mask is checked on a report of this tick and not on an older one.
        const std::size_t at = Reports.size();
        return Tick() && Reports.size() > at && Reports.back().Mask == 0x42;
    }

    // Presses "Старт теста" and ticks once; true when that tick accepted it.
    bool Accept() {
        Process.RequestTestStart();
        // Taken before the tick, so only a notice 2 caused by this request counts.
        const std::size_t from = Reports.size();
        return Tick() && SawNotice(2, from);
    }

    void SetPressure(double level, double changePerMinute = 0.0) {
        H.WithSimulator([&](TSimulator& sim) {
            // A fresh model replaces the old one whole, so a drift set earlier ends unless it is
            // passed again.
            TSimPressureModel model;
            model.Level = level;
            model.ChangePerMinute = changePerMinute;
            sim.LineModule(kAddress)->SetPressureModel(model);
        });
    }

    std::string Text(const std::string& key) const {
        const std::string* v = H.Store.GetString(key);
        return v ? *v : std::string("<absent>");
    }

    std::vector<int> Commands() {
        std::lock_guard<std::mutex> lock(FMutex);
        // Returns a copy made under the lock, so callers can walk through it without holding the
        // mutex.
        return FCommands;
    }
    int CountCommands(int command) {
        int n = 0;
        for (int c : Commands())
            n += c == command ? 1 : 0;
        return n;
    }

    // Status texts of the reports that flagged the status line, in order.
    std::vector<std::string> StatusTrail() const {
        // Uses the text saved with each report. A status that was later overwritten still appears,
        // which the store alone could not show.
        std::vector<std::string> trail;
        for (const TReport& r : Reports)
            if (r.Mask & 0x20)
                trail.push_back(r.Status);
        return trail;
    }

    // Declared first because Process holds pointers into it; it is destroyed after Process.
    TProcessHarness H;
    TManualProcessTimer* Timer; // owned by Process
    THermeticityTestProcess Process;
    std::vector<TReport> Reports;
    std::function<void(THermeticityTestProcess&)> OnReport;

private:
    std::mutex FMutex;
    std::vector<int> FCommands;
};

// Turns resource ids into the texts of the string table, so expected status lines are written as
// ids and follow a change of wording.
std::vector<std::string> Texts(std::initializer_list<int> ids) {
    std::vector<std::string> out;
    for (int id : ids)
        out.push_back(ResString(id));
    return out;
}

} // namespace

// The first slots test LeakVerdict() and RemainingTimeText() as plain functions; the rest drive a
// TLeakRun. Virtual time makes a two-minute test take 120 ticks instead of two minutes.
class TestHermeticityProcess : public QObject {
    Q_OBJECT

private slots:
    // Pure functions.
    void verdict_data();
    void verdict();
    void verdictIgnoresLocale();
    void remainingTime_data();
    void remainingTime();
    void remainingTimeFromClockValues();

    // Whole runs.
    void setupSequence_data();
    void setupSequence();
    void runToVerdict_data();
    void runToVerdict();
    void constantPressureIsTight_data();
    void constantPressureIsTight();
    void startDelayOneMinute();
    void endComparedToTheMillisecond();
    void testTimeSixtyShowsZeroMinutesFirst();
    void testStartWaitsForFirstReading();
    void testStartBeforeWaitingIsDropped();
    void stopDuringTest();
    void stopWhileCommandOutstanding();
    void startingBitAtFirstReading();
    void restartAfterStartUp_data();
    void restartAfterStartUp();
    void faultyModule_data();
    void faultyModule();
    void serialMismatch_data();
    void serialMismatch();
    void readingsInModuleUnit();
    void commandFailure_data();
    void commandFailure();
    void unusableStartPressureRefused_data();
    void unusableStartPressureRefused();
    void nonFiniteFinalPressureGivesNoVerdict();
    void waitLimit_data();
    void waitLimit();
    void portThatCannotBeOpened();
    void tickWhileReadingOutstanding();
    void startWhileRunningAndMissingCollaborators();
};

// ----------------------------------------------------------------------------------------------
// Verdict and remaining time

void TestHermeticityProcess::verdict_data() {
    // QTest checks the type of every streamed value against its column, hence the f suffixes on
    // start and limit and the plain doubles for current.
    QTest::addColumn<float>("start");
    QTest::addColumn<double>("current");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<float>("limit");
    QTest::addColumn<bool>("defined");
    QTest::addColumn<int>("textId");
    QTest::addColumn<QByteArray>("text");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray noLeak = "Система герметична. Утечка отсутствует.";
    const QByteArray failed = "Процесс прерван из-за возникшей ошибки.";

    // The leak is the drop in percent of the start pressure per minute: 100 to 99.9 is 0.1 %, over
    // 2 minutes 0.050 %/min.
    QTest::newRow("0.050 within 0.1") << 100.0f << 99.9 << 2 << 0.1f << true << 2057
                                      << QByteArray("Система герметична. Утечка: 0.050 %/мин.");
    QTest::newRow("0.050 above 0.01") << 100.0f << 99.9 << 2 << 0.01f << true << 2058
                                      << QByteArray("Система негерметична. Утечка: 0.050 %/мин.");
    QTest::newRow("leak equal to the limit passes")
        << 100.0f << 99.9 << 2 << 0.05f << true << 2057
        << QByteArray("Система герметична. Утечка: 0.050 %/мин.");
    QTest::newRow("large leak") << 100.0f << 50.0 << 1 << 0.1f << true << 2058
                                << QByteArray("Система негерметична. Утечка: 50.000 %/мин.");
    // A drop of 0.01 from 1000 is 0.001 % in one minute, the smallest step that three decimals can
    // show.
    QTest::newRow("three decimals rounded")
        << 1000.0f << 999.99 << 1 << 1.0f << true << 2057
        << QByteArray("Система герметична. Утечка: 0.001 %/мин.");
    // The size of the start pressure is the base: from -50 to -49.9 is 0.1 / 50 = 0.2 %, over 2
    // minutes 0.100. Below zero a rise counts as the leak, the reverse of the rows above.
    QTest::newRow("vacuum rising to atmosphere leaks")
        << -50.0f << -49.9 << 2 << 1.0f << true << 2057
        << QByteArray("Система герметична. Утечка: 0.100 %/мин.");
    QTest::newRow("steady") << 100.0f << 100.0 << 2 << 0.1f << true << 2056 << noLeak;
    // With a positive start a rise is no leak; it gets the text without a number, not a negative
    // rate.
    QTest::newRow("rising") << 100.0f << 100.5 << 2 << 0.1f << true << 2056 << noLeak;
    // The start pressure is the divisor, so zero of either sign gives no defined verdict, even
    // when the final pressure is zero as well.
    QTest::newRow("start 0") << 0.0f << -1.0 << 2 << 0.1f << false << 2059 << failed;
    QTest::newRow("start 0 and final 0") << 0.0f << 0.0 << 2 << 0.1f << false << 2059 << failed;
    QTest::newRow("start -0") << -0.0f << 1.0 << 2 << 0.1f << false << 2059 << failed;
    QTest::newRow("start NaN") << float(nan) << 99.0 << 2 << 0.1f << false << 2059 << failed;
    QTest::newRow("start infinite") << float(inf) << 99.0 << 2 << 0.1f << false << 2059 << failed;
    QTest::newRow("final NaN") << 100.0f << nan << 2 << 0.1f << false << 2059 << failed;
    QTest::newRow("final -inf") << 100.0f << -inf << 2 << 0.1f << false << 2059 << failed;
    // The minutes divide too, so a test time of 0 is undefined.
    QTest::newRow("no test time") << 100.0f << 99.0 << 0 << 0.1f << false << 2059 << failed;
}

void TestHermeticityProcess::verdict() {
    QFETCH(float, start);
    QFETCH(double, current);
    QFETCH(int, minutes);
    QFETCH(float, limit);

    // The final pressure is narrowed to float here, because both pressures reach the function as
    // floats in the runs.
    const TLeakVerdict v = LeakVerdict(start, static_cast<float>(current), minutes, limit);
    QTEST(v.Defined, "defined");
    QTEST(v.TextId, "textId");
    QTEST(QByteArray::fromStdString(v.Text), "text");
}

void TestHermeticityProcess::verdictIgnoresLocale() {
    // Copied into a string at once: the pointer setlocale returns may refer to a buffer that the
    // next setlocale call overwrites.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // The two spellings cover systems that name the same locale differently. A failed setlocale
    // changes nothing, so skipping here leaves the old locale in force.
    if (!std::setlocale(LC_ALL, "ru_RU.utf8") && !std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        QSKIP("no locale with a decimal comma installed");
    char probe[16];
    // Proves that the C library really prints a comma now; without this the test could pass under
    // a locale that changes nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const bool comma = std::string(probe) == "0,5";
    const TLeakVerdict v = LeakVerdict(100.0f, 99.9f, 2, 0.1f);
    // Restored before the first check, since a failing QVERIFY returns from the function and would
    // leave the comma locale to the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    QVERIFY(comma); // the locale is in force, yet the verdict keeps its point
    QCOMPARE(QByteArray::fromStdString(v.Text),
             QByteArray("Система герметична. Утечка: 0.050 %/мин."));
}

void TestHermeticityProcess::remainingTime_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("zero") << 0.0 << QByteArray("00:00");
    QTest::newRow("one minute") << 60.0 << QByteArray("01:00");
    QTest::newRow("two minutes") << 120.0 << QByteArray("02:00");
    QTest::newRow("59 s") << 59.0 << QByteArray("00:59");
    // The value is first rounded to whole milliseconds and then cut to seconds: 59999.6 ms becomes
    // 60000 and shows a minute, while 59999.4 ms becomes 59999 and stays at 59 s.
    QTest::newRow("59.9996 s rounds to the millisecond") << 59.9996 << QByteArray("01:00");
    QTest::newRow("59.9994 s keeps its second") << 59.9994 << QByteArray("00:59");
    QTest::newRow("59.999 s is not rounded up") << 59.999 << QByteArray("00:59");
    // The text has minutes and seconds alone, so 3600 s looks the same as 0. Whether the time is
    // over must therefore not be read from this text.
    QTest::newRow("one hour drops the hour") << 3600.0 << QByteArray("00:00");
    QTest::newRow("one second short of an hour") << 3599.0 << QByteArray("59:59");
    QTest::newRow("one hour and one second") << 3601.0 << QByteArray("00:01");
    QTest::newRow("ten minutes") << 600.0 << QByteArray("10:00");
    QTest::newRow("negative reads as its size") << -61.0 << QByteArray("01:01");
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN()
                                  << QByteArray("00:00");
}

void TestHermeticityProcess::remainingTime() {
    QFETCH(double, seconds);
    // The function takes days: 60 s becomes 60000 / 86400000 of a day.
    QTEST(QByteArray::fromStdString(RemainingTimeText(seconds * 1000.0 / kMsPerDay)), "text");
}

void TestHermeticityProcess::remainingTimeFromClockValues() {
    // End times are now plus minutes in days; with a date of today the difference carries a
    // rounding error in the last bits, which must not cost a second.
    const TDateTime now = EncodeDateTime({2026, 12, 15, 10, 0, 0, 0});
    for (int minutes : {1, 2, 10, 60}) {
        const TDateTime end = now + minutes / 1440.0;
        // For 1 this builds "01:00" and for 10 "10:00"; 60 is written out because the hour is
        // dropped.
        const std::string expected =
            minutes == 60 ? "00:00" : (minutes < 10 ? "0" : "") + std::to_string(minutes) + ":00";
        QCOMPARE(RemainingTimeText(end - now), expected);
        TManualClock clock(now);
        clock.AdvanceMs(1000);
        // One second later, 10 minutes must read "09:59": the zero is added when minutes - 1 is
        // below 10, not when minutes is.
        const std::string later =
            minutes == 60 ? "59:59"
                          : (minutes - 1 < 10 ? "0" : "") + std::to_string(minutes - 1) + ":59";
        QCOMPARE(RemainingTimeText(end - clock.Now()), later);
    }
}

// ----------------------------------------------------------------------------------------------
// Whole runs

void TestHermeticityProcess::setupSequence_data() {
    // The averaging command depends on bits 4 to 6 of the device type: 0x10 gives 1 and 0xFF gives
    // 7, while 0x8F has these three bits clear and gives 0 although five other bits are set.
    QTest::addColumn<int>("devType");
    QTest::addColumn<bool>("averaging");

    QTest::newRow("family code 1") << 0x10 << true;
    QTest::newRow("family code 7, all bits") << 0xFF << true;
    QTest::newRow("family code 0") << 0x00 << false;
    QTest::newRow("family code 0, other bits set") << 0x8F << false;
}

void TestHermeticityProcess::setupSequence() {
    QFETCH(int, devType);
    QFETCH(bool, averaging);
    TSimModuleSpec module = LeakModule();
    module.DevType = std::uint8_t(devType);
    TLeakRun run(module);
    // The index is cut to its low byte, so 0x101 must select range 1. It also differs from the
    // active range 0, which makes the change visible.
    run.H.Store.SetUnsigned("HermeticityTest.Config:ModRangeIndex", 0x101); // low byte: 1

    run.Start();
    // Start() reports and arms the timer but sends nothing; all traffic comes from ticks.
    QCOMPARE(run.Reports.size(), std::size_t(1));
    QCOMPARE(run.Reports[0].Event, int(evStart));
    QCOMPARE(run.Reports[0].Mask, 0u);
    QVERIFY(run.Reports[0].Running);
    QVERIFY(run.Commands().empty()); // the first exchange waits one period
    QVERIFY(run.Timer->Enabled());

    // One command per period: the timer is stopped at each set-up tick and started again.
    int ticks = 0;
    // The bound of 10 ends the loop if notice 1 does not come; the checks after it then fail.
    while (!run.SawNotice(1) && ticks < 10) {
        const std::size_t commandsBefore = run.Commands().size();
        QVERIFY(run.Tick());
        ++ticks;
        QCOMPARE(run.Commands().size(), commandsBefore + 1);
    }
    QVERIFY(run.SawNotice(1));
    // One tick per command: identification, range, averaging if the family has it, first reading.
    QCOMPARE(ticks, averaging ? 4 : 3);

    const std::vector<int> expectedCommands =
        averaging ? std::vector<int>{0, 35, 34, 1} : std::vector<int>{0, 35, 1};
    QCOMPARE(run.Commands(), expectedCommands);
    const std::vector<std::string> expectedStatus =
        averaging ? Texts({2061, 2050, 2062, 2051, 2053}) : Texts({2061, 2050, 2051, 2053});
    QCOMPARE(run.StatusTrail(), expectedStatus);

    // Every report so far: the start, then one status change per step, 0x20 each; the last
    // one tells the tab to enable "Старт теста".
    QCOMPARE(run.Reports.size(), expectedStatus.size() + 1);
    // Report 0 is the start, with mask 0, and is left out. Notice 1 may come with the last set-up
    // report alone, because the operator must not be offered the start any earlier.
    for (std::size_t i = 1; i < run.Reports.size(); ++i) {
        QCOMPARE(run.Reports[i].Event, int(evContinue));
        QCOMPARE(run.Reports[i].Mask, 0x20u);
        QCOMPARE(run.Reports[i].Notice, i + 1 == run.Reports.size() ? 1 : 0);
    }
    QCOMPARE(int(run.Process.Stage()), 14);

    std::uint32_t moduleAveraging = 0;
    int activeRange = -1;
    // Asks the simulated module itself, so the test proves the commands took effect and not merely
    // that they were sent.
    run.H.WithSimulator([&](TSimulator& sim) {
        moduleAveraging = sim.LineModule(kAddress)->Averaging();
        activeRange = sim.LineModule(kAddress)->ActiveRange();
    });
    // Without the averaging command the module keeps 0; with it, the run's default setting arrives
    // as 1000.
    QCOMPARE(moduleAveraging, averaging ? 1000u : 0u);
    QCOMPARE(activeRange, 1);
    // The store has to follow the range change, since it held the old index 0 from the information
    // reading.
    QCOMPARE(run.Text("Module.GeneralInfo:CurrRangeIndex"), std::string("1"));
    // 0, 2, 4 (and 6) each restart the timer; stage 13 starts it once more.
    QCOMPARE(run.Timer->PeriodsStarted(), averaging ? 5 : 4);

    // Waiting: one reading a second, each reported as the current pressure and a chart point.
    for (int i = 0; i < 3; ++i) {
        const std::size_t before = run.Reports.size();
        QVERIFY(run.Tick());
        QCOMPARE(run.Reports.size(), before + 1);
        QCOMPARE(run.Reports.back().Event, int(evContinue));
        QCOMPARE(run.Reports.back().Mask, 0x42u);
        QCOMPARE(run.Reports.back().Notice, 0);
        QCOMPARE(int(run.Process.Stage()), 14);
    }
    QCOMPARE(run.Timer->PeriodsStarted(), averaging ? 5 : 4); // never restarted while waiting
    QCOMPARE(run.H.Store.GetFloat(kCurrentKey), 1.0);         // 100 kPa on the bar range
    QCOMPARE(run.Text(kStatusKey), ResString(2053));
    QVERIFY(run.Process.Running());
}

void TestHermeticityProcess::runToVerdict_data() {
    QTest::addColumn<double>("finalLevel");
    QTest::addColumn<float>("limit");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("0.050 within 0.1")
        << 99.9 << 0.1f << QByteArray("Система герметична. Утечка: 0.050 %/мин.");
    QTest::newRow("0.050 above 0.01")
        << 99.9 << 0.01f << QByteArray("Система негерметична. Утечка: 0.050 %/мин.");
    QTest::newRow("0.050 equal to the limit")
        << 99.9 << 0.05f << QByteArray("Система герметична. Утечка: 0.050 %/мин.");
    QTest::newRow("rising") << 100.2 << 0.1f
                            << QByteArray("Система герметична. Утечка отсутствует.");
}

void TestHermeticityProcess::runToVerdict() {
    QFETCH(double, finalLevel);
    QFETCH(float, limit);
    QFETCH(QByteArray, status);

    TLeakRun run;
    run.H.Store.SetInt("HermeticityTest.Config:StartDelay", 0);
    // Minutes: a test time of 2 ends 120 s after the accepting tick.
    run.H.Store.SetInt("HermeticityTest.Config:TestTime", 2);
    run.H.Store.SetFloat("HermeticityTest.Config:LeakLimit", limit);
    QVERIFY(run.ToWaitingWithReading());
    // This stored reading becomes the start pressure, so it has to be 100 before the level is
    // changed.
    QCOMPARE(run.H.Store.GetFloat(kCurrentKey), 100.0);

    // The pressure moves only after the start pressure has been taken.
    run.SetPressure(finalLevel);
    const std::size_t from = run.Reports.size();
    const int readsBefore = run.CountCommands(1);
    QVERIFY(run.Accept());

    // No start delay: stage 17 goes straight to 19 within the accepting tick, which reports the
    // test start, then its own acceptance; then the reading sent from stage 19 arrives.
    QCOMPARE(run.Reports.size(), from + 3);
    const TReport& started = run.Reports[from];
    QCOMPARE(started.Event, int(evContinue));
    // 0x35 is status 0x20 and time 0x10 plus 0x05 for the start pressure and its change; the later
    // readings carry 0x46.
    QCOMPARE(started.Mask, 0x35u);
    QCOMPARE(started.Notice, 0);
    QCOMPARE(started.Status, ResString(2055));
    QCOMPARE(started.TimeLeft, std::string("02:00"));
    const TReport& accepted = run.Reports[from + 1];
    QCOMPARE(accepted.Event, int(evContinue));
    QCOMPARE(accepted.Mask, 0u);
    QCOMPARE(accepted.Notice, 2);
    QCOMPARE(run.Reports[from + 2].Mask, 0x46u); // with the change from the start pressure
    QCOMPARE(run.H.Store.GetFloat(kStartKey), 100.0);
    // A tolerance is needed because the pressures pass through float: 99.9 becomes about
    // 99.9000015, so the change is not exactly -0.1.
    QVERIFY(std::fabs(run.H.Store.GetFloat(kDeltaKey) - (finalLevel - 100.0)) < 1e-5);
    QVERIFY(run.Process.TestPhase());

    // 119 more ticks: each updates the remaining time and takes a reading.
    for (int second = 1; second < 120; ++second) {
        const std::size_t before = run.Reports.size();
        QVERIFY(run.Tick());
        QCOMPARE(run.Reports.size(), before + 2);
        QCOMPARE(run.Reports[before].Event, int(evTick));
        QCOMPARE(run.Reports[before].Mask, 0x10u);
        QCOMPARE(run.Reports[before + 1].Event, int(evContinue));
        QCOMPARE(run.Reports[before + 1].Mask, 0x46u);
    }
    QCOMPARE(run.Text(kTimeLeftKey), std::string("00:01"));
    QVERIFY(run.Process.Running());

    // 120 s after the start the tick finds the time over: "00:00" and the verdict together.
    const std::size_t before = run.Reports.size();
    // This tick compares the clock with the end before it asks for a reading, so the verdict rests
    // on the reading of second 119.
    QVERIFY(run.Tick());
    QCOMPARE(run.Reports.size(), before + 1);
    const TReport& done = run.Reports.back();
    QCOMPARE(done.Event, int(evDone));
    QCOMPARE(done.Mask, 0x30u);
    QVERIFY(!done.Running);
    QCOMPARE(done.TimeLeft, std::string("00:00"));
    QCOMPARE(QByteArray::fromStdString(done.Status), status);
    QCOMPARE(int(run.Process.ErrorCode()), 1);
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(run.H.Comm.IsOpen());
    // One reading in the accepting tick and one in each of the 119 that follow; the closing tick
    // sends none.
    QCOMPARE(run.CountCommands(1) - readsBefore, 120);
    // A stopped timer refuses the tick, so nothing can run after the verdict.
    QVERIFY(!run.Timer->Tick());
}

// A pressure that does not move is no leak, whatever digits its text has: the start and the
// final pressure are compared as the same kind of number.
void TestHermeticityProcess::constantPressureIsTight_data() {
    QTest::addColumn<double>("level");
    // None of these levels has an exact binary form. Had one side been kept as float and the other
    // as double, 0.15 would differ from itself and a steady pressure could count as a tiny leak.
    QTest::newRow("0.15 kPa") << 0.15;
    QTest::newRow("0.1 kPa") << 0.1;
    QTest::newRow("1.1 kPa") << 1.1;
    QTest::newRow("-0.3 kPa") << -0.3;
    QTest::newRow("101.3 kPa") << 101.3;
}

void TestHermeticityProcess::constantPressureIsTight() {
    QFETCH(double, level);
    TSimModuleSpec module = LeakModule();
    module.Pressure.Level = level;
    TLeakRun run(module);
    run.H.Store.SetInt("HermeticityTest.Config:StartDelay", 0);
    run.H.Store.SetInt("HermeticityTest.Config:TestTime", 1);
    run.H.Store.SetFloat("HermeticityTest.Config:LeakLimit", 0.1f);
    QVERIFY(run.ToWaitingWithReading());
    QVERIFY(run.Accept());
    // The minute needs 60 ticks after the accepting one; 70 leaves some room without hiding a run
    // that does not end.
    QVERIFY(run.TickUntil([&run] { return !run.Process.Running(); }, 70));
    QCOMPARE(int(run.Process.ErrorCode()), 1);
    QCOMPARE(run.Text(kStatusKey), ResString(2056));
    // Against 0.0 even the fuzzy QCOMPARE leaves no tolerance, so the change has to be exactly
    // zero.
    QCOMPARE(run.H.Store.GetFloat(kDeltaKey), 0.0);
}

void TestHermeticityProcess::startDelayOneMinute() {
    TLeakRun run;
    run.H.Store.SetInt("HermeticityTest.Config:StartDelay", 1);
    run.H.Store.SetInt("HermeticityTest.Config:TestTime", 2);
    QVERIFY(run.ToWaitingWithReading());
    // Set after the waiting reading, so each later reading is lower than the one before and it can
    // be told which one the test start used.
    run.SetPressure(100.0, -0.6); // falls 0.01 kPa a second: every reading differs

    const std::size_t from = run.Reports.size();
    QVERIFY(run.Accept());
    QCOMPARE(run.Reports.size(), from + 3);
    // The delay shows a status and a time but no 0x05: the start pressure is not taken when the
    // operator confirms but when the delay is over.
    QCOMPARE(run.Reports[from].Mask, 0x30u);
    QCOMPARE(run.Reports[from].Status, ResString(2054));
    QCOMPARE(run.Reports[from].TimeLeft, std::string("01:00"));
    QCOMPARE(run.Reports[from + 1].Notice, 2);
    QCOMPARE(run.Reports[from + 1].Mask, 0u);
    QCOMPARE(run.Reports[from + 2].Mask, 0x42u); // no change while settling
    QVERIFY(!run.Process.TestPhase());
    QVERIFY(run.H.Store.GetString(kStartKey) == nullptr);

    // Seconds 1 to 59 count down from "00:59" to "00:01"; the 60th tick belongs to the test start
    // below.
    for (int second = 1; second < 60; ++second) {
        const std::size_t before = run.Reports.size();
        QVERIFY(run.Tick());
        QCOMPARE(run.Reports.size(), before + 2);
        QCOMPARE(run.Reports[before].Event, int(evTick));
        QCOMPARE(run.Reports[before].Mask, 0x10u);
        char expected[8];
        std::snprintf(expected, sizeof expected, "00:%02d", 60 - second);
        QCOMPARE(run.Reports[before].TimeLeft, std::string(expected));
        QCOMPARE(run.Reports[before + 1].Mask, 0x42u);
        QCOMPARE(run.Text(kStatusKey), ResString(2054));
    }
    // Saved before the tick that ends the delay, because that tick also takes a reading and
    // overwrites the current pressure.
    const std::string lastStored = run.Text(kCurrentKey);

    // The first tick after the delay starts the test with the reading stored last.
    const std::size_t before = run.Reports.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Reports.size(), before + 2);
    QCOMPARE(run.Reports[before].Event, int(evContinue));
    QCOMPARE(run.Reports[before].Mask, 0x35u);
    QCOMPARE(run.Reports[before].Status, ResString(2055));
    QCOMPARE(run.Reports[before].TimeLeft, std::string("02:00"));
    // Equal texts prove that the start pressure is the reading of second 59, not the one fetched
    // in this tick.
    QCOMPARE(run.Text(kStartKey), lastStored);
    QCOMPARE(run.Reports[before + 1].Mask, 0x46u);
    // The first test reading comes one second after the start pressure and the level falls, so the
    // change is already negative.
    QVERIFY(run.H.Store.GetFloat(kDeltaKey) < 0.0);

    QVERIFY(run.Tick());
    QCOMPARE(run.Text(kTimeLeftKey), std::string("01:59"));
}

void TestHermeticityProcess::endComparedToTheMillisecond() {
    TLeakRun run;
    run.H.Store.SetInt("HermeticityTest.Config:StartDelay", 1);
    QVERIFY(run.ToWaitingWithReading());
    QVERIFY(run.Accept());
    // The clock has not moved since the accepting tick, so this is the moment from which the delay
    // is counted.
    const TDateTime accepted = run.H.Clock.Now();
    const TDateTime end = accepted + 1.0 / 1440.0;

    // One millisecond before the end the delay still runs, showing "00:00".
    run.H.Clock.Set(end - 1.0 / kMsPerDay);
    QVERIFY(run.Timer->Tick());
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Text(kStatusKey), ResString(2054));
    // The remaining millisecond is cut to whole seconds, so "00:00" is shown although the delay is
    // not over.
    QCOMPARE(run.Text(kTimeLeftKey), std::string("00:00"));

    // A clock value below the end by a fraction of a millisecond, as a wall clock that reads
    // the very end second gives when the end was computed in days, ends the delay.
    run.H.Clock.Set(end - 0.2 / kMsPerDay);
    QVERIFY(run.Timer->Tick());
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Text(kStatusKey), ResString(2055));
    // The test time was not configured, so this is the default of two minutes.
    QCOMPARE(run.Text(kTimeLeftKey), std::string("02:00"));
}

void TestHermeticityProcess::testTimeSixtyShowsZeroMinutesFirst() {
    TLeakRun run;
    run.H.Store.SetInt("HermeticityTest.Config:TestTime", 60);
    QVERIFY(run.ToWaitingWithReading());
    QVERIFY(run.Accept());
    QCOMPARE(run.Text(kStatusKey), ResString(2055));
    // 3600 s is shown without its hour, so the longest countdown opens at "00:00"; the status text
    // and the running state show that the test has just begun.
    QCOMPARE(run.Text(kTimeLeftKey), std::string("00:00"));
    QVERIFY(run.Tick());
    QCOMPARE(run.Text(kTimeLeftKey), std::string("59:59"));
    QVERIFY(run.Tick());
    QCOMPARE(run.Text(kTimeLeftKey), std::string("59:58"));
    QVERIFY(run.Process.Running());
}

void TestHermeticityProcess::testStartWaitsForFirstReading() {
    TLeakRun run;
    // The operator confirms at once when the button comes on.
    run.OnReport = [](THermeticityTestProcess& p) { p.RequestTestStart(); };
    run.Start();
    QVERIFY(run.TickUntil([&] { return run.SawNotice(1); }, 10));

    // The filter has no reading since its window was set: the tick reads instead.
    std::size_t before = run.Reports.size();
    QVERIFY(run.Tick());
    QVERIFY(!run.SawNotice(2));
    QCOMPARE(run.Reports.size(), before + 1);
    QCOMPARE(run.Reports.back().Mask, 0x42u);
    // The status still says waiting: the early request did not start a test without a start
    // pressure.
    QCOMPARE(run.Text(kStatusKey), ResString(2053));

    before = run.Reports.size();
    QVERIFY(run.Tick());
    QVERIFY(run.SawNotice(2, before));
    QCOMPARE(run.Text(kStatusKey), ResString(2055));
    // The reading taken by the previous tick serves as the start pressure.
    QCOMPARE(run.H.Store.GetFloat(kStartKey), 100.0);
}

void TestHermeticityProcess::testStartBeforeWaitingIsDropped() {
    TLeakRun run;
    run.Start();
    run.Process.RequestTestStart(); // before the button is offered: dropped at the waiting start
    QVERIFY(run.TickUntil([&] { return run.SawNotice(1); }, 10));
    // Enough ticks for a request that was kept by mistake to take effect: there is a reading after
    // the first one.
    for (int i = 0; i < 5; ++i)
        QVERIFY(run.Tick());
    QVERIFY(!run.SawNotice(2));
    QCOMPARE(int(run.Process.Stage()), 14);
    // A fresh request still works, so dropping the early one did not block the start.
    QVERIFY(run.Accept());
}

void TestHermeticityProcess::stopDuringTest() {
    TLeakRun run;
    QVERIFY(run.ToWaitingWithReading());
    run.SetPressure(100.0, -0.6);
    QVERIFY(run.Accept());
    for (int i = 0; i < 5; ++i)
        QVERIFY(run.Tick());
    // The values are saved first, so that the checks at the end can show the stop left them alone.
    // The falling level would make an extra reading visible.
    const std::string start = run.Text(kStartKey);
    const std::string delta = run.Text(kDeltaKey);
    const std::string current = run.Text(kCurrentKey);
    const std::string timeLeft = run.Text(kTimeLeftKey);
    const int reads = run.CountCommands(1);

    run.Process.RequestStop();
    // RequestStop() just leaves a request; the run ends in the next tick, so a caller must not
    // take the process as stopped when the call returns.
    QVERIFY(run.Process.Running()); // taken at the next step only
    const std::size_t before = run.Reports.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Reports.size(), before + 1);
    // The reference stays valid below because no more reports are appended; a new one could move
    // the vector's contents.
    const TReport& stopped = run.Reports.back();
    QCOMPARE(stopped.Event, int(evStop));
    QCOMPARE(stopped.Mask, 0x20u);
    QCOMPARE(stopped.Notice, 0);
    QVERIFY(!stopped.Running);
    QCOMPARE(stopped.Status, ResString(2060));
    // A stop by the operator is no error, so the code stays 0 although no verdict was given.
    QCOMPARE(int(run.Process.ErrorCode()), 0);
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(run.H.Comm.IsOpen());
    QVERIFY(!run.H.Comm.CommandPending());
    // No verdict, no further reading, every value as last reported.
    QCOMPARE(run.CountCommands(1), reads);
    QCOMPARE(run.Text(kStartKey), start);
    QCOMPARE(run.Text(kDeltaKey), delta);
    QCOMPARE(run.Text(kCurrentKey), current);
    QCOMPARE(run.Text(kTimeLeftKey), timeLeft);
    QVERIFY(!run.Timer->Tick());
    QCOMPARE(run.Reports.size(), before + 1);
}

void TestHermeticityProcess::stopWhileCommandOutstanding() {
    TLeakRun run;
    run.Start();
    // Time and timer are moved by hand: run.Tick() would wait for the reply, and the stop has to
    // arrive while command 0 is still pending.
    run.H.Clock.AdvanceMs(1000);
    QVERIFY(run.Timer->Tick()); // sends command 0
    QVERIFY(run.H.Comm.CommandPending());
    run.Process.RequestStop();
    QVERIFY(run.Process.Running());
    // The reply is allowed to come in, and the stop is carried out then, without another tick.
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Reports.back().Event, int(evStop));
    QCOMPARE(run.Reports.back().Status, ResString(2060));
    QVERIFY(!run.Process.Running());
    QCOMPARE(run.Commands(), std::vector<int>{0});
    // The serial number was never compared, so the range is left alone.
    QCOMPARE(run.Text("Module.GeneralInfo:CurrRangeIndex"), std::string("0"));
}

void TestHermeticityProcess::startingBitAtFirstReading() {
    TSimModuleSpec module = LeakModule();
    // The set-up reading is the first of the three; the loop below takes the other two, and the
    // fourth reading is clear.
    module.StartingReadingsAtStart = 3;
    TLeakRun run(module);
    run.Start();
    QVERIFY(run.TickUntil([&] { return run.Text(kStatusKey) == ResString(2052); }, 10));
    QCOMPARE(run.StatusTrail(), Texts({2061, 2050, 2062, 2051, 2052}));
    // Stage 10 is the start-up wait. One reading has been sent so far, and it did not count as a
    // failure.
    QCOMPARE(int(run.Process.Stage()), 10);
    QCOMPARE(run.CountCommands(1), 1);

    // Two more readings still carry bit 6; the ticks that take them report nothing.
    for (int i = 0; i < 2; ++i) {
        // Start-up readings are not reported, so the operator does not see values from a module
        // that is not ready.
        const std::size_t before = run.Reports.size();
        QVERIFY(run.Tick());
        QCOMPARE(run.Reports.size(), before);
        QCOMPARE(int(run.Process.Stage()), 10);
    }
    QVERIFY(run.Tick()); // the first reading without it ends the start-up wait
    QCOMPARE(run.CountCommands(1), 4);
    QVERIFY(run.SawNotice(1));
    QCOMPARE(run.StatusTrail(), Texts({2061, 2050, 2062, 2051, 2052, 2053}));
    QCOMPARE(int(run.Process.ErrorCode()), 0);
    QVERIFY(run.Process.Running());
    QVERIFY(run.H.Store.GetString(kCurrentKey) == nullptr); // start-up readings are not stored
}

void TestHermeticityProcess::restartAfterStartUp_data() {
    QTest::addColumn<int>("phase"); // 0 waiting, 1 start delay, 2 test
    QTest::newRow("waiting for the operator") << 0;
    QTest::newRow("start delay") << 1;
    QTest::newRow("test") << 2;
}

void TestHermeticityProcess::restartAfterStartUp() {
    QFETCH(int, phase);
    TLeakRun run;
    run.H.Store.SetInt("HermeticityTest.Config:StartDelay", phase == 1 ? 1 : 0);
    QVERIFY(run.ToWaitingWithReading());
    if (phase > 0)
        QVERIFY(run.Accept());
    // One more tick brings the run to the resting stage of its phase: 14 waiting, 18 start delay,
    // 20 test.
    QVERIFY(run.Tick());
    QCOMPARE(int(run.Process.Stage()), phase == 0 ? 14 : (phase == 1 ? 18 : 20));

    // Executed on the simulated module itself, so the restart does not appear as a command from
    // the process.
    run.H.WithSimulator(
        [](TSimulator& sim) { sim.LineModule(kAddress)->Execute(42, nullptr, 0, 0); });
    QVERIFY(run.Tick());
    const TReport& failed = run.Reports.back();
    QCOMPARE(failed.Event, int(evFail));
    QCOMPARE(failed.Mask, 0x20u);
    QCOMPARE(failed.Status, ResString(2059));
    QVERIFY(!failed.Running);
    // The start-up state is waited out during the set-up, but once the module has been ready it
    // ends the run with code 7: earlier readings no longer belong to the same power-up.
    QCOMPARE(int(run.Process.ErrorCode()), 7);
    QVERIFY(!run.Timer->Enabled());
}

void TestHermeticityProcess::faultyModule_data() {
    QTest::addColumn<int>("when"); // 0 from the start, 1 during the start-up wait, 2 in the test
    QTest::newRow("at the first reading") << 0;
    QTest::newRow("while starting") << 1;
    QTest::newRow("during the test") << 2;
}

void TestHermeticityProcess::faultyModule() {
    QFETCH(int, when);
    TSimModuleSpec module = LeakModule();
    module.Faulty = when == 0;
    // Five start-up readings keep the process in stage 10 long enough for the fault to be set
    // there.
    module.StartingReadingsAtStart = when == 1 ? 5 : 0;
    TLeakRun run(module);
    const auto setFaulty = [&] {
        run.H.WithSimulator([](TSimulator& sim) { sim.LineModule(kAddress)->SetFaulty(true); });
    };
    if (when == 0) {
        run.Start();
    } else if (when == 1) {
        run.Start();
        QVERIFY(run.TickUntil([&] { return run.Text(kStatusKey) == ResString(2052); }, 10));
        setFaulty();
    } else {
        QVERIFY(run.ToWaitingWithReading());
        QVERIFY(run.Accept());
        QVERIFY(run.Tick());
        setFaulty();
    }
    QVERIFY(run.TickUntil([&] { return !run.Process.Running(); }, 10));
    QCOMPARE(run.Reports.back().Event, int(evFail));
    QCOMPARE(run.Reports.back().Status, ResString(2059));
    QCOMPARE(int(run.Process.ErrorCode()), 6);
    // If the fault shows before the waiting phase, the test start must not have been offered.
    if (when < 2)
        QVERIFY(!run.SawNotice(1));
}

void TestHermeticityProcess::serialMismatch_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("present");
    QTest::newRow("other module") << QByteArray("0200154") << true;
    // The serials are compared exactly: nothing is trimmed, so one trailing blank already makes it
    // another module.
    QTest::newRow("trailing blank") << QByteArray("0200153 ") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("absent") << QByteArray() << false;
}

void TestHermeticityProcess::serialMismatch() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, present);
    TLeakRun run;
    // A range other than the active 0, so a range change made by mistake would show in the checks
    // below.
    run.H.Store.SetUnsigned("HermeticityTest.Config:ModRangeIndex", 1);
    if (present)
        run.H.Store.SetString("Module.GeneralInfo:Serial", stored.toStdString());
    else
        run.H.Store.SetString("Module.GeneralInfo:Serial", std::nullopt);
    run.Start();
    // The comparison comes with the reply to the first command, so a single tick ends the run.
    QVERIFY(run.Tick());
    QVERIFY(!run.Process.Running());
    QCOMPARE(run.Reports.back().Event, int(evFail));
    QCOMPARE(run.Reports.back().Mask, 0x20u);
    QCOMPARE(run.Reports.back().Status, ResString(2059));
    QCOMPARE(int(run.Process.ErrorCode()), 8);
    // Ended before the range was changed.
    QCOMPARE(run.Commands(), std::vector<int>{0});
    int activeRange = -1;
    run.H.WithSimulator(
        [&](TSimulator& sim) { activeRange = sim.LineModule(kAddress)->ActiveRange(); });
    QCOMPARE(activeRange, 0);
    QCOMPARE(run.Text("Module.GeneralInfo:CurrRangeIndex"), std::string("0"));
    QVERIFY(!run.Timer->Enabled());
}

void TestHermeticityProcess::readingsInModuleUnit() {
    TLeakRun run;
    run.H.Store.SetUnsigned("HermeticityTest.Config:ModRangeIndex", 1); // the bar range
    // Averages the last two readings.
    run.H.Store.SetInt("HermeticityTest.Config:PressAverage", 2);
    QVERIFY(run.ToWaitingWithReading());
    QCOMPARE(run.Text(kUnitsKey), std::string("3"));
    const float bar100 = ConvertPressure(100.0f, 0, 3);
    const float bar120 = ConvertPressure(120.0f, 0, 3);
    const float bar140 = ConvertPressure(140.0f, 0, 3);
    // With one reading in the window the average is that reading; the missing second one is not
    // counted as zero.
    QCOMPARE(run.Text(kCurrentKey), FloatText(bar100));

    run.SetPressure(120.0);
    // The window holds 1.0 and 1.2 bar, average 1.1; with the next reading it holds 1.2 and 1.4,
    // average 1.3.
    QVERIFY(run.Tick());
    QCOMPARE(run.Text(kCurrentKey), FloatText((bar100 + bar120) / 2.0f)); // two averaged
    run.SetPressure(140.0);
    QVERIFY(run.Tick());
    QCOMPARE(run.Text(kCurrentKey), FloatText((bar120 + bar140) / 2.0f)); // the oldest dropped
    QCOMPARE(run.Text(kUnitsKey), std::string("3"));
    // Checks the number itself, since the texts above would still agree if ConvertPressure() were
    // wrong on both sides.
    QVERIFY(std::fabs(run.H.Store.GetFloat(kCurrentKey) - 1.3) < 1e-6);
}

void TestHermeticityProcess::commandFailure_data() {
    QTest::addColumn<int>("command");
    // Chooses how far the run gets before the fault: with 0 the first use of the command fails,
    // larger values let the reading fail while waiting or in the test.
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("errorCode");

    const int silence = int(TSimFaultKind::Silence);
    const int refuse = int(TSimFaultKind::Refuse);
    QTest::newRow("identity: silence") << 0 << 0 << silence << 0 << false << 2;
    QTest::newRow("range: bad check byte")
        << 35 << 0 << int(TSimFaultKind::BadCheckByte) << 0 << false << 3;
    QTest::newRow("range: other address")
        << 35 << 0 << int(TSimFaultKind::WrongAddress) << 0 << false << 3;
    // The answer code decides the error: 2, 16 and 64 are refusals by the module and give 4; 133
    // and 192 come from the controller and give 5.
    QTest::newRow("range: refused 2") << 35 << 0 << refuse << 2 << false << 4;
    QTest::newRow("averaging: refused 64") << 34 << 0 << refuse << 64 << false << 4;
    QTest::newRow("first reading: refused 16") << 1 << 0 << refuse << 16 << false << 4;
    QTest::newRow("first reading: controller 133") << 1 << 0 << refuse << 133 << false << 5;
    QTest::newRow("waiting: controller 192") << 1 << 2 << refuse << 192 << false << 5;
    // Code 137 ends like silence, with error 2, and 255 ends like a damaged reply, with error 3,
    // although both arrive as answers.
    QTest::newRow("waiting: 137 not answering") << 1 << 2 << refuse << 137 << false << 2;
    QTest::newRow("waiting: 255") << 1 << 2 << refuse << 255 << false << 3;
    QTest::newRow("test: silence") << 1 << 5 << silence << 0 << true << 2;
}

void TestHermeticityProcess::commandFailure() {
    QFETCH(int, command);
    QFETCH(int, after);
    QFETCH(int, faultKind);
    QFETCH(int, code);
    QFETCH(bool, accept);
    TSimFault fault;
    fault.Kind = TSimFaultKind(faultKind);
    fault.Command = command;
    fault.After = after;
    fault.Code = std::uint8_t(code);
    TLeakRun run(LeakModule(), {fault});
    // Asks for the test start at every report, so the run reaches the test before the fault
    // strikes.
    if (accept)
        run.OnReport = [](THermeticityTestProcess& p) { p.RequestTestStart(); };
    run.Start();
    QVERIFY(run.TickUntil([&] { return !run.Process.Running(); }, 20));
    const TReport& failed = run.Reports.back();
    QCOMPARE(failed.Event, int(evFail));
    QCOMPARE(failed.Mask, 0x20u);
    QCOMPARE(failed.Status, ResString(2059));
    QVERIFY(!failed.Running);
    QTEST(int(run.Process.ErrorCode()), "errorCode");
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(run.H.Comm.IsOpen()); // the port stays open whatever the end
    // Just one row uses 5; there the failure has to come in the test, and TestPhase() still says
    // so after the end.
    if (after == 5)
        QVERIFY(run.Process.TestPhase());
}

void TestHermeticityProcess::unusableStartPressureRefused_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("startDelay");
    const double inf = std::numeric_limits<double>::infinity();
    // A gauge module open to the air reads 0.
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("zero after the start delay") << 0.0 << 1;
    QTest::newRow("negative zero") << -0.0 << 0;
    QTest::newRow("infinite") << inf << 0;
    QTest::newRow("minus infinite") << -inf << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestHermeticityProcess::unusableStartPressureRefused() {
    QFETCH(double, level);
    QFETCH(int, startDelay);
    TSimModuleSpec module = LeakModule();
    module.Pressure.Level = level;
    TLeakRun run(module);
    run.H.Store.SetInt("HermeticityTest.Config:StartDelay", startDelay);
    run.H.Store.SetInt("HermeticityTest.Config:TestTime", 1);
    // These levels pass as ordinary readings while waiting; they are refused when they would
    // become the start pressure.
    QVERIFY(run.ToWaitingWithReading());

    // The accepting tick goes to the test start at once without a delay; with one, the tick
    // after the delay does.
    run.Process.RequestTestStart();
    // With the delay, the accepting tick and 59 more pass before the tick at which the minute is
    // over.
    const int ticksBefore = startDelay == 0 ? 0 : 60;
    for (int i = 0; i < ticksBefore; ++i) {
        QVERIFY(run.Tick());
        QVERIFY(run.Process.Running());
    }
    const int reads = run.CountCommands(1);
    QVERIFY(run.Tick());
    QVERIFY(!run.Process.Running());
    const TReport& refused = run.Reports.back();
    QCOMPARE(refused.Event, int(evFail));
    QCOMPARE(refused.Mask, 0x20u);
    QCOMPARE(refused.Status, ResString(2059));
    QCOMPARE(int(run.Process.ErrorCode()), int(THermeticityTestProcess::ecStartPressureUnusable));
    // Refused before the test: no start pressure, no reading for it, no remaining test time.
    QVERIFY(!run.Process.TestPhase());
    QVERIFY(run.H.Store.GetString(kStartKey) == nullptr);
    QCOMPARE(run.CountCommands(1), reads);
    const std::vector<std::string> trail = run.StatusTrail();
    // The status for a running test must not have been shown, not even for a moment; the trail
    // would hold it.
    QVERIFY(std::find(trail.begin(), trail.end(), ResString(2055)) == trail.end());
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(run.H.Comm.IsOpen());
    QVERIFY(!run.Timer->Tick());
}

void TestHermeticityProcess::nonFiniteFinalPressureGivesNoVerdict() {
    TLeakRun run;
    run.H.Store.SetInt("HermeticityTest.Config:TestTime", 1);
    QVERIFY(run.ToWaitingWithReading());
    QVERIFY(run.Accept());
    // Set after the accepting tick, whose readings are still the good 100 kPa, so the start
    // pressure is usable and just the later readings are not.
    run.SetPressure(std::numeric_limits<double>::quiet_NaN());
    QVERIFY(run.TickUntil([&] { return !run.Process.Running(); }, 61));
    const TReport& last = run.Reports.back();
    QCOMPARE(last.Event, int(evFail));
    // Time and status together, as with a verdict: the run lasts to its end and fails there, when
    // the result cannot be worked out.
    QCOMPARE(last.Mask, 0x30u);
    QCOMPARE(last.Status, ResString(2059));
    QCOMPARE(last.TimeLeft, std::string("00:00"));
    QCOMPARE(int(run.Process.ErrorCode()), int(THermeticityTestProcess::ecNoVerdict));
    QCOMPARE(run.H.Store.GetFloat(kStartKey), 100.0); // the readings are kept
    // The last reading is kept as it came, not replaced by the last good value.
    QVERIFY(std::isnan(run.H.Store.GetFloat(kCurrentKey)));
}

void TestHermeticityProcess::waitLimit_data() {
    QTest::addColumn<int>("startingReadings"); // readings with the start-up bit
    QTest::addColumn<bool>("confirm");         // the test start is asked for at once
    QTest::addColumn<qint64>("limitMs");       // 0: none
    QTest::addColumn<int>("ticksRunning");     // ticks after the first wait began, still running
    QTest::addColumn<int>("stage");            // where the limit ends it; 0: it does not

    // The count begins with the first wait: 2052 when the module starts, else 2053.
    QTest::newRow("start-up outlasts it") << 1000000 << true << qint64(5000) << 4 << 10;
    QTest::newRow("no test start within it") << 0 << false << qint64(5000) << 4 << 14;
    // The count does not begin again when the start-up wait turns into the wait for the operator:
    // after three start-up readings there are still five seconds in all.
    QTest::newRow("start-up, then no test start") << 3 << false << qint64(5000) << 4 << 14;
    // 2000 ms is below the limit and 3000 ms above it, so the third tick ends the run.
    QTest::newRow("not a whole second") << 1000000 << true << qint64(2500) << 2 << 10;
    // Twenty ticks go well past the limit: once the test has started, it no longer applies.
    QTest::newRow("test starts within it") << 2 << true << qint64(5000) << 20 << 0;
    QTest::newRow("no limit") << 1000000 << false << qint64(0) << 130 << 0;
}

void TestHermeticityProcess::waitLimit() {
    QFETCH(int, startingReadings);
    QFETCH(bool, confirm);
    QFETCH(qint64, limitMs);
    QFETCH(int, ticksRunning);
    QFETCH(int, stage);
    TSimModuleSpec module = LeakModule();
    module.StartingReadingsAtStart = startingReadings;
    TLeakRun run(module);
    // Set before Start(); 0 switches the limit off.
    run.Process.SetWaitLimitMs(limitMs);
    if (confirm)
        run.OnReport = [](THermeticityTestProcess& p) { p.RequestTestStart(); };
    run.Start();
    const std::string firstWait = ResString(startingReadings > 0 ? 2052 : 2053);
    QVERIFY(run.TickUntil([&] { return run.Text(kStatusKey) == firstWait; }, 10));
    for (int i = 0; i < ticksRunning; ++i) {
        QVERIFY(run.Tick());
        QVERIFY2(run.Process.Running(), qPrintable(QString::number(i)));
    }
    if (stage == 0) {
        QCOMPARE(int(run.Process.ErrorCode()), 0);
        // The confirmed row has reached the test, the row without a limit is still in its wait.
        QCOMPARE(run.Process.TestPhase(), confirm);
        return;
    }
    // Read before the closing tick, to show in which of the two waits the limit struck.
    QCOMPARE(int(run.Process.Stage()), stage);
    const int reads = run.CountCommands(1);
    QVERIFY(run.Tick());
    QVERIFY(!run.Process.Running());
    QCOMPARE(run.Reports.back().Event, int(evFail));
    QCOMPARE(run.Reports.back().Mask, 0x20u);
    QCOMPARE(run.Reports.back().Status, ResString(2059));
    QCOMPARE(int(run.Process.ErrorCode()), int(THermeticityTestProcess::ecWaitLimit));
    QCOMPARE(run.CountCommands(1), reads); // the last tick asked for nothing more
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(run.H.Comm.IsOpen());

    // The next run counts afresh.
    run.OnReport = nullptr;
    run.Start();
    QVERIFY(run.TickUntil(
        [&] {
            return run.Text(kStatusKey) == ResString(2052) ||
                   run.Text(kStatusKey) == ResString(2053);
        },
        10));
    // If the time used up by the first run were carried over, this tick would end the second one.
    QVERIFY(run.Tick());
    QVERIFY(run.Process.Running());
}

void TestHermeticityProcess::portThatCannotBeOpened() {
    TLeakRun run;
    run.H.Comm.SetPortName("/dev/baroskan-no-such-port");
    run.Start();
    // Start() does not try the port; the first tick does, so the start report comes first and the
    // failure second.
    QVERIFY(run.Tick());
    QVERIFY(!run.Process.Running());
    QCOMPARE(run.Reports.size(), std::size_t(2));
    QCOMPARE(run.Reports.back().Event, int(evFail));
    QCOMPARE(run.Reports.back().Status, ResString(2059));
    QCOMPARE(int(run.Process.ErrorCode()), 3);
    QVERIFY(!run.Timer->Enabled());
}

void TestHermeticityProcess::tickWhileReadingOutstanding() {
    TLeakRun run;
    QVERIFY(run.ToWaitingWithReading());
    const int reads = run.CountCommands(1);
    // run.Tick() would let the reply in, so clock and timer are moved directly to keep the reading
    // outstanding.
    run.H.Clock.AdvanceMs(1000);
    QVERIFY(run.Timer->Tick()); // sends a reading
    // Stage 16 stands for a reading under way. The timer keeps running while the operator is
    // awaited, so further ticks can arrive here and must not send a second command.
    QCOMPARE(int(run.Process.Stage()), 16);
    QVERIFY(run.Timer->Tick()); // skipped: the reading is outstanding
    QVERIFY(run.Timer->Tick());
    QVERIFY(run.H.Settle());
    QCOMPARE(run.CountCommands(1), reads + 1);
    // Once the reply is in, the process is back in the waiting stage.
    QCOMPARE(int(run.Process.Stage()), 14);
}

void TestHermeticityProcess::startWhileRunningAndMissingCollaborators() {
    // The macro proves that the exception is thrown, so the block after it needs no QFAIL and
    // looks at the text alone.
    QVERIFY_THROWS_EXCEPTION(
        EGeneralError, THermeticityTestProcess(nullptr, std::make_unique<TManualProcessTimer>()));
    try {
        THermeticityTestProcess p(nullptr, std::make_unique<TManualProcessTimer>());
    } catch (const EGeneralError& e) {
        QCOMPARE(QByteArray(e.what()),
                 QByteArray("Не инициализирован объект менеджера данных для процесса."));
    }

    TLeakRun run;
    try {
        run.Process.Start(kAddress, nullptr, run.H.Transaction(), {});
        QFAIL("no exception");
    } catch (const EGeneralError& e) {
        QCOMPARE(QByteArray(e.what()),
                 QByteArray("Не инициализирован объект коммуникатора COM-порта."));
    }
    try {
        run.Process.Start(kAddress, &run.H.Comm, nullptr, {});
        QFAIL("no exception");
    } catch (const EGeneralError& e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("Не инициализирован объект транзакции."));
    }
    // A rejected Start() must not leave the process half started, or the real Start() below would
    // be ignored.
    QVERIFY(!run.Process.Running());

    run.Start();
    QVERIFY(run.Tick());
    const std::size_t reports = run.Reports.size();
    const int stage = run.Process.Stage();
    int otherCalls = 0;
    // A second Start() with its own handler has to be ignored whole: no report, no change of
    // stage, and the new handler is not taken over.
    run.Process.Start(
        kAddress, &run.H.Comm, run.H.Transaction(),
        [&](THermeticityTestProcess&, TProcessEvent, std::uint32_t&, int) { ++otherCalls; });
    QCOMPARE(run.Reports.size(), reports);
    QCOMPARE(int(run.Process.Stage()), stage);
    QVERIFY(run.TickUntil([&] { return run.SawNotice(1); }, 10));
    QCOMPARE(otherCalls, 0); // the first handler stays

    // After the end a new start begins at stage 0 with fresh flags.
    run.Process.RequestStop();
    QVERIFY(run.Tick());
    QVERIFY(!run.Process.Running());
    run.Start();
    QVERIFY(run.Process.Running());
    QCOMPARE(int(run.Process.Stage()), 0);
    QCOMPARE(int(run.Process.ErrorCode()), 0);
    // Looks at the latest report, because SawNotice(1) would be satisfied by the notice from the
    // first run.
    QVERIFY(run.TickUntil([&] { return run.Reports.back().Notice == 1; }, 10));
}

// Supplies main() with a core application and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHermeticityProcess)
#include "tst_hermeticityprocess.moc"
