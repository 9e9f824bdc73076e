// The window when its line vanishes in the middle of a run and comes back under the same link
// (a USB adapter pulled out and plugged in again), over pseudo-terminals served by baroskan-sim:
// the measurement and the verification say the port was lost, keep what they have, wait for the
// port and go on; the leak test ends with its own message. The processes' timers and the port
// wait's are ticked by hand; only the exchanges over the line take real time.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "process/MeasuredDataContainer.h"
#include "resources/StringTable.h"
#include "support/ReturningLine.h"
#include "verification/VerificationRun.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// A steady module without noise at address 2 of a -04 line: its readings settle at once.
const QString Scenario = QStringLiteral(
    R"({"modules": [{"address": 2, "serial": "0412399", "devType": 32, "accuracy": 0.25,
        "ranges": [{"units": 0, "lrv": 0, "urv": 400}], "pressure": {"level": 200}}]})");

class TLineFixture : public TWindowFixture {
public:
    TLineFixture() : Line(Scenario) {}

    TManualProcessTimer& LeakTimer() const { return *Timers.at(0); }
    TManualProcessTimer& CheckTimer() const { return *Timers.at(1); }
    TManualProcessTimer& PortTimer() const { return *Timers.at(2); }

    // Connects through the link, as an operator types a /dev/serial/by-id path.
    bool Connect() {
        if (!Line.PlugIn())
            return false;
        Open();
        QComboBox* box = Find<QComboBox>("cbbPort");
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), Line.Link());
        return SearchAndConnect(0);
    }
    // The reopened line takes a few more ticks than a run's usual step.
    bool TickUntil(TManualProcessTimer& timer, const std::function<bool()>& done, int max = 30) {
        return TWindowFixture::TickUntil(timer, done, max);
    }
    // The measurement started from its tab until it has drawn more than `after` points.
    bool Measure(std::size_t after) {
        ClickTab("tsCheck");
        Click("btnCheckStartStop");
        return Settle() &&
               TickUntil(CheckTimer(), [&] { return Window->SeriesData().Count() > after; });
    }
    QString Label(const char* name) const { return Find<QLabel>(name)->text(); }
    QString LostText() const { return QString::fromStdString(ResString(4654)).arg(Line.Link()); }
    // Pulls the line out during a run of timer's process; true once the window has seen it.
    bool PullOut(TManualProcessTimer& timer) {
        Line.PullOut();
        return TickUntil(timer, [this] {
            return !Window->CheckProcess().Running() && !Window->HermeticityProcess().Running();
        });
    }
    // Plugs the line in again and lets the wait find it.
    bool PlugIn() {
        if (!Line.PlugIn())
            return false;
        return TickUntil(
            PortTimer(), [this] { return Window->CheckProcess().Running(); }, 5);
    }

    TReturningLine Line;
};

std::vector<TMeasurePoint> Points(const TMeasuredDataContainer& data) {
    std::vector<TMeasurePoint> points;
    for (std::size_t i = 0; i < data.Count(); ++i) {
        TMeasurePoint p{};
        data.GetPoint(i, p);
        points.push_back(p);
    }
    return points;
}

} // namespace

class TestPortReturn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void measurementWaitsAndGoesOn();
    void measurementWaitStoppedByTheOperator();
    void verificationKeepsItsPointsAndGoesOn();
    void verificationWaitEndedByTheOperator_data();
    void verificationWaitEndedByTheOperator();
    void leakTestEndsWithItsMessage();
};

void TestPortReturn::measurementWaitsAndGoesOn() {
    TLineFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    QVERIFY(f.Measure(2));
    f.Click("btnCheckFixTblPoint");
    QCOMPARE(w.TableData().Count(), std::size_t(1));
    const std::vector<TMeasurePoint> before = Points(w.SeriesData());

    QVERIFY(f.PullOut(f.CheckTimer()));
    // Said where the operator looks, no message box in the way; the run still counts as going.
    QCOMPARE(w.StatusText(), f.LostText());
    QCOMPARE(f.Label("lblCheckModStatus"), f.LostText());
    QCOMPARE(f.Find<QPushButton>("btnCheckStartStop")->text(),
             QString::fromStdString(ResString(3006)));
    QVERIFY(f.Prompts.Records.empty());
    QVERIFY(!w.Communicator().IsOpen());
    // Everything measured is kept, the line broken where the readings stopped.
    std::vector<TMeasurePoint> lost = Points(w.SeriesData());
    QCOMPARE(lost.size(), before.size() + 1);
    QVERIFY(std::isnan(lost.back().Pressure));
    QCOMPARE(w.TableData().Count(), std::size_t(1));
    // The tab is held while the run waits, as while it measures.
    f.ClickTab("tsDevInfo");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
    QTest::keyClick(f.Pages()->currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
    f.Prompts.Records.clear();
    // Tried every period while the port is away; nothing else happens.
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.Tick(f.PortTimer()));
    QVERIFY(f.PortTimer().Enabled());
    QVERIFY(!w.CheckProcess().Running());
    QCOMPARE(w.SeriesData().Count(), lost.size());

    QVERIFY(f.PlugIn());
    QVERIFY(!f.PortTimer().Enabled());
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return w.SeriesData().Count() >= lost.size() + 2; }));
    const std::vector<TMeasurePoint> after = Points(w.SeriesData());
    // No point lost or changed, the gap, then readings again.
    for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].Time, before[i].Time);
        QCOMPARE(after[i].Pressure, before[i].Pressure);
    }
    QVERIFY(std::isnan(after[before.size()].Pressure));
    for (std::size_t i = before.size() + 1; i < after.size(); ++i)
        QCOMPARE(after[i].Pressure, 200.0f);
    QCOMPARE(w.TableData().Count(), std::size_t(1));
    QCOMPARE(w.StatusText(), QString::fromStdString(ResString(2004)));
    QVERIFY(f.Prompts.Records.empty());
    f.Click("btnCheckStartStop");
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return !w.CheckProcess().Running(); }));
}

// The stop button ends the wait: the tab idle, nothing more tried, the port reopened only by
// the next start.
void TestPortReturn::measurementWaitStoppedByTheOperator() {
    TLineFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    QVERIFY(f.Measure(0));
    QVERIFY(f.PullOut(f.CheckTimer()));
    QVERIFY(f.PortTimer().Enabled());
    f.Click("btnCheckStartStop");
    QVERIFY(!f.PortTimer().Enabled());
    QCOMPARE(f.Find<QPushButton>("btnCheckStartStop")->text(),
             QString::fromStdString(ResString(3005)));
    QCOMPARE(w.StatusText(), QString::fromStdString(ResString(2000)));
    QVERIFY(!w.AnyProcessRunning());
    f.ClickTab("tsDevInfo");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsDevInfo"));
    QVERIFY(f.Prompts.Records.empty());
    // Back, and started again: the run opens the port afresh.
    QVERIFY(f.Line.PlugIn());
    QVERIFY(f.Measure(w.SeriesData().Count() + 1));
    QVERIFY(f.Prompts.Records.empty());
}

void TestPortReturn::verificationKeepsItsPointsAndGoesOn() {
    TLineFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Prompts.OnEnterValue = [](TfrmEnteringValue&) { return true; }; // the proposed nominal
    const auto run = [&]() -> const TVerificationRun* {
        const auto& v = w.Verification();
        return v && v->AsFound ? &*v->AsFound : nullptr;
    };
    const auto settled = [&] { return run() && run()->Settled(); };
    f.Click("btnVerifyStartStop");
    QVERIFY(f.Settle());
    QVERIFY(w.VerificationRunning());
    QVERIFY(f.TickUntil(f.CheckTimer(), settled));
    f.Click("btnVerifyRecordPoint");
    QCOMPARE(run()->CurrentIndex(), std::size_t(1));
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return run()->HasReading(); }));

    QVERIFY(f.PullOut(f.CheckTimer()));
    QVERIFY(w.VerificationRunning());
    QCOMPARE(w.StatusText(), f.LostText());
    QCOMPARE(f.Label("lblVerifySettle"), f.LostText());
    QCOMPARE(run()->CurrentIndex(), std::size_t(1));
    QCOMPARE(run()->Points().size(), std::size_t(1));
    // The readings gathered for the point before the loss do not count after it.
    QVERIFY(!run()->HasReading());
    // No reading, nothing to record.
    const std::size_t prompts = f.Prompts.Records.size();
    f.Click("btnVerifyRecordPoint");
    QCOMPARE(run()->Points().size(), std::size_t(1));
    f.ClickTab("tsCheck");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsVerification"));
    f.Prompts.Records.resize(prompts);

    QVERIFY(f.PlugIn());
    QVERIFY(f.TickUntil(f.CheckTimer(), settled));
    f.Click("btnVerifyRecordPoint");
    QCOMPARE(run()->CurrentIndex(), std::size_t(2));
    QCOMPARE(run()->Points().size(), std::size_t(2));
    f.Click("btnVerifyStartStop");
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return !w.VerificationRunning(); }));
    // The run kept both points through the loss.
    QCOMPARE(run()->Points().size(), std::size_t(2));
    for (const auto& record : f.Prompts.Records)
        QVERIFY2(record.Kind != TPromptRecord::Warning, qPrintable(record.Text));
}

void TestPortReturn::verificationWaitEndedByTheOperator_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("stopped") << "btnVerifyStartStop";
    // The last point skipped while nothing measures: the run must end all the same.
    QTest::newRow("every point left skipped") << "btnVerifySkipPoint";
}

// The operator ends the run while the port is away: it ends as a run ends, with the point it
// recorded kept, and nothing waits any more.
void TestPortReturn::verificationWaitEndedByTheOperator() {
    QFETCH(QString, button);
    TLineFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsVerification");
    f.Prompts.OnEnterValue = [](TfrmEnteringValue&) { return true; };
    const auto run = [&]() -> const TVerificationRun* {
        const auto& v = w.Verification();
        return v && v->AsFound ? &*v->AsFound : nullptr;
    };
    f.Click("btnVerifyStartStop");
    QVERIFY(f.Settle());
    QVERIFY(f.TickUntil(f.CheckTimer(), [&] { return run() && run()->Settled(); }));
    f.Click("btnVerifyRecordPoint");
    QCOMPARE(run()->Points().size(), std::size_t(1));
    QVERIFY(f.PullOut(f.CheckTimer()));
    QVERIFY(w.VerificationRunning());
    for (int i = 0; i < 30 && w.VerificationRunning(); ++i) {
        f.Click(button.toLatin1().constData());
        QVERIFY(WaitFor([] { return true; }));
    }
    QVERIFY(!w.VerificationRunning());
    QVERIFY(!f.PortTimer().Enabled());
    QVERIFY(!w.AnyProcessRunning());
    QCOMPARE(w.StatusText(), QString::fromStdString(ResString(2000)));
    QVERIFY(!run()->Points().front().Skipped);
    QVERIFY(w.VerificationHistoryId() > 0);
    f.ClickTab("tsCheck");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
}

// The verdict would span the time without readings: the test ends, with its own message, and
// waits for nothing.
void TestPortReturn::leakTestEndsWithItsMessage() {
    TLineFixture f;
    QVERIFY(f.Connect());
    TfrmMain& w = *f.Window;
    f.ClickTab("tsHermeticityTest");
    f.Click("btnHermeticityTestStartStop");
    QVERIFY(f.Settle());
    QVERIFY(f.TickUntil(f.LeakTimer(), [&] {
        return f.Find<QPushButton>("btnHermeticityTestActivate")->isEnabled();
    }));
    f.Click("btnHermeticityTestActivate");
    QVERIFY(f.TickUntil(
        f.LeakTimer(), [&] { return w.ModuleData().IsSet("HermeticityTest.Data:StartPressure"); }));
    QVERIFY(f.PullOut(f.LeakTimer()));
    QCOMPARE(f.Prompts.Records.size(), std::size_t(1));
    QCOMPARE(f.Prompts.Records[0].Kind, TPromptRecord::Warning);
    QCOMPARE(f.Prompts.Records[0].Text, QString::fromStdString(ResString(4655)).arg(f.Line.Link()));
    QVERIFY(!f.PortTimer().Enabled());
    QVERIFY(!w.Communicator().IsOpen());
    QVERIFY(!w.AnyProcessRunning());
    QCOMPARE(f.Find<QPushButton>("btnHermeticityTestStartStop")->text(),
             QString::fromStdString(ResString(3003)));
    // Back again: a new test opens the port afresh.
    QVERIFY(f.Line.PlugIn());
    f.Click("btnHermeticityTestStartStop");
    QVERIFY(f.Settle());
    QVERIFY(f.TickUntil(f.LeakTimer(), [&] {
        return f.Find<QPushButton>("btnHermeticityTestActivate")->isEnabled();
    }));
    QCOMPARE(f.Prompts.Records.size(), std::size_t(1));
}

QTEST_MAIN(TestPortReturn)
#include "tst_portreturn.moc"
