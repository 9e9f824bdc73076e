#include "app/MainWindow.h"

#include "app/BaroskanApplication.h"

#include "comm/ComPortsInfo.h"
#include "comm/SimBytePort.h"
#include "history/HistoryArchive.h"
#include "history/HistoryDatabase.h"
#include "props/AppSettings.h"
#include "props/OutputFile.h"
#include "ui/UiText.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/tabs/VerificationController.h"
#include "ui/tabs/VerificationTabUi.h"
#include "ui/widgets/PressureChart.h"
#include "ui/widgets/TextFit.h"

#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {

const int TextIdleStatus = 2000;
const int MsgLeaveRunningTab = 2407;
const int WindowStateMaximized = 2;
// A resize by dragging the frame sends a stream of sizes; the settings take the one it ends on.
const int GeometrySaveDelayMs = 1000;

// Application settings and their defaults, in the order they are filled in. The keys saved at
// exit are chosen by the settings filter, not here.
struct TAppConfigDefault {
    const char* Key;
    const char* Value;
};
const TAppConfigDefault AppConfigDefaults[] = {
    {"MainForm:ClientHeight", "450"},    {"MainForm:ClientWidth", "700"},
    {"MainForm:MinClientHeight", "450"}, {"MainForm:MinClientWidth", "700"},
    {"MainForm:WindowState", "0"},       {"Device:Type", "2"},
    {"Device:COMPort", "COM1"},          {"General:TblExportPath", ""},
    {"General:SeriesExportPath", ""},
};

std::unique_ptr<IProcessTimer> MakeTimer(const TMainWindowSetup& setup) {
    return setup.TimerFactory ? setup.TimerFactory() : nullptr;
}

const char HelpFileName[] = "BaroskanManual.chm";

} // namespace

TfrmMain::TfrmMain(const TMainWindowSetup& setup, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), FPrompts(&DefaultUserPrompts()),
      FUrlOpener(&QDesktopServices::openUrl), FSimLine(setup.SimLine),
      FPortList(setup.PortList ? setup.PortList : &TComPortsInfo::GetPortList),
      FOwnClock(setup.Clock ? nullptr : CreateSystemClock()),
      FClock(setup.Clock ? setup.Clock : FOwnClock.get()), FInfo(&FModuleData),
      FHermeticity(&FModuleData, MakeTimer(setup), setup.Clock),
      FCheck(&FModuleData, MakeTimer(setup), setup.Clock),
      FPortWait(MakeTimer(setup), setup.Clock) {
    FDemoControllerPort = FSimLine ? setup.DemoControllerPort : 0;
    FControllerTiming = setup.ControllerTiming;
    ui->setupUi(this);
    FStatusPanel = new QLabel(ui->statProcess);
    FStatusPanel->setObjectName(QStringLiteral("pnlStatus"));
    FStatusPanel->setText(QStringLiteral("Статус: "));
    ui->statProcess->addWidget(FStatusPanel, 1);
    if (FSimLine)
        FComm.SetPortFactory(SimAwarePortFactory(FSimLine));

    BindActions();
    InitConnectTab();
    InitInfoTab();
    InitCheckTab();
    InitHermeticityTab();
    InitVerificationTab();
    InitStandardsAction();
    // Every drop-down's list opens as wide as its widest entry, whatever fills it later.
    for (QComboBox* box : findChildren<QComboBox*>())
        KeepListAsWideAsEntries(box);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // The sending of waiting verifications owns nothing of the window, but reports to it.
    if (FWaitingSender) {
        FWaitingSender->disconnect(this);
        FWaitingSender->wait();
        delete FWaitingSender;
    }
}

void TfrmMain::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowApplicationException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowApplicationException(QString());
    }
}

void TfrmMain::SetPrompts(IUserPrompts* prompts) {
    FPrompts = prompts ? prompts : &DefaultUserPrompts();
}

void TfrmMain::SetUrlOpener(std::function<bool(const QUrl&)> opener) {
    FUrlOpener =
        opener ? std::move(opener) : std::function<bool(const QUrl&)>(&QDesktopServices::openUrl);
}

QString TfrmMain::StatusText() const {
    return FStatusPanel->text();
}

int TfrmMain::MenuBarHeight() const {
    const QWidget* bar = menuWidget();
    if (!bar)
        return 0;
    return bar->isVisible() ? bar->height() : bar->sizeHint().height();
}

QSize TfrmMain::ClientSize() const {
    return QSize(width(), height() - MenuBarHeight());
}

bool TfrmMain::AnyProcessRunning() const {
    return FSearch.Running() || FInfo.Running() || FCheck.Running() || FHermeticity.Running() ||
           FPortWaitRun != TPortWaitRun::None;
}

void TfrmMain::BindButton(QAbstractButton* button, QAction* action, bool followText) {
    if (followText)
        button->setText(action->text());
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button, [button, action, followText] {
        if (followText)
            button->setText(action->text());
        button->setEnabled(action->isEnabled());
    });
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

void TfrmMain::BindActions() {
    BindButton(ui->btnPortListUpdate, ui->actPortListUpdate);
    BindButton(ui->btnConnect, ui->actModConnect);
    // The search button keeps its own caption "Поиск"; enabling and the click come from the
    // action.
    BindButton(ui->btnConnectTest, ui->actModConnectTest, false);

    BindButton(ui->btnCheckStartStop, ui->actCheckProcessStartStop);
    BindButton(ui->btnCheckModZeroing, ui->actModuleZeroing);
    BindButton(ui->btnModCalibrate, ui->actUserCalibration);
    BindButton(ui->btnCopyPressToClipboard, ui->actCopyPressToClipboard);
    BindButton(ui->btnClearCheckSeries, ui->actClearCheckSeries);
    BindButton(ui->btnExportCheckSeries, ui->actExportCheckSeries);
    BindButton(ui->btnCheckFixTblPoint, ui->actFixCheckTblPoint);
    BindButton(ui->btnCheckReplaceTblPoint, ui->actReplaceCheckTblPoint);
    BindButton(ui->btnCheckDelTblPoint, ui->actDeleteCheckTblPoint);
    BindButton(ui->btnCheckClearTbl, ui->actClearCheckTbl);
    BindButton(ui->btnCheckExportTbl, ui->actExportCheckTbl);
    BindButton(ui->btnHermeticityTestStartStop, ui->actHermeticityTestStartStop);
    BindButton(ui->btnHermeticityTestActivate, ui->actHermeticityTestActivate);

    connect(ui->actProgramClose, &QAction::triggered, this,
            Handler([this] { actProgramCloseExecute(); }));
    connect(ui->actAboutApp, &QAction::triggered, this, Handler([this] { actAboutAppExecute(); }));
    connect(ui->actHelp, &QAction::triggered, this, Handler([this] { actHelpExecute(); }));
    // The menu is where the about entry is seen: its enabling is refreshed when it opens, like
    // an action update, besides at every start and end of a process.
    connect(ui->mnuHelp, &QMenu::aboutToShow, this, Handler([this] { UpdateActionStates(); }));
    connect(ui->pgcModes, &QTabWidget::currentChanged, this,
            Handler([this] { pgcModesCurrentChanged(ui->pgcModes->currentIndex()); }));
}

void TfrmMain::FormCreate() {
    LoadAppSettings(FAppSettings);
    FPortRemembered = FAppSettings.IsSet("Device:COMPort");
    LoadVerifyDetails();
    // No export of the window may replace the history it stores verifications in.
    ProtectFromOutput(THistoryDatabase::DefaultPath());
    InitAppConfigDefaults();
    LoadWindowConfig();
    FGeometrySaveTimer = new QTimer(this);
    FGeometrySaveTimer->setObjectName(QStringLiteral("tmrSaveWindowGeometry"));
    FGeometrySaveTimer->setSingleShot(true);
    FGeometrySaveTimer->setInterval(GeometrySaveDelayMs);
    connect(FGeometrySaveTimer, &QTimer::timeout, this, Handler([this] { SaveGeometryNow(); }));
    SelectDeviceType();
    UpdatePortList();
    ActivatePage(ui->tsConnect);
    SetOtherTabsVisible(false);
    SetStatusText(Res(TextIdleStatus));
    UpdateActionStates();
    SendWaitingVerifications();
}

void TfrmMain::InitAppConfigDefaults() {
    for (const TAppConfigDefault& entry : AppConfigDefaults) {
        if (!FAppSettings.IsSet(entry.Key))
            FAppSettings.SetString(entry.Key, std::string(entry.Value));
    }
}

void TfrmMain::LoadWindowConfig() {
    // The native window first, so that its frame is known where the platform tells it.
    winId();
    const int menu = MenuBarHeight();
    int clientHeight = std::max(0, FAppSettings.GetInt("MainForm:ClientHeight"));
    int clientWidth = std::max(0, FAppSettings.GetInt("MainForm:ClientWidth"));
    int minClientHeight = std::max(0, FAppSettings.GetInt("MainForm:MinClientHeight"));
    int minClientWidth = std::max(0, FAppSettings.GetInt("MainForm:MinClientWidth"));
    // A size from the settings (edited by hand, or from a larger screen) is held to the screen:
    // a window larger than it cannot be used, and its pixels alone would take gigabytes.
    const QScreen* screen = this->screen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    // The window's frame, where the platform tells it before the window is shown.
    if (const QWindow* handle = windowHandle())
        area = area.marginsRemoved(handle->frameMargins());
    if (!area.isEmpty()) {
        const int maxClientHeight = std::max(0, area.height() - menu);
        clientWidth = std::min(clientWidth, area.width());
        clientHeight = std::min(clientHeight, maxClientHeight);
        minClientWidth = std::min(minClientWidth, area.width());
        minClientHeight = std::min(minClientHeight, maxClientHeight);
    }
    // The minimum is set on the window (menu bar included) so that the client area cannot
    // shrink below the stored minimum.
    setMinimumSize(minClientWidth, minClientHeight + menu);
    resize(clientWidth, clientHeight + menu);
    if (!area.isEmpty()) {
        const QPoint corner(area.left() + (area.width() - width()) / 2,
                            area.top() + (area.height() - height()) / 2);
        // move() places the frame's corner.
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        move(corner - QPoint(frame.left(), frame.top()));
    }
    if (FAppSettings.GetInt("MainForm:WindowState") == WindowStateMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));

    const int device = FAppSettings.GetInt("Device:Type");
    ui->cbbDevice->setCurrentIndex(device >= 0 && device < ui->cbbDevice->count() ? device : 0);
}

void TfrmMain::SaveWindowConfig() {
    StoreWindowGeometry();
    FAppSettings.SetInt("Device:Type", ui->cbbDevice->currentIndex());
    const QString port = ui->cbbPort->currentText().trimmed();
    if (FPortRemembered && RememberedPort(port))
        FAppSettings.SetString("Device:COMPort", port.toStdString());
}

void TfrmMain::StoreWindowGeometry() {
    const Qt::WindowStates state = windowState();
    // A maximised or minimised window keeps the last normal size.
    if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        const QSize client = ClientSize();
        FAppSettings.SetInt("MainForm:ClientHeight", client.height());
        FAppSettings.SetInt("MainForm:ClientWidth", client.width());
    }
    // A minimised window that was maximised before is minimised, not maximised.
    const bool maximized = (state & Qt::WindowMaximized) && !(state & Qt::WindowMinimized);
    FAppSettings.SetInt("MainForm:WindowState", maximized ? WindowStateMaximized : 0);
}

void TfrmMain::FormClose() {
    if (FGeometrySaveTimer)
        FGeometrySaveTimer->stop();
    SaveWindowConfig();
    // The built-in port is no choice of the operator's, even where the system has it and the box
    // shows it: until a port was stored or chosen, none is written.
    if (FPortRemembered) {
        SaveAppSettings(FAppSettings);
    } else {
        TPropertiesManager chosen;
        FAppSettings.CopyTo(&chosen);
        chosen.SetString("Device:COMPort", std::nullopt);
        SaveAppSettings(chosen);
    }
}

void TfrmMain::SaveSettingsNow(const std::vector<std::string>& keys) {
    SaveAppSettings(FAppSettings, keys);
}

void TfrmMain::ScheduleGeometrySave() {
    if (FGeometrySaveTimer)
        FGeometrySaveTimer->start();
}

void TfrmMain::SaveGeometryNow() {
    StoreWindowGeometry();
    SaveSettingsNow({"MainForm:ClientHeight", "MainForm:ClientWidth", "MainForm:WindowState"});
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ScheduleGeometrySave();
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        ScheduleGeometrySave();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The laboratory's controller vents and closes its line first; the window closes itself
    // once it has.
    if (!CloseVerifyController()) {
        event->ignore();
        return;
    }
    // Nothing asks for confirmation, and running processes are not stopped: they end with the
    // window.
    FormClose();
    event->accept();
}

void TfrmMain::SetStatusText(const QString& text) {
    FStatusPanel->setText(text);
    Q_EMIT StatusTextChanged(text);
}

void TfrmMain::UpdateActionStates() {
    ui->actAboutApp->setEnabled(!AnyProcessRunning());
}

void TfrmMain::ActivatePage(QWidget* page) {
    FProgrammaticPageChange = true;
    ui->pgcModes->setCurrentWidget(page);
    FProgrammaticPageChange = false;
    FActivePage = ui->pgcModes->currentIndex();
}

void TfrmMain::SetOtherTabsVisible(bool visible) {
    FProgrammaticPageChange = true;
    for (QWidget* page :
         {ui->tsDevInfo, ui->tsCheck, ui->tsHermeticityTest, FVerifyUi->tsVerification})
        ui->pgcModes->setTabVisible(ui->pgcModes->indexOf(page), visible);
    FProgrammaticPageChange = false;
    FActivePage = ui->pgcModes->currentIndex();
}

bool TfrmMain::pgcModesChanging(int leavingIndex) {
    const QWidget* leaving = ui->pgcModes->widget(leavingIndex);
    if (leaving == ui->tsHermeticityTest && FHermeticity.Running())
        return false;
    if (leaving == ui->tsCheck && (FCheck.Running() || WaitingForPort(TPortWaitRun::Check)))
        return false;
    if (leaving == FVerifyUi->tsVerification &&
        (FCheck.Running() || WaitingForPort(TPortWaitRun::Verify)))
        return false;
    return true;
}

void TfrmMain::pgcModesCurrentChanged(int index) {
    if (FProgrammaticPageChange) {
        FActivePage = index;
        return;
    }
    // A hidden page is never shown, whoever asked for it: the tab widget's Ctrl+Tab and the tab
    // bar's keys and wheel step onto hidden tabs, and the page's data may be of a module that is
    // no longer connected, or not be there at all.
    if (!ui->pgcModes->isTabVisible(index)) {
        ActivatePage(ui->pgcModes->widget(FActivePage));
        return;
    }
    // The tab widget has no veto before a change, so a refused change is taken back at once,
    // before anything is drawn or filled for the page that was clicked.
    if (!pgcModesChanging(FActivePage)) {
        ActivatePage(ui->pgcModes->widget(FActivePage));
        FPrompts->Information(this, Res(MsgLeaveRunningTab));
        return;
    }
    FActivePage = index;
    pgcModesChange();
}

void TfrmMain::pgcModesChange() {
    const QWidget* page = ui->pgcModes->currentWidget();
    if (page == ui->tsDevInfo) {
        FillModuleInfo();
    } else if (page == ui->tsCheck || page == ui->tsHermeticityTest) {
        QComboBox* ranges = page == ui->tsCheck ? ui->cbbCheckModRange : ui->cbbHermeticityModRange;
        const std::uint32_t current = FModuleData.GetUnsigned("Module.GeneralInfo:CurrRangeIndex");
        ranges->setCurrentIndex(current < std::uint32_t(ranges->count()) ? int(current) : -1);
    }
}

// A chart costs as much to build as a good part of the rest of the window, and the pages that
// show one are hidden until a module is connected.
TPressureChart* TfrmMain::PlaceChart(QWidget* place, const char* name, const QString& seriesName) {
    QWidget* page = place->parentWidget();
    // Built without a parent, as the window's own pages are built before they join the tab
    // widget: the chart takes the size of its axis labels from the font it is built with.
    auto* chart = new TPressureChart;
    chart->setObjectName(QString::fromLatin1(name));
    chart->setMinimumSize(place->minimumSize());
    chart->SetSeriesName(seriesName);
    delete page->layout()->replaceWidget(place, chart);
    // Tab reaches the chart where it would had it been built with the window: after the last
    // control before its place, not after every control of the window.
    QWidget* before = place->previousInFocusChain();
    while (before != place->window() && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    if (before != place->window())
        QWidget::setTabOrder(before, chart);
    delete place;
    return chart;
}

TPressureChart& TfrmMain::CheckChart() {
    if (!FCheckChart)
        FCheckChart = PlaceChart(ui->pnlCheckChartPlace, "chtCheckPressureSeries",
                                 QStringLiteral("lnsrsCheckPressureSeries"));
    return *FCheckChart;
}

TPressureChart& TfrmMain::HermeticityChart() {
    if (!FHermeticityChart)
        FHermeticityChart = PlaceChart(ui->pnlHermeticityChartPlace, "chtHermeticityPressureSeries",
                                       QStringLiteral("lnsrsHermeticityPressureSeries"));
    return *FHermeticityChart;
}

void TfrmMain::actProgramCloseExecute() {
    close();
}

void TfrmMain::actAboutAppExecute() {
    if (AnyProcessRunning())
        return;
    TfrmAboutDlg about(this);
    FPrompts->ShowModal(about);
}

void TfrmMain::actHelpExecute() {
    // A bare file name: looked for in the current directory at the time of the request. A
    // missing file is not reported.
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(HelpFileName));
    if (!QFileInfo::exists(path))
        return;
    FUrlOpener(QUrl::fromLocalFile(path));
}
