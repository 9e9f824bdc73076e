#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The administrative facts of a verification, which a laboratory's record and the Fund's
// («Аршин») upload need besides the measured runs: who owns the module, which kind of
// verification it was, the type's registration, the method followed, the inspections before the
// runs, the mark, the reference standards used, the corrections made between the runs. Texts are
// UTF-8 as typed (trimmed); a fact not stated is an empty text, 0 or NotStated.

// A calendar date (local), as the protocol and the Fund's dates give it.
struct TCalendarDate {
    int Year = 0, Month = 0, Day = 0;

    bool Valid() const; // an existing day of the years 1900 to 9999
    friend bool operator==(const TCalendarDate& a, const TCalendarDate& b) {
        return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day;
    }
    friend bool operator!=(const TCalendarDate& a, const TCalendarDate& b) { return !(a == b); }
    friend bool operator<(const TCalendarDate& a, const TCalendarDate& b) {
        if (a.Year != b.Year)
            return a.Year < b.Year;
        return a.Month != b.Month ? a.Month < b.Month : a.Day < b.Day;
    }
};

// "YYYY-MM-DD" (ISO 8601, as the Fund's xs:date and the history store it); nullopt for anything
// else, a day that does not exist included.
std::optional<TCalendarDate> ParseIsoDate(const std::string& text);
// "YYYY-MM-DD"; empty for an invalid date.
std::string IsoDateText(const TCalendarDate& date);
// "DD.MM.YYYY", the Russian way the protocol writes a date; empty for an invalid date.
std::string RussianDateText(const TCalendarDate& date);
// The calendar day of a local TDateTime (days since 30 December 1899); invalid for a time that is
// not finite or before 1900.
TCalendarDate CalendarDateOf(double time);
// The date a number of months later; a day beyond the end of the target month becomes its last
// day (31 January + 1 month = 28 or 29 February).
TCalendarDate AddMonths(const TCalendarDate& date, int months);
TCalendarDate AddDays(const TCalendarDate& date, int days);

enum class TVerificationKind {
    NotStated = 0,
    Primary = 1,
    Periodic = 2
}; // первичная/периодическая
enum class TCheckOutcome { NotStated = 0, Fit = 1, Unfit = 2 }; // пригоден/не пригоден

// An inspection before the runs: the external inspection (внешний осмотр) or the functional test
// (опробование).
struct TCheckResult {
    TCheckOutcome Outcome = TCheckOutcome::NotStated;
    std::string Note;
};

// How the Fund knows a reference standard, which decides where the upload names it.
enum class TStandardCategory {
    UnitStandard = 0, // эталон единицы величины, by its registration number (uve)
    InstrumentAsStandard = 1, // СИ, применяемое в качестве эталона, by its number (mieta)
    ApprovedType = 2, // СИ утверждённого типа, by its type's number in ГРСИ and serial (mis)
};
inline constexpr int StandardCategoryCount = 3;

// A reference standard of the laboratory's register, and as a verification used it (the
// verification keeps its own copy: a certificate renewed later does not change an old record).
struct TReferenceStandard {
    std::int64_t Id = 0; // in the register; 0 when not (or no longer) there
    std::string Name;    // "Калибратор давления"
    std::string Type;    // "КД-1"
    TStandardCategory Category = TStandardCategory::ApprovedType;
    std::string Number;      // the type's number in ГРСИ, or the standard's registration number
    std::string Serial;      // заводской номер
    std::string Rank;        // разряд or accuracy, as stated ("2 разряд", "0,02 %")
    std::string Certificate; // the number of its verification certificate or record
    TCalendarDate ValidUntil; // the last day its verification is valid
};

// What a register entry must hold to be kept, each with its message (string-table id).
enum class TStandardProblem {
    NoName,
    NoType,
    NoNumber,
    NumberTooLong, // the Fund takes at most 32 characters
    LatinInRank,   // an instrument-as-standard's number with a Latin letter
    NoSerial,      // an approved-type instrument is named by type and serial
    SerialTooLong, // at most 128 characters
    NoCertificate,
    NoValidUntil,
    TextTooLong, // a name, type, rank or certificate beyond the register's 200 characters
};
std::vector<TStandardProblem> StandardProblems(const TReferenceStandard& standard);
int StandardProblemTextId(TStandardProblem problem);

// Valid on that day: its validity ends after ValidUntil. A standard without a date is not valid.
bool StandardValidOn(const TReferenceStandard& standard, const TCalendarDate& day);
// "Калибратор давления КД-1, зав. № К-778": how messages and the protocol name a standard.
std::string StandardTitle(const TReferenceStandard& standard);

// A correction of the module made between the runs (user correction of a sub-range).
enum class TCorrectionCoefficient {
    ZeroOffset = 0,         // смещение нуля, kPa
    Slope = 1,              // наклон, no unit
    ZeroOffsetRollback = 2, // the zero offset back to its factory value
    SlopeRollback = 3,      // the slope back to its factory value
};
struct TVerifyCorrection {
    TCorrectionCoefficient Coefficient = TCorrectionCoefficient::ZeroOffset;
    int RangeIndex = 0;  // from 0
    double OldValue = 0; // as the module held it before
    double NewValue = 0; // as written
    double Time = 0;     // TDateTime
};

struct TVerificationAdmin {
    std::string ProtocolNumber; // given by the history when first stored; empty before
    // The laboratory's (settings).
    std::string MarkCipher; // условный шифр знака поверки: 1 to 3 capital Cyrillic letters
    // Remembered per module kind (settings), stated for each verification.
    std::string TypeNumber;   // the type's registration number in ГРСИ ("77777-20")
    std::string Modification; // модификация
    std::string MethodTitle;  // the verification method document ("МП 000-2020 ...")
    int IntervalMonths = 0;   // межповерочный интервал; 0: not stated
    // This verification's.
    std::string Owner; // владелец СИ
    TVerificationKind Kind = TVerificationKind::NotStated;
    TCheckResult Inspection;   // внешний осмотр
    TCheckResult Testing;      // опробование
    std::string StickerNumber; // the numbered sticker used as the mark; empty: none
    bool MarkInPassport = false, MarkOnInstrument = false;
    std::string UnfitReasons; // причины непригодности, in the laboratory's words
    std::vector<TReferenceStandard> Standards;
    std::vector<TVerifyCorrection> Corrections; // in the order made
};

inline constexpr int MaxIntervalMonths = 240;

// 1 to 3 capital Cyrillic letters А..Я (U+0410..U+042F; Ё is not among them), nothing else.
bool ValidMarkCipher(const std::string& text);
// Exactly 11 ASCII digits, as the Fund's sticker numbers are.
bool ValidStickerNumber(const std::string& text);
// The number of Unicode characters of a UTF-8 text (the Fund's limits count characters).
std::size_t Utf8Length(const std::string& text);
// Blanks (spaces, tabs, line breaks) off both ends.
std::string TrimBlanks(const std::string& text);
