// Changing pages as the operator can: the keys of the tab widget and of a focused tab bar, the
// mouse wheel over the tab bar, and activation from the program. Hidden pages must stay out of
// reach by every one of them, and nothing may open the port while the window is not connected.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QWheelEvent>

#include <functional>

namespace {

// One way of asking for another page.
struct TPageChange {
    const char* Name;
    std::function<void(TWindowFixture&)> Do;
};

// Keys go through the window system to whatever has the focus, as typed keys do.
void Type(TWindowFixture& f, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = f.Window->focusWidget();
    if (!target)
        target = f.Window.get();
    QTest::keyClick(target, key, modifiers);
}

// The keys in the current page, as a control there that leaves them to the page passes them
// on (the tab widget takes Ctrl+Tab and Ctrl+Shift+Tab from its pages).
TPageChange PageKey(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return {name, [key, modifiers](TWindowFixture& f) {
                QTest::keyClick(f.Pages()->currentWidget(), key, modifiers);
            }};
}

// The focus on the tab bar itself, then the keys.
TPageChange BarKey(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    return {name, [key, modifiers](TWindowFixture& f) {
                f.Pages()->tabBar()->setFocus(Qt::TabFocusReason);
                Type(f, key, modifiers);
            }};
}

TPageChange Wheel(const char* name, int delta) {
    return {name, [delta](TWindowFixture& f) {
                QTabBar* bar = f.Pages()->tabBar();
                const QPointF pos = bar->tabRect(0).center();
                QWheelEvent event(pos, bar->mapToGlobal(pos), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(bar, &event);
            }};
}

std::vector<TPageChange> AllPageChanges() {
    return {
        PageKey("Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier),
        PageKey("Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier),
        PageKey("Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier),
        PageKey("Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier),
        BarKey("bar Right", Qt::Key_Right, Qt::NoModifier),
        BarKey("bar Left", Qt::Key_Left, Qt::NoModifier),
        BarKey("bar End", Qt::Key_End, Qt::NoModifier),
        BarKey("bar Home", Qt::Key_Home, Qt::NoModifier),
        BarKey("bar Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier),
        Wheel("wheel down", -120),
        Wheel("wheel up", 120),
        {"program: index",
         [](TWindowFixture& f) { f.Pages()->setCurrentIndex(f.Pages()->count() - 1); }},
        {"program: information page",
         [](TWindowFixture& f) { f.Pages()->setCurrentWidget(f.Page("tsDevInfo")); }},
        {"program: leak test page",
         [](TWindowFixture& f) { f.Pages()->setCurrentWidget(f.Page("tsHermeticityTest")); }},
        {"program: verification page",
         [](TWindowFixture& f) { f.Pages()->setCurrentWidget(f.Page("tsVerification")); }},
    };
}

} // namespace

class TestPageKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ShownExceptions().clear(); }
    void hiddenPagesOutOfReach_data();
    void hiddenPagesOutOfReach();
    void connectedPagesFollowTheKeys();
    void runningPageKeepsTheKeys_data();
    void runningPageKeepsTheKeys();
    void noProcessOpensThePortWhileDisconnected_data();
    void noProcessOpensThePortWhileDisconnected();
};

void TestPageKeys::hiddenPagesOutOfReach_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("afterDisconnect");
    const std::vector<TPageChange> changes = AllPageChanges();
    for (int i = 0; i < int(changes.size()); ++i) {
        QTest::addRow("never connected, %s", changes[i].Name) << i << false;
        QTest::addRow("after disconnect, %s", changes[i].Name) << i << true;
    }
}

void TestPageKeys::hiddenPagesOutOfReach() {
    QFETCH(int, change);
    QFETCH(bool, afterDisconnect);
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QApplication::setActiveWindow(&w);
    if (afterDisconnect) {
        f.SelectPort("SIM");
        QVERIFY(f.SearchAndConnect(0));
        f.ClickTab("tsHermeticityTest");
        f.ClickTab("tsConnect");
        f.Click("btnConnect");
        QVERIFY(WaitFor([&] { return w.ConnectState() == 0; }));
    }
    QCOMPARE(f.VisiblePages(), QStringList{QStringLiteral("tsConnect")});

    // Twice, so that a change that reached a hidden page would be followed from there.
    for (int i = 0; i < 2; ++i) {
        AllPageChanges().at(std::size_t(change)).Do(f);
        QCoreApplication::processEvents();
        QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    }
    QCOMPARE(f.VisiblePages(), QStringList{QStringLiteral("tsConnect")});
    QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
    QVERIFY(f.Prompts.Records.empty());
    QVERIFY(!w.Communicator().IsOpen());
}

// Connected, every page can be reached from the keyboard, and the keys go round in order.
void TestPageKeys::connectedPagesFollowTheKeys() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QApplication::setActiveWindow(&w);
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    const QStringList order = {"tsConnect", "tsDevInfo", "tsCheck", "tsHermeticityTest",
                               "tsVerification"};
    QCOMPARE(f.VisiblePages(), order);
    const TPageChange next = PageKey("Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier);
    const TPageChange previous =
        PageKey("Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 1; i <= order.size(); ++i) {
        next.Do(f);
        QCOMPARE(f.Pages()->currentWidget()->objectName(), order.at(i % order.size()));
    }
    for (int i = order.size() - 1; i >= 0; --i) {
        previous.Do(f);
        QCOMPARE(f.Pages()->currentWidget()->objectName(), order.at(i));
    }
    BarKey("bar Right", Qt::Key_Right, Qt::NoModifier).Do(f);
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsDevInfo"));
    BarKey("bar Left", Qt::Key_Left, Qt::NoModifier).Do(f);
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
    QVERIFY(f.Prompts.Records.empty());
}

void TestPageKeys::runningPageKeepsTheKeys_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("page");
    const std::vector<TPageChange> changes = AllPageChanges();
    for (const char* page : {"tsCheck", "tsVerification"})
        for (int i = 0; i < int(changes.size()); ++i)
            QTest::addRow("%s, %s", page, changes[i].Name) << i << QString::fromLatin1(page);
}

// While the measurement runs, for its own tab or for a verification, the page cannot be left by
// any means; a refused change says why.
void TestPageKeys::runningPageKeepsTheKeys() {
    QFETCH(int, change);
    QFETCH(QString, page);
    const QByteArray pageName = page.toLatin1();
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QApplication::setActiveWindow(&w);
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    f.ClickTab(pageName.constData());
    if (page == "tsCheck") {
        f.Click("btnCheckStartStop");
    } else {
        f.Find<QAbstractButton>("rbVerifyPermOperator")->click();
        f.Find<QLineEdit>("edtVerifyPermValue")->setText(QStringLiteral("0.1"));
        f.Click("btnVerifyStartStop");
        QVERIFY(w.VerificationRunning());
    }
    QVERIFY(w.CheckProcess().Running());

    AllPageChanges().at(std::size_t(change)).Do(f);
    QCoreApplication::processEvents();
    QCOMPARE(f.Pages()->currentWidget(), f.Page(pageName.constData()));
    for (const QString& text : f.Prompts.Texts(TPromptRecord::Information))
        QCOMPARE(text, QStringLiteral("Для выбора другой вкладки необходимо остановить опрос "
                                      "модуля давления!"));
    QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
}

void TestPageKeys::noProcessOpensThePortWhileDisconnected_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("afterDisconnect");
    for (const char* action :
         {"actCheckProcessStartStop", "actHermeticityTestStartStop", "actHermeticityTestActivate",
          "actModuleZeroing", "actUserCalibration", "actVerifyStartStop", "actVerifyRecordPoint",
          "actVerifySkipPoint", "actVerifyRepeatPoint", "actVerifyExportCsv",
          "actVerifyExportJson"}) {
        QTest::addRow("never connected, %s", action) << QString::fromLatin1(action) << false;
        QTest::addRow("after disconnect, %s", action) << QString::fromLatin1(action) << true;
    }
}

// The actions of hidden pages can still be triggered (a shortcut, a test, an accessibility
// tool): they must not start anything.
void TestPageKeys::noProcessOpensThePortWhileDisconnected() {
    QFETCH(QString, action);
    QFETCH(bool, afterDisconnect);
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    if (afterDisconnect) {
        f.SelectPort("SIM");
        QVERIFY(f.SearchAndConnect(0));
        f.Click("btnConnect");
        QVERIFY(WaitFor([&] { return w.ConnectState() == 0; }));
    }
    QVERIFY(!w.Communicator().IsOpen());
    w.findChild<QAction*>(action)->trigger();
    QCoreApplication::processEvents();
    QVERIFY(!w.CheckProcess().Running());
    QVERIFY(!w.HermeticityProcess().Running());
    QVERIFY(!w.Communicator().IsOpen());
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    QVERIFY2(ShownExceptions().isEmpty(), qPrintable(ShownExceptions().join('\n')));
}

BAROSKAN_GUI_TEST_MAIN(TestPageKeys)
#include "tst_pagekeys.moc"
