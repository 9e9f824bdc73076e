#pragma once

#include "verification/VerificationAdmin.h"
#include "verification/VerificationRun.h"

#include <cmath>
#include <optional>
#include <string>

// One module's verification: what identifies the module, the conditions, and its runs.

struct TVerifyModuleInfo {
    std::string Kind, Type, Serial, Name, Hardware, Firmware;
    double Accuracy = 0;
    std::string AccuracyUnit;
    int RangeIndex = 0; // the verified sub-range, counted from 0
};

// NAN where not stated.
struct TVerifyConditions {
    double Temperature = NAN, Humidity = NAN, AtmosphericPressure = NAN;
    std::string Operator;
};

// The reference instrument the pressures were set with (settings remembered between runs).
struct TVerifyReferenceInstrument {
    std::string Name, Serial, Certificate; // certificate: number and validity, free text
    std::string Uncertainty; // free text as the operator states it ("0,02 %", "±5 Па")
};

struct TVerification {
    TVerifyModuleInfo Module;
    TVerifyConditions Conditions;
    std::optional<TVerificationRun> AsFound, AsLeft; // as found, then (optional) as left
    double Started = 0;
    std::string Organisation; // who verifies (a setting)
    TVerifyReferenceInstrument Reference;
    TVerificationAdmin Admin; // the record's administrative facts and standards
};

// The verification's result: the as-left run's verdict when there is one, else the as-found
// run's; nullptr when there is no run.
const TVerificationRun* FinalRun(const TVerification& v);
