// The measurement tab on the real window against the simulated line: start checks, a run with
// its pressure, status bits and chart, the correction buttons following the module's state,
// the point table with unit and decimals changes, the clipboard, and both exports.

#include "GuiTestUtil.h"
#include "RunFixture.h"

#include "module/ModuleData.h"
#include "resources/StringTable.h"
#include "ui/widgets/PressureChart.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>

#include <cmath>

namespace {

// The status line while no process runs; the tests expect it back after a run has ended.
const QString Idle = QStringLiteral("Статус:");

// The numbers of the checked rows as text, in ascending order. In the status lists a row stands
// for a bit: with 0x0005 set, bits 0 and 2 give {"0", "2"}.
QStringList Checked(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            rows << QString::number(i);
    return rows;
}

// Element 0 is the first column, element 1 the pressure.
QStringList Row(QTableWidget* table, int row) {
    return {table->item(row, 0)->text(), table->item(row, 1)->text()};
}

// The texts of one column from top to bottom. Each row must have an item in that column, since
// item() gives null for an empty cell.
QStringList Column(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// The whole file as raw bytes, so line ends are compared as written. A file that cannot be opened
// gives "<absent>", which keeps it apart from an empty file.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Makes the named locale the default one while the object lives. The tests declare it before the
// fixture, so the window is built and destroyed under that locale.
class TLocaleScope {
public:
    explicit TLocaleScope(const char* name) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    // Goes back to the C locale, not to whatever was the default before, so scopes must not be
    // nested.
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// Each test builds its own TRunFixture, so window, clock, simulated line and recorded prompts
// start fresh; the default locale and the clipboard are shared by the process. A slot ending in
// _data supplies the rows for the test it is named after.
class TestCheckTab : public QObject {
    Q_OBJECT

private slots:
    void preparedAfterConnecting();
    void startRefused_data();
    void startRefused();
    void runShowsPressureStatusAndChart();
    void aReadingPaintsOnlyWhatChanged();
    void correctionButtonsFollowTheModule();
    void pausesAreGaps_data();
    void pausesAreGaps();
    void wrongModuleStopsTheRun();
    void tableUnitChange();
    void decimalsRewriteTheTable();
    void replaceAndDelete();
    void clipboard();
    void exportsAgainstGoldenFiles();
    void exportToUnwritableFolder();
    void exportWithoutPointsOpensNoDialog();
};

void TestCheckTab::preparedAfterConnecting() {
    TSimModuleSpec module = TRunFixture::Module();
    TSimRangeSpec second;
    second.UnitsCode = 0;
    second.Lrv = -100.0f;
    second.Urv = 250.0f;
    TSimRangeSpec first;
    first.UnitsCode = 1;
    first.Lrv = 0.0f;
    first.Urv = 1.6f;
    module.Ranges = {first, second};
    // Counted from zero: 1 is the kPa range, which the box lists as "2.". The range box must
    // therefore stand at 1 and the unit box at 0, kPa; had the page taken the first range, both
    // checks would fail.
    module.CurrentRange = 1;
    TRunFixture f(module);
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    auto* ranges = f.Find<QComboBox>("cbbCheckModRange");
    QCOMPARE(ranges->count(), 2);
    QCOMPARE(ranges->itemText(0), QStringLiteral("1. 0.0 ... 1.6 МПа"));
    QCOMPARE(ranges->itemText(1), QStringLiteral("2. -100.0 ... 250.0 кПа"));
    QCOMPARE(ranges->currentIndex(), 1);
    auto* units = f.Find<QComboBox>("cbbCheckPressureUnits");
    QCOMPARE(units->count(), 10);
    QCOMPARE(units->itemText(0), QStringLiteral("кПа"));
    QCOMPARE(units->currentIndex(), 0);
    QCOMPARE(f.Find<QSpinBox>("udCheckPressureAccuracy")->value(), 3);
    QCOMPARE(f.Find<QSpinBox>("udCheckAverage")->value(), 1);
    QCOMPARE(f.Find<QTableWidget>("lvCheckPoints")->horizontalHeaderItem(1)->text(),
             QStringLiteral("Давление, кПа"));
    QCOMPARE(f.Find<QAbstractButton>("btnCheckStartStop")->text(), QStringLiteral("Запустить"));
    // Connected but not yet measuring: the correction buttons wait for a reading that shows the
    // module's state.
    QVERIFY(!f.Find<QAbstractButton>("btnCheckModZeroing")->isEnabled());
    QVERIFY(!f.Find<QAbstractButton>("btnModCalibrate")->isEnabled());
    QCOMPARE(f.Find<QListWidget>("chklstDevStatus")->count(), 8);
    QCOMPARE(f.Find<QListWidget>("chklstAddDevStatus")->count(), 5);
}

// The range column says whether the range stays chosen: false clears the range box, true clears
// the unit box instead. Focus names the box the refusal must lead the operator to.
void TestCheckTab::startRefused_data() {
    QTest::addColumn<bool>("range");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no range") << false << "Не выбран поддиапазон модуля давления!"
                              << "cbbCheckModRange";
    QTest::newRow("no unit") << true << "Не выбраны единицы измерения давления!"
                             << "cbbCheckPressureUnits";
}

void TestCheckTab::startRefused() {
    QFETCH(bool, range);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TRunFixture f(TRunFixture::Module());
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    // Index -1 leaves a box without a choice. The other box keeps the one made on connecting, so
    // exactly one start check can fail.
    if (!range)
        f.Find<QComboBox>("cbbCheckModRange")->setCurrentIndex(-1);
    else
        f.Find<QComboBox>("cbbCheckPressureUnits")->setCurrentIndex(-1);
    f.Click("btnCheckStartStop");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
    QCOMPARE(f.Window->focusWidget()->objectName(), focus);
    QVERIFY(!f.Window->CheckProcess().Running());
    // A refused start must leave no configuration behind, so the range index is still unset.
    QVERIFY(!f.Window->ModuleData().IsSet("ModuleCheck.Config:ModRangeIndex"));
}

// Follows one run from the start click through the start-up readings, the first value and three
// counted ticks to the stop, checking the page against the module data at each stage.
void TestCheckTab::runShowsPressureStatusAndChart() {
    TSimModuleSpec module = TRunFixture::Module(101.3254);
    // The first two readings report the start-up state, which gives the test time to see the page
    // without a value.
    module.StartingReadingsAtStart = 2;
    // Bits 0 and 2, expected further down as checked rows 0 and 2 of the additional status list.
    module.ExtendedStatus = 0x0005;
    TRunFixture f(module);
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsCheck");
    f.Find<QSpinBox>("udCheckAverage")->setValue(1);
    // Clicked directly instead of through StartMeasuring(), which would tick on to the first value
    // and so past the start-up state checked below.
    f.Click("btnCheckStartStop");
    QVERIFY(f.Settle());
    QVERIFY(w.CheckProcess().Running());
    QCOMPARE(w.StatusText(), QStringLiteral("Статус: Поверка / калибровка модуля давления..."));
    QCOMPARE(f.Find<QAbstractButton>("btnCheckStartStop")->text(), QStringLiteral("Остановить"));
    QVERIFY(!f.Find<QGroupBox>("grpCheckProcessConfigParams")->isEnabled());

    // The first readings carry the start-up bit: no value, the bit shown.
    auto* devStatus = f.Find<QListWidget>("chklstDevStatus");
    // TickUntil tests the condition before each tick, so it stops as soon as row 6 is checked,
    // while the start-up readings are still coming.
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return Checked(devStatus).contains("6"); }));
    QVERIFY(f.Find<QLabel>("lblCheckCurrPressure")->text().isEmpty());

    QVERIFY(f.TickUntil(f.CheckTimer(),
                        [&] { return w.ModuleData().IsSet("ModuleCheck.Data:CurrentPressure"); }));
    // 101.3254 at the default three decimals.
    QCOMPARE(f.Find<QLabel>("lblCheckCurrPressure")->text(), QStringLiteral("101.325"));
    QCOMPARE(f.Find<QLabel>("lblCheckPressureUnits")->text(), QStringLiteral("кПа"));
    QCOMPARE(f.Find<QLabel>("lblCheckModStatus")->text(),
             QString::fromStdString(f.Text("ModuleCheck.Data:ProcessStatus")));
    QVERIFY(!f.Find<QLabel>("lblCheckModStatus")->text().isEmpty());
    // The start-up bit must go out again once a value is there.
    QCOMPARE(Checked(devStatus), QStringList{});
    QCOMPARE(Checked(f.Find<QListWidget>("chklstAddDevStatus")), (QStringList{"0", "2"}));

    // One chart point a tick, at the clock's time, in the chart and in the series container.
    auto* chart = f.Find<TPressureChart>("chtCheckPressureSeries");
    // The ticks so far may have added points of their own, so the test counts from here: three
    // ticks, three more points.
    const std::size_t before = w.SeriesData().Count();
    QCOMPARE(chart->Count(), before);
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Tick(f.CheckTimer()));
    QCOMPARE(w.SeriesData().Count(), before + 3);
    QCOMPARE(chart->Count(), before + 3);
    TMeasurePoint last{};
    QVERIFY(w.SeriesData().GetPoint(w.SeriesData().Count() - 1, last));
    // Tick() moves the clock before it ticks the timer and the clock then stands still, so the
    // times must match exactly, without a tolerance.
    QCOMPARE(last.Time, f.Clock.Now());
    QCOMPARE(last.Pressure, 101.3254f);
    // The value passes through a float, so the expected maximum is the float widened to double;
    // the double 101.3254 would not be equal.
    QCOMPARE(chart->MaxY(), double(101.3254f));
    // The start-up ticks must not have split the line: the readings form a single stroke.
    QCOMPARE(chart->SegmentCount(), 1);

    // Stop: taken at the next tick; the idle view, the chart kept.
    QVERIFY(f.StopMeasuring());
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(f.Find<QAbstractButton>("btnCheckStartStop")->text(), QStringLiteral("Запустить"));
    QVERIFY(f.Find<QGroupBox>("grpCheckProcessConfigParams")->isEnabled());
    QVERIFY(f.Find<QLabel>("lblCheckCurrPressure")->text().isEmpty());
    QVERIFY(f.Find<QLabel>("lblCheckModStatus")->text().isEmpty());
    QCOMPARE(Checked(f.Find<QListWidget>("chklstAddDevStatus")), QStringList{});
    QVERIFY(!f.Find<QAbstractButton>("btnCheckModZeroing")->isEnabled());
    QCOMPARE(chart->Count(), w.SeriesData().Count());
    // At least, not exactly, three more: ticks go by until the stop is taken, and they may add
    // points too.
    QVERIFY(chart->Count() >= before + 3);
    QVERIFY(f.Prompts.Records.empty());
}

// A reading repaints the present pressure and the chart, nothing else: no layout pass (which
// would repaint the whole page through the tab widget) and no repaint of the whole window.
void TestCheckTab::aReadingPaintsOnlyWhatChanged() {
    // The steps are ordered so that the recorder sees one ordinary reading: the run is started and
    // three readings pass first, which leaves what happens just once at the start out of the
    // record.
    TRunFixture f(TRunFixture::Module());
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    f.SetLevel(100.0, 6.0); // 0.1 kPa a second: every reading shows a new value
    QVERIFY(f.StartMeasuring());
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Tick(f.CheckTimer()));
    auto* pressure = f.Find<QLabel>("lblCheckCurrPressure");
    auto* chart = f.Find<TPressureChart>("chtCheckPressureSeries");
    const QString before = pressure->text();
    const std::size_t points = chart->Count();

    // Created after the warm-up ticks, right before the one tick under test.
    TPaintRecorder recorder(f.Window.get());
    // The area a reading may repaint. The status label and the bit lists are included although
    // their contents need not change with a reading.
    const QRegion changing = recorder.AreaOf(
        {QStringLiteral("lblCheckCurrPressure"), QStringLiteral("lblCheckPressureUnits"),
         QStringLiteral("lblCheckModStatus"), QStringLiteral("chtCheckPressureSeries"),
         QStringLiteral("chklstDevStatus"), QStringLiteral("chklstAddDevStatus")});
    QVERIFY(f.Tick(f.CheckTimer()));
    // Repaints and layout requests are queued, so they must be delivered before the record is
    // looked at.
    QCoreApplication::processEvents();

    QVERIFY(pressure->text() != before);
    QCOMPARE(chart->Count(), points + 1);
    QVERIFY(recorder.PaintedWidgets.contains(QStringLiteral("lblCheckCurrPressure")));
    // Subtracting the allowed area must leave nothing; any rest means that something else was
    // painted, and the message then names the painted widgets.
    QVERIFY2((recorder.Painted - changing).isEmpty(),
             qPrintable(recorder.PaintedWidgets.join(QLatin1Char(' '))));
    QVERIFY2(recorder.LayoutRequests.isEmpty(),
             qPrintable(recorder.LayoutRequests.join(QLatin1Char(' '))));
    // Held at a size that shows the whole text.
    QVERIFY(pressure->width() >= pressure->sizeHint().width());
}

// Takes the module from sound to faulty and back. The buttons and the chart have to follow what
// the polls report, as the window is not told of the change in the simulator.
void TestCheckTab::correctionButtonsFollowTheModule() {
    TRunFixture f(TRunFixture::Module(50.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    TfrmMain& w = *f.Window;
    auto* zeroing = f.Find<QAbstractButton>("btnCheckModZeroing");
    auto* correction = f.Find<QAbstractButton>("btnModCalibrate");
    QVERIFY(f.StartMeasuring());
    // A sound module (notice 2): both enabled.
    QVERIFY(zeroing->isEnabled());
    QVERIFY(correction->isEnabled());
    auto* chart = f.Find<TPressureChart>("chtCheckPressureSeries");
    QVERIFY(f.Tick(f.CheckTimer()));
    const std::size_t points = w.SeriesData().Count();

    // The module turns faulty (notice 1): both disabled, the line breaks.
    f.WithModule([](TSimModule& m) { m.SetFaulty(true); });
    // The fault reaches the page with a poll, so the test ticks until the button reacts instead of
    // expecting it at once.
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return !zeroing->isEnabled(); }));
    QVERIFY(!correction->isEnabled());
    // One more tick, so that the last point of the series surely belongs to the faulty state.
    QVERIFY(f.Tick(f.CheckTimer()));
    QVERIFY(w.SeriesData().Count() > points);
    TMeasurePoint gap{};
    QVERIFY(w.SeriesData().GetPoint(w.SeriesData().Count() - 1, gap));
    // A gap is stored as a point whose pressure is NaN. NaN is unequal even to itself, so it has
    // to be tested with isnan.
    QVERIFY(std::isnan(gap.Pressure));
    QVERIFY(f.Find<QLabel>("lblCheckCurrPressure")->text().isEmpty());
    QVERIFY(Checked(f.Find<QListWidget>("chklstDevStatus")).contains("7"));

    // Sound again (notice 2): enabled, a new segment of the line.
    f.WithModule([](TSimModule& m) { m.SetFaulty(false); });
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return zeroing->isEnabled(); }));
    QVERIFY(correction->isEnabled());
    // Gives the line a reading after the gap, from which the second segment starts.
    QVERIFY(f.Tick(f.CheckTimer()));
    QCOMPARE(chart->SegmentCount(), 2);
    // The chart counts the gaps as the series does, so the two stay equal across the break.
    QCOMPARE(chart->Count(), w.SeriesData().Count());
    QVERIFY(f.Prompts.Records.empty());
}

// A time without readings is a gap, as a silent module is: the run stopped and started again,
// or held by the message of a refused zeroing (a gauge module at 50 kPa is too far from the
// atmosphere). The line breaks there and no stroke crosses the pause; the series keeps the gap
// and nothing else for it.
void TestCheckTab::pausesAreGaps_data() {
    QTest::addColumn<bool>("message"); // else stop and start
    QTest::newRow("stop and start") << false;
    QTest::newRow("held by a message") << true;
}

// Both rows make a pause of at least a minute in different ways and then share the same checks:
// two segments, one gap point, and no stroke across the pause.
void TestCheckTab::pausesAreGaps() {
    QFETCH(bool, message);
    TRunFixture f(TRunFixture::Module(50.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    TfrmMain& w = *f.Window;
    auto* chart = f.Find<TPressureChart>("chtCheckPressureSeries");
    QVERIFY(f.StartMeasuring());
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Tick(f.CheckTimer()));
    const std::size_t before = w.SeriesData().Count();
    // The time of the last reading before the pause, as the clock moves with the ticks and has not
    // been touched since.
    const TDateTime pauseFrom = f.Clock.Now();
    const int pauseMs = 60000;
    if (message) {
        // The clock moves while the warning is up, so the minute passes inside the tick that shows
        // it, as when an operator leaves the message open.
        f.Prompts.OnMessage = [&](TPromptRecord::TKind kind, const QString&) {
            if (kind == TPromptRecord::Warning)
                f.Clock.AdvanceMs(pauseMs);
        };
        f.Click("btnCheckModZeroing");
        // The click alone need not bring up the message, so the measurement is ticked until the
        // refusal has been recorded.
        QVERIFY(f.TickUntil(f.CheckTimer(),
                            [&] { return !f.Prompts.Texts(TPromptRecord::Warning).isEmpty(); }));
        QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning),
                 QStringList{QString::fromStdString(ResString(2410))});
    } else {
        // The ticks that take the stop and those up to the first new reading come on top of the
        // minute, which is why the length of the pause is measured by the clock below.
        QVERIFY(f.StopMeasuring());
        f.Clock.AdvanceMs(pauseMs);
        QVERIFY(f.StartMeasuring());
    }
    // Taken after either branch, so pauseTo - pauseFrom covers the minute and the ticks around it.
    const TDateTime pauseTo = f.Clock.Now();
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Tick(f.CheckTimer()));

    QCOMPARE(chart->SegmentCount(), 2);
    QCOMPARE(chart->Count(), w.SeriesData().Count());
    // One gap between the readings before and after the pause.
    int gaps = 0;
    TMeasurePoint p{};
    // Starts at the first point added since the pause began and ends when GetPoint finds no more
    // points.
    for (std::size_t i = before; w.SeriesData().GetPoint(i, p); ++i)
        gaps += std::isnan(p.Pressure) ? 1 : 0;
    QCOMPARE(gaps, 1);
    // The line ends before the pause and starts again after it; no stroke is longer than the
    // second between two readings.
    const double ms = 86400000.0;
    // The chart's x axis is in milliseconds while a TDateTime difference is in days, hence the
    // factor 86400000.
    const QList<QPointF> first = chart->SegmentPoints(0);
    const QList<QPointF> second = chart->SegmentPoints(1);
    // If the second segment starts at pauseTo, the first may end no later than pauseFrom plus 1000
    // ms. That second leaves room for one more reading in the tick that takes the stop or the
    // zeroing.
    QVERIFY(first.last().x() <= second.first().x() - (pauseTo - pauseFrom) * ms + 1000.0);
    for (const QList<QPointF>& segment : {first, second})
        for (int i = 1; i < segment.size(); ++i)
            QVERIFY(segment[i].x() - segment[i - 1].x() <= 1000.0);
}

void TestCheckTab::wrongModuleStopsTheRun() {
    TRunFixture f(TRunFixture::Module());
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    // Another module now answers at the place: its serial differs from the connected one's.
    f.Window->ModuleData().SetString("Module.GeneralInfo:Serial", std::string("0499999"));
    f.Click("btnCheckStartStop");
    QVERIFY(f.Settle());
    // The run starts and ends itself; nobody clicks the stop button, so the idle state checked
    // below comes from the process.
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return !f.Window->CheckProcess().Running(); }));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning),
             QStringList{QStringLiteral("Обнаруженный модуль давления не синхронизирован с ПО!\n"
                                        "Переподключите модуль на вкладке \"Подключение\".")});
    QCOMPARE(f.Window->StatusText(), Idle);
    QCOMPARE(f.Find<QAbstractButton>("btnCheckStartStop")->text(), QStringLiteral("Запустить"));
}

void TestCheckTab::tableUnitChange() {
    TRunFixture f(TRunFixture::Module(100.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    TfrmMain& w = *f.Window;
    QVERIFY(f.StartMeasuring());
    auto* table = f.Find<QTableWidget>("lvCheckPoints");
    // These levels are exact in binary floating point and so are their Pa values, which lets the
    // checks below compare for equality.
    for (double level : {100.0, 101.5, 102.25}) {
        f.SetLevel(level);
        // The button records the present value, so the new level must be polled before it is
        // clicked.
        QVERIFY(f.Tick(f.CheckTimer()));
        f.Click("btnCheckFixTblPoint");
    }
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(Column(table, 1), (QStringList{"100.000", "101.500", "102.250"}));
    QVERIFY(f.StopMeasuring());
    // Taken after the stop, when no tick adds points any more, so a different count later could
    // come from the conversion alone.
    const std::size_t seriesCount = w.SeriesData().Count();
    TMeasurePoint firstSeries{};
    QVERIFY(w.SeriesData().GetPoint(0, firstSeries));

    // Pa: the table, both containers and the chart follow; the column caption too.
    auto* units = f.Find<QComboBox>("cbbCheckPressureUnits");
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // signal is sent by hand.
    units->setCurrentIndex(2);
    Q_EMIT units->activated(2);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Давление, Па"));
    QCOMPARE(Column(table, 1), (QStringList{"100000.000", "101500.000", "102250.000"}));
    QCOMPARE(*w.ModuleData().GetString("ModuleCheck.Config:PressUnits"), std::string("2"));
    TMeasurePoint p{};
    QVERIFY(w.TableData().GetPoint(2, p));
    QCOMPARE(p.Pressure, 102250.0f);
    QCOMPARE(w.SeriesData().Count(), seriesCount);
    TMeasurePoint converted{};
    QVERIFY(w.SeriesData().GetPoint(0, converted));
    // The arguments are unit indexes: from 0, kPa, to 2, Pa. The expected value is converted from
    // the stored float, like the point itself, and the time must stay as it was.
    QCOMPARE(converted.Pressure, ConvertPressure(firstSeries.Pressure, 0, 2));
    QCOMPARE(converted.Time, firstSeries.Time);
    auto* chart = f.Find<TPressureChart>("chtCheckPressureSeries");
    QCOMPARE(chart->Count(), seriesCount);
    // The highest level, 102.25 kPa, in Pa: the axis maximum is converted along with the points.
    QCOMPARE(chart->MaxY(), 102250.0);

    // A later export writes the Pa values.
    QTemporaryDir dir;
    // Answers the save dialog with the proposed file name inside the temporary folder; true stands
    // for OK.
    f.Prompts.OnSaveFile = [&](const TSaveFileRequest& r, QString& name) {
        name = QDir(dir.path()).filePath(r.FileName);
        return true;
    };
    f.Click("btnCheckExportTbl");
    const QList<QByteArray> lines =
        ReadAll(QDir(dir.path()).filePath(f.Prompts.SaveRequests.back().FileName)).split('\n');
    // Three rows, each ended by CR LF, split at the LF into four parts, the last one empty; the CR
    // stays at the end of each row.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].endsWith(";1.000000e+05\r"));
    QVERIFY(lines[2].endsWith(";1.022500e+05\r"));
}

// The table texts are made anew from the stored values, so a change of decimals also reaches
// points fixed earlier, here with the run already stopped.
void TestCheckTab::decimalsRewriteTheTable() {
    TRunFixture f(TRunFixture::Module(101.3254));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    TfrmMain& w = *f.Window;
    QVERIFY(f.StartMeasuring());
    f.Click("btnCheckFixTblPoint");
    f.Click("btnCheckFixTblPoint");
    QVERIFY(f.StopMeasuring());
    auto* table = f.Find<QTableWidget>("lvCheckPoints");
    QCOMPARE(Column(table, 1), (QStringList{"101.325", "101.325"}));
    // A spin box emits its change signal from setValue, so no signal has to be sent by hand as for
    // the unit box.
    f.Find<QSpinBox>("udCheckPressureAccuracy")->setValue(1);
    QCOMPARE(Column(table, 1), (QStringList{"101.3", "101.3"}));
    QCOMPARE(w.ModuleData().GetInt("ModuleCheck.Config:PressAccuracy"), 1);
    // The present value takes the decimals at its next poll.
    QVERIFY(f.StartMeasuring());
    // A reading after the restart, so that the label surely shows a value formatted with one
    // decimal.
    QVERIFY(f.Tick(f.CheckTimer()));
    QCOMPARE(f.Find<QLabel>("lblCheckCurrPressure")->text(), QStringLiteral("101.3"));
    QCOMPARE(Column(table, 1), (QStringList{"101.3", "101.3"}));
}

void TestCheckTab::replaceAndDelete() {
    TRunFixture f(TRunFixture::Module(10.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    TfrmMain& w = *f.Window;
    QVERIFY(f.StartMeasuring());
    f.Click("btnCheckFixTblPoint");
    f.SetLevel(20.0);
    QVERIFY(f.Tick(f.CheckTimer()));
    f.Click("btnCheckFixTblPoint");
    auto* table = f.Find<QTableWidget>("lvCheckPoints");
    // Fixing a point may leave a row selected; the first replacement below needs none.
    table->clearSelection();
    QCOMPARE(Column(table, 1), (QStringList{"10.000", "20.000"}));

    // Replace without a selected row does nothing.
    f.SetLevel(30.0);
    // 30 differs from both rows, so a replacement made without a selection would show up in the
    // table.
    QVERIFY(f.Tick(f.CheckTimer()));
    f.Click("btnCheckReplaceTblPoint");
    QCOMPARE(Column(table, 1), (QStringList{"10.000", "20.000"}));
    // Replace row 0: the present value at the present time.
    table->selectRow(0);
    f.Click("btnCheckReplaceTblPoint");
    QCOMPARE(Row(table, 0)[1], QStringLiteral("30.000"));
    TMeasurePoint p{};
    QVERIFY(w.TableData().GetPoint(0, p));
    QCOMPARE(p.Pressure, 30.0f);
    // No tick lies between the click and this check, so the replaced point carries exactly the
    // clock's present time.
    QCOMPARE(p.Time, f.Clock.Now());
    QCOMPARE(w.TableData().Count(), std::size_t(2));

    // Delete the selected row, then the last one.
    table->selectRow(1);
    f.Click("btnCheckDelTblPoint");
    QCOMPARE(Column(table, 1), QStringList{"30.000"});
    QCOMPARE(w.TableData().Count(), std::size_t(1));
    table->selectRow(0);
    f.Click("btnCheckDelTblPoint");
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(w.TableData().Count(), std::size_t(0));
    // An empty table must not even ask for a file name.
    f.Click("btnCheckExportTbl");
    QVERIFY(f.Prompts.SaveRequests.empty());

    // Clear removes everything.
    f.Click("btnCheckFixTblPoint");
    // The run is still going, so the present value can be fixed again after the table was emptied;
    // two rows then show that clearing takes more than one.
    f.Click("btnCheckFixTblPoint");
    QCOMPARE(table->rowCount(), 2);
    f.Click("btnCheckClearTbl");
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(w.TableData().Count(), std::size_t(0));
}

// The copied text takes the decimal separator of the locale while the label keeps the point:
// 101.3254 at two decimals is shown as 101.33 and copied as 101,33.
void TestCheckTab::clipboard() {
    const TLocaleScope comma("ru_RU");
    TRunFixture f(TRunFixture::Module(101.3254));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    // A marker text: if it is still there after the click, nothing was copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Idle: no present value, nothing copied; fixing does nothing either.
    f.Click("btnCopyPressToClipboard");
    f.Click("btnCheckFixTblPoint");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(f.Window->TableData().Count(), std::size_t(0));

    f.Find<QSpinBox>("udCheckPressureAccuracy")->setValue(2);
    QVERIFY(f.StartMeasuring());
    QCOMPARE(f.Find<QLabel>("lblCheckCurrPressure")->text(), QStringLiteral("101.33"));
    f.Click("btnCopyPressToClipboard");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("101,33"));
}

// Builds a series with known times and values, a gap included, exports series and table at a fixed
// clock time, and compares both files byte for byte with stored ones. Times, values, order of
// points and the comma locale all enter the expected bytes, so changing a step here means changing
// the data files too.
void TestCheckTab::exportsAgainstGoldenFiles() {
    const TLocaleScope comma("ru_RU");
    TRunFixture f(TRunFixture::Module(100.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    TfrmMain& w = *f.Window;
    QTemporaryDir dir;
    // Set for the series alone; the table's folder stays unset, so its request must come with an
    // empty folder.
    w.AppSettings().SetString("General:SeriesExportPath", dir.path().toStdString());
    QVERIFY(f.StartMeasuring());
    // Drops the points made while starting, which gives the later ones fixed places: 0 is 100, 1
    // is -0.5 and 2 is the gap.
    f.Click("btnClearCheckSeries");
    QCOMPARE(w.SeriesData().Count(), std::size_t(0));
    // The clock reads 10:00:10 at the next tick.
    f.Clock.Set(EncodeDateTime({2026, 3, 2, 10, 0, 9, 0}));
    QVERIFY(f.Tick(f.CheckTimer())); // 10:00:10, 100
    f.Click("btnCheckFixTblPoint");
    f.SetLevel(-0.5);
    QVERIFY(f.Tick(f.CheckTimer())); // 10:00:11, -0.5
    f.Click("btnCheckFixTblPoint");
    f.WithModule([](TSimModule& m) { m.SetFaulty(true); });
    QVERIFY(f.Tick(f.CheckTimer())); // 10:00:12, a gap
    f.WithModule([](TSimModule& m) { m.SetFaulty(false); });
    f.SetLevel(123456.78);
    // The last point is the gap at first, so at least one tick is made; the loop ends at the first
    // real reading after the fault.
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] {
        TMeasurePoint p{};
        return w.SeriesData().GetPoint(w.SeriesData().Count() - 1, p) && !std::isnan(p.Pressure);
    }));
    f.Click("btnCheckFixTblPoint");
    QVERIFY(f.StopMeasuring());
    // The series holds the gap; the file leaves it out.
    TMeasurePoint gap{};
    QVERIFY(w.SeriesData().GetPoint(2, gap));
    QVERIFY(std::isnan(gap.Pressure));

    f.Prompts.OnSaveFile = [&](const TSaveFileRequest& r, QString& name) {
        // Uses the folder the request proposes, or the temporary one when it proposes none, as for
        // the table.
        name = QDir(r.Folder.isEmpty() ? dir.path() : r.Folder).filePath(r.FileName);
        return true;
    };
    // Both exports are clicked without a tick between them, so the two file names carry the same
    // time, 14_05_09, after the serial and the date.
    f.Clock.Set(EncodeDateTime({2026, 3, 2, 14, 5, 9, 0}));
    f.Click("btnExportCheckSeries");
    f.Click("btnCheckExportTbl");
    QCOMPARE(f.Prompts.SaveRequests.size(), std::size_t(2));
    const TSaveFileRequest& series = f.Prompts.SaveRequests[0];
    const TSaveFileRequest& table = f.Prompts.SaveRequests[1];
    QCOMPARE(series.Name, QStringLiteral("dlgSaveCheckSeries"));
    QCOMPARE(series.Title, QStringLiteral("Экспорт данных"));
    QCOMPARE(series.Folder, dir.path());
    QCOMPARE(series.FileName, QStringLiteral("#0412345__2026_03_02__14_05_09_Series.csv"));
    QCOMPARE(table.Name, QStringLiteral("dlgSaveCheckTable"));
    QCOMPARE(table.FileName, QStringLiteral("#0412345__2026_03_02__14_05_09_Table.csv"));
    // The table's folder was never chosen: the file went to the series' folder.
    QCOMPARE(table.Folder, QString());

    const QString seriesFile = QDir(dir.path()).filePath(series.FileName);
    const QString tableFile = QDir(dir.path()).filePath(table.FileName);
    // The expected files are looked up by Qt's test data search, so the test does not depend on
    // the folder it is started from.
    const QByteArray seriesGolden = ReadAll(QFINDTESTDATA("data/checktab_series_ru.csv"));
    const QByteArray tableGolden = ReadAll(QFINDTESTDATA("data/checktab_table_ru.csv"));
    QCOMPARE(ReadAll(seriesFile), seriesGolden);
    QCOMPARE(ReadAll(tableFile), tableGolden);
    // Both folders remembered.
    QCOMPARE(QString::fromStdString(*w.AppSettings().GetString("General:SeriesExportPath")),
             QDir::toNativeSeparators(dir.path()));
    // The table's folder was unset before, so this value comes from the path chosen in the dialog.
    QCOMPARE(QString::fromStdString(*w.AppSettings().GetString("General:TblExportPath")),
             QDir::toNativeSeparators(dir.path()));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestCheckTab::exportToUnwritableFolder() {
    TRunFixture f(TRunFixture::Module(100.0));
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    QVERIFY(f.StartMeasuring());
    f.Click("btnCheckFixTblPoint");
    QTemporaryDir dir;
    // A folder that cannot be written: it does not exist (root writes anywhere else).
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("gone"));
    f.Prompts.OnSaveFile = [&](const TSaveFileRequest& r, QString& name) {
        // The answer is accepted, but the folder does not exist, so the failure comes from opening
        // the file and not from the dialog.
        name = QDir(folder).filePath(r.FileName);
        return true;
    };
    f.Click("btnCheckExportTbl");
    f.Click("btnExportCheckSeries");
    // The same warning twice, one for each export.
    QCOMPARE(
        f.Prompts.Texts(TPromptRecord::Warning),
        QStringList(2, QStringLiteral("Данные не экспортированы, т.к. не удалось открыть файл!")));
    QVERIFY(QDir(folder).isEmpty() || !QDir(folder).exists());
    // The folder is remembered all the same.
    QCOMPARE(QString::fromStdString(*f.Window->AppSettings().GetString("General:TblExportPath")),
             QDir::toNativeSeparators(folder));
    // A cancelled dialog writes nothing and keeps the folder.
    f.Prompts.OnSaveFile = nullptr;
    // A value unlike the folder remembered above, so a cancelled dialog that still stored a path
    // would be noticed.
    f.Window->AppSettings().SetString("General:TblExportPath", std::string("/x"));
    f.Click("btnCheckExportTbl");
    QCOMPARE(*f.Window->AppSettings().GetString("General:TblExportPath"), std::string("/x"));
    // Still the two warnings from before: cancelling is not reported as a failure.
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning).size(), 2);
}

void TestCheckTab::exportWithoutPointsOpensNoDialog() {
    TRunFixture f(TRunFixture::Module());
    QVERIFY(f.Connect());
    f.ClickTab("tsCheck");
    // Connected, but no measurement has run, so the series and the table are both empty.
    f.Click("btnExportCheckSeries");
    f.Click("btnCheckExportTbl");
    // Neither a warning nor a question is recorded: an export with no points ends silently.
    QVERIFY(f.Prompts.Records.empty());
}

BAROSKAN_GUI_TEST_MAIN(TestCheckTab)
#include "tst_checktab.moc"
