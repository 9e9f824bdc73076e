/*
 * Carries a verification through its plan one point at a time and judges the result. Live readings
 * gather in a settle window; Record turns them into a result with error and pass flag, Skip leaves
 * a gap, and Repeat takes the last result back. The number of stored results is the only marker of
 * progress: the present point is the plan point at that index. Variations and Verdict keep nothing
 * and work from the stored points on each call.
 */
#include "verification/VerificationRun.h"

#include <algorithm>
#include <cmath>

namespace {

// The limits may run downwards: from 0 to -100 the span is 100.
double Span(const TVerifyPlan& plan) {
    return std::fabs(plan.Upper - plan.Lower);
}

// |value| / limit, for finding the worst; the plain magnitude when the limit is unusable.
double Share(double value, double limit) {
    return limit > 0 ? std::fabs(value) / limit : std::fabs(value);
}

} // namespace

// FReadings is built from FReadingsPerPoint, FSettleFraction and FPermissible, so these must stay
// declared before it in the class: members are initialised in declaration order, whatever the
// order written here.
TVerificationRun::TVerificationRun(const TVerifyPlan& plan, const TPermissibleError& permissible,
                                   int readingsPerPoint, double settleFraction, TVerifyStage stage)
    : FPlan(plan), FPermissible(permissible),
      FReadingsPerPoint(std::clamp(readingsPerPoint, VerifyMinReadings, VerifyMaxReadings)),
      FSettleFraction(std::isfinite(settleFraction) && settleFraction >= 0
                          ? settleFraction
                          : VerifyDefaultSettleFraction),
      FStage(stage), FReadings(FReadingsPerPoint, FSettleFraction * FPermissible.Value) {}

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
        // Compared exactly, so the store must give back each nominal bit for bit; a value rounded
        // on the way makes the whole run be refused.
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

void TVerificationRun::AddReading(double value, double reference) {
    FReadings.Add(value, reference);
}

void TVerificationRun::ClearReadings() {
    FReadings.Clear();
}

int TVerificationRun::ReadingsHeld() const {
    return FReadings.Held();
}

bool TVerificationRun::HasReading() const {
    return FReadings.HasReading();
}

double TVerificationRun::LiveMean() const {
    return FReadings.Mean();
}

double TVerificationRun::LiveSpread() const {
    return FReadings.Spread();
}

double TVerificationRun::LiveReference() const {
    return FReadings.MeanReference();
}

bool TVerificationRun::Settled() const {
    return FReadings.Settled();
}

bool TVerificationRun::HasRecordedPoint() const {
    return std::any_of(FPoints.begin(), FPoints.end(),
                       [](const TVerifyPointResult& p) { return !p.Skipped; });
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
    if (Finished() || !FReadings.HasReading() || !std::isfinite(reference))
        return false;
    const TVerifyPlanPoint& planned = CurrentPoint();
    TVerifyPointResult result;
    result.PlanIndex = CurrentIndex();
    result.Nominal = planned.Nominal;
    result.Falling = planned.Falling;
    result.Reference = reference;
    result.Reading = Decimal12(LiveMean());
    result.Spread = Decimal12(LiveSpread());
    result.ReadingCount = ReadingsHeld();
    result.Settled = Settled();
    // Taken from the stored Reading rather than LiveMean, so that the recorded reading and error
    // belong together. Reading 50.5 against reference 50 gives 0.5, which over a span of 200 is a
    // reduced error of 0.25 %.
    result.Error = Decimal12(result.Reading - reference);
    const double span = Span(FPlan);
    result.ReducedError = span > 0 ? Decimal12(result.Error / span * 100.0) : 0.0;
    result.Pass = WithinLimit(result.Error, FPermissible.Value, Decimals());
    result.Time = time;
    FPoints.push_back(result);
    // Only now, as the result was filled from the window. Readings left in it would be averaged
    // into the next point, taken at another pressure.
    ClearReadings();
    return true;
}

bool TVerificationRun::Skip(double time) {
    if (Finished())
        return false;
    const TVerifyPlanPoint& planned = CurrentPoint();
    // The measured fields keep their zeros and Pass stays false. The result still takes a place in
    // FPoints, which is what moves the run to the next point.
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
    // Dropping the last result is enough to step back: with 5 stored, the present index goes from
    // 5 to 4. A finished run is thereby open again.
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
        // The top nominal is in the plan once and a skipped point has no match, so 5 rising points
        // give at most 4 variations.
        if (falling == FPoints.end())
            continue;
        TVerifyVariation variation;
        variation.Nominal = rising.Nominal;
        variation.Rising = rising.Reading;
        variation.Falling = falling->Reading;
        variation.RisingError = rising.Error;
        variation.FallingError = falling->Error;
        // Errors of 0.03 rising and -0.02 falling give 0.05.
        variation.Variation = Decimal12(std::fabs(rising.Error - falling->Error));
        variation.Pass = WithinLimit(variation.Variation, FPermissible.Value, Decimals());
        variations.push_back(variation);
    }
    return variations;
}

TVerifyVerdict TVerificationRun::Verdict() const {
    TVerifyVerdict verdict;
    // Finished holds for an empty plan, and none_of for an empty list, so without the first test a
    // plan with no points would count as complete.
    verdict.Complete = !FPlan.Points.empty() && Finished() &&
                       std::none_of(FPoints.begin(), FPoints.end(),
                                    [](const TVerifyPointResult& p) { return p.Skipped; });
    bool pass = verdict.Complete && FPermissible.Value > 0;
    const double limit = FPermissible.Value;
    for (std::size_t i = 0; i < FPoints.size(); ++i) {
        const TVerifyPointResult& p = FPoints[i];
        if (p.Skipped) {
            ++verdict.Skipped;
            continue;
        }
        // Counted for information only; an unsettled point does not change pass.
        if (!p.Settled)
            ++verdict.Unsettled;
        pass = pass && p.Pass;
        // The test for -1 comes first so that it never serves as an index. The strict comparison
        // keeps the earliest of equal points.
        if (verdict.WorstPoint < 0 ||
            Share(p.Error, limit) > Share(FPoints[std::size_t(verdict.WorstPoint)].Error, limit))
            verdict.WorstPoint = int(i);
    }
    const std::vector<TVerifyVariation> variations = Variations();
    for (std::size_t i = 0; i < variations.size(); ++i) {
        pass = pass && variations[i].Pass;
        // Compared without Share: variations are absolute already and have one limit in common, so
        // dividing by it would not change their order.
        if (verdict.WorstVariation < 0 ||
            variations[i].Variation > variations[std::size_t(verdict.WorstVariation)].Variation)
            verdict.WorstVariation = int(i);
    }
    verdict.Pass = pass;
    return verdict;
}
