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

// The decimal a float was meant to hold, as a double: the module's 0.1f is 0.100000001490116
// when widened, but the module states 0.1. The shortest text that reads back as the same float is
// that decimal. Readings and the module's figures enter the verification this way.
double FloatAsDecimal(float value);

// A computed figure (a product of decimals, a difference of readings) taken to 12 significant
// digits: the binary noise of the arithmetic (0.30000000000000004) goes, every digit a reading or
// a typed figure holds stays.
double Decimal12(double value);

// The decimals of the limit as stated: those of its shortest form at 6 significant digits
// (0.125: 3, 0.06: 2, 250: 0, 0.375031: 6), at most 9.
int LimitDecimals(double limit);

// The decimals in which a run's pressures (nominals, references, readings, errors, variations)
// are shown and judged: enough for the last digit to step by a tenth of the permissible error,
// but not finer than a single-precision reading resolves at the sub-range's widest limit (the
// digits beyond are the float's noise); and never fewer than the limit as stated needs, so that
// the limit itself is shown whole and a value printed equal to it is one that passes.
int VerifyDecimals(const TVerifyPlan& plan, const TPermissibleError& permissible);

// The value (taken to 12 significant digits) rounded half away from zero to `decimals`
// decimals: the figure a run shows, so that the digits printed are those the verdict is judged
// on (0.0505 at 3 decimals is 0.051 here, where a binary rounding would print 0.050).
double RoundDecimal(double value, int decimals);

// The verdict rule, one for every point and every variation at every pressure: the value
// (an error or a variation, taken to 12 significant digits) rounded half away from zero to
// `decimals` decimals is compared with the limit; at the limit passes. With the decimals a run
// shows (TVerificationRun::Decimals, never fewer than LimitDecimals of the limit), what is
// printed never contradicts the verdict: a printed value equal to or below the printed limit
// passes, one above it fails. false for a value or limit that is not finite.
bool WithinLimit(double value, double limit, int decimals);
