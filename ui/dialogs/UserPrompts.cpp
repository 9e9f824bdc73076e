#include "ui/dialogs/UserPrompts.h"

#include "ui/dialogs/EnteringValueDialog.h"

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

IUserPrompts& DefaultUserPrompts() {
    static TMessageBoxPrompts prompts;
    return prompts;
}
