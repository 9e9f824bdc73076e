// The verification's details, its history and its protocol on the real window in demo mode
// with the "verify" scenario: the details dialog from the tab, every ended run with a recorded
// point stored (the as-left run in the same verification), the history view with its list, its
// protocol and JSON made again from the history and its drift chart, the protocol from the tab,
// and a history that cannot be opened or was damaged.

#include "GuiTestUtil.h"
#include "VerifyFixture.h"

#include "export/ArshinSample.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryEngine.h"
#include "report/VerificationProtocol.h"
#include "resources/StringTable.h"
#include "support/CliRun.h"
#include "support/Faults.h"
#include "support/SimReadingLog.h"
#include "ui/dialogs/DriftChart.h"
#include "ui/dialogs/HistoryDialog.h"
#include "ui/dialogs/VerificationAdminPanel.h"
#include "ui/tabs/MeasuredDataFile.h"
#include "verification/VerificationDrift.h"
#include "verification/VerificationForms.h"

#include <QAction>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include "support/OutputTargets.h"
#endif

namespace {

QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

QStringList Row(QTableWidget* table, int row) {
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// The text of a PDF as pdftotext gives it; empty when it cannot be read.
QString PdfText(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window with the history in a file of its own (or at a path the case gives), and the save
// dialogs answered into a temporary folder.
class THistoryFixture : public TVerifyFixture {
public:
    explicit THistoryFixture(const QString& historyFile = QString())
        : HistoryFile(historyFile.isEmpty() ? History.Path() : historyFile) {
        qputenv("BAROSKAN_HISTORY_FILE", HistoryFile.toLocal8Bit());
        Prompts.OnSaveFile = [this](const TSaveFileRequest& r, QString& name) {
            name = QDir(r.Folder.isEmpty() ? Dir.path() : r.Folder).filePath(r.FileName);
            return true;
        };
    }
    ~THistoryFixture() { Window.reset(); }

    // A short run of the stage: the two ends of the first sub-range, rising; every point recorded.
    bool QuickRun(TVerifyStage stage) {
        if (Pages()->currentWidget() != Page("tsVerification"))
            ClickTab("tsVerification");
        Find<QSpinBox>("udVerifyPointCount")->setValue(2);
        Choose("cbbVerifyDirection", 0);
        return StartRun(stage) && RecordAll();
    }

    // A button of the tab pressed from the keyboard: the focus brought to it, then Space.
    void PressButton(const char* name) {
        auto* button = Find<QAbstractButton>(name);
        button->setFocus(Qt::TabFocusReason);
        Type(Qt::Key_Space);
    }

    // What the history file holds now, read by a connection of its own.
    std::vector<THistoryEntry> Stored() const {
        THistoryDatabase db(HistoryFile);
        if (!db.Open())
            return {};
        return db.Verifications();
    }

    QTemporaryDir Dir;
    QString HistoryFile;
};

// The real save dialog of the window on a folder, shown until it has read the folder and told
// each file's type (which it learns by reading the file's first bytes), then cancelled.
bool ShowSaveDialogOn(QWidget* parent, const QString& folder, const QString& file) {
    QFileDialog dialog(parent, QStringLiteral("Экспорт данных"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    const bool typed = model && WaitFor([&] {
                           const QModelIndex index = model->index(QDir(folder).filePath(file));
                           return index.isValid() && !model->type(index).isEmpty();
                       });
    dialog.reject();
    return typed;
}

// baroskan-cli as another program on the same history, started and ended here.
TCliRun OtherProgram(const QString& historyFile, const QStringList& args,
                     const QByteArray& input = QByteArray()) {
    QProcessEnvironment env = CliEnvironment();
    env.insert(QStringLiteral("BAROSKAN_HISTORY_FILE"), historyFile);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return RunCliIn(env, args, input, 90000);
}

// SQLite's own full check of a file and its count of verifications, on a connection made for it.
QString RawCheck(const QString& path) {
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "raw-check");
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("PRAGMA integrity_check"))) {
            while (q.next())
                result += q.value(0).toString() + QLatin1Char(';');
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM verifications")) && q.next())
                result += QStringLiteral(" %1 verifications").arg(q.value(0).toInt());
        }
    }
    QSqlDatabase::removeDatabase("raw-check");
    return result;
}

// Drives a modal dialog shown through the prompts: shown, made active, the steps run, its result.
std::function<int(QDialog&)> Drive(const std::function<void(QDialog&)>& steps) {
    return [steps](QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        // A dialog shares the activation of its parent in the style's eyes; the keys need it
        // to be the active window itself.
        if (!WaitFor([&] { return QApplication::activeWindow() == &dialog; }, 5000))
            qWarning("dialog not active");
        steps(dialog);
        const int result = dialog.result();
        dialog.hide();
        return result;
    };
}

void Key(QDialog& dialog, Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == &dialog ? focus : &dialog, key);
}

void TypeInto(QDialog& dialog, const char* name, const QString& text) {
    auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The details dialog filled by keys and accepted with Enter.
void FillDetails(QDialog& d) {
    TypeInto(d, "edtDetailsOrganisation", QStringLiteral("ООО «Метролог»"));
    TypeInto(d, "edtDetailsReferenceName", QStringLiteral("Калибратор КД-1"));
    TypeInto(d, "edtDetailsReferenceSerial", QStringLiteral("К-0042"));
    TypeInto(d, "edtDetailsReferenceCertificate", QStringLiteral("С-123 до 11.03.2027"));
    TypeInto(d, "edtDetailsReferenceUncertainty", QStringLiteral("0,02 %"));
    TypeInto(d, "edtDetailsOperator", QStringLiteral("Иванов И. И."));
    TypeInto(d, "edtDetailsTemperature", QStringLiteral("21.5"));
    TypeInto(d, "edtDetailsHumidity", QStringLiteral("45"));
    TypeInto(d, "edtDetailsPressure", QStringLiteral("99.8"));
    Key(d, Qt::Key_Return);
}

// A run over 0, 50 and 100 kPa whose points read off by the offsets in turn; NAN skips one.
TVerificationRun OffsetRun(TVerifyStage stage, TVerifyDirection direction,
                           const std::vector<double>& offsets) {
    TVerifyPlan plan;
    TPermissibleError permissible;
    if (!MakeEvenPlan(0, 100, 0, 3, direction, plan) ||
        !MakePermissibleError(1, true, 0, TPermissibleSource::Operator, plan, permissible))
        qFatal("no plan");
    TVerificationRun run(plan, permissible, 1, VerifyDefaultSettleFraction, stage);
    for (const double offset : offsets) {
        if (std::isnan(offset)) {
            run.Skip(1);
            continue;
        }
        run.AddReading(run.CurrentPoint().Nominal + offset);
        run.Record(run.CurrentPoint().Nominal, 1);
    }
    return run;
}

} // namespace

class TestVerificationHistory : public QObject {
    Q_OBJECT

private slots:
    void init() { ShownExceptions().clear(); }
    void cleanup() {
        QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
    }
    void driftLinesOfTheFinalRuns();
    void driftDates_data();
    void driftDates();
    void detailsFromTheTab();
    void runsStoredInOneVerification();
    void incompleteRunStoredOnlyWithARecordedPoint_data();
    void incompleteRunStoredOnlyWithARecordedPoint();
    void historyListsReopensProtocolAndJson();
    void driftChartLinePerNominal();
    void emptyHistory();
    void protocolFromTheTab();
    void saveAllIntoOneFolder();
    void saveAllThatCannotBeWritten();
    void historyThatCannotBeOpened();
    void sharedHistoryOutOfReachKeepsTheRun();
    void damagedHistoryMovedAside();
    void tabOrderOfTheNewControls();
    void barometerProposedInTheDetails_data();
    void barometerProposedInTheDetails();
    void barometerReadingOutlivesTheDialog();
    void recordFactsFromTheDetails();
    void standardPastItsDateRefusedForANewVerification();
    void registerFromTheFileMenu();
    void arshinExportFromTheHistory();
    void arshinExportNamesWhatIsLacking();
    void windowAndCommandLineShareOneHistory();
    void historyThatCannotBeReadIsNoEmptyOne_data();
    void historyThatCannotBeReadIsNoEmptyOne();
    void exportsToEveryKindOfTarget_data();
    void exportsToEveryKindOfTarget();
    void cleanupTestCase() { FExports.reset(); }

private:
    // The window of the exports' table, connected and with one stored run, made once.
    std::unique_ptr<THistoryFixture> FExports;
};

void TestVerificationHistory::driftLinesOfTheFinalRuns() {
    const double day = 1;
    TVerification older;
    older.Started = 46000;
    // Up 0, 50, 100 then down 50 and 0 (skipped): 50 kPa's larger error is the falling one.
    older.AsFound.emplace(OffsetRun(TVerifyStage::AsFound, TVerifyDirection::RisingFalling,
                                    {0.1, 0.2, 0.3, -0.5, NAN}));
    TVerification newer;
    newer.Started = older.Started + 10 * day;
    newer.AsFound.emplace(
        OffsetRun(TVerifyStage::AsFound, TVerifyDirection::RisingFalling, {1, 1, 1, 1, 1}));
    // The final run is the as-left one.
    newer.AsLeft.emplace(
        OffsetRun(TVerifyStage::AsLeft, TVerifyDirection::Rising, {0.01, -0.02, 0.03}));
    TVerification noRun;
    noRun.Started = older.Started + 5 * day;
    // Another sub-range of the module: not in this one's drift.
    TVerification otherRange = newer;
    otherRange.Started = older.Started + 7 * day;
    otherRange.Module.RangeIndex = 1;
    // A damaged record: a run in a unit that is none.
    TVerification badUnit = newer;
    badUnit.Started = older.Started + 8 * day;
    {
        TVerifyPlan plan = newer.AsLeft->Plan();
        plan.UnitCode = 99;
        badUnit.AsLeft.emplace(plan, newer.AsLeft->Permissible(), 1, VerifyDefaultSettleFraction,
                               TVerifyStage::AsLeft);
        badUnit.AsLeft->AddReading(5);
        badUnit.AsLeft->Record(0, badUnit.Started);
    }

    // The history lists them newest first.
    const TVerificationDrift drift =
        VerificationDrift({newer, badUnit, otherRange, noRun, older}, 0, 0);
    QCOMPARE(drift.UnitCode, 0u);
    QStringList names;
    for (const TDriftLine& line : drift.Lines)
        names << QString::fromStdString(line.Name);
    QCOMPARE(names, (QStringList{"0", "50", "100"}));
    const double expected[3][2] = {{0.1, 0.01}, {-0.5, -0.02}, {0.3, 0.03}};
    for (std::size_t i = 0; i < drift.Lines.size(); ++i) {
        const std::vector<TDriftPoint>& points = drift.Lines[i].Points;
        QCOMPARE(points.size(), std::size_t(2));
        QVERIFY(std::fabs(points[0].Error - expected[i][0]) < 1e-9);
        QVERIFY(std::fabs(points[1].Error - expected[i][1]) < 1e-9);
        // The older first.
        QCOMPARE(points[0].Time, older.Started);
        QCOMPARE(points[1].Time, newer.Started);
    }
    // Each verification's limit: 1 % of 100 kPa.
    QCOMPARE(drift.Limits.size(), std::size_t(2));
    QCOMPARE(drift.Limits[0].Time, older.Started);
    QVERIFY(std::fabs(drift.Limits[0].Value - 1.0) < 1e-9);
    QVERIFY(std::fabs(drift.Limits[1].Value - 1.0) < 1e-9);

    // In pascals: nominals, errors and limits converted.
    const TVerificationDrift pascals = VerificationDrift({newer, older}, 0, VerifyPascalUnitCode);
    names.clear();
    for (const TDriftLine& line : pascals.Lines)
        names << QString::fromStdString(line.Name);
    QCOMPARE(names, (QStringList{"0", "50000", "100000"}));
    QVERIFY(std::fabs(pascals.Lines[1].Points[0].Error + 500.0) < 1e-3);
    QVERIFY(std::fabs(pascals.Limits[0].Value - 1000.0) < 1e-3);

    QVERIFY(VerificationDrift({noRun}, 0, 0).Lines.empty());
    QVERIFY(VerificationDrift({noRun}, 0, 0).Limits.empty());
    QVERIFY(VerificationDrift({newer, older}, 1, 0).Lines.empty());
}

// The dates of the drift chart: from the last noon before the first verification to a noon a
// whole number of steps of whole days on, the ticks at noon, so that no two show one date.
void TestVerificationHistory::driftDates_data() {
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("ticks");
    QTest::newRow("one, in the morning") << 46000.4 << 46000.4 << 5 << 45999.5 << 46000.5 << 2;
    QTest::newRow("one, in the afternoon") << 46000.6 << 46000.6 << 5 << 46000.5 << 46001.5 << 2;
    QTest::newRow("one day apart") << 46000.4 << 46001.4 << 5 << 45999.5 << 46001.5 << 3;
    QTest::newRow("ten days") << 46000.4 << 46010.4 << 5 << 45999.5 << 46011.5 << 5;
    QTest::newRow("two months") << 46000.4 << 46060.4 << 5 << 45999.5 << 46063.5 << 5;
    QTest::newRow("two months, two ticks") << 46000.4 << 46060.4 << 2 << 45999.5 << 46060.5 << 2;
}

void TestVerificationHistory::driftDates() {
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(int, maxTicks);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, ticks);
    const TDriftChart::TDateScale scale = TDriftChart::DateScale(first, last, maxTicks);
    QCOMPARE(scale.Min, min);
    QCOMPARE(scale.Max, max);
    QCOMPARE(scale.Ticks, ticks);
    // The labels as the axis makes them: every one another date.
    const qint64 from = TDriftChart::AxisMs(scale.Min);
    const qint64 to = TDriftChart::AxisMs(scale.Max);
    QStringList labels;
    for (int i = 0; i < scale.Ticks; ++i)
        labels << QDateTime::fromMSecsSinceEpoch(from + (to - from) * i / (scale.Ticks - 1))
                      .toString(QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
}

void TestVerificationHistory::detailsFromTheTab() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QCOMPARE(f.Find<QAbstractButton>("btnVerifyDetails")->text(),
             QStringLiteral("Сведения о поверке..."));
    QVERIFY(!f.Find<QAbstractButton>("btnVerifyProtocol")->isEnabled());
    f.Prompts.OnModal = Drive(FillDetails);
    f.PressButton("btnVerifyDetails");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal), QStringList{"frmVerificationDetails"});
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());

    // The remembered ones are in the settings file at once; the conditions are not.
    const TStringMap stored = StoredSettings();
    QCOMPARE(stored.at("Verification:Organisation"), std::string("ООО «Метролог»"));
    QCOMPARE(stored.at("Verification:ReferenceName"), std::string("Калибратор КД-1"));
    QCOMPARE(stored.at("Verification:ReferenceSerial"), std::string("К-0042"));
    QCOMPARE(stored.at("Verification:ReferenceCertificate"), std::string("С-123 до 11.03.2027"));
    QCOMPARE(stored.at("Verification:ReferenceUncertainty"), std::string("0,02 %"));
    QCOMPARE(stored.at("Verification:Operator"), std::string("Иванов И. И."));
    for (const auto& entry : stored)
        QVERIFY2(entry.second.find("99") == std::string::npos, entry.first.c_str());

    // The run's verification carries them.
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    const TVerification& v = *f.Window->Verification();
    QCOMPARE(v.Organisation, std::string("ООО «Метролог»"));
    QCOMPARE(v.Reference.Name, std::string("Калибратор КД-1"));
    QCOMPARE(v.Reference.Serial, std::string("К-0042"));
    QCOMPARE(v.Reference.Certificate, std::string("С-123 до 11.03.2027"));
    QCOMPARE(v.Reference.Uncertainty, std::string("0,02 %"));
    QCOMPARE(v.Conditions.Operator, std::string("Иванов И. И."));
    QCOMPARE(v.Conditions.Temperature, 21.5);
    QCOMPARE(v.Conditions.Humidity, 45.0);
    QCOMPARE(v.Conditions.AtmosphericPressure, 99.8);

    // A new window takes the remembered details from the settings, without the conditions.
    f.Window.reset();
    f.Open();
    const TVerificationDetails again = f.Window->VerificationDetails();
    QCOMPARE(again.Organisation, std::string("ООО «Метролог»"));
    QCOMPARE(again.ReferenceSerial, std::string("К-0042"));
    QCOMPARE(again.Conditions.Operator, std::string("Иванов И. И."));
    QVERIFY(std::isnan(again.Conditions.Temperature));
}

void TestVerificationHistory::runsStoredInOneVerification() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    QVERIFY(!QFileInfo::exists(f.HistoryFile));
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    std::vector<THistoryEntry> stored = f.Stored();
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].Id, w.VerificationHistoryId());
    QCOMPARE(stored[0].Serial, std::string("0450017"));
    QVERIFY(stored[0].HasAsFound && !stored[0].HasAsLeft);
    QVERIFY(stored[0].Complete);
    QVERIFY(!stored[0].Pass); // the scenario's module reads high at the top

    // The as-left run goes into the same verification.
    QVERIFY(f.QuickRun(TVerifyStage::AsLeft));
    stored = f.Stored();
    QCOMPARE(stored.size(), std::size_t(1));
    QVERIFY(stored[0].HasAsFound && stored[0].HasAsLeft);

    // Details changed afterwards reach the stored verification.
    f.Prompts.OnModal = Drive(FillDetails);
    f.PressButton("btnVerifyDetails");
    THistoryDatabase db(f.HistoryFile);
    QVERIFY(db.Open());
    TVerification loaded;
    QVERIFY(db.Load(w.VerificationHistoryId(), loaded));
    QCOMPARE(loaded.Organisation, std::string("ООО «Метролог»"));
    QCOMPARE(loaded.Conditions.Temperature, 21.5);
    QVERIFY(loaded.AsFound && loaded.AsLeft);
    QCOMPARE(loaded.AsFound->Points().size(), w.Verification()->AsFound->Points().size());
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestVerificationHistory::incompleteRunStoredOnlyWithARecordedPoint_data() {
    QTest::addColumn<int>("recorded");
    QTest::newRow("stopped after one point") << 1;
    QTest::newRow("stopped before any point") << 0;
}

void TestVerificationHistory::incompleteRunStoredOnlyWithARecordedPoint() {
    QFETCH(int, recorded);
    THistoryFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    for (int i = 0; i < recorded; ++i) {
        QVERIFY(f.WaitSettled());
        f.PressEnter();
    }
    // A skipped point is no recorded point.
    f.Click("btnVerifySkipPoint");
    f.Click("btnVerifyStartStop");
    QVERIFY(f.TickUntil([&] { return !f.Window->CheckProcess().Running(); }, 3));
    QVERIFY(!f.Window->VerificationRunning());
    const std::vector<THistoryEntry> stored = f.Stored();
    QCOMPARE(stored.size(), std::size_t(recorded > 0 ? 1 : 0));
    if (recorded > 0)
        QVERIFY(!stored[0].Complete);
    QCOMPARE(f.Window->VerificationHistoryId() != 0, recorded > 0);
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestVerificationHistory::historyListsReopensProtocolAndJson() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    f.Prompts.OnModal = Drive(FillDetails);
    f.ClickTab("tsVerification");
    f.PressButton("btnVerifyDetails");
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));

    QStringList header, row, modules;
    int rows = -1;
    bool protocolEnabled = false;
    f.Prompts.OnModal = Drive([&](QDialog& d) {
        QCOMPARE(d.objectName(), QStringLiteral("frmHistory"));
        QCOMPARE(d.windowTitle(), QStringLiteral("История поверок"));
        auto* box = d.findChild<QComboBox*>("cbbHistoryModule");
        for (int i = 0; i < box->count(); ++i)
            modules << box->itemText(i);
        auto* list = d.findChild<QTableWidget*>("lvHistory");
        rows = list->rowCount();
        for (int c = 0; c < list->columnCount(); ++c)
            header << list->horizontalHeaderItem(c)->text();
        row = Row(list, 0);
        QVERIFY(!d.findChild<QLabel*>("lblHistoryEmpty")->isVisible());
        protocolEnabled = d.findChild<QPushButton*>("btnHistoryProtocol")->isEnabled();
        // The list has the focus; Tab goes to the protocol, Space presses it.
        QCOMPARE(QApplication::focusWidget(), list);
        Key(d, Qt::Key_Tab);
        Key(d, Qt::Key_Space);
        Key(d, Qt::Key_Tab);
        Key(d, Qt::Key_Space);
        Key(d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
    });
    f.PressButton("btnVerifyHistory");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal).last(), QStringLiteral("frmHistory"));
    QCOMPARE(modules, QStringList{QStringLiteral("0450017, Велтон-04")});
    QCOMPARE(rows, 1);
    QCOMPARE(header, (QStringList{"Дата", "Поддиапазон", "Этап", "Заключение", "Поверитель"}));
    QCOMPARE(row,
             (QStringList{"02.03.2026 10:00", "1", "до коррекции", "Не годен", "Иванов И. И."}));
    QVERIFY(protocolEnabled);

    // The protocol and the JSON, made again from the history.
    QStringList saves;
    for (const TSaveFileRequest& r : f.Prompts.SaveRequests)
        saves << r.Name;
    QCOMPARE(saves, (QStringList{"dlgSaveVerifyProtocol", "dlgSaveVerifyJson"}));
    const TSaveFileRequest protocol = f.Prompts.SaveRequests[0];
    QCOMPARE(protocol.Filter, QStringLiteral("Протокол поверки (*.pdf)"));
    QVERIFY2(protocol.FileName.startsWith("#0450017__") &&
                 protocol.FileName.endsWith("_Protocol.pdf"),
             qPrintable(protocol.FileName));
    const QString pdf = QDir(f.Dir.path()).filePath(protocol.FileName);
    QVERIFY(ReadAll(pdf).startsWith("%PDF"));
    const QString text = PdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("0450017")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("К-0042")), qPrintable(text));
    QCOMPARE(QString::fromStdString(*f.Window->AppSettings().GetString("General:ProtocolPath")),
             QDir::toNativeSeparators(f.Dir.path()));

    const TSaveFileRequest json = f.Prompts.SaveRequests[1];
    QVERIFY(json.FileName.endsWith(QStringLiteral("_Verification.json")));
    THistoryDatabase db(f.HistoryFile);
    QVERIFY(db.Open());
    TVerification loaded;
    QVERIFY(db.Load(f.Window->VerificationHistoryId(), loaded));
    const QByteArray written = ReadAll(QDir(f.Dir.path()).filePath(json.FileName));
    QCOMPARE(written, VerificationJson(loaded));
    QVERIFY(written.contains("\"organisation\": \"ООО «Метролог»\""));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestVerificationHistory::driftChartLinePerNominal() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    // Two earlier verifications of the module, with errors of their own.
    {
        THistoryDatabase db(f.HistoryFile);
        QVERIFY(db.Open());
        for (int monthsBack : {2, 1}) {
            TVerification earlier = *f.Window->Verification();
            earlier.Started -= 30.0 * monthsBack;
            qint64 id = 0;
            QVERIFY(db.Save(earlier, id));
        }
    }
    QStringList names, bands, dates;
    std::vector<int> counts;
    bool legend = false;
    bool localized = false;
    int rows = 0;
    QString errorTitle;
    double errorMin = 0, errorMax = 0, limit = 0;
    int errorTicks = 0;
    f.Prompts.OnModal = Drive([&](QDialog& d) {
        rows = d.findChild<QTableWidget*>("lvHistory")->rowCount();
        auto* view = d.findChild<TDriftChart*>("chvHistoryDrift");
        QChart* chart = view->chart();
        legend = chart->legend()->isVisible();
        for (QAbstractSeries* s : chart->series()) {
            if (auto* band = qobject_cast<QAreaSeries*>(s)) {
                bands << band->name();
                limit = band->upperSeries()->at(0).y();
                continue;
            }
            auto* line = qobject_cast<QLineSeries*>(s);
            QVERIFY(line);
            names << line->name();
            counts.push_back(int(line->count()));
            // Oldest first.
            for (int i = 1; i < line->count(); ++i)
                QVERIFY(line->at(i - 1).x() < line->at(i).x());
        }
        const QDateTimeAxis* axis = view->DateAxis();
        const qint64 from = axis->min().toMSecsSinceEpoch();
        const qint64 to = axis->max().toMSecsSinceEpoch();
        for (int i = 0; i < axis->tickCount(); ++i)
            dates << QDateTime::fromMSecsSinceEpoch(from +
                                                    (to - from) * i / (axis->tickCount() - 1))
                         .toString(axis->format());
        // The error axis' figures follow the locale's decimal separator.
        localized = chart->localizeNumbers() && chart->locale() == QLocale();
        errorTitle = view->ErrorAxis()->titleText();
        errorMin = view->ErrorAxis()->min();
        errorMax = view->ErrorAxis()->max();
        errorTicks = view->ErrorAxis()->tickCount();
        Key(d, Qt::Key_Escape);
    });
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(rows, 3);
    QVERIFY(legend);
    QCOMPARE(names, (QStringList{"0 кПа", "100 кПа"}));
    QCOMPARE(counts, (std::vector<int>{3, 3}));
    // The permissible error as a band around zero, in the sub-range's unit.
    QCOMPARE(bands, QStringList{QStringLiteral("Допускаемая погрешность")});
    QVERIFY(limit > 0);
    QCOMPARE(errorTitle, QStringLiteral("Погрешность, кПа"));
    QVERIFY(localized);
    QVERIFY(errorMin <= -limit && errorMax >= limit);
    // Round ticks with zero among them.
    const double step = (errorMax - errorMin) / (errorTicks - 1);
    QVERIFY(std::fabs(std::round(-errorMin / step) - (-errorMin / step)) < 1e-6);
    // Two months of dates, none twice.
    QVERIFY(dates.size() >= 2);
    QCOMPARE(QSet<QString>(dates.begin(), dates.end()).size(), dates.size());
    // The entry of the File menu is the same action.
    QVERIFY(f.Find<QMenu>("mnuFile")->actions().contains(f.Find<QAction>("actVerifyHistory")));
    QCOMPARE(f.Find<QAction>("actVerifyHistory")->text(), QStringLiteral("История поверок..."));
}

void TestVerificationHistory::emptyHistory() {
    THistoryFixture f;
    f.Open();
    f.Activate();
    bool emptyShown = false, protocolEnabled = true, jsonEnabled = true;
    QString emptyText;
    f.Prompts.OnModal = Drive([&](QDialog& d) {
        auto* label = d.findChild<QLabel*>("lblHistoryEmpty");
        emptyShown = label->isVisible();
        emptyText = label->text();
        protocolEnabled = d.findChild<QPushButton*>("btnHistoryProtocol")->isEnabled();
        jsonEnabled = d.findChild<QPushButton*>("btnHistoryJson")->isEnabled();
        Key(d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
    });
    f.Find<QAction>("actVerifyHistory")->trigger();
    QVERIFY(emptyShown);
    QCOMPARE(emptyText, QStringLiteral("В истории нет ни одной поверки."));
    QVERIFY(!protocolEnabled && !jsonEnabled);
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestVerificationHistory::protocolFromTheTab() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    QVERIFY(f.Find<QAbstractButton>("btnVerifyProtocol")->isEnabled());

    // Cancelling the details makes no protocol.
    f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Escape); });
    f.PressButton("btnVerifyProtocol");
    QVERIFY(f.Prompts.SaveRequests.empty());

    f.Prompts.OnModal = Drive(FillDetails);
    f.PressButton("btnVerifyProtocol");
    QCOMPARE(f.Prompts.SaveRequests.size(), std::size_t(1));
    const TSaveFileRequest request = f.Prompts.SaveRequests.back();
    QCOMPARE(request.Name, QStringLiteral("dlgSaveVerifyProtocol"));
    QCOMPARE(request.Title, QStringLiteral("Сохранение протокола поверки"));
    QCOMPARE(request.Folder, QString());
    const QString pdf = QDir(f.Dir.path()).filePath(request.FileName);
    const QString text = PdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("0450017")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Иванов")), qPrintable(text));
    // The details reached the history too.
    THistoryDatabase db(f.HistoryFile);
    QVERIFY(db.Open());
    TVerification loaded;
    QVERIFY(db.Load(f.Window->VerificationHistoryId(), loaded));
    QCOMPARE(loaded.Reference.Serial, std::string("К-0042"));

    // The next one opens in the folder chosen; a file that cannot be written is a warning.
    f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Return); });
    f.Prompts.OnSaveFile = [&](const TSaveFileRequest&, QString& name) {
        name = QDir(f.Dir.path()).filePath(QStringLiteral("no-such-folder/p.pdf"));
        return true;
    };
    f.PressButton("btnVerifyProtocol");
    QCOMPARE(f.Prompts.SaveRequests.back().Folder, QDir::toNativeSeparators(f.Dir.path()));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning),
             QStringList{Res(4131).arg(QDir::toNativeSeparators(
                 QDir(f.Dir.path()).filePath(QStringLiteral("no-such-folder/p.pdf"))))});
}

// The files of a folder, sorted.
QStringList FolderFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// "Сохранить всё...": the protocol, each run's CSV and the JSON in one folder, named by the
// serial number and the verification's start without a "#"; the run not made is named; files
// there already are replaced only on the operator's word.
void TestVerificationHistory::saveAllIntoOneFolder() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QVERIFY(!f.Find<QAbstractButton>("btnVerifySaveAll")->isEnabled());
    QCOMPARE(f.Find<QAbstractButton>("btnVerifySaveAll")->text(),
             QStringLiteral("Сохранить всё..."));
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    QVERIFY(f.Find<QAbstractButton>("btnVerifySaveAll")->isEnabled());

    // Cancelling the details or the folder writes nothing.
    f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Escape); });
    f.PressButton("btnVerifySaveAll");
    QVERIFY(f.Prompts.FolderRequests.isEmpty());
    f.Prompts.OnModal = Drive(FillDetails);
    f.PressButton("btnVerifySaveAll");
    QCOMPARE(f.Prompts.FolderRequests, QStringList{QString()});
    QVERIFY(FolderFiles(f.Dir.path()).isEmpty());

    QTemporaryDir folder;
    f.Prompts.OnFolder = [&](const QString&, QString& chosen) {
        chosen = folder.path();
        return true;
    };
    f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Return); });
    f.PressButton("btnVerifySaveAll");
    const TVerification& v = *f.Window->Verification();
    const TDateTimeParts p = DecodeDateTime(v.Started);
    const QString stem = QStringLiteral("0450017__%1_%2_%3__%4_%5_%6")
                             .arg(p.Year, 4, 10, QLatin1Char('0'))
                             .arg(p.Month, 2, 10, QLatin1Char('0'))
                             .arg(p.Day, 2, 10, QLatin1Char('0'))
                             .arg(p.Hour, 2, 10, QLatin1Char('0'))
                             .arg(p.Minute, 2, 10, QLatin1Char('0'))
                             .arg(p.Second, 2, 10, QLatin1Char('0'));
    const QString pdf = stem + "_Protocol.pdf", asFound = stem + "_AsFound.csv",
                  asLeft = stem + "_AsLeft.csv", json = stem + "_Verification.json";
    QCOMPARE(FolderFiles(folder.path()), (QStringList{asFound, pdf, json}));
    const QDir dir(folder.path());
    QCOMPARE(ReadAll(dir.filePath(asFound)), VerificationRunCsv(v, *v.AsFound));
    QCOMPARE(ReadAll(dir.filePath(json)), VerificationJson(v));
    const QString text = PdfText(dir.filePath(pdf));
    QVERIFY2(text.contains(QStringLiteral("0450017")) && text.contains(QStringLiteral("Иванов")),
             qPrintable(text));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Information),
             QStringList{Res(4475).arg(QDir::toNativeSeparators(folder.path()),
                                       QStringList{pdf, asFound, json}.join('\n')) +
                         '\n' + Res(4476).arg(QStringLiteral("после коррекции"))});
    QVERIFY(f.Prompts.Texts(TPromptRecord::OkCancel).isEmpty());
    // The folder is remembered and offered next time.
    QCOMPARE(f.Prompts.FolderRequests.back(), QString());

    // As left too: the three files there already are named, and kept when the operator says no.
    QVERIFY(f.QuickRun(TVerifyStage::AsLeft));
    const QByteArray jsonBefore = ReadAll(dir.filePath(json));
    f.Prompts.OkCancelAnswers = {false};
    f.PressButton("btnVerifySaveAll");
    QCOMPARE(f.Prompts.FolderRequests.back(), QDir::toNativeSeparators(folder.path()));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::OkCancel),
             QStringList{Res(4472).arg(QDir::toNativeSeparators(folder.path()),
                                       QStringList{pdf, asFound, json}.join('\n'))});
    QCOMPARE(FolderFiles(folder.path()), (QStringList{asFound, pdf, json}));
    QCOMPARE(ReadAll(dir.filePath(json)), jsonBefore);
    f.Prompts.OkCancelAnswers = {true};
    f.PressButton("btnVerifySaveAll");
    QCOMPARE(FolderFiles(folder.path()), (QStringList{asFound, asLeft, pdf, json}));
    const TVerification& both = *f.Window->Verification();
    QCOMPARE(ReadAll(dir.filePath(asLeft)), VerificationRunCsv(both, *both.AsLeft));
    QCOMPARE(ReadAll(dir.filePath(json)), VerificationJson(both));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

// A folder that takes no file: nothing of any file is left in it, and the file that failed is
// named, with those written before it.
void TestVerificationHistory::saveAllThatCannotBeWritten() {
    if (!TFault::Available())
        QSKIP("storage faults are injected on Linux only");
    THistoryFixture f;
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    QTemporaryDir folder;
    f.Prompts.OnFolder = [&](const QString&, QString& chosen) {
        chosen = folder.path();
        return true;
    };
    f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Return); });
    const TVerification& v = *f.Window->Verification();
    const QString stem = FolderExportFileName(QStringLiteral("0450017"), v.Started, QString());
    const QString pdf = QDir(folder.path()).filePath(stem + "_Protocol.pdf");
    const QString csv = QDir(folder.path()).filePath(stem + "_AsFound.csv");
    const QString json = QDir(folder.path()).filePath(stem + "_Verification.json");
    {
        // A read-only file system: the first file fails.
        const TFault fault(folder.path(), {"BAROSKAN_FAULT_WRITE=EROFS"});
        f.PressButton("btnVerifySaveAll");
    }
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning),
             QStringList{Res(4473).arg(QDir::toNativeSeparators(pdf))});
    QCOMPARE(FolderFiles(folder.path()), QStringList());

    // The disk full in the middle of the last file: the two before it are whole, the last is
    // not there at all.
    QByteArray protocol;
    QString error;
    QVERIFY(RenderVerificationProtocol(v, QLocale(), protocol, error));
    const qint64 before =
        protocol.size() + VerificationRunCsv(v, *v.AsFound).size() + VerificationJson(v).size() / 2;
    {
        const TFault fault(folder.path(),
                           {"BAROSKAN_FAULT_WRITE=ENOSPC",
                            "BAROSKAN_FAULT_WRITE_AFTER=" + QByteArray::number(before)});
        f.PressButton("btnVerifySaveAll");
    }
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning).size(), 2);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning).back(),
             Res(4473).arg(QDir::toNativeSeparators(json)) + '\n' +
                 Res(4474).arg(QFileInfo(pdf).fileName() + ", " + QFileInfo(csv).fileName()));
    QCOMPARE(FolderFiles(folder.path()),
             (QStringList{QFileInfo(csv).fileName(), QFileInfo(pdf).fileName()}));
    QCOMPARE(ReadAll(csv), VerificationRunCsv(v, *v.AsFound));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Information).isEmpty());
}

void TestVerificationHistory::historyThatCannotBeOpened() {
    QTemporaryDir folder;
    THistoryFixture f(folder.path()); // a folder where the file should be
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    const QString expected = Res(4150).arg(QDir::toNativeSeparators(folder.path()));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{expected});
    QCOMPARE(f.Window->VerificationHistoryId(), qint64(0));
    // The verification goes on: its JSON is exported.
    f.Click("btnVerifyExportJson");
    const QString json = QDir(f.Dir.path()).filePath(f.Prompts.SaveRequests.back().FileName);
    QCOMPARE(ReadAll(json), VerificationJson(*f.Window->Verification()));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning).size(), 1);
    // The view tells the same and does not open.
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), (QStringList{expected, expected}));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Modal).isEmpty());
}

// A laboratory's shared history out of reach: the runs are kept in the bench's waiting file and
// the operator is told what waits; the next start tries to send them and says what still waits.
void TestVerificationHistory::sharedHistoryOutOfReachKeepsTheRun() {
    THistoryFixture f;
    // No server listens in a folder that does not exist.
    const QString away =
        QStringLiteral("postgresql://lab@/baroskan?host=%1").arg(f.Dir.filePath("no-server"));
    f.Settings.Write("[History]\nDatabase=" + away.toUtf8() + "\nBench=Стенд 5\n");
    const QString shared = THistoryDatabase(away).Path();
    const QString waitingPath = THistoryDatabase::WaitingPath();
    QCOMPARE(QFileInfo(waitingPath).dir(), QFileInfo(f.HistoryFile).dir());
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    QVERIFY(f.Window->VerificationHistoryId() < 0);
    QStringList warnings = f.Prompts.Texts(TPromptRecord::Warning);
    QCOMPARE(warnings.size(), 1);
    const QString waits = QStringLiteral("модуль № 0450017, ");
    const QString expectedStart = Res(4660).section(QLatin1Char('('), 0, 0).arg(shared);
    QVERIFY2(warnings[0].startsWith(expectedStart), qPrintable(warnings[0]));
    QVERIFY2(warnings[0].contains(QDir::toNativeSeparators(waitingPath) + QStringLiteral(" ")),
             qPrintable(warnings[0]));
    QVERIFY2(warnings[0].contains(waits), qPrintable(warnings[0]));
    QVERIFY(!QFileInfo::exists(f.HistoryFile)); // the bench's own file is not the shared one
    // The as-left run joins the waiting verification, which goes on waiting whole.
    QVERIFY(f.QuickRun(TVerifyStage::AsLeft));
    warnings = f.Prompts.Texts(TPromptRecord::Warning);
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings[1].startsWith(Res(4664)
                                        .section(QStringLiteral("%3"), 0, 0)
                                        .arg(shared, QDir::toNativeSeparators(waitingPath)) +
                                    waits),
             qPrintable(warnings[1]));
    {
        THistoryDatabase waiting(waitingPath);
        QVERIFY(waiting.OpenForReading());
        const std::vector<THistoryEntry> kept = waiting.Verifications();
        QCOMPARE(kept.size(), std::size_t(1));
        QVERIFY(kept[0].HasAsFound && kept[0].HasAsLeft);
        QCOMPARE(kept[0].Bench, std::string("Стенд 5"));
        TVerification v;
        QVERIFY(waiting.Load(kept[0].Id, v));
        QCOMPARE(VerificationJson(v), VerificationJson(*f.Window->Verification()));
        QCOMPARE(v.Admin.ProtocolNumber, std::string()); // the shared history numbers it
    }
    // verify of the command line on the same bench keeps its run in the same waiting file.
    QProcessEnvironment env = CliEnvironment();
    env.insert(QStringLiteral("BAROSKAN_HISTORY_FILE"), f.HistoryFile);
    env.insert(QStringLiteral("BAROSKAN_HISTORY_DATABASE"), away);
    env.insert(QStringLiteral("BAROSKAN_HISTORY_BENCH"), QStringLiteral("Стенд 5"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const TCliRun verified =
        RunCliIn(env,
                 {"--port", "SIM", "--scenario", "verify", "verify", "--points", "2", "--readings",
                  "2", "--settle-limit", "8", "--permissible", "50%"},
                 "\n\n", 90000);
    QVERIFY2(verified.ExitCode == 0 && verified.Err.contains("cannot be written now") &&
                 verified.Err.contains("did not take the verification (") &&
                 verified.Err.contains("kept in the waiting file " + waitingPath + " as 2 "),
             qPrintable(verified.Err));
    // The next start: still out of reach, and said so once the sending has given up.
    f.Window.reset();
    f.Prompts.Records.clear();
    f.Open();
    QVERIFY(WaitFor([&] { return !f.Prompts.Texts(TPromptRecord::Warning).isEmpty(); }));
    warnings = f.Prompts.Texts(TPromptRecord::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].startsWith(Res(4662).section(QLatin1Char('('), 0, 0).arg(shared)),
             qPrintable(warnings[0]));
    QVERIFY2(warnings[0].contains(waits) &&
                 warnings[0].contains(QDir::toNativeSeparators(waitingPath)),
             qPrintable(warnings[0]));

    // A start with the server there sends what waited, once.
    qputenv("BAROSKAN_TEST_ENGINE", "postgresql");
    const auto restore = qScopeGuard([] { qunsetenv("BAROSKAN_TEST_ENGINE"); });
    const QString missing = HistoryEngine::Missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString server = HistoryEngine::Fresh(QString());
    f.Settings.Write("[History]\nDatabase=" + server.toUtf8() + "\nBench=Стенд 5\n");
    f.Window.reset();
    f.Prompts.Records.clear();
    f.Open();
    const QString sent = Res(4661).arg(THistoryDatabase(server).Path()).arg(2);
    QVERIFY(WaitFor([&] { return f.Find<QLabel>("pnlStatus")->text() == sent; }));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    THistoryDatabase lab(server), waiting(waitingPath);
    QVERIFY(lab.OpenForReading() && waiting.OpenForReading());
    QCOMPARE(lab.Verifications().size(), std::size_t(2));
    QVERIFY(waiting.Verifications().empty());
    // Its list names the bench that made each verification.
    QStringList header, row;
    f.Prompts.OnModal = Drive([&](QDialog& d) {
        auto* list = d.findChild<QTableWidget*>("lvHistory");
        for (int c = 0; c < list->columnCount(); ++c)
            header << list->horizontalHeaderItem(c)->text();
        row = Row(list, 0);
        Key(d, Qt::Key_Escape);
    });
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(header.size(), 6);
    QCOMPARE(header.last(), QStringLiteral("Стенд"));
    QCOMPARE(row.size(), 6);
    QCOMPARE(row.last(), QStringLiteral("Стенд 5"));
}

void TestVerificationHistory::damagedHistoryMovedAside() {
    THistoryFixture f;
    {
        QFile damaged(f.HistoryFile);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
    }
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    const QStringList warnings = f.Prompts.Texts(TPromptRecord::Warning);
    QCOMPARE(warnings.size(), 1);
    const QDir folder = QFileInfo(f.HistoryFile).dir();
    const QStringList aside = folder.entryList({QStringLiteral("history.sqlite.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(warnings[0], Res(4153).arg(QDir::toNativeSeparators(folder.filePath(aside[0]))));
    // The run is in the new file.
    QCOMPARE(f.Stored().size(), std::size_t(1));
}

void TestVerificationHistory::tabOrderOfTheNewControls() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    f.Find<QAbstractButton>("btnVerifyExportJson")->setFocus(Qt::TabFocusReason);
    QStringList order{f.FocusName()};
    for (int i = 0; i < 2; ++i) {
        f.Type(Qt::Key_Tab);
        order << f.FocusName();
    }
    QCOMPARE(order, (QStringList{"btnVerifyExportJson", "btnVerifyProtocol", "btnVerifyHistory"}));
    f.Find<QAbstractButton>("btnVerifyDetails")->setFocus(Qt::TabFocusReason);
    f.Type(Qt::Key_Tab);
    QCOMPARE(f.FocusName(), QStringLiteral("btnVerifyStartStop"));

    // In the view: the module, the list, the protocol, the JSON, the Fund's export, closing.
    QStringList viewOrder;
    f.Prompts.OnModal = Drive([&](QDialog& d) {
        d.findChild<QWidget*>("cbbHistoryModule")->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 6; ++i) {
            viewOrder << QApplication::focusWidget()->objectName();
            Key(d, Qt::Key_Tab);
        }
        Key(d, Qt::Key_Escape);
    });
    f.PressButton("btnVerifyHistory");
    QCOMPARE(viewOrder, (QStringList{"cbbHistoryModule", "lvHistory", "btnHistoryProtocol",
                                     "btnHistoryJson", "btnHistoryArshin", "btnHistoryClose"}));
}

namespace {

// The "verify" line with the demo's barometric module at 3 (reading about 99.6 kPa), changed.
TSimScenario WithBarometer(const std::function<void(TSimModuleSpec&)>& change) {
    TSimScenario line, demo;
    SimBuiltInScenario("verify", line);
    SimBuiltInScenario("demo", demo);
    if (!change)
        return line;
    for (TSimModuleSpec m : demo.Modules) {
        if (m.Address != 3)
            continue;
        change(m);
        line.Modules.push_back(m);
    }
    return line;
}

} // namespace

Q_DECLARE_METATYPE(std::function<void(TSimModuleSpec&)>)

void TestVerificationHistory::barometerProposedInTheDetails_data() {
    using TChange = std::function<void(TSimModuleSpec&)>;
    QTest::addColumn<TChange>("barometer"); // null: none on the line
    QTest::addColumn<QString>("when");      // connected, running, disconnected
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("proposed");
    const TChange sound = [](TSimModuleSpec&) {};
    QTest::newRow("barometer on the line") << sound << "connected" << true << true;
    QTest::newRow("barometer unreliable")
        << TChange([](TSimModuleSpec& m) { m.Unreliable = true; }) << "connected" << true << false;
    QTest::newRow("no barometer") << TChange() << "connected" << true << false;
    QTest::newRow("during a run: the line is the run's") << sound << "running" << false << false;
    QTest::newRow("not connected") << sound << "disconnected" << false << false;
}

void TestVerificationHistory::barometerProposedInTheDetails() {
    QFETCH(std::function<void(TSimModuleSpec&)>, barometer);
    QFETCH(QString, when);
    QFETCH(bool, asked);
    QFETCH(bool, proposed);
    THistoryFixture f;
    f.UseScenario(WithBarometer(barometer));
    if (when == QLatin1String("disconnected")) {
        f.Open();
        f.Activate();
        f.SelectPort("SIM");
    } else {
        QVERIFY(f.Connect());
        f.ClickTab("tsVerification");
    }
    if (when == QLatin1String("running")) {
        f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
        QVERIFY(f.StartRun(TVerifyStage::AsFound));
    }
    std::vector<int> readings;
    LogPressureReadings(*f.Line, readings);

    QString label, field;
    bool labelShown = false;
    f.Prompts.OnModal = Drive([&](QDialog& d) {
        auto* caption = d.findChild<QLabel*>(QStringLiteral("lblDetailsBarometer"));
        // The reading arrives while the dialog is open.
        if (!WaitFor([&] { return !f.Window->Communicator().CommandPending(); }, 5000))
            qWarning("the reading did not end");
        labelShown = caption->isVisible();
        label = caption->text();
        field = d.findChild<QLineEdit*>(QStringLiteral("edtDetailsPressure"))->text();
        Key(d, Qt::Key_Return);
    });
    f.Window->findChild<QAction*>(QStringLiteral("actVerifyDetails"))->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal), QStringList{"frmVerificationDetails"});
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());

    QCOMPARE(int(std::count(readings.begin(), readings.end(), 3)), asked ? 1 : 0);
    QCOMPARE(labelShown, proposed);
    const double stated = f.Window->VerificationDetails().Conditions.AtmosphericPressure;
    if (proposed) {
        QCOMPARE(label, QStringLiteral("Барометрический модуль давления: %1 кПа").arg(field));
        QVERIFY2(std::fabs(stated - 99.6) < 0.05, qPrintable(field));
    } else {
        QVERIFY(field.isEmpty());
        QVERIFY(std::isnan(stated));
    }
    // The line is free for what the operator does next; a run goes on reading its own module.
    QVERIFY(!f.Window->Communicator().CommandPending());
    if (when == QLatin1String("running")) {
        readings.clear();
        QVERIFY(f.Tick());
        QCOMPARE(readings, std::vector<int>{2});
        QVERIFY(f.Window->VerificationRunning());
    }
}

void TestVerificationHistory::barometerReadingOutlivesTheDialog() {
    THistoryFixture f;
    f.UseScenario(WithBarometer([](TSimModuleSpec&) {}));
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    // Closed at once with Escape, before the reading could arrive.
    f.Prompts.OnModal = [](QDialog& d) {
        d.reject();
        return int(d.result());
    };
    f.Window->findChild<QAction*>(QStringLiteral("actVerifyDetails"))->trigger();
    // Back in the window, the line is already free: a measurement started now must not meet
    // the reading's command on it.
    QVERIFY(!f.Window->Communicator().CommandPending());
    QVERIFY(std::isnan(f.Window->VerificationDetails().Conditions.AtmosphericPressure));
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
}

namespace {

// Two standards in the register of the window's history: valid for a year from the fixture's
// day (2 March 2026), and one that is valid through that day only.
void RegisterStandards(const QString& historyFile, TReferenceStandard& valid,
                       TReferenceStandard& lastDay) {
    THistoryDatabase db(historyFile);
    QVERIFY(db.Open());
    valid = arshin_sample::InstrumentAsStandard();
    valid.ValidUntil = arshin_sample::Date(2027, 3, 1);
    lastDay = arshin_sample::Barometer();
    lastDay.ValidUntil = arshin_sample::Date(2026, 3, 2);
    QVERIFY(db.SaveStandard(valid));
    QVERIFY(db.SaveStandard(lastDay));
}

// The record's dialog filled by keys: every fact, and the standards of these rows ticked.
void FillRecord(QDialog& d, const std::vector<int>& rows) {
    TypeInto(d, "edtDetailsOwner", QStringLiteral("ООО «Пример-Энерго»"));
    d.findChild<QComboBox*>("cbbDetailsKind")->setCurrentIndex(2);
    TypeInto(d, "edtDetailsTypeNumber", QStringLiteral("77777-20"));
    TypeInto(d, "edtDetailsModification", QStringLiteral("Велтон-04-ДИ"));
    TypeInto(d, "edtDetailsMethod", QStringLiteral("МП 000-2020"));
    TypeInto(d, "edtDetailsInterval", QStringLiteral("12"));
    TypeInto(d, "edtDetailsCipher", QStringLiteral("абв"));
    d.findChild<QComboBox*>("cbbDetailsInspection")->setCurrentIndex(1);
    d.findChild<QComboBox*>("cbbDetailsTesting")->setCurrentIndex(1);
    TypeInto(d, "edtDetailsSticker", QStringLiteral("01234567890"));
    auto* passport = d.findChild<QCheckBox*>("chkDetailsMarkPassport");
    passport->setFocus();
    Key(d, Qt::Key_Space);
    auto* list = d.findChild<QListWidget*>("lvDetailsStandards");
    list->setFocus();
    for (const int row : rows) {
        list->setCurrentRow(row);
        Key(d, Qt::Key_Space);
    }
}

// The details, then the record's dialog from its button; each answered by its own steps.
std::function<int(QDialog&)> DetailsWithRecord(const std::function<void(QDialog&)>& details,
                                               const std::function<void(QDialog&)>& record) {
    return [details, record](QDialog& d) {
        return Drive(d.objectName() == QStringLiteral("frmVerificationRecord") ? record
                                                                               : details)(d);
    };
}

} // namespace

void TestVerificationHistory::recordFactsFromTheDetails() {
    THistoryFixture f;
    TReferenceStandard valid, lastDay;
    RegisterStandards(f.HistoryFile, valid, lastDay);
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QStringList seen;
    f.Prompts.OnModal = DetailsWithRecord(
        [&](QDialog& d) {
            auto* record = d.findChild<QAbstractButton*>("btnDetailsRecord");
            QCOMPARE(record->text(), QStringLiteral("Сведения для протокола и ФГИС «Аршин»..."));
            record->setFocus();
            Key(d, Qt::Key_Space);
            FillDetails(d);
        },
        [&](QDialog& d) {
            auto* list = d.findChild<QListWidget*>("lvDetailsStandards");
            for (int row = 0; row < list->count(); ++row)
                seen << list->item(row)->text();
            FillRecord(d, {0, 1});
            Key(d, Qt::Key_Return);
        });
    f.PressButton("btnVerifyDetails");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal),
             (QStringList{"frmVerificationDetails", "frmVerificationRecord"}));
    QVERIFY2(f.Prompts.Texts(TPromptRecord::Warning).isEmpty(),
             qPrintable(f.Prompts.Texts(TPromptRecord::Warning).join('\n')));
    // The register's entries by name, each with its number and validity.
    QCOMPARE(seen, (QStringList{"Барометр БАММ-1, зав. № Б-1021 — 5738-76, 02.03.2026",
                                "Калибратор давления КД-1, зав. № К-778 — 60661.15.3Р.00535679, "
                                "01.03.2027"}));

    // The laboratory's and the kind's facts are remembered at once.
    const TStringMap stored = StoredSettings();
    QCOMPARE(stored.at("Verification:MarkCipher"), std::string("АБВ"));
    QCOMPARE(stored.at("VerificationKinds.Kind1:Name"), std::string("МД Велтон-04"));
    QCOMPARE(stored.at("VerificationKinds.Kind1:TypeNumber"), std::string("77777-20"));
    QCOMPARE(stored.at("VerificationKinds.Kind1:Interval"), std::string("12"));
    for (const auto& entry : stored)
        QVERIFY2(entry.second.find("Пример") == std::string::npos, entry.first.c_str());

    // The verification carries them, and the history gives it its protocol number.
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    const TVerification& v = *f.Window->Verification();
    QCOMPARE(v.Admin.ProtocolNumber, std::string("0001-2026"));
    QCOMPARE(v.Admin.Owner, std::string("ООО «Пример-Энерго»"));
    QCOMPARE(int(v.Admin.Kind), int(TVerificationKind::Periodic));
    QCOMPARE(v.Admin.MarkCipher, std::string("АБВ"));
    QCOMPARE(v.Admin.StickerNumber, std::string("01234567890"));
    QVERIFY(v.Admin.MarkInPassport && !v.Admin.MarkOnInstrument);
    QCOMPARE(int(v.Admin.Inspection.Outcome), int(TCheckOutcome::Fit));
    QCOMPARE(v.Admin.Standards.size(), std::size_t(2));
    QCOMPARE(v.Admin.Standards[0].Id, lastDay.Id);
    QCOMPARE(v.Admin.Standards[1].Id, valid.Id);
    THistoryDatabase db(f.HistoryFile);
    QVERIFY(db.Open());
    TVerification loaded;
    QVERIFY(db.Load(f.Window->VerificationHistoryId(), loaded));
    QCOMPARE(loaded.Admin.ProtocolNumber, std::string("0001-2026"));
    QCOMPARE(loaded.Admin.Standards.size(), std::size_t(2));
    QCOMPARE(loaded.Admin.TypeNumber, std::string("77777-20"));

    // A new window takes the kind's facts and the cipher from the settings; the module's own
    // facts belong to the verification made.
    f.Window.reset();
    f.Prompts.Records.clear();
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    TVerificationAdmin reopened;
    f.Prompts.OnModal = DetailsWithRecord(
        [&](QDialog& d) {
            d.findChild<QAbstractButton*>("btnDetailsRecord")->click();
            Key(d, Qt::Key_Escape);
        },
        [&](QDialog& d) {
            TVerificationAdmin a;
            QString message;
            QWidget* field = nullptr;
            QVERIFY(static_cast<TfrmVerificationRecord&>(d).Panel().Read(a, message, field));
            reopened = a;
            Key(d, Qt::Key_Escape);
        });
    f.PressButton("btnVerifyDetails");
    QCOMPARE(reopened.TypeNumber, std::string("77777-20"));
    QCOMPARE(reopened.MethodTitle, std::string("МП 000-2020"));
    QCOMPARE(reopened.IntervalMonths, 12);
    QCOMPARE(reopened.MarkCipher, std::string("АБВ"));
    QCOMPARE(reopened.Owner, std::string());
}

void TestVerificationHistory::standardPastItsDateRefusedForANewVerification() {
    THistoryFixture f;
    TReferenceStandard valid, lastDay;
    RegisterStandards(f.HistoryFile, valid, lastDay);
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    // Chosen on its last day, it is taken.
    f.Prompts.OnModal = DetailsWithRecord(
        [&](QDialog& d) {
            d.findChild<QAbstractButton*>("btnDetailsRecord")->click();
            Key(d, Qt::Key_Return);
        },
        [&](QDialog& d) {
            FillRecord(d, {0});
            Key(d, Qt::Key_Return);
        });
    f.PressButton("btnVerifyDetails");
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    QCOMPARE(f.Window->VerificationDetails().Admin.Standards.size(), std::size_t(1));

    // A day later a new verification with it is refused, and names it.
    f.Clock.AdvanceMs(86400000.0);
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    f.Choose("cbbVerifyDirection", 0);
    f.Click("btnVerifyStartStop");
    QVERIFY(!f.Window->VerificationRunning());
    QVERIFY(!f.Window->Verification());
    const QString message = QStringLiteral("Поверка эталона «Барометр БАММ-1, зав. № Б-1021» "
                                           "действительна до 02.03.2026: он не может применяться "
                                           "в новой поверке!");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{message});

    // In the record's dialog it stays ticked, is marked, and OK is refused with the same words.
    f.Prompts.Records.clear();
    QString marked;
    bool stayedOpen = false;
    f.Prompts.OnModal = DetailsWithRecord(
        [&](QDialog& d) {
            d.findChild<QAbstractButton*>("btnDetailsRecord")->click();
            Key(d, Qt::Key_Escape);
        },
        [&](QDialog& d) {
            marked = d.findChild<QListWidget*>("lvDetailsStandards")->item(0)->text();
            Key(d, Qt::Key_Return);
            stayedOpen = d.isVisible();
            QCOMPARE(QApplication::focusWidget()->objectName(),
                     QStringLiteral("lvDetailsStandards"));
            Key(d, Qt::Key_Escape);
        });
    f.PressButton("btnVerifyDetails");
    QVERIFY(marked.endsWith(QStringLiteral("02.03.2026 (истёк)")));
    QVERIFY(stayedOpen);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
}

void TestVerificationHistory::registerFromTheFileMenu() {
    THistoryFixture f;
    f.Open();
    QStringList rows;
    QString refusal;
    bool refusedStayedOpen = false;
    int entryDialogs = 0;
    f.Prompts.OnModal = [&](QDialog& d) {
        if (d.objectName() == QStringLiteral("frmStandardEdit")) {
            return Drive([&](QDialog& e) {
                ++entryDialogs;
                if (entryDialogs == 1) {
                    // Added: a serial is wanted for an instrument of an approved type.
                    TypeInto(e, "edtStandardName", QStringLiteral("Барометр"));
                    TypeInto(e, "edtStandardType", QStringLiteral("БАММ-1"));
                    e.findChild<QComboBox*>("cbbStandardCategory")->setCurrentIndex(2);
                    TypeInto(e, "edtStandardNumber", QStringLiteral("5738-76"));
                    TypeInto(e, "edtStandardCertificate", QStringLiteral("С-МА/77"));
                    e.findChild<QDateEdit*>("dteStandardValidUntil")->setDate(QDate(2026, 3, 1));
                    Key(e, Qt::Key_Return);
                    refusedStayedOpen = e.isVisible();
                    refusal = QApplication::focusWidget()->objectName();
                    TypeInto(e, "edtStandardSerial", QStringLiteral("Б-1021"));
                    Key(e, Qt::Key_Return);
                } else {
                    // Changed: a renewed certificate.
                    TypeInto(e, "edtStandardCertificate", QStringLiteral("С-МА/78"));
                    e.findChild<QDateEdit*>("dteStandardValidUntil")->setDate(QDate(2027, 3, 1));
                    Key(e, Qt::Key_Return);
                }
            })(d);
        }
        return Drive([&](QDialog& r) {
            auto* list = r.findChild<QTableWidget*>("lvStandards");
            QCOMPARE(list->rowCount(), 0);
            r.findChild<QAbstractButton*>("btnStandardsAdd")->click();
            QCOMPARE(list->rowCount(), 1);
            rows << Row(list, 0).join(QLatin1Char('|'));
            r.findChild<QAbstractButton*>("btnStandardsEdit")->click();
            rows << Row(list, 0).join(QLatin1Char('|'));
            f.Prompts.OkCancelAnswers = {false, true};
            r.findChild<QAbstractButton*>("btnStandardsRemove")->click();
            QCOMPARE(list->rowCount(), 1);
            r.findChild<QAbstractButton*>("btnStandardsRemove")->click();
            QCOMPARE(list->rowCount(), 0);
            Key(r, Qt::Key_Escape);
        })(d);
    };
    f.Find<QAction>("actVerifyStandards")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal),
             (QStringList{"frmStandards", "frmStandardEdit", "frmStandardEdit"}));
    QVERIFY(refusedStayedOpen);
    QCOMPARE(refusal, QStringLiteral("edtStandardSerial"));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning),
             QStringList{"Не указан заводской номер эталона."});
    // Past its date on the fixture's day (2 March 2026), then renewed.
    QCOMPARE(rows, (QStringList{"Барометр БАММ-1, зав. № Б-1021|СИ утверждённого типа|5738-76|"
                                "С-МА/77|01.03.2026 (истёк)",
                                "Барометр БАММ-1, зав. № Б-1021|СИ утверждённого типа|5738-76|"
                                "С-МА/78|01.03.2027"}));
    const QString confirm = QStringLiteral("Удалить эталон «Барометр БАММ-1, зав. № Б-1021» из "
                                           "реестра? Поверки, в которых он применялся, сохранят "
                                           "его сведения.");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::OkCancel), (QStringList{confirm, confirm}));
    THistoryDatabase db(f.HistoryFile);
    QVERIFY(db.Open());
    QVERIFY(db.Standards().empty());
}

void TestVerificationHistory::arshinExportFromTheHistory() {
    THistoryFixture f;
    {
        THistoryDatabase db(f.HistoryFile);
        QVERIFY(db.Open());
        qint64 id = 0;
        QVERIFY(db.Save(arshin_sample::Complete("0450017", f.Clock.Now() - 1), id));
    }
    f.Open();
    QStringList listed, again, counts;
    f.Prompts.OnModal = [&](QDialog& d) {
        if (d.objectName() == QStringLiteral("frmArshinExport")) {
            return Drive([&](QDialog& e) {
                auto* list = e.findChild<QTableWidget*>("lvArshin");
                if (list->rowCount() > 0)
                    listed << Row(list, 0).join(QLatin1Char('|'));
                counts << e.findChild<QLabel*>("lblArshinCount")->text();
                if (!listed.isEmpty() && counts.size() == 1) {
                    e.findChild<QAbstractButton*>("btnArshinExport")->click();
                    counts << e.findChild<QLabel*>("lblArshinCount")->text();
                    e.findChild<QCheckBox*>("chkArshinAgain")->setChecked(true);
                    again << Row(list, 0).join(QLatin1Char('|'));
                }
                Key(e, Qt::Key_Escape);
            })(d);
        }
        return Drive([&](QDialog& h) {
            h.findChild<QAbstractButton*>("btnHistoryArshin")->click();
            Key(h, Qt::Key_Escape);
        })(d);
    };
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(listed, QStringList{"01.03.2026 10:00|0450017|0001-2026|Годен|"});
    QCOMPARE(counts, (QStringList{"Выбрано поверок: 1", "Нет поверок для выгрузки за эти дни."}));
    QVERIFY2(again.size() == 1 && again[0].endsWith(QStringLiteral("|02.03.2026 10:00")),
             qPrintable(again.join('\n')));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    const TSaveFileRequest request = f.Prompts.SaveRequests.back();
    QCOMPARE(request.Name, QStringLiteral("dlgSaveArshin"));
    QCOMPARE(request.Filter, QStringLiteral("Файл выгрузки ФГИС «Аршин» (*.xml)"));
    QCOMPARE(request.FileName, QStringLiteral("arshin-20260302-100000.xml"));
    const QString file = f.Dir.filePath(QStringLiteral("arshin-20260302-100000_001.xml"));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Information),
             QStringList{QStringLiteral("Записано файлов: 1 (поверок: 1) в папку %1.")
                             .arg(QDir::toNativeSeparators(f.Dir.path()))});
    QVERIFY(QFileInfo::exists(file));
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (!xmllint.isEmpty()) {
        QProcess p;
        p.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--schema"),
                          QStringLiteral(BAROSKAN_ARSHIN_DATA "/arshin-import.xsd"), file});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    } else if (!qEnvironmentVariableIsEmpty("CI")) {
        QFAIL("xmllint (libxml2-utils) missing under CI");
    }
}

void TestVerificationHistory::arshinExportNamesWhatIsLacking() {
    THistoryFixture f;
    {
        THistoryDatabase db(f.HistoryFile);
        QVERIFY(db.Open());
        TVerification v = arshin_sample::Complete("0450017", f.Clock.Now() - 1);
        v.Conditions.Temperature = NAN;
        v.Admin.MarkCipher.clear();
        qint64 id = 0;
        QVERIFY(db.Save(v, id));
    }
    f.Open();
    f.Prompts.OnModal = [&](QDialog& d) {
        if (d.objectName() == QStringLiteral("frmArshinExport")) {
            return Drive([&](QDialog& e) {
                e.findChild<QAbstractButton*>("btnArshinExport")->click();
                Key(e, Qt::Key_Escape);
            })(d);
        }
        return Drive([&](QDialog& h) {
            h.findChild<QAbstractButton*>("btnHistoryArshin")->click();
            Key(h, Qt::Key_Escape);
        })(d);
    };
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning),
             QStringList{"Выгрузка не выполнена, файлы не записаны. Не хватает сведений:\n"
                         "протокол № 0001-2026, зав. № 0450017: не указано: Шифр знака "
                         "поверки; не указано: Температура, °C"});
    QVERIFY(QDir(f.Dir.path()).entryList(QDir::Files).isEmpty());
    QVERIFY(f.Prompts.Texts(TPromptRecord::Information).isEmpty());
}

// The window and baroskan-cli on one history, as a laboratory uses them: the window saves a
// run, its save dialog shows the history's folder (reading each file there, which takes away
// every lock this process held on them), the CLI lists the history and ends, the window saves
// its next run, the CLI saves a verification of its own, the window lists and ends. Each
// program sees what the other saved, and in the end the file holds all of it and passes
// SQLite's full check. (A window that kept its connection lost its locks to the dialog; the
// CLI, taking itself for the last user, deleted the journal the window still wrote into.)
void TestVerificationHistory::windowAndCommandLineShareOneHistory() {
    THistoryFixture f;
    QVERIFY(f.Connect());
    const QString folder = QFileInfo(f.HistoryFile).absolutePath();
    const QString history = QFileInfo(f.HistoryFile).fileName();
    bool dialogShown = false;
    f.Prompts.OnSaveFile = [&](const TSaveFileRequest& r, QString& name) {
        name = QDir(f.Dir.path()).filePath(r.FileName);
        // And whatever else reads the folder in this process: a handle opened and closed.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile file(f.HistoryFile + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly))
                file.read(64);
        }
        dialogShown = ShowSaveDialogOn(f.Window.get(), folder, history);
        return true;
    };
    const auto listed = [&f] {
        const TCliRun r = OtherProgram(f.HistoryFile, {QStringLiteral("history")});
        return r.ExitCode == 0 ? r.Out.trimmed().split('\n', Qt::SkipEmptyParts)
                               : QStringList{r.Err};
    };
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    f.Click("btnVerifyExportJson");
    QVERIFY(dialogShown);
    QStringList lines = listed();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("\"stages\": [\"asFound\"]"), qPrintable(lines[0]));

    QVERIFY(f.QuickRun(TVerifyStage::AsLeft));
    f.Click("btnVerifyExportJson");
    lines = listed();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("\"stages\": [\"asFound\", \"asLeft\"]"), qPrintable(lines[0]));

    const TCliRun verified =
        OtherProgram(f.HistoryFile,
                     {"--port", "SIM", "--scenario", "verify", "verify", "--points", "2",
                      "--readings", "2", "--settle-limit", "8", "--permissible", "50%"},
                     "\n\n");
    QVERIFY2(verified.ExitCode == 0 &&
                 verified.Err.contains("the verification is saved to the history as 2"),
             qPrintable(verified.Err));
    int rows = -1;
    f.Prompts.OnModal = Drive([&rows](QDialog& d) {
        rows = d.findChild<QTableWidget*>("lvHistory")->rowCount();
        Key(d, Qt::Key_Escape);
    });
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(rows, 2);
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());

    f.Window.reset(); // the window ends
    QCOMPARE(listed().size(), 2);
    QCOMPARE(RawCheck(f.HistoryFile), QStringLiteral("ok; 2 verifications"));
}

// The view on a history whose rows cannot be read (another program changed its tables, a start
// outside the years 1900 to 9999): a warning that names the file, not "no verification".
void TestVerificationHistory::historyThatCannotBeReadIsNoEmptyOne_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("the modules' serials gone")
        << "ALTER TABLE modules RENAME COLUMN serial TO number";
    QTest::newRow("the runs' verdicts gone") << "ALTER TABLE runs RENAME COLUMN pass TO ok";
    QTest::newRow("a start in the year 10000") << "UPDATE verifications SET started = 2958466.5";
}

void TestVerificationHistory::historyThatCannotBeReadIsNoEmptyOne() {
    QFETCH(QString, sql);
    THistoryFixture f;
    QVERIFY(f.Connect());
    QVERIFY(f.QuickRun(TVerifyStage::AsFound));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "spoil");
        db.setDatabaseName(f.HistoryFile);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(sql));
        db.close();
    }
    QSqlDatabase::removeDatabase("spoil");
    f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Escape); });
    f.Find<QAction>("actVerifyHistory")->trigger();
    const QStringList warnings = f.Prompts.Texts(TPromptRecord::Warning);
    QVERIFY(!warnings.isEmpty());
    QCOMPARE(warnings.first(), Res(4351).arg(QDir::toNativeSeparators(f.HistoryFile)));
}

// Every file the window writes for the operator (the tab's CSV, JSON and protocol, and the JSON
// and protocol the history view makes again), on every kind of target: a file is written whole
// or left as it was, a device or FIFO is written as such or refused, the history and the
// settings are refused; every refusal is one warning.
void TestVerificationHistory::exportsToEveryKindOfTarget_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
#ifdef Q_OS_UNIX
    for (const char* writer :
         {"tab CSV", "tab JSON", "tab protocol", "history JSON", "history protocol"})
        for (const auto& [target, written] : TOutputTarget::Kinds())
            QTest::addRow("%s to %s", writer, target) << writer << target << written;
#endif
}

void TestVerificationHistory::exportsToEveryKindOfTarget() {
#ifndef Q_OS_UNIX
    QSKIP("device nodes and FIFOs are files of Unix");
#else
    QFETCH(QString, writer);
    QFETCH(QString, target);
    QFETCH(bool, written);
    if (!FExports) {
        FExports = std::make_unique<THistoryFixture>();
        QVERIFY(FExports->Connect());
        QVERIFY(FExports->QuickRun(TVerifyStage::AsFound));
    }
    THistoryFixture& f = *FExports;
    QTemporaryDir dir;
    TOutputTarget out(target, dir.path(), f.HistoryFile, f.Settings.Path());
    if (!out.Skip.isEmpty())
        QSKIP(qPrintable(out.Skip));
    QVERIFY2(out.Error.isEmpty(), qPrintable(out.Error));
    const QString historyBefore = RawCheck(f.HistoryFile);
    const int warnings = f.Prompts.Texts(TPromptRecord::Warning).size();
    f.Prompts.OnSaveFile = [&out](const TSaveFileRequest&, QString& name) {
        name = out.Path;
        return true;
    };
    if (writer.startsWith("tab")) {
        f.ClickTab("tsVerification");
        f.Prompts.OnModal = Drive([](QDialog& d) { Key(d, Qt::Key_Return); }); // the details
        f.Click(writer == "tab CSV"    ? "btnVerifyExportCsv"
                : writer == "tab JSON" ? "btnVerifyExportJson"
                                       : "btnVerifyProtocol");
    } else {
        const char* button = writer == "history JSON" ? "btnHistoryJson" : "btnHistoryProtocol";
        f.Prompts.OnModal = Drive([button](QDialog& view) {
            auto* pressed = view.findChild<QPushButton*>(button);
            QTest::mouseClick(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
            Key(view, Qt::Key_Escape);
        });
        f.Find<QAction>("actVerifyHistory")->trigger();
    }
    f.Prompts.OnModal = nullptr;
    f.Prompts.OnSaveFile = nullptr;

    const QString wrong = out.Check(written, [&writer](const QByteArray& content) {
        if (writer.endsWith("protocol"))
            return content.startsWith("%PDF-") && content.trimmed().endsWith("%%EOF");
        if (writer.endsWith("JSON"))
            return content.contains("\"0450017\"") && content.trimmed().endsWith("}");
        return content.contains(";0450017") && content.endsWith("\r\n");
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning).mid(warnings).size(), written ? 0 : 1);
    QCOMPARE(RawCheck(f.HistoryFile), historyBefore);
    QVERIFY(historyBefore.startsWith("ok;"));
#endif
}

BAROSKAN_GUI_TEST_MAIN(TestVerificationHistory)
#include "tst_verificationhistory.moc"
