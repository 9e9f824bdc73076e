// The verification tab's shortcuts through a verification the operator drives by hand: a point
// that records itself once its readings have settled, the guided slope correction started from
// the tab after a failed as-found run (it leaves the tab ready for the as-left run), and every
// file of the verification saved into one folder at once.
//
// A point that records itself still needs a reference the laboratory can sign. A source with a
// reference instrument of its own (a pressure controller) gives it; otherwise the operator
// states it as soon as the pressure is set (Enter, the figure the reference instrument shows,
// Enter), and the module's readings count only from then on: the point is recorded with that
// figure once they have settled, with a sound. The nominal is never taken in its place: a
// pressure set by hand is near the nominal, not at it.

#include "app/MainWindow.h"

#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/dialogs/VerificationFiles.h"
#include "ui/tabs/VerificationTabUi.h"
#include "verification/PermissibleError.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

namespace {

const int TextValueTitle = 3007;
const int TextReferencePrompt = 4098;
const int MsgFarReference = 4302;
const int TextUp = 4079;
const int TextDown = 4080;
const int TextSaveAll = 4470;
const int TextAutoRecord = 4477;
const int TextAwaitReference = 4478;
const int TextAutoRecordHint = 4479;
const int TextCorrectSlope = 4480;

const char AutoRecordKey[] = "General:VerifyAutoRecord";

QString Figure(double value, int decimals) {
    QString text = FormatFixed(RoundDecimal(value, decimals), decimals);
    DotToDecimalSeparator(text);
    return text;
}

} // namespace

void TfrmMain::InitVerifyFlow() {
    TVerificationTabUi& v = *FVerifyUi;
    v.actVerifySaveAll = new QAction(Res(TextSaveAll), this);
    v.actVerifySaveAll->setObjectName(QStringLiteral("actVerifySaveAll"));
    connect(v.actVerifySaveAll, &QAction::triggered, this,
            Handler([this] { actVerifySaveAllExecute(); }));
    v.actVerifyCorrectSlope = new QAction(Res(TextCorrectSlope), this);
    v.actVerifyCorrectSlope->setObjectName(QStringLiteral("actVerifyCorrectSlope"));
    connect(v.actVerifyCorrectSlope, &QAction::triggered, this,
            Handler([this] { actVerifyCorrectSlopeExecute(); }));
}

// Below the run's verdict, in the column that has the height: the option of the next run, the
// correction a failed run calls for, and the files of the verification.
void TfrmMain::BuildVerifyFlowControls(QBoxLayout* right) {
    TVerificationTabUi& v = *FVerifyUi;
    QWidget* page = v.tsVerification;
    v.chkVerifyAutoRecord = new QCheckBox(Res(TextAutoRecord), page);
    v.chkVerifyAutoRecord->setObjectName(QStringLiteral("chkVerifyAutoRecord"));
    v.chkVerifyAutoRecord->setToolTip(Res(TextAutoRecordHint));
    // Only "1" turns it on: a value edited into the file by hand is no choice of the operator.
    v.chkVerifyAutoRecord->setChecked(StoredText(FAppSettings, AutoRecordKey) == "1");
    connect(v.chkVerifyAutoRecord, &QCheckBox::toggled, this, Handler([this] {
                FAppSettings.SetString(AutoRecordKey,
                                       FVerifyUi->chkVerifyAutoRecord->isChecked() ? "1" : "0");
                SaveSettingsNow({AutoRecordKey});
            }));
    v.btnVerifyCorrectSlope = new QPushButton(page);
    v.btnVerifyCorrectSlope->setObjectName(QStringLiteral("btnVerifyCorrectSlope"));
    BindButton(v.btnVerifyCorrectSlope, v.actVerifyCorrectSlope);
    v.btnVerifyCorrectSlope->setVisible(VerifySlopeOffered());
    v.btnVerifySaveAll = new QPushButton(page);
    v.btnVerifySaveAll->setObjectName(QStringLiteral("btnVerifySaveAll"));
    BindButton(v.btnVerifySaveAll, v.actVerifySaveAll);
    auto* row = new QHBoxLayout;
    row->addWidget(v.chkVerifyAutoRecord);
    row->addStretch(1);
    row->addWidget(v.btnVerifyCorrectSlope);
    row->addWidget(v.btnVerifySaveAll);
    right->addLayout(row);

    // The option with the configuration, the rest after the run's buttons.
    QWidget::setTabOrder(v.cbbVerifyPermUnit, v.chkVerifyAutoRecord);
    QWidget::setTabOrder(v.chkVerifyAutoRecord, v.btnVerifyDetails);
    QWidget::setTabOrder(v.lvVerifyPoints, v.btnVerifyCorrectSlope);
    QWidget::setTabOrder(v.btnVerifyCorrectSlope, v.btnVerifySaveAll);
    QWidget::setTabOrder(v.btnVerifySaveAll, v.btnVerifyExportCsv);
}

void TfrmMain::UpdateVerifyFlowActions(bool idle, bool anyRecorded) {
    TVerificationTabUi& v = *FVerifyUi;
    v.actVerifySaveAll->setEnabled(idle && anyRecorded);
    // The option belongs to the next run: a run keeps the one it started with.
    if (v.chkVerifyAutoRecord)
        v.chkVerifyAutoRecord->setEnabled(idle);
    const bool slope = VerifySlopeOffered();
    // A process still ending when this is asked is waited for by the action itself.
    v.actVerifyCorrectSlope->setEnabled(slope);
    if (v.btnVerifyCorrectSlope)
        v.btnVerifyCorrectSlope->setVisible(slope);
}

bool TfrmMain::VerifyAutoRecordChosen() {
    return VerifyPage().chkVerifyAutoRecord->isChecked();
}

bool TfrmMain::VerifyReferenceAwaited() const {
    const TVerificationRun* run = ActiveVerifyRun();
    return run && !run->Finished() && FVerifySession->Setup().AutoRecord &&
           !FVerifySession->Source().MeasuresReference() && !FVerifySession->ReferenceStated();
}

QString TfrmMain::VerifyAwaitText() const {
    return VerifyReferenceAwaited() ? Res(TextAwaitReference) : QString();
}

bool TfrmMain::AskVerifyReference(double& reference) {
    const TVerificationRun* run = ActiveVerifyRun();
    if (!run || run->Finished())
        return false;
    const int decimals = run->Decimals();
    const TVerifyPlanPoint point = run->CurrentPoint();
    const std::size_t index = run->CurrentIndex();
    const QString unit = Utf8(UnitText(run->Plan().UnitCode));
    TfrmEnteringValue dialog(this, FPrompts);
    dialog.SetMode(TfrmEnteringValue::emValue);
    dialog.SetTitle(Res(TextValueTitle));
    dialog.SetPrompt(Res(TextReferencePrompt)
                         .arg(Figure(point.Nominal, decimals) + QLatin1Char(' ') +
                                  Res(point.Falling ? TextDown : TextUp),
                              unit));
    dialog.SetProposedText(Figure(point.Nominal, decimals));
    // Typed and confirmed at the keyboard: Enter takes it, Escape leaves the point waiting.
    dialog.SetKeysConfirm(true);
    if (!FPrompts->EnterValue(dialog))
        return false;
    // The run may have ended, or moved on, while the dialog was open.
    const auto samePoint = [this, index] {
        const TVerificationRun* now = ActiveVerifyRun();
        return now && !now->Finished() && now->CurrentIndex() == index;
    };
    if (!samePoint())
        return false;
    reference = dialog.ExactValue();
    // A reference far from what the point can be is a slip more often than a finding.
    if (FVerifySession->CheckReference(reference) != TReferenceCheck::Plausible) {
        QString typed = QString::number(reference, 'g', 12);
        DotToDecimalSeparator(typed);
        if (!FPrompts->OkCancel(
                this, Res(MsgFarReference).arg(typed, unit, Figure(point.Nominal, decimals))))
            return false;
        if (!samePoint())
            return false;
    }
    return true;
}

void TfrmMain::AfterVerifyReading(std::size_t pointsBefore) {
    const TVerificationRun* run = ActiveVerifyRun();
    if (run && run->Points().size() != pointsBefore) {
        // Recorded by itself: the operator, setting the next pressure, hears it.
        FPrompts->Beep();
        VerifyPointChanged();
        return;
    }
    ShowVerifyLive();
}

void TfrmMain::actVerifySaveAllExecute() {
    TVerificationFileTarget target;
    if (PrepareVerifyFiles(target))
        SaveVerificationSet(target, *FVerifySession->Present());
}

// ---------------------------------------------------------------------------------------------
// The slope correction between the runs

// Offered while the tab is idle after an as-found run that is complete and failed, before any
// correction is recorded and any as-left run made, with the verified module connected.
bool TfrmMain::VerifySlopeOffered() const {
    const std::optional<TVerification>& v = FVerifySession->Present();
    if (FVerifySession->Active() || FVerifySlopeStep != TVerifySlopeStep::None || !v ||
        !v->AsFound || (v->AsLeft && v->AsLeft->HasRecordedPoint()) ||
        !v->Admin.Corrections.empty() || FConnectState != 2)
        return false;
    const TVerifyVerdict verdict = v->AsFound->Verdict();
    return verdict.Complete && !verdict.Pass &&
           StoredText(FModuleData, "Module.GeneralInfo:Serial") == v->Module.Serial;
}

void TfrmMain::actVerifyCorrectSlopeExecute() {
    if (!VerifySlopeOffered() || AnyProcessRunning())
        return;
    const int range = FVerifySession->Present()->Module.RangeIndex;
    const std::string unitKey = RangeKey(unsigned(range) + 1, "RangeUnits");
    if (range < 0 || range >= ui->cbbCheckModRange->count() || !FModuleData.IsSet(unitKey))
        return;
    // The measurement of the verified sub-range in its own unit, as the operator would set it
    // on the measurement tab, which stays in front while the measurement runs.
    ActivatePage(ui->tsCheck);
    ui->cbbCheckModRange->setCurrentIndex(range);
    ui->cbbCheckPressureUnits->setCurrentIndex(int(FModuleData.GetUnsigned(unitKey)));
    FVerifySlopeStep = TVerifySlopeStep::Measuring;
    UpdateVerifyActions();
    try {
        actCheckProcessStartStopExecute();
    } catch (...) {
        EndVerifySlope(false);
        throw;
    }
    if (!FCheck.Running())
        EndVerifySlope(false);
}

void TfrmMain::ContinueVerifySlope(TProcessEvent event, int notice, bool corrected) {
    if (FVerifySlopeStep == TVerifySlopeStep::None)
        return;
    if (event == evStop || event == evFail) {
        EndVerifySlope(corrected || FVerifySlopeStep == TVerifySlopeStep::StoppingCorrected);
        return;
    }
    if (corrected && FVerifySlopeStep == TVerifySlopeStep::Carrying) {
        FVerifySlopeStep = TVerifySlopeStep::StoppingCorrected;
        FCheck.RequestStop();
        return;
    }
    if (event != evContinue)
        return;
    if (notice == TCheckProcess::ntBecameSound && FVerifySlopeStep == TVerifySlopeStep::Measuring) {
        // The wizard's dialogs are modal: they open once this event is done with.
        FVerifySlopeStep = TVerifySlopeStep::Wizard;
        QMetaObject::invokeMethod(this, Handler([this] { RunVerifySlopeWizard(); }),
                                  Qt::QueuedConnection);
    } else if (notice == TCheckProcess::ntCorrectionFailed &&
               FVerifySlopeStep == TVerifySlopeStep::Carrying) {
        // The module refused it (and the warning said so): the as-found stage stays.
        FVerifySlopeStep = TVerifySlopeStep::Stopping;
        FCheck.RequestStop();
    }
}

void TfrmMain::RunVerifySlopeWizard() {
    if (FVerifySlopeStep != TVerifySlopeStep::Wizard)
        return;
    RunUserCorrection(true);
    // The measurement may have ended while the wizard was open, and this flow with it.
    if (FVerifySlopeStep != TVerifySlopeStep::Wizard)
        return;
    if (FCheck.Running() && FCheck.UserCorrectionRequested()) {
        FVerifySlopeStep = TVerifySlopeStep::Carrying;
        return;
    }
    // Cancelled or refused: nothing changed in the module.
    FVerifySlopeStep = TVerifySlopeStep::Stopping;
    if (FCheck.Running())
        FCheck.RequestStop();
    else
        EndVerifySlope(false);
}

void TfrmMain::EndVerifySlope(bool corrected) {
    FVerifySlopeStep = TVerifySlopeStep::None;
    TVerificationTabUi& v = VerifyPage();
    ActivatePage(v.tsVerification);
    // Corrected: the next run is the as-left one, its configuration as the as-found run had it.
    if (corrected)
        v.cbbVerifyStage->setCurrentIndex(1);
    ShowVerifyRun();
    v.btnVerifyStartStop->setFocus(Qt::OtherFocusReason);
}
