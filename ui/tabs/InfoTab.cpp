// The information tab of the main window: what the information reading put into the module
// data store, filled each time the tab becomes the active page. It only displays.

#include "app/MainWindow.h"

#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/widgets/TextFit.h"

#include "ui_MainWindow.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>

#include <string>

namespace {

const int TextNone = 1070;

// A null pointer from GetString becomes an empty string, so a text without a value gives a blank
// cell and the rows after it are still filled.
std::string Text(const IDataGetter& store, const std::string& key) {
    const std::string* value = store.GetString(key);
    return value ? *value : std::string();
}

// "%02d:%02d:%02d %02d.%02d.20%02d" of a time stamp stored under key with its six suffixes:
// the time first, then the date.
QString TimeDateText(const IDataGetter& store, const std::string& key) {
    // The suffixes differ by case alone in one pair: "_mm" is the minute and "_MM" the month.
    // Values 9, 5, 7, 3, 11 and 24, in the order read here, give "09:05:07 03.11.2024".
    const unsigned hh = store.GetUnsigned(key + "_hh");
    const unsigned mm = store.GetUnsigned(key + "_mm");
    const unsigned ss = store.GetUnsigned(key + "_ss");
    const unsigned dd = store.GetUnsigned(key + "_DD");
    const unsigned mo = store.GetUnsigned(key + "_MM");
    const unsigned yy = store.GetUnsigned(key + "_YY");
    return QStringLiteral("%1:%2:%3 %4.%5.20%6")
        .arg(TwoDigits(hh), TwoDigits(mm), TwoDigits(ss), TwoDigits(dd), TwoDigits(mo),
             TwoDigits(yy));
}

// "%d.%02d" of a version stored as major and minor.
QString RevisionText(const IDataGetter& store, const std::string& prefix) {
    // The major number is not padded but the minor is: 2 and 5 give "2.05", 2 and 50 give "2.50".
    return QStringLiteral("%1.%2")
        .arg(store.GetUnsigned(prefix + "_Major"))
        .arg(TwoDigits(store.GetUnsigned(prefix + "_Minor")));
}

// Only the low byte of the stored number counts, so 0x1A3 is taken as 0xA3. FillModuleInfo and
// FillRangeCorrectionInfo both get the type here and so judge the module by the same byte.
std::uint8_t DevTypeByte(const IDataGetter& store) {
    return static_cast<std::uint8_t>(store.GetUnsigned("Module.GeneralInfo:DevType") & 0xFF);
}

} // namespace

void TfrmMain::InitInfoTab() {
    for (QTableWidget* view : {ui->lvModGeneralInfo, ui->lvModOverloadInfo, ui->lvPCorrectInfo,
                               ui->lvPGainCorrectInfo, ui->lvPOffsetCorrectInfo}) {
        view->horizontalHeader()->setSectionsClickable(false);
        // Writing an empty text gives every row its value item before the first reading, and the
        // columns are then fitted to cells that exist.
        for (int row = 0; row < view->rowCount(); ++row)
            SetRowValue(view, row, QString());
        FitColumnsToTexts(view);
        // The two-row views are as high as their rows, so the tab fits the smallest window.
        if (view->rowCount() == 2) {
            // Header, rows and the frame's upper and lower edge add up to the height: a header of
            // 24, two rows of 30 and a frame of 1 give 24 + 60 + 2 = 86.
            const int height = view->horizontalHeader()->sizeHint().height() +
                               view->rowCount() * view->verticalHeader()->defaultSectionSize() +
                               2 * view->frameWidth();
            view->setFixedHeight(height);
        }
    }
    // Qt reports row -1 when the list loses its current row, and FillRangeCorrectionInfo answers a
    // negative index by blanking the values.
    connect(ui->lstModRangesList, &QListWidget::currentRowChanged, this,
            Handler([this] { FillRangeCorrectionInfo(ui->lstModRangesList->currentRow()); }));
}

// Puts a text into column 1 of a row. An item already there is reused; a new one passes to the
// table, which owns and deletes it from then on.
void TfrmMain::SetRowValue(QTableWidget* view, int row, const QString& text) {
    QTableWidgetItem* item = view->item(row, 1);
    if (!item) {
        item = new QTableWidgetItem;
        view->setItem(row, 1, item);
    }
    item->setText(text);
}

void TfrmMain::RefreshListView(QTableWidget* view) {
    // New values may be wider than the ones before: the view asks the layout for their room.
    FitColumnsToTexts(view);
    view->viewport()->update();
}

// Fills the tab from top to bottom: general rows, overload rows, range list, then the corrections
// of the first range. The family flag worked out on the way decides the temperature class, the
// accuracy unit and which overload counter is read.
void TfrmMain::FillModuleInfo() {
    const TPropertiesManager& store = FModuleData;
    QTableWidget* general = ui->lvModGeneralInfo;

    SetRowValue(general, 0, Utf8(Text(store, "Module.GeneralInfo:Name")));
    SetRowValue(general, 1, Utf8(Text(store, "Module.GeneralInfo:Serial")));
    SetRowValue(
        general, 2,
        QStringLiteral("%1.%2.20%3")
            .arg(TwoDigits(store.GetUnsigned("Module.GeneralInfo:CalibrationTimeDate_DD")),
                 TwoDigits(store.GetUnsigned("Module.GeneralInfo:CalibrationTimeDate_MM")),
                 TwoDigits(store.GetUnsigned("Module.GeneralInfo:CalibrationTimeDate_YY"))));
    // Rows are filled in order: a key that is absent stops the fill at its row.
    const std::uint8_t devType = DevTypeByte(store);
    const bool family = FamilyCodeSet(devType);
    SetRowValue(general, 3,
                family ? Utf8(Text(store, "Module.GeneralInfo:TemperatureClass")) : Res(TextNone));
    SetRowValue(general, 4, Utf8(ExecutionText(devType)));
    // The mask keeps the low byte of the module type, the same cut DevTypeByte makes for the
    // device type.
    SetRowValue(general, 5,
                Utf8(PressureKindText(store.GetUnsigned("Module.GeneralInfo:ModType") & 0xFF)));
    const double lrv = store.GetFloat("Module.GeneralInfo:ModuleLrv");
    const double urv = store.GetFloat("Module.GeneralInfo:ModuleUrv");
    const unsigned units = store.GetUnsigned("Module.GeneralInfo:ModuleUnits");
    SetRowValue(general, 6,
                QStringLiteral("%1 ... %2 %3")
                    .arg(FormatFixed(lrv, 1), FormatFixed(urv, 1), Utf8(UnitText(units))));
    const double accuracy = store.GetFloat("Module.GeneralInfo:Accuracy");
    // A module without a family code states its accuracy in percent; the cell is not read.
    const unsigned accuracyUnits =
        family ? (store.GetUnsigned("Module.GeneralInfo:AccuracyUnits") & 0xFF) : 0;
    // The number of decimals follows from the accuracy value itself, while the unit text depends
    // on both the unit code and the device type.
    SetRowValue(general, 7,
                FormatFixed(accuracy, AccuracyDecimals(accuracy)) + QLatin1Char(' ') +
                    Utf8(AccuracyUnitText(accuracyUnits, devType)));
    SetRowValue(general, 8, RevisionText(store, "Module.GeneralInfo:HardRev"));
    SetRowValue(general, 9, RevisionText(store, "Module.GeneralInfo:SoftRev"));
    SetRowValue(general, 10, Utf8(FamilyText(devType)));
    SetRowValue(general, 11, Utf8(ZeroingText(devType)));
    RefreshListView(general);

    QTableWidget* overload = ui->lvModOverloadInfo;
    if (family) {
        // The counter is kept twice, each copy under its own checksum: the first valid copy
        // counts.
        std::uint32_t count = 0;
        // A non-zero flag marks a copy as valid. With flag 1 at zero and flag 2 set, a second copy
        // of 7 is shown as 7; with both flags at zero the count stays 0.
        if (store.GetInt("Module.GeneralInfo:ModuleOverCntCopy1_ValidFlag") != 0)
            count = store.GetUnsigned("Module.GeneralInfo:ModuleOverCntCopy1");
        else if (store.GetInt("Module.GeneralInfo:ModuleOverCntCopy2_ValidFlag") != 0)
            count = store.GetUnsigned("Module.GeneralInfo:ModuleOverCntCopy2");
        SetRowValue(overload, 0, QString::number(count));
        SetRowValue(overload, 1, Res(TextNone));
    } else {
        // This counter is read as signed, so a negative value is displayed as it is. Below 1 the
        // time stamp is not read at all, since the conditional evaluates only the branch it takes.
        const std::int32_t count = store.GetInt("Module.GeneralInfo:CalibratorOverCnt");
        SetRowValue(overload, 0, QString::number(count));
        SetRowValue(overload, 1,
                    count < 1 ? Res(TextNone)
                              : TimeDateText(store, "Module.GeneralInfo:CalibratorOverTimeDate"));
    }
    RefreshListView(overload);

    const std::uint32_t rangeCount = store.GetUnsigned("Module.GeneralInfo:RangeNumber");
    {
        // Clearing the list and setting its row would emit currentRowChanged and fill the
        // corrections from a half-built list. The blocker ends with this block, and the one fill
        // needed is called by hand after it.
        const QSignalBlocker block(ui->lstModRangesList);
        ui->lstModRangesList->clear();
        // Ranges are numbered from 1. The test against 0 ends the loop if the counter wraps, which
        // a rangeCount of 0xFFFFFFFF would otherwise turn into an endless loop.
        for (std::uint32_t number = 1; number <= rangeCount && number != 0; ++number)
            ui->lstModRangesList->addItem(RangeLineText(store, number));
        // With no ranges the row is -1, which the call below turns into blank correction values.
        ui->lstModRangesList->setCurrentRow(ui->lstModRangesList->count() > 0 ? 0 : -1);
    }
    FillRangeCorrectionInfo(ui->lstModRangesList->currentRow());
}

// Shows the corrections of one range, index being the row in the list. It runs both from
// FillModuleInfo and when the user picks another row, so it reads everything it needs from the
// store again.
void TfrmMain::FillRangeCorrectionInfo(int index) {
    const TPropertiesManager& store = FModuleData;
    QTableWidget* corrections = ui->lvPCorrectInfo;
    QTableWidget* gain = ui->lvPGainCorrectInfo;
    QTableWidget* offset = ui->lvPOffsetCorrectInfo;
    if (index < 0) {
        for (QTableWidget* view : {corrections, gain, offset}) {
            SetRowValue(view, 0, QString());
            SetRowValue(view, 1, QString());
        }
    } else {
        // List rows count from 0 and the store's ranges from 1: row 0 reads the keys of range 1.
        const unsigned number = static_cast<unsigned>(index) + 1;
        const auto key = [number](const char* item) { return RangeKey(number, item); };

        const std::uint32_t count = store.GetUnsigned(key("UserCalibrationCount"));
        SetRowValue(corrections, 0, QString::number(count));
        SetRowValue(corrections, 1,
                    count != 0 ? TimeDateText(store, key("UserCalibrationTimeDate"))
                               : Res(TextNone));

        const double currentGain = store.GetFloat(key("Gain"));
        SetRowValue(gain, 0, FormatFixed(currentGain, 6));
        // Without a valid factory value the current gain stands in for it, so both rows then show
        // the same number: a gain of 1.0025 appears twice as "1.002500".
        const double factoryGain = store.GetInt(key("FactoryGain_ValidFlag")) != 0
                                       ? store.GetFloat(key("FactoryGain"))
                                       : store.GetFloat(key("Gain"));
        SetRowValue(gain, 1, FormatFixed(factoryGain, 6));

        const double zero = store.GetFloat(key("Zero"));
        // The range's own unit serves both offset rows, the current and the factory one, and it is
        // looked up once.
        const QString unit = Utf8(UnitText(store.GetUnsigned(key("RangeUnits"))));
        SetRowValue(offset, 0, FormatFixed(zero, 3) + QLatin1Char(' ') + unit);
        const double factoryZero = store.GetInt(key("FactoryZero_ValidFlag")) != 0
                                       ? store.GetFloat(key("FactoryZero"))
                                       : store.GetFloat(key("Zero"));
        SetRowValue(offset, 1, FormatFixed(factoryZero, 3) + QLatin1Char(' ') + unit);
    }
    // The offset is the operator's to correct only on modules that cannot be zeroed.
    const bool offsetShown = !ZeroingSupported(DevTypeByte(store));
    ui->lbl25->setVisible(offsetShown);
    offset->setVisible(offsetShown);
    RefreshListView(corrections);
    RefreshListView(gain);
    RefreshListView(offset);
}
