// The demo as an operator launches it: the real one-second timers and the system clock, the
// simulated line in real time, search, connect, a measurement and a leak test under way, and the
// window closed while they run (they end with the window). scripts/stress-start runs this
// executable a few hundred times under the sanitizers beside a CPU load.

#include "GuiTestUtil.h"

#include "comm/SimBytePort.h"
#include "sim/SimScenario.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>

#include <memory>

namespace {

// Notes the hand-back of a finished exchange to the window's thread.
class TDeliverySpy : public QObject {
public:
    explicit TDeliverySpy(QObject* messageWindow) : FTarget(messageWindow) {
        FTarget->installEventFilter(this);
    }
    // The window, and the target with it, may be gone first.
    ~TDeliverySpy() override {
        if (FTarget)
            FTarget->removeEventFilter(this);
    }
    bool Seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == TRSCommMessageWindow::TransactionDoneEventType())
            Seen = true;
        return false;
    }

private:
    QPointer<QObject> FTarget;
};

} // namespace

class TestDemoStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closeWhileRunning_data();
    void closeWhileRunning();
};

void TestDemoStart::closeWhileRunning_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("measurement") << "tsCheck";
    QTest::newRow("leak test") << "tsHermeticityTest";
}

void TestDemoStart::closeWhileRunning() {
    QFETCH(QString, page);
    TTempSettings settings;
    TRecordingPrompts prompts;
    TSimScenario scenario;
    SimBuiltInScenario("demo", scenario);
    TMainWindowSetup setup;
    setup.SimLine = std::make_shared<TSimLine>(scenario);
    setup.PortList = [](std::vector<std::string>& list) { list.clear(); };
    auto window = std::make_unique<TfrmMain>(setup);
    TfrmMain& w = *window;
    w.SetPrompts(&prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const auto find = [&w](const char* name) {
        return w.findChild<QAbstractButton*>(QString::fromLatin1(name));
    };
    find("btnConnectTest")->click();
    QVERIFY(WaitFor([&] { return !w.SearchProcess().Running(); }));
    auto* places = w.findChild<QListWidget*>(QStringLiteral("lstModPlace"));
    QVERIFY(places->count() > 0);
    places->setCurrentRow(0);
    find("btnConnect")->click();
    QVERIFY(WaitFor([&] { return !w.InfoProcess().Running(); }));
    QCOMPARE(int(w.ConnectState()), 2);

    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("pgcModes"));
    pages->setCurrentWidget(w.findChild<QWidget*>(page));
    const bool check = page == QLatin1String("tsCheck");
    find(check ? "btnCheckStartStop" : "btnHermeticityTestStartStop")->click();
    const auto running = [&] {
        return check ? w.CheckProcess().Running() : w.HermeticityProcess().Running();
    };
    QVERIFY(running());
    // A reading on the way or just delivered when the window goes. An exchange with the
    // simulated line can start and be delivered within one pass of the event loop, unseen by a
    // poll of the pending flag, so a delivery is caught as it arrives as well.
    TDeliverySpy delivered(w.Communicator().MessageWindow());
    const bool exchanging =
        WaitFor([&] { return w.Communicator().CommandPending() || delivered.Seen; });
    QStringList said;
    for (const auto& record : prompts.Records)
        said << record.Text;
    QVERIFY2(exchanging, qPrintable(said.join('\n')));
    QVERIFY(running());
    w.close();
    window.reset();
    QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
}

BAROSKAN_GUI_TEST_MAIN(TestDemoStart)
#include "tst_demostart.moc"
