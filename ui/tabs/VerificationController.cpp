// The verification tab's pressure controller: the laboratory's automatic controller chosen in
// the verification's details sets every point of a run and measures its reference, and the
// session records each point by itself once the controller is in limits and the module's
// readings have settled. The tab shows the controller's state, setpoint and pressure.
//
// Nothing here waits: the controller connects and takes the run's band while the window goes
// on, and the run begins on its answer. Whatever ends a run (its last point, Stop, a fault of
// the controller) vents the line through the session; closing the window waits for the vent and
// the line's close, so that no pressure is left on a line nobody watches. A vent that is not
// confirmed is said, never passed over.

#include "app/MainWindow.h"

#include "controller/ControllerSafety.h"
#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/dialogs/VerificationDetailsDialog.h"
#include "ui/tabs/VerificationController.h"
#include "ui/tabs/VerificationTabUi.h"
#include "verification/VerificationForms.h"

#include <QLabel>
#include <QTimer>

namespace {

const int TextDemoLine = 4445;
const int TextControllerState = 4446;
const int TextControllerReading = 4447;
const int MsgStoredControllerBad = 4448;
const int MsgDemoLineOnlyInDemo = 4449;
const int TextVented = 4413;

const int ShownDecimals = 3;

QString ControllerFigure(double value, int decimals) {
    QString text = FormatFixed(value, decimals);
    DotToDecimalSeparator(text);
    return text;
}

} // namespace

TVerifyControllerState& TfrmMain::VerifyController() {
    if (!FVerifyController)
        FVerifyController = std::make_unique<TVerifyControllerState>();
    return *FVerifyController;
}

// The lines the details dialog offers: the system's serial ports, and in demo mode first the
// built-in controller's.
QStringList TfrmMain::VerifyControllerLines() const {
    QStringList lines;
    if (FDemoControllerPort != 0)
        lines << Res(TextDemoLine);
    std::vector<std::string> ports;
    FPortList(ports);
    for (const std::string& port : ports)
        lines << Utf8(port);
    return lines;
}

std::optional<TControllerSettings> TfrmMain::StoredVerifyController(bool warn) {
    TControllerSettings settings = FControllerTiming;
    QString why;
    switch (ReadStoredController(FAppSettings, settings, why)) {
    case TStoredController::None:
        return std::nullopt;
    case TStoredController::Malformed:
        if (warn)
            FPrompts->Warning(this, Res(MsgStoredControllerBad).arg(why));
        return std::nullopt;
    case TStoredController::Chosen:
        break;
    }
    // The built-in controller of demo mode is reached on the loopback, on the port it got when
    // the program started: the settings keep its name, not the port.
    if (!settings.UsesTcp() && settings.PortName == Res(TextDemoLine)) {
        if (FDemoControllerPort == 0) {
            if (warn)
                FPrompts->Warning(this, Res(MsgDemoLineOnlyInDemo));
            return std::nullopt;
        }
        settings.PortName.clear();
        settings.Host = QStringLiteral("127.0.0.1");
        settings.TcpPort = FDemoControllerPort;
    }
    return settings;
}

void TfrmMain::PrepareVerifyControllerDetails(TfrmVerificationDetails& dialog) {
    TControllerSettings settings;
    QString why;
    std::optional<TControllerSettings> stored;
    if (ReadStoredController(FAppSettings, settings, why) == TStoredController::Chosen)
        stored = settings;
    dialog.SetController(stored, VerifyControllerLines());
}

void TfrmMain::RememberVerifyController(const std::optional<TControllerSettings>& chosen) {
    StoreController(FAppSettings, chosen ? &*chosen : nullptr);
    SaveSettingsNow({ControllerProfileKey, ControllerLineKey});
    // Connected at once, so that the tab shows it before the run; a run under way keeps the
    // controller it has, the next one takes the new choice.
    if (FVerifySession->Active() || (FVerifyController && FVerifyController->PendingSetup))
        return;
    const std::optional<TControllerSettings> settings = StoredVerifyController(true);
    if (!settings) {
        DropVerifyController();
        ShowVerifyController();
        return;
    }
    VerifyControllerFor(*settings);
    ShowVerifyController();
}

// The controller connected with these settings: the one there is when it was connected with
// them and its line is open, else a new one connecting.
TPressureController& TfrmMain::VerifyControllerFor(const TControllerSettings& settings) {
    TVerifyControllerState& state = VerifyController();
    if (state.Controller && state.Controller->State() != TControllerState::Closed) {
        const TControllerSettings& held = state.Controller->Settings();
        if (held.Profile == settings.Profile && held.PortName == settings.PortName &&
            held.Host == settings.Host && held.TcpPort == settings.TcpPort)
            return *state.Controller;
    }
    DropVerifyController();
    state.Controller = std::make_unique<TPressureController>();
    state.Source = std::make_unique<TControllerPressureSource>(state.Controller.get());
    TPressureController* c = state.Controller.get();
    connect(c, &TPressureController::Connected, this,
            Handler([this] { OnVerifyControllerConnected(); }));
    connect(c, &TPressureController::ConfigureDone, this,
            Handler([this] { OnVerifyControllerConfigured(); }));
    connect(c, &TPressureController::Error, this, [this](const TControllerError& error) {
        RunHandler([this, error] { OnVerifyControllerError(error); });
    });
    connect(c, &TPressureController::VentFinished, this,
            [this](bool confirmed, const QString& message) {
                RunHandler([this, confirmed, message] {
                    TVerifyControllerState& state = VerifyController();
                    // A line already said to be left under pressure is said once: the vent
                    // asked again at the run's end finds the controller gone as well.
                    if (!confirmed && !state.VentFailureShown) {
                        state.VentFailureShown = true;
                        FPrompts->Warning(this, message);
                    } else if (confirmed && !FVerifySession->Active()) {
                        SetStatusText(Res(TextVented));
                    }
                    ShowVerifyController();
                });
            });
    connect(c, &TPressureController::StateChanged, this,
            Handler([this] { ShowVerifyController(); }));
    connect(c, &TPressureController::Reading, this, Handler([this] { ShowVerifyController(); }));
    connect(c, &TPressureController::Closed, this, Handler([this] {
                ShowVerifyController();
                if (FVerifyController && FVerifyController->CloseWindowWhenClosed)
                    // Not from inside the driver's signal: the window's close may destroy it.
                    QTimer::singleShot(0, this, [this] {
                        if (isVisible())
                            close();
                    });
            }));
    QString why;
    if (!c->Connect(settings, &why))
        FPrompts->Warning(this, Res(MsgStoredControllerBad).arg(why));
    return *c;
}

// The controller is let go of; only while it holds no run and is not called from its own
// signals. Its destruction vents a line that may still hold pressure.
void TfrmMain::DropVerifyController() {
    if (!FVerifyController)
        return;
    if (FVerifySession && FVerifyController->Source &&
        &FVerifySession->Source() == FVerifyController->Source.get())
        FVerifySession->SetSource(FVerifyLine.get());
    FVerifyController->Source.reset();
    if (FVerifyController->Controller) {
        FVerifyController->Controller->disconnect(this);
        FVerifyController->Controller.reset();
    }
}

bool TfrmMain::StartVerifyWithController(const TVerifySetup& setup,
                                         const TVerifyModuleInfo& module) {
    const std::optional<TControllerSettings> settings = StoredVerifyController(true);
    if (!settings)
        return false;
    TPressureController& c = VerifyControllerFor(*settings);
    TVerifyControllerState& state = VerifyController();
    if (!state.Controller)
        return false;
    state.PendingSetup = setup;
    state.PendingSetup->AutoRecord = true;
    state.PendingModule = module;
    ShowVerifyController();
    // Refused at once (said so): the run is the operator's.
    if (c.State() == TControllerState::Closed) {
        state.PendingSetup.reset();
        return false;
    }
    if (c.State() == TControllerState::Ready)
        OnVerifyControllerConnected();
    return true;
}

bool TfrmMain::CancelVerifyControllerStart() {
    if (!FVerifyController || !FVerifyController->PendingSetup)
        return false;
    FVerifyController->PendingSetup.reset();
    if (FVerifyController->Controller)
        FVerifyController->Controller->Close();
    ShowVerifyController();
    return true;
}

void TfrmMain::OnVerifyControllerConnected() {
    TVerifyControllerState& state = VerifyController();
    if (!state.PendingSetup || !state.Controller)
        return;
    // The band of the run: its sub-range and its own points, in the plan's unit.
    const TVerifyPlan& plan = state.PendingSetup->Plan;
    TControllerBand band{plan.Lower, plan.Upper, plan.UnitCode, {}};
    for (const TVerifyPlanPoint& point : plan.Points)
        band.PlanPoints.push_back(point.Nominal);
    QString why;
    if (!state.Controller->Configure(band, &why)) {
        state.PendingSetup.reset();
        FPrompts->Warning(this, Res(MsgStoredControllerBad).arg(why));
    }
}

void TfrmMain::OnVerifyControllerConfigured() {
    TVerifyControllerState& state = VerifyController();
    if (!state.PendingSetup || !state.Source)
        return;
    const TVerifySetup setup = *state.PendingSetup;
    state.PendingSetup.reset();
    // The measurement may have been taken meanwhile: the run is not started then.
    if (FConnectState != 2 || FCheck.Running() || FVerifySession->Active())
        return;
    state.ShownFault.clear();
    state.VentFailureShown = false;
    FVerifySession->SetSource(state.Source.get());
    // The controller is the reference instrument unless the operator's details name one; the
    // details remembered for the next runs stay the operator's.
    const TVerificationDetails remembered = FVerifySession->NextDetails();
    const QString identity = state.Controller->Identity();
    FVerifySession->SetNextDetails(WithControllerReference(remembered, identity));
    StartVerifyRun(setup, state.PendingModule);
    if (FVerifySession->Active()) {
        const TVerificationDetails present = FVerifySession->Details();
        if (present.ReferenceName.empty())
            FVerifySession->SetDetails(WithControllerReference(present, identity));
    }
    FVerifySession->SetNextDetails(remembered);
}

void TfrmMain::OnVerifyControllerError(const TControllerError& error) {
    TVerifyControllerState& state = VerifyController();
    // A run under way ends with the error as its fault, said before the vent that follows it
    // reports; the session, which sees it at its next reading, does not say it again.
    if (FVerifySession->Active()) {
        WarnVerifyFault(error.Text.isEmpty() ? std::string(ControllerErrorName(error.Code))
                                             : error.Text.toStdString());
        FCheck.RequestStop();
        return;
    }
    state.PendingSetup.reset();
    FPrompts->Warning(this,
                      error.Text.isEmpty() ? Utf8(ControllerErrorName(error.Code)) : error.Text);
    ShowVerifyController();
}

void TfrmMain::WarnVerifyFault(const std::string& fault) {
    TVerifyControllerState& state = VerifyController();
    if (state.ShownFault == fault)
        return;
    state.ShownFault = fault;
    FPrompts->Warning(this, Utf8(fault));
}

// The line of the tab: the controller's state, and while it holds a point, the setpoint and the
// pressure it measures, in the run's unit.
void TfrmMain::ShowVerifyController() {
    if (!FVerifyUi || !FVerifyUi->lblVerifyController)
        return;
    QLabel* label = FVerifyUi->lblVerifyController;
    TPressureController* c = FVerifyController ? FVerifyController->Controller.get() : nullptr;
    if (!c) {
        label->clear();
        label->hide();
        return;
    }
    const TControllerState state = c->State();
    const QString stateText = ControllerStateText(state);
    const bool holding = state == TControllerState::Settling || state == TControllerState::InLimits;
    if (!c->Configured() || !c->HasReading() || !holding) {
        label->setText(Res(TextControllerState).arg(stateText));
    } else {
        const TVerificationRun* run = ActiveVerifyRun();
        const int decimals = run ? run->Decimals() : ShownDecimals;
        const QString unit = QChar(0x00A0) + Utf8(UnitText(c->Band().UnitCode));
        label->setText(Res(TextControllerReading)
                           .arg(stateText, ControllerFigure(c->Setpoint(), decimals) + unit,
                                ControllerFigure(c->LastPressure(), decimals) + unit));
    }
    label->show();
}

// Closing the window: false while the controller still vents and closes its line; the window
// closes itself once it has.
bool TfrmMain::CloseVerifyController() {
    if (!FVerifyController || !FVerifyController->Controller)
        return true;
    TPressureController& c = *FVerifyController->Controller;
    if (c.State() == TControllerState::Closed)
        return true;
    if (FVerifyController->CloseWindowWhenClosed)
        return false;
    FVerifyController->CloseWindowWhenClosed = true;
    FVerifyController->PendingSetup.reset();
    // A run under way ends as Stop ends it: what it recorded is kept, and the session vents.
    if (FVerifySession->Active())
        FCheck.RequestStop();
    c.Close();
    return c.State() == TControllerState::Closed;
}
