/*
 * Implements the pressure sources that have no reference instrument, the line source passing each
 * nominal on in kPa.
 */
#include "verification/PressureSource.h"

#include "module/ModuleData.h"

#include <cmath>
#include <utility>

namespace {

const unsigned UnitKPa = 0;

} // namespace

double TOperatorPressureSource::Reference(unsigned) const {
    return NAN;
}

TLinePressureSource::TLinePressureSource(std::function<void(double kPa)> apply)
    : FApply(std::move(apply)) {}

// With an empty function both Apply and Vent do nothing; calling it would throw
// std::bad_function_call.
void TLinePressureSource::Apply(double nominal, unsigned unitCode) {
    if (FApply)
        FApply(ConvertPressure(float(nominal), unitCode, UnitKPa));
}

double TLinePressureSource::Reference(unsigned) const {
    return NAN;
}

void TLinePressureSource::Vent() {
    if (FApply)
        FApply(0.0);
}
