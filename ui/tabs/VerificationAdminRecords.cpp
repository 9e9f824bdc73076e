// What the main window keeps of a verification's record besides its runs and details: the
// administrative facts (the laboratory's and the module kind's remembered in the settings, the
// module's own dropped when another module comes), the register of reference standards in the
// history, the standards' validity for a new verification, the protocol number the history
// gives, and the user corrections made between the runs.

#include "app/MainWindow.h"

#include "history/HistoryDatabase.h"
#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/dialogs/StandardsDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/dialogs/VerificationDetailsDialog.h"
#include "ui/tabs/VerificationTabUi.h"
#include "verification/AdminSettings.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QMenu>

namespace {

const int TextStandardsMenu = 4518;
const int MsgStandardExpired = 4568;

const char SerialKey[] = "Module.GeneralInfo:Serial";
const char DevTypeKey[] = "Module.GeneralInfo:DevType";

} // namespace

void TfrmMain::InitStandardsAction() {
    FActStandards = new QAction(Res(TextStandardsMenu), this);
    FActStandards->setObjectName(QStringLiteral("actVerifyStandards"));
    // Beside the history of verifications, whose database keeps it.
    const QList<QAction*> entries = ui->mnuFile->actions();
    const qsizetype history = entries.indexOf(FVerifyUi->actVerifyHistory);
    ui->mnuFile->insertAction(history >= 0 && history + 1 < entries.size() ? entries[history + 1]
                                                                           : ui->actProgramClose,
                              FActStandards);
    connect(FActStandards, &QAction::triggered, this,
            Handler([this] { actVerifyStandardsExecute(); }));
}

void TfrmMain::actVerifyStandardsExecute() {
    THistoryDatabase* history = OpenHistory();
    if (!history)
        return;
    TfrmStandards dialog(history, CalendarDateOf(Now()), FPrompts, this);
    FPrompts->ShowModal(dialog);
}

std::string TfrmMain::VerifyModuleKind() const {
    if (FConnectState != 2 || !FModuleData.IsSet(DevTypeKey))
        return std::string();
    return FamilyText(static_cast<std::uint8_t>(FModuleData.GetUnsigned(DevTypeKey) & 0xFF));
}

void TfrmMain::SyncVerifyAdmin(TVerificationAdmin& a) {
    const std::string serial = FConnectState == 2 ? StoredText(FModuleData, SerialKey) : "";
    // A sticker, an inspection's outcome or the reasons belong to one module: they must not
    // reach the record of the next one.
    if (!serial.empty() && serial != FVerifyAdminSerial) {
        if (!FVerifyAdminSerial.empty()) {
            a.Inspection = TCheckResult();
            a.Testing = TCheckResult();
            a.StickerNumber.clear();
            a.UnfitReasons.clear();
        }
        FVerifyAdminSerial = serial;
    }
    // Another kind has a type number, a method and an interval of its own, or none yet; what
    // was typed before any module was known stays unless the kind remembers its own.
    const std::string kind = VerifyModuleKind();
    if (!kind.empty() && kind != FVerifyAdminKind) {
        if (!FVerifyAdminKind.empty()) {
            a.TypeNumber.clear();
            a.Modification.clear();
            a.MethodTitle.clear();
            a.IntervalMonths = 0;
        }
        LoadRememberedAdmin(FAppSettings, kind, a);
        FVerifyAdminKind = kind;
    }
    // The settings' cipher may have been edited by hand: only one the Fund takes is used.
    if (const std::string* cipher = FAppSettings.GetString(MarkCipherKey))
        a.MarkCipher = ValidMarkCipher(*cipher) ? *cipher : std::string();
}

void TfrmMain::PrepareVerifyAdminDetails(TfrmVerificationDetails& dialog,
                                         TVerificationAdmin& admin) {
    SyncVerifyAdmin(admin);
    // The register as the history holds it; a history that cannot be opened offers none here
    // and is warned of when a verification is stored, a damaged one moved aside at once.
    if (!FHistory || !FHistory->IsOpen()) {
        std::unique_ptr<THistoryDatabase> history = ConfiguredHistory();
        if (history->Open()) {
            FHistory = std::move(history);
            if (FHistory->LastStatus() == THistoryStatus::Corrupt)
                WarnHistory(*FHistory);
        }
    }
    std::vector<TReferenceStandard> registered;
    if (FHistory && FHistory->IsOpen())
        registered = FHistory->Standards();
    // A verification under way is judged on its own day.
    const std::string serial = FConnectState == 2 ? StoredText(FModuleData, SerialKey) : "";
    const std::optional<TVerification>& present = FVerifySession->Present();
    const bool under = present && present->Module.Serial == serial;
    dialog.SetRegister(registered, CalendarDateOf(under ? present->Started : Now()));
}

void TfrmMain::RememberVerifyAdmin(const TVerificationDetails& details) {
    SaveSettingsNow(RememberAdmin(FAppSettings, VerifyModuleKind(), details.Admin));
}

bool TfrmMain::PrepareNewVerificationAdmin() {
    TVerificationDetails next = FVerifySession->NextDetails();
    SyncVerifyAdmin(next.Admin);
    FVerifySession->SetNextDetails(next);
    const TCalendarDate today = CalendarDateOf(Now());
    for (const TReferenceStandard& s : next.Admin.Standards) {
        if (!StandardValidOn(s, today)) {
            FPrompts->Warning(
                this, Res(MsgStandardExpired)
                          .arg(Utf8(StandardTitle(s)), Utf8(RussianDateText(s.ValidUntil))));
            return false;
        }
    }
    return true;
}

void TfrmMain::PendVerifyCorrection(std::uint8_t operation, unsigned rangeIndex, float oldValue,
                                    float newValue) {
    TVerifyCorrection c;
    switch (operation) {
    case coZeroOffset:
        c.Coefficient = TCorrectionCoefficient::ZeroOffset;
        break;
    case coSlope:
        c.Coefficient = TCorrectionCoefficient::Slope;
        break;
    case coZeroOffsetRollback:
        c.Coefficient = TCorrectionCoefficient::ZeroOffsetRollback;
        break;
    case coSlopeRollback:
        c.Coefficient = TCorrectionCoefficient::SlopeRollback;
        break;
    default:
        FPendingCorrection.reset();
        return;
    }
    c.RangeIndex = int(rangeIndex);
    c.OldValue = oldValue;
    c.NewValue = newValue;
    FPendingCorrection = c;
}

void TfrmMain::RecordVerifyCorrection() {
    if (!FPendingCorrection)
        return;
    TVerifyCorrection c = *FPendingCorrection;
    FPendingCorrection.reset();
    c.Time = Now();
    // A correction between the runs: of the verified sub-range of the module under
    // verification, after its as-found run.
    const std::string serial = FConnectState == 2 ? StoredText(FModuleData, SerialKey) : "";
    const std::optional<TVerification>& present = FVerifySession->Present();
    if (!present || present->Module.Serial != serial)
        return;
    FVerifySession->AddCorrection(c);
}
