#pragma once

#include <QString>

class QDialog;
class QWidget;
class TfrmEnteringValue;

// Every question and message the windows put to the operator goes through this one seam, so
// that GUI tests read and answer them without a modal loop. The windows use the message box
// implementation unless told otherwise.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;

    // Warning box with one OK button: refused input, failed operations.
    virtual void Warning(QWidget* parent, const QString& text) = 0;
    // Information box with one OK button.
    virtual void Information(QWidget* parent, const QString& text) = 0;
    // Information box with OK and Cancel; true on OK.
    virtual bool OkCancel(QWidget* parent, const QString& text) = 0;
    // Shows the entry dialog modally; true when it closed with OK.
    virtual bool EnterValue(TfrmEnteringValue& dialog) = 0;
    // Shows another dialog (the about box) modally; returns its result code.
    virtual int ShowModal(QDialog& dialog) = 0;
};

// QMessageBox and QDialog::exec.
class TMessageBoxPrompts : public IUserPrompts {
public:
    void Warning(QWidget* parent, const QString& text) override;
    void Information(QWidget* parent, const QString& text) override;
    bool OkCancel(QWidget* parent, const QString& text) override;
    bool EnterValue(TfrmEnteringValue& dialog) override;
    int ShowModal(QDialog& dialog) override;
};

// The message box prompts shared by every window that was given none.
IUserPrompts& DefaultUserPrompts();
