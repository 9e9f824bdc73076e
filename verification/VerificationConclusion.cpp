/*
 * Combines the inspections with the final run into a conclusion, and derives from it the last day
 * a passed verification holds.
 */
#include "verification/VerificationConclusion.h"

TVerifyConclusion Conclusion(const TVerification& v) {
    TVerifyConclusion c;
    // An unfit inspection decides even without a run; one not stated blocks nothing.
    if (v.Admin.Inspection.Outcome == TCheckOutcome::Unfit ||
        v.Admin.Testing.Outcome == TCheckOutcome::Unfit) {
        c.Decided = true;
        return c;
    }
    const TVerificationRun* run = FinalRun(v);
    if (!run)
        return c;
    const TVerifyVerdict verdict = run->Verdict();
    c.Decided = verdict.Complete;
    c.Fit = verdict.Complete && verdict.Pass;
    return c;
}

TCalendarDate VerificationDate(const TVerification& v) {
    return CalendarDateOf(v.Started);
}

std::optional<TCalendarDate> ValidUntil(const TVerification& v) {
    const TVerifyConclusion c = Conclusion(v);
    if (!c.Decided || !c.Fit || v.Admin.IntervalMonths <= 0 ||
        v.Admin.IntervalMonths > MaxIntervalMonths)
        return std::nullopt;
    // Started on 15 March 2023 with 12 months, it holds until 14 March 2024. AddDays passes an
    // invalid date on, so one check afterwards is enough.
    const TCalendarDate last = AddDays(AddMonths(VerificationDate(v), v.Admin.IntervalMonths), -1);
    if (!last.Valid())
        return std::nullopt;
    return last;
}
