// The measurement tab of the main window: its preparation after every connection (ranges,
// units, decimals, averaging, a cleared display) and the unit change of the recorded points.

#include "app/MainWindow.h"

#include "module/ModuleData.h"
#include "process/Clock.h"
#include "ui/UiText.h"

#include "ui_MainWindow.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

#include <cmath>

namespace {

const int TextPressureColumn = 3012;
const int TimeColumnWidth = 120;
const int PressureColumnMinWidth = 147;

// The first character of a locale date or time format that is not part of a field: the
// system's date or time separator.
QChar FormatSeparator(const QString& format, QChar fallback) {
    for (const QChar c : format) {
        if (!c.isLetter())
            return c;
    }
    return fallback;
}

// "dd/mm/yyyy hh:nn:ss" with the system's date and time separators.
QString PointTimeText(TDateTime time) {
    const QLocale locale;
    const QChar date = FormatSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('.'));
    const QChar clock = FormatSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    const TDateTimeParts p = DecodeDateTime(time);
    return QStringLiteral("%1%2%3%2%4 %5%6%7%6%8")
        .arg(TwoDigits(unsigned(p.Day)), QString(date), TwoDigits(unsigned(p.Month)),
             QStringLiteral("%1").arg(p.Year, 4, 10, QLatin1Char('0')), TwoDigits(unsigned(p.Hour)),
             QString(clock), TwoDigits(unsigned(p.Minute)), TwoDigits(unsigned(p.Second)));
}

void SetComboSelection(QComboBox* box, std::uint32_t index) {
    box->setCurrentIndex(index < std::uint32_t(box->count()) ? int(index) : -1);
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
    connect(ui->cbbCheckPressureUnits, &QComboBox::activated, this,
            Handler([this] { ApplyPressureUnits(); }));

    ui->lvCheckPoints->horizontalHeader()->setSectionsClickable(false);
    ui->lvCheckPoints->horizontalHeader()->setMinimumSectionSize(40);
    ui->lvCheckPoints->setColumnWidth(0, TimeColumnWidth);
    ui->lvCheckPoints->setColumnWidth(1, PressureColumnMinWidth);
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
        SetComboSelection(ui->cbbCheckPressureUnits,
                          FModuleData.GetUnsigned("ModuleCheck.Config:PressUnits"));
    }
    ui->udCheckPressureAccuracy->setValue(FModuleData.GetInt("ModuleCheck.Config:PressAccuracy"));
    ui->udCheckAverage->setValue(FModuleData.GetInt("ModuleCheck.Config:PressAverage"));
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
    if (chartToo)
        FSeriesData.Clear();
    if (tableToo) {
        ui->lvCheckPoints->setRowCount(0);
        FTableData.Clear();
    }
}

void TfrmMain::AddCheckTableRow(const TMeasurePoint& point) {
    const int decimals = FModuleData.GetInt("ModuleCheck.Config:PressAccuracy");
    const int row = ui->lvCheckPoints->rowCount();
    ui->lvCheckPoints->insertRow(row);
    ui->lvCheckPoints->setItem(row, 0, new QTableWidgetItem(PointTimeText(point.Time)));
    ui->lvCheckPoints->setItem(row, 1, new QTableWidgetItem(FormatFixed(point.Pressure, decimals)));
}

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

    const unsigned previous = FModuleData.GetUnsigned("ModuleCheck.Config:PressUnits");
    if (unit == previous)
        return;
    // Recorded points follow the unit; a gap stays a gap.
    for (std::size_t i = 0; i < FSeriesData.Count(); ++i) {
        TMeasurePoint point{};
        FSeriesData.GetPoint(i, point);
        if (std::isnan(point.Pressure))
            continue;
        point.Pressure = ConvertPressure(point.Pressure, previous, unit);
        FSeriesData.ReplacePoint(i, point);
    }
    if (FTableData.Count() > 0) {
        ui->lvCheckPoints->setRowCount(0);
        for (std::size_t i = 0; i < FTableData.Count(); ++i) {
            TMeasurePoint point{};
            FTableData.GetPoint(i, point);
            point.Pressure = ConvertPressure(point.Pressure, previous, unit);
            FTableData.ReplacePoint(i, point);
            AddCheckTableRow(point);
        }
    }
    FModuleData.SetUnsigned("ModuleCheck.Config:PressUnits", unit);
}

void TfrmMain::EnableCorrectionActions() {
    ui->actModuleZeroing->setEnabled(true);
    ui->actUserCalibration->setEnabled(true);
}

void TfrmMain::DisableCorrectionActions() {
    ui->actModuleZeroing->setEnabled(false);
    ui->actUserCalibration->setEnabled(false);
}
