// What the main window keeps of a verification besides its runs: the operator's details (the
// remembered ones in the settings), the verification's place in the history of verifications,
// its protocol, and the history's view. The history is opened on first use; a history that
// cannot be opened or written costs one warning each time and nothing else, the verification
// and its exports go on.

#include "app/MainWindow.h"

#include "history/HistoryDatabase.h"
#include "ui/UiText.h"
#include "ui/dialogs/HistoryDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/dialogs/VerificationDetailsDialog.h"
#include "ui/dialogs/VerificationFiles.h"
#include "ui/tabs/VerificationTabUi.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

const int MsgHistoryOpenFailed = 4150;
const int MsgHistoryReadOnly = 4151;
const int MsgHistoryWriteFailed = 4152;
const int MsgHistoryCorrupt = 4153;
const int MsgHistoryNewerSchema = 4154;
const int MsgHistoryMovedNotRenewed = 4350;

// How long closing the details dialog waits for a barometer reading still under way.
const int BarometerWaitMs = 5000;
const int BarometerPollMs = 10;

const char OrganisationKey[] = "Verification:Organisation";
const char ReferenceNameKey[] = "Verification:ReferenceName";
const char ReferenceSerialKey[] = "Verification:ReferenceSerial";
const char ReferenceCertificateKey[] = "Verification:ReferenceCertificate";
const char ReferenceUncertaintyKey[] = "Verification:ReferenceUncertainty";
const char OperatorKey[] = "Verification:Operator";

} // namespace

void TfrmMain::LoadVerifyDetails() {
    TVerificationDetails details;
    details.Organisation = StoredText(FAppSettings, OrganisationKey);
    details.ReferenceName = StoredText(FAppSettings, ReferenceNameKey);
    details.ReferenceSerial = StoredText(FAppSettings, ReferenceSerialKey);
    details.ReferenceCertificate = StoredText(FAppSettings, ReferenceCertificateKey);
    details.ReferenceUncertainty = StoredText(FAppSettings, ReferenceUncertaintyKey);
    // Held to the rules the dialog takes it by: the file may have been edited by hand.
    details.Conditions.Operator =
        CheckedOperatorName(StoredText(FAppSettings, OperatorKey)).value_or(std::string());
    FVerifySession->SetDetails(details);
}

void TfrmMain::SetVerifyDetails(const TVerificationDetails& details) {
    const std::pair<const char*, const std::string*> remembered[] = {
        {OrganisationKey, &details.Organisation},
        {ReferenceNameKey, &details.ReferenceName},
        {ReferenceSerialKey, &details.ReferenceSerial},
        {ReferenceCertificateKey, &details.ReferenceCertificate},
        {ReferenceUncertaintyKey, &details.ReferenceUncertainty},
        {OperatorKey, &details.Conditions.Operator},
    };
    std::vector<std::string> keys;
    for (const auto& [key, value] : remembered) {
        FAppSettings.SetString(key, *value);
        keys.emplace_back(key);
    }
    SaveSettingsNow(keys);
    RememberVerifyAdmin(details);
    // The present verification takes them too, and the history when it holds it; an active run
    // is stored with them when it ends.
    FVerifySession->SetDetails(details);
}

QString TfrmMain::ConfiguredHistoryLocation() const {
    const std::string* value = FAppSettings.GetString(HistoryDatabaseKey);
    return THistoryDatabase::ConfiguredLocation(value ? QString::fromStdString(*value) : QString());
}

std::unique_ptr<THistoryDatabase> TfrmMain::ConfiguredHistory() const {
    auto history = std::make_unique<THistoryDatabase>(ConfiguredHistoryLocation());
    const std::string* bench = FAppSettings.GetString(HistoryBenchKey);
    history->SetBench(bench ? QString::fromStdString(*bench) : QString());
    return history;
}

THistoryDatabase* TfrmMain::OpenHistory(bool warn) {
    if (FHistory && FHistory->IsOpen())
        return FHistory.get();
    // A history that could not be opened is tried afresh: the operator may have mended it.
    FHistory = ConfiguredHistory();
    if (!FHistory->Open()) {
        if (warn)
            WarnHistory(*FHistory);
        return nullptr;
    }
    if (FHistory->LastStatus() == THistoryStatus::Corrupt)
        WarnHistory(*FHistory);
    return FHistory.get();
}

void TfrmMain::WarnHistory(const THistoryDatabase& history) {
    const QString path = QDir::toNativeSeparators(history.Path());
    if (!history.LastError().isEmpty())
        qWarning("history %s: %s", qPrintable(path), qPrintable(history.LastError()));
    // A damaged file moved aside where no new one could be made: both are said.
    if (!history.IsOpen() && !history.MovedAsidePath().isEmpty()) {
        FPrompts->Warning(this, Res(MsgHistoryMovedNotRenewed)
                                    .arg(path, QDir::toNativeSeparators(history.MovedAsidePath())));
        return;
    }
    switch (history.LastStatus()) {
    case THistoryStatus::OpenFailed:
    case THistoryStatus::NotFound:
    case THistoryStatus::Damaged:
        FPrompts->Warning(this, Res(MsgHistoryOpenFailed).arg(path));
        break;
    case THistoryStatus::ReadOnly:
        FPrompts->Warning(this, Res(MsgHistoryReadOnly).arg(path));
        break;
    case THistoryStatus::Corrupt:
        FPrompts->Warning(
            this, Res(MsgHistoryCorrupt).arg(QDir::toNativeSeparators(history.MovedAsidePath())));
        break;
    case THistoryStatus::NewerSchema:
        FPrompts->Warning(this, Res(MsgHistoryNewerSchema).arg(path));
        break;
    case THistoryStatus::WriteFailed:
    case THistoryStatus::Ok:
        FPrompts->Warning(this, Res(MsgHistoryWriteFailed).arg(path));
        break;
    }
}

bool TfrmMain::EditVerifyDetails() {
    TfrmVerificationDetails dialog(this, FPrompts);
    TVerificationDetails details = FVerifySession->Details();
    PrepareVerifyAdminDetails(dialog, details.Admin);
    dialog.SetDetails(details);
    PrepareVerifyControllerDetails(dialog);
    // The reading arrives while the dialog is open; should the operator close it first, the
    // reading has nowhere to go.
    QPointer<TfrmVerificationDetails> target(&dialog);
    const std::uint8_t address =
        FDeviceType ? FDeviceType->AddressFromPlaceText(StoredText(FAppSettings, "Device:Place"))
                    : 0;
    if (FConnectState == 2 && !AnyProcessRunning() &&
        TBarometerReading::Applies(FDeviceType.get(), address))
        FBarometer.Start(&FComm, &FDeviceType->GetTransaction(),
                         [target](const TBarometerReading::TResult& result) {
                             if (target && result.Sound)
                                 target->ProposeAtmosphericPressure(result.PressureKPa);
                         });
    const int answer = FPrompts->ShowModal(dialog);
    FinishBarometerReading();
    if (answer != QDialog::Accepted)
        return false;
    SetVerifyDetails(dialog.Details());
    RememberVerifyController(dialog.Controller());
    return true;
}

void TfrmMain::FinishBarometerReading() {
    // One command at a time on the line: whatever the operator starts next must find it free.
    // An exchange ends within its time-outs; the deadline only guards against one that a closed
    // line dropped.
    if (!FBarometer.Running())
        return;
    QEventLoop loop;
    QTimer poll;
    const QDeadlineTimer deadline(BarometerWaitMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop, &deadline] {
        if (!FBarometer.Running() || !FComm.CommandPending() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(BarometerPollMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMain::actVerifyDetailsExecute() {
    EditVerifyDetails();
}

bool TfrmMain::PrepareVerifyFiles(TVerificationFileTarget& target) {
    const std::optional<TVerification>& v = FVerifySession->Present();
    // A run without a recorded point prints no empty table.
    if (FVerifySession->Active() || !v ||
        !((v->AsFound && v->AsFound->HasRecordedPoint()) ||
          (v->AsLeft && v->AsLeft->HasRecordedPoint())))
        return false;
    // The protocol states the details: they are offered for a look before it is made.
    if (!EditVerifyDetails())
        return false;
    target.Parent = this;
    target.Prompts = FPrompts;
    target.Settings = &FAppSettings;
    target.SaveSettings = [this](const std::vector<std::string>& keys) { SaveSettingsNow(keys); };
    target.Now = Now();
    return true;
}

void TfrmMain::actVerifyProtocolExecute() {
    TVerificationFileTarget target;
    if (PrepareVerifyFiles(target))
        SaveVerificationProtocolFile(target, *FVerifySession->Present());
}

void TfrmMain::actVerifyHistoryExecute() {
    THistoryDatabase* history = OpenHistory();
    if (!history)
        return;
    THistoryViewSetup setup;
    setup.History = history;
    setup.Files.Parent = nullptr; // the dialog itself, set by it
    setup.Files.Prompts = FPrompts;
    setup.Files.Settings = &FAppSettings;
    setup.Files.SaveSettings = [this](const std::vector<std::string>& keys) {
        SaveSettingsNow(keys);
    };
    setup.Files.Now = Now();
    if (FConnectState == 2)
        setup.ConnectedSerial = StoredText(FModuleData, "Module.GeneralInfo:Serial");
    TfrmHistory dialog(setup, this);
    FPrompts->ShowModal(dialog);
}
