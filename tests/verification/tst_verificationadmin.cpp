// The administrative facts of a verification: dates and their arithmetic, the mark cipher and
// the sticker number as the Fund takes them, the register entry's checks and validity, and the
// laboratory's conclusion with the date the verification is valid until.

#include "props/AppCfgFilter.h"
#include "props/PropertiesManager.h"
#include "resources/StringTable.h"
#include "verification/AdminSettings.h"
#include "verification/VerificationConclusion.h"

#include <QtTest>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Problems = std::vector<TStandardProblem>;

// Builds the date field by field without checking it, so the tables below can hold days that do
// not exist, such as 2025-02-29, and test how such dates are refused.
TCalendarDate Date(int year, int month, int day) {
    TCalendarDate d;
    d.Year = year;
    d.Month = month;
    d.Day = day;
    return d;
}

// 14 March 2025, 10:00, as TDateTime.
constexpr double March14 = 45730.4166666667;

// 0..100 kPa rising, three points, 0.1 kPa; each point's reading off by the offset, or skipped.
TVerificationRun Run(double offset, bool skipLast = false) {
    // An even plan of three points over 0..100 kPa gives the nominals 0, 50 and 100, so the third
    // point has index 2.
    TVerifyPlan plan;
    TPermissibleError permissible;
    // The function returns a run by value and has no way to report a failed plan, so a refusal
    // here aborts the whole test program.
    if (!MakeEvenPlan(0, 100, 0, 3, TVerifyDirection::Rising, plan) ||
        !MakePermissibleError(0.1, true, 0, TPermissibleSource::Operator, plan, permissible))
        qFatal("refused");
    TVerificationRun run(plan, permissible, 1, 0.1, TVerifyStage::AsFound);
    // The run moves to its next point by Record or Skip, and one of the two has to happen on each
    // pass or the loop would not end.
    for (int i = 0; !run.Finished(); ++i) {
        // With the third point skipped the run still finishes, but one point has no result; this
        // is the incomplete run of the conclusion tests.
        if (skipLast && i == 2) {
            run.Skip(March14);
            continue;
        }
        // The plan takes one reading a point, so a single reading is enough before the point is
        // recorded.
        run.AddReading(run.CurrentPoint().Nominal + offset);
        // The reference is the nominal itself, so the error of the point is exactly the offset:
        // 0.05 kPa stays within the permissible 0.1 kPa, 0.2 kPa exceeds it.
        run.Record(run.CurrentPoint().Nominal, March14);
    }
    return run;
}

// An entry with which StandardProblems finds no fault. The tests copy it and spoil one field at a
// time, so that a reported problem can come from that field alone. A field added to the checks has
// to be filled in here too, or the rows would report it as well.
TReferenceStandard Standard() {
    TReferenceStandard s;
    s.Name = "Калибратор давления";
    s.Type = "КД-1";
    s.Category = TStandardCategory::ApprovedType;
    s.Number = "88888-21";
    s.Serial = "К-778";
    s.Rank = "0,02 %";
    s.Certificate = "С-ГП/15-11-2025/123";
    s.ValidUntil = Date(2026, 3, 13);
    return s;
}

} // namespace

// Qt Test carries the table's cells as QVariant, so each type of our own used in addColumn and
// QFETCH is declared to the meta-type system. The macro specialises a Qt template and therefore
// stands at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(TCalendarDate)
Q_DECLARE_METATYPE(Problems)
Q_DECLARE_METATYPE(TReferenceStandard)
Q_DECLARE_METATYPE(TCheckOutcome)

class TVerificationAdminTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: isoDates_data fills a table once, then isoDates runs once
    // for each row. A slot without a _data partner runs once. The names have to match exactly, and
    // both have to be private slots to be found.
    void isoDates_data();
    void isoDates();
    void dateTexts();
    void dateOfTime_data();
    void dateOfTime();
    void addMonths_data();
    void addMonths();
    void markCipher_data();
    void markCipher();
    void stickerNumber_data();
    void stickerNumber();
    void charactersCounted();
    void standardProblems_data();
    void standardProblems();
    void everyProblemHasItsText();
    void standardValidity_data();
    void standardValidity();
    void standardTitle();
    void conclusion_data();
    void conclusion();
    void validUntil_data();
    void validUntil();
    void rememberedPerKind();
    void rememberedIntervalRead_data();
    void rememberedIntervalRead();
    void rememberedKindsHaveRoomFor64();
};

// The accepted form is exactly ten characters, four digits, two and two, joined by dashes, naming
// a day that exists from 1900 on. The date column counts only for valid rows; the others carry an
// empty date as a filler.
void TVerificationAdminTest::isoDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<TCalendarDate>("date");
    QTest::newRow("plain") << "2025-03-14" << true << Date(2025, 3, 14);
    QTest::newRow("leap day") << "2024-02-29" << true << Date(2024, 2, 29);
    QTest::newRow("first year") << "1900-01-01" << true << Date(1900, 1, 1);
    QTest::newRow("not a leap year") << "2025-02-29" << false << TCalendarDate();
    // A century year is a leap year only when it divides by 400: 1900 does not, so its February
    // ends on the 28th.
    QTest::newRow("1900 is no leap year") << "1900-02-29" << false << TCalendarDate();
    QTest::newRow("31 April") << "2025-04-31" << false << TCalendarDate();
    QTest::newRow("month 13") << "2025-13-01" << false << TCalendarDate();
    QTest::newRow("day 0") << "2025-01-00" << false << TCalendarDate();
    QTest::newRow("before 1900") << "1899-12-31" << false << TCalendarDate();
    QTest::newRow("short parts") << "2025-3-14" << false << TCalendarDate();
    // The parser does not trim: eleven characters are refused even though the first ten make a
    // good date.
    QTest::newRow("trailing blank") << "2025-03-14 " << false << TCalendarDate();
    QTest::newRow("no separators") << "20250314" << false << TCalendarDate();
    QTest::newRow("Russian order") << "14.03.2025" << false << TCalendarDate();
    QTest::newRow("letters") << "2025-0A-14" << false << TCalendarDate();
    // The length and the dashes are right here, and a general number parser would read +025 as 25,
    // so each place has to be checked for being a digit.
    QTest::newRow("sign") << "+025-03-14" << false << TCalendarDate();
    QTest::newRow("empty") << "" << false << TCalendarDate();
    QTest::newRow("time too") << "2025-03-14T10:00" << false << TCalendarDate();
}

// QCOMPARE leaves the function on a mismatch, so the optional is dereferenced only when it holds a
// date. Writing the date back must give the very text that was read, which ties ParseIsoDate and
// IsoDateText to one form.
void TVerificationAdminTest::isoDates() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(TCalendarDate, date);
    const std::optional<TCalendarDate> parsed = ParseIsoDate(text.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QVERIFY(*parsed == date);
        QCOMPARE(QString::fromStdString(IsoDateText(*parsed)), text);
    }
}

void TVerificationAdminTest::dateTexts() {
    QCOMPARE(RussianDateText(Date(2026, 3, 13)), std::string("13.03.2026"));
    QCOMPARE(IsoDateText(Date(2026, 3, 13)), std::string("2026-03-13"));
    // Both writers answer an invalid date with an empty string, whether nothing was filled in or,
    // as on the next line, the day does not exist.
    QCOMPARE(RussianDateText(TCalendarDate()), std::string());
    QCOMPARE(IsoDateText(Date(2025, 2, 29)), std::string());
}

// TDateTime counts days from 30 December 1899, with the time of day as the fraction. Hence 2.0 is
// 1 January 1900, the first date taken, and 1.0 is 31 December 1899, already refused.
void TVerificationAdminTest::dateOfTime_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<TCalendarDate>("date");
    QTest::newRow("15.12.2026 10:00") << 46371.4166666667 << Date(2026, 12, 15);
    QTest::newRow("14.03.2025 10:00") << March14 << Date(2025, 3, 14);
    // The fraction 0.99998 is about 86398 of the day's 86400 seconds. The date has to come from
    // the whole part; rounding to the nearest day would give 15 March.
    QTest::newRow("one second before midnight") << 45730.99998 << Date(2025, 3, 14);
    QTest::newRow("1 January 1900") << 2.0 << Date(1900, 1, 1);
    QTest::newRow("before 1900") << 1.0 << TCalendarDate();
    QTest::newRow("negative") << -5.0 << TCalendarDate();
    // Every ordered comparison with NaN is false, so a range check written as "too small or too
    // large" would let it through.
    QTest::newRow("not a number") << double(NAN) << TCalendarDate();
    QTest::newRow("infinite") << double(INFINITY) << TCalendarDate();
    // This value does not fit a 32-bit int, and converting such a double is undefined in C++, so
    // the range has to be checked before any such conversion.
    QTest::newRow("far beyond") << 1e12 << TCalendarDate();
}

// CalendarDateOf reports failure by an empty date, not by an optional, so one equality covers both
// the good rows and the refused ones.
void TVerificationAdminTest::dateOfTime() {
    QFETCH(double, time);
    QFETCH(TCalendarDate, date);
    QVERIFY(CalendarDateOf(time) == date);
}

// When the target month is too short, the day is cut to that month's last: 31 January 2024 plus
// one month is 29 February, and the same step in 2025 gives the 28th. It does not spill over into
// March.
void TVerificationAdminTest::addMonths_data() {
    QTest::addColumn<TCalendarDate>("from");
    QTest::addColumn<int>("months");
    QTest::addColumn<TCalendarDate>("to");
    QTest::newRow("a year") << Date(2025, 3, 14) << 12 << Date(2026, 3, 14);
    QTest::newRow("into a leap February") << Date(2024, 1, 31) << 1 << Date(2024, 2, 29);
    QTest::newRow("into a short February") << Date(2025, 1, 31) << 1 << Date(2025, 2, 28);
    // The cut applies to whole years too: 29 February 2024 plus 12 months lands in a February of
    // 28 days.
    QTest::newRow("leap day a year on") << Date(2024, 2, 29) << 12 << Date(2025, 2, 28);
    QTest::newRow("across the year") << Date(2025, 11, 30) << 3 << Date(2026, 2, 28);
    // Months may be negative, and the day is cut in the same way: 31 March less one month is 28
    // February.
    QTest::newRow("backwards") << Date(2025, 3, 31) << -1 << Date(2025, 2, 28);
    QTest::newRow("ten years") << Date(2025, 12, 31) << 120 << Date(2035, 12, 31);
    // The result would fall in the year 10000, which four digits cannot write, so the answer is
    // the empty date.
    QTest::newRow("beyond 9999") << Date(9999, 6, 1) << 12 << TCalendarDate();
    QTest::newRow("invalid start") << Date(2025, 2, 30) << 1 << TCalendarDate();
}

void TVerificationAdminTest::addMonths() {
    QFETCH(TCalendarDate, from);
    QFETCH(int, months);
    QFETCH(TCalendarDate, to);
    // On a failure the message shows the date actually computed; it is blank when AddMonths gave
    // an invalid one.
    QVERIFY2(AddMonths(from, months) == to, IsoDateText(AddMonths(from, months)).c_str());
    // These three checks do not depend on the row and simply repeat with each. They cover the step
    // of one day back that turns an anniversary into a last valid day, the turn of a year and a
    // leap February.
    QVERIFY(AddDays(Date(2026, 3, 14), -1) == Date(2026, 3, 13));
    QVERIFY(AddDays(Date(2024, 12, 31), 1) == Date(2025, 1, 1));
    QVERIFY(AddDays(Date(2024, 3, 1), -1) == Date(2024, 2, 29));
}

// A cipher is one to three capital letters from А to Я. In UTF-8 each of them takes two bytes, so
// "АБВ" is six bytes long and the limit has to be counted in letters.
void TVerificationAdminTest::markCipher_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three letters") << "АБВ" << true;
    QTest::newRow("one letter") << "А" << true;
    QTest::newRow("two letters") << "ВЯ" << true;
    QTest::newRow("last of the range") << "ЯЯЯ" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("four letters") << "АБВГ" << false;
    // These letters look like Cyrillic ones but have other codes, so on screen the user may see no
    // difference between a good cipher and a refused one.
    QTest::newRow("Latin look-alikes") << "ABC" << false;
    QTest::newRow("one Latin among them") << "АBВ" << false;
    // Ё lies outside the unbroken Unicode run from А (U+0410) to Я (U+042F), at U+0401, and is
    // refused even though it is a Russian letter. Є further down is outside the run as well.
    QTest::newRow("Ё") << "ЁЖ" << false;
    QTest::newRow("lower case") << "абв" << false;
    QTest::newRow("blank inside") << "А В" << false;
    QTest::newRow("digit") << "А1" << false;
    QTest::newRow("Ukrainian Є") << "Є" << false;
}

void TVerificationAdminTest::markCipher() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ValidMarkCipher(text.toStdString()), valid);
}

// The number is exactly eleven digits and is kept as text: the leading zero of the valid row would
// be lost in an integer.
void TVerificationAdminTest::stickerNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("eleven digits") << "01234567890" << true;
    QTest::newRow("ten digits") << "0123456789" << false;
    QTest::newRow("twelve digits") << "012345678901" << false;
    QTest::newRow("letters and a dash") << "00А-12" << false;
    // This row and the next have eleven characters, so the length alone would pass them; only the
    // check of each character refuses them.
    QTest::newRow("a letter O") << "0123456789O" << false;
    QTest::newRow("blank") << "0123456789 " << false;
    QTest::newRow("empty") << "" << false;
}

void TVerificationAdminTest::stickerNumber() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ValidStickerNumber(text.toStdString()), valid);
}

// Lengths are counted in characters, not bytes: "МИ 2124-90" has 10 characters but 12 bytes, as
// its two Cyrillic letters take two bytes each. The 128 letters Я below take 256 bytes.
void TVerificationAdminTest::charactersCounted() {
    QCOMPARE(Utf8Length("МИ 2124-90"), std::size_t(10));
    QCOMPARE(Utf8Length(QString(128, QChar(0x042F)).toStdString()), std::size_t(128));
    QCOMPARE(TrimBlanks("  \tАБВ \r\n"), std::string("АБВ"));
    // Text made up of blanks alone trims to nothing, which is how a field of spaces can be told to
    // be unfilled.
    QCOMPARE(TrimBlanks(" \n "), std::string());
}

void TVerificationAdminTest::standardProblems_data() {
    QTest::addColumn<TReferenceStandard>("standard");
    QTest::addColumn<Problems>("problems");
    const TReferenceStandard good = Standard();
    QTest::newRow("complete") << good << Problems{};
    TReferenceStandard s = good;
    // A name of spaces counts as missing, the same as an empty one.
    s.Name = "  ";
    QTest::newRow("no name") << s << Problems{TStandardProblem::NoName};
    s = good;
    s.Type.clear();
    QTest::newRow("no type") << s << Problems{TStandardProblem::NoType};
    s = good;
    s.Number = " ";
    QTest::newRow("no number") << s << Problems{TStandardProblem::NoNumber};
    s = good;
    // One character over the limit of 32. The row after it holds 32 Cyrillic letters, 64 bytes,
    // and passes, so the limit is in characters.
    s.Number = std::string(33, '1');
    QTest::newRow("33 characters") << s << Problems{TStandardProblem::NumberTooLong};
    s = good;
    s.Number = QString(32, QChar(0x0416)).toStdString();
    QTest::newRow("32 Cyrillic characters") << s << Problems{};
    s = good;
    s.Category = TStandardCategory::InstrumentAsStandard;
    // The Latin P and the Cyrillic Р look alike, so the wrong one is easily typed; the check names
    // it as a problem of its own.
    s.Number = "60661.15.3P.00535679"; // Latin P
    QTest::newRow("Latin rank") << s << Problems{TStandardProblem::LatinInRank};
    // The entry is deliberately not reset from the good one here: it keeps the category set above,
    // and only the letter differs between the two rows.
    s.Number = "60661.15.3Р.00535679"; // Cyrillic Р
    QTest::newRow("Cyrillic rank") << s << Problems{};
    s = good;
    s.Category = TStandardCategory::UnitStandard;
    s.Number = "3.2.ВЮМ.0023.2019";
    // The serial is optional for a unit standard. The next row clears it for an approved type,
    // where its absence is a problem.
    s.Serial.clear();
    QTest::newRow("unit standard without serial") << s << Problems{};
    s = good;
    s.Serial.clear();
    QTest::newRow("approved type without serial") << s << Problems{TStandardProblem::NoSerial};
    s = good;
    s.Serial = std::string(129, '7');
    QTest::newRow("serial too long") << s << Problems{TStandardProblem::SerialTooLong};
    s = good;
    s.Certificate.clear();
    QTest::newRow("no certificate") << s << Problems{TStandardProblem::NoCertificate};
    s = good;
    // A day that does not exist is reported like a date left out, so there is one problem for
    // both.
    s.ValidUntil = Date(2025, 2, 29);
    QTest::newRow("no such day") << s << Problems{TStandardProblem::NoValidUntil};
    s = good;
    s.ValidUntil = TCalendarDate();
    QTest::newRow("no date") << s << Problems{TStandardProblem::NoValidUntil};
    s = good;
    s.Rank = std::string(201, 'x');
    QTest::newRow("rank too long") << s << Problems{TStandardProblem::TextTooLong};
    // A default entry lists all that is missing at once, in the order of the checks. An empty
    // field yields only its "missing" problem, not one about length or letters as well.
    QTest::newRow("empty") << TReferenceStandard()
                           << Problems{
                                  TStandardProblem::NoName,        TStandardProblem::NoType,
                                  TStandardProblem::NoNumber,      TStandardProblem::NoSerial,
                                  TStandardProblem::NoCertificate, TStandardProblem::NoValidUntil};
}

// The vectors are compared whole, so an extra problem, a repeated one or another order fails the
// row. Changing the order of the checks means changing the last row of the table.
void TVerificationAdminTest::standardProblems() {
    QFETCH(TReferenceStandard, standard);
    QFETCH(Problems, problems);
    QVERIFY(StandardProblems(standard) == problems);
}

void TVerificationAdminTest::everyProblemHasItsText() {
    std::vector<int> ids;
    // The walk goes by number from the first problem to the last, so it relies on the enumerators
    // being consecutive with these two at the ends. One added after TextTooLong would not be
    // visited until the bound is moved.
    for (int p = int(TStandardProblem::NoName); p <= int(TStandardProblem::TextTooLong); ++p) {
        const int id = StandardProblemTextId(TStandardProblem(p));
        QVERIFY2(!ResString(id).empty(), qPrintable(QString::number(id)));
        // No two problems may share a text, or the user could not tell which of them was meant.
        QVERIFY(std::find(ids.begin(), ids.end(), id) == ids.end());
        ids.push_back(id);
    }
}

// The last day counts as valid: an entry valid until 13 March 2026 serves on the 13th and not on
// the 14th. If either date is missing the answer is no.
void TVerificationAdminTest::standardValidity_data() {
    QTest::addColumn<TCalendarDate>("until");
    QTest::addColumn<TCalendarDate>("day");
    QTest::addColumn<bool>("valid");
    QTest::newRow("its last day") << Date(2026, 3, 13) << Date(2026, 3, 13) << true;
    QTest::newRow("the day after") << Date(2026, 3, 13) << Date(2026, 3, 14) << false;
    QTest::newRow("a year before") << Date(2026, 3, 13) << Date(2025, 3, 14) << true;
    QTest::newRow("no date") << TCalendarDate() << Date(2025, 3, 14) << false;
    QTest::newRow("no day") << Date(2026, 3, 13) << TCalendarDate() << false;
}

void TVerificationAdminTest::standardValidity() {
    QFETCH(TCalendarDate, until);
    QFETCH(TCalendarDate, day);
    QFETCH(bool, valid);
    TReferenceStandard s = Standard();
    s.ValidUntil = until;
    QCOMPARE(StandardValidOn(s, day), valid);
}

void TVerificationAdminTest::standardTitle() {
    QCOMPARE(StandardTitle(Standard()), std::string("Калибратор давления КД-1, зав. № К-778"));
    TReferenceStandard s = Standard();
    // Without a serial the title drops the comma and the "зав. №" label along with the number.
    s.Serial.clear();
    QCOMPARE(StandardTitle(s), std::string("Калибратор давления КД-1"));
}

// An unfit inspection or test decides the matter by itself, even with no run at all. Fitness needs
// a complete passing run, and an outcome not stated does not stand in its way. An incomplete run,
// or none, leaves the conclusion undecided when nothing was found unfit.
void TVerificationAdminTest::conclusion_data() {
    QTest::addColumn<int>("runs"); // 0 none, 1 passing, 2 failing, 3 incomplete
    QTest::addColumn<TCheckOutcome>("inspection");
    QTest::addColumn<TCheckOutcome>("testing");
    QTest::addColumn<bool>("decided");
    QTest::addColumn<bool>("fit");
    const TCheckOutcome fit = TCheckOutcome::Fit, unfit = TCheckOutcome::Unfit,
                        none = TCheckOutcome::NotStated;
    QTest::newRow("passing, inspected fit") << 1 << fit << fit << true << true;
    QTest::newRow("passing, not inspected") << 1 << none << none << true << true;
    QTest::newRow("failing") << 2 << fit << fit << true << false;
    QTest::newRow("incomplete") << 3 << fit << fit << false << false;
    QTest::newRow("no run") << 0 << fit << fit << false << false;
    QTest::newRow("passing, inspection unfit") << 1 << unfit << fit << true << false;
    QTest::newRow("passing, test unfit") << 1 << fit << unfit << true << false;
    QTest::newRow("no run, inspection unfit") << 0 << unfit << none << true << false;
}

void TVerificationAdminTest::conclusion() {
    QFETCH(int, runs);
    QFETCH(TCheckOutcome, inspection);
    QFETCH(TCheckOutcome, testing);
    QFETCH(bool, decided);
    QFETCH(bool, fit);
    TVerification v;
    v.Started = March14;
    // With runs at 0 no branch is taken and AsFound stays empty, which is how a verification
    // without a run looks.
    if (runs == 1)
        v.AsFound.emplace(Run(0.05));
    else if (runs == 2)
        v.AsFound.emplace(Run(0.2));
    else if (runs == 3)
        v.AsFound.emplace(Run(0.05, true));
    v.Admin.Inspection.Outcome = inspection;
    v.Admin.Testing.Outcome = testing;
    const TVerifyConclusion c = Conclusion(v);
    QCOMPARE(c.Decided, decided);
    // Fit is checked in undecided rows too: there it has to be false, so a caller who reads Fit
    // alone does not take an undecided verification for a passed one.
    QCOMPARE(c.Fit, fit);
}

// The interval is added first and one day taken off after: 14 March 2025 plus 12 months is 14
// March 2026, so the last valid day is the 13th. An interval of zero, a negative one or 241 months
// gives no date.
void TVerificationAdminTest::validUntil_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("interval");
    QTest::addColumn<TCalendarDate>("until");
    QTest::newRow("a year: the day before a year on") << 0.05 << 12 << Date(2026, 3, 13);
    QTest::newRow("two years") << 0.05 << 24 << Date(2027, 3, 13);
    QTest::newRow("six months") << 0.05 << 6 << Date(2025, 9, 13);
    QTest::newRow("no interval") << 0.05 << 0 << TCalendarDate();
    QTest::newRow("interval beyond the limit") << 0.05 << 241 << TCalendarDate();
    QTest::newRow("negative interval") << 0.05 << -12 << TCalendarDate();
    // The offset of 0.2 kPa exceeds the permissible 0.1 kPa, so the conclusion is unfit, and there
    // is no validity date however good the interval.
    QTest::newRow("found unfit") << 0.2 << 12 << TCalendarDate();
}

void TVerificationAdminTest::validUntil() {
    QFETCH(double, offset);
    QFETCH(int, interval);
    QFETCH(TCalendarDate, until);
    TVerification v;
    v.Started = March14;
    v.AsFound.emplace(Run(offset));
    v.Admin.IntervalMonths = interval;
    const std::optional<TCalendarDate> last = ValidUntil(v);
    // An empty date in the table stands for "no answer expected", so its validity tells whether
    // the optional must hold a value.
    QCOMPARE(last.has_value(), until.Valid());
    if (last)
        QVERIFY2(*last == until, IsoDateText(*last).c_str());
}

void TVerificationAdminTest::rememberedPerKind() {
    TPropertiesManager settings;
    TVerificationAdmin a;
    a.MarkCipher = "АБВ";
    a.TypeNumber = "77777-20";
    a.Modification = "Велтон-04-ДИ";
    a.MethodTitle = "МП 000-2020";
    a.IntervalMonths = 12;
    a.Owner = "not remembered";
    const std::vector<std::string> keys = RememberAdmin(settings, "МД Велтон-04", a);
    // The second kind starts as a copy, so it carries the same cipher. The cipher is shared by all
    // kinds, and a different one here would replace the first.
    TVerificationAdmin b = a;
    b.TypeNumber = "11111-11";
    b.IntervalMonths = 24;
    RememberAdmin(settings, "МД Велтон-02", b);
    // Every key written passes the settings' filter, so that it reaches the file.
    TPropertiesManager sink;
    TAppCfgFilter filter(&sink);
    // A key the filter refused would be remembered for the session but lost on saving, so every
    // key returned by RememberAdmin is tried against it.
    for (const std::string& key : keys)
        QVERIFY2(filter.Accepts(key), key.c_str());
    QCOMPARE(keys.size(), std::size_t(6));

    TVerificationAdmin loaded;
    // The owner belongs to one verification and is not stored. Filling it beforehand shows that
    // loading leaves it alone, neither clearing it nor bringing back the "not remembered" of the
    // saved one.
    loaded.Owner = "kept";
    LoadRememberedAdmin(settings, "МД Велтон-04", loaded);
    QCOMPARE(loaded.MarkCipher, std::string("АБВ"));
    QCOMPARE(loaded.TypeNumber, std::string("77777-20"));
    QCOMPARE(loaded.Modification, std::string("Велтон-04-ДИ"));
    QCOMPARE(loaded.MethodTitle, std::string("МП 000-2020"));
    QCOMPARE(loaded.IntervalMonths, 12);
    QCOMPARE(loaded.Owner, std::string("kept"));
    TVerificationAdmin other;
    LoadRememberedAdmin(settings, "МД Велтон-02", other);
    QCOMPARE(other.TypeNumber, std::string("11111-11"));
    QCOMPARE(other.IntervalMonths, 24);
    // A kind not remembered: the laboratory's cipher only.
    TVerificationAdmin unknown;
    unknown.TypeNumber = "as it was";
    // This name is the beginning of both remembered ones, so the kind has to be matched by its
    // whole name and not by a prefix.
    LoadRememberedAdmin(settings, "МД Велтон", unknown);
    QCOMPARE(unknown.MarkCipher, std::string("АБВ"));
    QCOMPARE(unknown.TypeNumber, std::string("as it was"));
    // Stated again: the kind keeps its group.
    a.TypeNumber = "77777-21";
    // Equal keys mean the same group was written again; a new group for each saving would soon use
    // up the limited number of them.
    QVERIFY(RememberAdmin(settings, "МД Велтон-04", a) == keys);
    LoadRememberedAdmin(settings, "МД Велтон-04", loaded);
    QCOMPARE(loaded.TypeNumber, std::string("77777-21"));
}

// The text in the settings may have been edited by hand, so only plain digits from 1 to 240 are
// taken. A refused value leaves the field as it was, here at the preset 99.
void TVerificationAdminTest::rememberedIntervalRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("months"); // 99: not taken
    QTest::newRow("twelve") << "12" << 12;
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("the longest") << "240" << 240;
    QTest::newRow("zero") << "0" << 99;
    QTest::newRow("beyond") << "241" << 99;
    QTest::newRow("negative") << "-12" << 99;
    // A reader that stops at the first strange character would make 12 of this row and the next;
    // the whole text has to be digits.
    QTest::newRow("a fraction") << "12.5" << 99;
    QTest::newRow("letters after") << "12m" << 99;
    QTest::newRow("blank") << " 12" << 99;
    QTest::newRow("empty") << "" << 99;
    // The value would be 12, but text this long is refused whatever number it makes.
    QTest::newRow("long digits") << "0000000000012" << 99;
}

void TVerificationAdminTest::rememberedIntervalRead() {
    QFETCH(QString, text);
    QFETCH(int, months);
    TPropertiesManager settings;
    // The keys are written directly, not through RememberAdmin, so that text no saving would
    // produce can be put there. This ties the test to the group and key names as they stand in the
    // file.
    settings.SetString("VerificationKinds.Kind1:Name", "МД Велтон-04");
    settings.SetString("VerificationKinds.Kind1:Interval", text.toStdString());
    TVerificationAdmin a;
    a.IntervalMonths = 99;
    LoadRememberedAdmin(settings, "МД Велтон-04", a);
    QCOMPARE(a.IntervalMonths, months);
}

void TVerificationAdminTest::rememberedKindsHaveRoomFor64() {
    TPropertiesManager settings;
    TVerificationAdmin a;
    a.TypeNumber = "1";
    // Each new name takes a group of its own, and six keys returned mean that it was stored in
    // full.
    for (int i = 1; i <= MaxRememberedKinds; ++i)
        QCOMPARE(RememberAdmin(settings, "kind " + std::to_string(i), a).size(), std::size_t(6));
    // The 65th is not remembered and takes no other kind's group.
    QCOMPARE(RememberAdmin(settings, "one more", a).size(), std::size_t(1));
    // The last group is read back by its key to see that the kind turned away did not overwrite
    // it. The single key returned above is the laboratory's cipher, which needs no group.
    QCOMPARE(*settings.GetString("VerificationKinds.Kind64:Name"), std::string("kind 64"));
}

// This main creates no application object, so nothing tested here may depend on an event loop or
// on QCoreApplication. The moc file is included below because the class with Q_OBJECT is defined
// in a source file, not in a header.
QTEST_APPLESS_MAIN(TVerificationAdminTest)
#include "tst_verificationadmin.moc"
