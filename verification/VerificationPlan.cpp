#include "verification/VerificationPlan.h"

#include "module/ModuleData.h"

#include <algorithm>
#include <cmath>

namespace {

bool LimitsValid(double lower, double upper, unsigned unitCode) {
    return std::isfinite(lower) && std::isfinite(upper) && lower != upper &&
           std::isfinite(upper - lower) && unitCode < kUnitCount;
}

// The falling pass: the rising nominals but the top one, from the top down.
void AddFallingPass(TVerifyPlan& plan) {
    const std::size_t rising = plan.Points.size();
    for (std::size_t i = rising; i-- > 1;) {
        plan.Points.push_back({plan.Points[i - 1].Nominal, true});
    }
}

TVerifyPlan NewPlan(double lower, double upper, unsigned unitCode, TVerifyDirection dir) {
    TVerifyPlan plan;
    plan.Lower = lower;
    plan.Upper = upper;
    plan.UnitCode = unitCode;
    plan.Direction = dir;
    return plan;
}

} // namespace

bool MakeEvenPlan(double lower, double upper, unsigned unitCode, int count, TVerifyDirection dir,
                  TVerifyPlan& plan) {
    if (count < VerifyMinPoints || count > VerifyMaxPoints || !LimitsValid(lower, upper, unitCode))
        return false;
    TVerifyPlan made = NewPlan(lower, upper, unitCode, dir);
    const int steps = count - 1;
    for (int i = 0; i <= steps; ++i) {
        // Weighted from both ends, so that the ends are the limits exactly and the middle of a
        // 0..100 span is 50, not 50.000000000000007.
        const double nominal = (lower * (steps - i) + upper * i) / steps;
        made.Points.push_back({nominal, false});
    }
    if (dir == TVerifyDirection::RisingFalling)
        AddFallingPass(made);
    plan = std::move(made);
    return true;
}

bool MakeListPlan(double lower, double upper, unsigned unitCode,
                  const std::vector<double>& nominals, TVerifyDirection dir, TVerifyPlan& plan,
                  TVerifyListProblem* problem) {
    const auto refuse = [problem](TVerifyListProblem why) {
        if (problem)
            *problem = why;
        return false;
    };
    if (nominals.empty() || nominals.size() > std::size_t(VerifyMaxPoints))
        return refuse(TVerifyListProblem::Count);
    if (!LimitsValid(lower, upper, unitCode))
        return refuse(TVerifyListProblem::Limits);
    // Typed values are rounded to the decimals the operator sees: one a millionth of the span
    // beyond a limit is that limit.
    const double tolerance = std::fabs(upper - lower) * 1e-6;
    const double low = std::min(lower, upper), high = std::max(lower, upper);
    std::vector<double> sorted;
    for (const double value : nominals) {
        if (!std::isfinite(value))
            return refuse(TVerifyListProblem::NotFinite);
        if (value < low - tolerance || value > high + tolerance)
            return refuse(TVerifyListProblem::OutsideRange);
        sorted.push_back(std::clamp(value, low, high));
    }
    // "Rising" runs from the lower limit to the upper one.
    if (lower < upper)
        std::sort(sorted.begin(), sorted.end());
    else
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (std::fabs(sorted[i] - sorted[i - 1]) <= tolerance)
            return refuse(TVerifyListProblem::TooClose);
    }
    TVerifyPlan made = NewPlan(lower, upper, unitCode, dir);
    for (const double value : sorted)
        made.Points.push_back({value, false});
    if (dir == TVerifyDirection::RisingFalling)
        AddFallingPass(made);
    plan = std::move(made);
    if (problem)
        *problem = TVerifyListProblem::None;
    return true;
}
