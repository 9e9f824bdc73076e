#pragma once

#include "verification/SettleWindow.h"

#include <QDialog>
#include <QString>

#include <functional>

class IUserPrompts;
class QLabel;
class QLineEdit;
class QPushButton;

// The guided correction's reading: the live reading of the module while the operator sets the
// pressure and types what the reference instrument shows, whether the readings have settled by
// the verification's rule, and what the correction would make of them. OK takes the mean of the
// settled readings with the typed reference; an unsettled pressure is refused, so that no
// coefficient is computed from a pressure still on its way.
class TfrmSettledReading : public QDialog {
    Q_OBJECT

public:
    // What the correction makes of a reading and a reference: the text of the new coefficient
    // and of the reading it will give, or a reason why there is none.
    struct TPreview {
        bool Usable = false;
        QString Coefficient;
        double Reading = 0; // in the display unit
        QString Refusal;    // when not usable
    };
    using TPreviewFunction = std::function<TPreview(double measured, double reference)>;

    // prompts: where the warnings go; null for message boxes. readings: K of the settle rule;
    // spreadLimit: the largest spread that counts as settled, in the display unit.
    TfrmSettledReading(const QString& prompt, const QString& unit, int decimals, int readings,
                       double spreadLimit, TPreviewFunction preview, QWidget* parent = nullptr,
                       IUserPrompts* prompts = nullptr);

    // A reading of the measurement: sound with its value in the display unit, or unsound, which
    // starts the readings over.
    void AddReading(bool sound, double value);
    bool Settled() const { return FWindow.Settled(); }
    const QString& Prompt() const { return FPrompt; }

    // What was taken on OK: the mean of the settled readings and the typed reference.
    double Measured() const { return FMeasured; }
    double Reference() const { return FReference; }

    void accept() override;

private:
    void ShowState();

    IUserPrompts* FPrompts;
    QString FPrompt;
    QString FUnit;
    int FDecimals;
    TSettleWindow FWindow;
    TPreviewFunction FPreview;
    double FMeasured = 0;
    double FReference = 0;
    QLabel* FReading;
    QLabel* FSettle;
    QLabel* FResult;
    QLineEdit* FEdit;
    QPushButton* FOk;
    QPushButton* FCancel;
};
