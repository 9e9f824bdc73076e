/*
 * Checks a verification run from its settings to its verdict: readings are fed in, a point is
 * recorded against a reference or skipped, and the run judges errors, variations and the whole.
 * The helpers at the top build a plan, then a permissible error from that plan, then a run from
 * both, so they must be called in that order. Most tests come in pairs, with a table of inputs and
 * expected figures and a body that drives a new run through one row. Later tests rebuild a run
 * from its recorded points and check the rounding at which an error is compared with the limit.
 */
#include "verification/Verification.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Values = std::vector<double>;
using Flags = std::vector<bool>;

// Unit codes as the plan and the permissible error take them. The settings test reads the same
// code back from the plan.
constexpr unsigned KPa = 0, MPa = 1, Pa = 2, MmHg = 8;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
// Times are counted in days, so a minute is 1/1440.
constexpr double Minute = 1.0 / 1440.0;

// Count is the number of points on the way up, both ends included: 0 to 100 with the default 5
// gives steps of 25. Going both ways the top is visited once, which makes nine points instead of
// five.
TVerifyPlan Plan(double lower, double upper, unsigned unit, TVerifyDirection dir, int count = 5) {
    TVerifyPlan plan;
    // A refused plan ends the program rather than failing one row, because no later figure would
    // mean anything without it.
    if (!MakeEvenPlan(lower, upper, unit, count, dir, plan))
        qFatal("plan refused");
    return plan;
}

// An absolute figure is read in figureUnit and converted to the plan's unit, so 50 Pa on an MPa
// plan becomes about 0.00005 MPa. A percentage is taken of the plan's span. The plan must
// therefore exist first.
TPermissibleError Permissible(const TVerifyPlan& plan, double figure, bool inPercent,
                              unsigned figureUnit = Pa) {
    TPermissibleError permissible;
    if (!MakePermissibleError(figure, inPercent, figureUnit, TPermissibleSource::Module, plan,
                              permissible))
        qFatal("permissible error refused");
    return permissible;
}

// 0..100 kPa, five points both ways, 0.1 % (0.1 kPa).
TVerificationRun KPaRun(TVerifyDirection dir = TVerifyDirection::RisingFalling, int k = 5,
                        double fraction = VerifyDefaultSettleFraction) {
    const TVerifyPlan plan = Plan(0, 100, KPa, dir);
    return TVerificationRun(plan, Permissible(plan, 0.1, true), k, fraction, TVerifyStage::AsFound);
}

// Adds to whatever the run already holds. Nothing is cleared first, so a second call continues the
// same series.
void Feed(TVerificationRun& run, const Values& readings) {
    for (const double value : readings)
        run.AddReading(value);
}

// Compares to a few units in the last place of the larger magnitude.
bool Near(double actual, double expected, double scale) {
    // The floor of 1.0 keeps an absolute allowance of 1e-12 for values near zero; at a scale of
    // 100 it is 1e-10. For an error or a spread callers pass the reading as the scale, since the
    // rounding of a difference grows with the numbers subtracted, not with the small result.
    return std::fabs(actual - expected) <= 1e-12 * std::max(1.0, std::fabs(scale));
}

} // namespace

// Table columns and QFETCH pass values through Qt's metatype system, which has to know these
// types. The macro specialises a Qt template and so must stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Flags)
Q_DECLARE_METATYPE(TVerifyDirection)

class TVerificationRunTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not
    // a test itself: it fills the table for the slot of the same name, which then runs once per
    // row.
    void settings_data();
    void settings();
    void liveReadings_data();
    void liveReadings();
    void meanOfEqualReadings_data();
    void meanOfEqualReadings();
    void recordedPoint_data();
    void recordedPoint();
    void settledFlag_data();
    void settledFlag();
    void recordRefused();
    void skipAndRepeat();
    void verdict_data();
    void verdict();
    void finalRun();
    void restore_data();
    void restore();
    void variationFromErrors_data();
    void variationFromErrors();
    void limitAtEveryPressure_data();
    void limitAtEveryPressure();
    void readingAsTheFloatStatesIt();
};

// The number of readings is held within 1 to 30 by moving it to the nearer end, while an unusable
// fraction is replaced by the default rather than moved to a bound.
void TVerificationRunTest::settings_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("heldK");
    QTest::addColumn<double>("heldFraction");
    QTest::newRow("defaults") << 5 << 0.1 << 5 << 0.1;
    QTest::newRow("1 and 30 kept") << 1 << 0.25 << 1 << 0.25;
    // Zero is a valid fraction and is kept; it asks for readings with no spread at all. The
    // negative one further down is replaced.
    QTest::newRow("30 kept") << 30 << 0.0 << 30 << 0.0;
    QTest::newRow("0 readings is 1") << 0 << 0.1 << 1 << 0.1;
    QTest::newRow("negative readings is 1") << -3 << 0.1 << 1 << 0.1;
    QTest::newRow("31 readings is 30") << 31 << 0.1 << 30 << 0.1;
    // The expected 0.1 is written out, so these rows also pin the value of the default fraction.
    QTest::newRow("NaN fraction is the default") << 5 << NaN << 5 << 0.1;
    QTest::newRow("infinite fraction is the default") << 5 << Inf << 5 << 0.1;
    QTest::newRow("negative fraction is the default") << 5 << -0.5 << 5 << 0.1;
}

void TVerificationRunTest::settings() {
    QFETCH(int, k);
    QFETCH(double, fraction);
    QFETCH(int, heldK);
    QFETCH(double, heldFraction);
    const TVerifyPlan plan = Plan(0, 1.6, MPa, TVerifyDirection::Rising, 3);
    const TPermissibleError permissible = Permissible(plan, 0.25, true);
    const TVerificationRun run(plan, permissible, k, fraction, TVerifyStage::AsLeft);
    QCOMPARE(run.ReadingsPerPoint(), heldK);
    QCOMPARE(run.SettleFraction(), heldFraction);
    QCOMPARE(run.Stage(), TVerifyStage::AsLeft);
    QCOMPARE(run.Plan().Points.size(), std::size_t(3));
    QCOMPARE(run.Plan().UnitCode, MPa);
    QCOMPARE(run.Permissible().Value, permissible.Value);
    // A new run stands at the first plan point with nothing held.
    QCOMPARE(run.CurrentIndex(), std::size_t(0));
    QVERIFY(!run.Finished());
    QVERIFY(!run.HasReading());
}

// A point is settled when K readings are held and their spread is no more than the fraction times
// the limit. The rows take each condition away in turn.
void TVerificationRunTest::liveReadings_data() {
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<Values>("readings");
    QTest::addColumn<int>("held");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("spread");
    QTest::addColumn<bool>("settled");
    // The limit is 0.1 kPa; at the default fraction a point settles within 0.01 kPa.
    QTest::newRow("none") << 5 << 0.1 << Values{} << 0 << 0.0 << 0.0 << false;
    QTest::newRow("fewer than K, steady")
        << 5 << 0.1 << Values{10, 10, 10, 10} << 4 << 10.0 << 0.0 << false;
    QTest::newRow("K steady") << 5 << 0.1 << Values{10, 10, 10, 10, 10} << 5 << 10.0 << 0.0 << true;
    // The window is the last three. If 1 and 2 were still held the spread would be 9.01 instead of
    // 0.01. A spread equal to the threshold still counts as settled.
    QTest::newRow("the last K only, spread at the threshold")
        << 3 << 0.1 << Values{1, 2, 10, 10.005, 10.01} << 3 << 10.005 << 0.01 << true;
    // The first and last readings are equal, so the spread has to be largest minus smallest:
    // 10.011 - 10 = 0.011, just over 0.01.
    QTest::newRow("spread above the threshold")
        << 3 << 0.1 << Values{10, 10.011, 10.0} << 3 << 30.011 / 3 << 0.011 << false;
    // The threshold is now 0.5 * 0.1 = 0.05 kPa, which the spread of 0.04 stays under.
    QTest::newRow("a wider fraction settles it")
        << 3 << 0.5 << Values{10, 10.04, 10.0} << 3 << 30.04 / 3 << 0.04 << true;
    QTest::newRow("fraction 0: only no spread")
        << 3 << 0.0 << Values{7, 7, 7} << 3 << 7.0 << 0.0 << true;
    QTest::newRow("fraction 0, a spread")
        << 3 << 0.0 << Values{7, 7.001, 7} << 3 << 21.001 / 3 << 0.001 << false;
    // The two readings before the NaN are dropped with it, and the series starts again at 11. That
    // is why one reading is held and not three.
    QTest::newRow("NaN is unsound and clears")
        << 3 << 0.1 << Values{10, 10, NaN, 11} << 1 << 11.0 << 0.0 << false;
    // When the unsound value comes last nothing is left, and mean and spread are both 0 rather
    // than NaN.
    QTest::newRow("infinity is unsound and clears")
        << 3 << 0.1 << Values{10, 10, 10, -Inf} << 0 << 0.0 << 0.0 << false;
    // One reading shows no spread: with K = 1 nothing counts as settled.
    QTest::newRow("K 1") << 1 << 0.1 << Values{5, 7} << 1 << 7.0 << 0.0 << false;
    // The readings 1 to 35 through a window of 30 leave 6 to 35: the mean is (6 + 35) / 2 = 20.5
    // and the spread 35 - 6 = 29.
    Values many;
    for (int i = 1; i <= 35; ++i)
        many.push_back(i);
    QTest::newRow("K 30 of 35") << 30 << 0.1 << many << 30 << 20.5 << 29.0 << false;
    QTest::newRow("negative values")
        << 2 << 0.1 << Values{-50.004, -49.996} << 2 << -50.0 << 0.008 << true;
}

void TVerificationRunTest::liveReadings() {
    QFETCH(int, k);
    QFETCH(double, fraction);
    QFETCH(Values, readings);
    QFETCH(int, held);
    QFETCH(double, mean);
    QFETCH(double, spread);
    QFETCH(bool, settled);
    // The run stays at its first point, nominal 0, although the rows read 10 or 50: the live
    // figures depend on the readings and the limit, not on the nominal.
    TVerificationRun run = KPaRun(TVerifyDirection::Rising, k, fraction);
    Feed(run, readings);
    QCOMPARE(run.ReadingsHeld(), held);
    QCOMPARE(run.HasReading(), held > 0);
    QVERIFY2(Near(run.LiveMean(), mean, mean),
             qPrintable(QString::number(run.LiveMean(), 'g', 17)));
    // Scaled by the mean, because the spread is a difference of readings of that size.
    QVERIFY2(Near(run.LiveSpread(), spread, mean),
             qPrintable(QString::number(run.LiveSpread(), 'g', 17)));
    QCOMPARE(run.Settled(), settled);
    // Clearing by hand must also take back the settled state, which rests on the readings held.
    run.ClearReadings();
    QCOMPARE(run.ReadingsHeld(), 0);
    QVERIFY(!run.Settled());
}

void TVerificationRunTest::meanOfEqualReadings_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("count");
    QTest::newRow("50.08 three times") << 50.08 << 3;
    // Plain summing shows the problem: ten times 0.1 adds up to 0.9999999999999999, and a tenth of
    // that is no longer 0.1.
    QTest::newRow("0.1 ten times") << 0.1 << 10;
    QTest::newRow("101.325 thirty times") << 101.325 << 30;
    QTest::newRow("-0.7 seven times") << -0.7 << 7;
}

// A steady pressure read K times is recorded as that pressure, not a neighbour of it that the
// export would show.
void TVerificationRunTest::meanOfEqualReadings() {
    QFETCH(double, value);
    QFETCH(int, count);
    // K equals the number of readings, so the whole series is in the window when the mean is
    // taken.
    TVerificationRun run = KPaRun(TVerifyDirection::Rising, count);
    for (int i = 0; i < count; ++i)
        run.AddReading(value);
    // Exactly: QCOMPARE of doubles would forgive the last bits.
    QVERIFY2(run.LiveMean() == value, qPrintable(QString::number(run.LiveMean(), 'g', 17)));
    QVERIFY(run.LiveSpread() == 0.0);
}

// The error is the mean reading minus the reference, and the reduced error is that error in
// percent of the plan's span. The sign is kept in both; the verdict goes by size.
void TVerificationRunTest::recordedPoint_data() {
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("figure");
    QTest::addColumn<bool>("inPercent");
    QTest::addColumn<Values>("readings");
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("reading");
    QTest::addColumn<double>("error");
    QTest::addColumn<double>("reduced");
    QTest::addColumn<bool>("pass");
    // kPa 0..100 at 0.1 %: the limit is 0.1 kPa.
    QTest::newRow("kPa exactly at the limit above")
        << KPa << 100.0 << 0.1 << true << Values{100.1, 100.1, 100.1} << 100.0 << 100.1 << 0.1
        << 0.1 << true;
    // One reading is enough to record, though this run asks for three.
    QTest::newRow("kPa exactly at the limit below")
        << KPa << 100.0 << 0.1 << true << Values{49.9} << 50.0 << 49.9 << -0.1 << -0.1 << true;
    // Judged at the two decimals the run shows: 0.1001 is printed 0.10 and passes, 0.105 is
    // printed 0.11 and fails.
    QTest::newRow("kPa printed as the limit") << KPa << 100.0 << 0.1 << true << Values{75.1001}
                                              << 75.0 << 75.1001 << 0.1001 << 0.1001 << true;
    QTest::newRow("kPa just beyond") << KPa << 100.0 << 0.1 << true << Values{75.105} << 75.0
                                     << 75.105 << 0.105 << 0.105 << false;
    // The mean of the three is 50.04, so the error is 0.04. The last reading alone would give
    // 0.06.
    QTest::newRow("kPa mean of the readings")
        << KPa << 100.0 << 0.1 << true << Values{50.02, 50.04, 50.06} << 50.0 << 50.04 << 0.04
        << 0.04 << true;
    // The error is taken against the reference given at recording: 51.0 - 51.05 = -0.05. The
    // nominal plays no part in it.
    QTest::newRow("kPa reference apart from the nominal")
        << KPa << 100.0 << 0.1 << true << Values{51.0} << 51.05 << 51.0 << -0.05 << -0.05 << true;
    // 0.1 kPa of a 200 kPa span is 0.05 %. The limit doubles with the span to 0.2 kPa.
    QTest::newRow("kPa 200 span: reduced error halves")
        << KPa << 200.0 << 0.1 << true << Values{100.1} << 100.0 << 100.1 << 0.1 << 0.05 << true;
    // MPa 0..1.6: 0.25 % is 0.004 MPa; 50 Pa is 5.0000002e-5 MPa.
    QTest::newRow("MPa % at the limit")
        << MPa << 1.6 << 0.25 << true << Values{1.596} << 1.6 << 1.596 << -0.004 << -0.25 << true;
    // 0.0041 has to fail against 0.004, so the comparison needs at least four decimals in MPa; at
    // three both would read 0.004.
    QTest::newRow("MPa % beyond") << MPa << 1.6 << 0.25 << true << Values{0.4041} << 0.4 << 0.4041
                                  << 0.0041 << 0.25625 << false;
    // The limit comes from Pa while the error is in MPa: 1.20005 - 1.2 = 0.00005 MPa, and 0.00005
    // / 1.6 * 100 = 0.003125 %.
    QTest::newRow("MPa Pa at the limit") << MPa << 1.6 << 50.0 << false << Values{1.20005} << 1.2
                                         << 1.20005 << 5e-5 << 0.003125 << true;
    QTest::newRow("MPa Pa beyond") << MPa << 1.6 << 50.0 << false << Values{1.20006} << 1.2
                                   << 1.20006 << 6e-5 << 0.00375 << false;
    // mm Hg 0..750: 0.25 % is 1.875 mm Hg; 50 Pa is 0.375031 mm Hg.
    QTest::newRow("mm Hg % at the limit") << MmHg << 750.0 << 0.25 << true << Values{751.875}
                                          << 750.0 << 751.875 << 1.875 << 0.25 << true;
    // Dividing by 7.5 is the percentage of the 750 mm Hg span: 1.9 / 750 * 100 is about 0.2533 %,
    // above the 0.25 % allowed.
    QTest::newRow("mm Hg % beyond") << MmHg << 750.0 << 0.25 << true << Values{751.9} << 750.0
                                    << 751.9 << 1.9 << 1.9 / 7.5 << false;
    QTest::newRow("mm Hg Pa at the limit")
        << MmHg << 750.0 << 50.0 << false << Values{187.124969} << 187.5 << 187.124969 << -0.375031
        << -0.375031 / 7.5 << true;
    // 0.3751 differs from the limit 0.375031 only in the fourth decimal, so rounding to three
    // would let it pass.
    QTest::newRow("mm Hg Pa beyond") << MmHg << 750.0 << 50.0 << false << Values{187.8751} << 187.5
                                     << 187.8751 << 0.3751 << 0.3751 / 7.5 << false;
}

void TVerificationRunTest::recordedPoint() {
    QFETCH(unsigned, unit);
    QFETCH(double, upper);
    QFETCH(double, figure);
    QFETCH(bool, inPercent);
    QFETCH(Values, readings);
    QFETCH(double, reference);
    QFETCH(double, reading);
    QFETCH(double, error);
    QFETCH(double, reduced);
    QFETCH(bool, pass);
    const TVerifyPlan plan = Plan(0, upper, unit, TVerifyDirection::Rising);
    TVerificationRun run(plan, Permissible(plan, figure, inPercent), 3, 0.1, TVerifyStage::AsFound);
    Feed(run, readings);
    // A day number plus ten minutes, to show that the time is kept with its fraction.
    const double time = 46000 + 10 * Minute;
    QVERIFY(run.Record(reference, time));
    QCOMPARE(run.Points().size(), std::size_t(1));
    const TVerifyPointResult& p = run.Points().front();
    // Each row records at the first plan point whatever its reference, so index and nominal are 0
    // even where the reference is 750.
    QCOMPARE(p.PlanIndex, std::size_t(0));
    QCOMPARE(p.Nominal, 0.0);
    QVERIFY(!p.Falling);
    QVERIFY(!p.Skipped);
    QCOMPARE(p.Reference, reference);
    QVERIFY2(Near(p.Reading, reading, reading), qPrintable(QString::number(p.Reading, 'g', 17)));
    // Holds because no row has more than three readings, the K of this run. In a longer row the
    // count would stop at three.
    QCOMPARE(p.ReadingCount, int(readings.size()));
    QVERIFY2(Near(p.Error, error, reading), qPrintable(QString::number(p.Error, 'g', 17)));
    QVERIFY2(Near(p.ReducedError, reduced, reading),
             qPrintable(QString::number(p.ReducedError, 'g', 17)));
    QCOMPARE(p.Pass, pass);
    QCOMPARE(p.Time, time);
    // The readings belonged to that point.
    QVERIFY(!run.HasReading());
    // Recording moves the run on by itself; the caller doesn't advance it.
    QCOMPARE(run.CurrentIndex(), std::size_t(1));
}

// Settling is noted with the point but is no condition for recording it: the unsettled rows are
// recorded and pass just the same.
void TVerificationRunTest::settledFlag_data() {
    QTest::addColumn<Values>("readings");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<double>("spread");
    // K = 5, limit 0.1 kPa, threshold 0.01 kPa.
    QTest::newRow("settled") << Values{25, 25.002, 25.004, 25.006, 25.008} << true << 0.008;
    QTest::newRow("settled at the threshold") << Values{25, 25.01, 25, 25.01, 25} << true << 0.01;
    QTest::newRow("spread above the threshold: recorded anyway")
        << Values{25, 25.02, 25, 25, 25} << false << 0.02;
    QTest::newRow("fewer than K: recorded anyway") << Values{25, 25} << false << 0.0;
    QTest::newRow("one reading") << Values{25.03} << false << 0.0;
}

void TVerificationRunTest::settledFlag() {
    QFETCH(Values, readings);
    QFETCH(bool, settled);
    QFETCH(double, spread);
    TVerificationRun run = KPaRun();
    Feed(run, readings);
    QCOMPARE(run.Settled(), settled);
    // The reference 25 is close to the readings of each row. The largest error is 0.03, for the
    // single reading 25.03, well inside the limit of 0.1.
    QVERIFY(run.Record(25, 1));
    const TVerifyPointResult& p = run.Points().back();
    QCOMPARE(p.Settled, settled);
    QCOMPARE(p.ReadingCount, int(readings.size()));
    QVERIFY(Near(p.Spread, spread, 25));
    // The verdict of the point is its error alone.
    QVERIFY(p.Pass);
}

// A refusal must leave the run where it was: no point added, the index not moved. The loop further
// down relies on this when it expects to start at index 0.
void TVerificationRunTest::recordRefused() {
    TVerificationRun run = KPaRun(TVerifyDirection::Rising);
    QVERIFY(!run.Record(0, 1)); // no reading held
    QVERIFY(run.Points().empty());
    run.AddReading(0.01);
    QVERIFY(!run.Record(NaN, 1));
    QVERIFY(!run.Record(Inf, 1));
    QVERIFY(run.Points().empty());
    QCOMPARE(run.ReadingsHeld(), 1); // a refused reference keeps the readings
    run.AddReading(NaN);             // an unsound reading interrupts the series
    // The NaN took the earlier 0.01 with it, so there is again nothing to record although the
    // reference is valid.
    QVERIFY(!run.Record(0, 1));
    for (std::size_t i = 0; i < 5; ++i) {
        QCOMPARE(run.CurrentIndex(), i);
        QCOMPARE(run.CurrentPoint().Nominal, 25.0 * double(i));
        run.AddReading(25.0 * double(i));
        QVERIFY(run.Record(25.0 * double(i), double(i)));
    }
    QVERIFY(run.Finished());
    QCOMPARE(run.CurrentIndex(), std::size_t(5));
    // Past the last point neither a reading nor a skip may add anything, so the five points stay
    // five.
    run.AddReading(100);
    QVERIFY(!run.Record(100, 9));
    QVERIFY(!run.Skip(9));
    QCOMPARE(run.Points().size(), std::size_t(5));
}

// Walks one run forwards and back: record, skip, repeat, then on to the end and back once more.
// The steps build on each other, so their order matters.
void TVerificationRunTest::skipAndRepeat() {
    TVerificationRun run = KPaRun(TVerifyDirection::RisingFalling);
    QCOMPARE(run.Plan().Points.size(), std::size_t(9));
    QVERIFY(!run.Repeat()); // nothing recorded yet
    run.AddReading(0.02);
    QVERIFY(run.Record(0, 1));
    run.AddReading(99); // a reading of the point about to be skipped
    QVERIFY(run.Skip(2));
    QVERIFY(!run.HasReading());
    QCOMPARE(run.Points().size(), std::size_t(2));
    // Look at this element before going on: Repeat takes the skipped point off the list, and later
    // records may move the list in memory.
    const TVerifyPointResult& skipped = run.Points()[1];
    QVERIFY(skipped.Skipped);
    QVERIFY(!skipped.Pass);
    QCOMPARE(skipped.PlanIndex, std::size_t(1));
    // A skipped point takes its place in the list with its plan index, nominal and time, so the
    // list stays in step with the plan.
    QCOMPARE(skipped.Nominal, 25.0);
    QCOMPARE(skipped.Time, 2.0);
    QCOMPARE(run.CurrentIndex(), std::size_t(2));
    // Back to the skipped point, then record it after all.
    run.AddReading(50);
    // Going back also drops the reading of 50, which belonged to the point being left and would
    // spoil the mean at 25.
    QVERIFY(run.Repeat());
    QVERIFY(!run.HasReading());
    QCOMPARE(run.CurrentIndex(), std::size_t(1));
    QCOMPARE(run.CurrentPoint().Nominal, 25.0);
    run.AddReading(25.03);
    QVERIFY(run.Record(25, 3));
    // Still two points: the new record replaces the skipped one instead of following it.
    QCOMPARE(run.Points().size(), std::size_t(2));
    QVERIFY(!run.Points()[1].Skipped);
    QVERIFY(Near(run.Points()[1].Error, 0.03, 25));
    // Through to the falling pass: the plan's points, the top once, then downwards.
    for (std::size_t i = 2; i < 9; ++i) {
        const TVerifyPlanPoint& planned = run.CurrentPoint();
        // Indexes 0 to 4 rise from 0 to 100. The top belongs to the rising pass, so the falling
        // one begins at index 5.
        QCOMPARE(planned.Falling, i > 4);
        run.AddReading(planned.Nominal);
        QVERIFY(run.Record(planned.Nominal, double(i)));
    }
    QVERIFY(run.Finished());
    QVERIFY(run.Verdict().Complete);
    // Repeating the last point reopens the run.
    QVERIFY(run.Repeat());
    QVERIFY(!run.Finished());
    QCOMPARE(run.CurrentIndex(), std::size_t(8));
    QVERIFY(run.CurrentPoint().Falling);
    QCOMPARE(run.CurrentPoint().Nominal, 0.0);
    // With its last point taken back the run is incomplete, and an incomplete run doesn't pass,
    // however good the points that remain.
    QVERIFY(!run.Verdict().Complete);
    QVERIFY(!run.Verdict().Pass);
}

// To pass, a run must be complete, with each point and each variation within the limit.
void TVerificationRunTest::verdict_data() {
    QTest::addColumn<TVerifyDirection>("dir");
    QTest::addColumn<Values>("readings"); // one per plan point, in order; NaN skips the point
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("pass");
    // An index into the recorded points, for the largest error by size; -1 when there is none. The
    // next column is likewise an index into the list of variations, not into the plan.
    QTest::addColumn<int>("worstPoint");
    QTest::addColumn<int>("worstVariation");
    QTest::addColumn<Values>("variations"); // at the nominals 0, 25, 50, 75 that were measured
    QTest::addColumn<Flags>("variationPass");
    // 0..100 kPa, limit 0.1 kPa; the plan 0, 25, 50, 75, 100 and (both ways) 75, 50, 25, 0.
    const auto rising = TVerifyDirection::Rising;
    const auto both = TVerifyDirection::RisingFalling;
    QTest::newRow("rising, all within") << rising << Values{0.01, 25.02, 49.97, 75.05, 100.0}
                                        << true << true << 3 << -1 << Values{} << Flags{};
    QTest::newRow("rising, one point beyond") << rising << Values{0.01, 25.02, 50.12, 75.05, 100.0}
                                              << true << false << 2 << -1 << Values{} << Flags{};
    QTest::newRow("both ways, all within")
        << both << Values{0.01, 25.0, 50.02, 75.0, 100.03, 75.0, 50.05, 25.0, 0.0} << true << true
        << 6 << 2 << Values{0.01, 0.0, 0.03, 0.0} << Flags{true, true, true, true};
    // The errors 0.08 and -0.09 are each within 0.1, but they lie 0.17 apart, so the variation
    // alone fails the run.
    QTest::newRow("both ways, one failing variation, every point within")
        << both << Values{0.0, 25.0, 50.08, 75.0, 100.0, 75.0, 49.91, 25.0, 0.0} << true << false
        << 6 << 2 << Values{0.0, 0.0, 0.17, 0.0} << Flags{true, true, false, true};
    // The errors 0.05 at index 2 and -0.05 at index 6 are equal in size, and the earlier one is
    // reported.
    QTest::newRow("both ways, variation exactly at the limit")
        << both << Values{0.0, 25.0, 50.05, 75.0, 100.0, 75.0, 49.95, 25.0, 0.0} << true << true
        << 2 << 2 << Values{0.0, 0.0, 0.1, 0.0} << Flags{true, true, true, true};
    // 50 has lost its falling reading and drops out of the list, so 75 moves up to index 2 there:
    // worst variation 2 means 75 here, not 50.
    QTest::newRow("both ways, a skipped falling point: no variation there, incomplete")
        << both << Values{0.0, 25.0, 50.0, 75.02, 100.0, 75.0, NaN, 25.0, 0.0} << false << false
        << 3 << 2 << Values{0.0, 0.0, 0.02} << Flags{true, true, true};
    // The remaining errors are all 0, and the first recorded point is the worst. The skipped point
    // has no error to compare.
    QTest::newRow("both ways, a skipped rising point")
        << both << Values{0.0, NaN, 50.0, 75.0, 100.0, 75.0, 50.0, 25.0, 0.0} << false << false << 0
        << 0 << Values{0.0, 0.0, 0.0} << Flags{true, true, true};
    // No falling point has been reached, so there are no variations yet and their worst index is
    // -1, while the worst point already exists.
    QTest::newRow("not finished") << both << Values{0.0, 25.0, 50.0} << false << false << 0 << -1
                                  << Values{} << Flags{};
    QTest::newRow("nothing recorded")
        << both << Values{} << false << false << -1 << -1 << Values{} << Flags{};
}

void TVerificationRunTest::verdict() {
    QFETCH(TVerifyDirection, dir);
    QFETCH(Values, readings);
    QFETCH(bool, complete);
    QFETCH(bool, pass);
    QFETCH(int, worstPoint);
    QFETCH(int, worstVariation);
    QFETCH(Values, variations);
    QFETCH(Flags, variationPass);
    TVerificationRun run = KPaRun(dir);
    for (const double reading : readings) {
        const double nominal = run.CurrentPoint().Nominal;
        if (std::isnan(reading)) {
            QVERIFY(run.Skip(0));
            continue;
        }
        run.AddReading(reading);
        // The nominal serves as the reference, so each error is simply the row's reading minus the
        // nominal.
        QVERIFY(run.Record(nominal, 0));
    }
    const TVerifyVerdict verdict = run.Verdict();
    QCOMPARE(verdict.Complete, complete);
    QCOMPARE(verdict.Pass, pass);
    QCOMPARE(verdict.WorstPoint, worstPoint);
    QCOMPARE(verdict.WorstVariation, worstVariation);
    const std::vector<TVerifyVariation> actual = run.Variations();
    // Compared before the loop, which indexes the expected lists by position. A failed QCOMPARE
    // leaves the function here.
    QCOMPARE(actual.size(), variations.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const TVerifyVariation& v = actual[i];
        QVERIFY2(Near(v.Variation, variations[i], 100),
                 qPrintable(QString("%1: %2").arg(i).arg(v.Variation, 0, 'g', 17)));
        // An element of a vector of bool is a proxy object, and QCOMPARE needs the same type on
        // both sides, hence the conversion.
        QCOMPARE(v.Pass, bool(variationPass[i]));
        // True here only because both passes used the same reference at each nominal. With
        // differing references the variation follows the errors, not the readings.
        QCOMPARE(v.Variation, std::fabs(v.Rising - v.Falling));
        // Each variation pairs the two readings taken at its nominal.
        int found = 0;
        for (const TVerifyPointResult& p : run.Points()) {
            if (p.Skipped || p.Nominal != v.Nominal)
                continue;
            QCOMPARE(p.Falling ? v.Falling : v.Rising, p.Reading);
            ++found;
        }
        // Exactly one rising and one falling reading. The top is visited once and so never yields
        // a variation.
        QCOMPARE(found, 2);
    }
    // Variations in rising order.
    for (std::size_t i = 1; i < actual.size(); ++i)
        QVERIFY(actual[i - 1].Nominal < actual[i].Nominal);
}

// The run that counts is the one as left if there is one, otherwise the one as found, otherwise
// none. The pointer leads to the run held in the verification itself, not to a copy.
void TVerificationRunTest::finalRun() {
    TVerification v;
    QVERIFY(FinalRun(v) == nullptr);
    v.AsFound.emplace(KPaRun());
    QCOMPARE(FinalRun(v), &*v.AsFound);
    const TVerifyPlan plan = Plan(0, 100, KPa, TVerifyDirection::Rising);
    v.AsLeft.emplace(plan, Permissible(plan, 0.1, true), 5, 0.1, TVerifyStage::AsLeft);
    QCOMPARE(FinalRun(v), &*v.AsLeft);
    QCOMPARE(FinalRun(v)->Stage(), TVerifyStage::AsLeft);
    QCOMPARE(v.AsFound->Stage(), TVerifyStage::AsFound);
    // The temperature starts as NaN, so a value not entered can't be taken for 0 degrees.
    QVERIFY(std::isnan(v.Conditions.Temperature));
}

// The points of a run recorded both ways with the fourth point skipped, for rebuilding.
using Points = std::vector<TVerifyPointResult>;
Q_DECLARE_METATYPE(Points)

namespace {

// Records eight of the nine plan points and leaves the last open, so that a restored run has
// something to go on with. Each series is centred on its reading, which keeps the mean there, and
// 50.12 gives one failing point among the passing ones.
TVerificationRun RecordedRun() {
    TVerificationRun run = KPaRun(TVerifyDirection::RisingFalling, 3, 0.2);
    const Values readings = {0.01, 25.02, 50.12, NaN, 100.0, 75.0, 50.05, 25.0};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (std::isnan(readings[i])) {
            run.Skip(double(i) * Minute);
            continue;
        }
        Feed(run, {readings[i] - 0.01, readings[i], readings[i] + 0.01});
        // The reference lies 0.001 off the nominal, so reference, nominal and reading differ and a
        // restore that mixed them up would show.
        run.Record(run.CurrentPoint().Nominal + 0.001, double(i) * Minute);
    }
    return run;
}

} // namespace

// The points must be an unbroken beginning of the plan: same order, nominals and passes, and
// finite recorded values. Each refused row spoils one of these in an otherwise fitting list.
void TVerificationRunTest::restore_data() {
    QTest::addColumn<Points>("points");
    QTest::addColumn<bool>("fits");
    const Points recorded = RecordedRun().Points();
    // The rows below change points by fixed positions, so the list must have the expected length
    // first.
    QCOMPARE(recorded.size(), std::size_t(8));
    QTest::newRow("as recorded") << recorded << true;
    QTest::newRow("none") << Points{} << true;
    QTest::newRow("the first three") << Points(recorded.begin(), recorded.begin() + 3) << true;
    Points full = recorded;
    // A copy of the falling point at 25, turned into the ninth point by its index and nominal. Its
    // reading stays near 25 although the nominal becomes 0: whether a list fits doesn't depend on
    // how large the errors are.
    TVerifyPointResult last = recorded.back();
    last.PlanIndex = 8;
    last.Nominal = 0;
    full.push_back(last);
    QTest::newRow("the whole plan") << full << true;
    Points more = full;
    last.PlanIndex = 9;
    more.push_back(last);
    QTest::newRow("more points than the plan") << more << false;
    Points outOfRange = recorded;
    outOfRange.back().PlanIndex = 42;
    QTest::newRow("plan index out of range") << outOfRange << false;
    Points swapped = recorded;
    std::swap(swapped[1], swapped[2]);
    QTest::newRow("order not the plan's") << swapped << false;
    Points gap = recorded;
    // Without the second point the plan indexes run 0, 2, 3, so the list no longer matches from
    // its second place on.
    gap.erase(gap.begin() + 1);
    QTest::newRow("a point missing between") << gap << false;
    Points otherNominal = recorded;
    otherNominal[2].Nominal = 51;
    QTest::newRow("a nominal not the plan's") << otherNominal << false;
    Points otherPass = recorded;
    // Index 5 is 75 on the way down. Nominal and index still match the plan, so the direction
    // alone has to cause the refusal.
    otherPass[5].Falling = false;
    QTest::newRow("the pass not the plan's") << otherPass << false;
    Points notFinite = recorded;
    notFinite[0].Reading = NaN;
    QTest::newRow("a recorded reading not finite") << notFinite << false;
    Points infiniteReference = recorded;
    infiniteReference[1].Reference = Inf;
    QTest::newRow("a recorded reference not finite") << infiniteReference << false;
}

void TVerificationRunTest::restore() {
    QFETCH(Points, points);
    QFETCH(bool, fits);
    const TVerificationRun original = RecordedRun();
    // The stage passed here differs from that of the recorded run, which shows that it comes from
    // the argument. Points that don't fit give an empty optional.
    const std::optional<TVerificationRun> restored = TVerificationRun::Restore(
        original.Plan(), original.Permissible(), 3, 0.2, TVerifyStage::AsLeft, points);
    QCOMPARE(restored.has_value(), fits);
    if (!fits)
        return;
    QCOMPARE(restored->Stage(), TVerifyStage::AsLeft);
    QCOMPARE(restored->ReadingsPerPoint(), 3);
    QCOMPARE(restored->SettleFraction(), 0.2);
    QCOMPARE(restored->Plan().Points.size(), original.Plan().Points.size());
    QCOMPARE(restored->Permissible().Value, original.Permissible().Value);
    QCOMPARE(restored->Points().size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TVerifyPointResult& a = restored->Points()[i];
        const TVerifyPointResult& b = points[i];
        QCOMPARE(a.PlanIndex, b.PlanIndex);
        QCOMPARE(a.Skipped, b.Skipped);
        QCOMPARE(a.Reading, b.Reading);
        QCOMPARE(a.Reference, b.Reference);
        QCOMPARE(a.Spread, b.Spread);
        QCOMPARE(a.ReadingCount, b.ReadingCount);
        QCOMPARE(a.Settled, b.Settled);
        QCOMPARE(a.Error, b.Error);
        QCOMPARE(a.ReducedError, b.ReducedError);
        QCOMPARE(a.Pass, b.Pass);
        QCOMPARE(a.Time, b.Time);
    }
    // It goes on where the points end, as the recorded run would.
    QCOMPARE(restored->CurrentIndex(), points.size());
    QVERIFY(!restored->HasReading());
    // Among the fitting rows only the unchanged list has this length; the others hold different
    // points, and their verdicts need not agree.
    if (points.size() == original.Points().size()) {
        QCOMPARE(restored->Verdict().Complete, original.Verdict().Complete);
        QCOMPARE(restored->Verdict().WorstPoint, original.Verdict().WorstPoint);
        QCOMPARE(restored->Variations().size(), original.Variations().size());
    }
    if (!restored->Finished()) {
        // Works on a copy, since the restored run is const. The row with the whole plan is already
        // finished and has no point left to record.
        TVerificationRun next = *restored;
        next.AddReading(next.CurrentPoint().Nominal);
        QVERIFY(next.Record(next.CurrentPoint().Nominal, 1));
        QCOMPARE(next.Points().back().PlanIndex, points.size());
    }
}

// The variation is the difference of the errors of the two passes at one nominal: references
// that differ between the passes are not the module's variation, and equal readings against
// different references are.
void TVerificationRunTest::variationFromErrors_data() {
    QTest::addColumn<double>("risingReference");
    QTest::addColumn<double>("risingReading");
    QTest::addColumn<double>("fallingReference");
    QTest::addColumn<double>("fallingReading");
    QTest::addColumn<double>("variation");
    QTest::addColumn<bool>("pass");
    // 0..60 kPa, limit 0.06 kPa; the variation at the nominal 0, or at 60 ... the top is once.
    QTest::newRow("falling zero set at 0.0703, every error 0")
        << 0.0 << 0.0 << 0.0703 << 0.0703 << 0.0 << true;
    // The errors are -0.03 and 0.04. Each is within 0.06, but they lie 0.07 apart although the
    // readings are the same.
    QTest::newRow("equal readings, references 0.03 and -0.04")
        << 0.03 << 0.0 << -0.04 << 0.0 << 0.07 << false;
    QTest::newRow("equal errors") << 0.01 << 0.02 << 0.05 << 0.06 << 0.0 << true;
    QTest::newRow("errors 0.06 apart, at the limit") << 0.0 << 0.03 << 0.0 << -0.03 << 0.06 << true;
}

void TVerificationRunTest::variationFromErrors() {
    QFETCH(double, risingReference);
    QFETCH(double, risingReading);
    QFETCH(double, fallingReference);
    QFETCH(double, fallingReading);
    // Two points both ways give the sequence 0, 60, 0, so only the nominal 0 has a pair.
    const TVerifyPlan plan = Plan(0, 60, KPa, TVerifyDirection::RisingFalling, 2);
    TVerificationRun run(plan, Permissible(plan, 0.1, true), 1, VerifyDefaultSettleFraction,
                         TVerifyStage::AsFound);
    // 0 rising, 60 once, 0 falling: the references differ only at the nominal 0.
    const double readings[] = {risingReading, 60.0, fallingReading};
    const double references[] = {risingReference, 60.0, fallingReference};
    for (int i = 0; i < 3; ++i) {
        run.AddReading(readings[i]);
        QVERIFY(run.Record(references[i], i * Minute));
    }
    const std::vector<TVerifyVariation> variations = run.Variations();
    QCOMPARE(variations.size(), std::size_t(1));
    // QTEST compares with the named column. Against an expected 0.0 Qt's relative comparison
    // accepts exactly 0 and nothing near it, yet in binary 0.06 - 0.05 falls a little short of
    // 0.02 - 0.01, so the run has to cancel that rounding.
    QTEST(variations[0].Variation, "variation");
    QCOMPARE(variations[0].Rising, risingReading);
    QCOMPARE(variations[0].Falling, fallingReading);
    QCOMPARE(variations[0].RisingError, run.Points()[0].Error);
    QCOMPARE(variations[0].FallingError, run.Points()[2].Error);
    QTEST(variations[0].Pass, "pass");
    // The same column serves for the whole run, because no single error in the rows exceeds 0.04
    // against the limit of 0.06: the variation decides.
    QTEST(run.Verdict().Pass, "pass");
}

// One rule at every pressure: an error at the limit passes at 0, 100 and 250 kPa, one printed as
// the limit too, and one half a printed step beyond fails at each of them.
void TVerificationRunTest::limitAtEveryPressure_data() {
    QTest::addColumn<double>("error");
    QTest::addColumn<bool>("pass");
    QTest::newRow("at the limit") << 0.125 << true;
    QTest::newRow("at the limit, below") << -0.125 << true;
    QTest::newRow("0.12501, printed 0.125") << 0.12501 << true;
    QTest::newRow("0.1255, printed 0.126") << 0.1255 << false;
}

void TVerificationRunTest::limitAtEveryPressure() {
    QFETCH(double, error);
    QFETCH(bool, pass);
    const TVerifyPlan plan = Plan(0, 250, KPa, TVerifyDirection::Rising, 6);
    TPermissibleError permissible;
    QVERIFY(
        MakePermissibleError(0.125, false, KPa, TPermissibleSource::Operator, plan, permissible));
    TVerificationRun run(plan, permissible, 1, VerifyDefaultSettleFraction, TVerifyStage::AsFound);
    // The rows rest on three decimals: there 0.12501 becomes 0.125 and passes, and 0.1255 becomes
    // 0.126 and fails.
    QCOMPARE(run.Decimals(), 3);
    // Nominals 0, 50, 100, 150, 200, 250; the module's float of reference + error each.
    for (std::size_t i = 0; i < plan.Points.size(); ++i) {
        const double reference = plan.Points[i].Nominal;
        // The conversion matters at the edge. The float nearest 50.1255 is about 50.1254997;
        // widened as it is, its error would round to 0.125 and pass, while the decimal 50.1255
        // gives 0.126 and fails like the other pressures.
        run.AddReading(FloatAsDecimal(float(reference + error)));
        QVERIFY(run.Record(reference, double(i)));
        QVERIFY2(run.Points()[i].Pass == pass,
                 qPrintable(QStringLiteral("at %1: error %2")
                                .arg(reference)
                                .arg(run.Points()[i].Error, 0, 'g', 17)));
    }
}

// A reading enters as the decimal its float states: 100.01566, not the 100.0157 of the
// store's seven-digit text, which would turn a pass into a failure here.
void TVerificationRunTest::readingAsTheFloatStatesIt() {
    const TVerifyPlan plan = Plan(0, 100, KPa, TVerifyDirection::Rising, 2);
    TPermissibleError permissible;
    QVERIFY(
        MakePermissibleError(0.125, false, KPa, TPermissibleSource::Operator, plan, permissible));
    const float sent = 100.01566f;
    // Six digits after the point in exponent form make seven significant ones: 1.000157e+02.
    const double sevenDigits = std::stod(QString::number(double(sent), 'e', 6).toStdString());
    QCOMPARE(sevenDigits, 100.0157);
    // Judges one reading at the nominal 100 in a new run each time. The point at 0 is skipped to
    // get there, so the result is the second in the list.
    const auto judged = [&](double reading) {
        TVerificationRun run(plan, permissible, 1, VerifyDefaultSettleFraction,
                             TVerifyStage::AsFound);
        run.Skip(0);
        run.AddReading(reading);
        run.Record(99.8902, 1);
        return run.Points()[1];
    };
    const TVerifyPointResult exact = judged(FloatAsDecimal(sent));
    // The comparison is tight enough to tell the decimal from the widened float, which is about
    // 100.015663.
    QCOMPARE(exact.Reading, 100.01566);
    // 100.01566 - 99.8902 = 0.12546, which is 0.125 at three decimals and passes. From 100.0157
    // the error is 0.1255, which becomes 0.126 and fails.
    QCOMPARE(exact.Error, 0.12546);
    QVERIFY(exact.Pass);
    QVERIFY(!judged(sevenDigits).Pass);
}

// Runs without an application object, as nothing here needs an event loop. The moc output included
// below is needed because the class with Q_OBJECT is defined in a source file rather than a
// header.
QTEST_APPLESS_MAIN(TVerificationRunTest)
#include "tst_verificationrun.moc"
