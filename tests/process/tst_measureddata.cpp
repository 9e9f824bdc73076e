/*
 * Checks a container of time and pressure points through its public calls. Make fills a container
 * with Add, a test changes it, and Verify reads it back by index and compares the count first and
 * then the bits. Calls with an index at or past the count must change nothing, and a failed read
 * must leave the caller's point as it was. The points A to E and X are shared constants; X has
 * values unlike the others, so it serves both as the replacement and as the mark left in an output
 * argument.
 */
#include "process/MeasuredDataContainer.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Points compared field by field with their exact bits, so NaN and -0 compare as stored.
bool SameBits(const TMeasurePoint& a, const TMeasurePoint& b) {
    // memcmp replaces == because NaN never equals itself and -0 equals 0. Comparing the two fields
    // apart also keeps any padding bytes of the struct, whose values are unspecified, out of the
    // result.
    return std::memcmp(&a.Time, &b.Time, sizeof a.Time) == 0 &&
           std::memcmp(&a.Pressure, &b.Pressure, sizeof a.Pressure) == 0;
}

const TMeasurePoint A = {44000.5, 101.325f};
// 1.0 / 86400 is one second when a day is the unit, so A, B and C lie one second apart. The NaN
// pressure makes a test fail if the points are ever compared with ==.
const TMeasurePoint B = {44000.5 + 1.0 / 86400, std::numeric_limits<float>::quiet_NaN()};
const TMeasurePoint C = {44000.5 + 2.0 / 86400, -0.5f};
const TMeasurePoint D = {44001.0, 7.0f};
const TMeasurePoint E = {44001.25, -0.0f};
const TMeasurePoint X = {1.0, 999.0f};

// Text for failure messages only. Six decimals are needed to tell A, B and C apart: B prints as
// 44000.500012 and C as 44000.500023. The result of GetPoint can be ignored because i stays below
// Count.
QString Describe(const TMeasuredDataContainer& data) {
    QStringList items;
    for (std::size_t i = 0; i < data.Count(); ++i) {
        TMeasurePoint p{};
        data.GetPoint(i, p);
        items << QString("(%1, %2)").arg(p.Time, 0, 'f', 6).arg(double(p.Pressure));
    }
    return items.join(' ');
}

} // namespace

// Lets lists of points be used as columns of test data. The macro has to stand at global scope, so
// it comes after the unnamed namespace.
Q_DECLARE_METATYPE(TMeasurePoint)

using PointList = QList<TMeasurePoint>;

class TestMeasuredData : public QObject {
    Q_OBJECT

private:
    static TMeasuredDataContainer Make(const PointList& points);
    static void Verify(const TMeasuredDataContainer& data, const PointList& expected);

private slots:
    void emptyContainer();
    void addKeepsOrderAndValues();
    void edits_data();
    void edits();
    void getPointOutOfRangeLeavesOutput_data();
    void getPointOutOfRangeLeavesOutput();
    void pointsAreCopies();
    void clearThenReuse();
};

TMeasuredDataContainer TestMeasuredData::Make(const PointList& points) {
    TMeasuredDataContainer data;
    for (const auto& p : points) {
        data.Add(p);
    }
    return data;
}

// The count is compared first, so the loop never indexes past the end of expected. By default a
// failing macro returns from Verify alone: the test is marked as failed, but its caller goes on
// with the next statement.
void TestMeasuredData::Verify(const TMeasuredDataContainer& data, const PointList& expected) {
    QCOMPARE(data.Count(), std::size_t(expected.size()));
    for (std::size_t i = 0; i < data.Count(); ++i) {
        TMeasurePoint p{};
        QVERIFY(data.GetPoint(i, p));
        QVERIFY2(SameBits(p, expected[qsizetype(i)]),
                 qPrintable(QString("point %1 in %2").arg(i).arg(Describe(data))));
    }
}

void TestMeasuredData::emptyContainer() {
    TMeasuredDataContainer data;
    QCOMPARE(data.Count(), std::size_t(0));
    // X is put in beforehand so that a failed read which zeroes or fills its output is noticed.
    TMeasurePoint p = X;
    QCOMPARE(data.GetPoint(0, p), false);
    QVERIFY(SameBits(p, X));
    // With no points, index 0 already equals the count and is out of range, so deleting, replacing
    // and clearing must all leave the container empty.
    data.DeletePoint(0);
    data.ReplacePoint(0, A);
    data.Clear();
    QCOMPARE(data.Count(), std::size_t(0));
}

// Held as given: not sorted by time (D before A), NaN and -0 kept bit for bit.
void TestMeasuredData::addKeepsOrderAndValues() {
    const PointList points = {D, A, B, E, C, B};
    Verify(Make(points), points);
}

void TestMeasuredData::edits_data() {
    QTest::addColumn<PointList>("initial");
    QTest::addColumn<QString>("operation");
    // The stream operator checks the type of a value against its column, hence the ull literals
    // and the casts to qulonglong in the rows.
    QTest::addColumn<qulonglong>("index");
    QTest::addColumn<PointList>("expected");

    const PointList five = {A, B, C, D, E};
    // Points behind the deleted one move down by one: B goes from index 1 to 0 and C from 2 to 1.
    QTest::newRow("delete 0 of A B C") << PointList{A, B, C} << "delete" << 0ull << PointList{B, C};
    QTest::newRow("delete middle") << five << "delete" << 2ull << PointList{A, B, D, E};
    QTest::newRow("delete last") << five << "delete" << 4ull << PointList{A, B, C, D};
    // Index 5 is the first one outside five points and catches a bounds check that uses <= in
    // place of <.
    QTest::newRow("delete 5 of 5 changes nothing") << five << "delete" << 5ull << five;
    // For this index, index + 1 wraps round to 0, so a bounds check written with that sum would
    // let it through.
    QTest::newRow("delete huge index changes nothing")
        << five << "delete" << qulonglong(std::numeric_limits<std::size_t>::max()) << five;
    QTest::newRow("delete only point") << PointList{B} << "delete" << 0ull << PointList{};
    QTest::newRow("replace 0") << five << "replace" << 0ull << PointList{X, B, C, D, E};
    QTest::newRow("replace last") << five << "replace" << 4ull << PointList{A, B, C, D, X};
    QTest::newRow("replace 5 of 5 changes nothing") << five << "replace" << 5ull << five;
    QTest::newRow("replace NaN point") << five << "replace" << 1ull << PointList{A, X, C, D, E};
    // The index is a filler here, since clearing does not use it.
    QTest::newRow("clear") << five << "clear" << 0ull << PointList{};
}

void TestMeasuredData::edits() {
    QFETCH(PointList, initial);
    QFETCH(QString, operation);
    QFETCH(qulonglong, index);
    QFETCH(PointList, expected);

    TMeasuredDataContainer data = Make(initial);
    const auto i = std::size_t(index);
    if (operation == "delete") {
        data.DeletePoint(i);
    } else if (operation == "replace") {
        data.ReplacePoint(i, X);
    } else {
        // Any operation name other than the two above ends up here, so a new operation in the
        // table needs its own branch.
        data.Clear();
    }
    Verify(data, expected);
}

void TestMeasuredData::getPointOutOfRangeLeavesOutput_data() {
    QTest::addColumn<qulonglong>("index");
    QTest::newRow("5 of 5") << 5ull;
    QTest::newRow("6 of 5") << 6ull;
    QTest::newRow("largest index") << qulonglong(std::numeric_limits<std::size_t>::max());
}

void TestMeasuredData::getPointOutOfRangeLeavesOutput() {
    QFETCH(qulonglong, index);
    const TMeasuredDataContainer data = Make({A, B, C, D, E});
    TMeasurePoint p = X;
    QCOMPARE(data.GetPoint(std::size_t(index), p), false);
    QVERIFY(SameBits(p, X));
    // The same container and the same output still work after the failed read: index 4 is the last
    // of five points and overwrites X with E.
    QVERIFY(data.GetPoint(4, p));
    QVERIFY(SameBits(p, E));
}

void TestMeasuredData::pointsAreCopies() {
    TMeasuredDataContainer data;
    TMeasurePoint p = A;
    data.Add(p);
    p.Pressure = 0.0f; // changing the caller's point afterwards does not reach the stored one
    TMeasurePoint out{};
    QVERIFY(data.GetPoint(0, out));
    QVERIFY(SameBits(out, A));
    out.Time = 0.0; // nor does changing the copy handed out
    QVERIFY(data.GetPoint(0, out));
    QVERIFY(SameBits(out, A));

    // Copying the container must copy its points too. If both shared storage, replacing point 0 in
    // the copy would also show in data.
    TMeasuredDataContainer copy = data;
    copy.ReplacePoint(0, X);
    Verify(data, {A});
    Verify(copy, {X});
}

void TestMeasuredData::clearThenReuse() {
    TMeasuredDataContainer data = Make({A, B, C});
    data.Clear();
    QCOMPARE(data.Count(), std::size_t(0));
    data.Add(E);
    Verify(data, {E});
    TMeasurePoint p{};
    QVERIFY(data.GetPoint(0, p));
    // The sign bit is asked for directly because -0.0f == 0.0f is true and would hide a lost sign.
    QCOMPARE(std::signbit(p.Pressure), true); // -0 survives
}

QTEST_APPLESS_MAIN(TestMeasuredData)
#include "tst_measureddata.moc"
