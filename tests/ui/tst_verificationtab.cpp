// The verification tab on the real window in demo mode with the "verify" scenario: a module
// reading 0.35 % high fails as found at the top of its range, is corrected through the
// measurement tab's wizard, and passes as left. The tab keeps its page while it runs, records
// only sound readings, skips and repeats points, refuses a configuration it cannot plan, and
// exports its runs (checked against golden files with the times masked).

#include "CorrectionAnswers.h"
#include "GuiTestUtil.h"
#include "VerifyFixture.h"

#include "history/HistoryDatabase.h"
#include "module/ModuleData.h"
#include "props/UnlockCode.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>

#include <deque>

namespace {

QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

const QString Idle = QStringLiteral("Статус:");
const QString LeaveRefused =
    QStringLiteral("Для выбора другой вкладки необходимо остановить опрос модуля давления!");
const QString NoReading = QStringLiteral("Нет достоверных показаний модуля давления в точке!");

QStringList Column(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

QStringList Items(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Dates and times of the exports, which depend on when the run was made, as "<time>".
QByteArray MaskTimes(QByteArray bytes) {
    static const QRegularExpression times(
        QStringLiteral("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,3})?|"
                       "\\d{2}[./]\\d{2}[./]\\d{4} \\d{2}:\\d{2}:\\d{2}"));
    return QString::fromUtf8(bytes).replace(times, QStringLiteral("<time>")).toUtf8();
}

// The file against its golden copy in data/, times masked; a mismatch leaves the masked file
// beside the test for a look.
bool MatchesGolden(const QString& path, const char* golden) {
    const QByteArray actual = MaskTimes(ReadAll(path));
    const QByteArray expected = ReadAll(QFINDTESTDATA(QString::fromLatin1(golden)));
    if (actual == expected)
        return true;
    QFile out(QDir::current().filePath(QFileInfo(QString::fromLatin1(golden)).fileName() +
                                       QStringLiteral(".actual")));
    if (out.open(QIODevice::WriteOnly))
        out.write(actual);
    qWarning("%s differs from %s, see %s", qPrintable(path), golden, qPrintable(out.fileName()));
    return false;
}

class TLocaleScope {
public:
    explicit TLocaleScope(const char* name) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

const std::string ProcessConfigKeys[] = {"ModuleCheck.Config:ModRangeIndex",
                                         "ModuleCheck.Config:PressUnits",
                                         "ModuleCheck.Config:PressAverage"};

std::vector<std::string> ProcessConfig(const TfrmMain& w) {
    std::vector<std::string> values;
    for (const std::string& key : ProcessConfigKeys) {
        const std::string* value = const_cast<TfrmMain&>(w).ModuleData().GetString(key);
        values.push_back(value ? *value : std::string("<absent>"));
    }
    return values;
}

} // namespace

class TestVerificationTab : public QObject {
    Q_OBJECT

private slots:
    void init() { ShownExceptions().clear(); }
    void cleanup() {
        QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
    }
    void controlsBuiltOnConnecting();
    void preparedAfterConnecting();
    void tabOrderThroughTheConfiguration();
    void asFoundFailsCorrectionAsLeftPasses();
    void demoSetsTheGuidedSlopesPressures();
    void slopeCorrectionFromTheTab_data();
    void slopeCorrectionFromTheTab();
    void slopeCorrectionCancelledKeepsTheAsFoundStage();
    void guidedSlopeWaitsForASettledReading();
    void pageKeptWhileRunning();
    void onlySoundReadingsAreRecorded();
    void enterConfirmsTheReference();
    void pointsRecordThemselvesOnceSettled();
    void autoRecordRemembered_data();
    void autoRecordRemembered();
    void skipAndRepeat();
    void configurationRefused_data();
    void configurationRefused();
    void aHeldStageStartsANewVerification();
};

// The window opens without the page's controls: the tab is there, hidden, with its actions, and
// the File menu's history opens without them. The connection builds them, last in the window's
// Tab order as when they were built with it.
void TestVerificationTab::controlsBuiltOnConnecting() {
    TVerifyFixture f;
    f.Open();
    QWidget* page = f.Page("tsVerification");
    QVERIFY(page);
    QVERIFY(!f.VisiblePages().contains("tsVerification"));
    QCOMPARE(page->findChildren<QWidget*>(), QList<QWidget*>{});
    for (const char* name : {"actVerifyRecordPoint", "actVerifySkipPoint", "actVerifyRepeatPoint",
                             "actVerifyExportCsv", "actVerifyExportJson", "actVerifyProtocol"})
        QVERIFY2(!f.Find<QAction>(name)->isEnabled(), name);
    for (const char* name : {"actVerifyStartStop", "actVerifyDetails", "actVerifyHistory"})
        QVERIFY2(f.Find<QAction>(name)->isEnabled(), name);
    QCOMPARE(f.Find<QAction>("actVerifyStartStop")->text(), QStringLiteral("Начать"));
    f.Find<QAction>("actVerifyHistory")->trigger();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Modal), QStringList{"frmHistory"});
    QCOMPARE(page->findChildren<QWidget*>(), QList<QWidget*>{});

    f.Activate();
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    QVERIFY(f.Find<QGroupBox>("grpVerifyConfig"));
    QCOMPARE(f.Find<QGroupBox>("grpVerifyConfig")->parentWidget(), page);
    QCOMPARE(f.Find<QAbstractButton>("btnVerifyStartStop")->text(), QStringLiteral("Начать"));
    QVERIFY(f.Find<QAbstractButton>("btnVerifyStartStop")->isEnabled());
    QVERIFY(!f.Find<QAbstractButton>("btnVerifyRecordPoint")->isEnabled());
    QCOMPARE(f.Find<QAbstractButton>("btnVerifyHistory")->text(), QStringLiteral("История..."));
    // Every drop-down of the page opens as wide as its widest entry, as the window's others.
    auto* direction = f.Find<QComboBox>("cbbVerifyDirection");
    QVERIFY(direction->view()->minimumWidth() > 0);
    QStringList last;
    for (QWidget* w = f.Window->previousInFocusChain(); last.size() < 2;
         w = w->previousInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            last.prepend(w->objectName());
    QCOMPARE(last, (QStringList{"btnVerifyProtocol", "btnVerifyHistory"}));
}

void TestVerificationTab::preparedAfterConnecting() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    QVERIFY(f.VisiblePages().contains("tsVerification"));
    QCOMPARE(f.Pages()->tabText(f.Pages()->indexOf(f.Page("tsVerification"))),
             QStringLiteral("Поверка"));
    f.ClickTab("tsVerification");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    QCOMPARE(Items(f.Find<QComboBox>("cbbVerifyModRange")),
             (QStringList{"1. 0.0 ... 100.0 кПа", "2. 0.0 ... 1.0 бар"}));
    QCOMPARE(f.Find<QComboBox>("cbbVerifyModRange")->currentIndex(), 0);
    QCOMPARE(Items(f.Find<QComboBox>("cbbVerifyStage")),
             (QStringList{"до коррекции", "после коррекции"}));
    QVERIFY(f.Find<QRadioButton>("rbVerifyPointCount")->isChecked());
    QCOMPARE(f.Find<QSpinBox>("udVerifyPointCount")->value(), 5);
    QVERIFY(!f.Find<QLineEdit>("edtVerifyPointList")->isEnabled());
    QCOMPARE(Items(f.Find<QComboBox>("cbbVerifyDirection")),
             (QStringList{"Прямой", "Прямой и обратный"}));
    QCOMPARE(f.Find<QComboBox>("cbbVerifyDirection")->currentIndex(), 1);
    QCOMPARE(f.Find<QSpinBox>("udVerifyReadings")->value(), 5);
    QVERIFY(f.Find<QRadioButton>("rbVerifyPermModule")->isChecked());
    QCOMPARE(f.Find<QLabel>("lblVerifyPermModule")->text(), QStringLiteral("0.250 %"));
    QCOMPARE(Items(f.Find<QComboBox>("cbbVerifyPermUnit")), (QStringList{"% диапазона", "кПа"}));
    QVERIFY(!f.Find<QLineEdit>("edtVerifyPermValue")->isEnabled());
    // The unit of an absolute figure follows the sub-range.
    f.Choose("cbbVerifyModRange", 1);
    QCOMPARE(f.Find<QComboBox>("cbbVerifyPermUnit")->itemText(1), QStringLiteral("бар"));

    QCOMPARE(f.Find<QAbstractButton>("btnVerifyStartStop")->text(), QStringLiteral("Начать"));
    for (const char* name : {"btnVerifyRecordPoint", "btnVerifySkipPoint", "btnVerifyRepeatPoint",
                             "btnVerifyExportCsv", "btnVerifyExportJson"})
        QVERIFY2(!f.Find<QAbstractButton>(name)->isEnabled(), name);
    QCOMPARE(f.Find<QTableWidget>("lvVerifyPoints")->rowCount(), 0);
    QCOMPARE(f.Find<QTableWidget>("lvVerifyPoints")->columnCount(), 7);
    QVERIFY(f.Prompts.Records.empty());
}

void TestVerificationTab::tabOrderThroughTheConfiguration() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    f.Find<QRadioButton>("rbVerifyPermOperator")->click();
    f.Find<QComboBox>("cbbVerifyModRange")->setFocus(Qt::TabFocusReason);
    QStringList order{f.FocusName()};
    for (int i = 0; i < 14; ++i) {
        f.Type(Qt::Key_Tab);
        order << f.FocusName();
    }
    // A pair of radio buttons is one stop (the arrows choose within it); disabled fields and
    // buttons are passed over. After the history the focus goes on to the tab bar.
    QCOMPARE(order, (QStringList{"cbbVerifyModRange", "cbbVerifyStage", "rbVerifyPointCount",
                                 "udVerifyPointCount", "cbbVerifyDirection", "udVerifyReadings",
                                 "rbVerifyPermModule", "edtVerifyPermValue", "cbbVerifyPermUnit",
                                 "chkVerifyAutoRecord", "btnVerifyDetails", "btnVerifyStartStop",
                                 "lvVerifyPoints", "btnVerifyHistory", "qt_tabwidget_tabbar"}));
}

void TestVerificationTab::asFoundFailsCorrectionAsLeftPasses() {
    const TLocaleScope comma("ru_RU");
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    QTemporaryDir dir;
    f.Prompts.OnSaveFile = [&](const TSaveFileRequest& r, QString& name) {
        name = QDir(r.Folder.isEmpty() ? dir.path() : r.Folder).filePath(r.FileName);
        return true;
    };
    f.ClickTab("tsVerification");
    const std::vector<std::string> measurementConfig = ProcessConfig(w);

    // As found: 0, 25, 50, 75 and 100 kPa up, then down again.
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QCOMPARE(w.StatusText(), QStringLiteral("Статус: Поверка модуля давления..."));
    QCOMPARE(f.Find<QAbstractButton>("btnVerifyStartStop")->text(), QStringLiteral("Остановить"));
    QVERIFY(!f.Find<QGroupBox>("grpVerifyConfig")->isEnabled());
    auto* table = f.Find<QTableWidget>("lvVerifyPoints");
    // The figures with the locale's decimal separator, as the protocol prints them.
    QCOMPARE(Column(table, 1), (QStringList{"0,00", "25,00", "50,00", "75,00", "100,00", "75,00",
                                            "50,00", "25,00", "0,00"}));
    QCOMPARE(Column(table, 2), (QStringList{"↑", "↑", "↑", "↑", "↑", "↓", "↓", "↓", "↓"}));
    QCOMPARE(f.Find<QLabel>("lblVerifyNominal")->text(), QStringLiteral("0,00 кПа ↑"));
    QCOMPARE(f.Find<QLabel>("lblVerifyPermissible")->text(), QStringLiteral("Допуск: ±0,25 кПа"));
    QVERIFY(f.Find<QLabel>("lblVerifyReading")->text().startsWith("Показание: 0,0"));
    QVERIFY(f.WaitSettled());
    QVERIFY(f.Find<QLabel>("lblVerifySettle")->text().startsWith("5 из 5, разброс 0,0"));
    QVERIFY(f.Find<QLabel>("lblVerifySettle")->text().endsWith(": установилось"));
    // Enter asks for the reference with the nominal proposed.
    f.PressEnter();
    QCOMPARE(f.DialogPrompts,
             QStringList{QStringLiteral("Введите значение с эталона в точке 0,00 ↑, кПа:")});
    QCOMPARE(f.Proposed, QStringList{QStringLiteral("0,00")});
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(1));
    QCOMPARE(f.Find<QLabel>("lblVerifyNominal")->text(), QStringLiteral("25,00 кПа ↑"));
    QVERIFY(f.RecordAll());

    // The run has ended: its verdict names the top point, the table colours the points.
    QVERIFY(!w.VerificationRunning());
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(f.Find<QAbstractButton>("btnVerifyStartStop")->text(), QStringLiteral("Начать"));
    QVERIFY(f.Find<QGroupBox>("grpVerifyConfig")->isEnabled());
    const TVerificationRun* asFound = f.Run(TVerifyStage::AsFound);
    QVERIFY(asFound && asFound->Finished());
    QCOMPARE(asFound->Points().size(), std::size_t(9));
    const QString verdict = f.Find<QLabel>("lblVerifyVerdict")->text();
    QVERIFY2(verdict.startsWith("Не годен: наибольшая погрешность +0,3"), qPrintable(verdict));
    // A figure, its unit and the pass's arrow are held together where the line wraps.
    QVERIFY2(verdict.endsWith(QStringLiteral("\u00A0кПа в точке 100,00\u00A0кПа\u00A0↑")),
             qPrintable(verdict));
    QCOMPARE(Column(table, 6), (QStringList{"годна", "годна", "годна", "не годна", "не годна",
                                            "не годна", "годна", "годна", "годна"}));
    QCOMPARE(Column(table, 3), (QStringList{"0,00", "25,00", "50,00", "75,00", "100,00", "75,00",
                                            "50,00", "25,00", "0,00"}));
    QCOMPARE(table->item(4, 5)->background().color(), QColor(250, 200, 200));
    QCOMPARE(table->item(0, 5)->background().color(), QColor(200, 235, 200));
    QVERIFY(f.Find<QLabel>("lblVerifyNominal")->text().isEmpty());
    // The measurement tab's configuration is its own again.
    QCOMPARE(ProcessConfig(w), measurementConfig);

    f.Click("btnVerifyExportCsv");
    QCOMPARE(f.Prompts.SaveRequests.size(), std::size_t(1));
    const TSaveFileRequest csv = f.Prompts.SaveRequests.back();
    QCOMPARE(csv.Name, QStringLiteral("dlgSaveVerifyCsv"));
    QCOMPARE(csv.Title, QStringLiteral("Экспорт данных поверки"));
    QCOMPARE(csv.Filter, QStringLiteral("Файл поверки (*.csv)"));
    QCOMPARE(csv.Folder, QString());
    QVERIFY2(QRegularExpression(QStringLiteral("^#0450017__\\d{4}(_\\d\\d){2}__\\d\\d(_\\d\\d){2}"
                                               "_AsFound\\.csv$"))
                 .match(csv.FileName)
                 .hasMatch(),
             qPrintable(csv.FileName));
    QVERIFY(
        MatchesGolden(QDir(dir.path()).filePath(csv.FileName), "data/verification_asfound_ru.csv"));
    QCOMPARE(QString::fromStdString(*w.AppSettings().GetString("General:VerifyExportPath")),
             QDir::toNativeSeparators(dir.path()));

    // The slope correction through the measurement tab's wizard: vented, zeroed, then the
    // upper range value applied and its reference typed.
    f.ClickTab("tsCheck");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
    QVERIFY(StoreUnlockCode(0x5EC0DE28)); // as baroskan-cli unlock-code stores it
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil([&] { return f.Find<QAbstractButton>("btnModCalibrate")->isEnabled(); }));
    const auto carried = [&] { return CorrectionCarried(w); };
    f.Prompts.OnMessage = [&](TPromptRecord::TKind, const QString& text) {
        if (text == Res(2417)) // vent the system: the pressure goes to 0
            f.Line->ApplyPressure(0.0);
        if (text == Res(2418)) // the zeroing is carried out while the message is open
            QVERIFY(f.TickUntil(carried));
    };
    TWizardAnswers wizard;
    wizard.Answers = GuidedSlopeAnswers();
    f.Prompts.OnEnterValue = [&](TfrmEnteringValue& d) { return wizard(d); };
    f.Prompts.OnModal = [&](QDialog& d) {
        return f.AnswerSettledReading(d, QStringLiteral("100"),
                                      [&](TfrmSettledReading&) { f.Line->ApplyPressure(100.0); });
    };
    f.Click("btnModCalibrate");
    QVERIFY(wizard.Answers.empty());
    QCOMPARE(f.Prompts.Texts(TPromptRecord::OkCancel), (QStringList{Res(2417), Res(2416)}));
    QVERIFY(w.CheckProcess().UserCorrectionRequested());
    QVERIFY(f.TickUntil(carried));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
    f.Prompts.OnMessage = nullptr;
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }, 3));
    // The verification records the correction made between its runs: the slope, before and
    // after, as the module holds it.
    QCOMPARE(w.Verification()->Admin.Corrections.size(), std::size_t(1));
    const TVerifyCorrection correction = w.Verification()->Admin.Corrections[0];
    QCOMPARE(int(correction.Coefficient), int(TCorrectionCoefficient::Slope));
    QCOMPARE(correction.RangeIndex, w.Verification()->Module.RangeIndex);
    const unsigned corrected = unsigned(correction.RangeIndex) + 1;
    QCOMPARE(float(correction.NewValue), w.ModuleData().GetExactFloat(RangeKey(corrected, "Gain")));
    QVERIFY(correction.OldValue != correction.NewValue);
    QVERIFY(correction.Time > asFound->Points().back().Time);
    QVERIFY(correction.Time <= f.Clock.Now());

    // As left, in the same verification: every point within the limit.
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsLeft));
    QVERIFY(f.RecordAll());
    const TVerificationRun* asLeft = f.Run(TVerifyStage::AsLeft);
    QVERIFY(asLeft && asLeft->Finished());
    QVERIFY(f.Run(TVerifyStage::AsFound) == asFound);
    QVERIFY(asLeft->Verdict().Pass);
    QVERIFY(!asFound->Verdict().Pass);
    QVERIFY2(f.Find<QLabel>("lblVerifyVerdict")->text().startsWith("Годен: наибольшая погрешность"),
             qPrintable(f.Find<QLabel>("lblVerifyVerdict")->text()));
    QCOMPARE(Column(table, 6), QStringList(9, QStringLiteral("годна")));
    for (const TVerifyPointResult& point : asLeft->Points())
        QVERIFY(std::fabs(point.Error) < 0.1);
    // The other stage shows its own run again.
    f.Choose("cbbVerifyStage", 0);
    QVERIFY(f.Find<QLabel>("lblVerifyVerdict")->text().startsWith("Не годен"));

    f.Click("btnVerifyExportJson");
    QCOMPARE(f.Prompts.SaveRequests.size(), std::size_t(2));
    const TSaveFileRequest json = f.Prompts.SaveRequests.back();
    QCOMPARE(json.Name, QStringLiteral("dlgSaveVerifyJson"));
    QCOMPARE(json.Filter, QStringLiteral("Файл поверки (*.json)"));
    QCOMPARE(json.Folder, QDir::toNativeSeparators(dir.path()));
    QVERIFY(json.FileName.endsWith(QStringLiteral("_Verification.json")));
    QVERIFY(MatchesGolden(QDir(dir.path()).filePath(json.FileName), "data/verification_ru.json"));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

// After a failed as-found run the tab offers the guided slope correction: the program measures
// the verified sub-range, the wizard asks only what the operator must answer (the password, the
// vent, the reference at the upper range value, the confirmation), and the tab comes back on the
// as-left stage, ready to start; the operator has switched no tab and no stage. The sub-range
// measured and corrected is the verified one, in its own unit.
void TestVerificationTab::slopeCorrectionFromTheTab_data() {
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("other");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<double>("ventedWithin");
    QTest::newRow("first sub-range, kPa") << 0 << 1 << "100" << 0.05;
    QTest::newRow("second sub-range, bar") << 1 << 0 << "1" << 0.0005;
}

void TestVerificationTab::slopeCorrectionFromTheTab() {
    QFETCH(int, range);
    QFETCH(int, other);
    QFETCH(QString, reference);
    QFETCH(double, ventedWithin);
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    auto* button = f.Find<QAbstractButton>("btnVerifyCorrectSlope");
    QVERIFY(!button->isVisible());
    f.Choose("cbbVerifyModRange", range);
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    f.Choose("cbbVerifyDirection", 0);
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(!button->isVisible());
    QVERIFY(f.RecordAll());
    QVERIFY(!f.Run(TVerifyStage::AsFound)->Verdict().Pass);
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Коррекция наклона..."));

    QVERIFY(StoreUnlockCode(0x5EC0DE28)); // as baroskan-cli unlock-code stores it
    const auto carried = [&] { return CorrectionCarried(w); };
    const auto vented = [&] {
        const TPropertiesManager& data = w.ModuleData();
        return data.IsSet("ModuleCheck.Data:CurrentPressure") &&
               std::abs(data.GetFloat("ModuleCheck.Data:CurrentPressure")) <= ventedWithin;
    };
    // The test only lets time pass: the program vents the simulated line itself.
    f.Prompts.OnMessage = [&](TPromptRecord::TKind, const QString& text) {
        if (text == Res(2417))
            QVERIFY(f.TickUntil(vented));
        if (text == Res(2418)) // the zeroing is carried out while the message is open
            QVERIFY(f.TickUntil(carried));
    };
    TWizardAnswers wizard;
    wizard.Answers = {{QStringLiteral("8317")}};
    f.Prompts.OnEnterValue = [&](TfrmEnteringValue& d) { return wizard(d); };
    QStringList pages;
    f.Prompts.OnModal = [&](QDialog& d) {
        pages << f.Pages()->currentWidget()->objectName();
        return f.AnswerSettledReading(d, reference);
    };
    // The measurement tab was left on the other sub-range: the verified one is corrected.
    f.Find<QComboBox>("cbbCheckModRange")->setCurrentIndex(other);
    f.Click(button);
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
    QCOMPARE(f.Find<QComboBox>("cbbCheckModRange")->currentIndex(), range);
    QVERIFY(w.CheckProcess().Running());
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }));
    QVERIFY(wizard.Answers.empty());
    QCOMPARE(wizard.Prompts.size(), 1);
    QCOMPARE(pages, QStringList{"tsCheck"});
    QCOMPARE(f.Prompts.Texts(TPromptRecord::OkCancel), (QStringList{Res(2417), Res(2416)}));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList());
    f.Prompts.OnMessage = nullptr;

    // Back on the tab, the as-left stage chosen, the correction in the record.
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    QCOMPARE(f.Find<QComboBox>("cbbVerifyStage")->currentIndex(), 1);
    QVERIFY(!button->isVisible());
    QVERIFY(f.Find<QAbstractButton>("btnVerifyStartStop")->isEnabled());
    QCOMPARE(w.Verification()->Admin.Corrections.size(), std::size_t(1));
    QCOMPARE(int(w.Verification()->Admin.Corrections[0].Coefficient),
             int(TCorrectionCoefficient::Slope));
    QCOMPARE(w.Verification()->Admin.Corrections[0].RangeIndex, range);
    f.Click("btnVerifyStartStop");
    QVERIFY(f.Settle() && w.VerificationRunning());
    f.Stage = TVerifyStage::AsLeft;
    QVERIFY(f.RecordAll());
    const TVerificationRun* asLeft = f.Run(TVerifyStage::AsLeft);
    QVERIFY(asLeft && asLeft->Verdict().Pass);
    QCOMPARE(asLeft->Points().size(), std::size_t(2));
    QVERIFY(!button->isVisible());
}

// The operator who cancels the wizard finds the tab as the failed run left it.
void TestVerificationTab::slopeCorrectionCancelledKeepsTheAsFoundStage() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    f.Choose("cbbVerifyDirection", 0);
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.RecordAll());
    TWizardAnswers wizard; // no answer: the password is cancelled
    f.Prompts.OnEnterValue = [&](TfrmEnteringValue& d) { return wizard(d); };
    f.Click("btnVerifyCorrectSlope");
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }));
    QCOMPARE(wizard.Prompts.size(), 1);
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    QCOMPARE(f.Find<QComboBox>("cbbVerifyStage")->currentIndex(), 0);
    QVERIFY(f.Find<QAbstractButton>("btnVerifyCorrectSlope")->isVisible());
    QVERIFY(w.Verification()->Admin.Corrections.empty());
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

// In demo mode nobody can vent the line or apply the upper range value the guided slope asks
// for: the program sets the simulated line itself, and the correction comes out true.
void TestVerificationTab::demoSetsTheGuidedSlopesPressures() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.Line->ApplyPressure(50.0);
    f.ClickTab("tsCheck");
    QVERIFY(StoreUnlockCode(0x5EC0DE28)); // as baroskan-cli unlock-code stores it
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil([&] { return f.Find<QAbstractButton>("btnModCalibrate")->isEnabled(); }));
    const auto reading = [&] {
        const TPropertiesManager& data = w.ModuleData();
        return data.IsSet("ModuleCheck.Data:CurrentPressure")
                   ? data.GetFloat("ModuleCheck.Data:CurrentPressure")
                   : std::nan("");
    };
    const auto near = [&](double kPa, double within) {
        return [&, kPa, within] { return std::abs(reading() - kPa) <= within; };
    };
    QVERIFY(f.TickUntil(near(50.0, 1.0)));
    const auto carried = [&] { return CorrectionCarried(w); };
    // The test only lets time pass; the pressures are the program's.
    f.Prompts.OnMessage = [&](TPromptRecord::TKind, const QString& text) {
        if (text == Res(2417))
            QVERIFY2(f.TickUntil(near(0.0, 0.05)), qPrintable(QString::number(reading())));
        if (text == Res(2418))
            QVERIFY(f.TickUntil(carried));
    };
    TWizardAnswers wizard;
    wizard.Answers = GuidedSlopeAnswers();
    f.Prompts.OnEnterValue = [&](TfrmEnteringValue& d) { return wizard(d); };
    f.Prompts.OnModal = [&](QDialog& d) {
        return f.AnswerSettledReading(d, QStringLiteral("100"), [&](TfrmSettledReading&) {
            QVERIFY2(f.TickUntil(near(100.35, 0.05)), qPrintable(QString::number(reading())));
        });
    };
    f.Click("btnModCalibrate");
    QVERIFY(wizard.Answers.empty());
    QVERIFY(w.CheckProcess().UserCorrectionRequested());
    QVERIFY(f.TickUntil(carried));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList());
    // The module, read at the upper range value it still has applied, now reads it true.
    QVERIFY2(f.TickUntil(near(100.0, 0.02)), qPrintable(QString::number(reading())));
    f.Prompts.OnMessage = nullptr;
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }, 3));
}

// The guided slope takes the mean of settled readings: the operator who confirms the reference
// while the pressure is still on its way to the upper range value is refused, and the slope
// written once it has settled brings the module within its permissible error.
void TestVerificationTab::guidedSlopeWaitsForASettledReading() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsCheck");
    QVERIFY(StoreUnlockCode(0x5EC0DE28));
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil([&] { return f.Find<QAbstractButton>("btnModCalibrate")->isEnabled(); }));
    const auto carried = [&] { return CorrectionCarried(w); };
    f.Prompts.OnMessage = [&](TPromptRecord::TKind, const QString& text) {
        if (text == Res(2418))
            QVERIFY(f.TickUntil(carried));
    };
    TWizardAnswers wizard;
    wizard.Answers = GuidedSlopeAnswers();
    f.Prompts.OnEnterValue = [&](TfrmEnteringValue& d) { return wizard(d); };
    QString early, preview;
    bool settledEarly = true, stayedOpen = false;
    f.Prompts.OnModal = [&](QDialog& d) {
        auto* reading = qobject_cast<TfrmSettledReading*>(&d);
        if (!reading)
            return int(QDialog::Rejected);
        reading->show();
        // Two seconds after the dialog appeared the line is still rising: OK is refused and
        // the dialog stays.
        f.Tick();
        f.Tick();
        settledEarly = reading->Settled();
        reading->findChild<QLineEdit*>("edtSettledReference")->setText(QStringLiteral("100"));
        early = reading->findChild<QLabel*>("lblSettledState")->text();
        auto* ok = reading->findChild<QPushButton*>("btnSettledOk");
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        stayedOpen = reading->isVisible();
        // Then as the operator would: once it says the reading has settled.
        return f.AnswerSettledReading(d, QStringLiteral("100"), [&](TfrmSettledReading& r) {
            QVERIFY(f.TickUntil([&] { return r.Settled(); }));
            preview = r.findChild<QLabel*>("lblSettledResult")->text();
        });
    };
    f.Click("btnModCalibrate");
    QVERIFY(!settledEarly);
    QVERIFY(stayedOpen);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{Res(4308)});
    QVERIFY2(early.endsWith(QStringLiteral(": не установилось")), qPrintable(early));
    // 100 kPa read as 100.35: the slope and the reading it will give are shown first.
    QVERIFY2(preview.startsWith(QStringLiteral("Новый коэффициент: 0.99")), qPrintable(preview));
    QVERIFY2(preview.endsWith(QStringLiteral("показание после коррекции: 100.00 кПа")),
             qPrintable(preview));
    QVERIFY(w.CheckProcess().UserCorrectionRequested());
    QVERIFY(f.TickUntil(carried));
    // Read at the upper range value it still has applied, the module is within its 0.25 %.
    const auto reading = [&] {
        return w.ModuleData().IsSet("ModuleCheck.Data:CurrentPressure")
                   ? w.ModuleData().GetFloat("ModuleCheck.Data:CurrentPressure")
                   : std::nan("");
    };
    QVERIFY2(f.TickUntil([&] { return std::abs(reading() - 100.0) <= 0.25; }),
             qPrintable(QString::number(reading())));
    f.Prompts.OnMessage = nullptr;
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }, 3));
}

void TestVerificationTab::pageKeptWhileRunning() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.WaitSettled());
    f.PressEnter();
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(1));

    // A click on another tab and Ctrl+Tab are refused with the measurement tab's message;
    // Escape leaves the run as it is.
    f.ClickTab("tsCheck");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    f.Find<QAbstractButton>("btnVerifySkipPoint")->setFocus();
    f.Type(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Information), QStringList(2, LeaveRefused));
    f.Type(Qt::Key_Escape);
    QVERIFY(f.Tick());
    QVERIFY(w.VerificationRunning());
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(1));
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));

    // Stopped: taken at the next poll; the run stays, incomplete, and the page may be left.
    f.Click("btnVerifyStartStop");
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }, 3));
    QVERIFY(!w.VerificationRunning());
    QCOMPARE(f.Find<QLabel>("lblVerifyVerdict")->text(), QStringLiteral("Поверка не завершена"));
    QCOMPARE(f.Run(TVerifyStage::AsFound)->Points().size(), std::size_t(1));
    QVERIFY(f.Find<QAbstractButton>("btnVerifyExportCsv")->isEnabled());
    QCOMPARE(w.StatusText(), Idle);
    f.ClickTab("tsCheck");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Information).size(), 2);
}

void TestVerificationTab::onlySoundReadingsAreRecorded() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.WaitSettled());
    const auto faulty = [&](bool on) {
        f.Line->WithSimulator([on](TSimulator& sim) { sim.LineModule(2)->SetFaulty(on); });
    };
    // A faulty module: the readings of the point are dropped; Enter tells why and asks nothing.
    faulty(true);
    QVERIFY(f.Tick());
    QVERIFY(!f.ActiveRun()->HasReading());
    QCOMPARE(f.Find<QLabel>("lblVerifyReading")->text(), QStringLiteral("Показание: нет"));
    QVERIFY(f.Find<QLabel>("lblVerifySettle")->text().isEmpty());
    f.PressEnter();
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{NoReading});
    QVERIFY(f.DialogPrompts.isEmpty());
    QVERIFY(f.ActiveRun()->Points().empty());
    // Sound again: the point starts over from the next reading.
    faulty(false);
    QVERIFY(f.Tick());
    QVERIFY(f.Tick());
    QCOMPARE(f.ActiveRun()->ReadingsHeld(), 2);
    QVERIFY(f.Find<QLabel>("lblVerifySettle")->text().endsWith(": не установилось"));
    QVERIFY(f.WaitSettled());
    f.PressEnter(QStringLiteral("0.01"));
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(1));
    QCOMPARE(f.ActiveRun()->Points()[0].Reference, 0.01);
    QCOMPARE(f.ActiveRun()->Points()[0].ReadingCount, 5);
}

// The reference of a point from the keyboard alone: Enter on the page, the figure typed, Enter
// records it; Escape leaves the point waiting, unrecorded.
void TestVerificationTab::enterConfirmsTheReference() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    f.ClickTab("tsVerification");
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.WaitSettled());
    QVERIFY(f.KeyReference(QStringLiteral("0.02"), Qt::Key_Return));
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(1));
    QCOMPARE(f.ActiveRun()->Points()[0].Reference, 0.02);
    QCOMPARE(f.Proposed, QStringList{QStringLiteral("0.00")});

    QVERIFY(f.WaitSettled());
    QVERIFY(!f.KeyReference(QStringLiteral("25"), Qt::Key_Escape));
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(1));
    QCOMPARE(f.ActiveRun()->CurrentIndex(), std::size_t(1));
    QVERIFY(f.Window->VerificationRunning());
    // The proposed nominal taken with Enter alone.
    QVERIFY(f.KeyReference(QString(), Qt::Key_Enter));
    QCOMPARE(f.ActiveRun()->Points().size(), std::size_t(2));
    QCOMPARE(f.ActiveRun()->Points()[1].Reference, 25.0);
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

// With the option, the operator states each point's reference as soon as its pressure is set,
// and the point records itself, with a sound, once the module's readings have settled: no key
// when it settles. Readings before the reference are not the point's.
void TestVerificationTab::pointsRecordThemselvesOnceSettled() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    f.Choose("cbbVerifyDirection", 0);
    auto* option = f.Find<QCheckBox>("chkVerifyAutoRecord");
    QVERIFY(!option->isChecked());
    // Space on the option, as from the keyboard.
    option->setFocus(Qt::TabFocusReason);
    f.Type(Qt::Key_Space);
    QVERIFY(option->isChecked());
    QCOMPARE(StoredText(w.AppSettings(), "General:VerifyAutoRecord"), std::string("1"));
    f.Click("btnVerifyStartStop");
    QVERIFY(f.Settle() && w.VerificationRunning());
    for (int i = 0; i < 8; ++i)
        QVERIFY(f.Tick());
    QVERIFY(!f.ActiveRun()->HasReading());
    QVERIFY(f.ActiveRun()->Points().empty());
    QCOMPARE(f.Find<QLabel>("lblVerifySettle")->text(), Res(4478));

    QVERIFY(f.KeyReference(QStringLiteral("0.01"), Qt::Key_Return));
    QVERIFY(f.ActiveRun()->Points().empty());
    QVERIFY(f.Find<QLabel>("lblVerifySettle")->text().isEmpty());
    QVERIFY(f.TickUntil([&] { return f.ActiveRun()->Points().size() == 1; }));
    const TVerifyPointResult first = f.ActiveRun()->Points()[0];
    QCOMPARE(first.Reference, 0.01);
    QVERIFY(first.Settled);
    QCOMPARE(first.ReadingCount, 5);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Beep).size(), 1);
    QCOMPARE(f.Find<QTableWidget>("lvVerifyPoints")->item(0, 3)->text(), QStringLiteral("0.01"));

    // The top: its reference stated while the pressure is still rising; the readings of the
    // rise are not taken, the point waits until they have settled near 100.35.
    QCOMPARE(f.Find<QLabel>("lblVerifySettle")->text(), Res(4478));
    QVERIFY(f.KeyReference(QString(), Qt::Key_Enter));
    QVERIFY(f.TickUntil([&] { return !w.VerificationRunning(); }));
    const TVerificationRun* run = f.Run(TVerifyStage::AsFound);
    QCOMPARE(run->Points().size(), std::size_t(2));
    QCOMPARE(run->Points()[1].Reference, 100.0);
    QVERIFY(run->Points()[1].Settled);
    QVERIFY(std::fabs(run->Points()[1].Reading - 100.35) < 0.05);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Beep).size(), 2);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::EnterValue).size(), 2);
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());

    // Without the option the operator records again, and nothing sounds.
    option->setFocus(Qt::TabFocusReason);
    f.Type(Qt::Key_Space);
    QCOMPARE(StoredText(w.AppSettings(), "General:VerifyAutoRecord"), std::string("0"));
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    QVERIFY(f.StartRun(TVerifyStage::AsLeft));
    QVERIFY(f.WaitSettled());
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Tick());
    QVERIFY(f.ActiveRun()->Points().empty());
    QVERIFY(f.RecordAll());
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Beep).size(), 2);
}

void TestVerificationTab::autoRecordRemembered_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << QByteArray("[%General]\nVerifyAutoRecord=1\n") << true;
    QTest::newRow("off") << QByteArray("[%General]\nVerifyAutoRecord=0\n") << false;
    QTest::newRow("absent") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("[%General]\nVerifyAutoRecord=\n") << false;
    QTest::newRow("word") << QByteArray("[%General]\nVerifyAutoRecord=true\n") << false;
    QTest::newRow("two") << QByteArray("[%General]\nVerifyAutoRecord=2\n") << false;
    QTest::newRow("digits") << QByteArray("[%General]\nVerifyAutoRecord=10\n") << false;
    QTest::newRow("binary") << QByteArray("[%General]\nVerifyAutoRecord=\x01\xff\n") << false;
}

// The option as the settings file holds it: only "1" is on; anything else, the option is off
// and the window opens as ever.
void TestVerificationTab::autoRecordRemembered() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, on);
    TVerifyFixture f;
    if (!ini.isEmpty())
        f.Settings.Write(ini);
    QVERIFY(f.Connect());
    QCOMPARE(f.Find<QCheckBox>("chkVerifyAutoRecord")->isChecked(), on);
    QVERIFY(ShownExceptions().isEmpty());
}

void TestVerificationTab::skipAndRepeat() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    f.Choose("cbbVerifyDirection", 0);
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    auto* table = f.Find<QTableWidget>("lvVerifyPoints");
    QCOMPARE(Column(table, 1), (QStringList{"0.00", "100.00"}));
    QVERIFY(!f.Find<QAbstractButton>("btnVerifyRepeatPoint")->isEnabled());
    QVERIFY(f.WaitSettled());
    f.PressEnter();
    QCOMPARE(Column(table, 6), (QStringList{"годна", ""}));
    // In demo mode the tab applies the next nominal itself: the module settles near 100 kPa.
    QVERIFY(f.WaitSettled());
    QVERIFY(std::fabs(f.ActiveRun()->LiveMean() - 100.35) < 0.05);

    // Repeat: back to the first point, its result dropped, its nominal applied again.
    f.Click("btnVerifyRepeatPoint");
    QCOMPARE(f.ActiveRun()->CurrentIndex(), std::size_t(0));
    QVERIFY(f.ActiveRun()->Points().empty());
    QCOMPARE(Column(table, 6), (QStringList{"", ""}));
    QCOMPARE(f.Find<QLabel>("lblVerifyNominal")->text(), QStringLiteral("0.00 кПа ↑"));
    QVERIFY(f.WaitSettled());
    QVERIFY(std::fabs(f.ActiveRun()->LiveMean()) < 0.05);
    f.PressEnter();

    // Skip the last: the run ends incomplete.
    f.Click("btnVerifySkipPoint");
    QVERIFY(f.ActiveRun()->Finished());
    QCOMPARE(Column(table, 6), (QStringList{"годна", "пропущена"}));
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }, 3));
    QCOMPARE(f.Find<QLabel>("lblVerifyVerdict")->text(), QStringLiteral("Поверка не завершена"));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestVerificationTab::configurationRefused_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("permissible");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString badList = Res(4094);
    const QString badPermissible = Res(4095);
    QTest::newRow("empty list") << "" << QString() << badList << "edtVerifyPointList";
    QTest::newRow("not a number") << "10; abc" << QString() << badList << "edtVerifyPointList";
    QTest::newRow("above the range") << "10; 150" << QString() << badList << "edtVerifyPointList";
    QTest::newRow("twice the same") << "10; 10" << QString() << Res(4303) << "edtVerifyPointList";
    QTest::newRow("apart by less than a millionth of the span")
        << "10; 10,00001" << QString() << Res(4303) << "edtVerifyPointList";
    QTest::newRow("22 points") << "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21"
                               << QString() << badList << "edtVerifyPointList";
    QTest::newRow("no permissible") << "0; 50"
                                    << "" << badPermissible << "edtVerifyPermValue";
    QTest::newRow("zero permissible") << "0; 50"
                                      << "0" << badPermissible << "edtVerifyPermValue";
    QTest::newRow("negative permissible") << "0; 50"
                                          << "-0,5" << badPermissible << "edtVerifyPermValue";
    QTest::newRow("permissible not a number") << "0; 50"
                                              << "1e" << badPermissible << "edtVerifyPermValue";
    QTest::newRow("accepted: a list in any order, a figure of the operator")
        << "100 ; 50,5;0"
        << "0,5" << QString() << "";
}

void TestVerificationTab::configurationRefused() {
    QFETCH(QString, list);
    QFETCH(QString, permissible);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const TLocaleScope comma("ru_RU");
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Find<QRadioButton>("rbVerifyPointList")->click();
    f.Find<QLineEdit>("edtVerifyPointList")->setText(list);
    if (!permissible.isNull()) {
        f.Find<QRadioButton>("rbVerifyPermOperator")->click();
        f.Find<QLineEdit>("edtVerifyPermValue")->setText(permissible);
    }
    const std::vector<std::string> config = ProcessConfig(w);
    f.Click("btnVerifyStartStop");
    QVERIFY(f.Settle());
    if (!message.isEmpty()) {
        QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
        QCOMPARE(f.FocusName(), focus);
        QVERIFY(!w.VerificationRunning());
        QVERIFY(!w.CheckProcess().Running());
        QVERIFY(!w.Verification());
        QCOMPARE(ProcessConfig(w), config);
        return;
    }
    QVERIFY(f.Prompts.Records.empty());
    QVERIFY(w.VerificationRunning());
    const TVerificationRun* run = f.Run(TVerifyStage::AsFound);
    QVERIFY(run);
    std::vector<double> nominals;
    for (const TVerifyPlanPoint& point : run->Plan().Points)
        nominals.push_back(point.Nominal);
    QCOMPARE(nominals, (std::vector<double>{0.0, double(50.5f), 100.0, double(50.5f), 0.0}));
    QCOMPARE(run->Permissible().Value, 0.5);
    QCOMPARE(run->Permissible().Source, TPermissibleSource::Operator);
}

// A new as-found run of the same module begins the verification again: the as-left run of the
// one before does not belong to it.
// A run of a stage the verification holds already never replaces it: the operator is asked
// first, and a new verification begins; the stored one keeps both its runs.
void TestVerificationTab::aHeldStageStartsANewVerification() {
    TVerifyFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Find<QSpinBox>("udVerifyPointCount")->setValue(2);
    f.Choose("cbbVerifyDirection", 0);
    f.Find<QSpinBox>("udVerifyReadings")->setValue(2);
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QVERIFY(f.RecordAll());
    QVERIFY(f.StartRun(TVerifyStage::AsLeft));
    QVERIFY(f.RecordAll());
    const qint64 stored = w.VerificationHistoryId();
    QVERIFY(stored != 0);
    const TDateTime started = w.Verification()->Started;

    // Back to "до коррекции" to export the as-found run: a start asks first; Cancel keeps all.
    const QString asked = Res(4301).arg(QStringLiteral("до коррекции"));
    f.Prompts.OkCancelAnswers = {false};
    f.Choose("cbbVerifyStage", 0);
    f.Click("btnVerifyStartStop");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::OkCancel), QStringList{asked});
    QVERIFY(!w.VerificationRunning());
    QCOMPARE(w.VerificationHistoryId(), stored);
    QVERIFY(w.Verification()->AsLeft.has_value());
    QVERIFY(f.Find<QAbstractButton>("btnVerifyExportCsv")->isEnabled());

    // OK: a new verification, one point recorded, then stopped.
    QVERIFY(f.StartRun(TVerifyStage::AsFound));
    QCOMPARE(f.Prompts.Texts(TPromptRecord::OkCancel), (QStringList{asked, asked}));
    QVERIFY(f.WaitSettled());
    f.PressEnter();
    f.Click("btnVerifyStartStop");
    QVERIFY(f.TickUntil([&] { return !w.CheckProcess().Running(); }, 3));
    QVERIFY(w.VerificationHistoryId() != stored);
    QVERIFY(w.Verification()->Started != started);

    THistoryDatabase history(f.History.Path());
    QVERIFY(history.Open());
    QCOMPARE(history.Verifications().size(), std::size_t(2));
    TVerification kept;
    QVERIFY(history.Load(stored, kept));
    QVERIFY(kept.AsFound && kept.AsLeft);
    QCOMPARE(kept.AsFound->Points().size(), std::size_t(2));
    QCOMPARE(kept.AsLeft->Points().size(), std::size_t(2));
    QVERIFY(kept.AsLeft->Verdict().Complete);
    TVerification added;
    QVERIFY(history.Load(w.VerificationHistoryId(), added));
    QVERIFY(added.AsFound && !added.AsLeft);
    QCOMPARE(added.AsFound->Points().size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(VerdictWord(added.AsFound->Verdict())),
             QStringLiteral("Не завершена"));

    // The new verification's as-left stage has nothing to show or export.
    f.Choose("cbbVerifyStage", 1);
    QCOMPARE(f.Find<QTableWidget>("lvVerifyPoints")->rowCount(), 0);
    QVERIFY(!f.Find<QAbstractButton>("btnVerifyExportCsv")->isEnabled());
    QVERIFY(f.Find<QAbstractButton>("btnVerifyExportJson")->isEnabled());
}

BAROSKAN_GUI_TEST_MAIN(TestVerificationTab)
#include "tst_verificationtab.moc"
