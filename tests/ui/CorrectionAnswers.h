#pragma once

// The guided correction's wizard answered as the operator answers it, shared by the window's
// tests that correct a module on the way from a failed as-found run to the as-left run.

#include "app/MainWindow.h"
#include "module/ModuleData.h"
#include "ui/dialogs/EnteringValueDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Answers the wizard's entry dialogs in turn: a typed text or a chosen entry.
struct TWizardAnswers {
    struct TAnswer {
        QString Text;
        int Choice = -1;
    };
    std::deque<TAnswer> Answers;
    QStringList Prompts;
    std::function<void(const QString&)> BeforeAnswer;

    bool operator()(TfrmEnteringValue& dialog) {
        dialog.show();
        Prompts << dialog.Prompt();
        if (BeforeAnswer)
            BeforeAnswer(dialog.Prompt());
        if (Answers.empty()) {
            dialog.reject();
            return false;
        }
        const TAnswer answer = Answers.front();
        Answers.pop_front();
        if (answer.Choice >= 0)
            dialog.findChild<QComboBox*>("cbbValue")->setCurrentIndex(answer.Choice);
        else
            dialog.findChild<QLineEdit*>("edtValue")->setText(answer.Text);
        auto* ok = dialog.findChild<QPushButton*>("btnEnter");
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        const bool accepted = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        dialog.hide();
        return accepted;
    }
};

inline int OperationIndex(std::uint8_t devType, std::uint8_t operation) {
    std::vector<std::string> list;
    FillCorrectionOperations(list, devType);
    for (int i = 0; i < int(list.size()); ++i)
        if (CorrectionOperationAt(i, devType) == operation)
            return i;
    return -1;
}

// The guided slope correction of the verify scenario's module as the operator answers it: the
// password, the slope and the guided method; the reference at the upper range value goes into
// the reading dialog once the reading has settled.
inline std::deque<TWizardAnswers::TAnswer> GuidedSlopeAnswers() {
    return {{QStringLiteral("8317")}, {QString(), OperationIndex(0x20, coSlope)}, {QString(), 0}};
}

// The zeroing or correction asked for has been carried out and the measurement goes on.
inline bool CorrectionCarried(TfrmMain& w) {
    return !w.CheckProcess().ZeroingRequested() && !w.CheckProcess().UserCorrectionRequested() &&
           w.CheckProcess().Stage() == 12;
}
