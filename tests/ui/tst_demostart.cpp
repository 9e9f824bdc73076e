// The demo as an operator launches it: the real one-second timers and the system clock, the
// simulated line in real time, search, connect, a measurement and a leak test under way, and the
// window closed while they run (they end with the window). scripts/stress-start runs this
// executable a few hundred times under the sanitizers beside a CPU load.

#include "GuiTestUtil.h"

#include "comm/SimBytePort.h"
#include "sim/SimScenario.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QTabWidget>

#include <memory>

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
    // A reading on the way or just delivered when the window goes.
    QVERIFY(WaitFor([&] { return w.Communicator().CommandPending(); }));
    QVERIFY(running());
    w.close();
    window.reset();
    QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
}

BAROSKAN_GUI_TEST_MAIN(TestDemoStart)
#include "tst_demostart.moc"
