#pragma once

#include <vector>

// The points at which a sub-range is verified. Every pressure is in the sub-range's unit (a unit
// code 0..9 of module/ModuleData.h).

enum class TVerifyDirection { Rising, RisingFalling };

struct TVerifyPlanPoint {
    double Nominal = 0;
    bool Falling = false;
};

struct TVerifyPlan {
    double Lower = 0, Upper = 0; // the sub-range's limits
    unsigned UnitCode = 0;       // the sub-range's unit
    TVerifyDirection Direction = TVerifyDirection::Rising;
    // The rising pass, then (RisingFalling) the falling pass: the same nominals in reverse order,
    // the top one once.
    std::vector<TVerifyPlanPoint> Points;
};

inline constexpr int VerifyMinPoints = 2, VerifyMaxPoints = 21, VerifyDefaultPoints = 5;

// count points spread evenly from lower to upper inclusive. false (plan untouched) when count is
// outside 2..21, the limits are not finite or equal, or the unit code is above 9.
bool MakeEvenPlan(double lower, double upper, unsigned unitCode, int count, TVerifyDirection dir,
                  TVerifyPlan& plan);

// The operator's list, in any order; the plan holds it ascending. false (plan untouched) when the
// list is empty or longer than 21, holds a value that is not finite, lies outside the limits
// (beyond a tolerance of a millionth of the span, for values typed rounded) or repeats another
// within that tolerance, or when the limits or the unit code are invalid as above. A value
// within the tolerance outside a limit is taken as the limit.
// Why a list was refused, for the operator's message.
enum class TVerifyListProblem {
    None,
    Count,        // empty, or more than 21 points
    Limits,       // the sub-range's limits or unit code are invalid
    NotFinite,    // a value that is not a number
    OutsideRange, // a value outside the limits
    TooClose,     // two values within a millionth of the span of each other
};
bool MakeListPlan(double lower, double upper, unsigned unitCode,
                  const std::vector<double>& nominals, TVerifyDirection dir, TVerifyPlan& plan,
                  TVerifyListProblem* problem = nullptr);
