/*
 * Checks a store of text values under text keys, and the number conversions that sit on top of it.
 * Numbers go in as text and are parsed again on reading, so the tests compare both the stored text
 * and the value read back, often with the C library as reference. Small setters and getters
 * defined here record, refuse or disturb calls, which shows how the store and its interfaces pass
 * work on to one another. Each test builds its own store, so the tests share nothing but the
 * process locale, which the last one changes and puts back to "C".
 */
#include "props/GeneralError.h"
#include "props/NumberText.h"
#include "props/PropertiesManager.h"

#include <QtTest>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both texts are compared in full with what() of the exception, so a change of wording in the code
// under test has to be repeated here.
const char* const AbsentValueText = "Запрашиваемое значение отсутствует в хранилище.";
const char* const NoSetterText = "Не определен указатель на объект-сеттер";

// Passes the length along, so a zero byte inside the data survives; building the string from the
// pointer alone would stop there.
std::string Std(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The way back, again by length, so that a failed QCOMPARE can print the text as a QByteArray.
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Exact equality including the sign of zero; any NaN equals any NaN.
bool SameDouble(double a, double b) {
    // NaN compares unequal even to itself, so it is settled before the ordinary comparison: two
    // NaNs match, and a NaN beside a number does not.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    // 0.0 == -0.0 is true, so the sign bit is compared as well; without it the "minus zero" rows
    // would prove nothing.
    return a == b && std::signbit(a) == std::signbit(b);
}

QByteArray Describe(double value) {
    char buffer[64];
    // Seventeen significant digits tell any two different doubles apart, so a failure message
    // never shows two equal-looking numbers.
    std::snprintf(buffer, sizeof(buffer), "%.17g", value);
    return QByteArray(buffer);
}

// printf in the C locale, the reference for the text forms.
std::string CFormat(const char* format, double value) {
    char buffer[64];
    // snprintf takes its decimal point from the process locale, so callers rely on the "C" locale
    // being in force. The 64 bytes are ample for the %e forms used here.
    std::snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

using Call = std::pair<std::string, std::optional<std::string>>;

// Notes the calls it receives in order. The typed setters turn their number into text and go
// through SetString, so both the recording and the refusal sit in one place.
class TRecordingSetter : public IDataSetter {
public:
    void SetString(const std::string& key, const std::optional<std::string>& value) override {
        // Counts accepted calls from zero: with ThrowAt = 1 the first call is recorded and the
        // second throws. A refused call is not recorded, so Calls holds what got through.
        if (ThrowAt == Calls.size()) {
            throw std::runtime_error("target refused " + key);
        }
        Calls.emplace_back(key, value);
    }
    void SetInt(const std::string& key, std::int32_t value) override {
        SetString(key, NumberText::FormatInt(value));
    }
    void SetFloat(const std::string& key, float value) override {
        SetString(key, NumberText::FormatFloat(value));
    }

    std::vector<Call> Calls;
    // The default is a count the vector cannot reach, so a setter that is not told otherwise never
    // throws.
    std::size_t ThrowAt = std::numeric_limits<std::size_t>::max();
};

// A getter that is not a store: GetUnsigned must work from its GetString alone.
class TFixedGetter : public IDataGetter {
public:
    explicit TFixedGetter(std::optional<std::string> value) : FValue(std::move(value)) {}
    // The key is ignored. The pointer leads into FValue and so is good for as long as the getter
    // lives; null stands for an absent value.
    const std::string* GetString(const std::string&) const override {
        ++StringReads;
        return FValue ? &*FValue : nullptr;
    }
    // This and the two answers below contradict the text on purpose. If GetUnsigned used one of
    // them, the result for "0x10" would not be 16.
    std::int32_t GetInt(const std::string&) const override { return -1; }
    double GetFloat(const std::string&) const override { return -1.0; }
    bool IsSet(const std::string&) const override { return false; }

    // Mutable because the reads it counts happen in a const method.
    mutable int StringReads = 0;

private:
    std::optional<std::string> FValue;
};

// Overrides only the two text accessors, to see that every typed access goes through them.
class TObservedStore : public TPropertiesManager {
public:
    // The key is noted before the lookup, so a read that finds nothing is on record too.
    const std::string* GetString(const std::string& key) const override {
        Reads.push_back(key);
        // The qualified name calls the base version; a plain GetString would call this override
        // again without end.
        return TPropertiesManager::GetString(key);
    }
    // Keeps the optional as it came, so a removal would be recorded as an empty optional and not
    // as an empty text.
    void SetString(const std::string& key, const std::optional<std::string>& value) override {
        Writes.emplace_back(key, value);
        TPropertiesManager::SetString(key, value);
    }

    mutable std::vector<std::string> Reads;
    std::vector<Call> Writes;
};

// A target that removes each key from the store being copied as it receives it.
class TDrainingSetter : public IDataSetter {
public:
    // Keeps a reference, so the source must outlive this setter.
    explicit TDrainingSetter(TPropertiesManager& source) : FSource(source) {}
    void SetString(const std::string& key, const std::optional<std::string>& value) override {
        // Key and value are copied before the removal, because the references passed in could
        // belong to the very entry that is about to go.
        Keys.push_back(key);
        Values.push_back(value.value_or("<none>"));
        FSource.SetString(key, std::nullopt);
    }
    // Does nothing, as does SetFloat: a copy that came by a typed call would leave Keys short and
    // fail the comparison.
    void SetInt(const std::string&, std::int32_t) override {}
    void SetFloat(const std::string&, float) override {}

    std::vector<std::string> Keys;
    std::vector<std::string> Values;

private:
    TPropertiesManager& FSource;
};

// Runs the function and turns the outcome into text that QCOMPARE can show. Only EGeneralError is
// caught, so another kind of exception passes on to the caller. The text for "nothing thrown"
// differs from both expected messages, so a missing exception fails the test.
template <typename Function> QByteArray GeneralErrorText(Function function) {
    try {
        function();
    } catch (const EGeneralError& error) {
        return QByteArray(error.what());
    }
    return QByteArray("<no exception>");
}

} // namespace

// Slots run in the order declared here, and a slot ending in _data fills the table for the slot of
// the same name. The locale test stands last and restores the locale itself.
class TPropertiesManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Conversions, through the store
    void getInt_data();
    void getInt();
    void getUnsigned_data();
    void getUnsigned();
    void getFloat_data();
    void getFloat();
    void setInt_data();
    void setInt();
    void setUnsigned_data();
    void setUnsigned();
    void setFloat_data();
    void setFloat();
    void numberTextsMatchCLibraryOverRandomValues();
    void floatTextReadsBackAsNearestDoubleOfText();
    void exactFloatKeepsEveryBit_data();
    void exactFloatKeepsEveryBit();
    void exactFloatBelievesOnlyMatchingBits_data();
    void exactFloatBelievesOnlyMatchingBits();

    // Store behaviour
    void newStoreIsEmpty();
    void emptyValueKeepsKey();
    void removingAbsentKeyDoesNothing();
    void removingPresentKey();
    void replacingValue();
    void isSet_data();
    void isSet();
    void keysAreCaseSensitive();
    void valuesAreKeptByteForByte();
    void absentKeyThrows_data();
    void absentKeyThrows();
    void clearRemovesEverything();
    void pointerStaysValidWhileOtherKeysChange();
    void typedAccessGoesThroughTextAccessors();
    void unsignedAccessorsWorkForAnyImplementation();

    // CopyTo
    void copyToEmptyStoreNeverCallsTarget();
    void copyToFollowsByteOrderOfKeys();
    void copyToWithoutTargetThrows();
    void copyToStopsAtTargetException();
    void copyToSurvivesTargetChangingTheSource();
    void copyToItselfKeepsStore();

    // Locale
    void numbersIgnoreProcessLocale();
};

// The rows fix one rule: skip leading blanks, take at most one sign, then read decimal digits up
// to the first other character. No digit at all gives 0, and a number outside the 32-bit range
// stops at the nearer limit.
void TPropertiesManagerTest::getInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("plain") << QByteArray("12") << 12;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("leading blanks") << QByteArray(" \t\n\v\f\r42") << 42;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 12;
    QTest::newRow("leading zero is decimal") << QByteArray("010") << 10;
    // The 0 is read as a digit and the x ends the number, so the result is 0 and not 16;
    // getUnsigned reads the same text as 16.
    QTest::newRow("hex prefix is not read") << QByteArray("0x10") << 0;
    QTest::newRow("decimal point ends") << QByteArray("1.9") << 1;
    QTest::newRow("exponent ends") << QByteArray("1e3") << 1;
    QTest::newRow("trailing blank") << QByteArray("8 ") << 8;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("letters") << QByteArray("abc") << 0;
    QTest::newRow("lone minus") << QByteArray("-") << 0;
    QTest::newRow("two signs") << QByteArray("+-1") << 0;
    QTest::newRow("blank after sign") << QByteArray("- 1") << 0;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    // A value stored as a float and read as an integer gives the digits before the point, here 1,
    // although the number is 0.1.
    QTest::newRow("float text") << QByteArray("1.000000e-01") << 1;
    QTest::newRow("max") << QByteArray("2147483647") << std::numeric_limits<std::int32_t>::max();
    QTest::newRow("min") << QByteArray("-2147483648") << std::numeric_limits<std::int32_t>::min();
    QTest::newRow("above max saturates")
        << QByteArray("2147483648") << std::numeric_limits<std::int32_t>::max();
    QTest::newRow("below min saturates")
        << QByteArray("-2147483649") << std::numeric_limits<std::int32_t>::min();
    QTest::newRow("far above saturates")
        << QByteArray("99999999999999999999999") << std::numeric_limits<std::int32_t>::max();
    // Cutting 4294967296 down to 32 bits would leave 0, so this row tells saturation from
    // wrap-around.
    QTest::newRow("2^32 saturates, no wrap to 0")
        << QByteArray("4294967296") << std::numeric_limits<std::int32_t>::max();
    // A long text need not be a large number: overflow has to be judged by the value and not by
    // the count of digits.
    QTest::newRow("many leading zeros") << QByteArray("-0000000000000000000000123") << -123;
    QTest::newRow("cyrillic") << QByteArray("Да") << 0;
}

void TPropertiesManagerTest::getInt() {
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    TPropertiesManager store;
    store.SetString("G:Value", Std(text));
    QCOMPARE(store.GetInt("G:Value"), expected);
    // The parser is also called directly, so the store and the bare conversion cannot drift apart.
    QCOMPARE(NumberText::ParseInt(Std(text)), expected);
}

// Here the prefix picks the base: 0x or 0X for hexadecimal, a leading 0 for octal, decimal
// otherwise. A minus negates modulo 2^32, and a magnitude beyond 32 bits gives the maximum
// whatever its sign.
void TPropertiesManagerTest::getUnsigned_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("expected");
    QTest::newRow("zero") << QByteArray("0") << 0u;
    QTest::newRow("decimal") << QByteArray("1234") << 1234u;
    QTest::newRow("octal") << QByteArray("010") << 8u;
    // The leading 0 selects octal, 1 is taken, and 9 is no octal digit and ends the number: 1.
    QTest::newRow("octal stops at 8") << QByteArray("019") << 1u;
    QTest::newRow("lone 0 before 8") << QByteArray("08") << 0u;
    QTest::newRow("hex") << QByteArray("0x10") << 16u;
    QTest::newRow("hex upper") << QByteArray("0X1f") << 31u;
    QTest::newRow("hex mixed case digits") << QByteArray("0xAbCd") << 0xABCDu;
    // With no digit after the x the prefix does not count; the lone 0 is the number and the x is
    // left unread.
    QTest::newRow("hex prefix without digit") << QByteArray("0x") << 0u;
    QTest::newRow("hex prefix then letter") << QByteArray("0xg") << 0u;
    QTest::newRow("minus one wraps") << QByteArray("-1") << 4294967295u;
    QTest::newRow("minus hex wraps") << QByteArray("-0x10") << 4294967280u;
    // 2^32 - 4294967295 = 1. This magnitude still fits in 32 bits, so it is negated and not
    // clamped.
    QTest::newRow("minus max wraps to 1") << QByteArray("-4294967295") << 1u;
    QTest::newRow("max") << QByteArray("4294967295") << 4294967295u;
    QTest::newRow("hex max") << QByteArray("0xFFFFFFFF") << 4294967295u;
    QTest::newRow("octal max") << QByteArray("037777777777") << 4294967295u;
    QTest::newRow("2^32 clamps") << QByteArray("4294967296") << 4294967295u;
    QTest::newRow("hex 2^32 clamps") << QByteArray("0x100000000") << 4294967295u;
    // The magnitude is one too large and is clamped first. Negating it modulo 2^32 would have
    // given 0 instead.
    QTest::newRow("minus 2^32 clamps") << QByteArray("-4294967296") << 4294967295u;
    QTest::newRow("far above clamps")
        << QByteArray("123456789012345678901234567890") << 4294967295u;
    QTest::newRow("blanks and plus") << QByteArray("  +12") << 12u;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 12u;
    QTest::newRow("decimal point ends") << QByteArray("1.5") << 1u;
    QTest::newRow("empty") << QByteArray("") << 0u;
    QTest::newRow("letters") << QByteArray("abc") << 0u;
    QTest::newRow("lone minus") << QByteArray("-") << 0u;
    QTest::newRow("two signs") << QByteArray("--1") << 0u;
}

void TPropertiesManagerTest::getUnsigned() {
    QFETCH(QByteArray, text);
    QFETCH(uint, expected);
    TPropertiesManager store;
    store.SetString("G:Value", Std(text));
    QCOMPARE(store.GetUnsigned("G:Value"), std::uint32_t{expected});
}

// The expected values are those of strtod in the C locale, and getFloat() checks every row against
// it as well. The point is the decimal sign, so a comma ends the number.
void TPropertiesManagerTest::getFloat_data() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("stored form") << QByteArray("1.5e+00") << 1.5;
    QTest::newRow("0.1 stored form") << QByteArray("1.000000e-01") << 0.1;
    QTest::newRow("plain") << QByteArray("0.5") << 0.5;
    QTest::newRow("decimal comma ends") << QByteArray("0,5") << 0.0;
    QTest::newRow("comma after digits") << QByteArray("2,5") << 2.0;
    QTest::newRow("integer") << QByteArray("42") << 42.0;
    QTest::newRow("blanks and minus") << QByteArray(" \t-2.25") << -2.25;
    QTest::newRow("plus") << QByteArray("+3") << 3.0;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0;
    QTest::newRow("exponent upper") << QByteArray("1E-2") << 0.01;
    // An exponent without digits is not part of the number, so the reading falls back to the 1
    // before the e.
    QTest::newRow("incomplete exponent") << QByteArray("1e") << 1.0;
    QTest::newRow("exponent sign only") << QByteArray("1e+") << 1.0;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 12.0;
    QTest::newRow("minus zero") << QByteArray("-0") << -0.0;
    QTest::newRow("inf") << QByteArray("inf") << inf;
    QTest::newRow("infinity any case") << QByteArray("-INFinity") << -inf;
    QTest::newRow("nan") << QByteArray("nan") << nan;
    QTest::newRow("nan with payload") << QByteArray("NAN(123)") << nan;
    // 1.8 in hexadecimal is 1.5, and p1 doubles it: 3. In the same way -0x.8p1 below is -0.5 * 2 =
    // -1.
    QTest::newRow("hex float") << QByteArray("0x1.8p1") << 3.0;
    QTest::newRow("hex integer") << QByteArray("0x10") << 16.0;
    QTest::newRow("hex leading point") << QByteArray("-0x.8p1") << -1.0;
    QTest::newRow("hex prefix alone") << QByteArray("0x") << 0.0;
    QTest::newRow("hex prefix then letter") << QByteArray("0xg") << 0.0;
    QTest::newRow("overflow") << QByteArray("1e400") << inf;
    QTest::newRow("negative overflow") << QByteArray("-1e400") << -inf;
    QTest::newRow("overflow by digits") << QByteArray(QByteArray(400, '9')) << inf;
    // The exponent does not fit a signed 64-bit integer, so adding it up digit by digit must not
    // wrap round to a small or negative one.
    QTest::newRow("huge exponent") << QByteArray("1e99999999999999999999") << inf;
    QTest::newRow("underflow") << QByteArray("1e-400") << 0.0;
    // The result is too small for a double but keeps its sign; SameDouble tells it from plain
    // zero.
    QTest::newRow("negative underflow") << QByteArray("-1e-400") << -0.0;
    // The number is 1e-401, below the smallest subnormal of about 4.94e-324, although the text has
    // no exponent.
    QTest::newRow("underflow by leading zeros")
        << QByteArray("0." + QByteArray(400, '0') + "1") << 0.0;
    QTest::newRow("huge negative exponent") << QByteArray("123e-99999999999999999999") << 0.0;
    QTest::newRow("subnormal") << QByteArray("4.9406564584124654e-324")
                               << std::numeric_limits<double>::denorm_min();
    QTest::newRow("hex overflow") << QByteArray("0x1p2000") << inf;
    // The smallest positive double is 2^-1074, so 2^-1100 rounds to zero; 2^2000 above lies past
    // the upper end near 2^1024.
    QTest::newRow("hex underflow") << QByteArray("0x1p-1100") << 0.0;
    QTest::newRow("max double") << QByteArray("1.7976931348623157e308")
                                << std::numeric_limits<double>::max();
    QTest::newRow("empty") << QByteArray("") << 0.0;
    QTest::newRow("letters") << QByteArray("abc") << 0.0;
    QTest::newRow("lone point") << QByteArray(".") << 0.0;
    QTest::newRow("lone minus") << QByteArray("-") << 0.0;
    QTest::newRow("two signs") << QByteArray("+-1") << 0.0;
    QTest::newRow("blank after sign") << QByteArray("- 1") << 0.0;
}

void TPropertiesManagerTest::getFloat() {
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    TPropertiesManager store;
    store.SetString("G:Value", Std(text));
    const double actual = store.GetFloat("G:Value");
    // On failure the message shows the value that was read, and for the comparison with the C
    // library the value strtod gave.
    QVERIFY2(SameDouble(actual, expected), Describe(actual).constData());
    // The C library in the C locale agrees on every row.
    const double reference = std::strtod(text.constData(), nullptr);
    QVERIFY2(SameDouble(actual, reference), Describe(reference).constData());
}

void TPropertiesManagerTest::setInt_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0 << QByteArray("0");
    QTest::newRow("minus five") << -5 << QByteArray("-5");
    QTest::newRow("positive") << 42 << QByteArray("42");
    QTest::newRow("flag") << 1 << QByteArray("1");
    QTest::newRow("max") << std::numeric_limits<std::int32_t>::max() << QByteArray("2147483647");
    // The lowest value has no positive counterpart in 32 bits, so a formatter that simply negates
    // the number would overflow on it.
    QTest::newRow("min") << std::numeric_limits<std::int32_t>::min() << QByteArray("-2147483648");
}

void TPropertiesManagerTest::setInt() {
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    TPropertiesManager store;
    store.SetInt("G:Value", value);
    // Checked before the pointer is followed below, so a missing key fails the test instead of
    // crashing it.
    QVERIFY(store.GetString("G:Value") != nullptr);
    QCOMPARE(Bytes(*store.GetString("G:Value")), expected);
    QCOMPARE(store.GetInt("G:Value"), value);
}

void TPropertiesManagerTest::setUnsigned_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0u << QByteArray("0");
    QTest::newRow("eight") << 8u << QByteArray("8");
    // From 2147483648 upward a detour through a signed 32-bit integer would come out with a minus.
    QTest::newRow("above int max") << 2147483648u << QByteArray("2147483648");
    QTest::newRow("max, ten digits") << 4294967295u << QByteArray("4294967295");
}

void TPropertiesManagerTest::setUnsigned() {
    QFETCH(uint, value);
    QFETCH(QByteArray, expected);
    TPropertiesManager store;
    store.SetUnsigned("G:Value", value);
    QCOMPARE(Bytes(*store.GetString("G:Value")), expected);
    QCOMPARE(store.GetUnsigned("G:Value"), std::uint32_t{value});
}

// The stored form is that of %e: one digit, the point, six digits, and an exponent of at least two
// digits. That keeps seven significant digits of the float.
void TPropertiesManagerTest::setFloat_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0.1") << 0.1f << QByteArray("1.000000e-01");
    QTest::newRow("zero") << 0.0f << QByteArray("0.000000e+00");
    QTest::newRow("minus zero") << -0.0f << QByteArray("-0.000000e+00");
    QTest::newRow("1.5") << 1.5f << QByteArray("1.500000e+00");
    QTest::newRow("100") << 100.0f << QByteArray("1.000000e+02");
    QTest::newRow("101.325") << 101.325f << QByteArray("1.013250e+02");
    QTest::newRow("negative large") << -2.5e10f << QByteArray("-2.500000e+10");
    // The nearest float to 123456789 is 123456792, and seven digits of that are 1.234568e+08.
    QTest::newRow("rounds to seven digits") << 123456789.0f << QByteArray("1.234568e+08");
    QTest::newRow("one third") << static_cast<float>(1.0 / 3.0) << QByteArray("3.333333e-01");
    QTest::newRow("float max") << FLT_MAX << QByteArray("3.402823e+38");
    QTest::newRow("float min normal") << FLT_MIN << QByteArray("1.175494e-38");
    QTest::newRow("float subnormal")
        << std::numeric_limits<float>::denorm_min() << QByteArray("1.401298e-45");
    // Subnormal floats lie about 1.4e-45 apart, so 1e-40 is held as the nearest step, and the text
    // shows that step and not the literal.
    QTest::newRow("three-digit exponent") << 1e-40f << QByteArray("9.999946e-41");
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << QByteArray("inf");
    QTest::newRow("minus infinity")
        << -std::numeric_limits<float>::infinity() << QByteArray("-inf");
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << QByteArray("nan");
}

void TPropertiesManagerTest::setFloat() {
    QFETCH(float, value);
    QFETCH(QByteArray, expected);
    TPropertiesManager store;
    store.SetFloat("G:Value", value);
    const QByteArray text = Bytes(*store.GetString("G:Value"));
    QCOMPARE(text, expected);
    // Widening a float to double is exact, so printf sees the same number; this guards the
    // expected column itself against a slip.
    QCOMPARE(Std(text), CFormat("%e", static_cast<double>(value)));
}

void TPropertiesManagerTest::numberTextsMatchCLibraryOverRandomValues() {
    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937 random(20200626u);
    std::uniform_int_distribution<std::uint32_t> bits;
    TPropertiesManager store;
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t pattern = bits(random);

        float f = 0.0f;
        // The raw 32 bits become the float, so infinities, NaNs and subnormals can turn up as well
        // as ordinary numbers.
        std::memcpy(&f, &pattern, sizeof(f));
        store.SetFloat("G:Float", f);
        const std::string floatText = *store.GetString("G:Float");
        QCOMPARE(floatText, CFormat("%e", static_cast<double>(f)));
        // Compared with strtod of the text and not with f, because seven digits seldom give f back
        // exactly.
        QVERIFY(SameDouble(store.GetFloat("G:Float"), std::strtod(floatText.c_str(), nullptr)));

        // The same bits read as signed: patterns from 2^31 upward become negative, so 0xFFFFFFFF
        // is -1.
        const auto signedValue = static_cast<std::int32_t>(pattern);
        store.SetInt("G:Int", signedValue);
        char expectedInt[32];
        std::snprintf(expectedInt, sizeof(expectedInt), "%i", static_cast<int>(signedValue));
        QCOMPARE(*store.GetString("G:Int"), std::string(expectedInt));
        QCOMPARE(store.GetInt("G:Int"), signedValue);

        store.SetUnsigned("G:Uint", pattern);
        char expectedUint[32];
        std::snprintf(expectedUint, sizeof(expectedUint), "%u", static_cast<unsigned>(pattern));
        QCOMPARE(*store.GetString("G:Uint"), std::string(expectedUint));
        QCOMPARE(store.GetUnsigned("G:Uint"), pattern);

        // Hexadecimal and octal forms of the same number, and its negation modulo 2^32.
        char hex[32];
        // The # flag puts 0x before a nonzero number, so 31 becomes 0x1f; zero is written as a
        // plain 0 and reads back just the same.
        std::snprintf(hex, sizeof(hex), "%#x", static_cast<unsigned>(pattern));
        store.SetString("G:Uint", std::string(hex));
        QCOMPARE(store.GetUnsigned("G:Uint"), pattern);
        char octal[32];
        // The 0 in the format marks the base: 8 is written as 010 and read as octal. Without it
        // the digits would be taken as decimal.
        std::snprintf(octal, sizeof(octal), "0%o", static_cast<unsigned>(pattern));
        store.SetString("G:Uint", std::string(octal));
        QCOMPARE(store.GetUnsigned("G:Uint"), pattern);
        // For the pattern 16 the text is "-16", which must read as 4294967296 - 16 = 4294967280.
        // The pattern 0 gives "-0", which reads as 0.
        store.SetString("G:Uint", "-" + std::string(expectedUint));
        QCOMPARE(store.GetUnsigned("G:Uint"), static_cast<std::uint32_t>(0u - pattern));
    }
}

// The text keeps seven significant digits; the bits beside it give back the very float.
void TPropertiesManagerTest::exactFloatKeepsEveryBit_data() {
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bitsText");
    // This float is 1 + 2^-23, about 1.00000012, and its text is the same as that of 1.0 two rows
    // below. The bits alone tell the two apart.
    QTest::newRow("one ulp above 1")
        << quint32(0x3F800001) << QByteArray("1.000000e+00") << QByteArray("0x3F800001");
    QTest::newRow("one ulp below 1")
        << quint32(0x3F7FFFFF) << QByteArray("9.999999e-01") << QByteArray("0x3F7FFFFF");
    QTest::newRow("1.0") << quint32(0x3F800000) << QByteArray("1.000000e+00")
                         << QByteArray("0x3F800000");
    QTest::newRow("negative zero")
        << quint32(0x80000000) << QByteArray("-0.000000e+00") << QByteArray("0x80000000");
    // The bits are written with all eight digits, leading zeros included, which the reading side
    // insists on.
    QTest::newRow("smallest subnormal")
        << quint32(0x00000001) << QByteArray("1.401298e-45") << QByteArray("0x00000001");
    QTest::newRow("largest float")
        << quint32(0x7F7FFFFF) << QByteArray("3.402823e+38") << QByteArray("0x7F7FFFFF");
}

void TPropertiesManagerTest::exactFloatKeepsEveryBit() {
    QFETCH(quint32, bits);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bitsText);
    float value;
    // memcpy moves the bits without converting the number, as an assignment from the integer
    // would.
    std::memcpy(&value, &bits, sizeof value);
    TPropertiesManager store;
    store.SetExactFloat("Module.Range1:Gain", value);
    QCOMPARE(Bytes(*store.GetString("Module.Range1:Gain")), text);
    // SetExactFloat writes two entries: the readable text under the key itself and the bits under
    // the key with _Bits added.
    QCOMPARE(Bytes(*store.GetString("Module.Range1:Gain_Bits")), bitsText);
    const float back = store.GetExactFloat("Module.Range1:Gain");
    quint32 backBits;
    std::memcpy(&backBits, &back, sizeof backBits);
    // Compares the bits and not the floats, since negative zero equals zero and a lost sign would
    // go unnoticed.
    QCOMPARE(backBits, bits);
    QCOMPARE(Bytes(ExactBitsKey("a:b")), QByteArray("a:b_Bits"));
}

// Bits that are malformed, missing, or left from another value give way to the text.
void TPropertiesManagerTest::exactFloatBelievesOnlyMatchingBits_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bitsText"); // "<absent>": no bits key
    QTest::addColumn<float>("expected");
    const QByteArray one("1.000000e+00");
    // Bits count when they have the 0x prefix, exactly eight hexadecimal digits, and a value whose
    // text equals the stored text. 0x3F800001 prints as 1.000000e+00, which matches, so the result
    // is 1.00000012 and not 1.
    QTest::newRow("matching bits") << one << QByteArray("0x3F800001") << 1.00000012f;
    QTest::newRow("lower-case digits and prefix") << one << QByteArray("0X3f800001") << 1.00000012f;
    QTest::newRow("no bits") << one << QByteArray("<absent>") << 1.0f;
    // The bits are well formed but print as 1.000000e+00, while the text says 1.25. The text was
    // changed after them, or without them, and it wins.
    QTest::newRow("bits of another value")
        << QByteArray("1.250000e+00") << QByteArray("0x3F800001") << 1.25f;
    // The comparison is by characters: "1.0" is the same number as 1.000000e+00 but not the same
    // text, so the bits are dropped.
    QTest::newRow("text with failure mark")
        << QByteArray("1.0") << QByteArray("0x3F800001") << 1.0f;
    QTest::newRow("empty bits") << one << QByteArray("") << 1.0f;
    QTest::newRow("no prefix") << one << QByteArray("3F800001") << 1.0f;
    QTest::newRow("seven digits") << one << QByteArray("0x3F80001") << 1.0f;
    QTest::newRow("nine digits") << one << QByteArray("0x3F8000010") << 1.0f;
    QTest::newRow("not hexadecimal") << one << QByteArray("0x3F80000G") << 1.0f;
    // Ten characters, as in a valid entry, so a check of the length alone would let it through.
    // The rows with a blank, the decimal number and the zero byte are built the same way.
    QTest::newRow("sign") << one << QByteArray("-0x3F80001") << 1.0f;
    QTest::newRow("blank inside") << one << QByteArray("0x 3F80001") << 1.0f;
    // 1065353217 is 0x3F800001 in decimal; a general number parser would accept it, and the rule
    // for bits does not.
    QTest::newRow("decimal") << one << QByteArray("1065353217") << 1.0f;
    QTest::newRow("zero byte inside")
        << one << QByteArray("0x3F80").append('\0').append("001") << 1.0f;
}

void TPropertiesManagerTest::exactFloatBelievesOnlyMatchingBits() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bitsText);
    QFETCH(float, expected);
    TPropertiesManager store;
    store.SetString("k:v", Std(text));
    if (bitsText != "<absent>")
        store.SetString("k:v_Bits", Std(bitsText));
    const float got = store.GetExactFloat("k:v");
    // memcmp demands the same float to the last bit; 1.0 and 1.00000012 are neighbours and easily
    // confused in print.
    QCOMPARE(std::memcmp(&got, &expected, sizeof got), 0);
    // The fallback goes from bits to text and no further: without the text the exact read fails
    // like any other typed read.
    QCOMPARE(GeneralErrorText([&] { store.GetExactFloat("k:absent"); }),
             QByteArray(AbsentValueText));
}

void TPropertiesManagerTest::floatTextReadsBackAsNearestDoubleOfText() {
    TPropertiesManager store;
    store.SetFloat("G:Value", 0.1f);
    const double back = store.GetFloat("G:Value");
    // Seven significant digits of 0.1 ...
    QCOMPARE(CFormat("%.6e", back), std::string("1.000000e-01"));
    // ... read as the double nearest to the text, not the float the caller passed widened.
    QVERIFY(back == 0.1);
    // Widened to double, 0.1f is about 0.10000000149, which differs from the double nearest to
    // 0.1.
    QVERIFY(back != static_cast<double>(0.1f));

    // A double narrowed on the way in does not come back.
    const double third = 1.0 / 3.0;
    store.SetFloat("G:Value", static_cast<float>(third));
    // The text is 3.333333e-01, so what comes back is 0.3333333, neither the double 1.0 / 3.0 nor
    // the float made from it.
    QVERIFY(store.GetFloat("G:Value") == 0.3333333);
    QVERIFY(store.GetFloat("G:Value") != third);
    QVERIFY(store.GetFloat("G:Value") != static_cast<double>(static_cast<float>(third)));
}

void TPropertiesManagerTest::newStoreIsEmpty() {
    TPropertiesManager store;
    QCOMPARE(store.Count(), std::size_t{0});
    QVERIFY(store.GetString("MainForm:ClientHeight") == nullptr);
    QVERIFY(!store.IsSet("MainForm:ClientHeight"));
}

void TPropertiesManagerTest::emptyValueKeepsKey() {
    TPropertiesManager store;
    // An empty text is a value and not a removal: the key stays and is counted. IsSet still
    // answers false, and the numeric reads give 0 without an exception.
    store.SetString("Device:COMPort", std::string());
    QCOMPARE(store.Count(), std::size_t{1});
    const std::string* value = store.GetString("Device:COMPort");
    QVERIFY(value != nullptr);
    QVERIFY(value->empty());
    QVERIFY(!store.IsSet("Device:COMPort"));
    QCOMPARE(store.GetInt("Device:COMPort"), 0);
    QCOMPARE(store.GetUnsigned("Device:COMPort"), 0u);
    QVERIFY(SameDouble(store.GetFloat("Device:COMPort"), 0.0));
}

void TPropertiesManagerTest::removingAbsentKeyDoesNothing() {
    TPropertiesManager store;
    store.SetString("A:One", "1");
    // Setting std::nullopt means removal. On an absent key it must neither create an entry nor
    // touch the others.
    store.SetString("A:Two", std::nullopt);
    QCOMPARE(store.Count(), std::size_t{1});
    QVERIFY(store.GetString("A:Two") == nullptr);
    QCOMPARE(*store.GetString("A:One"), std::string("1"));
}

void TPropertiesManagerTest::removingPresentKey() {
    TPropertiesManager store;
    store.SetInt("ModuleCheck.Data:CurrentPressure", 5);
    store.SetString("ModuleCheck.Data:ProcessStatus", "x");
    store.SetString("ModuleCheck.Data:CurrentPressure", std::nullopt);
    QCOMPARE(store.Count(), std::size_t{1});
    QVERIFY(store.GetString("ModuleCheck.Data:CurrentPressure") == nullptr);
    QVERIFY(!store.IsSet("ModuleCheck.Data:CurrentPressure"));
    // After the removal a typed read throws as if the key had never existed, whereas GetString
    // answers with a null pointer.
    QCOMPARE(GeneralErrorText([&] { store.GetInt("ModuleCheck.Data:CurrentPressure"); }),
             QByteArray(AbsentValueText));
    QCOMPARE(*store.GetString("ModuleCheck.Data:ProcessStatus"), std::string("x"));
}

void TPropertiesManagerTest::replacingValue() {
    TPropertiesManager store;
    store.SetString("G:Key", "first");
    store.SetString("G:Key", "second");
    QCOMPARE(store.Count(), std::size_t{1});
    QCOMPARE(*store.GetString("G:Key"), std::string("second"));
    // A value has no type of its own, so a number may replace a text under the same key and is
    // stored as text in turn.
    store.SetInt("G:Key", -5);
    QCOMPARE(*store.GetString("G:Key"), std::string("-5"));
}

// IsSet is true for a key whose text has at least one character. A single blank and "0" both
// count, so it says nothing about whether the value is a useful one.
void TPropertiesManagerTest::isSet_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << false << QByteArray() << false;
    QTest::newRow("empty") << true << QByteArray("") << false;
    QTest::newRow("blank") << true << QByteArray(" ") << true;
    QTest::newRow("zero") << true << QByteArray("0") << true;
    QTest::newRow("text") << true << QByteArray("COM1") << true;
}

void TPropertiesManagerTest::isSet() {
    QFETCH(bool, present);
    QFETCH(QByteArray, value);
    QFETCH(bool, expected);
    TPropertiesManager store;
    // An unrelated key keeps the store from being empty, so the "absent" row tests the lookup and
    // not an empty container.
    store.SetString("Other:Key", "x");
    if (present) {
        store.SetString("G:Key", Std(value));
    }
    QCOMPARE(store.IsSet("G:Key"), expected);
}

void TPropertiesManagerTest::keysAreCaseSensitive() {
    TPropertiesManager store;
    store.SetString("Device:Type", "1");
    store.SetString("device:type", "2");
    store.SetString("DEVICE:TYPE", "3");
    QCOMPARE(store.Count(), std::size_t{3});
    QCOMPARE(store.GetInt("Device:Type"), 1);
    QCOMPARE(store.GetInt("device:type"), 2);
    QCOMPARE(store.GetInt("DEVICE:TYPE"), 3);
    // A fourth spelling that was never stored finds nothing, so the lookup does not fall back to a
    // similar key.
    QVERIFY(store.GetString("Device:type") == nullptr);
}

void TPropertiesManagerTest::valuesAreKeptByteForByte() {
    TPropertiesManager store;
    const std::string status = "Система герметична. Утечка: 0.050 %/мин.";
    const std::string withLineBreak = "Строка 1\nСтрока 2";
    // The length of 3 is needed: without it the constructor would stop at the zero byte and keep
    // only "a".
    std::string withZeroByte("a\0b", 3);
    store.SetString("HermeticityTest.Data:ProcessStatus", status);
    store.SetString("G:Lines", withLineBreak);
    store.SetString("G:Zero", withZeroByte);
    QCOMPARE(*store.GetString("HermeticityTest.Data:ProcessStatus"), status);
    QCOMPARE(*store.GetString("G:Lines"), withLineBreak);
    QCOMPARE(*store.GetString("G:Zero"), withZeroByte);
    // The store owns its copy: the caller's text may change afterwards.
    withZeroByte[0] = 'z';
    // Shows that the change to the caller's string above did not reach the stored text.
    QCOMPARE(store.GetString("G:Zero")->front(), 'a');
}

void TPropertiesManagerTest::absentKeyThrows_data() {
    // The number selects the branch of the switch in absentKeyThrows(); 2 is covered there by the
    // default branch.
    QTest::addColumn<int>("getter");
    QTest::newRow("GetInt") << 0;
    QTest::newRow("GetFloat") << 1;
    QTest::newRow("GetUnsigned") << 2;
}

void TPropertiesManagerTest::absentKeyThrows() {
    QFETCH(int, getter);
    TPropertiesManager store;
    store.SetString("G:Present", "7");
    store.SetString("G:Gone", "8");
    store.SetString("G:Gone", std::nullopt);
    // Four ways to be absent: never set, set and removed, present in another case, and the empty
    // key.
    for (const char* key : {"G:Absent", "G:Gone", "g:present", ""}) {
        const QByteArray text = GeneralErrorText([&] {
            switch (getter) {
            case 0:
                store.GetInt(key);
                break;
            case 1:
                store.GetFloat(key);
                break;
            default:
                store.GetUnsigned(key);
                break;
            }
        });
        QCOMPARE(text, QByteArray(AbsentValueText));
    }
    // The store is unchanged and present keys still read.
    QCOMPARE(store.Count(), std::size_t{1});
    QCOMPARE(store.GetInt("G:Present"), 7);
    QVERIFY(store.GetString("G:Absent") == nullptr);
}

void TPropertiesManagerTest::clearRemovesEverything() {
    TPropertiesManager store;
    store.SetString("A:1", "a");
    // The empty value counts as an entry, so Clear has to remove it along with the others.
    store.SetString("B:2", "");
    store.SetInt("C:3", 3);
    QCOMPARE(store.Count(), std::size_t{3});
    store.Clear();
    QCOMPARE(store.Count(), std::size_t{0});
    QVERIFY(store.GetString("A:1") == nullptr);
    QVERIFY(store.GetString("B:2") == nullptr);
    TRecordingSetter target;
    // Copying to a recorder looks at the contents from another side: not one entry may be left to
    // pass on.
    store.CopyTo(&target);
    QVERIFY(target.Calls.empty());
    // The store has to stay usable after Clear, even for a key it held before.
    store.SetString("A:1", "again");
    QCOMPARE(*store.GetString("A:1"), std::string("again"));
}

void TPropertiesManagerTest::pointerStaysValidWhileOtherKeysChange() {
    TPropertiesManager store;
    store.SetString("Module.GeneralInfo:Serial", "12345");
    const std::string* serial = store.GetString("Module.GeneralInfo:Serial");
    QVERIFY(serial != nullptr);
    // Remembers the address of the characters as well as that of the string, so a text that was
    // moved or copied inside the store would be noticed.
    const char* characters = serial->c_str();
    for (int i = 0; i < 500; ++i) {
        store.SetInt("Module.Range" + std::to_string(i) + ":Zero", i);
    }
    // Every second key goes again, 250 in all, so the pointer has to outlast removals as well as
    // insertions.
    for (int i = 0; i < 500; i += 2) {
        store.SetString("Module.Range" + std::to_string(i) + ":Zero", std::nullopt);
    }
    // Compares addresses and not texts: the entry must be the same object as before. Storage that
    // moves its elements when it grows would break this.
    QCOMPARE(store.GetString("Module.GeneralInfo:Serial"), serial);
    QCOMPARE(*serial, std::string("12345"));
    QCOMPARE(serial->c_str(), characters);
    // After the key itself is set, a fresh GetString gives the new text.
    store.SetString("Module.GeneralInfo:Serial", "67890");
    QCOMPARE(*store.GetString("Module.GeneralInfo:Serial"), std::string("67890"));
}

void TPropertiesManagerTest::typedAccessGoesThroughTextAccessors() {
    TObservedStore store;
    store.SetInt("G:Int", -5);
    store.SetUnsigned("G:Uint", 4294967295u);
    store.SetFloat("G:Float", 0.1f);
    const std::vector<Call> expectedWrites = {
        {"G:Int", std::string("-5")},
        {"G:Uint", std::string("4294967295")},
        {"G:Float", std::string("1.000000e-01")},
    };
    // The comparison covers the order and the count too: each typed setter makes exactly one call
    // of SetString, with the finished text.
    QVERIFY(store.Writes == expectedWrites);

    QCOMPARE(store.GetInt("G:Int"), -5);
    QCOMPARE(store.GetUnsigned("G:Uint"), 4294967295u);
    QVERIFY(store.GetFloat("G:Float") == 0.1);
    QVERIFY(store.IsSet("G:Int"));
    // Four reads for four calls, the last G:Int being that of IsSet, so it also goes through
    // GetString and not past the override.
    const std::vector<std::string> expectedReads = {"G:Int", "G:Uint", "G:Float", "G:Int"};
    QVERIFY(store.Reads == expectedReads);

    // Reads of an absent key also pass there before failing.
    store.Reads.clear();
    QCOMPARE(GeneralErrorText([&] { store.GetFloat("G:None"); }), QByteArray(AbsentValueText));
    QCOMPARE(store.Reads, std::vector<std::string>{"G:None"});
}

void TPropertiesManagerTest::unsignedAccessorsWorkForAnyImplementation() {
    TRecordingSetter setter;
    // The recorder does not define SetUnsigned; the version inherited from IDataSetter has to make
    // the text and hand it to SetString.
    setter.SetUnsigned("Module.GeneralInfo:RangeNumber", 4294967295u);
    setter.SetUnsigned("Module.GeneralInfo:ModType", 0u);
    QCOMPARE(setter.Calls.size(), std::size_t{2});
    QCOMPARE(setter.Calls[0].first, std::string("Module.GeneralInfo:RangeNumber"));
    QCOMPARE(setter.Calls[0].second.value_or("<none>"), std::string("4294967295"));
    QCOMPARE(setter.Calls[1].second.value_or("<none>"), std::string("0"));

    const TFixedGetter hex(std::string("0x10"));
    QCOMPARE(hex.GetUnsigned("any"), 16u);
    // A single read is enough: the presence test and the conversion share one lookup.
    QCOMPARE(hex.StringReads, 1);
    const TFixedGetter absent(std::nullopt);
    QCOMPARE(GeneralErrorText([&] { absent.GetUnsigned("any"); }), QByteArray(AbsentValueText));
}

void TPropertiesManagerTest::copyToEmptyStoreNeverCallsTarget() {
    // The store is const, so this also holds CopyTo to being callable without changing the source.
    const TPropertiesManager store;
    TRecordingSetter target;
    target.ThrowAt = 0; // any call would throw
    store.CopyTo(&target);
    QVERIFY(target.Calls.empty());
}

void TPropertiesManagerTest::copyToFollowsByteOrderOfKeys() {
    TPropertiesManager store;
    // Set in an order other than the sorted one, so a copy that followed the order of insertion
    // would fail.
    store.SetInt("MainForm:WindowState", 2);
    store.SetInt("Device:Type", 1);
    store.SetString("Device:COMPort", "COM3");
    TRecordingSetter target;
    store.CopyTo(&target);
    const std::vector<Call> expected = {
        {"Device:COMPort", std::string("COM3")},
        {"Device:Type", std::string("1")},
        {"MainForm:WindowState", std::string("2")},
    };
    QVERIFY(target.Calls == expected);

    // Unsigned byte order: a prefix first, upper case before lower case, bytes above 0x7F last.
    TPropertiesManager bytes;
    // Bytes from 0x80 up are negative where char is signed; a comparison of signed values would
    // put the key starting with 0xD0 first instead of last.
    for (const char* key : {"\xD0\x90:x", "a:x", "A:x", "A:", "A:xy", "Z:x", "A.B:x", "\x7F:x"}) {
        // The value is made from its key, so a value delivered with the wrong key would show.
        bytes.SetString(key, std::string(key) + "=");
    }
    TRecordingSetter ordered;
    bytes.CopyTo(&ordered);
    // "A.B:x" comes before "A:" because the point, 0x2E, is lower than the colon, 0x3A.
    const std::vector<std::string> expectedKeys = {"A.B:x", "A:",  "A:x",    "A:xy",
                                                   "Z:x",   "a:x", "\x7F:x", "\xD0\x90:x"};
    // Compared first, so that the loop below cannot index past the end of Calls.
    QCOMPARE(ordered.Calls.size(), expectedKeys.size());
    for (std::size_t i = 0; i < expectedKeys.size(); ++i) {
        QCOMPARE(ordered.Calls[i].first, expectedKeys[i]);
        QCOMPARE(ordered.Calls[i].second.value_or("<none>"), expectedKeys[i] + "=");
    }
}

void TPropertiesManagerTest::copyToWithoutTargetThrows() {
    TPropertiesManager store;
    store.SetString("Device:Type", "1");
    QCOMPARE(GeneralErrorText([&] { store.CopyTo(nullptr); }), QByteArray(NoSetterText));
    const TPropertiesManager empty;
    // The target is checked before the contents: an empty store has nothing to copy and refuses a
    // null target all the same.
    QCOMPARE(GeneralErrorText([&] { empty.CopyTo(nullptr); }), QByteArray(NoSetterText));
    QCOMPARE(store.Count(), std::size_t{1});
}

void TPropertiesManagerTest::copyToStopsAtTargetException() {
    TPropertiesManager store;
    store.SetString("A:1", "one");
    store.SetString("A:2", "two");
    store.SetString("A:3", "three");
    TRecordingSetter target;
    // The first key, A:1, is accepted and the second, A:2, is refused.
    target.ThrowAt = 1;
    bool thrown = false;
    try {
        store.CopyTo(&target);
    } catch (const std::runtime_error& error) {
        // Reaching this handler with the target's own message shows that CopyTo passes the
        // exception on unchanged.
        thrown = true;
        QCOMPARE(QByteArray(error.what()), QByteArray("target refused A:2"));
    }
    QVERIFY(thrown);
    QCOMPARE(target.Calls.size(), std::size_t{1});
    QCOMPARE(target.Calls[0].first, std::string("A:1"));
    // The source keeps its three entries: a copy that fails part-way does not change it.
    QCOMPARE(store.Count(), std::size_t{3});
    QCOMPARE(*store.GetString("A:2"), std::string("two"));
    QCOMPARE(*store.GetString("A:3"), std::string("three"));
}

void TPropertiesManagerTest::copyToSurvivesTargetChangingTheSource() {
    TPropertiesManager store;
    store.SetString("A:1", "one");
    store.SetString("A:2", "two");
    store.SetString("A:3", "three");
    TDrainingSetter target(store);
    // Each entry is erased from the source while the copy is still running. A plain walk over the
    // live entries would stand on an erased element after the first call.
    store.CopyTo(&target);
    // The extra parentheses keep the commas of the list from being taken as separators between
    // macro arguments.
    QCOMPARE(target.Keys, (std::vector<std::string>{"A:1", "A:2", "A:3"}));
    QCOMPARE(target.Values, (std::vector<std::string>{"one", "two", "three"}));
    QCOMPARE(store.Count(), std::size_t{0});
}

void TPropertiesManagerTest::copyToItselfKeepsStore() {
    TPropertiesManager store;
    store.SetString("A:1", "one");
    store.SetString("A:2", "");
    // Each key is set to its own value during the copy. The empty value has to travel as an empty
    // text, since passing none would delete A:2 here.
    store.CopyTo(&store);
    QCOMPARE(store.Count(), std::size_t{2});
    QCOMPARE(*store.GetString("A:1"), std::string("one"));
    QVERIFY(store.GetString("A:2") != nullptr);
    QVERIFY(store.GetString("A:2")->empty());
}

void TPropertiesManagerTest::numbersIgnoreProcessLocale() {
    // setlocale returns null when the locale is not available; the test then fails, as its results
    // would mean nothing.
    const char* set = std::setlocale(LC_ALL, "ru_RU.UTF-8");
    QVERIFY2(set != nullptr, "the ru_RU.UTF-8 locale is not installed");
    // The locale really uses a decimal comma, so the checks below mean something.
    char probe[32];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    const std::string probeText = probe;

    TPropertiesManager store;
    store.SetFloat("G:Float", 0.1f);
    // Results are copied into local variables while the comma locale is active and compared later,
    // once it has been left.
    const std::string floatText = *store.GetString("G:Float");
    store.SetString("G:Parsed", "1.5e+00");
    const double parsed = store.GetFloat("G:Parsed");
    store.SetString("G:Comma", "0,5");
    // In this locale strtod would read "0,5" as 0.5. The store must still stop at the comma and
    // give 0.
    const double comma = store.GetFloat("G:Comma");
    store.SetInt("G:Int", -1234567);
    const std::string intText = *store.GetString("G:Int");
    store.SetUnsigned("G:Uint", 4294967295u);
    const std::string uintText = *store.GetString("G:Uint");

    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the comma locale behind.
    std::setlocale(LC_ALL, "C");

    QCOMPARE(probeText, std::string("0,5"));
    QCOMPARE(floatText, std::string("1.000000e-01"));
    QVERIFY(parsed == 1.5);
    QVERIFY(SameDouble(comma, 0.0));
    QCOMPARE(intText, std::string("-1234567"));
    QCOMPARE(uintText, std::string("4294967295"));
}

// This main creates no application object. On Unix, QCoreApplication would set the locale from the
// environment, while the comparisons with printf and strtod need the "C" locale a program starts
// in.
QTEST_APPLESS_MAIN(TPropertiesManagerTest)
#include "tst_propertiesmanager.moc"
