// A module as the load of a pressure source: the applied pressure, its settling, the sensor's
// error curve, and the built-in module to verify.

#include "tests/sim/SimTestUtil.h"

#include "module/ModuleData.h"
#include "sim/SimScenario.h"
#include "sim/Simulator.h"
#include "ui/tabs/CorrectionMath.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint8_t kAddress = 2;
// Through the controller the module's data follow the echoed request (03 address command) and
// the module's byte count, status and response code.
constexpr std::size_t kControllerPart = 6;

// One module at 2 with a source and a 0..100 kPa first range (a second one in bar), calibration
// cells neutral, no noise, settling at once.
TSimScenario SourceScenario(const TSimSourceModel& source) {
    TSimScenario s;
    TSimModuleSpec m;
    m.Address = kAddress;
    m.DevType = 0x20;
    m.Ranges = {TestRange(0, 0.0f, 100.0f), TestRange(3, 0.0f, 1.0f)};
    m.StartingReadingsAtStart = 0;
    m.Source = source;
    s.Modules = {m};
    return s;
}

float Reading(TSimulator& sim, std::int64_t nowMs, std::uint8_t address = kAddress) {
    return ReplyFloat(Ask(sim, Request(address, 1), nowMs), 1);
}

} // namespace

class TstSimSource : public QObject {
    Q_OBJECT

private slots:
    void errorCurve_data();
    void errorCurve();
    void settling_data();
    void settling();
    void noise();
    void applyPressure_data();
    void applyPressure();
    void zeroingUsesTheSensor();
    void withoutSourceUnchanged();
    void verifyScenario_data();
    void verifyScenario();
};

// Each row applies its pressures one after the other (settling at once, no noise) and reads
// the module once after the last; the expected reading is in the active range's unit.
void TstSimSource::errorCurve_data() {
    QTest::addColumn<double>("zeroOffset");
    QTest::addColumn<double>("spanError");
    QTest::addColumn<double>("nonLinearity");
    QTest::addColumn<double>("hysteresis");
    QTest::addColumn<double>("initial");
    QTest::addColumn<QList<double>>("applied");
    QTest::addColumn<int>("range");
    QTest::addColumn<float>("zero");
    QTest::addColumn<float>("gain");
    QTest::addColumn<double>("expected");

    using L = QList<double>;
    QTest::newRow("no error") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << L{40} << 0 << 0.0f << 1.0f
                              << 40.0;
    QTest::newRow("initial applied")
        << 0.0 << 0.0 << 0.0 << 0.0 << 12.5 << L{} << 0 << 0.0f << 1.0f << 12.5;
    QTest::newRow("zero offset at 0")
        << 0.2 << 0.0 << 0.0 << 0.0 << 0.0 << L{0} << 0 << 0.0f << 1.0f << 0.2;
    QTest::newRow("zero offset at 40")
        << -0.2 << 0.0 << 0.0 << 0.0 << 0.0 << L{40} << 0 << 0.0f << 1.0f << 39.8;
    QTest::newRow("span error +1 %")
        << 0.0 << 0.01 << 0.0 << 0.0 << 0.0 << L{50} << 0 << 0.0f << 1.0f << 50.5;
    QTest::newRow("span error -2 % at the top")
        << 0.0 << -0.02 << 0.0 << 0.0 << 0.0 << L{100} << 0 << 0.0f << 1.0f << 98.0;
    QTest::newRow("span error nothing at 0")
        << 0.0 << 0.3 << 0.0 << 0.0 << 0.0 << L{50, 0} << 0 << 0.0f << 1.0f << 0.0;
    QTest::newRow("non-linearity at mid-span")
        << 0.0 << 0.0 << 0.1 << 0.0 << 0.0 << L{50} << 0 << 0.0f << 1.0f << 50.1;
    QTest::newRow("non-linearity at a quarter")
        << 0.0 << 0.0 << 0.1 << 0.0 << 0.0 << L{25} << 0 << 0.0f << 1.0f << 25.075;
    QTest::newRow("non-linearity negative")
        << 0.0 << 0.0 << -0.2 << 0.0 << 0.0 << L{75} << 0 << 0.0f << 1.0f << 74.85;
    QTest::newRow("non-linearity none at the top")
        << 0.0 << 0.0 << 0.1 << 0.0 << 0.0 << L{100} << 0 << 0.0f << 1.0f << 100.0;
    QTest::newRow("non-linearity none at the bottom")
        << 0.0 << 0.0 << 0.1 << 0.0 << 0.0 << L{50, 0} << 0 << 0.0f << 1.0f << 0.0;
    QTest::newRow("non-linearity none above the range")
        << 0.0 << 0.0 << 0.1 << 0.0 << 0.0 << L{130} << 0 << 0.0f << 1.0f << 130.0;
    QTest::newRow("non-linearity none below the range")
        << 0.0 << 0.0 << 0.1 << 0.0 << 0.0 << L{-20} << 0 << 0.0f << 1.0f << -20.0;
    QTest::newRow("hysteresis before any change")
        << 0.0 << 0.0 << 0.0 << 0.05 << 30.0 << L{} << 0 << 0.0f << 1.0f << 30.0;
    QTest::newRow("hysteresis rising")
        << 0.0 << 0.0 << 0.0 << 0.05 << 0.0 << L{30} << 0 << 0.0f << 1.0f << 29.95;
    QTest::newRow("hysteresis falling")
        << 0.0 << 0.0 << 0.0 << 0.05 << 0.0 << L{60, 30} << 0 << 0.0f << 1.0f << 30.05;
    QTest::newRow("hysteresis falling, then the same again")
        << 0.0 << 0.0 << 0.0 << 0.05 << 0.0 << L{60, 30, 30} << 0 << 0.0f << 1.0f << 30.05;
    QTest::newRow("hysteresis rising after a fall")
        << 0.0 << 0.0 << 0.0 << 0.05 << 0.0 << L{60, 20, 30} << 0 << 0.0f << 1.0f << 29.95;
    QTest::newRow("hysteresis falling from the initial")
        << 0.0 << 0.0 << 0.0 << 0.05 << 80.0 << L{30} << 0 << 0.0f << 1.0f << 30.05;
    // 50 * 1.004 + 0.02 + 0.03 - 0.01
    QTest::newRow("all together rising")
        << 0.02 << 0.004 << 0.03 << 0.01 << 0.0 << L{50} << 0 << 0.0f << 1.0f << 50.24;
    // 25 * 1.004 + 0.02 + 0.03 * 0.75 + 0.01
    QTest::newRow("all together falling")
        << 0.02 << 0.004 << 0.03 << 0.01 << 0.0 << L{100, 25} << 0 << 0.0f << 1.0f << 25.1525;
    // The calibration cells act on the sensor's pressure: 1.002 * (50.5 - 0.3).
    QTest::newRow("calibration cells after the sensor")
        << 0.0 << 0.01 << 0.0 << 0.0 << 0.0 << L{50} << 0 << 0.3f << 1.002f << 50.3004;
    // The second range reads in bar; the non-linearity keeps to the first range, in kPa.
    QTest::newRow("second range in bar")
        << 0.0 << 0.01 << 0.1 << 0.0 << 0.0 << L{50} << 1 << 0.0f << 1.0f << 0.506;
}

void TstSimSource::errorCurve() {
    QFETCH(double, zeroOffset);
    QFETCH(double, spanError);
    QFETCH(double, nonLinearity);
    QFETCH(double, hysteresis);
    QFETCH(double, initial);
    QFETCH(QList<double>, applied);
    QFETCH(int, range);
    QFETCH(float, zero);
    QFETCH(float, gain);
    QFETCH(double, expected);

    TSimSourceModel source;
    source.ZeroOffset = zeroOffset;
    source.SpanError = spanError;
    source.NonLinearity = nonLinearity;
    source.Hysteresis = hysteresis;
    source.Applied = initial;
    TSimScenario scenario = SourceScenario(source);
    TSimModuleSpec& m = scenario.Modules[0];
    m.CurrentRange = static_cast<std::uint8_t>(range);
    m.Ranges[range].Zero = zero;
    m.Ranges[range].Gain = gain;
    QVERIFY(SimValidateScenario(scenario).empty());
    TSimulator sim(scenario);
    std::int64_t now = 0;
    for (double kPa : applied) {
        QCOMPARE(sim.ApplyPressure(kPa, now), 1);
        now += 1000;
    }
    const float reading = Reading(sim, now);
    QVERIFY2(std::fabs(reading - expected) < 1e-5 * std::max(1.0, std::fabs(expected)),
             qPrintable(QString::number(reading, 'g', 9)));
    // The noiseless reading of the module (what it zeroes against) is the same.
    const TSimModule* module = sim.LineModule(kAddress);
    const double kpa = range == 0 ? expected : expected * 100.0;
    QVERIFY(std::fabs(module->NoiselessReadingKPa(now) - kpa) < 1e-4);
    QCOMPARE(module->TargetPressure(), applied.isEmpty() ? initial : applied.back());
}

// A step from 0 to 100 kPa at stepMs with a time constant of 1 s, read at readMs; a second
// step (back to 0) at 1000 ms later where the row says so.
void TstSimSource::settling_data() {
    QTest::addColumn<double>("timeConstantMs");
    QTest::addColumn<bool>("stepBack");
    QTest::addColumn<qint64>("readMs");
    QTest::addColumn<double>("expected");

    const double e1 = std::exp(-1.0);
    const double e3 = std::exp(-3.0);
    QTest::newRow("at the step") << 1000.0 << false << qint64(500) << 0.0;
    QTest::newRow("before the step") << 1000.0 << false << qint64(200) << 0.0;
    QTest::newRow("at tau") << 1000.0 << false << qint64(1500) << 100.0 * (1.0 - e1);
    QTest::newRow("at 3 tau") << 1000.0 << false << qint64(3500) << 100.0 * (1.0 - e3);
    QTest::newRow("at 20 tau") << 1000.0 << false << qint64(20500)
                               << 100.0 * (1.0 - std::exp(-20.0));
    QTest::newRow("tau of 0: at once") << 0.0 << false << qint64(500) << 100.0;
    // The step back starts from where the first had got to (1 - e^-1 of the way).
    QTest::newRow("step back, at its start")
        << 1000.0 << true << qint64(1500) << 100.0 * (1.0 - e1);
    QTest::newRow("step back, one tau on")
        << 1000.0 << true << qint64(2500) << 100.0 * (1.0 - e1) * e1;
}

void TstSimSource::settling() {
    QFETCH(double, timeConstantMs);
    QFETCH(bool, stepBack);
    QFETCH(qint64, readMs);
    QFETCH(double, expected);

    TSimSourceModel source;
    source.TimeConstantMs = timeConstantMs;
    TSimulator sim(SourceScenario(source));
    QCOMPARE(sim.ApplyPressure(100.0, 500), 1);
    if (stepBack) {
        QCOMPARE(sim.ApplyPressure(0.0, 1500), 1);
    }
    const float reading = Reading(sim, readMs);
    QVERIFY2(std::fabs(reading - expected) < 1e-4, qPrintable(QString::number(reading, 'g', 9)));
    QVERIFY(std::fabs(sim.LineModule(kAddress)->AppliedPressure(readMs) - expected) < 1e-9);
}

// Uniform within its amplitude around the noiseless reading, the same for the same seed, and
// smaller under the module's averaging.
void TstSimSource::noise() {
    TSimSourceModel source;
    source.Noise = 0.05;
    source.Applied = 40.0;
    TSimScenario scenario = SourceScenario(source);
    scenario.Modules[0].Pressure.NoiseSeed = 77;
    TSimulator sim(scenario);
    TSimulator twin(scenario);
    scenario.Modules[0].Pressure.NoiseSeed = 78;
    TSimulator other(scenario);
    double low = 1e9, high = -1e9;
    bool differs = false;
    for (int i = 0; i < 400; ++i) {
        const float reading = Reading(sim, i * 100);
        QCOMPARE(Reading(twin, i * 100), reading);
        differs = differs || Reading(other, i * 100) != reading;
        low = std::min(low, double(reading));
        high = std::max(high, double(reading));
    }
    QVERIFY(differs);
    QVERIFY2(low >= 40.0 - 0.05 - 1e-5 && high <= 40.0 + 0.05 + 1e-5,
             qPrintable(QString("%1 .. %2").arg(low).arg(high)));
    QVERIFY2(high - low > 0.09, qPrintable(QString::number(high - low))); // uses its amplitude

    // Averaging 400 ms: half the amplitude.
    QCOMPARE(int(Ask(sim, Request(kAddress, 34, U32BE(400))).at(5)), 0);
    double spread = 0.0;
    for (int i = 0; i < 400; ++i) {
        spread = std::max(spread, std::fabs(double(Reading(sim, 50000 + i)) - 40.0));
    }
    QVERIFY2(spread <= 0.025 + 1e-5 && spread > 0.02, qPrintable(QString::number(spread)));
}

// The pressure reaches every module with a source, on the line and behind the controller; the
// others keep their pressure model. What cannot be a pressure changes nothing.
void TstSimSource::applyPressure_data() {
    QTest::addColumn<double>("kPa");
    QTest::addColumn<int>("taken");
    QTest::newRow("50 kPa") << 50.0 << 2;
    QTest::newRow("negative") << -80.0 << 2;
    QTest::newRow("at the limit") << 1.0e6 << 2;
    QTest::newRow("below the negative limit") << -1.0e6 - 1.0 << 0;
    QTest::newRow("beyond the limit") << 1.0e6 + 1.0 << 0;
    QTest::newRow("NaN") << std::nan("") << 0;
    QTest::newRow("infinite") << HUGE_VAL << 0;
}

void TstSimSource::applyPressure() {
    QFETCH(double, kPa);
    QFETCH(int, taken);

    TSimScenario scenario = TestScenario(); // line 2 and 3, controller 1 and 2
    TSimSourceModel source;
    source.Applied = 7.0;
    scenario.Modules[0].Source = source;                   // line 2
    scenario.Controller.Modules[1].Source = source;        // behind the controller at 2
    scenario.Controller.Modules[1].Ranges[0].Urv = 2.0e6f; // wide enough to read it all
    TSimulator sim(scenario);
    QCOMPARE(sim.ApplyPressure(kPa, 1000), taken);

    const double expected = taken > 0 ? kPa : 7.0;
    QCOMPARE(double(Reading(sim, 2000)), expected);
    QCOMPARE(double(ReplyFloat(Ask(sim, ControllerRequest(2, 1), 2000), kControllerPart + 1)),
             expected);
    // Without a source: the pressure model, untouched (module 3 at 0.3 kPa, internal at 50).
    QCOMPARE(Reading(sim, 2000, 3), 0.3f);
    QCOMPARE(ReplyFloat(Ask(sim, ControllerRequest(1, 1), 2000), kControllerPart + 1), 50.0f);
    QVERIFY(!sim.LineModule(3)->HasSource());
    QVERIFY(!sim.LineModule(3)->ApplyPressure(1.0, 0));
}

// Zeroing without the program's present pressure takes the module's own noiseless reading,
// the sensor's error included: after it the module reads the reference.
void TstSimSource::zeroingUsesTheSensor() {
    TSimSourceModel source;
    source.ZeroOffset = 0.4;
    source.Hysteresis = 0.1;
    source.Noise = 0.0;
    TSimulator sim(SourceScenario(source));
    sim.ApplyPressure(30.0, 0);
    sim.ApplyPressure(0.0, 100); // falling: 0.4 + 0.1
    QCOMPARE(Reading(sim, 200), 0.5f);
    const TBytes reply = Ask(sim, Request(kAddress, 43, FloatBE(0.0f)), 300);
    QCOMPARE(int(reply.at(5)), 0);
    QCOMPARE(Reading(sim, 400), 0.0f);
    QCOMPARE(sim.LineModule(kAddress)->StoredFloat(0, kZeroCell.Address), 0.5f);
}

// A module without a source reads its pressure model as before, and ApplyPressure leaves it.
void TstSimSource::withoutSourceUnchanged() {
    TSimScenario scenario = TestScenario();
    scenario.Modules[0].Pressure.ChangePerMinute = 6.0;
    TSimulator sim(scenario);
    QCOMPARE(sim.ApplyPressure(10.0, 0), 0);
    QCOMPARE(Reading(sim, 30000), 53.0f);
    QCOMPARE(sim.LineModule(kAddress)->SensorPressure(30000), 53.0);
}

// The built-in "verify": as found it passes at 0 and 25 % and fails at the top; after the
// guided slope correction of the program (zeroing at atmosphere, then Gain * reference /
// measured at the upper limit, from single readings as the wizard takes them) every point of a
// rising and falling run is within a third of the 0.25 % allowed. Over several noise seeds, so
// that the margins are the model's and not one sequence's luck.
void TstSimSource::verifyScenario_data() {
    QTest::addColumn<quint64>("seed");
    QTest::newRow("built-in seed") << quint64(0);
    for (quint64 seed : {1, 2, 3, 5, 8, 13, 21, 34}) {
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
    }
}

namespace {

// One verification run as the program makes it: each nominal applied, waited for (ten time
// constants), five readings averaged; the reading's error against the nominal per point.
std::vector<double> RunErrors(TSimulator& sim, std::int64_t& now,
                              const std::vector<double>& points) {
    std::vector<double> errors;
    for (double nominal : points) {
        sim.ApplyPressure(nominal, now);
        now += 15000;
        double sum = 0.0;
        for (int i = 0; i < 5; ++i) {
            sum += Reading(sim, now);
            now += 1000;
        }
        errors.push_back(sum / 5.0 - nominal);
    }
    return errors;
}

} // namespace

void TstSimSource::verifyScenario() {
    QFETCH(quint64, seed);
    TSimScenario scenario;
    QVERIFY(SimBuiltInScenario("verify", scenario));
    QCOMPARE(scenario.Modules.size(), std::size_t{1});
    TSimModuleSpec& m = scenario.Modules[0];
    QCOMPARE(m.Address, kAddress);
    QVERIFY(m.Source.has_value());
    QCOMPARE(m.Accuracy, 0.25f);
    QCOMPARE(m.AccuracyUnits, std::uint8_t{0});
    QCOMPARE(m.Ranges[0].Lrv, 0.0f);
    QCOMPARE(m.Ranges[0].Urv, 100.0f);
    QCOMPARE(m.UnlockCode, SimDefaultUnlockCode);
    if (seed != 0) {
        m.Pressure.NoiseSeed = seed;
    }
    const double permissible = 0.25 * 100.0 / 100.0; // kPa
    const std::vector<double> both{0, 25, 50, 75, 100, 75, 50, 25, 0};

    TSimulator sim(scenario);
    std::int64_t now = 0;
    const std::vector<double> asFound = RunErrors(sim, now, both);
    QVERIFY2(std::fabs(asFound[0]) <= permissible / 2, qPrintable(QString::number(asFound[0])));
    QVERIFY2(std::fabs(asFound[1]) <= permissible, qPrintable(QString::number(asFound[1])));
    QVERIFY2(std::fabs(asFound[2]) <= permissible, qPrintable(QString::number(asFound[2])));
    QVERIFY2(std::fabs(asFound[4]) > permissible * 1.3, qPrintable(QString::number(asFound[4])));
    QVERIFY2(std::fabs(asFound[3]) > permissible, qPrintable(QString::number(asFound[3])));

    // The wizard: vent and zero with the present reading, then the upper limit and the slope.
    sim.ApplyPressure(0.0, now);
    now += 15000;
    const float vented = Reading(sim, now);
    TBytes zeroing = FloatBE(0.0f);
    const TBytes present = FloatBE(vented);
    zeroing.insert(zeroing.end(), present.begin(), present.end());
    QCOMPARE(int(Ask(sim, Request(kAddress, 43, zeroing), now).at(5)), 0);
    sim.ApplyPressure(100.0, now);
    now += 15000;
    const float measured = Reading(sim, now);
    const float gain = sim.LineModule(kAddress)->StoredFloat(0, kGainCell.Address);
    QVERIFY(MeasuredUsable(measured));
    const float slope = GuidedSlope(gain, measured, 100.0f);
    QVERIFY(SlopeAccepted(slope));
    QCOMPARE(int(Ask(sim, Request(kAddress, 128, U32BE(SimDefaultUnlockCode)), now).at(5)), 0);
    TBytes correction{1}; // slope
    const TBytes coefficient = FloatBE(slope);
    correction.insert(correction.end(), coefficient.begin(), coefficient.end());
    const TBytes stamp{0, 0, 12, 15, 12, 26};
    correction.insert(correction.end(), stamp.begin(), stamp.end());
    QCOMPARE(int(Ask(sim, Request(kAddress, 129, correction), now).at(5)), 0);
    QCOMPARE(sim.LineModule(kAddress)->StoredFloat(0, kGainCell.Address), slope);

    const std::vector<double> asLeft = RunErrors(sim, now, both);
    for (std::size_t i = 0; i < asLeft.size(); ++i) {
        QVERIFY2(std::fabs(asLeft[i]) <= permissible / 3,
                 qPrintable(QString("%1 kPa: %2").arg(both[i]).arg(asLeft[i])));
    }
}

QTEST_APPLESS_MAIN(TstSimSource)
#include "tst_simsource.moc"
