/*
 * Does the calendar arithmetic, the checks on reference standards and the small text rules that a
 * verification's record relies on. Dates are shifted through a serial day number or a month index,
 * and a shift that cannot give a date returns a default one whose Valid() is false, so calls can
 * be chained and only the last result tested. A standard is checked field by field on trimmed
 * text, and each problem found has a message id. The functions keep no state between calls and
 * leave their arguments unchanged.
 */
#include "verification/VerificationAdmin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// String-table ids of the register's refusals.
enum : int {
    IdNoName = 4500,
    IdNoType = 4501,
    IdNoNumber = 4502,
    IdNumberTooLong = 4503,
    IdLatinInRank = 4504,
    IdNoSerial = 4505,
    IdSerialTooLong = 4506,
    IdNoCertificate = 4507,
    IdNoValidUntil = 4508,
    IdTextTooLong = 4509,
};

// The Fund's lengths (Text32, Text128) and the register's own for free texts.
constexpr std::size_t MaxNumberChars = 32, MaxSerialChars = 128, MaxTextChars = 200;

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, because it indexes the table unchecked; callers test it first.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

// Days since 1 March of year 0 of the proleptic Gregorian calendar, and back (H. Hinnant's
// civil-date algorithms).
long DayNumber(const TCalendarDate& d) {
    // January and February count with the year before, so a leap day comes last in its year and
    // shifts no month after it. For 30 December 1899, era is 4, yoe 299, doy 304 and doe 109511,
    // which makes day 693899.
    const int y = d.Year - (d.Month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 275 for December.
    const long doy = (153 * (d.Month + (d.Month > 2 ? -3 : 9)) + 2) / 5 + d.Day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

TCalendarDate FromDayNumber(long z) {
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The correction terms take out the leap days before dividing by 365. Day 1460, the leap day
    // that ends the fourth year, becomes 1459 and stays in year 3; a plain division would put it
    // in year 4.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    TCalendarDate d;
    d.Day = int(doy - (153 * mp + 2) / 5 + 1);
    d.Month = int(mp < 10 ? mp + 3 : mp - 9);
    d.Year = int(yoe + era * 400 + (d.Month <= 2 ? 1 : 0));
    return d;
}

// 30 December 1899, day 0 of TDateTime.
const long DateTimeEpoch = DayNumber({1899, 12, 30});

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool HasLatinLetter(const std::string& text) {
    // Cyrillic letters in UTF-8 consist only of bytes above 0x7F, so none of their bytes can match
    // these ASCII ranges.
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return true;
    }
    return false;
}

} // namespace

bool TCalendarDate::Valid() const {
    // The month is tested before DaysInMonth is called, which keeps its table index in range.
    return Year >= 1900 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
           Day <= DaysInMonth(Year, Month);
}

std::optional<TCalendarDate> ParseIsoDate(const std::string& text) {
    // The exact length makes the fixed positions read below exist. Both month and day need two
    // digits, so "2024-1-5" is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto number = [&text](std::size_t from, std::size_t count, int& out) {
        out = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    TCalendarDate d;
    if (!number(0, 4, d.Year) || !number(5, 2, d.Month) || !number(8, 2, d.Day) || !d.Valid())
        return std::nullopt;
    return d;
}

std::string IsoDateText(const TCalendarDate& date) {
    if (!date.Valid())
        return std::string();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
    return text;
}

std::string RussianDateText(const TCalendarDate& date) {
    if (!date.Valid())
        return std::string();
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.Day, date.Month, date.Year);
    return text;
}

TCalendarDate CalendarDateOf(double time) {
    // Beyond these a day number would not be a date of the years the program knows.
    if (!std::isfinite(time) || time < 0 || time > 3000000)
        return TCalendarDate();
    // The floor drops the time of day: 45000.75 is still 15 March 2023. Times 0 and 1 fall on the
    // last two days of 1899, which Valid() refuses, so 2 is the first day accepted.
    const TCalendarDate d = FromDayNumber(DateTimeEpoch + long(std::floor(time)));
    return d.Valid() ? d : TCalendarDate();
}

TCalendarDate AddMonths(const TCalendarDate& date, int months) {
    if (!date.Valid())
        return TCalendarDate();
    // Months are counted from year 0, so a carry over the year end needs no special case. 31
    // January 2024 plus 1 gives 24289, that is year 2024 and month 2, and the day is then cut to
    // 29.
    const long index = long(date.Year) * 12 + (date.Month - 1) + months;
    TCalendarDate d;
    d.Year = int(index / 12);
    d.Month = int(index % 12) + 1;
    // This must come before DaysInMonth: a large negative shift makes the index negative and the
    // month with it, but such a year is below 1900 and returns here.
    if (d.Year < 1900 || d.Year > 9999)
        return TCalendarDate();
    d.Day = std::min(date.Day, DaysInMonth(d.Year, d.Month));
    return d;
}

TCalendarDate AddDays(const TCalendarDate& date, int days) {
    if (!date.Valid())
        return TCalendarDate();
    const TCalendarDate d = FromDayNumber(DayNumber(date) + days);
    return d.Valid() ? d : TCalendarDate();
}

std::vector<TStandardProblem> StandardProblems(const TReferenceStandard& s) {
    // All problems are collected rather than stopping at the first, in the order of the checks; an
    // empty list means the entry can be kept. An empty rank is no problem.
    std::vector<TStandardProblem> problems;
    if (TrimBlanks(s.Name).empty())
        problems.push_back(TStandardProblem::NoName);
    if (TrimBlanks(s.Type).empty())
        problems.push_back(TStandardProblem::NoType);
    const std::string number = TrimBlanks(s.Number);
    // Missing and too long exclude each other, while the Latin letter check runs on its own and
    // can add a second problem for the same number.
    if (number.empty())
        problems.push_back(TStandardProblem::NoNumber);
    else if (Utf8Length(number) > MaxNumberChars)
        problems.push_back(TStandardProblem::NumberTooLong);
    // Such a number ends in the rank and the serial ("60661.15.3Р.00535679"); its Р is Cyrillic,
    // and a Latin look-alike makes a number the Fund does not know.
    if (s.Category == TStandardCategory::InstrumentAsStandard && HasLatinLetter(number))
        problems.push_back(TStandardProblem::LatinInRank);
    const std::string serial = TrimBlanks(s.Serial);
    // Only an approved type needs a serial, but the length limit below holds for every category.
    if (s.Category == TStandardCategory::ApprovedType && serial.empty())
        problems.push_back(TStandardProblem::NoSerial);
    if (Utf8Length(serial) > MaxSerialChars)
        problems.push_back(TStandardProblem::SerialTooLong);
    if (TrimBlanks(s.Certificate).empty())
        problems.push_back(TStandardProblem::NoCertificate);
    if (!s.ValidUntil.Valid())
        problems.push_back(TStandardProblem::NoValidUntil);
    // One report covers all four texts, hence the break after the first one that is too long.
    for (const std::string* text : {&s.Name, &s.Type, &s.Rank, &s.Certificate}) {
        if (Utf8Length(TrimBlanks(*text)) > MaxTextChars) {
            problems.push_back(TStandardProblem::TextTooLong);
            break;
        }
    }
    return problems;
}

int StandardProblemTextId(TStandardProblem problem) {
    switch (problem) {
    case TStandardProblem::NoName:
        return IdNoName;
    case TStandardProblem::NoType:
        return IdNoType;
    case TStandardProblem::NoNumber:
        return IdNoNumber;
    case TStandardProblem::NumberTooLong:
        return IdNumberTooLong;
    case TStandardProblem::LatinInRank:
        return IdLatinInRank;
    case TStandardProblem::NoSerial:
        return IdNoSerial;
    case TStandardProblem::SerialTooLong:
        return IdSerialTooLong;
    case TStandardProblem::NoCertificate:
        return IdNoCertificate;
    case TStandardProblem::NoValidUntil:
        return IdNoValidUntil;
    case TStandardProblem::TextTooLong:
        return IdTextTooLong;
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new problem has no case.
    return IdNoName;
}

bool StandardValidOn(const TReferenceStandard& standard, const TCalendarDate& day) {
    // The last day itself counts: valid until 14 March holds on 14 March and fails on the 15th. An
    // invalid date on either side gives false.
    return standard.ValidUntil.Valid() && day.Valid() && !(standard.ValidUntil < day);
}

std::string StandardTitle(const TReferenceStandard& s) {
    std::string title = TrimBlanks(s.Name);
    const std::string type = TrimBlanks(s.Type);
    if (!type.empty())
        title += (title.empty() ? "" : " ") + type;
    const std::string serial = TrimBlanks(s.Serial);
    // Separators are added only after some text, so a standard without name and type starts
    // directly with its serial. The std::string is needed because two character pointers cannot be
    // added.
    if (!serial.empty())
        title += (title.empty() ? "" : ", ") + std::string("зав. № ") + serial;
    return title;
}

bool ValidMarkCipher(const std::string& text) {
    // Each letter is two bytes in UTF-8: 0xD0 0x90 (А) to 0xD0 0xAF (Я).
    if (text.empty() || text.size() % 2 != 0 || text.size() > 6)
        return false;
    // The even size checked above keeps text[i + 1] inside the text. Ё (0xD0 0x81) and the small
    // letters from а (0xD0 0xB0) fall outside the trail range.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (lead != 0xD0 || trail < 0x90 || trail > 0xAF)
            return false;
    }
    return true;
}

bool ValidStickerNumber(const std::string& text) {
    if (text.size() != 11)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::size_t Utf8Length(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a character, so the two bytes of Р count once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string TrimBlanks(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    // On a text of blanks only, begin reaches end, the second loop does not run and the result is
    // empty.
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
