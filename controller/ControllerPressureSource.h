#pragma once

#include "verification/PressureSource.h"
#include "verification/VerificationDetails.h"

#include <QObject>
#include <QString>

#include <string>

class TPressureController;
struct TControllerError;

// A verification's points set by the laboratory's pressure controller, which is also their
// reference instrument: a point's readings count once the controller reports its setpoint in
// limits, and the reference is what the controller measures meanwhile. Any error of the
// controller (no answer, a lost line, the pressure not reached in time) is the run's fault,
// so that the session ends the run instead of waiting for a pressure that will not come.
//
// The controller is connected and configured with the run's band by the front end beforehand;
// the source neither owns nor opens it.
class TControllerPressureSource : public QObject, public IPressureSource {
    Q_OBJECT
public:
    explicit TControllerPressureSource(TPressureController* controller, QObject* parent = nullptr);

    bool SetsPressure() const override { return true; }
    // The nominal goes to the controller in the unit its band was configured with; a plan in
    // another unit is converted.
    void Apply(double nominal, unsigned unitCode) override;
    bool Ready() const override;
    bool MeasuresReference() const override { return true; }
    double Reference(unsigned unitCode) const override;
    void Vent() override;
    std::string Fault() const override { return FFault; }

    // Whether a vent was asked for and has not yet been confirmed or reported as failed.
    bool Venting() const { return FVenting; }

signals:
    // The vent asked for by Vent() is over: confirmed, or not (message: why, in Russian).
    void VentOver(bool confirmed, const QString& message);

private:
    void OnError(const TControllerError& error);
    void OnInLimits();
    void OnVentFinished(bool confirmed, const QString& message);

    TPressureController* FController;
    bool FInLimits = false;
    bool FVenting = false;
    std::string FFault;
};

// The controller is the reference instrument of the points it measures: details that name none
// get its identity (its *IDN?); those that name one keep the operator's.
TVerificationDetails WithControllerReference(TVerificationDetails details, const QString& identity);
