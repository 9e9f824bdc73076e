#pragma once

#include "verification/VerificationAdmin.h"
#include "verification/VerificationRun.h"

#include <cmath>
#include <optional>
#include <string>

// One module's verification: what identifies the module, the conditions, and its runs.

struct TVerifyModuleInfo {
    std::string Model; // the model family ("МД Велтон-04"); empty in older records
    std::string Kind;  // the execution ("Общепромышленное")
    std::string Type;  // the kind of pressure measured
    std::string Serial, Name, Hardware, Firmware;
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

// The same module: serial number, model, execution and kind of pressure (a record made before
// the model was kept matches on the others).
bool SameModule(const TVerifyModuleInfo& a, const TVerifyModuleInfo& b);

// "Годен" / "Не годен".
std::string VerdictText(bool pass);
// "до коррекции" / "после коррекции".
std::string StageText(TVerifyStage stage);
// A run's verdict in one word, the same everywhere it is said: "Годен", "Не годен", or
// "Не завершена" while a plan point is missing or skipped.
std::string VerdictWord(const TVerifyVerdict& verdict);
// The verdict with what qualifies it: the number of points recorded before their readings had
// settled ("Годен; показания не установились в 2 точках"); the word alone when there are none.
std::string VerdictLine(const TVerifyVerdict& verdict);

// The verification's result: the as-left run's verdict when there is one, else the as-found
// run's; nullptr when there is no run.
const TVerificationRun* FinalRun(const TVerification& v);
