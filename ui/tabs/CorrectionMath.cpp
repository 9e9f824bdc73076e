/*
 * Turns readings into a new zero offset or slope for a pressure range, decides whether the value
 * may be used, and words the refusal. The functions share no state: the caller converts readings
 * with ToKpa, checks MeasuredUsable before GuidedSlope, then passes the result to SlopeAccepted or
 * OffsetAccepted and, on refusal, to the matching text function.
 */
#include "ui/tabs/CorrectionMath.h"

#include "module/ModuleData.h"
#include "resources/StringTable.h"

#include <charconv>
#include <cmath>

namespace {

const int MsgSlopeInvalid = 2419;
const int MsgOffsetInvalid = 2420;

// The text with its single printf placeholder (such as "%.6f") replaced by the number with that
// many decimals and a point.
std::string WithNumber(int textId, const std::string& placeholder, int decimals, double value) {
    std::string text = ResString(textId);
    // Fixed notation of the largest double takes 309 digits before the point; with a sign, the
    // point and six decimals that is 317 characters, so the conversion fits.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    const std::string number(buffer, result.ptr);
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), number);
    return text;
}

} // namespace

float ToKpa(float value, unsigned displayUnit) {
    return ConvertPressure(value, displayUnit, KpaUnitCode);
}

float GuidedZeroOffset(float zero, float gain, float measuredKpa, float referenceKpa) {
    // With zero 0.1, gain 2, measured 0.5 and reference 0.1 the offset is 0.1 + 0.4 / 2 = 0.3.
    const long double offset =
        static_cast<long double>(zero) +
        (static_cast<long double>(measuredKpa) - static_cast<long double>(referenceKpa)) /
            static_cast<long double>(gain);
    return static_cast<float>(offset);
}

float GuidedSlope(float gain, float measuredKpa, float referenceKpa) {
    // A gain of 1 that reads 98 at a reference of 100 becomes 1 * 100 / 98 = 1.020408.
    const long double slope =
        static_cast<long double>(gain) *
        (static_cast<long double>(referenceKpa) / static_cast<long double>(measuredKpa));
    return static_cast<float>(slope);
}

bool MeasuredUsable(float measuredKpa) {
    return measuredKpa != 0.0f;
}

bool RollbackNeeded(int factoryValidFlag, double current, double factory) {
    return factoryValidFlag != 0 && current != factory;
}

bool SlopeAccepted(float slope) {
    return SlopeCoefficientValid(slope);
}

bool OffsetAccepted(float offsetKpa, double rangeUrv, double rangeLrv, unsigned rangeUnit) {
    // A unit code the program does not know leaves the limits as stored.
    if (rangeUnit >= kUnitCount)
        return MagnitudeBelow(offsetKpa, rangeUrv, rangeLrv);
    const double urv = ConvertPressure(static_cast<float>(rangeUrv), rangeUnit, KpaUnitCode);
    const double lrv = ConvertPressure(static_cast<float>(rangeLrv), rangeUnit, KpaUnitCode);
    return MagnitudeBelow(offsetKpa, urv, lrv);
}

std::string SlopeRejectedText(float slope) {
    return WithNumber(MsgSlopeInvalid, "%.6f", 6, slope);
}

std::string OffsetRejectedText(float offsetKpa) {
    return WithNumber(MsgOffsetInvalid, "%.3f", 3, offsetKpa);
}
