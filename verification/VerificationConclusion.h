#pragma once

#include "verification/Verification.h"
#include "verification/VerificationAdmin.h"

#include <optional>

// The laboratory's conclusion on a verification: the module is fit for use («пригоден к
// применению») when its final run is complete and passes and neither the external inspection nor
// the functional test found it unfit; an inspection that found it unfit decides on its own.
struct TVerifyConclusion {
    bool Decided = false; // false: the runs are not complete and no inspection decided
    bool Fit = false;
};

TVerifyConclusion Conclusion(const TVerification& v);

// The day of the verification: the day it started.
TCalendarDate VerificationDate(const TVerification& v);

// The last day the verification is valid («действительна до»), by which the next one is due:
// one interval after the verification's day, less a day. Only for a module found fit whose
// interval is stated.
std::optional<TCalendarDate> ValidUntil(const TVerification& v);
