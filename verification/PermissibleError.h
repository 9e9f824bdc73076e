#pragma once

#include "verification/VerificationPlan.h"

#include <cstdint>

// The limit of permissible error of a sub-range, absolute in the plan's unit.

enum class TPermissibleSource { Module, Operator };

struct TPermissibleError {
    double Value = 0; // absolute, in the plan's unit, > 0
    TPermissibleSource Source = TPermissibleSource::Module;
    double Figure = 0; // as stated: the module's accuracy or the operator's figure
    bool FigureInPercent =
        true; // percent of the span (Upper - Lower); else absolute in FigureUnitCode
    unsigned FigureUnitCode = 0; // unit code of an absolute figure (the module's "Па": the Pa code)
};

// The unit code of the pascal, in which modules state an absolute accuracy.
inline constexpr unsigned VerifyPascalUnitCode = 2;

// false (out untouched) when the figure is not finite or <= 0, a unit code is invalid, the span is
// 0 or not finite, or the result is not a finite value above 0.
bool MakePermissibleError(double figure, bool inPercent, unsigned figureUnitCode,
                          TPermissibleSource source, const TVerifyPlan& plan,
                          TPermissibleError& out);

// The module's own accuracy (command 0's accuracy, "Module.GeneralInfo:AccuracyUnits" code,
// DevType): modules of family 0 or code 0 state percent, code 1 pascal; anything else: false.
bool PermissibleFromModule(float accuracy, unsigned accuracyUnitsCode, std::uint8_t devType,
                           const TVerifyPlan& plan, TPermissibleError& out);

// |error| <= limit, where a value typed exactly at the limit passes: the comparison allows for
// the rounding of the decimal figures in binary (far below any resolution a module shows).
bool WithinLimit(double error, double limit, double magnitude);
