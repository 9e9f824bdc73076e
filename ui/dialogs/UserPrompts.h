#pragma once

#include <QString>

class QDialog;
class QWidget;
class TfrmEnteringValue;

// A save dialog as the form describes it: its name, title and filter, the folder it opens in
// and the file name it proposes. It asks before an existing file is replaced.
struct TSaveFileRequest {
    QString Name;   // the form's dialog name, e.g. "dlgSaveCheckSeries"
    QString Title;  // "Экспорт данных"
    QString Filter; // "Файл данных (*.csv)"
    QString Folder; // empty: the dialog's own choice
    QString FileName;
};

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
    // Asks where to save; true with the chosen file's path when the operator confirmed.
    virtual bool SaveFileName(QWidget* parent, const TSaveFileRequest& request,
                              QString& fileName) = 0;
    // Asks for a folder, opening in folder (empty: the dialog's own choice); true with the
    // chosen folder's path when the operator confirmed.
    virtual bool ChooseFolder(QWidget* parent, const QString& title, const QString& folder,
                              QString& chosen) = 0;
    // The system's sound: something happened that the operator need not watch for.
    virtual void Beep() = 0;
};

// QMessageBox, QDialog::exec and QFileDialog.
class TMessageBoxPrompts : public IUserPrompts {
public:
    void Warning(QWidget* parent, const QString& text) override;
    void Information(QWidget* parent, const QString& text) override;
    bool OkCancel(QWidget* parent, const QString& text) override;
    bool EnterValue(TfrmEnteringValue& dialog) override;
    int ShowModal(QDialog& dialog) override;
    bool SaveFileName(QWidget* parent, const TSaveFileRequest& request, QString& fileName) override;
    bool ChooseFolder(QWidget* parent, const QString& title, const QString& folder,
                      QString& chosen) override;
    void Beep() override;
};

// The message box prompts shared by every window that was given none.
IUserPrompts& DefaultUserPrompts();
