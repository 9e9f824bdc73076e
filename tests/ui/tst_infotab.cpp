// The information tab: every row of the five list views from a module data store filled by
// hand, the range list and the correction records of the selected range.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "module/ModuleData.h"
#include "props/GeneralError.h"

#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

namespace {

// SetString also takes std::nullopt, which makes a key absent, as absentKeyStopsTheFill does. This
// helper covers the plain case of storing text.
void SetText(TPropertiesManager& s, const std::string& key, const std::string& value) {
    s.SetString(key, value);
}

// Writes one time stamp as six keys. The suffixes for minutes and month differ in case alone, _mm
// and _MM. The arguments run time first, then date, with a two-digit year: 14, 5, 9, 26, 6, 20 is
// shown as "14:05:09 26.06.2020".
void SetStamp(TPropertiesManager& s, const std::string& key, unsigned hh, unsigned mm, unsigned ss,
              unsigned dd, unsigned mo, unsigned yy) {
    s.SetUnsigned(key + "_hh", hh);
    s.SetUnsigned(key + "_mm", mm);
    s.SetUnsigned(key + "_ss", ss);
    s.SetUnsigned(key + "_DD", dd);
    s.SetUnsigned(key + "_MM", mo);
    s.SetUnsigned(key + "_YY", yy);
}

// Stores a complete range with neutral corrections: gain 1, zero 0, no user calibration. The
// number n counts from one, unlike the rows of the list and the argument of
// FillRangeCorrectionInfo. Of the unit codes used here, 0 appears as кПа, 1 as МПа and 9 as psi.
void SetRange(TPropertiesManager& s, unsigned n, float lrv, float urv, unsigned units) {
    s.SetFloat(RangeKey(n, "RangeLrv"), lrv);
    s.SetFloat(RangeKey(n, "RangeUrv"), urv);
    s.SetUnsigned(RangeKey(n, "RangeUnits"), units);
    // With a count of zero the time cell shows "---", so the all-zero stamp on the next line is
    // not displayed as a date.
    s.SetUnsigned(RangeKey(n, "UserCalibrationCount"), 0);
    SetStamp(s, RangeKey(n, "UserCalibrationTimeDate"), 0, 0, 0, 0, 0, 0);
    s.SetFloat(RangeKey(n, "Gain"), 1.0f);
    s.SetFloat(RangeKey(n, "FactoryGain"), 1.0f);
    s.SetInt(RangeKey(n, "FactoryGain_ValidFlag"), 1);
    s.SetFloat(RangeKey(n, "Zero"), 0.0f);
    s.SetFloat(RangeKey(n, "FactoryZero"), 0.0f);
    s.SetInt(RangeKey(n, "FactoryZero_ValidFlag"), 1);
}

// A complete module as the information reading leaves it: family 0, two ranges.
void FillModule(TPropertiesManager& s) {
    // Tests start from this and then change a few keys. AccuracyUnits is left out, because a
    // module of type 0x00 is filled without it; a test that switches to 0x20 has to add the key
    // itself.
    SetText(s, "Module.GeneralInfo:Name", "Велтон-04");
    SetText(s, "Module.GeneralInfo:Serial", "0412345");
    s.SetUnsigned("Module.GeneralInfo:CalibrationTimeDate_DD", 3);
    s.SetUnsigned("Module.GeneralInfo:CalibrationTimeDate_MM", 7);
    s.SetUnsigned("Module.GeneralInfo:CalibrationTimeDate_YY", 19);
    SetText(s, "Module.GeneralInfo:TemperatureClass", "-10..+50");
    s.SetUnsigned("Module.GeneralInfo:DevType", 0x00);
    s.SetUnsigned("Module.GeneralInfo:ModType", 0);
    s.SetFloat("Module.GeneralInfo:ModuleLrv", -100.0f);
    s.SetFloat("Module.GeneralInfo:ModuleUrv", 250.0f);
    s.SetUnsigned("Module.GeneralInfo:ModuleUnits", 0);
    s.SetFloat("Module.GeneralInfo:Accuracy", 0.25f);
    // The minor number is shown with two digits: 2 and 5 give "2.05", 1 and 13 give "1.13".
    s.SetUnsigned("Module.GeneralInfo:HardRev_Major", 2);
    s.SetUnsigned("Module.GeneralInfo:HardRev_Minor", 5);
    s.SetUnsigned("Module.GeneralInfo:SoftRev_Major", 1);
    s.SetUnsigned("Module.GeneralInfo:SoftRev_Minor", 13);
    s.SetUnsigned("Module.GeneralInfo:ModuleOverCntCopy1", 0);
    s.SetInt("Module.GeneralInfo:ModuleOverCntCopy1_ValidFlag", 1);
    s.SetUnsigned("Module.GeneralInfo:ModuleOverCntCopy2", 0);
    s.SetInt("Module.GeneralInfo:ModuleOverCntCopy2_ValidFlag", 1);
    s.SetInt("Module.GeneralInfo:CalibratorOverCnt", 0);
    SetStamp(s, "Module.GeneralInfo:CalibratorOverTimeDate", 0, 0, 0, 0, 0, 0);
    // Has to agree with the SetRange calls below. A test that raises the number must store the
    // further range as well.
    s.SetUnsigned("Module.GeneralInfo:RangeNumber", 2);
    s.SetUnsigned("Module.GeneralInfo:CurrRangeIndex", 0);
    SetRange(s, 1, -100.0f, 250.0f, 0);
    SetRange(s, 2, 0.0f, 6.0f, 1);
}

// Reads the value column; column 0 holds the parameter names. A missing item returns a marker
// text, so a comparison fails cleanly instead of using a null pointer, and a missing cell stays
// distinct from an empty one, which noRanges and absentKeyStopsTheFill expect.
QString Cell(const TWindowFixture& f, const char* view, int row) {
    const QTableWidgetItem* item = f.Find<QTableWidget>(view)->item(row, 1);
    return item ? item->text() : QStringLiteral("<none>");
}

} // namespace

// The tests share one pattern: open a window, fill its store, change the keys under test, call
// FillModuleInfo and read the cells back. Each opens its own window, so no cell text is carried
// over between tests.
class TestInfoTab : public QObject {
    Q_OBJECT

private slots:
    void fixedRows();
    void generalRows_data();
    void generalRows();
    void overloads_data();
    void overloads();
    void rangeList();
    void rangeCorrections_data();
    void rangeCorrections();
    void offsetCoefficientsShownOnlyWithoutZeroing_data();
    void offsetCoefficientsShownOnlyWithoutZeroing();
    void noRanges();
    void absentKeyStopsTheFill();
};

void TestInfoTab::fixedRows() {
    TWindowFixture f;
    f.Open(false);
    // The names are checked on a window whose store has not been filled, so they do not depend on
    // module data. Their order matters to the other tests, which address the values by row number.
    const std::pair<const char*, QStringList> views[] = {
        {"lvModGeneralInfo",
         {"Наименование", "Серийный номер", "Дата зав. калибровки", "Температурный класс",
          "Исполнение", "Тип модуля", "Диапазон модуля", "Класс точности", "Версия Hardware",
          "Версия Firmware", "Применимость модуля", "Возм-ть обнуления"}},
        {"lvModOverloadInfo", {"Количество", "Время / Дата"}},
        {"lvPCorrectInfo", {"Количество", "Время / Дата"}},
        {"lvPGainCorrectInfo", {"Текущий (K_наклон)", "Заводской"}},
        {"lvPOffsetCorrectInfo", {"Текущий (K_смещ)", "Заводской"}},
    };
    for (const auto& [name, rows] : views) {
        const QTableWidget* view = f.Find<QTableWidget>(name);
        // Must come before the view is used; the name is the message, so a failure tells which of
        // the views is missing.
        QVERIFY2(view, name);
        QCOMPARE(view->columnCount(), 2);
        QCOMPARE(view->horizontalHeaderItem(0)->text(), QStringLiteral("Параметр"));
        QCOMPARE(view->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
        // The names are whole: the column is as wide as the widest needs.
        for (const QString& row : rows)
            QVERIFY2(view->fontMetrics().horizontalAdvance(row) < view->columnWidth(0),
                     qPrintable(row));
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Compared before the loop, which uses items without a null test; a table with fewer rows
        // ends the test here.
        QCOMPARE(view->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(view->item(r, 0)->text(), rows[r]);
    }
}

// The expected texts agree with a type byte read in parts: bits 0x70 choose the family, 0x08 marks
// the explosion-proof version and 0x80 means no zeroing. For example, 0x18 is family 0x10 with
// 0x08 set, and 0x80 is family 0 without zeroing.
void TestInfoTab::generalRows_data() {
    QTest::addColumn<uint>("devType");
    QTest::addColumn<float>("accuracy");
    QTest::addColumn<int>("accuracyUnits"); // -1: the cell is absent
    QTest::addColumn<uint>("modType");
    QTest::addColumn<QStringList>("rows"); // rows 3, 4, 5, 7, 10, 11

    // The temperature class is "---" although FillModule stores "-10..+50": for this family the
    // stored text is not shown. An accuracy below 1 gets three decimals, one from 1 up gets none,
    // as the next row shows.
    QTest::newRow("0x00, accuracy 0.25")
        << 0x00u << 0.25f << -1 << 0u
        << QStringList{"---",     "Общепромышленное",      "Избыточного давления",
                       "0.250 %", "МД Велтон / Велтон-02", "Да"};
    QTest::newRow("0x00, accuracy 1")
        << 0x00u << 1.0f << -1 << 1u
        << QStringList{"---", "Общепромышленное",      "Абсолютного давления",
                       "1 %", "МД Велтон / Велтон-02", "Да"};
    // Unit code 1 stands for pascals in the 0x20 row below. Here it is set and must be ignored.
    QTest::newRow("0x00 states percent whatever the cell")
        << 0x00u << 0.5f << 1 << 2u
        << QStringList{"---",     "Общепромышленное",      "Вакуумметрического давления",
                       "0.500 %", "МД Велтон / Велтон-02", "Да"};
    QTest::newRow("0x20, pascals")
        << 0x20u << 10.0f << 1 << 3u
        << QStringList{"-10..+50", "Общепромышленное", "Избыточно-вакуумметр. давления",
                       "10 Па",    "МД Велтон-04",     "Да"};
    QTest::newRow("0x20, percent")
        << 0x20u << 0.06f << 0 << 0u
        << QStringList{"-10..+50", "Общепромышленное", "Избыточного давления",
                       "0.060 %",  "МД Велтон-04",     "Да"};
    // With a code that has no unit text the number is still shown, and the space that separates
    // the unit stays at its end.
    QTest::newRow("0x20, unknown accuracy unit")
        << 0x20u << 0.1f << 7 << 0u
        << QStringList{"-10..+50", "Общепромышленное", "Избыточного давления",
                       "0.100 ",   "МД Велтон-04",     "Да"};
    QTest::newRow("0x18, explosion-proof -02")
        << 0x18u << 0.1f << 0 << 0u
        << QStringList{"-10..+50", "Взрывозащищенное (Ex)", "Избыточного давления",
                       "0.100 %",  "МД Велтон-02",          "Да"};
    // The lowest bit of 0x31 must not matter: the family is 0x30 and the version stays the general
    // industrial one.
    QTest::newRow("0x31, controller module")
        << 0x31u << 0.025f << 0 << 0u
        << QStringList{"-10..+50", "Общепромышленное", "Избыточного давления",
                       "0.025 %",  "МД Велтон",        "Да"};
    QTest::newRow("0x80, no zeroing")
        << 0x80u << 0.25f << -1 << 0u
        << QStringList{"---",     "Общепромышленное",      "Избыточного давления",
                       "0.250 %", "МД Велтон / Велтон-02", "Нет"};
    // Type 4 is the first past the four known ones, 0 to 3. An unknown family gives "---" for
    // applicability but does not stop the other rows from being filled.
    QTest::newRow("0x40, unknown family and type")
        << 0x40u << 0.25f << 0 << 4u
        << QStringList{"-10..+50", "Общепромышленное", "Неизвестный тип", "0.250 %", "---", "Да"};
    // Type 0x101 is shown like type 1, so the bits above the low byte are dropped. The accuracy
    // 2.5 lies halfway between 2 and 3 and goes to the even 2.
    QTest::newRow("0xF8, all high bits, 2.5 rounds to even as printf does")
        << 0xF8u << 2.5f << 1 << 0x101u
        << QStringList{"-10..+50", "Взрывозащищенное (Ex)", "Абсолютного давления", "2 Па", "---",
                       "Нет"};
}

void TestInfoTab::generalRows() {
    QFETCH(uint, devType);
    QFETCH(float, accuracy);
    QFETCH(int, accuracyUnits);
    QFETCH(uint, modType);
    QFETCH(QStringList, rows);
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    TPropertiesManager& s = w.ModuleData();
    FillModule(s);
    // These settings come after FillModule, which would otherwise overwrite the type, the accuracy
    // and the module type with its own.
    s.SetUnsigned("Module.GeneralInfo:DevType", devType);
    s.SetFloat("Module.GeneralInfo:Accuracy", accuracy);
    // For -1 the key stays absent, so the row also proves that the fill does not ask for it with
    // that device type.
    if (accuracyUnits >= 0)
        s.SetUnsigned("Module.GeneralInfo:AccuracyUnits", unsigned(accuracyUnits));
    s.SetUnsigned("Module.GeneralInfo:ModType", modType);
    // Changing the store does not refresh the tables by itself here; the fill is called once all
    // keys are in place.
    w.FillModuleInfo();

    // Rows 0, 1, 2, 6, 8 and 9 have fixed expectations, as they must not vary with the device
    // type, the accuracy or the module type.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 0), QStringLiteral("Велтон-04"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 1), QStringLiteral("0412345"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 2), QStringLiteral("03.07.2019"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 3), rows[0]);
    QCOMPARE(Cell(f, "lvModGeneralInfo", 4), rows[1]);
    QCOMPARE(Cell(f, "lvModGeneralInfo", 5), rows[2]);
    QCOMPARE(Cell(f, "lvModGeneralInfo", 6), QStringLiteral("-100.0 ... 250.0 кПа"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 7), rows[3]);
    QCOMPARE(Cell(f, "lvModGeneralInfo", 8), QStringLiteral("2.05"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 9), QStringLiteral("1.13"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 10), rows[4]);
    QCOMPARE(Cell(f, "lvModGeneralInfo", 11), rows[5]);
}

// The overload count has two sources. Type 0x20 uses the copies kept for the module, the first
// valid one winning, and shows no time. Type 0x00 uses the calibrator's count and its time stamp.
void TestInfoTab::overloads_data() {
    QTest::addColumn<uint>("devType");
    QTest::addColumn<int>("valid1");
    QTest::addColumn<uint>("copy1");
    QTest::addColumn<int>("valid2");
    QTest::addColumn<uint>("copy2");
    QTest::addColumn<int>("calibratorCount");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("time");
    // The candidates 7, 9 and 4 all differ, so the digit shown tells which source was read.
    QTest::newRow("0x20, first copy valid") << 0x20u << 1 << 7u << 1 << 9u << 4 << "7"
                                            << "---";
    QTest::newRow("0x20, second copy valid") << 0x20u << 0 << 7u << 1 << 9u << 4 << "9"
                                             << "---";
    // With neither copy valid the count falls back to 0; neither the stored 7 or 9 nor the
    // calibrator's 4 may appear.
    QTest::newRow("0x20, both copies invalid") << 0x20u << 0 << 7u << 0 << 9u << 4 << "0"
                                               << "---";
    // 4000000000 is above 2147483647, the largest signed 32-bit number, so the count has to stay
    // unsigned all the way to the cell.
    QTest::newRow("0x20, large count") << 0x20u << 1 << 4000000000u << 0 << 0u << 0 << "4000000000"
                                       << "---";
    QTest::newRow("0x00, none") << 0x00u << 1 << 7u << 1 << 9u << 0 << "0"
                                << "---";
    QTest::newRow("0x00, three") << 0x00u << 1 << 7u << 1 << 9u << 3 << "3"
                                 << "14:05:09 26.06.2020";
    // A negative count is shown as it is, but the time needs a count above zero.
    QTest::newRow("0x00, negative") << 0x00u << 1 << 7u << 1 << 9u << -2 << "-2"
                                    << "---";
}

void TestInfoTab::overloads() {
    QFETCH(uint, devType);
    QFETCH(int, valid1);
    QFETCH(uint, copy1);
    QFETCH(int, valid2);
    QFETCH(uint, copy2);
    QFETCH(int, calibratorCount);
    QFETCH(QString, count);
    QFETCH(QString, time);
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    TPropertiesManager& s = w.ModuleData();
    FillModule(s);
    s.SetUnsigned("Module.GeneralInfo:DevType", devType);
    // Needed for the 0x20 rows, since FillModule does not store this key; the 0x00 rows ignore it.
    s.SetUnsigned("Module.GeneralInfo:AccuracyUnits", 0);
    s.SetInt("Module.GeneralInfo:ModuleOverCntCopy1_ValidFlag", valid1);
    s.SetUnsigned("Module.GeneralInfo:ModuleOverCntCopy1", copy1);
    s.SetInt("Module.GeneralInfo:ModuleOverCntCopy2_ValidFlag", valid2);
    s.SetUnsigned("Module.GeneralInfo:ModuleOverCntCopy2", copy2);
    s.SetInt("Module.GeneralInfo:CalibratorOverCnt", calibratorCount);
    // The stamp is valid in every row, so where "---" is expected it was held back because of the
    // type or the count and not for lack of a date.
    SetStamp(s, "Module.GeneralInfo:CalibratorOverTimeDate", 14, 5, 9, 26, 6, 20);
    w.FillModuleInfo();
    QCOMPARE(Cell(f, "lvModOverloadInfo", 0), count);
    QCOMPARE(Cell(f, "lvModOverloadInfo", 1), time);
}

void TestInfoTab::rangeList() {
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    TPropertiesManager& s = w.ModuleData();
    FillModule(s);
    s.SetUnsigned("Module.GeneralInfo:RangeNumber", 3);
    // Chosen for its rounding to one decimal. 12.25 is exact in binary, so the tie goes to the
    // even 12.2. The float nearest to -0.05 lies slightly beyond it and becomes -0.1.
    SetRange(s, 3, -0.05f, 12.25f, 9);
    // Gives the second range a gain other than the 1.0 of its neighbours, so the gain cell reveals
    // whose records are on display.
    s.SetFloat(RangeKey(2, "Gain"), 1.25f);
    w.FillModuleInfo();
    QListWidget* list = f.Find<QListWidget>("lstModRangesList");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("1. -100.0 ... 250.0 кПа"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("2. 0.0 ... 6.0 МПа"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("3. -0.1 ... 12.2 psi"));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(Cell(f, "lvPGainCorrectInfo", 0), QStringLiteral("1.000000"));
    // Choosing another range shows its records.
    list->setCurrentRow(1);
    // There is no fill call in between: the change of the current row alone has to bring up the
    // records.
    QCOMPARE(Cell(f, "lvPGainCorrectInfo", 0), QStringLiteral("1.250000"));
    // Filling again starts from the first range.
    w.FillModuleInfo();
    // The second row was current before this fill, so a selection that was merely kept would show
    // here as 1 and leave the gain at 1.250000.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(Cell(f, "lvPGainCorrectInfo", 0), QStringLiteral("1.000000"));
}

void TestInfoTab::rangeCorrections_data() {
    QTest::addColumn<uint>("count");
    QTest::addColumn<int>("gainValid");
    QTest::addColumn<int>("zeroValid");
    QTest::addColumn<QStringList>("cells"); // count, time, gain, factory gain, zero, factory zero
    // The stamp is stored in this row too, but with a count of 0 the time is "---". The zero of
    // 0.0125 is shown as 0.013, because the nearest float lies just above the halfway point.
    QTest::newRow("no corrections, factory values valid")
        << 0u << 1 << 1
        << QStringList{"0", "---", "1.000123", "0.999000", "0.013 МПа", "-0.250 МПа"};
    QTest::newRow("two corrections")
        << 2u << 1 << 1 << QStringList{"2",        "08:30:00 12.01.2023", "1.000123",
                                       "0.999000", "0.013 МПа",           "-0.250 МПа"};
    // An invalid factory value is not shown as such: the cell repeats the current gain 1.000123 in
    // place of the stored 0.999. The row below checks the same for the zero, on its own flag.
    QTest::newRow("factory gain invalid repeats the current one")
        << 1u << 0 << 1 << QStringList{"1",        "08:30:00 12.01.2023", "1.000123",
                                       "1.000123", "0.013 МПа",           "-0.250 МПа"};
    QTest::newRow("factory zero invalid repeats the current one")
        << 0u << 1 << 0
        << QStringList{"0", "---", "1.000123", "0.999000", "0.013 МПа", "0.013 МПа"};
}

void TestInfoTab::rangeCorrections() {
    QFETCH(uint, count);
    QFETCH(int, gainValid);
    QFETCH(int, zeroValid);
    QFETCH(QStringList, cells);
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    TPropertiesManager& s = w.ModuleData();
    FillModule(s);
    // A type for which the table of offset coefficients is shown, so the two offset cells checked
    // below belong to a visible view.
    s.SetUnsigned("Module.GeneralInfo:DevType", 0x80);
    // The keys name range 2, counted from one, and FillRangeCorrectionInfo(1) below means the same
    // range, counted from zero. The two must be changed together.
    s.SetUnsigned(RangeKey(2, "UserCalibrationCount"), count);
    SetStamp(s, RangeKey(2, "UserCalibrationTimeDate"), 8, 30, 0, 12, 1, 23);
    s.SetFloat(RangeKey(2, "Gain"), 1.000123f);
    // Differs from the current gain, otherwise the fallback for an invalid factory value could not
    // be told from the normal case.
    s.SetFloat(RangeKey(2, "FactoryGain"), 0.999f);
    s.SetInt(RangeKey(2, "FactoryGain_ValidFlag"), gainValid);
    s.SetFloat(RangeKey(2, "Zero"), 0.0125f);
    s.SetFloat(RangeKey(2, "FactoryZero"), -0.25f);
    s.SetInt(RangeKey(2, "FactoryZero_ValidFlag"), zeroValid);
    w.FillModuleInfo();
    // FillModuleInfo selects the first range, so the second one has to be asked for after it.
    w.FillRangeCorrectionInfo(1);
    QCOMPARE(Cell(f, "lvPCorrectInfo", 0), cells[0]);
    QCOMPARE(Cell(f, "lvPCorrectInfo", 1), cells[1]);
    QCOMPARE(Cell(f, "lvPGainCorrectInfo", 0), cells[2]);
    QCOMPARE(Cell(f, "lvPGainCorrectInfo", 1), cells[3]);
    QCOMPARE(Cell(f, "lvPOffsetCorrectInfo", 0), cells[4]);
    QCOMPARE(Cell(f, "lvPOffsetCorrectInfo", 1), cells[5]);
}

// The pairs differ in bit 0x80 alone: 0x00 and 0x80, 0x20 and 0xA0. The result follows that bit
// and not the family.
void TestInfoTab::offsetCoefficientsShownOnlyWithoutZeroing_data() {
    QTest::addColumn<uint>("devType");
    QTest::addColumn<bool>("shown");
    QTest::newRow("0x00") << 0x00u << false;
    QTest::newRow("0x20") << 0x20u << false;
    QTest::newRow("0x80") << 0x80u << true;
    QTest::newRow("0xA0") << 0xA0u << true;
}

void TestInfoTab::offsetCoefficientsShownOnlyWithoutZeroing() {
    QFETCH(uint, devType);
    QFETCH(bool, shown);
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    FillModule(w.ModuleData());
    w.ModuleData().SetUnsigned("Module.GeneralInfo:DevType", devType);
    w.ModuleData().SetUnsigned("Module.GeneralInfo:AccuracyUnits", 0);
    w.FillModuleInfo();
    // isHidden reports whether the widget itself was hidden. isVisible would also be false when a
    // parent, such as a tab page that is not current, is not shown.
    QCOMPARE(!f.Find<QTableWidget>("lvPOffsetCorrectInfo")->isHidden(), shown);
    // The caption has to come and go with its table, or it would be left standing over an empty
    // space.
    QCOMPARE(!f.Find<QLabel>("lbl25")->isHidden(), shown);
    QCOMPARE(f.Find<QLabel>("lbl25")->text(),
             QStringLiteral("Коэффициенты пользовательской коррекции смещ. нуля"));
    // The same without a range.
    w.FillRangeCorrectionInfo(-1);
    // Index -1 stands for no range. The visibility depends on the device type, so it must not
    // change when there are no records to show.
    QCOMPARE(!f.Find<QTableWidget>("lvPOffsetCorrectInfo")->isHidden(), shown);
}

void TestInfoTab::noRanges() {
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    FillModule(w.ModuleData());
    w.FillModuleInfo();
    // The first fill puts text into the cells, so that the empty ones expected after the second
    // prove a clearing and not a table that was never filled.
    QCOMPARE(Cell(f, "lvPCorrectInfo", 0), QStringLiteral("0"));
    w.ModuleData().SetUnsigned("Module.GeneralInfo:RangeNumber", 0);
    w.FillModuleInfo();
    QCOMPARE(f.Find<QListWidget>("lstModRangesList")->count(), 0);
    // A list without items has no current row, which Qt reports as -1.
    QCOMPARE(f.Find<QListWidget>("lstModRangesList")->currentRow(), -1);
    for (const char* view : {"lvPCorrectInfo", "lvPGainCorrectInfo", "lvPOffsetCorrectInfo"}) {
        // Both cells must still exist and be empty; a removed item would give the marker text of
        // Cell and fail.
        QCOMPARE(Cell(f, view, 0), QString());
        QCOMPARE(Cell(f, view, 1), QString());
    }
}

void TestInfoTab::absentKeyStopsTheFill() {
    TWindowFixture f;
    TfrmMain& w = f.Open(false);
    FillModule(w.ModuleData());
    w.FillModuleInfo();
    // Records the text that row 7 must still show after the interrupted fill.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 7), QStringLiteral("0.250 %"));
    // The keys lie on both sides of the gap: the serial number is row 1, the range that needs
    // ModuleUrv is row 6 and the accuracy is row 7. So the first change must appear and the second
    // must not.
    w.ModuleData().SetString("Module.GeneralInfo:Serial", std::string("NEW"));
    w.ModuleData().SetFloat("Module.GeneralInfo:Accuracy", 2.0f);
    // std::nullopt makes the key absent. SetString serves for this even though the value was
    // stored with SetFloat.
    w.ModuleData().SetString("Module.GeneralInfo:ModuleUrv", std::nullopt);
    try {
        w.FillModuleInfo();
        // Reached when the fill does not throw; without it the test would go on as if the error
        // had been raised.
        QFAIL("no exception");
    } catch (const EGeneralError& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Запрашиваемое значение отсутствует в хранилище."));
    }
    // Rows before the absent key are refreshed; the rest keep their previous text.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 1), QStringLiteral("NEW"));
    // The row that failed is not left blank or half written: it keeps its text from the previous
    // fill.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 6), QStringLiteral("-100.0 ... 250.0 кПа"));
    QCOMPARE(Cell(f, "lvModGeneralInfo", 7), QStringLiteral("0.250 %"));
    // Without the device type byte the rows before the first that needs it are filled.
    w.ModuleData().SetFloat("Module.GeneralInfo:ModuleUrv", 250.0f);
    w.ModuleData().SetString("Module.GeneralInfo:Serial", std::string("NEWER"));
    // Row 3 is the first to need the type, since it decides between the temperature class and
    // "---".
    w.ModuleData().SetString("Module.GeneralInfo:DevType", std::nullopt);
    QVERIFY_THROWS_EXCEPTION(EGeneralError, w.FillModuleInfo());
    QCOMPARE(Cell(f, "lvModGeneralInfo", 1), QStringLiteral("NEWER"));
    // This "---" is left from the first fill, made with type 0x00, and was not written by the call
    // that threw.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 3), QStringLiteral("---"));
    // The new type brings two changes: the temperature class is now read from the store, and
    // AccuracyUnits becomes a required key, set on the next line.
    w.ModuleData().SetUnsigned("Module.GeneralInfo:DevType", 0x20);
    w.ModuleData().SetUnsigned("Module.GeneralInfo:AccuracyUnits", 0);
    // A text key that is absent is an empty cell, not a fault.
    w.ModuleData().SetString("Module.GeneralInfo:Name", std::nullopt);
    w.FillModuleInfo();
    // The empty name must not end the fill, which the rows checked next confirm.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 0), QString());
    QCOMPARE(Cell(f, "lvModGeneralInfo", 3), QStringLiteral("-10..+50"));
    // The accuracy of 2.0 stored before the first failure is displayed at last, now that a fill
    // gets as far as row 7.
    QCOMPARE(Cell(f, "lvModGeneralInfo", 7), QStringLiteral("2 %"));
}

BAROSKAN_GUI_TEST_MAIN(TestInfoTab)
#include "tst_infotab.moc"
