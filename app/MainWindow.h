#pragma once

#include "comm/RSCommBase.h"
#include "module/DeviceTypes.h"
#include "process/BarometerReading.h"
#include "process/CheckProcess.h"
#include "process/Clock.h"
#include "process/GetInfoProcess.h"
#include "process/HermeticityTestProcess.h"
#include "process/MeasuredDataContainer.h"
#include "process/PortReturnWait.h"
#include "process/ProcessTimer.h"
#include "process/TestConnectProcess.h"
#include "props/PropertiesManager.h"
#include "ui/dialogs/SettledReadingDialog.h"
#include "ui/dialogs/VerificationDetailsDialog.h"
#include "verification/Verification.h"
#include "verification/VerificationSession.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IUserPrompts;
class TfrmEnteringValue;
class TfrmVerificationDetails;
struct TVerificationFileTarget;
class QAbstractButton;
class QAction;
class QBoxLayout;
class QLabel;
class QTableWidget;
class QThread;
class QTimer;
class QUrl;
struct TWaitingSendOutcome;
class THistoryArchive;
class THistoryDatabase;
class TPressureChart;
class TSimLine;
class TPressureController;
struct TControllerError;
struct TVerificationTabUi;
struct TVerifyControllerState;
namespace Ui {
class TfrmMain;
}

// What the window takes from its surroundings; every member has a default for the real run.
struct TMainWindowSetup {
    // Demo mode: the simulated line. The port "SIM" joins the port list and opens this line.
    std::shared_ptr<TSimLine> SimLine;
    // The system's serial port names; default TComPortsInfo::GetPortList.
    std::function<void(std::vector<std::string>&)> PortList;
    // Timers of the measurement and leak test processes; default the one-second Qt timer.
    TProcessTimerFactory TimerFactory;
    // Their clock, not owned; default the system clock.
    const IClock* Clock = nullptr;
    // Demo mode: the built-in laboratory pressure controller, served on this loopback port
    // (0: none); offered as the line "демо" in the verification's details.
    quint16 DemoControllerPort = 0;
    // The pressure controller's deadlines and poll period; default TControllerSettings'.
    TControllerSettings ControllerTiming;
};

// The program's one window. It owns, for the whole run, the two property stores (application
// settings and module data), the two measured-data containers, the serial communicator, the
// current device type and one instance of each process, and routes every process event to the
// tab that shows it. Its tabs are parts of this class, one source file each under ui/tabs/.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(const TMainWindowSetup& setup = TMainWindowSetup(),
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Where messages and the entry dialog go; null restores the message boxes.
    void SetPrompts(IUserPrompts* prompts);
    IUserPrompts& Prompts() const { return *FPrompts; }
    // How the help file is handed to the system ("open"); default QDesktopServices::openUrl.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener);

    // Connection state: 0 not connected, 1 reading the module information, 2 connected.
    std::uint8_t ConnectState() const { return FConnectState; }
    bool DemoMode() const { return FSimLine != nullptr; }
    // The text of the status bar's panel.
    QString StatusText() const;
    // The window's client area: the window without its frame and menu bar.
    QSize ClientSize() const;
    bool AnyProcessRunning() const;

    TPropertiesManager& AppSettings() { return FAppSettings; }
    TPropertiesManager& ModuleData() { return FModuleData; }
    TMeasuredDataContainer& SeriesData() { return FSeriesData; }
    TMeasuredDataContainer& TableData() { return FTableData; }
    TRSCommBase& Communicator() { return FComm; }
    IModDeviceType* DeviceType() const { return FDeviceType.get(); }
    TTestConnectProcess& SearchProcess() { return FSearch; }
    TGetInfoProcess& InfoProcess() { return FInfo; }
    THermeticityTestProcess& HermeticityProcess() { return FHermeticity; }
    TCheckProcess& CheckProcess() { return FCheck; }
    // The verification of the last module verified: its as-found and as-left runs.
    const std::optional<TVerification>& Verification() const { return FVerifySession->Present(); }
    // A verification run is active (the measurement process runs for it).
    bool VerificationRunning() const { return FVerifySession->Active(); }
    // The details the next verification gets and the present one holds.
    TVerificationDetails VerificationDetails() const { return FVerifySession->Details(); }
    // The present verification's id in the history of verifications; 0 while not stored.
    qint64 VerificationHistoryId() const { return FVerifySession->StoredId(); }

    // Information tab (ui/tabs/InfoTab.cpp): fills it from the module data store.
    void FillModuleInfo();
    void FillRangeCorrectionInfo(int index);

    // Measurement tab (ui/tabs/CheckTab.cpp): its preparation after a connection.
    void FillCheckConfig();
    void ClearCheckDisplay(bool chartToo, bool tableToo);
    void ApplyPressureUnits();
    void EnableCorrectionActions();
    void DisableCorrectionActions();

    // Leak test tab (ui/tabs/HermeticityTab.cpp): its preparation after a connection.
    void FillHermeticityConfig();
    void ClearHermeticityDisplay();

    // Enabling of the actions outside the tabs; the handlers of every process call it when a
    // process starts or ends.
    void UpdateActionStates();

Q_SIGNALS:
    // The status bar's text changed (progress of the information reading, ...).
    void StatusTextChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Shell (app/MainWindow.cpp).
    void BindActions();
    void FormCreate();
    void InitAppConfigDefaults();
    void LoadWindowConfig();
    void SaveWindowConfig();
    void StoreWindowGeometry();
    void FormClose();
    // Writes these settings of the store at once, through the filter of the write at exit.
    void SaveSettingsNow(const std::vector<std::string>& keys);
    // The window's size and state, once they have stopped changing for a moment.
    void ScheduleGeometrySave();
    void SaveGeometryNow();
    void SetStatusText(const QString& text);
    int MenuBarHeight() const;
    // Refuses leaving the page while its process runs; true when the change may happen.
    bool pgcModesChanging(int leavingIndex);
    void pgcModesChange();
    void pgcModesCurrentChanged(int index);
    // Activates a page from the program (not a change by the operator).
    void ActivatePage(QWidget* page);
    void SetOtherTabsVisible(bool visible);
    void actProgramCloseExecute();
    void actAboutAppExecute();
    void actHelpExecute();
    // Wraps an event handler for connect(): a fault the handler raises is shown by the
    // application's exception box right where it arises, and does not unwind through the
    // toolkit's event handling (which would skip its clean-up).
    template <typename F> static auto Handler(F handler) {
        return [handler](auto&&...) { RunHandler(handler); };
    }
    static void RunHandler(const std::function<void()>& handler);
    // A push button that mirrors an action: enabling (and the caption, unless the button keeps
    // its own) follow it, a click triggers it.
    static void BindButton(QAbstractButton* button, QAction* action, bool followText = true);

    // Connection tab (ui/tabs/ConnectTab.cpp).
    void InitConnectTab();
    void SelectDeviceType();
    void UpdatePortList();
    void StoreSelectedPort();
    // Whether a port name may become the remembered port (not empty, not the demo's line).
    static bool RememberedPort(const QString& port);
    // The operator chose or typed a port: kept for the run and written to the settings.
    void PortChosen();
    void StoreSelectedBaudrate();
    void StoreSelectedPlace();
    std::string LastModuleSerial(const std::string& place) const;
    void ShowPlaceDetails();
    void OfferLastModule();
    void RememberConnectedModule();
    bool PrepareCommunicator();
    void actModConnectTestExecute();
    void actModConnectExecute();
    void actModPlaceSelectExecute();
    void OnSearchEvent(TTestConnectProcess& process, TProcessEvent event);
    void OnInfoEvent(TGetInfoProcess& process, TProcessEvent event, const int* percent);
    void SetSearchRunningView();
    void SetSearchDoneView();
    void SetReadingView();
    void SetConnectedView();
    void SetDisconnectedView();
    void SetConnectControlsEnabled(bool enabled);

    // Information tab.
    void InitInfoTab();
    static void SetRowValue(QTableWidget* view, int row, const QString& text);
    static void RefreshListView(QTableWidget* view);

    // The measurement and leak test charts, each built in place of its placeholder on first
    // use: the connection of a module, before either page can be seen.
    TPressureChart& CheckChart();
    TPressureChart& HermeticityChart();
    static TPressureChart* PlaceChart(QWidget* place, const char* name, const QString& seriesName);

    // Measurement tab (ui/tabs/CheckTab.cpp).
    void InitCheckTab();
    void actCheckProcessStartStopExecute();
    void OnCheckEvent(TCheckProcess& process, TProcessEvent event, std::uint32_t& changeMask,
                      int notice);
    void UpdateCheckDisplay(std::uint32_t mask);
    void BreakCheckSeries();
    void ApplyPressureAccuracy();
    void SetCheckRunningView();
    void SetCheckIdleView();
    void actCopyPressToClipboardExecute();
    void actClearCheckSeriesExecute();
    void actFixCheckTblPointExecute();
    void actReplaceCheckTblPointExecute();
    void actDeleteCheckTblPointExecute();
    void actClearCheckTblExecute();
    void actExportCheckSeriesExecute();
    void actExportCheckTblExecute();
    // The export dialog, the file and the remembered folder of one of the two exports.
    void ExportMeasuredData(const TMeasuredDataContainer& data, const QString& dialogName,
                            const char* folderKey, const QString& suffix);
    void AddCheckTableRow(const TMeasurePoint& point);
    void SetCheckTableRow(int row, const TMeasurePoint& point);
    int SelectedCheckTableRow() const;

    // Zeroing and user-correction wizard (ui/tabs/CorrectionWizard.cpp).
    void actModuleZeroingExecute();
    void actUserCalibrationExecute();
    // The user correction; guidedSlope: the slope by the guided method, without asking the
    // operation and the method.
    void RunUserCorrection(bool guidedSlope);
    QString DisplayUnitName() const;
    // A number entry with the prompt promptId (followed by the display unit and ":" when
    // withUnit); true on OK.
    bool AskValue(TfrmEnteringValue& dialog, int promptId, bool withUnit);
    bool AskChoice(TfrmEnteringValue& dialog, int titleId, int promptId,
                   const std::vector<std::string>& choices);
    // Asks an absolute-pressure module's reference, stores it and requests the zeroing; false
    // when the operator cancelled.
    bool RequestZeroingWithReference(TfrmEnteringValue& dialog);
    // The guided correction's reading: the settled mean of the readings and the reference the
    // operator typed, both in the display unit; false when cancelled or the measurement ended.
    // preview turns them into the coefficient shown before it is taken.
    bool AskSettledReading(int promptId, const TfrmSettledReading::TPreviewFunction& preview,
                           float& measured, float& reference);

    // Leak test tab (ui/tabs/HermeticityTab.cpp).
    void InitHermeticityTab();
    void actHermeticityTestStartStopExecute();
    void actHermeticityTestActivateExecute();
    void OnHermeticityEvent(THermeticityTestProcess& process, TProcessEvent event,
                            std::uint32_t& changeMask, int notice);
    void UpdateHermeticityDisplay(std::uint32_t mask);
    void SetHermeticityRunningView();
    void SetHermeticityIdleView();

    // A port lost during a run (ui/tabs/PortLoss.cpp): the measurement or the verification
    // waits for it to return and goes on; the leak test ends.
    enum class TPortWaitRun : std::uint8_t { None, Check, Verify };
    // After the measurement process failed: when the port itself failed, closes it, says so
    // and waits for its return; true when the wait began (the run counts as going on).
    bool AwaitPortReturn(TPortWaitRun run);
    void PortReturned();
    // The operator's stop while waiting: the wait ends, the run with it.
    void StopPortWait();
    bool WaitingForPort(TPortWaitRun run) const { return FPortWaitRun == run; }
    // The measurement process started for the measurement tab, or for the verification.
    void StartCheckRun();
    void StartVerifyCheckRun();

    // Verification tab (ui/tabs/VerificationTab.cpp).
    void InitVerificationTab();
    // The controls of the page, built on first use.
    TVerificationTabUi& VerifyPage();
    void BuildVerificationPage();
    void FillVerificationConfig();
    unsigned ModuleAccuracyUnits() const;
    void ShowVerifyRangeUnit();
    void UpdateVerifyConfigEnabling();
    // The plan and the permissible error of the configuration; false after telling why not.
    bool MakeVerifyPlan(TVerifyPlan& plan);
    bool MakeVerifyPermissible(const TVerifyPlan& plan, TPermissibleError& permissible);
    TVerifyStage ChosenVerifyStage();
    const TVerificationRun* VerifyRunOf(TVerifyStage stage) const;
    const TVerificationRun* ActiveVerifyRun() const;
    void actVerifyStartStopExecute();
    void OnVerifyCheckEvent(TCheckProcess& process, TProcessEvent event, std::uint32_t& changeMask,
                            int notice);
    void EndVerifyRun();
    void VerifyPointChanged();
    void actVerifyRecordPointExecute();
    void actVerifySkipPointExecute();
    void actVerifyRepeatPointExecute();
    void SetVerifyRunningView();
    void SetVerifyIdleView();
    void UpdateVerifyActions();
    void ShowVerifyRun();
    void ShowVerifyLive();
    void ShowVerifyVerdict(const TVerificationRun& run);
    void actVerifyExportCsvExecute();
    void actVerifyExportJsonExecute();
    void ExportVerification(const QByteArray& bytes, const QString& dialogName,
                            const QString& filter, const QString& suffix);

    // The hand-driven verification's shortcuts: the point that records itself, every file into
    // one folder (ui/tabs/VerificationFlow.cpp).
    void InitVerifyFlow();
    void BuildVerifyFlowControls(QBoxLayout* right);
    void UpdateVerifyFlowActions(bool idle, bool anyRecorded);
    bool VerifyAutoRecordChosen();
    // Whether Enter states the reference of a point that then records itself.
    bool VerifyReferenceAwaited() const;
    // Asks the present point's reference; false when cancelled or the point moved on meanwhile.
    bool AskVerifyReference(double& reference);
    // After a reading: a point that recorded itself is signalled and shown.
    void AfterVerifyReading(std::size_t pointsBefore);
    QString VerifyAwaitText() const;
    void actVerifySaveAllExecute();
    // The guided slope correction from the verification tab after a failed as-found run: the
    // measurement of the verified sub-range, the wizard, and back to the tab's as-left stage.
    bool VerifySlopeOffered() const;
    void actVerifyCorrectSlopeExecute();
    void RunVerifySlopeWizard();
    void ContinueVerifySlope(TProcessEvent event, int notice, bool corrected);
    void EndVerifySlope(bool corrected);

    // The verification's details, the history and the protocol (ui/tabs/VerificationRecords.cpp).
    void LoadVerifyDetails();
    // Takes the operator's details: the remembered ones to the settings, all of them to the
    // present verification and, when it is stored, to the history.
    void SetVerifyDetails(const TVerificationDetails& details);
    // The history the settings name ([History] Database, Bench): the local file or a laboratory's
    // shared server, not yet opened.
    std::unique_ptr<THistoryDatabase> ConfiguredHistory() const;
    QString ConfiguredHistoryLocation() const;
    // The history, opened on first use; null when it cannot be opened, after a warning when
    // warn (FHistory then says why).
    THistoryDatabase* OpenHistory(bool warn = true);

    // The verifications a shared history could not take (ui/tabs/VerificationWaiting.cpp).
    // The history the verification session saves to: a shared one whether it opened or not
    // (what it does not take waits), a file only when open (after a warning when it is not).
    THistoryDatabase* ArchiveHistory();
    // The bench's waiting file, opened on first use; null after a warning when it cannot be,
    // or when the history is not shared.
    THistoryDatabase* WaitingHistoryFile();
    void WarnKeptWaiting(const QString& why, THistoryDatabase& waiting, qint64 waitingId);
    // At the start, what waits is sent to the shared history on a thread of its own (a server
    // out of reach takes its connect time-out), and the operator told what still waits.
    void SendWaitingVerifications();
    void ReportWaitingSent(const TWaitingSendOutcome& outcome);
    void WarnHistory(const THistoryDatabase& history);
    // The details dialog, with the barometric module's reading proposed when the line has one;
    // true when the operator's details were taken.
    bool EditVerifyDetails();
    // Lets a barometer reading still outstanding end, so that the line is free again.
    void FinishBarometerReading();
    void actVerifyDetailsExecute();
    // Where the present verification's files go, once it has a recorded point and the operator
    // has looked over its details; false when there is nothing to write or they were closed.
    bool PrepareVerifyFiles(TVerificationFileTarget& target);
    void actVerifyProtocolExecute();
    void actVerifyHistoryExecute();

    // The record's facts, the register of standards and the corrections made between the runs
    // (ui/tabs/VerificationAdminRecords.cpp).
    void InitStandardsAction();
    void actVerifyStandardsExecute();
    // The connected module's kind (its model family), under which the type's facts are kept;
    // empty when none is connected.
    std::string VerifyModuleKind() const;
    // The facts for the module connected now: another module's own facts (inspections,
    // sticker, reasons) are dropped, its kind's remembered facts and the cipher taken.
    void SyncVerifyAdmin(TVerificationAdmin& admin);
    // Before the details dialog: the facts synced, the register to choose from and the day it
    // must be valid on.
    void PrepareVerifyAdminDetails(TfrmVerificationDetails& dialog, TVerificationAdmin& admin);
    // After it: the laboratory's and the kind's facts to the settings.
    void RememberVerifyAdmin(const TVerificationDetails& details);
    // Before a new verification: the next verification's facts synced; false after a warning
    // naming a chosen standard whose verification has run out by today.
    bool PrepareNewVerificationAdmin();
    // The correction wizard's confirmed request; the measurement's word that it was made.
    void PendVerifyCorrection(std::uint8_t operation, unsigned rangeIndex, float oldValue,
                              float newValue);
    void RecordVerifyCorrection();
    void StartVerifyRun(const TVerifySetup& setup, const TVerifyModuleInfo& module);

    // The laboratory's pressure controller of a verification (ui/tabs/VerificationController.cpp).
    TVerifyControllerState& VerifyController();
    QStringList VerifyControllerLines() const;
    std::optional<TControllerSettings> StoredVerifyController(bool warn);
    void PrepareVerifyControllerDetails(TfrmVerificationDetails& dialog);
    void RememberVerifyController(const std::optional<TControllerSettings>& chosen);
    TPressureController& VerifyControllerFor(const TControllerSettings& settings);
    void DropVerifyController();
    bool StartVerifyWithController(const TVerifySetup& setup, const TVerifyModuleInfo& module);
    bool CancelVerifyControllerStart();
    void OnVerifyControllerConnected();
    void OnVerifyControllerConfigured();
    void OnVerifyControllerError(const TControllerError& error);
    void WarnVerifyFault(const std::string& fault);
    void ShowVerifyController();
    bool CloseVerifyController();

    // The local date-time of chart points, table points and proposed file names: the clock of
    // the processes.
    TDateTime Now() const { return FClock->Now(); }

    std::unique_ptr<Ui::TfrmMain> ui;
    QLabel* FStatusPanel = nullptr;
    IUserPrompts* FPrompts;
    std::function<bool(const QUrl&)> FUrlOpener;
    std::shared_ptr<TSimLine> FSimLine;
    std::function<void(std::vector<std::string>&)> FPortList;
    std::unique_ptr<IClock> FOwnClock;
    const IClock* FClock;
    int FActivePage = 0;
    // The settings hold a port of the operator's, not the built-in default: one stored before
    // start-up or chosen since.
    bool FPortRemembered = false;
    // The place list holds the module last connected, not a search's results.
    bool FLastModuleOffered = false;
    bool FProgrammaticPageChange = false;
    QTimer* FGeometrySaveTimer = nullptr;
    TPressureChart* FCheckChart = nullptr;
    TPressureChart* FHermeticityChart = nullptr;
    // The guided correction's reading dialog while it is open: the measurement feeds it.
    QPointer<TfrmSettledReading> FSettledReading;

    // Declared in the reverse of the order of release: the processes go first, then the
    // communicator, the containers, the stores and last the device type, whose transaction a
    // command in flight may still reference until the communicator has stopped its worker.
    std::unique_ptr<IModDeviceType> FDeviceType;
    TPropertiesManager FAppSettings;
    TPropertiesManager FModuleData;
    TMeasuredDataContainer FSeriesData;
    TMeasuredDataContainer FTableData;
    TRSCommBase FComm;
    TTestConnectProcess FSearch;
    TGetInfoProcess FInfo;
    THermeticityTestProcess FHermeticity;
    TCheckProcess FCheck;
    TBarometerReading FBarometer;
    TPortReturnWait FPortWait;
    TPortWaitRun FPortWaitRun = TPortWaitRun::None;
    std::uint8_t FConnectState = 0;

    std::unique_ptr<TVerificationTabUi> FVerifyUi;
    std::unique_ptr<THistoryDatabase> FHistory;
    std::unique_ptr<THistoryDatabase> FWaitingHistory;
    QThread* FWaitingSender = nullptr;
    std::unique_ptr<THistoryArchive> FVerifyArchive;
    // Demo mode: the simulated line set to each point's nominal.
    std::unique_ptr<TLinePressureSource> FVerifyLine;
    std::unique_ptr<TVerificationSession> FVerifySession;
    // The measurement's configuration while a verification run has replaced it.
    std::vector<std::optional<std::string>> FVerifySavedConfig;
    QAction* FActStandards = nullptr;
    std::optional<TVerifyCorrection> FPendingCorrection;
    std::string FVerifyAdminSerial, FVerifyAdminKind; // whose facts the details hold
    // Where a slope correction started from the verification tab stands.
    enum class TVerifySlopeStep { None, Measuring, Wizard, Carrying, Stopping, StoppingCorrected };
    TVerifySlopeStep FVerifySlopeStep = TVerifySlopeStep::None;
    quint16 FDemoControllerPort = 0;
    TControllerSettings FControllerTiming;
    std::unique_ptr<TVerifyControllerState> FVerifyController;
};
