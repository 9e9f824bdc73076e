/*
 * Checks how a verification plan is built, how the permissible error is derived from it, and how a
 * value is judged against that error. Limits with a count or a typed list make a plan; a figure
 * from the operator or the module, taken with the plan, makes the limit; the limit in turn sets
 * the decimals to which values are rounded before they are compared. Accepted and refused inputs
 * have separate tables. A refused call must return false and leave its output alone, so those
 * tests pass in filled objects and look at them afterwards.
 */
#include "module/ModuleData.h"
#include "verification/PermissibleError.h"
#include "verification/VerificationPlan.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Values = std::vector<double>;

// Unit codes, used both for the plan and for an absolute figure; the tests below expect 10 to be
// refused.
constexpr unsigned KPa = 0, MPa = 1, Pa = 2, MmHg = 8;
const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The nominals of a plan and, below, their directions.
Values Nominals(const TVerifyPlan& plan) {
    Values values;
    for (const TVerifyPlanPoint& p : plan.Points)
        values.push_back(p.Nominal);
    return values;
}

// Kept apart from the nominals so that plain vectors can be compared; the two together cover a
// point's nominal and direction.
std::vector<bool> FallingFlags(const TVerifyPlan& plan) {
    std::vector<bool> flags;
    for (const TVerifyPlanPoint& p : plan.Points)
        flags.push_back(p.Falling);
    return flags;
}

// The rising nominals and, when falling, the same but the last in reverse, flagged.
std::vector<bool> ExpectedFlags(std::size_t rising, TVerifyDirection dir) {
    // Three rising points give three times false and then twice true, since the top is not
    // measured again on the way down. The count has to be at least 1: it is unsigned, and 0 - 1
    // would wrap to a huge number. One point gets no falling flags.
    std::vector<bool> flags(rising, false);
    if (dir == TVerifyDirection::RisingFalling)
        flags.insert(flags.end(), rising - 1, true);
    return flags;
}

// A plan the failing calls must leave as it was.
TVerifyPlan Sentinel() {
    // The limits and the unit code occur in no table row, so a call that writes one of them before
    // it refuses is noticed.
    TVerifyPlan plan;
    plan.Lower = -7;
    plan.Upper = 7;
    plan.UnitCode = 3;
    plan.Direction = TVerifyDirection::RisingFalling;
    plan.Points = {{-7, false}, {7, false}, {-7, true}};
    return plan;
}

// Uses == on the doubles and not a tolerance, so the smallest change counts, and so does a NaN,
// which equals nothing.
bool SamePlan(const TVerifyPlan& a, const TVerifyPlan& b) {
    return a.Lower == b.Lower && a.Upper == b.Upper && a.UnitCode == b.UnitCode &&
           a.Direction == b.Direction && Nominals(a) == Nominals(b) &&
           FallingFlags(a) == FallingFlags(b);
}

// Supplies a valid plan where the limit and not the plan is under test. A refusal here means a
// wrong table row, hence qFatal instead of a failed check.
TVerifyPlan RisingPlan(double lower, double upper, unsigned unit) {
    TVerifyPlan plan;
    if (!MakeEvenPlan(lower, upper, unit, VerifyDefaultPoints, TVerifyDirection::Rising, plan))
        qFatal("plan refused");
    return plan;
}

} // namespace

// QFETCH and addColumn need both types known to Qt's meta-type system. The macro specialises a Qt
// template and so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(TVerifyDirection)

class TVerificationPlanTest : public QObject {
    Q_OBJECT

private slots:
    // The slots go in pairs: QtTest fills the table from the one ending in _data and then runs its
    // partner once for each row.
    void evenPlan_data();
    void evenPlan();
    void evenPlanRefused_data();
    void evenPlanRefused();
    void listPlan_data();
    void listPlan();
    void listPlanRefused_data();
    void listPlanRefused();
    void permissible_data();
    void permissible();
    void permissibleRefused_data();
    void permissibleRefused();
    void fromModule_data();
    void fromModule();
    void withinLimit_data();
    void withinLimit();
    void decimals_data();
    void decimals();
};

void TVerificationPlanTest::evenPlan_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("count");
    QTest::addColumn<TVerifyDirection>("dir");
    // Holds the falling pass as well: n rising points and n - 1 on the way back, so 5 points make
    // a list of 9.
    QTest::addColumn<Values>("nominals");
    const auto rising = TVerifyDirection::Rising;
    const auto both = TVerifyDirection::RisingFalling;
    QTest::newRow("default 5 over 0..100")
        << 0.0 << 100.0 << 5 << rising << Values{0, 25, 50, 75, 100};
    QTest::newRow("5 with falling pass, top once")
        << 0.0 << 100.0 << 5 << both << Values{0, 25, 50, 75, 100, 75, 50, 25, 0};
    // Two is the least count accepted: the limits with nothing between them.
    QTest::newRow("2, the limits") << -100.0 << 0.0 << 2 << rising << Values{-100, 0};
    QTest::newRow("2 with falling pass") << 0.0 << 1.6 << 2 << both << Values{0, 1.6, 0};
    // The step is (150 + 50) / 2 = 100, counted from the negative lower limit.
    QTest::newRow("3 over a negative lower")
        << -50.0 << 150.0 << 3 << rising << Values{-50, 50, 150};
    QTest::newRow("11 over 0..1 (tenths exact)")
        << 0.0 << 1.0 << 11 << rising
        << Values{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    // The step is 0.2, which has no exact binary form. An end found by adding steps can miss 0.7
    // by a bit, so the last point has to be the limit itself.
    QTest::newRow("upper ends exactly where it is")
        << 0.1 << 0.7 << 4 << rising << Values{0.1, 0.3, 0.5, 0.7};
    // Rising means from the lower limit to the upper one as given, not by size, so this plan
    // starts at 100.
    QTest::newRow("limits given downwards") << 100.0 << 0.0 << 3 << rising << Values{100, 50, 0};
    Values twentyOne;
    // Steps of 5 from 0 to 100, both ends included, make 21 values; 22 are refused below.
    for (int i = 0; i <= 20; ++i)
        twentyOne.push_back(i * 5.0);
    QTest::newRow("21, the most") << 0.0 << 100.0 << 21 << rising << twentyOne;
}

void TVerificationPlanTest::evenPlan() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, count);
    QFETCH(TVerifyDirection, dir);
    QFETCH(Values, nominals);
    // Starts from a filled plan, so the call has to replace the old points: if it added to them,
    // the size check would fail.
    TVerifyPlan plan = Sentinel();
    QVERIFY(MakeEvenPlan(lower, upper, MmHg, count, dir, plan));
    QCOMPARE(plan.Lower, lower);
    QCOMPARE(plan.Upper, upper);
    QCOMPARE(plan.UnitCode, MmHg);
    QCOMPARE(plan.Direction, dir);
    const Values actual = Nominals(plan);
    QCOMPARE(actual.size(), nominals.size());
    // The tolerance goes with the span: 4e-14 for 0..100, where doubles just below 100 lie 1.4e-14
    // apart.
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The limits exactly, the rest to the last bit or two.
        QVERIFY2(std::fabs(actual[i] - nominals[i]) <= 4e-16 * std::fabs(upper - lower),
                 qPrintable(QString("point %1: %2").arg(i).arg(actual[i], 0, 'g', 17)));
    }
    QCOMPARE(actual.front(), lower);
    // The rising pass ends at count - 1. The last element of the list would be the lower limit
    // again when there is a falling pass.
    QCOMPARE(actual[std::size_t(count - 1)], upper);
    QCOMPARE(FallingFlags(plan), ExpectedFlags(std::size_t(count), dir));
}

// A row has one bad input and is otherwise valid, so a failure points to the check concerned.
void TVerificationPlanTest::evenPlanRefused_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<int>("count");
    QTest::newRow("1 point") << 0.0 << 100.0 << KPa << 1;
    QTest::newRow("0 points") << 0.0 << 100.0 << KPa << 0;
    QTest::newRow("negative count") << 0.0 << 100.0 << KPa << -5;
    QTest::newRow("22 points") << 0.0 << 100.0 << KPa << 22;
    QTest::newRow("equal limits") << 5.0 << 5.0 << KPa << 5;
    QTest::newRow("NaN lower") << NaN << 100.0 << KPa << 5;
    QTest::newRow("infinite upper") << 0.0 << Inf << KPa << 5;
    // Both limits are finite, but their difference, 3.4e308, exceeds the largest double, about
    // 1.8e308, and would make the step infinite.
    QTest::newRow("span overflows") << -1.7e308 << 1.7e308 << KPa << 5;
    // The suffix is needed: QtTest requires the value to have the column's type, and a plain 10 is
    // an int.
    QTest::newRow("unit code 10") << 0.0 << 100.0 << 10u << 5;
}

void TVerificationPlanTest::evenPlanRefused() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(unsigned, unit);
    QFETCH(int, count);
    // None of the reasons to refuse depends on the direction, so a row has to fail in both.
    for (const auto dir : {TVerifyDirection::Rising, TVerifyDirection::RisingFalling}) {
        TVerifyPlan plan = Sentinel();
        QVERIFY(!MakeEvenPlan(lower, upper, unit, count, dir, plan));
        QVERIFY(SamePlan(plan, Sentinel()));
    }
}

void TVerificationPlanTest::listPlan_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<Values>("typed");
    QTest::addColumn<TVerifyDirection>("dir");
    QTest::addColumn<Values>("nominals");
    const auto rising = TVerifyDirection::Rising;
    const auto both = TVerifyDirection::RisingFalling;
    QTest::newRow("in order") << 0.0 << 100.0 << Values{0, 30, 60, 100} << rising
                              << Values{0, 30, 60, 100};
    QTest::newRow("any order sorted")
        << 0.0 << 100.0 << Values{60, 0, 100, 30} << rising << Values{0, 30, 60, 100};
    // The limits bound the typed values but are not added to them: the plan runs from 10 to 90 and
    // never visits 0 or 100.
    QTest::newRow("falling pass") << 0.0 << 100.0 << Values{60, 10, 90} << both
                                  << Values{10, 60, 90, 60, 10};
    // The falling pass repeats the points below the last one, and a single point has none.
    QTest::newRow("one point") << 0.0 << 100.0 << Values{42} << both << Values{42};
    QTest::newRow("inner points only")
        << -1.0 << 1.0 << Values{0.5, -0.5} << rising << Values{-0.5, 0.5};
    // 1.6000001 lies 1e-7 past the limit and is taken as 1.6 itself, which absorbs the rounding of
    // a typed limit. A value of 100.01 over 0..100 is too far out for that and is refused below.
    QTest::newRow("typed a hair past the limits is the limit")
        << 0.0 << 1.6 << Values{1.6000001, -0.0000001} << rising << Values{0, 1.6};
    // Sorting follows the limits, so the largest value comes first here.
    QTest::newRow("limits given downwards: from lower to upper")
        << 100.0 << 0.0 << Values{0, 100, 50} << rising << Values{100, 50, 0};
    Values twentyOne, sorted;
    // Typed from 20 down to 0 and expected from 0 up, which checks the sorting at the largest size
    // allowed.
    for (int i = 20; i >= 0; --i)
        twentyOne.push_back(i);
    for (int i = 0; i <= 20; ++i)
        sorted.push_back(i);
    QTest::newRow("21, the most") << 0.0 << 20.0 << twentyOne << rising << sorted;
}

void TVerificationPlanTest::listPlan() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(Values, typed);
    QFETCH(TVerifyDirection, dir);
    QFETCH(Values, nominals);
    TVerifyPlan plan = Sentinel();
    QVERIFY(MakeListPlan(lower, upper, KPa, typed, dir, plan));
    QCOMPARE(plan.Lower, lower);
    QCOMPARE(plan.Upper, upper);
    QCOMPARE(plan.UnitCode, KPa);
    QCOMPARE(plan.Direction, dir);
    // Vectors are compared with ==, so the nominals must match to the last bit: typed values pass
    // unaltered, and those a hair outside become the limit exactly.
    QCOMPARE(Nominals(plan), nominals);
    // A plan with both passes has 2n - 1 points, so n is (size + 1) / 2: five nominals mean three
    // rising ones, and one means one.
    const std::size_t rising =
        dir == TVerifyDirection::Rising ? nominals.size() : (nominals.size() + 1) / 2;
    QCOMPARE(FallingFlags(plan), ExpectedFlags(rising, dir));
}

void TVerificationPlanTest::listPlanRefused_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<Values>("typed");
    // An empty list is an error and does not fall back on the limits.
    QTest::newRow("empty") << 0.0 << 100.0 << KPa << Values{};
    Values many;
    for (int i = 0; i < 22; ++i)
        many.push_back(i);
    QTest::newRow("22 values") << 0.0 << 100.0 << KPa << many;
    // NaN compares false with every number. A check for "below lower or above upper" would let it
    // through, and it would upset the sort, so it needs a test of its own.
    QTest::newRow("NaN") << 0.0 << 100.0 << KPa << Values{0, NaN, 100};
    QTest::newRow("infinite") << 0.0 << 100.0 << KPa << Values{0, Inf};
    QTest::newRow("minus infinite") << 0.0 << 100.0 << KPa << Values{-Inf, 50};
    QTest::newRow("below the lower limit") << 0.0 << 100.0 << KPa << Values{-0.01, 50};
    QTest::newRow("above the upper limit") << 0.0 << 100.0 << KPa << Values{50, 100.01};
    QTest::newRow("far outside") << 0.0 << 100.0 << KPa << Values{1e300};
    QTest::newRow("duplicate") << 0.0 << 100.0 << KPa << Values{0, 50, 50, 100};
    // 50 and 50.00001 are 1e-7 of the span apart and count as the same point.
    QTest::newRow("duplicate within rounding") << 0.0 << 100.0 << KPa << Values{50, 50.00001, 100};
    // The second value is close enough to the limit to stand for it, so the pair repeats 100.
    QTest::newRow("two values that are both the limit")
        << 0.0 << 100.0 << KPa << Values{100, 100.00001};
    QTest::newRow("equal limits") << 5.0 << 5.0 << KPa << Values{5};
    QTest::newRow("NaN limit") << 0.0 << NaN << KPa << Values{0};
    QTest::newRow("infinite limit") << -Inf << 0.0 << KPa << Values{0};
    QTest::newRow("unit code 10") << 0.0 << 100.0 << 10u << Values{0, 100};
    // Too large for a 32-bit int: a range check made after a conversion to int would see a
    // negative number. The code has to be compared as unsigned.
    QTest::newRow("unit code huge") << 0.0 << 100.0 << 4000000000u << Values{0, 100};
}

void TVerificationPlanTest::listPlanRefused() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(unsigned, unit);
    QFETCH(Values, typed);
    for (const auto dir : {TVerifyDirection::Rising, TVerifyDirection::RisingFalling}) {
        TVerifyPlan plan = Sentinel();
        QVERIFY(!MakeListPlan(lower, upper, unit, typed, dir, plan));
        QVERIFY(SamePlan(plan, Sentinel()));
    }
}

void TVerificationPlanTest::permissible_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<double>("figure");
    QTest::addColumn<bool>("inPercent");
    // Has no effect on a percent figure: the percent rows pass the kPa code even where the plan is
    // in MPa or mm Hg.
    QTest::addColumn<unsigned>("figureUnit");
    QTest::addColumn<double>("value");
    // Percent of the span, whatever the unit.
    QTest::newRow("% kPa 0..250") << 0.0 << 250.0 << KPa << 0.1 << true << KPa << 0.25;
    // The span is 150 + 100 = 250 and 0.2 % of it is 0.5; the upper limit alone would give 0.3.
    QTest::newRow("% kPa -100..150") << -100.0 << 150.0 << KPa << 0.2 << true << KPa << 0.5;
    QTest::newRow("% MPa 0..1.6") << 0.0 << 1.6 << MPa << 0.25 << true << KPa << 0.004;
    QTest::newRow("% mm Hg 0..750") << 0.0 << 750.0 << MmHg << 0.25 << true << KPa << 1.875;
    // The span counts by its size. Upper minus lower is -100 here, and a negative limit would let
    // nothing pass.
    QTest::newRow("% of a span given downwards")
        << 100.0 << 0.0 << KPa << 1.0 << true << KPa << 1.0;
    // Pascal to the sub-range's unit with the program's conversion factors.
    QTest::newRow("Pa in kPa") << 0.0 << 250.0 << KPa << 50.0 << false << Pa << 0.05;
    // The program's MPa factor, 0.001f, lies a little above 0.001: 50 Pa are 5.0000002e-5 MPa
    // for every figure the window converts, and so for the limit too.
    QTest::newRow("Pa in MPa") << 0.0 << 1.6 << MPa << 50.0 << false << Pa << 5.0000002e-5;
    // A pascal is about 0.0075006 mm Hg, and 50 of them make 0.375031.
    QTest::newRow("Pa in mm Hg") << 0.0 << 750.0 << MmHg << 50.0 << false << Pa << 0.375031;
    // Nine digits are more than a float holds, so a figure already in the plan's unit must not
    // pass through a float conversion.
    QTest::newRow("Pa in Pa, as typed")
        << 0.0 << 1000.0 << Pa << 0.123456789 << false << Pa << 0.123456789;
    QTest::newRow("kPa figure in MPa") << 0.0 << 1.6 << MPa << 4.0 << false << KPa << 0.004;
}

void TVerificationPlanTest::permissible() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(unsigned, unit);
    QFETCH(double, figure);
    QFETCH(bool, inPercent);
    QFETCH(unsigned, figureUnit);
    QFETCH(double, value);
    const TVerifyPlan plan = RisingPlan(lower, upper, unit);
    // The source is carried along with the limit; the same figure has to give the same value from
    // either one.
    for (const auto source : {TPermissibleSource::Module, TPermissibleSource::Operator}) {
        TPermissibleError out;
        QVERIFY(MakePermissibleError(figure, inPercent, figureUnit, source, plan, out));
        // The decimal the figure stands for, not a float's neighbour of it.
        QVERIFY2(std::fabs(out.Value - value) <= 2e-16 * value,
                 qPrintable(QString::number(out.Value, 'g', 17)));
        QCOMPARE(out.Source, source);
        QCOMPARE(out.Figure, figure);
        QCOMPARE(out.FigureInPercent, inPercent);
        // A percent figure takes over the plan's unit code: the MPa row passes kPa and gets MPa
        // back.
        QCOMPARE(out.FigureUnitCode, inPercent ? unit : figureUnit);
    }
}

void TVerificationPlanTest::permissibleRefused_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<double>("figure");
    QTest::addColumn<bool>("inPercent");
    QTest::addColumn<unsigned>("figureUnit");
    QTest::newRow("zero figure") << 0.0 << 100.0 << KPa << 0.0 << true << KPa;
    QTest::newRow("negative figure") << 0.0 << 100.0 << KPa << -0.1 << true << KPa;
    QTest::newRow("negative absolute") << 0.0 << 100.0 << KPa << -50.0 << false << Pa;
    QTest::newRow("NaN figure") << 0.0 << 100.0 << KPa << NaN << true << KPa;
    QTest::newRow("infinite figure") << 0.0 << 100.0 << KPa << Inf << false << Pa;
    QTest::newRow("figure unit 10") << 0.0 << 100.0 << KPa << 50.0 << false << 10u;
    // Percent needs no conversion, yet the plan's own unit is checked all the same.
    QTest::newRow("plan unit 10") << 0.0 << 100.0 << 10u << 0.1 << true << KPa;
    QTest::newRow("zero span") << 5.0 << 5.0 << KPa << 0.1 << true << KPa;
    // An absolute figure does not depend on the span, but a plan with an unusable limit is still
    // refused.
    QTest::newRow("NaN limit") << NaN << 5.0 << KPa << 50.0 << false << Pa;
    // The conversion goes through float, whose largest value is about 3.4e38.
    QTest::newRow("beyond a float when converted") << 0.0 << 100.0 << KPa << 1e39 << false << Pa;
    // 1e-40 Pa is 1e-46 MPa, less than the smallest float above zero, about 1.4e-45. The limit
    // would become 0, which is refused just as a typed 0 is.
    QTest::newRow("0 when converted to a float") << 0.0 << 1.0 << MPa << 1e-40 << false << Pa;
    // Each limit is finite, but the span of 2e308 is not a double any more.
    QTest::newRow("percent of a span overflowing") << -1e308 << 1e308 << KPa << 0.1 << true << KPa;
}

void TVerificationPlanTest::permissibleRefused() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(unsigned, unit);
    QFETCH(double, figure);
    QFETCH(bool, inPercent);
    QFETCH(unsigned, figureUnit);
    // The plan as built by hand: MakeEvenPlan would refuse some of these limits already.
    TVerifyPlan plan;
    plan.Lower = lower;
    plan.Upper = upper;
    plan.UnitCode = unit;
    plan.Points = {{lower, false}, {upper, false}};
    TPermissibleError out;
    // Marks to be found unchanged after the refusal.
    out.Value = 9;
    out.Figure = 9;
    QVERIFY(!MakePermissibleError(figure, inPercent, figureUnit, TPermissibleSource::Operator, plan,
                                  out));
    QCOMPARE(out.Value, 9.0);
    QCOMPARE(out.Figure, 9.0);
}

void TVerificationPlanTest::fromModule_data() {
    QTest::addColumn<float>("accuracy");
    QTest::addColumn<unsigned>("code");
    // The rows treat 0x00 and 0x80 as family 0 and 0x10, 0x20 and 0x70 as a family set, so the top
    // bit has no say in it. The accuracy code counts only when a family is set: 0 means percent, 1
    // means pascals, and 2 and 255 are refused.
    QTest::addColumn<int>("devType");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("inPercent");
    QTest::addColumn<double>("figure");
    QTest::addColumn<double>("value");
    // Sub-ranges 0..250 kPa and 0..750 mm Hg.
    QTest::newRow("family 0: percent whatever the code")
        << 0.1f << 1u << 0x00 << KPa << true << true << 0.1 << 0.25;
    // 0.25 % of 250 kPa is 0.625 kPa; the code 7 is not looked at.
    QTest::newRow("family 0, code 7: percent")
        << 0.25f << 7u << 0x80 << KPa << true << true << 0.25 << 0.625;
    QTest::newRow("family set, code 0: percent")
        << 0.1f << 0u << 0x10 << KPa << true << true << 0.1 << 0.25;
    // 50 Pa are 0.05 kPa. Taken for percent, the same 50 would give 125 kPa, half the span, so the
    // code decides the size of the limit.
    QTest::newRow("family set, code 1: Pa")
        << 50.0f << 1u << 0x20 << KPa << true << false << 50.0 << 0.05;
    QTest::newRow("family set, code 1: Pa in mm Hg")
        << 50.0f << 1u << 0x70 << MmHg << true << false << 50.0 << 0.375031;
    // Refused rather than taken for percent. In the refused rows the last two columns are fillers
    // that the test does not read.
    QTest::newRow("family set, code 2: unknown unit")
        << 0.1f << 2u << 0x10 << KPa << false << false << 0.0 << 0.0;
    QTest::newRow("family set, code 255")
        << 0.1f << 255u << 0x10 << KPa << false << false << 0.0 << 0.0;
    QTest::newRow("accuracy 0") << 0.0f << 0u << 0x00 << KPa << false << false << 0.0 << 0.0;
    QTest::newRow("accuracy NaN") << std::numeric_limits<float>::quiet_NaN() << 0u << 0x00 << KPa
                                  << false << false << 0.0 << 0.0;
    QTest::newRow("accuracy negative")
        << -0.1f << 1u << 0x10 << KPa << false << false << 0.0 << 0.0;
}

void TVerificationPlanTest::fromModule() {
    QFETCH(float, accuracy);
    QFETCH(unsigned, code);
    QFETCH(int, devType);
    QFETCH(unsigned, unit);
    QFETCH(bool, made);
    QFETCH(bool, inPercent);
    QFETCH(double, figure);
    QFETCH(double, value);
    // The upper limit follows the unit, since the expected values were worked out for 250 kPa and
    // 750 mm Hg.
    const TVerifyPlan plan = RisingPlan(0, unit == MmHg ? 750 : 250, unit);
    TPermissibleError out;
    out.Value = 9;
    QCOMPARE(PermissibleFromModule(accuracy, code, std::uint8_t(devType), plan, out), made);
    // After a refusal the output holds nothing to check but the mark.
    if (!made) {
        QCOMPARE(out.Value, 9.0);
        return;
    }
    QCOMPARE(out.Source, TPermissibleSource::Module);
    QCOMPARE(out.FigureInPercent, inPercent);
    if (!inPercent)
        QCOMPARE(out.FigureUnitCode, Pa);
    // The module's float 0.1f states 0.1: the figure is that decimal exactly (QCOMPARE of doubles
    // would forgive the float's last bits).
    QVERIFY2(out.Figure == figure, qPrintable(QString::number(out.Figure, 'g', 17)));
    // Neighbouring doubles differ by 1.1e-16 to 2.2e-16 of their value, so this allows one step at
    // most.
    QVERIFY2(std::fabs(out.Value - value) <= 2e-16 * value,
             qPrintable(QString::number(out.Value, 'g', 17)));
}

void TVerificationPlanTest::withinLimit_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("within");
    // The value rounded half away from zero to the decimals is compared with the limit: what
    // is printed at those decimals never contradicts the verdict.
    QTest::newRow("at the limit") << 0.125 << 0.125 << 3 << true;
    // Judged by size: the sign of an error plays no part.
    QTest::newRow("negative at the limit") << -0.125 << 0.125 << 3 << true;
    QTest::newRow("beyond, printed as the limit") << 0.12549 << 0.125 << 3 << true;
    // At three decimals 0.1255 becomes 0.126, which is above 0.125, while 0.12549 in the row
    // before becomes 0.125 and passes.
    QTest::newRow("half a step beyond") << 0.1255 << 0.125 << 3 << false;
    QTest::newRow("a step beyond") << 0.126 << 0.125 << 3 << false;
    // In doubles the difference is not exactly 0.1; rounded to two decimals it is 0.1 again and
    // equals the limit.
    QTest::newRow("binary noise of 100.1 - 100") << (100.1 - 100.0) << 0.1 << 2 << true;
    QTest::newRow("binary noise of 0.3 - 0.1") << (0.3 - 0.1) << 0.2 << 2 << true;
    QTest::newRow("half a step of 0.06 beyond") << 0.0605 << 0.06 << 3 << false;
    QTest::newRow("below half a step of 0.06") << 0.06049 << 0.06 << 3 << true;
    // Subtracting near 750 leaves noise of about 1e-13, far below the sixth decimal.
    QTest::newRow("mm Hg at 0.375031") << (750.375031 - 750.0) << 0.375031 << 6 << true;
    // Rounds to 0.375032, one step above the limit.
    QTest::newRow("mm Hg beyond") << 0.3750315 << 0.375031 << 6 << false;
    QTest::newRow("whole pascals") << 250.4 << 250.0 << 0 << true;
    // With no decimals 250.5 becomes 251, whereas 250.4 in the row before becomes 250.
    QTest::newRow("whole pascals beyond") << 250.5 << 250.0 << 0 << false;
    QTest::newRow("zero") << 0.0 << 0.1 << 2 << true;
    // A comparison with NaN is false, so the test has to be written as "within" and not as the
    // opposite of "beyond", which would pass it.
    QTest::newRow("NaN") << NaN << 0.1 << 2 << false;
    QTest::newRow("infinite") << Inf << 0.1 << 2 << false;
    // Even an error of zero does not pass when there is no usable limit.
    QTest::newRow("NaN limit") << 0.0 << NaN << 2 << false;
}

void TVerificationPlanTest::withinLimit() {
    QFETCH(double, value);
    QFETCH(double, limit);
    QFETCH(int, decimals);
    QFETCH(bool, within);
    QCOMPARE(WithinLimit(value, limit, decimals), within);
}

// The decimals a run is shown and judged in: a tenth of the limit, within a float's
// resolution, and never fewer than the limit as stated.
void TVerificationPlanTest::decimals_data() {
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("limitDecimals");
    QTest::addColumn<int>("decimals");
    // A tenth of 0.125 is 0.0125, for which two decimals would do, but the limit itself has three
    // and they win.
    QTest::newRow("0.125 of 250 kPa") << 250.0 << 0.125 << 3 << 3;
    // The limit needs one decimal and its tenth, 0.01, needs two, so two are used.
    QTest::newRow("0.1 of 100 kPa") << 100.0 << 0.1 << 1 << 2;
    // A tenth of 0.06 is 0.006, hence one decimal more than the limit has.
    QTest::newRow("0.06 of 60 kPa") << 60.0 << 0.06 << 2 << 3;
    QTest::newRow("0.3 of 100 kPa") << 100.0 << 0.3 << 1 << 2;
    QTest::newRow("250 Pa of 100000 Pa") << 100000.0 << 250.0 << 0 << 0;
    // A limit converted from pascals brings all six decimals with it; with fewer, the figure shown
    // would no longer be the one judged against.
    QTest::newRow("0.375031 of 750 mm Hg") << 750.0 << 0.375031 << 6 << 6;
    QTest::newRow("0.0025 MPa of 60 MPa") << 60.0 << 0.0025 << 4 << 4;
    // A float resolves 60000 kPa to 0.004: the tenth of 0.25 would be noise, the limit is not.
    QTest::newRow("0.25 of 60000 kPa") << 60000.0 << 0.25 << 2 << 2;
}

void TVerificationPlanTest::decimals() {
    QFETCH(double, upper);
    QFETCH(double, limit);
    QFETCH(int, limitDecimals);
    QFETCH(int, decimals);
    // The decimals of the limit as stated, the lower bound for VerifyDecimals() below.
    QCOMPARE(LimitDecimals(limit), limitDecimals);
    // The plan has the kPa code whatever unit the row's name gives. The figure below uses the same
    // code, so nothing is converted and the numbers alone matter.
    const TVerifyPlan plan = RisingPlan(0, upper, KPa);
    TPermissibleError permissible;
    QVERIFY(
        MakePermissibleError(limit, false, KPa, TPermissibleSource::Operator, plan, permissible));
    QCOMPARE(VerifyDecimals(plan, permissible), decimals);
}

// Plans and limits are plain calculation, so the tests run without an application object.
QTEST_APPLESS_MAIN(TVerificationPlanTest)
#include "tst_verificationplan.moc"
