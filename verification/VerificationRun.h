#pragma once

#include "verification/PermissibleError.h"
#include "verification/SettleWindow.h"
#include "verification/VerificationPlan.h"

#include <cmath>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

// One pass through a plan: the live readings of the present point, the recorded points, the
// variations and the verdict. Pressures in the plan's unit, times as TDateTime (days since
// 30 December 1899).

enum class TVerifyStage { AsFound, AsLeft }; // "до коррекции" / "после коррекции"

inline constexpr int VerifyMinReadings = 1, VerifyMaxReadings = 30, VerifyDefaultReadings = 5;
// Settled: the spread of the last K readings is at most this fraction of the permissible error.
inline constexpr double VerifyDefaultSettleFraction = 0.1;

struct TVerifyPointResult {
    std::size_t PlanIndex = 0;
    double Nominal = 0;
    bool Falling = false;
    bool Skipped = false;
    double Reference = 0; // what the reference instrument showed
    double Reading = 0;   // mean of the last K sound readings (each the decimal the module sent)
    double Spread = 0;    // max - min of them
    int ReadingCount = 0;
    bool Settled = false;
    double Error = 0;        // Reading - Reference
    double ReducedError = 0; // Error / span * 100 (%)
    bool Pass = false;       // WithinLimit(Error, permissible, the run's decimals)
    double Time = 0;
};

// The variation at a nominal is the difference of the module's readings at the same actual
// pressure, approached from below and from above: the difference of the two passes' errors, so
// that references which differ between the passes do not count as the module's.
struct TVerifyVariation {
    double Nominal = 0;
    double Rising = 0, Falling = 0;           // the readings of the two passes
    double RisingError = 0, FallingError = 0; // their errors
    double Variation = 0;                     // |RisingError - FallingError|
    bool Pass = false;                        // WithinLimit(Variation, permissible, decimals)
};

struct TVerifyVerdict {
    bool Complete = false;   // every plan point recorded (a skipped point leaves it incomplete)
    bool Pass = false;       // Complete and every point and every variation within the limit
    int WorstPoint = -1;     // index into Points() of the largest |Error| / permissible, -1 none
    int WorstVariation = -1; // index into Variations() likewise
    int Unsettled = 0;       // recorded points whose readings had not settled
    int Skipped = 0;         // points skipped
};

class TVerificationRun {
public:
    // readingsPerPoint is held to 1..30; a settleFraction that is not finite or below 0 gives
    // the default.
    TVerificationRun(const TVerifyPlan& plan, const TPermissibleError& permissible,
                     int readingsPerPoint, double settleFraction, TVerifyStage stage);

    // A run rebuilt from stored results (the history): the points in recording order, as
    // Points() gave them. nullopt when they do not fit the plan (plan index out of range, order
    // not the plan's, more points than the plan, a nominal or pass other than the plan point's,
    // a recorded point's values not finite). The results are kept as stored, not recomputed.
    static std::optional<TVerificationRun> Restore(const TVerifyPlan& plan,
                                                   const TPermissibleError& permissible,
                                                   int readingsPerPoint, double settleFraction,
                                                   TVerifyStage stage,
                                                   const std::vector<TVerifyPointResult>& points);

    // Live readings of the present point: only sound readings are fed, each with what the
    // reference instrument showed at the same moment when the program reads one (NAN when the
    // operator states the reference). A value that is not finite counts as unsound and clears
    // the readings, as ClearReadings does (call it when a reading was unsound; Record, Skip and
    // Repeat clear them themselves).
    void AddReading(double value, double reference = NAN);
    void ClearReadings();
    int ReadingsHeld() const; // at most K
    bool HasReading() const;
    double LiveMean() const;   // 0 when none held
    double LiveSpread() const; // 0 when none held
    // The mean of the references fed with the readings held; NAN unless every one had one.
    double LiveReference() const;
    // K readings held, K of at least 2 (a single reading shows no spread, so with K = 1 no
    // reading counts as settled), and their spread at most fraction * permissible.
    bool Settled() const;

    bool Finished() const;            // every plan point recorded or skipped
    std::size_t CurrentIndex() const; // plan index of the present point (plan size when finished)
    const TVerifyPlanPoint& CurrentPoint() const; // only when !Finished()
    // The present point from the readings held; false when none is held, the run is finished or
    // the reference is not finite.
    bool Record(double reference, double time);
    bool Skip(double time); // false when finished
    bool Repeat();          // back to the last recorded or skipped point, dropping its result

    const std::vector<TVerifyPointResult>& Points() const; // in recording order
    std::vector<TVerifyVariation> Variations() const;      // one per nominal measured both ways
    TVerifyVerdict Verdict() const;

    const TVerifyPlan& Plan() const { return FPlan; }
    const TPermissibleError& Permissible() const { return FPermissible; }
    TVerifyStage Stage() const { return FStage; }
    int ReadingsPerPoint() const { return FReadingsPerPoint; }
    // The decimals its pressures are shown and judged in (VerifyDecimals).
    int Decimals() const { return VerifyDecimals(FPlan, FPermissible); }
    // Some point holds a recorded result (not only skipped ones).
    bool HasRecordedPoint() const;
    double SettleFraction() const { return FSettleFraction; }

private:
    TVerifyPlan FPlan;
    TPermissibleError FPermissible;
    int FReadingsPerPoint;
    double FSettleFraction;
    TVerifyStage FStage;
    TSettleWindow FReadings;
    std::vector<TVerifyPointResult> FPoints;
};
