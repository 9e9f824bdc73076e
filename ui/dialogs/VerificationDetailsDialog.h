#pragma once

#include "controller/ControllerSettings.h"
#include "verification/VerificationDetails.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class IUserPrompts;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

    // The laboratory's pressure controller that sets the points (none: the operator does):
    // the choice shown, and the lines offered (serial ports, and in demo mode the built-in
    // controller's line).
    void SetController(const std::optional<TControllerSettings>& chosen, const QStringList& lines);
    // What was accepted; read after OK.
    const std::optional<TControllerSettings>& Controller() const { return FController; }

    void accept() override;

private:
    QGroupBox* BuildControllerGroup();
    void UpdateControllerEnabling();
    // The choice as typed; false (a warning shown, the line focused) when it cannot be used.
    bool ReadController(std::optional<TControllerSettings>& chosen);

    bool ReadCondition(QLineEdit* edit, TVerifyCondition condition, int messageId, double& value);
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
    QComboBox* FControllerProfile = nullptr;
    QComboBox* FControllerLine = nullptr;
    std::optional<TControllerSettings> FController;
};
