#pragma once

// Verifications with every fact the Fund's upload needs, for the export's, the register's and the
// CLI's tests: the history's sample verification (as found failing, as left passing) with the
// record's facts, three standards (one of each category) and a correction between the runs.

#include "history/HistorySample.h"
#include "verification/Verification.h"

#include <string>

namespace arshin_sample {

inline TCalendarDate Date(int year, int month, int day) {
    TCalendarDate d;
    d.Year = year;
    d.Month = month;
    d.Day = day;
    return d;
}

inline TReferenceStandard UnitStandard() {
    TReferenceStandard s;
    s.Name = "Эталон единицы давления";
    s.Type = "ЭД-2";
    s.Category = TStandardCategory::UnitStandard;
    s.Number = "3.2.ВЮМ.0023.2019";
    s.Rank = "1 разряд";
    s.Certificate = "С-ВЮМ/01-02-2026/555";
    s.ValidUntil = Date(2027, 1, 31);
    return s;
}

inline TReferenceStandard InstrumentAsStandard() {
    TReferenceStandard s;
    s.Name = "Калибратор давления";
    s.Type = "КД-1";
    s.Category = TStandardCategory::InstrumentAsStandard;
    s.Number = "60661.15.3Р.00535679";
    s.Serial = "К-778";
    s.Rank = "3 разряд";
    s.Certificate = "С-ГП/15-11-2026/123";
    s.ValidUntil = Date(2027, 11, 14);
    return s;
}

inline TReferenceStandard Barometer() {
    TReferenceStandard s;
    s.Name = "Барометр";
    s.Type = "БАММ-1";
    s.Category = TStandardCategory::ApprovedType;
    s.Number = "5738-76";
    s.Serial = "Б-1021";
    s.Rank = "±0,2 кПа";
    s.Certificate = "С-МА/20-06-2026/77";
    s.ValidUntil = Date(2027, 6, 19);
    return s;
}

// Every fact stated; found fit (its as-left run passes) unless unfit, then its as-left run fails
// at every point and the reasons are stated.
inline TVerification Complete(const std::string& serial, double started, bool fit = true) {
    TVerification v = HistorySample::Verification(serial, started);
    if (!fit)
        v.AsLeft.emplace(HistorySample::Run(TVerifyStage::AsLeft, 5, false, 0.5, -1,
                                            started + 30 * HistorySample::Minute));
    TVerificationAdmin& a = v.Admin;
    a.MarkCipher = "АБВ";
    a.TypeNumber = "77777-20";
    a.Modification = "Велтон-04-ДИ";
    a.MethodTitle = "МП 000-2020 Модули давления цифровые. Методика поверки";
    a.IntervalMonths = 12;
    a.Owner = "ООО «Пример-Энерго»";
    a.Kind = TVerificationKind::Periodic;
    a.Inspection = {TCheckOutcome::Fit, ""};
    a.Testing = {TCheckOutcome::Fit, "герметичность в норме"};
    a.MarkInPassport = true;
    a.MarkOnInstrument = false;
    if (!fit)
        a.UnfitReasons = "Основная погрешность превышает допускаемую";
    a.Standards = {UnitStandard(), InstrumentAsStandard(), Barometer()};
    TVerifyCorrection c;
    c.Coefficient = TCorrectionCoefficient::Slope;
    c.RangeIndex = 1;
    c.OldValue = 1.0;
    c.NewValue = double(0.9977f);
    c.Time = started + 20 * HistorySample::Minute;
    a.Corrections = {c};
    return v;
}

} // namespace arshin_sample
