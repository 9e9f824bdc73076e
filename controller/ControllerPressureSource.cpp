/*
 * Turns a pressure controller's signals and last readings into the answers a verification asks of
 * its pressure source. Apply converts a point and passes it on; the signals then set FInLimits,
 * FVenting and FFault, which the queries read. FFault is never cleared here, so after one error no
 * further point is sent, though Vent still goes through.
 */
#include "controller/ControllerPressureSource.h"

#include "controller/ControllerSafety.h"
#include "controller/PressureController.h"

#include <cmath>

TControllerPressureSource::TControllerPressureSource(TPressureController* controller,
                                                     QObject* parent)
    : QObject(parent), FController(controller) {
    connect(FController, &TPressureController::Error, this, &TControllerPressureSource::OnError);
    connect(FController, &TPressureController::InLimitsReached, this,
            &TControllerPressureSource::OnInLimits);
    connect(FController, &TPressureController::VentFinished, this,
            &TControllerPressureSource::OnVentFinished);
}

void TControllerPressureSource::Apply(double nominal, unsigned unitCode) {
    // Cleared before the new setpoint goes out, so that the previous point's report cannot make
    // this one ready.
    FInLimits = false;
    if (!FFault.empty())
        return;
    FController->SetPoint(ControllerConvert(nominal, unitCode, FController->Band().UnitCode));
}

bool TControllerPressureSource::Ready() const {
    // In limits once is not enough: a pressure that leaves its limits again (a leak, a
    // disturbed line) makes the readings no longer the point's.
    return FFault.empty() && FInLimits && FController->LastInLimits();
}

double TControllerPressureSource::Reference(unsigned unitCode) const {
    // NaN stands for "nothing measured yet"; 0 would pass for a real pressure.
    if (!FController->HasReading())
        return NAN;
    return ControllerConvert(FController->LastPressure(), FController->Band().UnitCode, unitCode);
}

void TControllerPressureSource::Vent() {
    FInLimits = false;
    FVenting = true;
    FController->Vent();
}

void TControllerPressureSource::OnError(const TControllerError& error) {
    FInLimits = false;
    // The first error is kept, since later ones may only follow from it.
    if (FFault.empty())
        FFault = error.Text.isEmpty() ? ControllerErrorName(error.Code) : error.Text.toStdString();
}

void TControllerPressureSource::OnInLimits() {
    FInLimits = true;
}

void TControllerPressureSource::OnVentFinished(bool confirmed, const QString& message) {
    FVenting = false;
    emit VentOver(confirmed, message);
}

TVerificationDetails WithControllerReference(TVerificationDetails details,
                                             const QString& identity) {
    if (details.ReferenceName.empty())
        details.ReferenceName = identity.toStdString();
    return details;
}
