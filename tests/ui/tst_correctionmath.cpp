/*
 * Checks the arithmetic and the verdicts behind a user correction: a new slope or zero offset is
 * worked out from a reading and a reference, then judged against limits, and a refusal is put into
 * words. Qt Test calls a function ending in _data first to fill a table, then runs its namesake
 * once per row. The functions under test take and return plain values, so rows share no state and
 * need no order. Only the locale test touches something global, the C library's numeric locale,
 * and it restores it before checking anything.
 */
#include "ui/tabs/CorrectionMath.h"

#include <QtTest>

#include <clocale>

namespace {
// Unit codes: 0 kPa, 1 MPa, 2 Pa.
constexpr unsigned Kpa = 0, Mpa = 1, Pa = 2;
} // namespace

class TestCorrectionMath : public QObject {
    Q_OBJECT

private slots:
    // A test and its table are tied by name alone, so both have to be renamed together; QFETCH in
    // a test whose table is not found has no data to fetch.
    void guidedSlope_data();
    void guidedSlope();
    void guidedZeroOffset_data();
    void guidedZeroOffset();
    void toKpa_data();
    void toKpa();
    void offsetLimits_data();
    void offsetLimits();
    void rollback_data();
    void rollback();
    void rejectionTexts_data();
    void rejectionTexts();
    void textsIgnoreTheProcessLocale();
};

void TestCorrectionMath::guidedSlope_data() {
    // The expected slope is gain * reference / measured: 1.2 * 110 / 100 = 1.32, and -79 / -80 =
    // 0.9875, where the signs cancel. Acceptance is strict at both ends, so 0.5 and 1.5 themselves
    // are refused while 1.49 passes.
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("measured");
    QTest::addColumn<float>("reference");
    QTest::addColumn<float>("slope");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("99 for 100") << 1.0f << 99.0f << 100.0f << 1.01010101f << true;
    QTest::newRow("50 for 100") << 1.0f << 50.0f << 100.0f << 2.0f << false;
    QTest::newRow("gain carried") << 1.2f << 100.0f << 110.0f << 1.32f << true;
    QTest::newRow("just below 1.5") << 1.0f << 100.0f << 149.0f << 1.49f << true;
    QTest::newRow("1.5 itself") << 1.0f << 100.0f << 150.0f << 1.5f << false;
    QTest::newRow("0.5 itself") << 1.0f << 100.0f << 50.0f << 0.5f << false;
    QTest::newRow("negative reading") << 1.0f << -80.0f << -79.0f << 0.9875f << true;
}

void TestCorrectionMath::guidedSlope() {
    QFETCH(float, gain);
    QFETCH(float, measured);
    QFETCH(float, reference);
    QFETCH(float, slope);
    QFETCH(bool, accepted);
    // The reading is the divisor of the slope, so it has to pass MeasuredUsable before GuidedSlope
    // is called.
    QVERIFY(MeasuredUsable(measured));
    const float k = GuidedSlope(gain, measured, reference);
    // Compared with == because QCOMPARE allows floats a small tolerance, which would hide a change
    // in rounding. Nine significant digits are enough to tell any two floats apart, so the failure
    // text shows the exact result.
    QVERIFY2(k == slope, qPrintable(QString::number(double(k), 'g', 9)));
    QCOMPARE(SlopeAccepted(k), accepted);
    QVERIFY(!MeasuredUsable(0.0f));
    // Negative zero compares equal to zero but has its own bit pattern, so a check on the bits or
    // the sign would let it through to the division.
    QVERIFY(!MeasuredUsable(-0.0f));
}

void TestCorrectionMath::guidedZeroOffset_data() {
    // The expected offset is zero + (measured - reference) / gain. For the first row 0.5 + (0.8 -
    // 0.2) / 1 = 1.1; with a gain of 2 a difference of 1 kPa adds only 0.5. A reading below the
    // reference lowers the offset: 0.25 + (99.5 - 100) = -0.25.
    QTest::addColumn<float>("zero");
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("measured");
    QTest::addColumn<float>("reference");
    QTest::addColumn<float>("offset");
    QTest::newRow("0.8 for 0.2") << 0.5f << 1.0f << 0.8f << 0.2f << 1.1f;
    QTest::newRow("gain divides") << 0.0f << 2.0f << 101.0f << 100.0f << 0.5f;
    QTest::newRow("reading below reference") << 0.25f << 1.0f << 99.5f << 100.0f << -0.25f;
    QTest::newRow("nothing to correct") << 0.125f << 0.9f << 101.325f << 101.325f << 0.125f;
}

void TestCorrectionMath::guidedZeroOffset() {
    QFETCH(float, zero);
    QFETCH(float, gain);
    QFETCH(float, measured);
    QFETCH(float, reference);
    QFETCH(float, offset);
    const float k = GuidedZeroOffset(zero, gain, measured, reference);
    // Exact again, so a row with no difference has to give back the stored offset bit for bit.
    QVERIFY2(k == offset, qPrintable(QString::number(double(k), 'g', 9)));
}

void TestCorrectionMath::toKpa_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<float>("kpa");
    QTest::newRow("10 Pa") << 10.0f << Pa << 0.01f;
    QTest::newRow("0.1 MPa") << 0.1f << Mpa << 100.0f;
    QTest::newRow("kPa as it is") << 101.325f << Kpa << 101.325f;
    // Code 3 is bar, a factor of 100, and has no constant above because only this row uses it.
    QTest::newRow("1 bar") << 1.0f << 3u << 100.0f;
}

void TestCorrectionMath::toKpa() {
    QFETCH(float, value);
    QFETCH(unsigned, unit);
    QFETCH(float, kpa);
    const float k = ToKpa(value, unit);
    QVERIFY2(k == kpa, qPrintable(QString::number(double(k), 'g', 9)));
}

void TestCorrectionMath::offsetLimits_data() {
    // The upper limit comes before the lower one, in the order OffsetAccepted takes them. An
    // offset equal to a limit is refused: with limits 100 and -160, -150 passes and -160 does not.
    QTest::addColumn<float>("offset");
    QTest::addColumn<double>("urv");
    QTest::addColumn<double>("lrv");
    QTest::addColumn<unsigned>("unit");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1.1 in -100..100 kPa") << 1.1f << 100.0 << -100.0 << Kpa << true;
    QTest::newRow("1.1 in 0..1 kPa") << 1.1f << 1.0 << 0.0 << Kpa << false;
    QTest::newRow("equal to the limit") << 1.0f << 1.0 << 0.0 << Kpa << false;
    QTest::newRow("negative, lower limit larger") << -150.0f << 100.0 << -160.0 << Kpa << true;
    QTest::newRow("negative beyond") << -160.0f << 100.0 << -160.0 << Kpa << false;
    // Limits in MPa and Pa are compared in kPa, the unit of the offset.
    QTest::newRow("1.1 kPa in 0..1 MPa") << 1.1f << 1.0 << 0.0 << Mpa << true;
    // 1000 Pa is 1 kPa, so 1.1 is refused; compared without conversion it would pass. The MPa row
    // guards the other direction, 1 MPa being 1000 kPa.
    QTest::newRow("1.1 kPa in 0..1000 Pa") << 1.1f << 1000.0 << 0.0 << Pa << false;
    // A unit code that is not known leaves the limits as they are, here 100 against 1.1, instead
    // of refusing the offset.
    QTest::newRow("unknown unit: as stored") << 1.1f << 100.0 << 0.0 << 42u << true;
}

void TestCorrectionMath::offsetLimits() {
    QFETCH(float, offset);
    QFETCH(double, urv);
    QFETCH(double, lrv);
    QFETCH(unsigned, unit);
    QFETCH(bool, accepted);
    QCOMPARE(OffsetAccepted(offset, urv, lrv, unit), accepted);
}

void TestCorrectionMath::rollback_data() {
    QTest::addColumn<int>("validFlag");
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("factory");
    QTest::addColumn<bool>("needed");
    QTest::newRow("differs") << 1 << 1.01 << 1.0 << true;
    QTest::newRow("equal") << 1 << 1.0 << 1.0 << false;
    // The values differ, yet no rollback is wanted: a flag of 0 means there is no factory value to
    // return to, whatever the number says.
    QTest::newRow("factory copy invalid") << 0 << 1.01 << 1.0 << false;
}

void TestCorrectionMath::rollback() {
    QFETCH(int, validFlag);
    QFETCH(double, current);
    QFETCH(double, factory);
    QFETCH(bool, needed);
    QCOMPARE(RollbackNeeded(validFlag, current, factory), needed);
}

void TestCorrectionMath::rejectionTexts_data() {
    // Picks the function under test: true for the slope text with six decimals, false for the
    // offset text with three decimals and its unit.
    QTest::addColumn<bool>("slope");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("slope 2") << true << 2.0f
                             << "Пользовательская коррекция не выполнена!\nПолученное значение "
                                "2.000000 коэффициента наклона является недопустимым.";
    QTest::newRow("slope small") << true << 0.0123456789f
                                 << "Пользовательская коррекция не выполнена!\nПолученное "
                                    "значение 0.012346 коэффициента наклона является "
                                    "недопустимым.";
    QTest::newRow("offset 1.1") << false << 1.1f
                                << "Пользовательская коррекция не выполнена!\nПолученное значение "
                                   "1.100 кПа коэффициента смещения является недопустимым.";
    // -250.0625 is exact in binary and lies halfway between two three-decimal numbers; the
    // expected text has the even last digit, -250.062.
    QTest::newRow("offset negative") << false << -250.0625f
                                     << "Пользовательская коррекция не выполнена!\nПолученное "
                                        "значение -250.062 кПа коэффициента смещения является "
                                        "недопустимым.";
}

void TestCorrectionMath::rejectionTexts() {
    QFETCH(bool, slope);
    QFETCH(float, value);
    QFETCH(QString, text);
    const std::string actual = slope ? SlopeRejectedText(value) : OffsetRejectedText(value);
    QCOMPARE(QString::fromStdString(actual), text);
}

void TestCorrectionMath::textsIgnoreTheProcessLocale() {
    // The windows run with the C library's numeric locale taken from the environment.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer.
    const std::string saved = previous ? previous : "C";
    // Russian writes a decimal comma, so a text formatted through the C locale would contain
    // 2,000000 here. A failed setlocale changes nothing, so the skip needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"))
        QSKIP("the ru_RU.UTF-8 locale is not installed");
    const std::string slope = SlopeRejectedText(2.0f);
    const std::string offset = OffsetRejectedText(1.1f);
    // Restored before the checks, since a failing QVERIFY returns from the function and would
    // leave the Russian locale set for the rest of the process.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QVERIFY(slope.find("2.000000") != std::string::npos);
    QVERIFY(offset.find("1.100") != std::string::npos);
}

QTEST_APPLESS_MAIN(TestCorrectionMath)

#include "tst_correctionmath.moc"
