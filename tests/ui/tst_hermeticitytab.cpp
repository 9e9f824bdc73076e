// The leak test tab on the real window against the simulated line: its configuration, the leak
// limit's key filter and checks, a test run to its verdict on a leaking system with the clock
// and the timer moved by hand, and a stop during the test.

#include "GuiTestUtil.h"
#include "RunFixture.h"

#include "process/HermeticityTestProcess.h"
#include "ui/UiText.h"
#include "ui/widgets/PressureChart.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// Status text of the window outside a test. The tests that run to an end compare against it to
// prove that the window has returned to its idle view.
const QString Idle = QStringLiteral("Статус:");
// Warnings of a refused start: 2202 for no range, 2203 for text that gives no usable number, 2204
// for a number that is not above zero. So "abc" and "1e39" get 2203, while "0" and "-0.5" get
// 2204.
const QString Refused2202 = QStringLiteral("Не выбран поддиапазон модуля давления!");
const QString Refused2203 = QStringLiteral("Не введено значение предела утечки давления!");
const QString Refused2204 =
    QStringLiteral("Значение предела утечки давления должно быть положительным!");

// Sets the process-wide default locale and puts back C at the end of the block, not the locale
// that was in force before, so scopes must not be nested. Declare it before the TLeakRun: the
// window is then built under the chosen locale and destroyed before the locale is reset.
class TLocaleScope {
public:
    explicit TLocaleScope(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// A system losing 0.2 % of its 400 kPa a minute, read without noise.
TSimModuleSpec Leaking() {
    // The expected numbers of the tests come from here: 0.2 % of 400 kPa is 0.8 kPa a minute, so a
    // two-minute test loses about 1.6 kPa.
    TSimModuleSpec m = TRunFixture::Module(400.0);
    m.Ranges[0].Urv = 600.0f;
    m.Ranges[0].Lrv = 0.0f;
    m.Pressure.ChangePerMinute = -0.2;
    m.Pressure.ChangeInPercent = true;
    return m;
}

// Drives one window through the stages of a leak test. The calls go in the order Connect,
// StartAndWait, Accept. The helpers return bool instead of using QVERIFY inside, because a failed
// QVERIFY leaves just the function it stands in and the test itself would carry on.
struct TLeakRun {
    explicit TLeakRun(const TSimModuleSpec& module = Leaking()) : F(module) {}

    // Fails also when the line connected but the tab did not open, so that later steps do not work
    // on a page that is not current.
    bool Connect() {
        if (!F.Connect())
            return false;
        F.ClickTab("tsHermeticityTest");
        return F.Pages()->currentWidget() == F.Page("tsHermeticityTest");
    }
    QString Label(const char* name) const { return F.Find<QLabel>(name)->text(); }
    QAbstractButton* StartStop() const {
        return F.Find<QAbstractButton>("btnHermeticityTestStartStop");
    }
    QAbstractButton* Activate() const {
        return F.Find<QAbstractButton>("btnHermeticityTestActivate");
    }
    TPressureChart* Chart() const { return F.Find<TPressureChart>("chtHermeticityPressureSeries"); }
    // Start, then tick until "Старт теста" is offered.
    bool StartAndWait() {
        // The && chain keeps the order: the click must settle and the process must be running
        // before the timer is ticked, otherwise the wait would tick a process that did not start.
        F.Click("btnHermeticityTestStartStop");
        return F.Settle() && F.Window->HermeticityProcess().Running() &&
               F.TickUntil(F.LeakTimer(), [this] { return Activate()->isEnabled(); });
    }
    // "Старт теста", then tick until the process accepted it.
    bool Accept() {
        // The click is a request. The process takes it up on a later tick, which is seen by
        // TestPhase turning true. StartAndWait has to come first, as it waits until this button is
        // enabled.
        F.Click("btnHermeticityTestActivate");
        return F.TickUntil(F.LeakTimer(),
                           [this] { return F.Window->HermeticityProcess().TestPhase(); });
    }

    TRunFixture F;
};

} // namespace

// Every test builds its own TLeakRun, so no configuration or reading passes from one to the next.
// Qt Test pairs limitChecks with limitChecks_data by name and runs it once for each row.
class TestHermeticityTab : public QObject {
    Q_OBJECT

private slots:
    void preparedAfterConnecting();
    void limitChecks_data();
    void limitChecks();
    void noRangeComesFirst();
    void keyFilter();
    void runToVerdict();
    void decimalsAndUnit();
    void stopDuringTest();
    void aReadingPaintsOnlyWhatChanged();
    void zeroStartPressureRefused();
};

void TestHermeticityTab::preparedAfterConnecting() {
    // The locale is the reason why the limit below is expected as "0,1" with a comma.
    const TLocaleScope comma(QStringLiteral("ru_RU"));
    TLeakRun run;
    QVERIFY(run.Connect());
    auto* ranges = run.F.Find<QComboBox>("cbbHermeticityModRange");
    QCOMPARE(ranges->count(), 1);
    QCOMPARE(ranges->itemText(0), QStringLiteral("1. 0.0 ... 600.0 кПа"));
    QCOMPARE(ranges->currentIndex(), 0);
    // Other tests rely on these starting values: three decimals shape the pressure texts, and a
    // test time of 2 gives the "02:00" and the two-minute verdict in runToVerdict.
    QCOMPARE(run.F.Find<QSpinBox>("udHermeticityPressureAccuracy")->value(), 3);
    QCOMPARE(run.F.Find<QSpinBox>("udHermeticityAverage")->value(), 1);
    QCOMPARE(run.F.Find<QSpinBox>("udHermeticityStartDelay")->value(), 0);
    QCOMPARE(run.F.Find<QSpinBox>("udHermeticityTestTime")->value(), 2);
    QCOMPARE(run.F.Find<QLineEdit>("edtHermeticityLeakLimit")->text(), QStringLiteral("0,1"));
    QCOMPARE(run.StartStop()->text(), QStringLiteral("Запустить"));
    QVERIFY(!run.Activate()->isEnabled());
}

void TestHermeticityTab::limitChecks_data() {
    // An empty message marks a row whose limit is accepted; its last column is then the text
    // expected in the store. In refused rows that column is left empty and is not looked at.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");
    QTest::newRow("zero") << "C"
                          << "0" << Refused2204 << QString();
    QTest::newRow("negative") << "C"
                              << "-0.5" << Refused2204 << QString();
    QTest::newRow("empty") << "C"
                           << "" << Refused2203 << QString();
    QTest::newRow("letters pasted") << "C"
                                    << "abc" << Refused2203 << QString();
    // 1e39 fits a double but is above the largest float, about 3.4e38. It must be refused as no
    // value and not be stored as infinity.
    QTest::newRow("beyond a float") << "C"
                                    << "1e39" << Refused2203 << QString();
    // The stored form has a point and six decimals whatever was typed: "1e-2" is 0.01 and becomes
    // "1.000000e-02". The next row shows that a comma in the input does not reach the store
    // either.
    QTest::newRow("exponent") << "C"
                              << "1e-2" << QString() << "1.000000e-02";
    QTest::newRow("comma locale") << "ru_RU"
                                  << "0,1" << QString() << "1.000000e-01";
    // A point is the decimal separator under every locale.
    QTest::newRow("a point under a comma locale") << "ru_RU"
                                                  << "0.05" << QString() << "5.000000e-02";
}

void TestHermeticityTab::limitChecks() {
    QFETCH(QString, locale);
    QFETCH(QString, limit);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    const TLocaleScope scope(locale);
    TLeakRun run;
    QVERIFY(run.Connect());
    auto* edit = run.F.Find<QLineEdit>("edtHermeticityLeakLimit");
    // setText does not go through key events, so text that the key filter would drop, such as
    // "abc", still arrives at the check made on start, as it does after a paste.
    edit->setText(limit);
    // Differs from the initial 2 on purpose: a refused start must leave 2 in the store, an
    // accepted one must leave 5.
    run.F.Find<QSpinBox>("udHermeticityTestTime")->setValue(5);
    run.F.Click("btnHermeticityTestStartStop");
    QVERIFY(run.F.Settle());
    TfrmMain& w = *run.F.Window;
    if (!message.isEmpty()) {
        // Comparing the whole list also proves that there was one warning and no second one. The
        // focus then has to be on the field to correct.
        QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
        QCOMPARE(w.focusWidget(), edit);
        QVERIFY(!w.HermeticityProcess().Running());
        // Nothing was written.
        QCOMPARE(w.ModuleData().GetInt("HermeticityTest.Config:TestTime"), 2);
        // The range was valid in these rows, yet it is not stored either: one bad field keeps the
        // whole configuration from being written.
        QVERIFY(!w.ModuleData().IsSet("HermeticityTest.Config:ModRangeIndex"));
        return;
    }
    QVERIFY(run.F.Prompts.Records.empty());
    QVERIFY(w.HermeticityProcess().Running());
    QCOMPARE(run.F.Text("HermeticityTest.Config:LeakLimit"), stored.toStdString());
    QCOMPARE(w.ModuleData().GetInt("HermeticityTest.Config:TestTime"), 5);
    // The stored index counts from zero, while the list text of the same range begins with "1.".
    QCOMPARE(run.F.Text("HermeticityTest.Config:ModRangeIndex"), std::string("0"));
}

void TestHermeticityTab::noRangeComesFirst() {
    TLeakRun run;
    QVERIFY(run.Connect());
    // Index -1 clears the selection of a combo box. The limit is made invalid as well, so the
    // single warning 2202 proves that the range is checked first and that the checking stops
    // there.
    run.F.Find<QComboBox>("cbbHermeticityModRange")->setCurrentIndex(-1);
    run.F.Find<QLineEdit>("edtHermeticityLeakLimit")->setText(QStringLiteral("-1"));
    run.F.Click("btnHermeticityTestStartStop");
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Warning), QStringList{Refused2202});
    QCOMPARE(run.F.Window->focusWidget(), run.F.Find<QWidget>("cbbHermeticityModRange"));
    QVERIFY(!run.F.Window->HermeticityProcess().Running());
}

void TestHermeticityTab::keyFilter() {
    const TLocaleScope comma(QStringLiteral("ru_RU"));
    TLeakRun run;
    QVERIFY(run.Connect());
    auto* edit = run.F.Find<QLineEdit>("edtHermeticityLeakLimit");
    edit->clear();
    edit->setFocus();
    // keyClicks sends real key events, which the filter sees. From "1a5,2e-1 x" the letters a and
    // x and the space are dropped; digits, the comma, the exponent e and the minus stay.
    QTest::keyClicks(edit, QStringLiteral("1a5,2e-1 x"));
    QCOMPARE(edit->text(), QStringLiteral("15,2e-1"));
    // Editing keys must pass the filter too. What remains, "15,2e-", is not a complete number, so
    // the filter has to accept unfinished input and leave the judgement to the check on start.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("15,2e-"));
    // A typed point becomes the separator: "0.05" is not a limit a hundred times larger.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("0.05"));
    QCOMPARE(edit->text(), QStringLiteral("0,05"));
}

void TestHermeticityTab::runToVerdict() {
    // Follows one test through its stages: started, waiting for the operator, accepted, finished.
    // Time moves with the ticks, so two minutes of testing need no real waiting of that length.
    TLeakRun run;
    QVERIFY(run.Connect());
    TfrmMain& w = *run.F.Window;
    run.F.Click("btnHermeticityTestStartStop");
    QVERIFY(run.F.Settle());
    QVERIFY(w.HermeticityProcess().Running());
    // One button both starts and stops, so its text is what tells the operator which of the two a
    // click will do.
    QCOMPARE(run.StartStop()->text(), QStringLiteral("Прервать"));
    QVERIFY(!run.F.Find<QGroupBox>("grpHermeticityTestConfigParams")->isEnabled());
    QCOMPARE(w.StatusText(), QStringLiteral("Статус: Тест герметичности системы..."));
    QVERIFY(!run.Activate()->isEnabled());
    // The tab cannot be left during the test.
    run.F.ClickTab("tsConnect");
    QCOMPARE(run.F.Pages()->currentWidget(), run.F.Page("tsHermeticityTest"));
    // The refused change of tab is answered by one information prompt. It is counted apart from
    // the warnings, which must still be absent at the end.
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Information).size(), 1);

    // Waiting for the operator: "Старт теста" offered, the pressure and the chart shown.
    QVERIFY(run.F.TickUntil(run.F.LeakTimer(), [&] { return run.Activate()->isEnabled(); }));
    // Two more readings put at least two points on the chart, so that the drop to one or none
    // after acceptance shows a real restart.
    QVERIFY(run.F.Tick(run.F.LeakTimer()));
    QVERIFY(run.F.Tick(run.F.LeakTimer()));
    QVERIFY(run.Chart()->Count() >= 2);
    QCOMPARE(run.Label("lblHermeticityCurrPressureUnits"), QStringLiteral("кПа"));
    QVERIFY(run.Label("lblHermeticityCurrPressure").startsWith(QStringLiteral("399.")));

    // Accepted (notice 2): the button goes, the chart starts again.
    QVERIFY(run.Accept());
    QVERIFY(!run.Activate()->isEnabled());
    QVERIFY(run.Chart()->Count() <= 1);
    QCOMPARE(run.Label("lblHermeticityTimeLeft"), QStringLiteral("02:00"));
    const QString start = run.Label("lblHermeticityStartPressure");
    // Compares the label with the stored pressure in three decimals, the accuracy set by default.
    QCOMPARE(start, FormatFixed(w.ModuleData().GetFloat("HermeticityTest.Data:StartPressure"), 3));

    // Two minutes of ticks: the verdict.
    QVERIFY(run.F.TickUntil(
        run.F.LeakTimer(), [&] { return !w.HermeticityProcess().Running(); }, 130));
    // Running turns false after an error too; the code is what separates a completed test from an
    // aborted one.
    QCOMPARE(w.HermeticityProcess().ErrorCode(), std::uint8_t(THermeticityTestProcess::ecDone));
    // The verdict is worked out again from the stored pressures, two minutes and the default
    // limit. From 400 to about 398.4 kPa is 0.4 % in two minutes, or 0.2 % a minute, which is
    // above 0.1.
    const TLeakVerdict verdict = LeakVerdict(
        float(w.ModuleData().GetFloat("HermeticityTest.Data:StartPressure")),
        float(w.ModuleData().GetFloat("HermeticityTest.Data:CurrentPressure")), 2, 0.1f);
    QCOMPARE(verdict.TextId, 2058);
    QCOMPARE(run.Label("lblHermeticityStatus"), QString::fromStdString(verdict.Text));
    // The text is also pinned literally, since the comparison above would still hold if
    // LeakVerdict itself changed.
    QCOMPARE(run.Label("lblHermeticityStatus"),
             QStringLiteral("Система негерметична. Утечка: 0.200 %/мин."));
    QCOMPARE(run.Label("lblHermeticityTimeLeft"), QStringLiteral("00:00"));
    // The idle view; the values and the chart stay until the next start.
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(run.StartStop()->text(), QStringLiteral("Запустить"));
    QVERIFY(!run.Activate()->isEnabled());
    QVERIFY(run.F.Find<QGroupBox>("grpHermeticityTestConfigParams")->isEnabled());
    QCOMPARE(run.Label("lblHermeticityStartPressure"), start);
    // The change is about -1.6 kPa, the sign showing a loss.
    QVERIFY(run.Label("lblHermeticityDeltaPressure").startsWith(QStringLiteral("-1.")));
    // The chart must cover the test phase with 120 points or more, and the 1.6 kPa drop must just
    // exceed the 1.5 asked for below.
    QVERIFY(run.Chart()->Count() >= 120);
    QVERIFY(run.Chart()->MaxY() - run.Chart()->MinY() > 1.5);
    QVERIFY(run.F.Prompts.Texts(TPromptRecord::Warning).isEmpty());
}

void TestHermeticityTab::decimalsAndUnit() {
    TSimModuleSpec module = Leaking();
    module.Ranges[0].UnitsCode = 1; // MPa: the readings come in MPa
    // 0.6 MPa equals the 600 kPa of the other tests, so the same pressure is measured and just its
    // unit changes.
    module.Ranges[0].Urv = 0.6f;
    TLeakRun run(module);
    QVERIFY(run.Connect());
    // Has to be set before the start, as the configuration group is disabled while a test runs.
    run.F.Find<QSpinBox>("udHermeticityPressureAccuracy")->setValue(4);
    QVERIFY(run.StartAndWait());
    QVERIFY(run.F.Tick(run.F.LeakTimer()));
    QCOMPARE(run.Label("lblHermeticityCurrPressureUnits"), QStringLiteral("МПа"));
    const QString current = run.Label("lblHermeticityCurrPressure");
    // Six characters are one digit, the point and four decimals. With the default accuracy of
    // three there would be five.
    QCOMPARE(current.size(), 6); // 0.3999
    QVERIFY(current.startsWith(QStringLiteral("0.")));
}

void TestHermeticityTab::stopDuringTest() {
    TLeakRun run;
    QVERIFY(run.Connect());
    TfrmMain& w = *run.F.Window;
    QVERIFY(run.StartAndWait());
    QVERIFY(run.Accept());
    // Five ticks bring the process well into the test phase but far from the end of its two
    // minutes, so the end seen below comes from the click.
    for (int i = 0; i < 5; ++i)
        QVERIFY(run.F.Tick(run.F.LeakTimer()));
    run.F.Click("btnHermeticityTestStartStop");
    QVERIFY(run.F.TickUntil(
        run.F.LeakTimer(), [&] { return !w.HermeticityProcess().Running(); }, 3));
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(run.StartStop()->text(), QStringLiteral("Запустить"));
    QVERIFY(!run.Activate()->isEnabled());
    QVERIFY(run.F.Find<QGroupBox>("grpHermeticityTestConfigParams")->isEnabled());
    // The label must repeat the stored status. The check for text after it is needed because two
    // empty strings would also compare equal.
    QCOMPARE(run.Label("lblHermeticityStatus"),
             QString::fromStdString(run.F.Text("HermeticityTest.Data:ProcessStatus")));
    QVERIFY(!run.Label("lblHermeticityStatus").isEmpty());
    // A stop asked for by the operator is not a fault and must raise no prompt.
    QVERIFY(run.F.Prompts.Records.empty());
    // The next start clears the display.
    QVERIFY(!run.Label("lblHermeticityStartPressure").isEmpty());
    run.F.Click("btnHermeticityTestStartStop");
    QVERIFY(run.F.Settle());
    QVERIFY(w.HermeticityProcess().Running());
    // The old values go as soon as the process runs, before any timer tick has brought a new
    // reading.
    QVERIFY(run.Label("lblHermeticityStartPressure").isEmpty());
    QVERIFY(run.Label("lblHermeticityStatus") != QStringLiteral("<none>"));
    QCOMPARE(run.Chart()->Count(), std::size_t(0));
}

// A reading of the test repaints its values, the remaining time and the chart, nothing else: no
// layout pass (which would repaint the whole page through the tab widget) and no repaint of the
// whole window.
void TestHermeticityTab::aReadingPaintsOnlyWhatChanged() {
    // Some ticks come first, so that the start pressure and the units are already on display and
    // one more tick is an ordinary reading.
    TLeakRun run;
    QVERIFY(run.Connect());
    QVERIFY(run.StartAndWait());
    QVERIFY(run.Accept());
    for (int i = 0; i < 3; ++i)
        QVERIFY(run.F.Tick(run.F.LeakTimer()));
    const QString current = run.Label("lblHermeticityCurrPressure");
    const QString left = run.Label("lblHermeticityTimeLeft");
    const std::size_t points = run.Chart()->Count();

    // Created after the first ticks, to record the effect of the one reading that follows.
    TPaintRecorder recorder(run.F.Window.get());
    QStringList changing;
    for (const char* name :
         {"lblHermeticityStartPressure", "lblHermeticityStartPressureUnits",
          "lblHermeticityCurrPressure", "lblHermeticityCurrPressureUnits",
          "lblHermeticityDeltaPressure", "lblHermeticityDeltaPressureUnits",
          "lblHermeticityTimeLeft", "lblHermeticityStatus", "chtHermeticityPressureSeries"})
        changing << QString::fromLatin1(name);
    // The permitted area is taken before the tick. Subtracting it from what was painted must leave
    // nothing.
    const QRegion area = recorder.AreaOf(changing);
    QVERIFY(run.F.Tick(run.F.LeakTimer()));
    // Qt queues repaints and layout requests, so the events have to be processed before the
    // recorder can be judged.
    QCoreApplication::processEvents();

    // Proves that the reading did change the display; without this the checks for excess painting
    // would pass on a tick that did nothing.
    QVERIFY(run.Label("lblHermeticityCurrPressure") != current);
    QVERIFY(run.Label("lblHermeticityTimeLeft") != left);
    QCOMPARE(run.Chart()->Count(), points + 1);
    QVERIFY(recorder.PaintedWidgets.contains(QStringLiteral("lblHermeticityTimeLeft")));
    QVERIFY2((recorder.Painted - area).isEmpty(),
             qPrintable(recorder.PaintedWidgets.join(QLatin1Char(' '))));
    QVERIFY2(recorder.LayoutRequests.isEmpty(),
             qPrintable(recorder.LayoutRequests.join(QLatin1Char(' '))));
    for (const QString& name : changing) {
        // The list also holds the name of the chart, which is not a QLabel, hence the null test.
        // The temporary from toLatin1 lives to the end of the statement, long enough for the
        // lookup.
        const QLabel* label = run.F.Find<QLabel>(name.toLatin1().constData());
        // As no layout pass follows a reading, a label must already be wide enough for its new
        // text. Wrapping labels are left out because they can use a further line instead.
        if (label && !label->wordWrap())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name));
    }
}

void TestHermeticityTab::zeroStartPressureRefused() {
    // A gauge module open to the air: the test is refused when it would begin, with a warning
    // that says why, not after the test time with a line fault.
    TSimModuleSpec module = TRunFixture::Module(0.0);
    TLeakRun run(module);
    QVERIFY(run.Connect());
    TfrmMain& w = *run.F.Window;
    QVERIFY(run.StartAndWait());
    QVERIFY(run.F.Tick(run.F.LeakTimer())); // a reading to start from
    QCOMPARE(run.Label("lblHermeticityCurrPressure"), QStringLiteral("0.000"));
    // "Старт теста" from the keyboard.
    QTest::keyClick(run.Activate(), Qt::Key_Space);
    QVERIFY(run.F.TickUntil(
        run.F.LeakTimer(), [&] { return !w.HermeticityProcess().Running(); }, 2));
    // The code tells the refusal from a line fault, and the limit of two ticks above shows that it
    // comes at once and not after the test time.
    QCOMPARE(w.HermeticityProcess().ErrorCode(),
             std::uint8_t(THermeticityTestProcess::ecStartPressureUnusable));
    QCOMPARE(run.F.Prompts.Texts(TPromptRecord::Warning),
             QStringList{QStringLiteral("Тест герметичности не выполнен: исходное давление равно "
                                        "нулю или недостоверно!\nПодайте в систему "
                                        "испытательное давление и запустите тест снова.")});
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(run.StartStop()->text(), QStringLiteral("Запустить"));
    QVERIFY(!run.Activate()->isEnabled());
    QVERIFY(run.F.Find<QGroupBox>("grpHermeticityTestConfigParams")->isEnabled());
    QCOMPARE(run.Label("lblHermeticityStatus"),
             QStringLiteral("Процесс прерван из-за возникшей ошибки."));
    // The start pressure and the remaining time belong to an accepted test, so after a refusal
    // both stay empty.
    QVERIFY(run.Label("lblHermeticityStartPressure").isEmpty());
    QVERIFY(run.Label("lblHermeticityTimeLeft").isEmpty());
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the output of moc
// has to be included after it.
BAROSKAN_GUI_TEST_MAIN(TestHermeticityTab)
#include "tst_hermeticitytab.moc"
