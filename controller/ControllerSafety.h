#pragma once

#include <string>
#include <vector>

// The rules that keep a controller within what the module under verification may see, whatever
// the model family. Plain C++ without Qt.
//
// The band is the sub-range under verification, as the caller gives it, plus the plan's own
// points (an operator's list may hold a point below the sub-range's lower limit), never
// anything beyond the upper limit. A setpoint outside it is never sent.

struct TControllerBand {
    double Lower = 0.0; // the sub-range's limits, in UnitCode
    double Upper = 0.0;
    unsigned UnitCode = 0;          // a unit code of module/ModuleData.h
    std::vector<double> PlanPoints; // the plan's nominals, in UnitCode
};

// Empty when the band can be used; else why not (English, for a log or a programming error).
std::string ControllerBandProblem(const TControllerBand& band);

// The margin both limits allow for: the rounding of a plan computed from them (a nominal of
// lower + k * (upper - lower) / n may land an ulp beyond the limit).
double ControllerBandMargin(const TControllerBand& band);

// Whether value (in the band's unit) may be commanded: within [Lower, Upper], or one of the
// plan's points that is not beyond Upper; both within the margin.
bool ControllerSetpointAllowed(const TControllerBand& band, double value);

// value from one unit code to another through the module's unit factors, in double precision;
// value itself when the codes are equal.
double ControllerConvert(double value, unsigned fromCode, unsigned toCode);

// Whether a setpoint read back agrees with the one sent: within tolerance × the band's span
// (both in the band's unit), which covers the controller's own rounding of what it was sent.
bool ControllerReadbackAgrees(const TControllerBand& band, double sent, double readBack,
                              double tolerance);
