// The leak test tab of the main window: its preparation after every connection (ranges, the
// configuration from the module data store, a cleared display), the leak limit's key filter
// and checks, the start and stop of the test, the operator's "Старт теста", and the display of
// what the process reports.

#include "app/MainWindow.h"

#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/widgets/PressureChart.h"
#include "ui/widgets/SteadyLabel.h"

#include "ui_MainWindow.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const int TextIdleStatus = 2000;
const int TextTestStatus = 2003;
const int MsgNoRange = 2202;
const int MsgNoLeakLimit = 2203;
const int MsgLeakLimitNotPositive = 2204;
const int MsgNotConnected = 2401;
const int MsgModuleFaulty = 2403;
const int MsgModuleRestarted = 2404;
const int MsgReadFailed = 2405;
const int MsgWrongModule = 2406;
const int MsgStartPressureUnusable = 2427;
const int MsgLeakPortLost = 4655;
const int TextStart = 3003;
const int TextAbort = 3004;

// The Config entries are written from the tab's fields just before a start; the Data entries are
// only read here, when the process reports a change.
const std::string RangeIndexKey = "HermeticityTest.Config:ModRangeIndex";
const std::string PressAccuracyKey = "HermeticityTest.Config:PressAccuracy";
const std::string PressAverageKey = "HermeticityTest.Config:PressAverage";
const std::string StartDelayKey = "HermeticityTest.Config:StartDelay";
const std::string TestTimeKey = "HermeticityTest.Config:TestTime";
const std::string LeakLimitKey = "HermeticityTest.Config:LeakLimit";
const std::string StartPressureKey = "HermeticityTest.Data:StartPressure";
const std::string CurrentPressureKey = "HermeticityTest.Data:CurrentPressure";
const std::string PressureDeltaKey = "HermeticityTest.Data:PressureDelta";
const std::string PressureUnitsKey = "HermeticityTest.Data:PressureUnits";
const std::string TimeLeftKey = "HermeticityTest.Data:TimeLeft";
const std::string ProcessStatusKey = "HermeticityTest.Data:ProcessStatus";

// The pressures of the test at their widest: the range's limits in the range's own unit (the
// unit the module reports in), the widest of them negative, and a change over the whole span.
QStringList TestPressureTexts(const IDataGetter& store, unsigned rangeNumber, int decimals) {
    const double lrv = store.GetFloat(RangeKey(rangeNumber, "RangeLrv"));
    const double urv = store.GetFloat(RangeKey(rangeNumber, "RangeUrv"));
    // For limits of -100 and 500 the widest magnitude is 500 and the span 600, so the texts stand
    // for -100, 500, -500 and -600. The minus signs reserve room for a sign that a reading or a
    // falling pressure may need.
    const double widest = std::max(std::fabs(lrv), std::fabs(urv));
    return {FormatFixed(lrv, decimals), FormatFixed(urv, decimals), FormatFixed(-widest, decimals),
            FormatFixed(-std::fabs(urv - lrv), decimals)};
}

} // namespace

void TfrmMain::InitHermeticityTab() {
    const std::pair<QSpinBox*, const char*> spins[] = {
        {ui->udHermeticityPressureAccuracy, "edtHermeticityPressureAccuracy"},
        {ui->udHermeticityAverage, "edtHermeticityAverage"},
        {ui->udHermeticityStartDelay, "edtHermeticityStartDelay"},
        {ui->udHermeticityTestTime, "edtHermeticityTestTime"},
    };
    for (const auto& [spin, editName] : spins) {
        // The editor inside each spin box is made read-only, so nothing can be typed into it,
        // while the box's own steps still change the value.
        if (QLineEdit* edit = spin->findChild<QLineEdit*>()) {
            edit->setObjectName(QString::fromLatin1(editName));
            edit->setReadOnly(true);
        }
    }
    // edtHermeticityLeakLimitKeyPress
    new TFloatKeyFilter(ui->edtHermeticityLeakLimit);

    // Stays disabled until the process reports ntWaitTestStart; OnHermeticityEvent switches it
    // from then on.
    ui->actHermeticityTestActivate->setEnabled(false);
    connect(ui->actHermeticityTestStartStop, &QAction::triggered, this,
            Handler([this] { actHermeticityTestStartStopExecute(); }));
    connect(ui->actHermeticityTestActivate, &QAction::triggered, this,
            Handler([this] { actHermeticityTestActivateExecute(); }));
}

void TfrmMain::FillHermeticityConfig() {
    const std::uint32_t rangeCount = FModuleData.GetUnsigned("Module.GeneralInfo:RangeNumber");
    ui->cbbHermeticityModRange->clear();
    // Ranges are numbered from 1 in the store keys, while list positions count from 0. The test
    // against 0 ends the loop when the unsigned counter wraps, which a count of 4294967295 would
    // otherwise turn into an endless loop.
    for (std::uint32_t number = 1; number <= rangeCount && number != 0; ++number)
        ui->cbbHermeticityModRange->addItem(RangeLineText(FModuleData, number));
    const std::uint32_t current = FModuleData.GetUnsigned("Module.GeneralInfo:CurrRangeIndex");
    // An index outside the list selects nothing: with two ranges, 0 and 1 are taken and 2 gives
    // -1. An empty list gives -1 too, and the start handler then refuses with MsgNoRange.
    ui->cbbHermeticityModRange->setCurrentIndex(
        current < std::uint32_t(ui->cbbHermeticityModRange->count()) ? int(current) : -1);

    // A spin box clamps what it is given to its own limits, and a start writes the box's value
    // back to the store, so the test runs with the clamped number.
    ui->udHermeticityPressureAccuracy->setValue(
        FModuleData.GetInt("HermeticityTest.Config:PressAccuracy"));
    ui->udHermeticityAverage->setValue(FModuleData.GetInt("HermeticityTest.Config:PressAverage"));
    ui->udHermeticityStartDelay->setValue(FModuleData.GetInt("HermeticityTest.Config:StartDelay"));
    ui->udHermeticityTestTime->setValue(FModuleData.GetInt("HermeticityTest.Config:TestTime"));

    QString limit = FormatFixed(FModuleData.GetFloat("HermeticityTest.Config:LeakLimit"), 1);
    // The start handler parses this field with ParseLocaleFloat, so the text must carry the
    // separator that the operator would type.
    DotToDecimalSeparator(limit);
    ui->edtHermeticityLeakLimit->setText(limit);
}

void TfrmMain::ClearHermeticityDisplay() {
    for (QLabel* label : {ui->lblHermeticityStartPressure, ui->lblHermeticityStartPressureUnits,
                          ui->lblHermeticityCurrPressure, ui->lblHermeticityCurrPressureUnits,
                          ui->lblHermeticityDeltaPressure, ui->lblHermeticityDeltaPressureUnits,
                          ui->lblHermeticityTimeLeft, ui->lblHermeticityStatus})
        label->clear();
    HermeticityChart().Clear();
}

void TfrmMain::actHermeticityTestStartStopExecute() {
    // One action both starts and stops. A stop is only requested here; the view returns to idle
    // when the process answers with evStop, evDone or evFail.
    if (FHermeticity.Running()) {
        FHermeticity.RequestStop();
        return;
    }
    // As for the measurement: nothing opens the port while the window is not connected.
    if (FConnectState != 2)
        return;
    // Checked in this order, before anything is written to the store.
    if (ui->cbbHermeticityModRange->currentIndex() < 0) {
        FPrompts->Warning(this, Res(MsgNoRange));
        ui->cbbHermeticityModRange->setFocus();
        return;
    }
    float leakLimit = 0.0f;
    const bool number = ParseLocaleFloat(ui->edtHermeticityLeakLimit->text(), leakLimit);
    // Text that is not a number gets MsgNoLeakLimit; a number such as 0 or -1 gets
    // MsgLeakLimitNotPositive. The comparison is written negated so that a NaN is refused as well.
    if (!number || !(leakLimit > 0.0f)) {
        FPrompts->Warning(this, Res(number ? MsgLeakLimitNotPositive : MsgNoLeakLimit));
        ui->edtHermeticityLeakLimit->setFocus();
        return;
    }
    // The settings must be in the store before Start: on evStart the view reads the range index
    // and the accuracy back from there, not from the fields. The index is stored counting from 0,
    // and 1 is added wherever a range key is built.
    FModuleData.SetUnsigned(RangeIndexKey,
                            std::uint32_t(ui->cbbHermeticityModRange->currentIndex()));
    FModuleData.SetInt(PressAccuracyKey, ui->udHermeticityPressureAccuracy->value());
    FModuleData.SetInt(PressAverageKey, ui->udHermeticityAverage->value());
    FModuleData.SetInt(StartDelayKey, ui->udHermeticityStartDelay->value());
    FModuleData.SetInt(TestTimeKey, ui->udHermeticityTestTime->value());
    FModuleData.SetFloat(LeakLimitKey, leakLimit);

    // The port is open since the connection.
    FHermeticity.Start(FDeviceType->AddressFromPlaceText(StoredText(FAppSettings, "Device:Place")),
                       &FComm, &FDeviceType->GetTransaction(),
                       [this](THermeticityTestProcess& process, TProcessEvent event,
                              std::uint32_t& mask, int notice) {
                           // The inner lambda borrows the callback's parameters by reference, so
                           // it may be run only while this call lasts.
                           RunHandler([&] { OnHermeticityEvent(process, event, mask, notice); });
                       });
}

void TfrmMain::actHermeticityTestActivateExecute() {
    if (!FHermeticity.Running())
        return;
    // The action is not disabled here but when the process confirms with ntTestStartAccepted.
    FHermeticity.RequestTestStart();
}

void TfrmMain::OnHermeticityEvent(THermeticityTestProcess& process, TProcessEvent event,
                                  std::uint32_t& changeMask, int notice) {
    // Changed values are shown before the event is handled, so figures that arrive together with
    // evDone, evStop or evFail still reach the labels. The idle view does not clear them.
    if (changeMask != 0)
        UpdateHermeticityDisplay(changeMask);
    switch (event) {
    case evContinue:
        if (notice == THermeticityTestProcess::ntWaitTestStart) {
            // The process is now waiting for the operator, the one state in which this action has
            // something to confirm.
            ui->actHermeticityTestActivate->setEnabled(true);
        } else if (notice == THermeticityTestProcess::ntTestStartAccepted) {
            // The chart shows the settling and the test from the confirmation on.
            ui->actHermeticityTestActivate->setEnabled(false);
            HermeticityChart().Clear();
        }
        break;
    case evStart:
        // The configuration group is locked from here until an idle view, so the fields keep
        // showing what the running test was started with.
        SetHermeticityRunningView();
        SetStatusText(Res(TextTestStatus));
        UpdateActionStates();
        break;
    case evDone:
    case evStop:
        SetHermeticityIdleView();
        SetStatusText(Res(TextIdleStatus));
        UpdateActionStates();
        break;
    case evFail: {
        // The idle view and the action states are restored before any warning is raised, so the
        // window behind the message already shows that the test has ended.
        SetHermeticityIdleView();
        SetStatusText(Res(TextIdleStatus));
        UpdateActionStates();
        // Stays in force for each code without a case of its own, including ecCommError when the
        // port itself has not failed.
        int message = MsgReadFailed;
        switch (process.ErrorCode()) {
        case THermeticityTestProcess::ecNoReply:
            message = MsgNotConnected;
            break;
        case THermeticityTestProcess::ecFaulty:
            message = MsgModuleFaulty;
            break;
        case THermeticityTestProcess::ecRestarted:
            message = MsgModuleRestarted;
            break;
        case THermeticityTestProcess::ecSerialMismatch:
            message = MsgWrongModule;
            break;
        case THermeticityTestProcess::ecStartPressureUnusable:
            message = MsgStartPressureUnusable;
            break;
        default:
            break;
        }
        // A port that vanished ends the test for good: a verdict across the time without
        // readings would be false. The port is closed, so that the next run opens it afresh.
        if (process.ErrorCode() == THermeticityTestProcess::ecCommError &&
            PortFailure(FDeviceType->GetTransaction().Result())) {
            FComm.Close();
            FPrompts->Warning(this, Res(MsgLeakPortLost).arg(Utf8(FComm.PortName())));
            // Leaves the event switch, so the operator does not get the general message after this
            // one.
            break;
        }
        FPrompts->Warning(this, Res(message));
        break;
    }
    default:
        // Ticks and anything newer only carry their change mask.
        break;
    }
}

void TfrmMain::UpdateHermeticityDisplay(std::uint32_t mask) {
    // Taken from the store, where the start wrote it, so the decimals match those the labels were
    // sized for.
    const int decimals = FModuleData.GetInt(PressAccuracyKey);
    struct TPressureLine {
        std::uint32_t Bit;
        // A reference to one of the key constants above, which outlive the table.
        const std::string& Key;
        QLabel* Value;
        QLabel* Unit;
    };
    const TPressureLine lines[] = {
        {THermeticityTestProcess::cmStartPressure, StartPressureKey,
         ui->lblHermeticityStartPressure, ui->lblHermeticityStartPressureUnits},
        {THermeticityTestProcess::cmCurrentPressure, CurrentPressureKey,
         ui->lblHermeticityCurrPressure, ui->lblHermeticityCurrPressureUnits},
        {THermeticityTestProcess::cmPressureDelta, PressureDeltaKey,
         ui->lblHermeticityDeltaPressure, ui->lblHermeticityDeltaPressureUnits},
    };
    for (const TPressureLine& line : lines) {
        // Only lines whose bit is set are rewritten. A mask holding just cmPressureDelta changes
        // the delta and its unit and leaves the other two pressures as they are.
        if (!(mask & line.Bit))
            continue;
        SetHeldText(line.Value, FormatFixed(FModuleData.GetFloat(line.Key), decimals));
        SetHeldText(line.Unit, Utf8(UnitText(FModuleData.GetUnsigned(PressureUnitsKey))));
    }
    if (mask & THermeticityTestProcess::cmTimeLeft)
        SetHeldText(ui->lblHermeticityTimeLeft, Utf8(StoredText(FModuleData, TimeLeftKey)));
    // This label gets a plain setText because, unlike the pressures, units and remaining time, it
    // is given no held size in SetHermeticityRunningView.
    if (mask & THermeticityTestProcess::cmStatus)
        ui->lblHermeticityStatus->setText(Utf8(StoredText(FModuleData, ProcessStatusKey)));
    // The point's pressure is the store's current one, whether or not cmCurrentPressure is set
    // too, and its time is the moment of this call.
    if (mask & THermeticityTestProcess::cmChartPoint)
        HermeticityChart().AddPoint(Now(), FModuleData.GetFloat(CurrentPressureKey));
    // Nothing is repainted here: each widget whose content changed has scheduled its own paint.
}

void TfrmMain::SetHermeticityRunningView() {
    ui->grpHermeticityTestConfigParams->setEnabled(false);
    ui->actHermeticityTestStartStop->setText(Res(TextAbort));
    // Removes the previous run's figures and curve, which the idle view leaves standing, before
    // the labels are sized for the new range.
    ClearHermeticityDisplay();
    // The pressures and the remaining time change at every reading: sized for the test once.
    const QStringList pressures =
        TestPressureTexts(FModuleData, FModuleData.GetUnsigned(RangeIndexKey) + 1,
                          FModuleData.GetInt(PressAccuracyKey));
    // Read from the range's own entry rather than from PressureUnitsKey, which labels the readings
    // as they come in.
    const QString unit = Utf8(UnitText(FModuleData.GetUnsigned(
        RangeKey(FModuleData.GetUnsigned(RangeIndexKey) + 1, "RangeUnits"))));
    for (QLabel* value : {ui->lblHermeticityStartPressure, ui->lblHermeticityCurrPressure,
                          ui->lblHermeticityDeltaPressure})
        HoldLabelSize(value, pressures);
    for (QLabel* units : {ui->lblHermeticityStartPressureUnits, ui->lblHermeticityCurrPressureUnits,
                          ui->lblHermeticityDeltaPressureUnits})
        HoldLabelSize(units, {unit});
    HoldLabelSize(ui->lblHermeticityTimeLeft, {QStringLiteral("00:00")});
}

void TfrmMain::SetHermeticityIdleView() {
    ui->grpHermeticityTestConfigParams->setEnabled(true);
    // A test can end while it still waits for the operator's confirmation; without this the action
    // would stay enabled with no test to start.
    ui->actHermeticityTestActivate->setEnabled(false);
    ui->actHermeticityTestStartStop->setText(Res(TextStart));
}
