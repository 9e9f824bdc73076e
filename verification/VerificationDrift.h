#pragma once

#include "verification/Verification.h"

#include <string>
#include <vector>

// The drift of a module over its verifications: for one sub-range, the error that each
// verification's final run found at each nominal, and the permissible error it was held to, all
// in one unit, oldest first. Times are the verifications' starts (TDateTime).

struct TDriftPoint {
    double Time = 0;
    double Error = 0;
};

struct TDriftLine {
    std::string Name; // the nominal as shown, "25": nominals that print alike are one line
    double Nominal = 0;
    std::vector<TDriftPoint> Points; // oldest first
};

struct TDriftLimit {
    double Time = 0;
    double Value = 0; // the permissible error, absolute, > 0
};

struct TVerificationDrift {
    unsigned UnitCode = 0;
    std::vector<TDriftLine> Lines;   // by nominal
    std::vector<TDriftLimit> Limits; // one per verification drawn, oldest first
};

// The verifications of the sub-range rangeIndex that have a final run, in the unit unitCode
// (errors and nominals converted from each run's unit). A nominal measured both ways gives the
// error of larger size; skipped points and errors that are not finite give none.
TVerificationDrift VerificationDrift(const std::vector<TVerification>& verifications,
                                     int rangeIndex, unsigned unitCode);
