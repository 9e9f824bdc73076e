// The measurement tab of the main window: the configuration of a run, its start and stop, the
// live pressure with the module's status bits, the chart with its gaps, the table of recorded
// points, the clipboard copy, the unit and decimals changes that rewrite what was recorded, and
// the two CSV exports.

#include "app/MainWindow.h"

#include "ui/dialogs/SettledReadingDialog.h"

#include "module/ModuleData.h"
#include "process/Clock.h"
#include "ui/UiText.h"
#include "ui/dialogs/EnteringValueDialog.h"
#include "ui/dialogs/UserPrompts.h"
#include "ui/tabs/CheckFailureMessage.h"
#include "ui/tabs/MeasuredDataFile.h"
#include "ui/widgets/PressureChart.h"
#include "ui/widgets/SteadyLabel.h"
#include "ui/widgets/TextFit.h"

#include "ui_MainWindow.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const int TextIdleStatus = 2000;
const int TextCheckStatus = 2004;
const int MsgNotExported = 2408;
const int MsgNoRange = 2202;
const int MsgNoUnits = 2205;
const int TextStart = 3005;
const int TextStop = 3006;
const int TextPressureColumn = 3012;

const int PressureColumnMinWidth = 147;
const int DevStatusBits = 8;
const int AddStatusBits = 16;

const std::string RangeIndexKey = "ModuleCheck.Config:ModRangeIndex";
const std::string PressUnitsKey = "ModuleCheck.Config:PressUnits";
const std::string PressAccuracyKey = "ModuleCheck.Config:PressAccuracy";
const std::string PressAverageKey = "ModuleCheck.Config:PressAverage";
const std::string CurrentPressureKey = "ModuleCheck.Data:CurrentPressure";
const std::string ProcessStatusKey = "ModuleCheck.Data:ProcessStatus";
const std::string ModuleStatusKey = "ModuleCheck.Data:ModuleStatus";
const std::string ModuleAddStatusKey = "ModuleCheck.Data:ModuleAddStatus";
const std::string ZeroingErrorKey = "ModuleCheck.Zeroing.Data:ErrorStatus";
const std::string CorrectionErrorKey = "ModuleCheck.UserCalibr.Data:ErrorStatus";

// The save dialogs of the form.
const QString ExportTitle = QStringLiteral("Экспорт данных");
const QString ExportFilter = QStringLiteral("Файл данных (*.csv)");

void SetComboSelection(QComboBox* box, std::uint32_t index) {
    box->setCurrentIndex(index < std::uint32_t(box->count()) ? int(index) : -1);
}

// Item i of the check list checked exactly when bit i of bits is set, for the first
// min(items, maxBits) items.
void ShowBits(QListWidget* list, std::uint32_t bits, int maxBits) {
    const int count = std::min(list->count(), maxBits);
    for (int i = 0; i < count; ++i)
        list->item(i)->setCheckState((bits >> i) & 1u ? Qt::Checked : Qt::Unchecked);
}

// The texts a pressure of a range can show in a unit with some decimals at their widest: its
// limits, and the widest of them negative.
QStringList RangePressureTexts(const IDataGetter& store, unsigned rangeNumber, unsigned unit,
                               int decimals) {
    const unsigned rangeUnit = store.GetUnsigned(RangeKey(rangeNumber, "RangeUnits"));
    const float lrv = ConvertPressure(
        static_cast<float>(store.GetFloat(RangeKey(rangeNumber, "RangeLrv"))), rangeUnit, unit);
    const float urv = ConvertPressure(
        static_cast<float>(store.GetFloat(RangeKey(rangeNumber, "RangeUrv"))), rangeUnit, unit);
    const double widest = std::max(std::fabs(double(lrv)), std::fabs(double(urv)));
    return {FormatFixed(lrv, decimals), FormatFixed(urv, decimals), FormatFixed(-widest, decimals)};
}

// The time column as wide as a time stamp in the system's separators with its digits at their
// widest, and the table wide enough for it, the pressure column and a scroll bar, so that the
// layout keeps both columns whole however many points fill it.
void FitPointTable(QTableWidget* table) {
    const QFontMetrics metrics = table->fontMetrics();
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    QString stamp = PointTimeText(TDateTime{});
    for (QChar& c : stamp)
        if (c.isDigit())
            c = widest;
    const QHeaderView* header = table->horizontalHeader();
    const int time = std::max(CellWidthFor(table, stamp), SectionWidthFor(header, 0));
    table->setColumnWidth(0, time);
    const int pressure = std::max(PressureColumnMinWidth, SectionWidthFor(header, 1));
    const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    table->setMinimumWidth(2 * table->frameWidth() + time + pressure + scrollBar);
}

} // namespace

void TfrmMain::InitCheckTab() {
    // An edit with an up-down is one spin box here; its text is not typed, only stepped.
    const std::pair<QSpinBox*, const char*> spins[] = {
        {ui->udCheckPressureAccuracy, "edtCheckPressureAccuracy"},
        {ui->udCheckAverage, "edtCheckAverage"},
    };
    for (const auto& [spin, editName] : spins) {
        if (QLineEdit* edit = spin->findChild<QLineEdit*>()) {
            edit->setObjectName(QString::fromLatin1(editName));
            edit->setReadOnly(true);
        }
    }
    std::vector<std::string> units;
    FillUnitList(units);
    for (const std::string& unit : units)
        ui->cbbCheckPressureUnits->addItem(Utf8(unit));

    ui->lvCheckPoints->horizontalHeader()->setSectionsClickable(false);
    ui->lvCheckPoints->horizontalHeader()->setMinimumSectionSize(40);
    ui->lvCheckPoints->setColumnWidth(1, PressureColumnMinWidth);
    FitPointTable(ui->lvCheckPoints);

    ui->actModuleZeroing->setEnabled(false);
    ui->actUserCalibration->setEnabled(false);

    connect(ui->cbbCheckPressureUnits, &QComboBox::activated, this,
            Handler([this] { ApplyPressureUnits(); }));
    connect(ui->udCheckPressureAccuracy, &QSpinBox::valueChanged, this,
            Handler([this] { ApplyPressureAccuracy(); }));
    const std::pair<QAction*, void (TfrmMain::*)()> actions[] = {
        {ui->actCheckProcessStartStop, &TfrmMain::actCheckProcessStartStopExecute},
        {ui->actModuleZeroing, &TfrmMain::actModuleZeroingExecute},
        {ui->actUserCalibration, &TfrmMain::actUserCalibrationExecute},
        {ui->actCopyPressToClipboard, &TfrmMain::actCopyPressToClipboardExecute},
        {ui->actClearCheckSeries, &TfrmMain::actClearCheckSeriesExecute},
        {ui->actExportCheckSeries, &TfrmMain::actExportCheckSeriesExecute},
        {ui->actFixCheckTblPoint, &TfrmMain::actFixCheckTblPointExecute},
        {ui->actReplaceCheckTblPoint, &TfrmMain::actReplaceCheckTblPointExecute},
        {ui->actDeleteCheckTblPoint, &TfrmMain::actDeleteCheckTblPointExecute},
        {ui->actClearCheckTbl, &TfrmMain::actClearCheckTblExecute},
        {ui->actExportCheckTbl, &TfrmMain::actExportCheckTblExecute},
    };
    for (const auto& [action, execute] : actions)
        connect(action, &QAction::triggered, this,
                Handler([this, execute = execute] { (this->*execute)(); }));
}

void TfrmMain::FillCheckConfig() {
    const std::uint32_t rangeCount = FModuleData.GetUnsigned("Module.GeneralInfo:RangeNumber");
    ui->cbbCheckModRange->clear();
    for (std::uint32_t number = 1; number <= rangeCount && number != 0; ++number)
        ui->cbbCheckModRange->addItem(RangeLineText(FModuleData, number));
    SetComboSelection(ui->cbbCheckModRange,
                      FModuleData.GetUnsigned("Module.GeneralInfo:CurrRangeIndex"));

    std::vector<std::string> units;
    FillUnitList(units);
    {
        const QSignalBlocker block(ui->cbbCheckPressureUnits);
        ui->cbbCheckPressureUnits->clear();
        for (const std::string& unit : units)
            ui->cbbCheckPressureUnits->addItem(Utf8(unit));
        SetComboSelection(ui->cbbCheckPressureUnits, FModuleData.GetUnsigned(PressUnitsKey));
    }
    {
        // The decimals of the store are those in force: nothing to rewrite.
        const QSignalBlocker block(ui->udCheckPressureAccuracy);
        ui->udCheckPressureAccuracy->setValue(FModuleData.GetInt(PressAccuracyKey));
    }
    ui->udCheckAverage->setValue(FModuleData.GetInt(PressAverageKey));
    ui->pgcCheckData->setCurrentWidget(ui->tsCheckSeries);
}

void TfrmMain::ClearCheckDisplay(bool chartToo, bool tableToo) {
    ui->lblCheckCurrPressure->clear();
    ui->lblCheckPressureUnits->clear();
    ui->lblCheckModStatus->clear();
    for (QListWidget* list : {ui->chklstDevStatus, ui->chklstAddDevStatus}) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
    }
    if (chartToo) {
        CheckChart().Clear();
        FSeriesData.Clear();
    }
    if (tableToo) {
        ui->lvCheckPoints->setRowCount(0);
        FTableData.Clear();
    }
}

// ---------------------------------------------------------------------------------------------
// The run

void TfrmMain::actCheckProcessStartStopExecute() {
    if (WaitingForPort(TPortWaitRun::Check)) {
        StopPortWait();
        return;
    }
    if (FCheck.Running()) {
        FCheck.RequestStop();
        return;
    }
    // The page is hidden then, but its action can still be triggered; a start would open the
    // port of a module the window no longer shows as connected.
    if (FConnectState != 2)
        return;
    if (ui->cbbCheckModRange->currentIndex() < 0) {
        FPrompts->Warning(this, Res(MsgNoRange));
        ui->cbbCheckModRange->setFocus();
        return;
    }
    if (ui->cbbCheckPressureUnits->currentIndex() < 0) {
        FPrompts->Warning(this, Res(MsgNoUnits));
        ui->cbbCheckPressureUnits->setFocus();
        return;
    }
    FModuleData.SetUnsigned(RangeIndexKey, std::uint32_t(ui->cbbCheckModRange->currentIndex()));
    FModuleData.SetUnsigned(PressUnitsKey,
                            std::uint32_t(ui->cbbCheckPressureUnits->currentIndex()));
    FModuleData.SetInt(PressAccuracyKey, ui->udCheckPressureAccuracy->value());
    FModuleData.SetInt(PressAverageKey, ui->udCheckAverage->value());
    StartCheckRun();
}

void TfrmMain::StartCheckRun() {
    FCheck.Start(
        FDeviceType->AddressFromPlaceText(StoredText(FAppSettings, "Device:Place")), &FComm,
        &FDeviceType->GetTransaction(),
        [this](TCheckProcess& process, TProcessEvent event, std::uint32_t& mask, int notice) {
            RunHandler([&] { OnCheckEvent(process, event, mask, notice); });
        });
}

void TfrmMain::OnCheckEvent(TCheckProcess& process, TProcessEvent event, std::uint32_t& changeMask,
                            int notice) {
    const bool corrected = process.TakeCorrectionMade();
    if (corrected)
        RecordVerifyCorrection();
    if (changeMask != 0)
        UpdateCheckDisplay(changeMask);
    // The guided correction waits for a settled reading: it sees every one, unsmoothed.
    if (FSettledReading && (changeMask & TCheckProcess::cbChartPoint))
        FSettledReading->AddReading(process.LastReading().Sound, process.LastReading().Raw);
    if (FSettledReading && (event == evFail || event == evStop))
        FSettledReading->reject();
    switch (event) {
    case evStart:
        SetCheckRunningView();
        SetStatusText(Res(TextCheckStatus));
        UpdateActionStates();
        break;
    case evFail: {
        BreakCheckSeries();
        // A port that vanished: what was measured stays, the run waits for the port.
        if (AwaitPortReturn(TPortWaitRun::Check)) {
            DisableCorrectionActions();
            break;
        }
        SetCheckIdleView();
        SetStatusText(Res(TextIdleStatus));
        UpdateActionStates();
        FPrompts->Warning(this, Res(CheckFailureMessage(process)));
        break;
    }
    case evStop:
        BreakCheckSeries();
        SetCheckIdleView();
        SetStatusText(Res(TextIdleStatus));
        UpdateActionStates();
        break;
    case evContinue:
        switch (notice) {
        case TCheckProcess::ntLeftSound:
            DisableCorrectionActions();
            break;
        case TCheckProcess::ntBecameSound:
            EnableCorrectionActions();
            break;
        // The process holds its readings while the message is open.
        case TCheckProcess::ntZeroingFailed:
            FPrompts->Warning(this, Utf8(StoredText(FModuleData, ZeroingErrorKey)));
            BreakCheckSeries();
            break;
        case TCheckProcess::ntCorrectionFailed:
            FPrompts->Warning(this, Utf8(StoredText(FModuleData, CorrectionErrorKey)));
            BreakCheckSeries();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // A slope correction started from the verification tab goes on from here.
    ContinueVerifySlope(event, notice, corrected);
}

void TfrmMain::UpdateCheckDisplay(std::uint32_t mask) {
    const bool havePressure = FModuleData.IsSet(CurrentPressureKey);
    if (mask & TCheckProcess::cbCurrentPressure) {
        if (havePressure) {
            SetHeldText(ui->lblCheckCurrPressure,
                        FormatFixed(FModuleData.GetFloat(CurrentPressureKey),
                                    FModuleData.GetInt(PressAccuracyKey)));
            SetHeldText(ui->lblCheckPressureUnits,
                        Utf8(UnitText(FModuleData.GetUnsigned(PressUnitsKey))));
        } else {
            ui->lblCheckCurrPressure->clear();
            ui->lblCheckPressureUnits->clear();
        }
    }
    if (mask & TCheckProcess::cbProcessStatus)
        ui->lblCheckModStatus->setText(Utf8(StoredText(FModuleData, ProcessStatusKey)));
    if (mask & TCheckProcess::cbModuleStatus)
        ShowBits(ui->chklstDevStatus, FModuleData.GetUnsigned(ModuleStatusKey), DevStatusBits);
    if (mask & TCheckProcess::cbModuleAddStatus)
        ShowBits(ui->chklstAddDevStatus, FModuleData.GetUnsigned(ModuleAddStatusKey),
                 AddStatusBits);
    if (mask & TCheckProcess::cbChartPoint) {
        const TDateTime now = Now();
        if (havePressure) {
            const auto pressure = static_cast<float>(FModuleData.GetFloat(CurrentPressureKey));
            CheckChart().AddPoint(now, pressure);
            FSeriesData.Add({now, pressure});
        } else if (FSeriesData.Count() > 0) {
            // The module gave no valid value: the line breaks here.
            CheckChart().AddGap(now);
            FSeriesData.Add({now, std::numeric_limits<float>::quiet_NaN()});
        }
    }
    // Nothing is repainted here: each widget whose content changed has scheduled its own paint.
}

// A time without readings (the run stopped, or held by a message) is a gap, as a silent module
// is: the line must not join the readings on either side as if the module had been read between
// them. The container keeps the gap too, so that the line rebuilt from it (a unit change) breaks
// there as well; an export writes measured points only.
void TfrmMain::BreakCheckSeries() {
    TMeasurePoint last{};
    if (!FSeriesData.GetPoint(FSeriesData.Count() - 1, last) || std::isnan(last.Pressure))
        return;
    const TDateTime now = Now();
    CheckChart().AddGap(now);
    FSeriesData.Add({now, std::numeric_limits<float>::quiet_NaN()});
}

void TfrmMain::SetCheckRunningView() {
    ui->grpCheckProcessConfigParams->setEnabled(false);
    ui->actCheckProcessStartStop->setText(Res(TextStop));
    ClearCheckDisplay(false, false);
    // The present pressure and its unit change at every reading: sized for the run once.
    const unsigned unit = FModuleData.GetUnsigned(PressUnitsKey);
    HoldLabelSize(ui->lblCheckCurrPressure,
                  RangePressureTexts(FModuleData, FModuleData.GetUnsigned(RangeIndexKey) + 1, unit,
                                     FModuleData.GetInt(PressAccuracyKey)));
    HoldLabelSize(ui->lblCheckPressureUnits, {Utf8(UnitText(unit))});
}

void TfrmMain::SetCheckIdleView() {
    ClearCheckDisplay(false, false);
    ui->grpCheckProcessConfigParams->setEnabled(true);
    ui->actCheckProcessStartStop->setText(Res(TextStart));
    DisableCorrectionActions();
}

void TfrmMain::EnableCorrectionActions() {
    ui->actModuleZeroing->setEnabled(true);
    ui->actUserCalibration->setEnabled(true);
}

void TfrmMain::DisableCorrectionActions() {
    ui->actModuleZeroing->setEnabled(false);
    ui->actUserCalibration->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Units and decimals

void TfrmMain::ApplyPressureUnits() {
    const int selected = ui->cbbCheckPressureUnits->currentIndex();
    if (selected < 0)
        return;
    const auto unit = static_cast<unsigned>(selected);
    QTableWidgetItem* header = ui->lvCheckPoints->horizontalHeaderItem(1);
    if (!header) {
        header = new QTableWidgetItem;
        ui->lvCheckPoints->setHorizontalHeaderItem(1, header);
    }
    header->setText(Res(TextPressureColumn) + Utf8(UnitText(unit)));
    FitPointTable(ui->lvCheckPoints);

    const unsigned previous = FModuleData.GetUnsigned(PressUnitsKey);
    if (unit == previous)
        return;
    // Recorded points follow the unit; a gap stays a gap.
    if (FSeriesData.Count() > 0) {
        TMeasurePoint point{};
        for (std::size_t i = 0; FSeriesData.GetPoint(i, point); ++i) {
            if (std::isnan(point.Pressure))
                continue;
            point.Pressure = ConvertPressure(point.Pressure, previous, unit);
            FSeriesData.ReplacePoint(i, point);
        }
        CheckChart().Assign(FSeriesData);
    }
    if (FTableData.Count() > 0) {
        ui->lvCheckPoints->setRowCount(0);
        TMeasurePoint point{};
        for (std::size_t i = 0; FTableData.GetPoint(i, point); ++i) {
            point.Pressure = ConvertPressure(point.Pressure, previous, unit);
            FTableData.ReplacePoint(i, point);
            AddCheckTableRow(point);
        }
    }
    FModuleData.SetUnsigned(PressUnitsKey, unit);
}

void TfrmMain::ApplyPressureAccuracy() {
    const int decimals = ui->udCheckPressureAccuracy->value();
    if (decimals == FModuleData.GetInt(PressAccuracyKey))
        return;
    FModuleData.SetInt(PressAccuracyKey, decimals);
    TMeasurePoint point{};
    for (std::size_t i = 0; FTableData.GetPoint(i, point); ++i)
        SetCheckTableRow(int(i), point);
}

// ---------------------------------------------------------------------------------------------
// Clipboard, chart and table

void TfrmMain::actCopyPressToClipboardExecute() {
    if (!FModuleData.IsSet(CurrentPressureKey))
        return;
    QString text =
        FormatFixed(FModuleData.GetFloat(CurrentPressureKey), FModuleData.GetInt(PressAccuracyKey));
    DotToDecimalSeparator(text);
    QGuiApplication::clipboard()->setText(text);
}

void TfrmMain::actClearCheckSeriesExecute() {
    CheckChart().Clear();
    FSeriesData.Clear();
}

void TfrmMain::SetCheckTableRow(int row, const TMeasurePoint& point) {
    const QString texts[] = {
        PointTimeText(point.Time),
        FormatFixed(point.Pressure, FModuleData.GetInt(PressAccuracyKey)),
    };
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* item = ui->lvCheckPoints->item(row, column);
        if (item)
            item->setText(texts[column]);
        else
            ui->lvCheckPoints->setItem(row, column, new QTableWidgetItem(texts[column]));
    }
}

void TfrmMain::AddCheckTableRow(const TMeasurePoint& point) {
    const int row = ui->lvCheckPoints->rowCount();
    ui->lvCheckPoints->insertRow(row);
    SetCheckTableRow(row, point);
}

int TfrmMain::SelectedCheckTableRow() const {
    const QModelIndexList rows = ui->lvCheckPoints->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TfrmMain::actFixCheckTblPointExecute() {
    if (!FModuleData.IsSet(CurrentPressureKey))
        return;
    const TMeasurePoint point{Now(), static_cast<float>(FModuleData.GetFloat(CurrentPressureKey))};
    FTableData.Add(point);
    AddCheckTableRow(point);
}

void TfrmMain::actReplaceCheckTblPointExecute() {
    const int row = SelectedCheckTableRow();
    if (!FModuleData.IsSet(CurrentPressureKey) || FTableData.Count() == 0 || row < 0 ||
        std::size_t(row) >= FTableData.Count())
        return;
    const TMeasurePoint point{Now(), static_cast<float>(FModuleData.GetFloat(CurrentPressureKey))};
    FTableData.ReplacePoint(std::size_t(row), point);
    SetCheckTableRow(row, point);
}

void TfrmMain::actDeleteCheckTblPointExecute() {
    const int row = SelectedCheckTableRow();
    if (FTableData.Count() == 0 || row < 0 || std::size_t(row) >= FTableData.Count())
        return;
    FTableData.DeletePoint(std::size_t(row));
    ui->lvCheckPoints->removeRow(row);
}

void TfrmMain::actClearCheckTblExecute() {
    ui->lvCheckPoints->setRowCount(0);
    FTableData.Clear();
}

// ---------------------------------------------------------------------------------------------
// CSV export

void TfrmMain::actExportCheckSeriesExecute() {
    ExportMeasuredData(FSeriesData, QStringLiteral("dlgSaveCheckSeries"),
                       "General:SeriesExportPath", QStringLiteral("_Series.csv"));
}

void TfrmMain::actExportCheckTblExecute() {
    ExportMeasuredData(FTableData, QStringLiteral("dlgSaveCheckTable"), "General:TblExportPath",
                       QStringLiteral("_Table.csv"));
}

void TfrmMain::ExportMeasuredData(const TMeasuredDataContainer& data, const QString& dialogName,
                                  const char* folderKey, const QString& suffix) {
    if (data.Count() == 0)
        return;
    TSaveFileRequest request;
    request.Name = dialogName;
    request.Title = ExportTitle;
    request.Filter = ExportFilter;
    request.Folder = Utf8(StoredText(FAppSettings, folderKey));
    request.FileName = ProposedExportFileName(
        Utf8(StoredText(FModuleData, "Module.GeneralInfo:Serial")), Now(), suffix);
    QString fileName;
    if (!FPrompts->SaveFileName(this, request, fileName))
        return;
    // A file that could not be created, or whose writing failed on the way (a full disk, a
    // removed drive), is reported alike; no half-written file stays under the name.
    if (!WriteMeasuredDataFile(data, fileName))
        FPrompts->Warning(this, Res(MsgNotExported));
    FAppSettings.SetString(
        folderKey, QDir::toNativeSeparators(QFileInfo(fileName).absolutePath()).toStdString());
    SaveSettingsNow({folderKey});
}
