/*
 * Puts questions and messages to the operator with Qt's own modal boxes and dialogs, each call
 * returning only once the operator has answered. Whatever has no prompts of its own gets one
 * shared object from DefaultUserPrompts. The file and folder questions write their result only on
 * confirmation.
 */
#include "ui/dialogs/UserPrompts.h"

#include "ui/dialogs/EnteringValueDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

void TMessageBoxPrompts::Warning(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("Предупреждение"), text);
}

void TMessageBoxPrompts::Information(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QStringLiteral("Информация"), text);
}

bool TMessageBoxPrompts::OkCancel(QWidget* parent, const QString& text) {
    return QMessageBox::information(parent, QStringLiteral("Подтверждение"), text,
                                    QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Ok) == QMessageBox::Ok;
}

bool TMessageBoxPrompts::EnterValue(TfrmEnteringValue& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

int TMessageBoxPrompts::ShowModal(QDialog& dialog) {
    return dialog.exec();
}

bool TMessageBoxPrompts::SaveFileName(QWidget* parent, const TSaveFileRequest& request,
                                      QString& fileName) {
    QFileDialog dialog(parent, request.Title, request.Folder, request.Filter);
    dialog.setObjectName(request.Name);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    // A folder that no longer exists is not set as the directory.
    if (!request.Folder.isEmpty() && QDir(request.Folder).exists())
        dialog.setDirectory(request.Folder);
    dialog.selectFile(request.FileName);
    // On Cancel fileName keeps the caller's value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool TMessageBoxPrompts::ChooseFolder(QWidget* parent, const QString& title, const QString& folder,
                                      QString& chosen) {
    const QString path = QFileDialog::getExistingDirectory(
        parent, title, !folder.isEmpty() && QDir(folder).exists() ? folder : QString());
    // getExistingDirectory returns an empty string on Cancel, so chosen stays untouched then.
    if (path.isEmpty())
        return false;
    chosen = path;
    return true;
}

void TMessageBoxPrompts::Beep() {
    QApplication::beep();
}

IUserPrompts& DefaultUserPrompts() {
    // Built at the first call and kept until the program ends, so windows may hold its address. It
    // has no state, which makes sharing it harmless.
    static TMessageBoxPrompts prompts;
    return prompts;
}
