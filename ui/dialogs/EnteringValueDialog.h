#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IUserPrompts;
class QKeyEvent;
class QLineEdit;
namespace Ui {
class TfrmEnteringValue;
}

// Number entry, shared by every edit that takes a number from the keyboard: true for the
// locale's decimal separator, backspace, "+", "-", the digits and "E"/"e". Where a sign or the
// exponent letter stands is left to the conversion.
bool IsFloatKey(QChar key);
// A typed number in the operator's notation: the locale's decimal separator (a point is taken
// as one too), no group separators, an optional exponent. False for anything else, and for a
// number a 32-bit float cannot hold.
bool ParseLocaleFloat(const QString& text, float& value);
// The same notation read as the decimal typed, in double precision (0.3 stays 0.3): for figures
// that enter a verification's record. False for a number that is not finite.
bool ParseLocaleDouble(const QString& text, double& value);
// The key filter of a number field: drops the characters a number cannot hold and turns a typed
// point into the locale's decimal separator (the numeric keypad and habit type a point under a
// comma locale); editing keys and shortcuts pass. True when the key was taken.
bool FilterFloatKey(QLineEdit& edit, const QKeyEvent& event);

// FilterFloatKey as an event filter for the line edit it is installed on (and owned by).
class TFloatKeyFilter : public QObject {
public:
    explicit TFloatKeyFilter(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FEdit;
};
// Replaces the first "." of the text by the locale's decimal separator (later dots stay), so a
// number formatted with a point can be shown where the operator may copy or edit it.
void DotToDecimalSeparator(QString& text);

// Asks the operator for one thing: a number, a password or a choice from a list. The caller
// sets the mode, title and prompt, shows the dialog modally (through IUserPrompts::EnterValue)
// and reads the result of the mode only after OK. Every show starts from an empty entry (or the
// proposed value of a number entry) and the mode's result cleared.
class TfrmEnteringValue : public QDialog {
    Q_OBJECT

public:
    enum TEnterMode : std::uint8_t { emValue = 0, emPassword = 1, emChoice = 2 };

    // prompts: where the dialog's warnings go; null for message boxes.
    explicit TfrmEnteringValue(QWidget* parent = nullptr, IUserPrompts* prompts = nullptr);
    ~TfrmEnteringValue() override;

    TEnterMode Mode() const { return FMode; }
    void SetMode(TEnterMode mode) { FMode = mode; }
    const QString& Prompt() const { return FPrompt; }
    void SetPrompt(const QString& prompt) { FPrompt = prompt; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    // The choices of emChoice, not owned: the caller keeps the list alive while the dialog may
    // show it and sets null again after use.
    void SetChoiceList(const std::vector<std::string>* list) { FChoiceList = list; }
    // A value the number entry proposes, selected so that typing replaces it; empty for none.
    void SetProposedText(const QString& text) { FProposedText = text; }
    // Enter takes the entry as OK does and Escape cancels, wherever the focus is in the dialog
    // (a focused Cancel button still cancels). Off by default: the program's other entries
    // close only by their buttons.
    void SetKeysConfirm(bool on) { FKeysConfirm = on; }

    float Value() const { return FValue; }
    // The same value as the decimal typed, in double precision.
    double ExactValue() const { return FExactValue; }
    const QString& Password() const { return FPassword; }
    std::uint8_t ChoiceIndex() const { return FChoiceIndex; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void btnEnterClick();
    // true when the key press must not reach the edit.

    std::unique_ptr<Ui::TfrmEnteringValue> ui;
    IUserPrompts* FPrompts;
    TEnterMode FMode = emValue;
    QString FPrompt;
    QString FTitle;
    const std::vector<std::string>* FChoiceList = nullptr;
    QString FProposedText;
    float FValue = 0.0f;
    double FExactValue = 0.0;
    QString FPassword;
    std::uint8_t FChoiceIndex = 0;
    bool FKeysConfirm = false;
};
