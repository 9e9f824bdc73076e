#include "verification/VerificationDrift.h"

#include "module/ModuleData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace {

// The factor that takes a value in one unit to the other, from the module's own conversion,
// which works on its 32-bit floats: seven digits, as the module's readings have them. 0 when
// either code is no unit (a damaged record): its run is left out.
double UnitFactor(unsigned from, unsigned to) {
    const double factor = double(ConvertPressure(1.0f, from, to));
    return std::isfinite(factor) && factor > 0 ? factor : 0.0;
}

// The nominal as shown, in the C notation whatever the process locale: nominals that print
// alike are one.
std::string NominalText(double nominal) {
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, nominal, std::chars_format::general, 6);
    const std::string shown(text, end.ec == std::errc() ? end.ptr : text);
    return shown == "-0" ? std::string("0") : shown;
}

} // namespace

TVerificationDrift VerificationDrift(const std::vector<TVerification>& verifications,
                                     int rangeIndex, unsigned unitCode) {
    TVerificationDrift drift;
    drift.UnitCode = unitCode;
    std::vector<const TVerification*> byDate;
    for (const TVerification& v : verifications) {
        if (v.Module.RangeIndex == rangeIndex && FinalRun(v))
            byDate.push_back(&v);
    }
    std::stable_sort(
        byDate.begin(), byDate.end(),
        [](const TVerification* a, const TVerification* b) { return a->Started < b->Started; });
    std::map<std::string, TDriftLine> lines;
    for (const TVerification* v : byDate) {
        const TVerificationRun& run = *FinalRun(*v);
        const double factor = UnitFactor(run.Plan().UnitCode, unitCode);
        if (factor == 0.0)
            continue;
        const double limit = run.Permissible().Value * factor;
        if (std::isfinite(limit) && limit > 0)
            drift.Limits.push_back({v->Started, limit});
        std::map<std::string, const TVerifyPointResult*> worst;
        for (const TVerifyPointResult& point : run.Points()) {
            if (point.Skipped || !std::isfinite(point.Error))
                continue;
            const TVerifyPointResult*& held = worst[NominalText(point.Nominal * factor)];
            if (!held || std::fabs(point.Error) > std::fabs(held->Error))
                held = &point;
        }
        for (const auto& [name, point] : worst) {
            const double error = point->Error * factor;
            if (!std::isfinite(error))
                continue;
            TDriftLine& line = lines[name];
            if (line.Name.empty()) {
                line.Name = name;
                line.Nominal = point->Nominal * factor;
            }
            line.Points.push_back({v->Started, error});
        }
    }
    for (auto& entry : lines)
        drift.Lines.push_back(std::move(entry.second));
    std::stable_sort(
        drift.Lines.begin(), drift.Lines.end(),
        [](const TDriftLine& a, const TDriftLine& b) { return a.Nominal < b.Nominal; });
    return drift;
}
