// The verification tab of the main window: a run of reference points over a sub-range, as found
// or as left, with its readings from the measurement process, the operator's reference value of
// each point, the errors and verdicts of the points and of the run, and the run's exports. In
// demo mode the tab sets the simulated line to each point's nominal pressure itself.
//
// The measurement process is shared with the measurement tab: a verification run starts it with
// its own handler and its own configuration (the sub-range in its own unit, no smoothing, since
// the run averages the readings of a point itself), and gives the measurement tab's
// configuration back when it ends. The page cannot be left while the process runs, so the two
// tabs never use it at the same time.

#include "app/MainWindow.h"

#include "comm/SimBytePort.h"
#include "history/HistoryArchive.h"
#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/tabs/CheckFailureMessage.h"
#include "ui/tabs/MeasuredDataFile.h"
#include "ui/tabs/VerificationTabUi.h"
#include "ui/widgets/TextFit.h"
#include "verification/ModuleFacts.h"
#include "verification/VerificationForms.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const int TextIdleStatus = 2000;
const int MsgNoRange = 2202;
const int MsgNotExported = 2408;

const int TextTabCaption = 4050;
const int TextConfigGroup = 4051;
const int TextRange = 4052;
const int TextStage = 4053;
const int TextPoints = 4054;
const int TextPointCount = 4055;
const int TextPointList = 4056;
const int TextDirection = 4057;
const int TextRising = 4058;
const int TextRisingFalling = 4059;
const int TextReadings = 4060;
const int TextPermissible = 4061;
const int TextPermFromModule = 4062;
const int TextPermOperator = 4063;
const int TextPercentOfSpan = 4064;
const int TextStart = 4065;
const int TextStop = 4066;
const int TextRecordPoint = 4067;
const int TextSkipPoint = 4068;
const int TextRepeatPoint = 4069;
const int TextExportCsv = 4070;
const int TextExportJson = 4071;
const int TextColumnNumber = 4072; // 4072..4078: the columns of the point table
const int TextUp = 4079;
const int TextDown = 4080;
const int TextPointPass = 4081;
const int TextPointFail = 4082;
const int TextPointSkipped = 4083;
const int TextPermissibleInUse = 4084;
const int TextReading = 4085;
const int TextSettled = 4086;
const int TextNotSettled = 4087;
const int TextSettleLine = 4088;
const int TextVerifyStatus = 4089;
const int TextNotComplete = 4090;
const int TextWorstPoint = 4091;
const int TextWorstVariation = 4092;
const int MsgBadPointCount = 4093;
const int MsgBadPointList = 4094;
const int MsgBadPermissible = 4095;
const int MsgNoModulePermissible = 4096;
const int MsgNoReading = 4097;
const int MsgStageHeld = 4301;
const int MsgPointsTooClose = 4303;
const int TextExportTitle = 4099;
const int TextCsvFilter = 4100;
const int TextJsonFilter = 4101;
const int TextNoReading = 4102;
const int TextDetails = 4110;
const int TextProtocol = 4128;
const int TextHistoryButton = 4132;
const int TextHistoryMenu = 4133;

const int TableColumns = 7;
const int ColNominal = 1, ColDirection = 2, ColReference = 3, ColReading = 4, ColError = 5,
          ColVerdict = 6;

// The measurement's configuration, which a run replaces while it lasts.
const std::string RangeIndexKey = "ModuleCheck.Config:ModRangeIndex";
const std::string PressUnitsKey = "ModuleCheck.Config:PressUnits";
const std::string PressAverageKey = "ModuleCheck.Config:PressAverage";
const std::string* const ProcessConfigKeys[] = {&RangeIndexKey, &PressUnitsKey, &PressAverageKey};
const char ExportFolderKey[] = "General:VerifyExportPath";

const int NominalPointSize = 20;
// Between a figure, its unit and the pass's arrow: a wrapped line keeps them together.
const QChar NoBreak(0x00A0);
const QColor PassColor(200, 235, 200);
const QColor FailColor(250, 200, 200);
const QColor PassText(0, 110, 0);
const QColor FailText(180, 0, 0);

bool AnyRecorded(const std::optional<TVerification>& v) {
    return v && ((v->AsFound && v->AsFound->HasRecordedPoint()) ||
                 (v->AsLeft && v->AsLeft->HasRecordedPoint()));
}

int RunDecimals(const TVerificationRun& run) {
    return run.Decimals();
}

// A figure of a run: rounded as its verdict is judged, so that the digits shown are those.
// A number as the window shows it: the decimals given, the locale's decimal separator, as the
// protocol prints it.
QString Shown(double value, int decimals) {
    QString text = FormatFixed(value, decimals);
    DotToDecimalSeparator(text);
    return text;
}

QString Figure(double value, int decimals) {
    return Shown(RoundDecimal(value, decimals), decimals);
}

QString Signed(double value, int decimals) {
    const QString text = Figure(value, decimals);
    return value >= 0 && !text.startsWith(QLatin1Char('-')) ? QLatin1Char('+') + text : text;
}

QString Arrow(bool falling) {
    return Res(falling ? TextDown : TextUp);
}

// The text and the colours of one cell of the point table.
void SetCell(QTableWidget* table, int row, int column, const QString& text,
             const QColor& background = QColor(), const QColor& foreground = QColor()) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    }
    item->setText(text);
    item->setData(Qt::BackgroundRole, background.isValid() ? QVariant(background) : QVariant());
    item->setData(Qt::ForegroundRole, foreground.isValid() ? QVariant(foreground) : QVariant());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The page

// The tab, its actions and the File menu's entry exist from the start; the controls of the page
// are built when something first needs them, which is the connection of a module (the tab is
// hidden until then): a start-up that never connects does not pay for them.
void TfrmMain::InitVerificationTab() {
    FVerifyArchive = std::make_unique<THistoryArchive>(
        [this] { return ArchiveHistory(); },
        [this](THistoryDatabase& history) { WarnHistory(history); });
    FVerifyArchive->SetWaiting(
        [this] { return WaitingHistoryFile(); },
        [this](const QString& why, THistoryDatabase& waiting, qint64 id) {
            WarnKeptWaiting(why, waiting, id);
        });
    FVerifySession = std::make_unique<TVerificationSession>(FVerifyArchive.get());
    if (FSimLine) {
        FVerifyLine = std::make_unique<TLinePressureSource>(
            [line = FSimLine](double kPa) { line->ApplyPressure(kPa); });
        FVerifySession->SetSource(FVerifyLine.get());
    }
    TVerificationSession::THandlers sessionHandlers;
    // The last point done, or the pressure source failed: the run ends with the measurement.
    sessionHandlers.Finished = [this](const std::string& fault) {
        FCheck.RequestStop();
        // No measurement runs while the port is away: the run ends once the session is done.
        if (WaitingForPort(TPortWaitRun::Verify))
            QMetaObject::invokeMethod(
                this, [this] { RunHandler([this] { StopPortWait(); }); }, Qt::QueuedConnection);
        if (!fault.empty())
            WarnVerifyFault(fault);
    };
    // A point the session recorded by itself (a controller's run) moves the run on.
    sessionHandlers.PointDone = [this](const TVerifyPointResult&) { VerifyPointChanged(); };
    FVerifySession->SetHandlers(std::move(sessionHandlers));
    FVerifyUi = std::make_unique<TVerificationTabUi>();
    TVerificationTabUi& v = *FVerifyUi;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsVerification"));
    v.tsVerification = page;

    // The actions and the keys: Enter records a point while a run is active.
    const auto action = [&](const char* name, int textId) {
        auto* a = new QAction(Res(textId), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    v.actVerifyStartStop = action("actVerifyStartStop", TextStart);
    v.actVerifyRecordPoint = action("actVerifyRecordPoint", TextRecordPoint);
    v.actVerifySkipPoint = action("actVerifySkipPoint", TextSkipPoint);
    v.actVerifyRepeatPoint = action("actVerifyRepeatPoint", TextRepeatPoint);
    v.actVerifyExportCsv = action("actVerifyExportCsv", TextExportCsv);
    v.actVerifyExportJson = action("actVerifyExportJson", TextExportJson);
    v.actVerifyDetails = action("actVerifyDetails", TextDetails);
    v.actVerifyProtocol = action("actVerifyProtocol", TextProtocol);
    v.actVerifyHistory = action("actVerifyHistory", TextHistoryMenu);
    ui->mnuFile->insertAction(ui->actProgramClose, v.actVerifyHistory);
    ui->mnuFile->insertSeparator(ui->actProgramClose);
    // The action is enabled only while a run is active, and then its page is the current one
    // and cannot be left: the key belongs to the window, wherever its focus is.
    v.actVerifyRecordPoint->setShortcuts(
        {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    v.actVerifyRecordPoint->setShortcutContext(Qt::WindowShortcut);
    page->addAction(v.actVerifyRecordPoint);
    const std::pair<QAction*, void (TfrmMain::*)()> handlers[] = {
        {v.actVerifyStartStop, &TfrmMain::actVerifyStartStopExecute},
        {v.actVerifyRecordPoint, &TfrmMain::actVerifyRecordPointExecute},
        {v.actVerifySkipPoint, &TfrmMain::actVerifySkipPointExecute},
        {v.actVerifyRepeatPoint, &TfrmMain::actVerifyRepeatPointExecute},
        {v.actVerifyExportCsv, &TfrmMain::actVerifyExportCsvExecute},
        {v.actVerifyExportJson, &TfrmMain::actVerifyExportJsonExecute},
        {v.actVerifyDetails, &TfrmMain::actVerifyDetailsExecute},
        {v.actVerifyProtocol, &TfrmMain::actVerifyProtocolExecute},
        {v.actVerifyHistory, &TfrmMain::actVerifyHistoryExecute},
    };
    for (const auto& [a, execute] : handlers)
        connect(a, &QAction::triggered, this,
                Handler([this, execute = execute] { (this->*execute)(); }));

    InitVerifyFlow();
    ui->pgcModes->addTab(page, Res(TextTabCaption));
    UpdateVerifyActions();
}

TVerificationTabUi& TfrmMain::VerifyPage() {
    if (!FVerifyUi->grpVerifyConfig)
        BuildVerificationPage();
    return *FVerifyUi;
}

void TfrmMain::BuildVerificationPage() {
    TVerificationTabUi& v = *FVerifyUi;
    QWidget* page = v.tsVerification;
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    // Configuration, on the left.
    v.grpVerifyConfig = named(new QGroupBox(Res(TextConfigGroup), page), "grpVerifyConfig");
    auto* config = new QGridLayout(v.grpVerifyConfig);
    config->setContentsMargins(3, 4, 3, 4);
    config->setHorizontalSpacing(4);
    config->setVerticalSpacing(3);
    v.cbbVerifyModRange = named(new QComboBox, "cbbVerifyModRange");
    // The sub-ranges come with the module: the box takes the width of the widest when they do.
    v.cbbVerifyModRange->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    v.cbbVerifyModRange->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    v.cbbVerifyStage = named(new QComboBox, "cbbVerifyStage");
    v.cbbVerifyStage->addItem(Utf8(StageText(TVerifyStage::AsFound)));
    v.cbbVerifyStage->addItem(Utf8(StageText(TVerifyStage::AsLeft)));
    v.rbVerifyPointCount = named(new QRadioButton(Res(TextPointCount)), "rbVerifyPointCount");
    v.udVerifyPointCount = named(new QSpinBox, "udVerifyPointCount");
    v.udVerifyPointCount->setRange(VerifyMinPoints, VerifyMaxPoints);
    v.udVerifyPointCount->setValue(VerifyDefaultPoints);
    v.rbVerifyPointList = named(new QRadioButton(Res(TextPointList)), "rbVerifyPointList");
    v.edtVerifyPointList = named(new QLineEdit, "edtVerifyPointList");
    v.grpVerifyPoints = new QButtonGroup(page);
    v.grpVerifyPoints->addButton(v.rbVerifyPointCount);
    v.grpVerifyPoints->addButton(v.rbVerifyPointList);
    v.rbVerifyPointCount->setChecked(true);
    v.cbbVerifyDirection = named(new QComboBox, "cbbVerifyDirection");
    v.cbbVerifyDirection->addItem(Res(TextRising));
    v.cbbVerifyDirection->addItem(Res(TextRisingFalling));
    v.cbbVerifyDirection->setCurrentIndex(1);
    v.udVerifyReadings = named(new QSpinBox, "udVerifyReadings");
    v.udVerifyReadings->setRange(VerifyMinReadings, VerifyMaxReadings);
    v.udVerifyReadings->setValue(VerifyDefaultReadings);
    v.rbVerifyPermModule = named(new QRadioButton(Res(TextPermFromModule)), "rbVerifyPermModule");
    v.lblVerifyPermModule = named(new QLabel, "lblVerifyPermModule");
    v.rbVerifyPermOperator = named(new QRadioButton(Res(TextPermOperator)), "rbVerifyPermOperator");
    v.edtVerifyPermValue = named(new QLineEdit, "edtVerifyPermValue");
    new TFloatKeyFilter(v.edtVerifyPermValue);
    v.cbbVerifyPermUnit = named(new QComboBox, "cbbVerifyPermUnit");
    v.cbbVerifyPermUnit->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    v.cbbVerifyPermUnit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    v.cbbVerifyPermUnit->addItem(Res(TextPercentOfSpan));
    v.cbbVerifyPermUnit->addItem(QString());
    v.grpVerifyPerm = new QButtonGroup(page);
    v.grpVerifyPerm->addButton(v.rbVerifyPermModule);
    v.grpVerifyPerm->addButton(v.rbVerifyPermOperator);
    v.rbVerifyPermModule->setChecked(true);

    int row = 0;
    // Captions wrap rather than being cut: the run's table needs the width more.
    const auto caption = [](int captionId) {
        auto* label = new QLabel(Res(captionId));
        label->setWordWrap(true);
        return label;
    };
    const auto addRow = [&](int captionId, QWidget* field) {
        config->addWidget(caption(captionId), row, 0);
        config->addWidget(field, row++, 1, 1, 2);
    };
    // The sub-range's texts are the longest: the box takes the group's whole width.
    config->addWidget(caption(TextRange), row++, 0, 1, 3);
    config->addWidget(v.cbbVerifyModRange, row++, 0, 1, 3);
    addRow(TextStage, v.cbbVerifyStage);
    config->addWidget(caption(TextPoints), row++, 0, 1, 3);
    // The choices' captions reach into the fields' first column, which the permissible error's
    // value takes below: the group stays narrow enough for the run's table beside it.
    config->addWidget(v.rbVerifyPointCount, row, 0, 1, 2);
    config->addWidget(v.udVerifyPointCount, row++, 2);
    config->addWidget(v.rbVerifyPointList, row, 0, 1, 2);
    config->addWidget(v.edtVerifyPointList, row++, 2);
    addRow(TextDirection, v.cbbVerifyDirection);
    addRow(TextReadings, v.udVerifyReadings);
    config->addWidget(new QLabel(Res(TextPermissible)), row++, 0, 1, 3);
    config->addWidget(v.rbVerifyPermModule, row, 0, 1, 2);
    config->addWidget(v.lblVerifyPermModule, row++, 2);
    config->addWidget(v.rbVerifyPermOperator, row, 0);
    config->addWidget(v.edtVerifyPermValue, row, 1);
    config->addWidget(v.cbbVerifyPermUnit, row++, 2);
    config->setColumnStretch(2, 1);
    config->setRowStretch(row, 1);

    v.btnVerifyStartStop = named(new QPushButton, "btnVerifyStartStop");
    v.btnVerifyExportCsv = named(new QPushButton, "btnVerifyExportCsv");
    v.btnVerifyExportJson = named(new QPushButton, "btnVerifyExportJson");
    auto* exports = new QHBoxLayout;
    exports->addWidget(v.btnVerifyExportCsv);
    exports->addWidget(v.btnVerifyExportJson);
    v.btnVerifyDetails = named(new QPushButton, "btnVerifyDetails");
    v.btnVerifyProtocol = named(new QPushButton, "btnVerifyProtocol");
    v.btnVerifyHistory = named(new QPushButton, "btnVerifyHistory");
    auto* records = new QHBoxLayout;
    records->addWidget(v.btnVerifyProtocol);
    records->addWidget(v.btnVerifyHistory);
    auto* left = new QVBoxLayout;
    left->addWidget(v.grpVerifyConfig, 1);
    left->addWidget(v.btnVerifyDetails);
    left->addWidget(v.btnVerifyStartStop);
    left->addLayout(exports);
    left->addLayout(records);

    // The run, on the right: the present point, the live reading, the table, the verdict.
    v.lblVerifyNominal = named(new QLabel, "lblVerifyNominal");
    QFont big = v.lblVerifyNominal->font();
    big.setPointSize(NominalPointSize);
    big.setBold(true);
    v.lblVerifyNominal->setFont(big);
    v.lblVerifyPermissible = named(new QLabel, "lblVerifyPermissible");
    v.lblVerifyPermissible->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v.lblVerifyReading = named(new QLabel, "lblVerifyReading");
    v.lblVerifySettle = named(new QLabel, "lblVerifySettle");
    v.lblVerifySettle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* present = new QHBoxLayout;
    present->addWidget(v.lblVerifyNominal, 1);
    present->addWidget(v.lblVerifyPermissible);
    auto* live = new QHBoxLayout;
    live->addWidget(v.lblVerifyReading, 1);
    live->addWidget(v.lblVerifySettle);
    // A line of its own that wraps: at the window's smallest size the run's table takes the
    // width.
    v.lblVerifyController = named(new QLabel, "lblVerifyController");
    v.lblVerifyController->setWordWrap(true);
    v.lblVerifyController->hide();

    v.lvVerifyPoints = named(new QTableWidget(0, TableColumns), "lvVerifyPoints");
    v.lvVerifyPoints->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v.lvVerifyPoints->setSelectionBehavior(QAbstractItemView::SelectRows);
    v.lvVerifyPoints->setSelectionMode(QAbstractItemView::SingleSelection);
    v.lvVerifyPoints->verticalHeader()->setVisible(false);
    v.lvVerifyPoints->verticalHeader()->setDefaultSectionSize(18);
    v.lvVerifyPoints->horizontalHeader()->setSectionsClickable(false);
    v.lvVerifyPoints->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < TableColumns; ++column) {
        v.lvVerifyPoints->setHorizontalHeaderItem(
            column, new QTableWidgetItem(Res(TextColumnNumber + column)));
    }
    // Each column as wide as its caption and its values, so that no figure is cut; the point's
    // number is left out at the window's width, the nominal and the pass name the point.
    v.lvVerifyPoints->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    v.lvVerifyPoints->setColumnHidden(0, true);

    v.btnVerifyRecordPoint = named(new QPushButton, "btnVerifyRecordPoint");
    v.btnVerifySkipPoint = named(new QPushButton, "btnVerifySkipPoint");
    v.btnVerifyRepeatPoint = named(new QPushButton, "btnVerifyRepeatPoint");
    auto* runButtons = new QHBoxLayout;
    runButtons->addWidget(v.btnVerifyRecordPoint);
    runButtons->addWidget(v.btnVerifySkipPoint);
    runButtons->addWidget(v.btnVerifyRepeatPoint);
    v.lblVerifyVerdict = named(new QLabel, "lblVerifyVerdict");
    QFont bold = v.lblVerifyVerdict->font();
    bold.setBold(true);
    v.lblVerifyVerdict->setFont(bold);
    v.lblVerifyVerdict->setWordWrap(true);

    auto* right = new QVBoxLayout;
    right->addLayout(present);
    right->addLayout(live);
    right->addWidget(v.lblVerifyController);
    right->addWidget(v.lvVerifyPoints, 1);
    right->addLayout(runButtons);
    right->addWidget(v.lblVerifyVerdict);

    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    layout->addLayout(left, 0);
    layout->addLayout(right, 1);

    // The buttons of the actions.
    BindButton(v.btnVerifyStartStop, v.actVerifyStartStop);
    BindButton(v.btnVerifyRecordPoint, v.actVerifyRecordPoint);
    BindButton(v.btnVerifySkipPoint, v.actVerifySkipPoint);
    BindButton(v.btnVerifyRepeatPoint, v.actVerifyRepeatPoint);
    BindButton(v.btnVerifyExportCsv, v.actVerifyExportCsv);
    BindButton(v.btnVerifyExportJson, v.actVerifyExportJson);
    BindButton(v.btnVerifyDetails, v.actVerifyDetails);
    BindButton(v.btnVerifyProtocol, v.actVerifyProtocol);
    // The menu's entry names the history in full; the button beside the protocol is short.
    BindButton(v.btnVerifyHistory, v.actVerifyHistory, false);
    v.btnVerifyHistory->setText(Res(TextHistoryButton));

    for (QAbstractButton* radio : {static_cast<QAbstractButton*>(v.rbVerifyPointCount),
                                   static_cast<QAbstractButton*>(v.rbVerifyPointList),
                                   static_cast<QAbstractButton*>(v.rbVerifyPermModule),
                                   static_cast<QAbstractButton*>(v.rbVerifyPermOperator)})
        connect(radio, &QAbstractButton::toggled, this,
                Handler([this] { UpdateVerifyConfigEnabling(); }));
    connect(v.cbbVerifyModRange, &QComboBox::currentIndexChanged, this,
            Handler([this] { ShowVerifyRangeUnit(); }));
    // Another stage shows that stage's run, when there is one.
    connect(v.cbbVerifyStage, &QComboBox::currentIndexChanged, this, Handler([this] {
                if (!FVerifySession->Active())
                    ShowVerifyRun();
            }));

    // The configuration in the order it is read, then the run's buttons.
    QWidget* const order[] = {
        v.cbbVerifyModRange,    v.cbbVerifyStage,       v.rbVerifyPointCount,
        v.udVerifyPointCount,   v.rbVerifyPointList,    v.edtVerifyPointList,
        v.cbbVerifyDirection,   v.udVerifyReadings,     v.rbVerifyPermModule,
        v.rbVerifyPermOperator, v.edtVerifyPermValue,   v.cbbVerifyPermUnit,
        v.btnVerifyDetails,     v.btnVerifyStartStop,   v.btnVerifyRecordPoint,
        v.btnVerifySkipPoint,   v.btnVerifyRepeatPoint, v.lvVerifyPoints,
        v.btnVerifyExportCsv,   v.btnVerifyExportJson,  v.btnVerifyProtocol,
        v.btnVerifyHistory,
    };
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    BuildVerifyFlowControls(right);

    // As the window does for the drop-downs it is built with.
    for (QComboBox* box :
         {v.cbbVerifyModRange, v.cbbVerifyStage, v.cbbVerifyDirection, v.cbbVerifyPermUnit})
        KeepListAsWideAsEntries(box);
    UpdateVerifyConfigEnabling();
    SetVerifyIdleView();
    ShowVerifyController();
}

void TfrmMain::FillVerificationConfig() {
    TVerificationTabUi& v = VerifyPage();
    const std::uint32_t rangeCount = FModuleData.GetUnsigned("Module.GeneralInfo:RangeNumber");
    {
        const QSignalBlocker block(v.cbbVerifyModRange);
        v.cbbVerifyModRange->clear();
        for (std::uint32_t number = 1; number <= rangeCount && number != 0; ++number)
            v.cbbVerifyModRange->addItem(RangeLineText(FModuleData, number));
        const std::uint32_t current = FModuleData.GetUnsigned("Module.GeneralInfo:CurrRangeIndex");
        v.cbbVerifyModRange->setCurrentIndex(
            current < std::uint32_t(v.cbbVerifyModRange->count()) ? int(current) : -1);
    }
    ShowVerifyRangeUnit();

    const auto devType =
        static_cast<std::uint8_t>(FModuleData.GetUnsigned("Module.GeneralInfo:DevType") & 0xFF);
    const double accuracy = FModuleData.GetFloat("Module.GeneralInfo:Accuracy");
    const unsigned accuracyUnits = ModuleAccuracyUnits();
    v.lblVerifyPermModule->setText(Shown(accuracy, AccuracyDecimals(accuracy)) + QLatin1Char(' ') +
                                   Utf8(AccuracyUnitText(accuracyUnits, devType)));
    // The run shown is kept: the as-left run of the same module joins it after a reconnection.
    ShowVerifyRun();
}

unsigned TfrmMain::ModuleAccuracyUnits() const {
    const auto devType =
        static_cast<std::uint8_t>(FModuleData.GetUnsigned("Module.GeneralInfo:DevType") & 0xFF);
    // A module without a family code states its accuracy in percent; the cell is not read.
    return FamilyCodeSet(devType) && FModuleData.IsSet("Module.GeneralInfo:AccuracyUnits")
               ? (FModuleData.GetUnsigned("Module.GeneralInfo:AccuracyUnits") & 0xFF)
               : 0;
}

void TfrmMain::ShowVerifyRangeUnit() {
    TVerificationTabUi& v = VerifyPage();
    const int index = v.cbbVerifyModRange->currentIndex();
    QString unit;
    if (index >= 0 && FModuleData.IsSet(RangeKey(unsigned(index) + 1, "RangeUnits")))
        unit = Utf8(UnitText(FModuleData.GetUnsigned(RangeKey(unsigned(index) + 1, "RangeUnits"))));
    v.cbbVerifyPermUnit->setItemText(1, unit);
}

void TfrmMain::UpdateVerifyConfigEnabling() {
    TVerificationTabUi& v = VerifyPage();
    v.udVerifyPointCount->setEnabled(v.rbVerifyPointCount->isChecked());
    v.edtVerifyPointList->setEnabled(v.rbVerifyPointList->isChecked());
    v.edtVerifyPermValue->setEnabled(v.rbVerifyPermOperator->isChecked());
    v.cbbVerifyPermUnit->setEnabled(v.rbVerifyPermOperator->isChecked());
}

// ---------------------------------------------------------------------------------------------
// The start: the plan, the permissible error, the verification the run belongs to

bool TfrmMain::MakeVerifyPlan(TVerifyPlan& plan) {
    TVerificationTabUi& v = VerifyPage();
    TVerifyRangeFacts range;
    if (!ReadRangeFacts(FModuleData, v.cbbVerifyModRange->currentIndex(), range)) {
        FPrompts->Warning(this, Res(MsgNoRange));
        v.cbbVerifyModRange->setFocus();
        return false;
    }
    const TVerifyDirection direction = v.cbbVerifyDirection->currentIndex() == 1
                                           ? TVerifyDirection::RisingFalling
                                           : TVerifyDirection::Rising;
    if (v.rbVerifyPointCount->isChecked()) {
        if (MakeEvenPlan(range.Lower, range.Upper, range.UnitCode, v.udVerifyPointCount->value(),
                         direction, plan))
            return true;
        FPrompts->Warning(this, Res(MsgBadPointCount));
        v.udVerifyPointCount->setFocus();
        return false;
    }
    // Values apart by ";" or blanks: the comma may be the decimal separator. Each is read as
    // the decimal typed, not as the float nearest to it.
    std::vector<double> nominals;
    bool parsed = true;
    const QStringList parts = v.edtVerifyPointList->text().split(
        QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        double value = 0;
        if (!ParseLocaleDouble(part, value)) {
            parsed = false;
            break;
        }
        nominals.push_back(value);
    }
    TVerifyListProblem problem = TVerifyListProblem::None;
    if (parsed &&
        MakeListPlan(range.Lower, range.Upper, range.UnitCode, nominals, direction, plan, &problem))
        return true;
    FPrompts->Warning(
        this, Res(problem == TVerifyListProblem::TooClose ? MsgPointsTooClose : MsgBadPointList));
    v.edtVerifyPointList->setFocus();
    return false;
}

bool TfrmMain::MakeVerifyPermissible(const TVerifyPlan& plan, TPermissibleError& permissible) {
    TVerificationTabUi& v = VerifyPage();
    if (v.rbVerifyPermModule->isChecked()) {
        const TVerifyModuleFacts facts =
            ReadModuleFacts(FModuleData, v.cbbVerifyModRange->currentIndex());
        if (ModulePermissible(facts, plan, permissible))
            return true;
        FPrompts->Warning(this, Res(MsgNoModulePermissible));
        v.rbVerifyPermOperator->setFocus();
        return false;
    }
    // The figure as typed: 0.3 % is 0.3, not the float nearest to it.
    double figure = 0;
    const bool percent = v.cbbVerifyPermUnit->currentIndex() != 1;
    if (ParseLocaleDouble(v.edtVerifyPermValue->text(), figure) &&
        MakePermissibleError(figure, percent, plan.UnitCode, TPermissibleSource::Operator, plan,
                             permissible))
        return true;
    FPrompts->Warning(this, Res(MsgBadPermissible));
    v.edtVerifyPermValue->setFocus();
    return false;
}

TVerifyStage TfrmMain::ChosenVerifyStage() {
    return VerifyPage().cbbVerifyStage->currentIndex() == 1 ? TVerifyStage::AsLeft
                                                            : TVerifyStage::AsFound;
}

const TVerificationRun* TfrmMain::VerifyRunOf(TVerifyStage stage) const {
    return FVerifySession->RunOf(stage);
}

const TVerificationRun* TfrmMain::ActiveVerifyRun() const {
    return FVerifySession->ActiveRun();
}

void TfrmMain::actVerifyStartStopExecute() {
    if (WaitingForPort(TPortWaitRun::Verify)) {
        StopPortWait();
        return;
    }
    if (FVerifySession->Active()) {
        FCheck.RequestStop();
        return;
    }
    // A run waiting for its controller is called off.
    if (CancelVerifyControllerStart())
        return;
    // As for the measurement: nothing opens the port while the window is not connected, and
    // the measurement process serves one tab at a time.
    if (FConnectState != 2 || FCheck.Running())
        return;
    TVerificationTabUi& v = VerifyPage();
    if (v.cbbVerifyModRange->currentIndex() < 0) {
        FPrompts->Warning(this, Res(MsgNoRange));
        v.cbbVerifyModRange->setFocus();
        return;
    }
    TVerifySetup setup;
    if (!MakeVerifyPlan(setup.Plan) || !MakeVerifyPermissible(setup.Plan, setup.Permissible))
        return;
    setup.ReadingsPerPoint = v.udVerifyReadings->value();
    setup.Stage = ChosenVerifyStage();
    setup.AutoRecord = VerifyAutoRecordChosen();

    // A run of a stage the verification holds already begins a new verification; the stored
    // one stays as it is, and the operator says so first.
    const TVerifyModuleInfo module =
        ReadModuleFacts(FModuleData, v.cbbVerifyModRange->currentIndex()).Info;
    const TVerifyStartPlan join = FVerifySession->PlanStart(module, setup.Stage, Now());
    if (join.Join == TVerifyJoin::StageHeld &&
        !FPrompts->OkCancel(this, Res(MsgStageHeld).arg(Utf8(StageText(setup.Stage)))))
        return;
    // A new verification takes the facts of the module connected now, and no standard whose
    // verification has run out.
    if ((join.Join == TVerifyJoin::New || join.Join == TVerifyJoin::StageHeld) &&
        !PrepareNewVerificationAdmin())
        return;
    // With a controller chosen the run begins once it is connected and has taken the run's band.
    if (StartVerifyWithController(setup, module))
        return;
    FVerifySession->SetSource(FVerifyLine.get());
    StartVerifyRun(setup, module);
}

void TfrmMain::StartVerifyRun(const TVerifySetup& setup, const TVerifyModuleInfo& module) {
    FVerifySession->Start(setup, module, Now());

    // The measurement's configuration is given back when the run ends.
    FVerifySavedConfig.clear();
    for (const std::string* key : ProcessConfigKeys) {
        const std::string* value = FModuleData.GetString(*key);
        FVerifySavedConfig.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
    }
    // The sub-range the plan was made for: a run that waited for its controller may begin
    // after the box has been changed.
    FModuleData.SetUnsigned(RangeIndexKey, std::uint32_t(module.RangeIndex));
    FModuleData.SetUnsigned(PressUnitsKey, setup.Plan.UnitCode);
    FModuleData.SetInt(PressAverageKey, 1);
    ShowVerifyRun();

    try {
        StartVerifyCheckRun();
    } catch (...) {
        // A process that could not start leaves the tab idle and the measurement's settings
        // as they were; the fault itself is shown by the caller's handler.
        if (!FCheck.Running())
            EndVerifyRun();
        throw;
    }
}

void TfrmMain::StartVerifyCheckRun() {
    FCheck.Start(
        FDeviceType->AddressFromPlaceText(StoredText(FAppSettings, "Device:Place")), &FComm,
        &FDeviceType->GetTransaction(),
        [this](TCheckProcess& process, TProcessEvent event, std::uint32_t& mask, int notice) {
            RunHandler([&] { OnVerifyCheckEvent(process, event, mask, notice); });
        });
}

// ---------------------------------------------------------------------------------------------
// The readings

void TfrmMain::OnVerifyCheckEvent(TCheckProcess& process, TProcessEvent event,
                                  std::uint32_t& changeMask, int) {
    switch (event) {
    case evStart:
        SetVerifyRunningView();
        SetStatusText(Res(TextVerifyStatus));
        UpdateActionStates();
        break;
    case evFail: {
        // A port that vanished: the points recorded stay, the point in hand waits for the
        // port's return.
        if (FVerifySession->Active() && AwaitPortReturn(TPortWaitRun::Verify))
            break;
        EndVerifyRun();
        FPrompts->Warning(this, Res(CheckFailureMessage(process)));
        break;
    }
    case evStop:
        EndVerifyRun();
        break;
    default:
        // A poll's reading, as the module sent it: only a sound module's value counts; anything
        // else (faulty, starting, unreliable, no value) breaks the series of the point.
        if (changeMask & TCheckProcess::cbChartPoint) {
            const TCheckProcess::TReading& reading = process.LastReading();
            const TVerificationRun* run = ActiveVerifyRun();
            const std::size_t points = run ? run->Points().size() : 0;
            FVerifySession->Reading(reading.Sound, reading.Value, Now());
            AfterVerifyReading(points);
        }
        break;
    }
}

void TfrmMain::EndVerifyRun() {
    if (!FVerifySession->Active())
        return;
    for (std::size_t i = 0; i < FVerifySavedConfig.size(); ++i)
        FModuleData.SetString(*ProcessConfigKeys[i], FVerifySavedConfig[i]);
    FVerifySavedConfig.clear();
    // Every ended run with a recorded point goes to the history, an incomplete one too; a
    // history that will not take it has said so.
    FVerifySession->End(Now());
    SetVerifyIdleView();
    SetStatusText(Res(TextIdleStatus));
    UpdateActionStates();
}

// After a point was recorded, skipped or taken back: the session has asked for the next point,
// or ended the run.
void TfrmMain::VerifyPointChanged() {
    ShowVerifyRun();
}

// ---------------------------------------------------------------------------------------------
// The operator's steps

void TfrmMain::actVerifyRecordPointExecute() {
    const TVerificationRun* run = ActiveVerifyRun();
    if (!run || run->Finished())
        return;
    // A point that records itself waits for its reference before its readings count.
    if (VerifyReferenceAwaited()) {
        double reference = 0;
        if (AskVerifyReference(reference) && FVerifySession->SetReference(reference, Now()))
            ShowVerifyLive();
        return;
    }
    if (!run->HasReading()) {
        FPrompts->Warning(this, Res(MsgNoReading));
        return;
    }
    double reference = 0;
    if (!AskVerifyReference(reference))
        return;
    if (!FVerifySession->Record(reference, Now())) {
        FPrompts->Warning(this, Res(MsgNoReading));
        return;
    }
    VerifyPointChanged();
}

void TfrmMain::actVerifySkipPointExecute() {
    if (!FVerifySession->Skip(Now()))
        return;
    VerifyPointChanged();
}

void TfrmMain::actVerifyRepeatPointExecute() {
    // A finished run is ending: the process stops at its next poll.
    if (!FVerifySession->Repeat(Now()))
        return;
    VerifyPointChanged();
}

// ---------------------------------------------------------------------------------------------
// The display

void TfrmMain::SetVerifyRunningView() {
    TVerificationTabUi& v = VerifyPage();
    v.grpVerifyConfig->setEnabled(false);
    v.actVerifyStartStop->setText(Res(TextStop));
    UpdateVerifyActions();
}

void TfrmMain::SetVerifyIdleView() {
    TVerificationTabUi& v = VerifyPage();
    v.grpVerifyConfig->setEnabled(true);
    v.actVerifyStartStop->setText(Res(TextStart));
    ShowVerifyRun();
}

// Only the actions: without a verification it leaves the page unbuilt.
void TfrmMain::UpdateVerifyActions() {
    TVerificationTabUi& v = *FVerifyUi;
    const TVerificationRun* run = ActiveVerifyRun();
    const bool open = run && !run->Finished();
    // A controller measures each reference, and the session records the point by itself.
    v.actVerifyRecordPoint->setEnabled(open && !FVerifySession->Source().MeasuresReference());
    v.actVerifySkipPoint->setEnabled(open);
    v.actVerifyRepeatPoint->setEnabled(open && !run->Points().empty());
    // A run without a recorded point has nothing to show: no empty table is exported or
    // printed.
    const bool idle = !FVerifySession->Active();
    const TVerificationRun* chosen =
        FVerifyUi->cbbVerifyStage ? VerifyRunOf(ChosenVerifyStage()) : nullptr;
    const bool anyRecorded = AnyRecorded(FVerifySession->Present());
    v.actVerifyExportCsv->setEnabled(idle && chosen && chosen->HasRecordedPoint());
    v.actVerifyExportJson->setEnabled(idle && anyRecorded);
    v.actVerifyProtocol->setEnabled(idle && anyRecorded);
    UpdateVerifyFlowActions(idle, anyRecorded);
}

// The run of the active stage while one runs, else that of the stage chosen.
void TfrmMain::ShowVerifyRun() {
    TVerificationTabUi& v = VerifyPage();
    const TVerificationRun* run =
        FVerifySession->Active() ? ActiveVerifyRun() : VerifyRunOf(ChosenVerifyStage());
    UpdateVerifyActions();
    QTableWidget* table = v.lvVerifyPoints;
    if (!run) {
        table->setRowCount(0);
        FitWidthToColumns(table);
        for (QLabel* label : {v.lblVerifyNominal, v.lblVerifyPermissible, v.lblVerifyReading,
                              v.lblVerifySettle, v.lblVerifyVerdict})
            label->clear();
        return;
    }
    const int decimals = RunDecimals(*run);
    const QString unit = Utf8(UnitText(run->Plan().UnitCode));
    v.lblVerifyPermissible->setText(
        Res(TextPermissibleInUse)
            .arg(Shown(run->Permissible().Value, LimitDecimals(run->Permissible().Value)), unit));

    const std::vector<TVerifyPlanPoint>& points = run->Plan().Points;
    table->setRowCount(int(points.size()));
    for (int row = 0; row < int(points.size()); ++row) {
        const TVerifyPlanPoint& point = points[std::size_t(row)];
        SetCell(table, row, 0, QString::number(row + 1));
        SetCell(table, row, ColNominal, Figure(point.Nominal, decimals));
        SetCell(table, row, ColDirection, Arrow(point.Falling));
        for (int column = ColReference; column < TableColumns; ++column)
            SetCell(table, row, column, QString());
    }
    for (const TVerifyPointResult& result : run->Points()) {
        const int row = int(result.PlanIndex);
        if (row < 0 || row >= table->rowCount())
            continue;
        if (result.Skipped) {
            SetCell(table, row, ColVerdict, Res(TextPointSkipped));
            continue;
        }
        const QColor background = result.Pass ? PassColor : FailColor;
        SetCell(table, row, ColReference, Figure(result.Reference, decimals));
        SetCell(table, row, ColReading, Figure(result.Reading, decimals));
        SetCell(table, row, ColError, Signed(result.Error, decimals), background);
        SetCell(table, row, ColVerdict, Res(result.Pass ? TextPointPass : TextPointFail),
                background);
    }

    FitWidthToColumns(table);

    if (FVerifySession->Active() && !run->Finished()) {
        const TVerifyPlanPoint& point = run->CurrentPoint();
        v.lblVerifyNominal->setText(Figure(point.Nominal, decimals) + QLatin1Char(' ') + unit +
                                    QLatin1Char(' ') + Arrow(point.Falling));
        table->selectRow(int(run->CurrentIndex()));
        v.lblVerifyVerdict->clear();
    } else {
        v.lblVerifyNominal->clear();
        table->clearSelection();
        ShowVerifyVerdict(*run);
    }
    ShowVerifyLive();
}

void TfrmMain::ShowVerifyLive() {
    TVerificationTabUi& v = VerifyPage();
    const TVerificationRun* run = ActiveVerifyRun();
    if (!run || run->Finished()) {
        v.lblVerifyReading->clear();
        v.lblVerifySettle->clear();
        return;
    }
    const int decimals = RunDecimals(*run);
    const QString unit = Utf8(UnitText(run->Plan().UnitCode));
    const bool sound = FCheck.Running() && FCheck.LastReading().Sound;
    v.lblVerifyReading->setText(
        Res(TextReading)
            .arg(sound ? Figure(FloatAsDecimal(FCheck.LastReading().Value), decimals) +
                             QLatin1Char(' ') + unit
                       : Res(TextNoReading)));
    if (!run->HasReading()) {
        v.lblVerifySettle->setText(VerifyAwaitText());
        return;
    }
    const bool settled = run->Settled();
    v.lblVerifySettle->setText(
        Res(TextSettleLine)
            .arg(run->ReadingsHeld())
            .arg(run->ReadingsPerPoint())
            .arg(Figure(run->LiveSpread(), decimals), Res(settled ? TextSettled : TextNotSettled)));
    QPalette palette = v.lblVerifySettle->palette();
    palette.setColor(QPalette::WindowText, settled ? PassText : FailText);
    v.lblVerifySettle->setPalette(palette);
}

void TfrmMain::ShowVerifyVerdict(const TVerificationRun& run) {
    QLabel* label = VerifyPage().lblVerifyVerdict;
    const TVerifyVerdict verdict = run.Verdict();
    QPalette palette = label->palette();
    if (!verdict.Complete) {
        label->setText(Res(TextNotComplete));
        palette.setColor(QPalette::WindowText, FailText);
        label->setPalette(palette);
        return;
    }
    const int decimals = RunDecimals(run);
    const QString unit = Utf8(UnitText(run.Plan().UnitCode));
    QString text = Utf8(VerdictLine(verdict));
    // The worst point names the fault; a run that fails on its variation alone names that.
    const bool pointsPass =
        verdict.WorstPoint < 0 || run.Points()[std::size_t(verdict.WorstPoint)].Pass;
    const std::vector<TVerifyVariation> variations = run.Variations();
    if (!verdict.Pass && pointsPass && verdict.WorstVariation >= 0 &&
        verdict.WorstVariation < int(variations.size())) {
        const TVerifyVariation& worst = variations[std::size_t(verdict.WorstVariation)];
        text = Res(TextWorstVariation)
                   .arg(text, Figure(worst.Variation, decimals) + NoBreak + unit,
                        Figure(worst.Nominal, decimals) + NoBreak + unit);
    } else if (verdict.WorstPoint >= 0 && verdict.WorstPoint < int(run.Points().size())) {
        const TVerifyPointResult& worst = run.Points()[std::size_t(verdict.WorstPoint)];
        text = Res(TextWorstPoint)
                   .arg(text, Signed(worst.Error, decimals) + NoBreak + unit,
                        Figure(worst.Nominal, decimals) + NoBreak + unit + NoBreak +
                            Arrow(worst.Falling));
    }
    label->setText(text);
    palette.setColor(QPalette::WindowText, verdict.Pass ? PassText : FailText);
    label->setPalette(palette);
}

// ---------------------------------------------------------------------------------------------
// Exports

void TfrmMain::actVerifyExportCsvExecute() {
    const TVerifyStage stage = ChosenVerifyStage();
    const TVerificationRun* run = VerifyRunOf(stage);
    if (FVerifySession->Active() || !run || !run->HasRecordedPoint())
        return;
    ExportVerification(VerificationRunCsv(*FVerifySession->Present(), *run, QLocale()),
                       QStringLiteral("dlgSaveVerifyCsv"), Res(TextCsvFilter),
                       stage == TVerifyStage::AsLeft ? QStringLiteral("_AsLeft.csv")
                                                     : QStringLiteral("_AsFound.csv"));
}

void TfrmMain::actVerifyExportJsonExecute() {
    if (FVerifySession->Active() || !AnyRecorded(FVerifySession->Present()))
        return;
    ExportVerification(VerificationJson(*FVerifySession->Present()),
                       QStringLiteral("dlgSaveVerifyJson"), Res(TextJsonFilter),
                       QStringLiteral("_Verification.json"));
}

void TfrmMain::ExportVerification(const QByteArray& bytes, const QString& dialogName,
                                  const QString& filter, const QString& suffix) {
    TSaveFileRequest request;
    request.Name = dialogName;
    request.Title = Res(TextExportTitle);
    request.Filter = filter;
    request.Folder = Utf8(StoredText(FAppSettings, ExportFolderKey));
    request.FileName =
        ProposedExportFileName(Utf8(FVerifySession->Present()->Module.Serial), Now(), suffix);
    QString fileName;
    if (!FPrompts->SaveFileName(this, request, fileName))
        return;
    if (!WriteExportFile(fileName, bytes))
        FPrompts->Warning(this, Res(MsgNotExported));
    FAppSettings.SetString(
        ExportFolderKey,
        QDir::toNativeSeparators(QFileInfo(fileName).absolutePath()).toStdString());
    SaveSettingsNow({ExportFolderKey});
}
