#include "verification/PermissibleError.h"

#include "module/ModuleData.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace {

// The decimal a float was meant to hold, as a double: the module's 0.1f is 0.100000001490116 when
// widened, but the module states 0.1. The shortest text that reads back as the same float is that
// decimal.
double FloatAsDecimal(float value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = double(value);
    if (written.ec == std::errc())
        std::from_chars(buffer, written.ptr, result);
    return result;
}

} // namespace

bool MakePermissibleError(double figure, bool inPercent, unsigned figureUnitCode,
                          TPermissibleSource source, const TVerifyPlan& plan,
                          TPermissibleError& out) {
    const double span = std::fabs(plan.Upper - plan.Lower);
    if (!std::isfinite(figure) || figure <= 0 || plan.UnitCode >= kUnitCount ||
        !std::isfinite(span) || span == 0)
        return false;
    if (!inPercent && figureUnitCode >= kUnitCount)
        return false;
    double value = 0;
    if (inPercent) {
        value = figure * span / 100.0;
    } else if (figureUnitCode == plan.UnitCode) {
        value = figure;
    } else {
        // The program's own conversion, so that the limit agrees with the values the window
        // shows in the sub-range's unit.
        if (std::fabs(figure) > double(FLT_MAX))
            return false;
        value = FloatAsDecimal(ConvertPressure(float(figure), figureUnitCode, plan.UnitCode));
    }
    if (!std::isfinite(value) || value <= 0)
        return false;
    TPermissibleError made;
    made.Value = value;
    made.Source = source;
    made.Figure = figure;
    made.FigureInPercent = inPercent;
    made.FigureUnitCode = inPercent ? plan.UnitCode : figureUnitCode;
    out = made;
    return true;
}

bool PermissibleFromModule(float accuracy, unsigned accuracyUnitsCode, std::uint8_t devType,
                           const TVerifyPlan& plan, TPermissibleError& out) {
    // As the information tab reads the code: family 0 always states percent.
    bool inPercent = true;
    if (FamilyCodeSet(devType) && accuracyUnitsCode != 0) {
        if (accuracyUnitsCode != 1)
            return false;
        inPercent = false;
    }
    return MakePermissibleError(FloatAsDecimal(accuracy), inPercent, VerifyPascalUnitCode,
                                TPermissibleSource::Module, plan, out);
}

bool WithinLimit(double error, double limit, double magnitude) {
    if (!std::isfinite(error) || !std::isfinite(limit))
        return false;
    // The readings are the module's single-precision values, rounded by up to half a float's
    // step at the magnitude measured, and the limit went through decimal-to-binary rounding: a
    // value typed or read exactly at the limit must not fail by that rounding. The allowance lies
    // far below any digit the window shows.
    const double allowance = std::fabs(magnitude) * (double(FLT_EPSILON) / 2 + 16 * DBL_EPSILON) +
                             std::fabs(limit) * 1e-9;
    return std::fabs(error) <= limit + allowance;
}
