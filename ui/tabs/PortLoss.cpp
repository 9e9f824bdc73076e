// A port that vanishes during a run (a USB adapter pulled out): the measurement and the
// verification keep what they have, wait for the same port (the name, or the link, it was opened
// by) to come back, reopen it and go on; the operator's stop ends the wait. The leak test ends
// instead (its tab), since a verdict across a gap would be false.

#include "app/MainWindow.h"

#include "ui/UiText.h"
#include "ui/tabs/VerificationTabUi.h"

#include "ui_MainWindow.h"

#include <QLabel>

namespace {

const int TextIdleStatus = 2000;
const int TextPortLostWaiting = 4654;

} // namespace

bool TfrmMain::AwaitPortReturn(TPortWaitRun run) {
    if (FCheck.ErrorCode() != TCheckProcess::ecCommError ||
        !PortFailure(FDeviceType->GetTransaction().Result()))
        return false;
    // The worker holds the failed port: closed, the same name is opened afresh when it returns.
    FComm.Close();
    FPortWaitRun = run;
    const QString text = Res(TextPortLostWaiting).arg(Utf8(FComm.PortName()));
    SetStatusText(text);
    if (run == TPortWaitRun::Check) {
        ui->lblCheckModStatus->setText(text);
    } else {
        // The point's readings before the loss and those after it are not one series: they
        // start over.
        FVerifySession->Reading(false, 0.0f, Now());
        ShowVerifyLive();
        VerifyPage().lblVerifySettle->setText(text);
    }
    FPortWait.Start([this] { return FComm.Open(); }, TPortReturnWait::NoLimit,
                    [this](TPortReturnWait::TOutcome) { RunHandler([this] { PortReturned(); }); });
    UpdateActionStates();
    return true;
}

void TfrmMain::PortReturned() {
    const TPortWaitRun run = std::exchange(FPortWaitRun, TPortWaitRun::None);
    // The run starts again from the check that the module on the line is the connected one.
    if (run == TPortWaitRun::Check)
        StartCheckRun();
    else if (run == TPortWaitRun::Verify)
        StartVerifyCheckRun();
    UpdateActionStates();
}

void TfrmMain::StopPortWait() {
    const TPortWaitRun run = std::exchange(FPortWaitRun, TPortWaitRun::None);
    FPortWait.Cancel();
    if (run == TPortWaitRun::Check) {
        SetCheckIdleView();
        SetStatusText(Res(TextIdleStatus));
    } else if (run == TPortWaitRun::Verify) {
        EndVerifyRun();
    }
    UpdateActionStates();
}
