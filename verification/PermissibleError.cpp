#include "verification/PermissibleError.h"

#include "module/ModuleData.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

double FloatAsDecimal(float value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = double(value);
    if (written.ec == std::errc())
        std::from_chars(buffer, written.ptr, result);
    return result;
}

double Decimal12(double value) {
    if (!std::isfinite(value))
        return value;
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    double result = value;
    if (written.ec == std::errc())
        std::from_chars(buffer, written.ptr, result);
    return result;
}

int LimitDecimals(double limit) {
    if (!std::isfinite(limit) || limit == 0)
        return 0;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(limit),
                                       std::chars_format::fixed, 9);
    if (written.ec != std::errc())
        return 0;
    // Six significant digits of the fixed form, then its trailing zeros dropped.
    const std::string text(buffer, written.ptr);
    const std::size_t point = text.find('.');
    const std::size_t firstDigit = text.find_first_not_of("0.");
    if (point == std::string::npos || firstDigit == std::string::npos)
        return 0;
    double rounded = 0;
    const int significantEnd =
        firstDigit < point ? int(point) - int(firstDigit) : -(int(firstDigit) - int(point) - 1);
    // decimals that keep six significant digits
    int decimals = std::clamp(6 - significantEnd, 0, 9);
    const double scale = std::pow(10.0, decimals);
    rounded = std::round(std::fabs(limit) * scale);
    while (decimals > 0 && std::fmod(rounded, 10.0) == 0) {
        rounded /= 10.0;
        --decimals;
    }
    return decimals;
}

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
        value = Decimal12(figure * span / 100.0);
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

int VerifyDecimals(const TVerifyPlan& plan, const TPermissibleError& permissible) {
    constexpr int MaxDecimals = 9;
    const double limit = permissible.Value;
    if (!(limit > 0) || !std::isfinite(limit))
        return 3;
    // The tolerance keeps a decimal limit such as 0.1 / 10 from rounding to one digit more.
    const int forTenth = int(std::ceil(-std::log10(limit / 10) - 1e-9));
    const double widest = std::max(std::fabs(plan.Lower), std::fabs(plan.Upper));
    int forResolution = MaxDecimals;
    if (widest > 0 && widest < FLT_MAX) {
        const float top = float(widest);
        const double step = double(std::nextafter(top, FLT_MAX)) - double(top);
        forResolution = int(std::floor(-std::log10(step) + 1e-9));
    }
    const int shown = std::clamp(std::min(forTenth, forResolution), 0, MaxDecimals);
    return std::max(shown, LimitDecimals(limit));
}

namespace {

// The value in steps of the last decimal, rounded half away from zero. Taken to 12 digits again
// after scaling, so that a value at half a step (0.1255, held in binary as 0.12549999...)
// rounds as its decimal does.
double DecimalSteps(double value, int decimals) {
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 12));
    return std::round(Decimal12(Decimal12(value) * scale));
}

} // namespace

double RoundDecimal(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    return DecimalSteps(value, decimals) / std::pow(10.0, std::clamp(decimals, 0, 12));
}

bool WithinLimit(double value, double limit, int decimals) {
    if (!std::isfinite(value) || !std::isfinite(limit))
        return false;
    // Both sides in steps of the last decimal: the limit has no more decimals than that, so its
    // own rounding only removes the binary noise of its conversion.
    return std::fabs(DecimalSteps(value, decimals)) <= std::fabs(DecimalSteps(limit, decimals));
}
