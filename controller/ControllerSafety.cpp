/*
 * Decides whether a setpoint fits a band and whether the value read back matches it. The band
 * check runs first inside the setpoint check, so a malformed band allows nothing. Values and
 * limits are compared as plain numbers, so they must already share one unit.
 */
#include "controller/ControllerSafety.h"

#include "module/ModuleData.h"

#include <algorithm>
#include <cmath>

std::string ControllerBandProblem(const TControllerBand& band) {
    if (band.UnitCode >= kUnitCount)
        return "unknown unit code " + std::to_string(band.UnitCode);
    if (!std::isfinite(band.Lower) || !std::isfinite(band.Upper))
        return "the limits must be finite numbers";
    if (!(band.Lower < band.Upper))
        return "the lower limit must lie below the upper limit";
    for (double point : band.PlanPoints)
        if (!std::isfinite(point))
            return "the plan's points must be finite numbers";
    return std::string();
}

double ControllerBandMargin(const TControllerBand& band) {
    // Relative slack for rounding: a band of 0 to 100 gives 1e-7.
    return 1e-9 * std::max({band.Upper - band.Lower, std::fabs(band.Upper), std::fabs(band.Lower)});
}

bool ControllerSetpointAllowed(const TControllerBand& band, double value) {
    if (!ControllerBandProblem(band).empty() || !std::isfinite(value))
        return false;
    const double margin = ControllerBandMargin(band);
    if (value > band.Upper + margin)
        return false; // nothing beyond the upper limit, a plan's point neither
    if (value >= band.Lower - margin)
        return true;
    // Below the lower limit only the plan's own points pass: with limits 10 and 100 and a point at
    // 0, 0 is allowed but 5 is not.
    return std::any_of(band.PlanPoints.begin(), band.PlanPoints.end(),
                       [&](double point) { return std::fabs(point - value) <= margin; });
}

double ControllerConvert(double value, unsigned fromCode, unsigned toCode) {
    if (fromCode >= kUnitCount || toCode >= kUnitCount)
        return std::nan("");
    if (fromCode == toCode)
        return value;
    // Dividing first brings the value to the unit whose factor is 1.
    return value / double(UnitFactor(fromCode)) * double(UnitFactor(toCode));
}

bool ControllerReadbackAgrees(const TControllerBand& band, double sent, double readBack,
                              double tolerance) {
    if (!std::isfinite(readBack))
        return false;
    // The tolerance is a fraction of the span: 0.01 on 0 to 200 accepts a difference of 2.
    return std::fabs(readBack - sent) <= tolerance * (band.Upper - band.Lower);
}
