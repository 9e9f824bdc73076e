#pragma once

#include "verification/Verification.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class IUserPrompts;
class QLabel;
class QLineEdit;
class QPushButton;

// What the operator states about a verification besides its runs: who verifies, the reference
// instrument the pressures were set with, who carried it out and the conditions it was made in.
struct TVerificationDetails {
    std::string Organisation;
    std::string ReferenceName, ReferenceSerial, ReferenceCertificate, ReferenceUncertainty;
    TVerifyConditions Conditions; // the operator's name included; NAN: not stated
    TVerificationAdmin Admin;     // the record's facts and the standards used
};

// The limits a stated condition is held to; a figure outside them is a typing error.
inline constexpr double DetailsMinTemperature = -50, DetailsMaxTemperature = 60;
inline constexpr double DetailsMinHumidity = 0, DetailsMaxHumidity = 100;
inline constexpr double DetailsMinPressureKPa = 50, DetailsMaxPressureKPa = 120;

// A condition as typed: an empty text is "not stated" (NAN); otherwise a number in the
// operator's notation (the locale's separator or a point) within [min, max]. False for anything
// else.
bool ParseCondition(const QString& text, double min, double max, double& value);

// The details of a verification for editing. OK checks the conditions: a malformed or
// out-of-range figure is named in a warning, its field gets the focus and the dialog stays open.
// Enter is OK, Escape cancels.
class TfrmVerificationDetails : public QDialog {
    Q_OBJECT

public:
    // prompts: where the warnings go; null for message boxes.
    explicit TfrmVerificationDetails(QWidget* parent = nullptr, IUserPrompts* prompts = nullptr);

    void SetDetails(const TVerificationDetails& details);
    // A reading of the barometric module on the line: shown beside the atmospheric pressure, and
    // taken into its field when the field is empty and the reading within the field's limits.
    void ProposeAtmosphericPressure(double kPa);
    // What was accepted; read after OK.
    const TVerificationDetails& Details() const { return FDetails; }
    // The record's facts are stated in a dialog of their own: the register to choose standards
    // from there, and the day they must be valid on.
    void SetRegister(const std::vector<TReferenceStandard>& registered, const TCalendarDate& day);

    void accept() override;

private:
    bool ReadCondition(QLineEdit* edit, double min, double max, int messageId, double& value);
    void RecordClicked();

    IUserPrompts* FPrompts;
    TVerificationDetails FDetails;
    QLineEdit* FOrganisation;
    QLineEdit* FReferenceName;
    QLineEdit* FReferenceSerial;
    QLineEdit* FReferenceCertificate;
    QLineEdit* FReferenceUncertainty;
    QLineEdit* FOperator;
    QLineEdit* FTemperature;
    QLineEdit* FHumidity;
    QLineEdit* FPressure;
    QLabel* FBarometer;
    QPushButton* FOk;
    QPushButton* FCancel;
    QPushButton* FRecord;
    std::vector<TReferenceStandard> FRegistered;
    TCalendarDate FDay;
    TVerificationAdmin FAdmin; // as the record's dialog last took them
};
