#include "verification/VerificationRun.h"

#include <algorithm>
#include <cmath>

namespace {

double Span(const TVerifyPlan& plan) {
    return std::fabs(plan.Upper - plan.Lower);
}

// |value| / limit, for finding the worst; the plain magnitude when the limit is unusable.
double Share(double value, double limit) {
    return limit > 0 ? std::fabs(value) / limit : std::fabs(value);
}

} // namespace

TVerificationRun::TVerificationRun(const TVerifyPlan& plan, const TPermissibleError& permissible,
                                   int readingsPerPoint, double settleFraction, TVerifyStage stage)
    : FPlan(plan), FPermissible(permissible),
      FReadingsPerPoint(std::clamp(readingsPerPoint, VerifyMinReadings, VerifyMaxReadings)),
      FSettleFraction(std::isfinite(settleFraction) && settleFraction >= 0
                          ? settleFraction
                          : VerifyDefaultSettleFraction),
      FStage(stage) {}

std::optional<TVerificationRun>
TVerificationRun::Restore(const TVerifyPlan& plan, const TPermissibleError& permissible,
                          int readingsPerPoint, double settleFraction, TVerifyStage stage,
                          const std::vector<TVerifyPointResult>& points) {
    if (points.size() > plan.Points.size())
        return std::nullopt;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TVerifyPointResult& p = points[i];
        // Points are recorded in plan order, one per plan point, so the i-th is plan point i.
        if (p.PlanIndex != i)
            return std::nullopt;
        const TVerifyPlanPoint& planned = plan.Points[i];
        if (p.Nominal != planned.Nominal || p.Falling != planned.Falling)
            return std::nullopt;
        if (!p.Skipped &&
            !(std::isfinite(p.Reference) && std::isfinite(p.Reading) && std::isfinite(p.Spread) &&
              std::isfinite(p.Error) && std::isfinite(p.ReducedError)))
            return std::nullopt;
    }
    TVerificationRun run(plan, permissible, readingsPerPoint, settleFraction, stage);
    run.FPoints = points;
    return run;
}

void TVerificationRun::AddReading(double value) {
    if (!std::isfinite(value)) {
        ClearReadings();
        return;
    }
    FReadings.push_back(value);
    while (FReadings.size() > std::size_t(FReadingsPerPoint))
        FReadings.pop_front();
}

void TVerificationRun::ClearReadings() {
    FReadings.clear();
}

int TVerificationRun::ReadingsHeld() const {
    return int(FReadings.size());
}

bool TVerificationRun::HasReading() const {
    return !FReadings.empty();
}

double TVerificationRun::LiveMean() const {
    if (FReadings.empty())
        return 0;
    // Summed as offsets from the first reading: equal readings give their value exactly, and
    // near-equal ones lose no digits to the size of the pressure.
    const double first = FReadings.front();
    double offsets = 0;
    for (const double value : FReadings)
        offsets += value - first;
    return first + offsets / double(FReadings.size());
}

double TVerificationRun::LiveSpread() const {
    if (FReadings.empty())
        return 0;
    const auto [low, high] = std::minmax_element(FReadings.begin(), FReadings.end());
    return *high - *low;
}

bool TVerificationRun::Settled() const {
    if (ReadingsHeld() < FReadingsPerPoint)
        return false;
    return WithinLimit(LiveSpread(), FSettleFraction * FPermissible.Value, std::fabs(LiveMean()));
}

bool TVerificationRun::Finished() const {
    return CurrentIndex() >= FPlan.Points.size();
}

std::size_t TVerificationRun::CurrentIndex() const {
    // Points are recorded in plan order and Repeat drops only the last one.
    return FPoints.size();
}

const TVerifyPlanPoint& TVerificationRun::CurrentPoint() const {
    return FPlan.Points.at(CurrentIndex());
}

bool TVerificationRun::Record(double reference, double time) {
    if (Finished() || FReadings.empty() || !std::isfinite(reference))
        return false;
    const TVerifyPlanPoint& planned = CurrentPoint();
    TVerifyPointResult result;
    result.PlanIndex = CurrentIndex();
    result.Nominal = planned.Nominal;
    result.Falling = planned.Falling;
    result.Reference = reference;
    result.Reading = LiveMean();
    result.Spread = LiveSpread();
    result.ReadingCount = ReadingsHeld();
    result.Settled = Settled();
    result.Error = result.Reading - reference;
    const double span = Span(FPlan);
    result.ReducedError = span > 0 ? result.Error / span * 100.0 : 0.0;
    result.Pass = WithinLimit(result.Error, FPermissible.Value,
                              std::max(std::fabs(result.Reading), std::fabs(reference)));
    result.Time = time;
    FPoints.push_back(result);
    ClearReadings();
    return true;
}

bool TVerificationRun::Skip(double time) {
    if (Finished())
        return false;
    const TVerifyPlanPoint& planned = CurrentPoint();
    TVerifyPointResult result;
    result.PlanIndex = CurrentIndex();
    result.Nominal = planned.Nominal;
    result.Falling = planned.Falling;
    result.Skipped = true;
    result.Time = time;
    FPoints.push_back(result);
    ClearReadings();
    return true;
}

bool TVerificationRun::Repeat() {
    if (FPoints.empty())
        return false;
    FPoints.pop_back();
    ClearReadings();
    return true;
}

const std::vector<TVerifyPointResult>& TVerificationRun::Points() const {
    return FPoints;
}

std::vector<TVerifyVariation> TVerificationRun::Variations() const {
    std::vector<TVerifyVariation> variations;
    for (const TVerifyPointResult& rising : FPoints) {
        if (rising.Falling || rising.Skipped)
            continue;
        // The falling pass repeats the rising nominals exactly, so they compare equal.
        const auto falling =
            std::find_if(FPoints.begin(), FPoints.end(), [&rising](const TVerifyPointResult& p) {
                return p.Falling && !p.Skipped && p.Nominal == rising.Nominal;
            });
        if (falling == FPoints.end())
            continue;
        TVerifyVariation variation;
        variation.Nominal = rising.Nominal;
        variation.Rising = rising.Reading;
        variation.Falling = falling->Reading;
        variation.Variation = std::fabs(rising.Reading - falling->Reading);
        variation.Pass =
            WithinLimit(variation.Variation, FPermissible.Value,
                        std::max(std::fabs(rising.Reading), std::fabs(falling->Reading)));
        variations.push_back(variation);
    }
    return variations;
}

TVerifyVerdict TVerificationRun::Verdict() const {
    TVerifyVerdict verdict;
    verdict.Complete = !FPlan.Points.empty() && Finished() &&
                       std::none_of(FPoints.begin(), FPoints.end(),
                                    [](const TVerifyPointResult& p) { return p.Skipped; });
    bool pass = verdict.Complete && FPermissible.Value > 0;
    const double limit = FPermissible.Value;
    for (std::size_t i = 0; i < FPoints.size(); ++i) {
        const TVerifyPointResult& p = FPoints[i];
        if (p.Skipped)
            continue;
        pass = pass && p.Pass;
        if (verdict.WorstPoint < 0 ||
            Share(p.Error, limit) > Share(FPoints[std::size_t(verdict.WorstPoint)].Error, limit))
            verdict.WorstPoint = int(i);
    }
    const std::vector<TVerifyVariation> variations = Variations();
    for (std::size_t i = 0; i < variations.size(); ++i) {
        pass = pass && variations[i].Pass;
        if (verdict.WorstVariation < 0 ||
            variations[i].Variation > variations[std::size_t(verdict.WorstVariation)].Variation)
            verdict.WorstVariation = int(i);
    }
    verdict.Pass = pass;
    return verdict;
}
