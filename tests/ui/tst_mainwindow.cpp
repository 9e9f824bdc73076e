// The main window shell: first start and stored settings, window geometry, the settings written
// at close, the tab guard, the about entry's enabling, help, menu, actions and status bar.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "props/AppSettings.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/widgets/PressureChart.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QGraphicsObject>
#include <QLabel>
#include <QLayout>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>

#include <map>

namespace {

// The trailing space belongs to the caption: firstStart compares the whole window title with this
// string, so trimming either side fails the test.
const QString Title =
    QStringLiteral("ПО поверки и пользовательской коррекции модулей давления серии РАНВИК-Велтон ");

// Starts the measurement or the leak test on the connected module with the configuration the
// tab's start action writes; the tabs' own handlers are not involved.
void StartCheck(TfrmMain& w) {
    // The callers connect a module first. Device:Place must then hold the text of the chosen
    // place, because the module's address is parsed out of that text, and w.DeviceType() is
    // dereferenced without a check. The callback does nothing, so no tab hears of the process and
    // a test has to ask CheckProcess().Running() itself.
    TPropertiesManager& store = w.ModuleData();
    store.SetUnsigned("ModuleCheck.Config:ModRangeIndex", 0);
    store.SetUnsigned("ModuleCheck.Config:PressUnits", 0);
    IModDeviceType& type = *w.DeviceType();
    w.CheckProcess().Start(type.AddressFromPlaceText(*w.AppSettings().GetString("Device:Place")),
                           &w.Communicator(), &type.GetTransaction(),
                           [](TCheckProcess&, TProcessEvent, std::uint32_t&, int) {});
}

// Starts the leak test in the same way as StartCheck and with the same precondition, a connected
// module whose place is in Device:Place. Its configuration is the range index alone; no pressure
// units are set. The empty callback again leaves the tab uninformed, so the state is read from
// HermeticityProcess().Running().
void StartLeakTest(TfrmMain& w) {
    w.ModuleData().SetUnsigned("HermeticityTest.Config:ModRangeIndex", 0);
    IModDeviceType& type = *w.DeviceType();
    w.HermeticityProcess().Start(
        type.AddressFromPlaceText(*w.AppSettings().GetString("Device:Place")), &w.Communicator(),
        &type.GetTransaction(),
        [](THermeticityTestProcess&, TProcessEvent, std::uint32_t&, int) {});
}

// The name of the next widget Tab reaches from this one (Shift+Tab when backwards), past its
// own parts.
QString TabNeighbour(QWidget* widget, bool backwards) {
    // The focus chain is a ring, so the walk ends when it comes back to the starting widget.
    // Children of that widget are passed over, since a chart view has inner widgets of its own in
    // the chain. Focus policy is the one property looked at: a hidden or disabled widget is
    // returned too, where a real Tab press would skip it. That lets the order be checked on a page
    // that is not in front.
    for (QWidget* w = backwards ? widget->previousInFocusChain() : widget->nextInFocusChain();
         w != widget; w = backwards ? w->previousInFocusChain() : w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !widget->isAncestorOf(w))
            return w->objectName();
    }
    // A null name means that the ring holds no other widget that accepts Tab.
    return QString();
}

// Tells whether the widget sits in this layout or in one nested in it at whatever depth. The
// layout must not be null.
bool InLayout(const QLayout* layout, QWidget* widget) {
    // indexOf() sees the direct items of one layout, so nested layouts need the recursion below.
    if (layout->indexOf(widget) >= 0)
        return true;
    for (int i = 0; i < layout->count(); ++i) {
        // layout() is null for an item that holds a widget or a spacer. The search therefore does
        // not enter the layout of a child widget, and a widget inside a group box, for example,
        // would not be found from the page's layout.
        const QLayout* inner = layout->itemAt(i)->layout();
        if (inner && InLayout(inner, widget))
            return true;
    }
    return false;
}

// The names come in the map's own iteration order. settingsAtClose compares the list as a whole,
// so its expected keys have to be written in that order.
QStringList Keys(const TStringMap& map) {
    QStringList keys;
    for (const auto& entry : map)
        keys << QString::fromStdString(entry.first);
    return keys;
}

} // namespace

// Each test builds its own TWindowFixture, which supplies the port list, the settings file, the
// recorded prompts and the window. What a test puts into the settings has to be written before
// Open(), as the window reads it while starting. Tests that talk to a module call UseSimulator()
// before Open(), select the port SIM and then connect. What was saved is read back with
// StoredSettings() after close(). Qt runs a _data function before its namesake, and the QFETCH
// names must match the columns added there.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void firstStart_data();
    void firstStart();
    void storedDeviceType_data();
    void storedDeviceType();
    void storedGeometry();
    void storedGeometryHeldToTheScreen_data();
    void storedGeometryHeldToTheScreen();
    void builtInPortNotStored_data();
    void builtInPortNotStored();
    void settingsAtClose();
    void handAddedMinimumIsUsedNotWritten();
    void closeMaximised();
    void closeMinimised();
    void tabGuard_data();
    void tabGuard();
    void otherTabsMayBeLeftWhileMeasuring();
    void aboutGreyedWhileProcessRuns();
    void aboutBox();
    void help();
    void menuAndStatusBar();
    void chartsBuiltOnConnecting_data();
    void chartsBuiltOnConnecting();
    void actions_data();
    void actions();
    void exceptionInHandlerIsShown();
};

void TestMainWindow::firstStart_data() {
    QTest::addColumn<std::vector<std::string>>("ports");
    QTest::addColumn<QString>("selected");
    // COM1 is neither first in the list nor the first name starting with "COM1": COM10 stands
    // before it. Taking the first port, or matching by prefix, would select COM10 and fail this
    // row.
    QTest::newRow("COM1 present") << std::vector<std::string>{"COM10", "COM1", "COM2"} << "COM1";
    // Without COM1 the box stays empty rather than falling to the first port found, so the
    // operator has to choose one.
    QTest::newRow("COM1 absent") << std::vector<std::string>{"COM2", "COM3"} << "";
    QTest::newRow("no ports") << std::vector<std::string>{} << "";
}

void TestMainWindow::firstStart() {
    QFETCH(std::vector<std::string>, ports);
    QFETCH(QString, selected);
    TWindowFixture f(ports);
    TfrmMain& w = f.Open();

    QCOMPARE(w.windowTitle(), Title);
    QCOMPARE(w.ClientSize(), QSize(700, 450));
    QVERIFY(!(w.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)));
    // This is the choice when no type is stored at all. A stored type that cannot be used leads to
    // the first entry instead, as storedDeviceType shows, so the two cases must stay apart.
    QCOMPARE(f.Find<QComboBox>("cbbDevice")->currentText(),
             QStringLiteral("Модуль Давления Велтон-04"));
    QCOMPARE(f.Find<QComboBox>("cbbDevice")->count(), 3);
    QComboBox* port = f.Find<QComboBox>("cbbPort");
    QCOMPARE(port->count(), int(ports.size()));
    QCOMPARE(port->currentText(), selected);
    // The port in use lives under Device:SelectedCOMPort, while the one saved at close is
    // Device:COMPort. builtInPortNotStored relies on the two being separate.
    QCOMPARE(*w.AppSettings().GetString("Device:SelectedCOMPort"), selected.toStdString());
    QCOMPARE(f.Find<QComboBox>("cbbBaud")->currentText(), QStringLiteral("19200"));
    QCOMPARE(*w.AppSettings().GetString("Device:Baudrate"), std::string("19200"));
    QCOMPARE(*w.AppSettings().GetString("Device:Place"), std::string());
    // The notebook has five pages from the start, but just the connection page is shown until a
    // module is connected. Tests that click another tab therefore connect first.
    QCOMPARE(f.VisiblePages(), QStringList{"tsConnect"});
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    QCOMPARE(w.StatusText(), QStringLiteral("Статус:"));
    QCOMPARE(w.ConnectState(), 0);
    // The SIM line is offered in demo mode only.
    QCOMPARE(port->findText("SIM"), -1);
    // Defaults fill every key the window reads.
    QCOMPARE(*w.AppSettings().GetString("MainForm:MinClientHeight"), std::string("450"));
    // An empty path is a value, not a missing key: the result is dereferenced here, so the default
    // must really be present in the store.
    QCOMPARE(*w.AppSettings().GetString("General:TblExportPath"), std::string());
}

void TestMainWindow::storedDeviceType_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("index");
    // The list has three entries with the indices 0 to 2, so 3 is the first value past its end and
    // -1 the nearest one before its start. Both fall back to entry 0, as does text that is no
    // number.
    QTest::newRow("3 is past the list") << QByteArray("3") << 0;
    QTest::newRow("-1") << QByteArray("-1") << 0;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("not a number") << QByteArray("x") << 0;
}

void TestMainWindow::storedDeviceType() {
    QFETCH(QByteArray, stored);
    QFETCH(int, index);
    TWindowFixture f;
    f.Settings.Write("[Device]\nType=" + stored + "\n");
    TfrmMain& w = f.Open();
    QComboBox* device = f.Find<QComboBox>("cbbDevice");
    QCOMPARE(device->currentIndex(), index);
    // The device type object and the speed list follow the selection.
    QVERIFY(w.DeviceType());
    // The speeds tell whether the device type was really applied and not just displayed. Entry 0
    // offers eight speeds with 115200 chosen, entry 1 offers 19200 alone. A fallback that moved
    // the box but kept the previous speed list would fail on the count.
    QCOMPARE(f.Find<QComboBox>("cbbBaud")->currentText(),
             index == 0 ? QStringLiteral("115200") : QStringLiteral("19200"));
    QCOMPARE(f.Find<QComboBox>("cbbBaud")->count(), index == 0 ? 8 : 1);
}

void TestMainWindow::storedGeometry() {
    // Neither port is the built-in COM1, and the stored COM7 is not first in the list, so COM7 can
    // be shown only because the settings were read.
    TWindowFixture f({"COM4", "COM7"});
    // Within the offscreen screen (800 wide): a larger size is held to it.
    f.Settings.Write("[MainForm]\nClientHeight=520\nClientWidth=780\n[Device]\nCOMPort=COM7\n");
    TfrmMain& w = f.Open();
    QCOMPARE(w.ClientSize(), QSize(780, 520));
    QCOMPARE(f.Find<QComboBox>("cbbPort")->currentText(), QStringLiteral("COM7"));
    // The minimum is the default 700 x 450 of the client area.
    w.resize(100, 100);
    // resize() asks for 100 x 100 of the whole window, and Qt raises that to the minimum size. The
    // minimum must therefore include the menu and status bars for the client area to end at
    // exactly 700 x 450.
    QCOMPARE(w.ClientSize(), QSize(700, 450));
}

// A size stored by hand beyond the screen (the window and its minimum) is held to the screen's
// free area, and the window stays on it.
void TestMainWindow::storedGeometryHeldToTheScreen_data() {
    QTest::addColumn<QByteArray>("stored");
    // Here just the size is too large; the minimum stays at its default.
    QTest::newRow("40000 x 40000") << QByteArray("ClientHeight=40000\nClientWidth=40000\n");
    // An oversized minimum is a case of its own: Qt does not let a window be smaller than its
    // minimum, so limiting the size alone would still leave the window larger than the screen.
    QTest::newRow("minimum 40000 x 40000")
        << QByteArray("MinClientHeight=40000\nMinClientWidth=40000\n");
    // 2147483647 is the largest int. Adding the height of the bars to it would overflow, so the
    // value has to be limited before such a sum. The width and the minimum are oversized as well,
    // so that the limits are tried together.
    QTest::newRow("both, and the largest int")
        << QByteArray("ClientHeight=2147483647\nClientWidth=40000\nMinClientHeight=40000\n");
}

void TestMainWindow::storedGeometryHeldToTheScreen() {
    QFETCH(QByteArray, stored);
    TWindowFixture f;
    f.Settings.Write("[MainForm]\n" + stored);
    TfrmMain& w = f.Open();
    const QRect area = w.screen()->availableGeometry();
    // The frame geometry includes the window's title bar and borders, so these have to lie within
    // the free area too, not just the contents.
    const QRect window = w.frameGeometry();
    QVERIFY2(area.contains(window), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                   .arg(window.x())
                                                   .arg(window.y())
                                                   .arg(window.width())
                                                   .arg(window.height())
                                                   .arg(area.width())
                                                   .arg(area.height())));
    QVERIFY(w.minimumWidth() <= area.width());
    QVERIFY(w.minimumHeight() <= area.height());
    // The window can still be made smaller than the screen where its minimum allows.
    QVERIFY(w.ClientSize().width() >= 200);
}

// The built-in port "COM1" is offered where the system has it, but it is no choice of the
// operator's: closing writes no port until one was stored or chosen.
void TestMainWindow::builtInPortNotStored_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("choose"); // empty: the port box is left alone
    QTest::addColumn<QString>("stored"); // empty: no port in the settings
    QTest::newRow("COM1 offered, left alone") << QByteArray() << ""
                                              << "";
    // The box already shows COM1, so this choice changes no text. The act of choosing is what
    // makes the port worth storing, and code that waited for a changed value would miss it.
    QTest::newRow("COM1 chosen") << QByteArray() << "COM1"
                                 << "COM1";
    QTest::newRow("another chosen") << QByteArray() << "COM2"
                                    << "COM2";
    QTest::newRow("stored before") << QByteArray("[Device]\nCOMPort=COM2\n") << ""
                                   << "COM2";
    // A stored COM1 equals the built-in port, yet it is kept: whether the port is written depends
    // on where it came from, not on its name.
    QTest::newRow("stored COM1 before") << QByteArray("[Device]\nCOMPort=COM1\n") << ""
                                        << "COM1";
}

void TestMainWindow::builtInPortNotStored() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, choose);
    QFETCH(QString, stored);
    TWindowFixture f({"COM1", "COM2"});
    // With no settings in the row nothing is written, which gives a start without stored values
    // rather than one with an empty port.
    if (!settings.isEmpty())
        f.Settings.Write(settings);
    TfrmMain& w = f.Open();
    // The stored port is shown, else the built-in one.
    QCOMPARE(f.Find<QComboBox>("cbbPort")->currentText(),
             settings.isEmpty() ? QStringLiteral("COM1") : stored);
    if (!choose.isEmpty())
        f.SelectPort(choose);
    QVERIFY(w.close());
    const TStringMap written = StoredSettings();
    const auto port = written.find("Device:COMPort");
    const QString writtenPort =
        port == written.end() ? QString() : QString::fromStdString(port->second);
    // A null QString compares equal to an empty one, so this line alone would accept a key saved
    // with an empty value. The next comparison tells the two apart by asking whether the key
    // exists.
    QCOMPARE(writtenPort, stored);
    QCOMPARE(port != written.end(), !stored.isEmpty());
    // The rest is written as before.
    QCOMPARE(written.at("MainForm:ClientWidth"), std::string("700"));
}

void TestMainWindow::settingsAtClose() {
    TWindowFixture f({"COM3", "COM5"});
    TfrmMain& w = f.Open();
    f.SelectDevice(1);
    f.SelectPort("COM5");
    // resize() takes the size of the whole window, so the height outside the client area is added
    // first. With 50 pixels of bars, for example, the window becomes 550 high and the client area
    // 500, the value expected in the settings below.
    w.resize(760, 500 + (w.height() - w.ClientSize().height()));
    w.AppSettings().SetString("General:SeriesExportPath", std::string("/tmp/series"));
    QVERIFY(w.close());

    const TStringMap stored = StoredSettings();
    // The store also holds Device:Baudrate, Device:Place, Device:SelectedCOMPort and the minimum
    // sizes, but closing saves none of them. A new key that is to be saved has to be added to this
    // list and to the count of the file's keys below.
    QCOMPARE(Keys(stored), (QStringList{"Device:COMPort", "Device:Type", "General:SeriesExportPath",
                                        "General:TblExportPath", "MainForm:ClientHeight",
                                        "MainForm:ClientWidth", "MainForm:WindowState"}));
    QCOMPARE(stored.at("MainForm:ClientHeight"), std::string("500"));
    QCOMPARE(stored.at("MainForm:ClientWidth"), std::string("760"));
    QCOMPARE(stored.at("MainForm:WindowState"), std::string("0"));
    QCOMPARE(stored.at("Device:Type"), std::string("1"));
    QCOMPARE(stored.at("Device:COMPort"), std::string("COM5"));
    QCOMPARE(stored.at("General:SeriesExportPath"), std::string("/tmp/series"));
    // An export path that was never set is still written, as an empty value, and counts among the
    // seven keys.
    QCOMPARE(stored.at("General:TblExportPath"), std::string());
    // Seven values in the file itself, nothing else.
    QSettings file(f.Settings.Path(), QSettings::IniFormat);
    // The file is opened with a separate QSettings, so keys are counted as they stand on disk and
    // not as the window's store sees them.
    QCOMPARE(file.allKeys().size(), 7);
}

void TestMainWindow::handAddedMinimumIsUsedNotWritten() {
    TWindowFixture f;
    // The stored height of 480 is below the stored minimum of 520, so the two contradict each
    // other and the minimum has to win.
    f.Settings.Write("[MainForm]\nMinClientHeight=520\nClientHeight=480\n");
    TfrmMain& w = f.Open();
    QCOMPARE(*w.AppSettings().GetString("MainForm:MinClientHeight"), std::string("520"));
    // The client area cannot be smaller than the stored minimum.
    QVERIFY(w.ClientSize().height() >= 520);
    w.resize(w.width(), 100);
    QCOMPARE(w.ClientSize().height(), 520);
    // A changed value in the store is not written back.
    w.AppSettings().SetString("MainForm:MinClientHeight", std::string("600"));
    w.AppSettings().SetString("MainForm:MinClientWidth", std::string("900"));
    QVERIFY(w.close());
    const TStringMap stored = StoredSettings();
    // The file keeps the 520 written by hand although the store now says 600: closing leaves this
    // key as it was, neither updating nor removing it.
    QCOMPARE(stored.at("MainForm:MinClientHeight"), std::string("520"));
    QVERIFY(stored.find("MainForm:MinClientWidth") == stored.end());
    // The seven saved keys less the port, which nobody chose.
    QCOMPARE(stored.size(), std::size_t(7));
}

void TestMainWindow::closeMaximised() {
    TWindowFixture f;
    f.Settings.Write("[MainForm]\nClientHeight=480\nClientWidth=720\n");
    {
        TfrmMain& w = f.Open();
        w.showMaximized();
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        QVERIFY(w.close());
        const TStringMap stored = StoredSettings();
        // State 2 stands for maximised and 0 for normal. The sizes saved beside it are those of
        // the normal window, 720 x 480, not of the maximised one; otherwise restoring after the
        // next start would leave the window as large as the screen.
        QCOMPARE(stored.at("MainForm:WindowState"), std::string("2"));
        QCOMPARE(stored.at("MainForm:ClientHeight"), std::string("480"));
        QCOMPARE(stored.at("MainForm:ClientWidth"), std::string("720"));
    }
    // The next start opens maximised, with the normal size kept for restoring.
    f.Window.reset();
    TfrmMain& again = f.Open(false);
    QVERIFY(again.windowState() & Qt::WindowMaximized);
    QCOMPARE(again.ClientSize(), QSize(720, 480));
}

void TestMainWindow::closeMinimised() {
    TWindowFixture f;
    // The stored state is maximised, so the window opens that way and is then minimised. This
    // shows that closing writes the present state and does not carry the old 2 over.
    f.Settings.Write("[MainForm]\nClientHeight=470\nClientWidth=730\nWindowState=2\n");
    TfrmMain& w = f.Open();
    w.showMinimized();
    QVERIFY(w.close());
    const TStringMap stored = StoredSettings();
    // Minimised is saved as normal, so the next start does not open the program minimised. The
    // stored size is kept as well, since a minimised window has no useful size of its own.
    QCOMPARE(stored.at("MainForm:WindowState"), std::string("0"));
    QCOMPARE(stored.at("MainForm:ClientHeight"), std::string("470"));
    QCOMPARE(stored.at("MainForm:ClientWidth"), std::string("730"));
}

void TestMainWindow::tabGuard_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("measurement") << "tsCheck";
    QTest::newRow("leak test") << "tsHermeticityTest";
}

void TestMainWindow::tabGuard() {
    QFETCH(QString, page);
    // The array is kept in a variable because constData() points into it, and the pointer is used
    // repeatedly through the test.
    const QByteArray pageName = page.toLatin1();
    TWindowFixture f({"COM1"});
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    f.ClickTab(pageName.constData());
    // The tab must be in front before its process starts: the guard holds the operator on the page
    // whose own process is running, and otherTabsMayBeLeftWhileMeasuring shows that it does not
    // act elsewhere.
    QCOMPARE(f.Pages()->currentWidget(), f.Page(pageName.constData()));

    const bool check = page == "tsCheck";
    if (check)
        StartCheck(w);
    else
        StartLeakTest(w);
    const auto running = [&] {
        return check ? w.CheckProcess().Running() : w.HermeticityProcess().Running();
    };
    QVERIFY(running());

    // Two refused attempts give two messages, which the comparison below counts. Another target
    // here would have to raise that number.
    for (const char* target : {"tsConnect", "tsDevInfo"}) {
        f.ClickTab(target);
        QCOMPARE(f.Pages()->currentWidget(), f.Page(pageName.constData()));
    }
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Information),
             QStringList(2, QStringLiteral("Для выбора другой вкладки необходимо остановить опрос "
                                           "модуля давления!")));
    QVERIFY(f.Prompts.Texts(TPromptRecord::Warning).isEmpty());

    // Stopped, the tab can be left again.
    if (check)
        w.CheckProcess().RequestStop();
    else
        w.HermeticityProcess().RequestStop();
    // The fixture's timers are reached by position: 0 drives the leak test and 1 the measurement.
    TManualProcessTimer* timer = f.Timers.at(check ? 1 : 0);
    // RequestStop() just asks; the process ends in a later step of its timer. That timer is
    // manual, so the test has to tick it, and it does so while no command is pending, leaving an
    // outstanding reply time to arrive. Waiting without ticks would run into the time limit.
    QVERIFY(WaitFor([&] {
        if (!w.Communicator().CommandPending())
            timer->Tick();
        return !running();
    }));
    f.ClickTab("tsDevInfo");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsDevInfo"));
    // The count is still two, so leaving after the stop brought no further message.
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Information).size(), 2);
}

void TestMainWindow::otherTabsMayBeLeftWhileMeasuring() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    // The measurement is started while the information tab is in front. The measurement tab itself
    // is not visited, because the guard would hold the window there.
    f.ClickTab("tsDevInfo");
    StartCheck(w);
    QVERIFY(w.CheckProcess().Running());
    f.ClickTab("tsConnect");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    f.ClickTab("tsHermeticityTest");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsHermeticityTest"));
    QVERIFY(f.Prompts.Records.empty());
}

void TestMainWindow::aboutGreyedWhileProcessRuns() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QAction* about = f.Find<QAction>("actAboutApp");
    QMenu* helpMenu = f.Find<QMenu>("mnuHelp");
    f.SelectPort("SIM");
    QVERIFY(about->isEnabled());

    f.Click("btnConnectTest");
    // The running state is checked directly after the click, before WaitFor lets replies come in;
    // later the short search could already be over. The connection below is checked in the same
    // order.
    QVERIFY(w.SearchProcess().Running());
    QVERIFY(!about->isEnabled());
    QVERIFY(WaitFor([&] { return !w.SearchProcess().Running(); }));
    QVERIFY(about->isEnabled());

    // Connecting needs a chosen place, so the search has to finish and one of its results has to
    // be clicked before the connect button.
    f.ClickPlace(0);
    f.Click("btnConnect");
    QVERIFY(w.InfoProcess().Running());
    QVERIFY(!about->isEnabled());
    QVERIFY(WaitFor([&] { return !w.InfoProcess().Running(); }));
    QCOMPARE(w.ConnectState(), 2);
    QVERIFY(about->isEnabled());

    // The measurement and leak test report to their tabs; the menu refreshes the entry when it
    // opens.
    StartCheck(w);
    // The signal is emitted by hand in place of opening the menu. StartCheck gives no notice to
    // the window, so without it the entry would still be enabled from the connection.
    Q_EMIT helpMenu->aboutToShow();
    QVERIFY(!about->isEnabled());
    // Disabled, the entry does nothing even when triggered.
    about->setEnabled(true);
    // Qt ignores trigger() on a disabled action, so the entry was forced on first. The call thus
    // reaches the handler, which has to notice the running measurement by itself and open no
    // dialog.
    about->trigger();
    QVERIFY(f.Prompts.Records.empty());
    w.CheckProcess().RequestStop();
    QVERIFY(WaitFor([&] {
        if (!w.Communicator().CommandPending())
            f.Timers.at(1)->Tick();
        return !w.CheckProcess().Running();
    }));
    Q_EMIT helpMenu->aboutToShow();
    QVERIFY(about->isEnabled());
}

void TestMainWindow::aboutBox() {
    TWindowFixture f;
    TfrmMain& w = f.Open();
    QString version, caption;
    // The hook answers in place of the operator and has to be set before the entry is triggered.
    // The texts are copied out here because the dialog no longer exists once trigger() returns.
    f.Prompts.OnModal = [&](QDialog& dialog) {
        caption = dialog.windowTitle();
        version = dialog.findChild<QLabel*>("lblVersion")->text();
        return int(QDialog::Accepted);
    };
    f.Find<QAction>("actAboutApp")->trigger();
    QCOMPARE(f.Prompts.Records.size(), std::size_t(1));
    QCOMPARE(f.Prompts.Records[0].Text, QStringLiteral("TfrmAboutDlg"));
    QCOMPARE(version, QStringLiteral("1.0.1.8"));
    QCOMPARE(caption, QStringLiteral("О программе..."));
    QVERIFY(w.findChildren<TfrmAboutDlg*>().isEmpty()); // released after closing
}

void TestMainWindow::help() {
    TWindowFixture f;
    f.Open();
    QList<QUrl> opened;
    // The replacement opener records the address and reports success, so no help viewer is started
    // during the test.
    f.Window->SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    QAction* help = f.Find<QAction>("actHelp");
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(help->isEnabled());

    // The current directory belongs to the whole process. It is saved here and put back before the
    // final comparisons, since a failing QCOMPARE leaves the function at once and later tests
    // would otherwise run in a temporary folder that has been removed.
    const QString home = QDir::currentPath();
    QTemporaryDir without, with;
    // An empty file is enough: the help action has to find it by name, and its contents are not
    // read.
    QFile manual(with.filePath("BaroskanManual.chm"));
    QVERIFY(manual.open(QIODevice::WriteOnly));
    manual.close();

    QVERIFY(QDir::setCurrent(without.path()));
    help->trigger();
    QVERIFY(opened.isEmpty());
    // A missing manual is passed over in silence, with neither an address opened nor a message
    // shown.
    QVERIFY(f.Prompts.Records.empty());

    // The lookup follows the current directory, not the program's folder.
    QVERIFY(QDir::setCurrent(with.path()));
    help->trigger();
    QDir::setCurrent(home);
    QCOMPARE(opened.size(), 1);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, in which case the two spellings of one file differ.
    QCOMPARE(QFileInfo(opened[0].toLocalFile()).canonicalFilePath(),
             QFileInfo(manual.fileName()).canonicalFilePath());
}

void TestMainWindow::chartsBuiltOnConnecting_data() {
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // ScrollRightButton is a part of Qt's own tab bar. It appears as the neighbour because
    // TabNeighbour goes by focus policy and does not ask whether the button is visible.
    QTest::newRow("measurement") << "chtCheckPressureSeries"
                                 << "tsCheckSeries"
                                 << "lnsrsCheckPressureSeries"
                                 << "ScrollRightButton"
                                 << "btnClearCheckSeries";
    QTest::newRow("leak test") << "chtHermeticityPressureSeries"
                               << "tsHermeticityTest"
                               << "lnsrsHermeticityPressureSeries"
                               << "btnHermeticityTestActivate"
                               << "cbbVerifyModRange";
}

// The window opens without its charts; the connection builds each in its place on its page,
// where Tab reaches it as if it had been built with the window.
void TestMainWindow::chartsBuiltOnConnecting() {
    QFETCH(QString, chart);
    QFETCH(QString, page);
    QFETCH(QString, series);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QByteArray name = chart.toLatin1();
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QCOMPARE(w.findChildren<QChartView*>(), QList<QChartView*>{});

    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    auto* built = f.Find<TPressureChart>(name.constData());
    QVERIFY(built);
    // Two is the total for the window, one chart for each row of the data, so a chart built twice
    // on connecting would be noticed.
    QCOMPARE(w.findChildren<QChartView*>().size(), 2);
    QCOMPARE(built->parentWidget()->objectName(), page);
    QVERIFY(InLayout(built->parentWidget()->layout(), built));
    QCOMPARE(built->minimumSize(), QSize(200, 120));
    // Its axis labels a little smaller than the application's font, not than the window's.
    QCOMPARE(built->TimeAxis()->labelsFont().pointSizeF(),
             std::max(QApplication::font().pointSizeF() - 1.5, 6.0));
    QCOMPARE(built->Count(), std::size_t(0));
    // The line carries the form's name of its series.
    QCOMPARE(built->LineItem()->objectName(), series);
    // A widget created late goes to the end of the focus chain, so a chart built on connecting has
    // to be moved explicitly between these two neighbours.
    QCOMPARE(TabNeighbour(built, true), before);
    QCOMPARE(TabNeighbour(built, false), after);

    // tsCheckSeries is not one of the five main pages but lies inside tsCheck, so the outer tab is
    // clicked. The chart must be visible right after that, without a further click on an inner
    // tab.
    f.ClickTab(page == "tsCheckSeries" ? "tsCheck" : "tsHermeticityTest");
    QVERIFY(built->isVisible());
    QVERIFY(built->width() >= 200 && built->height() >= 120);
}

void TestMainWindow::menuAndStatusBar() {
    TWindowFixture f;
    TfrmMain& w = f.Open();
    QMenuBar* bar = f.Find<QMenuBar>("mm1");
    QCOMPARE(w.menuBar(), bar);
    const QList<QAction*> menus = bar->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("Файл"));
    QCOMPARE(menus[1]->text(), QStringLiteral("Справка"));
    // The history of verifications and the register of standards, then apart the exit.
    const QList<QAction*> file = menus[0]->menu()->actions();
    QCOMPARE(file.size(), 4);
    QCOMPARE(file[0], f.Find<QAction>("actVerifyHistory"));
    QCOMPARE(file[0]->text(), QStringLiteral("История поверок..."));
    QCOMPARE(file[1], f.Find<QAction>("actVerifyStandards"));
    QCOMPARE(file[1]->text(), QStringLiteral("Реестр эталонов..."));
    QVERIFY(file[2]->isSeparator());
    QCOMPARE(file[3], f.Find<QAction>("actProgramClose"));
    QCOMPARE(menus[1]->menu()->actions(),
             (QList<QAction*>{f.Find<QAction>("actHelp"), f.Find<QAction>("actAboutApp")}));
    QCOMPARE(w.statusBar(), f.Find<QStatusBar>("statProcess"));
    QCOMPARE(f.Find<QLabel>("pnlStatus")->text(), QStringLiteral("Статус:"));
    // count() includes the pages hidden before a connection, so it is five here although one tab
    // is visible.
    QCOMPARE(f.Pages()->count(), 5);
    const QStringList captions{"Подключение", "Информация", "Измерение", "Тест герметичности",
                               "Поверка"};
    const QStringList pages{"tsConnect", "tsDevInfo", "tsCheck", "tsHermeticityTest",
                            "tsVerification"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(f.Pages()->tabText(i), captions[i]);
        QCOMPARE(f.Pages()->widget(i)->objectName(), pages[i]);
    }

    // "Выход" closes the window and saves the settings.
    QVERIFY(w.isVisible());
    f.Find<QAction>("actProgramClose")->trigger();
    QVERIFY(!w.isVisible());
    // The test wrote no settings itself, so the file can exist only because the exit action went
    // through the same saving as closing the window.
    QVERIFY(QFile::exists(f.Settings.Path()));
}

void TestMainWindow::actions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // An empty name means that the row checks just the action and its caption. Several actions
    // share a caption, such as "Запустить", "Экспорт" and "Очистить всё", so both actions and
    // buttons are looked up by object name.
    QTest::addColumn<QString>("button");
    QTest::newRow("actAboutApp") << "actAboutApp"
                                 << "О программе..."
                                 << "";
    QTest::newRow("actProgramClose") << "actProgramClose"
                                     << "Выход"
                                     << "";
    QTest::newRow("actPortListUpdate") << "actPortListUpdate"
                                       << "..."
                                       << "btnPortListUpdate";
    QTest::newRow("actModConnectTest") << "actModConnectTest"
                                       << "Тест связи"
                                       << "";
    QTest::newRow("actModConnect") << "actModConnect"
                                   << "Подключить"
                                   << "btnConnect";
    QTest::newRow("actModPlaceSelect") << "actModPlaceSelect"
                                       << " "
                                       << "";
    QTest::newRow("actHermeticityTestStartStop") << "actHermeticityTestStartStop"
                                                 << "Запустить"
                                                 << "btnHermeticityTestStartStop";
    QTest::newRow("actHermeticityTestActivate") << "actHermeticityTestActivate"
                                                << "Старт теста"
                                                << "btnHermeticityTestActivate";
    QTest::newRow("actCheckProcessStartStop") << "actCheckProcessStartStop"
                                              << "Запустить"
                                              << "btnCheckStartStop";
    QTest::newRow("actUserCalibration") << "actUserCalibration"
                                        << "Пользовательская коррекция"
                                        << "btnModCalibrate";
    QTest::newRow("actModuleZeroing") << "actModuleZeroing"
                                      << "Обнулить модуль"
                                      << "btnCheckModZeroing";
    QTest::newRow("actClearCheckSeries") << "actClearCheckSeries"
                                         << "Очистить всё"
                                         << "btnClearCheckSeries";
    QTest::newRow("actExportCheckSeries") << "actExportCheckSeries"
                                          << "Экспорт"
                                          << "btnExportCheckSeries";
    QTest::newRow("actCopyPressToClipboard") << "actCopyPressToClipboard"
                                             << "->"
                                             << "btnCopyPressToClipboard";
    QTest::newRow("actFixCheckTblPoint") << "actFixCheckTblPoint"
                                         << "Запомнить"
                                         << "btnCheckFixTblPoint";
    QTest::newRow("actReplaceCheckTblPoint") << "actReplaceCheckTblPoint"
                                             << "Заменить"
                                             << "btnCheckReplaceTblPoint";
    QTest::newRow("actDeleteCheckTblPoint") << "actDeleteCheckTblPoint"
                                            << "Удалить"
                                            << "btnCheckDelTblPoint";
    QTest::newRow("actClearCheckTbl") << "actClearCheckTbl"
                                      << "Очистить всё"
                                      << "btnCheckClearTbl";
    QTest::newRow("actExportCheckTbl") << "actExportCheckTbl"
                                       << "Экспорт"
                                       << "btnCheckExportTbl";
    QTest::newRow("actHelp") << "actHelp"
                             << "Справка"
                             << "";
}

void TestMainWindow::actions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, button);
    TWindowFixture f;
    f.Open(false);
    // The temporary byte array lives until the end of this full expression, so passing its pointer
    // is fine here but keeping the pointer would not be.
    QAction* action = f.Find<QAction>(name.toLatin1().constData());
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    if (!button.isEmpty()) {
        QAbstractButton* b = f.Find<QAbstractButton>(button.toLatin1().constData());
        QVERIFY(b);
        QCOMPARE(b->text(), caption);
        // The button follows its action.
        action->setEnabled(false);
        // isEnabled() is also false when a parent is disabled. The check for true below therefore
        // needs the pages of an unconnected window to be hidden rather than disabled.
        QVERIFY(!b->isEnabled());
        action->setText("x");
        QCOMPARE(b->text(), QStringLiteral("x"));
        action->setEnabled(true);
        QVERIFY(b->isEnabled());
    }
}

void TestMainWindow::exceptionInHandlerIsShown() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    // The list is shared by the whole program, so whatever came earlier is dropped to let the
    // comparison below be exact.
    ShownExceptions().clear();
    // A key the information tab reads is gone: the application's box shows the store's text
    // and the program goes on.
    w.ModuleData().SetString("Module.GeneralInfo:ModuleLrv", std::nullopt);
    // The key was removed after connecting, so the connection itself succeeds and the failure
    // arises in the tab's handler, within this click.
    f.ClickTab("tsDevInfo");
    QCOMPARE(ShownExceptions(),
             QStringList{QStringLiteral("Запрашиваемое значение отсутствует в хранилище.")});
    // The exception goes to the application's own box and not through the window's prompts, which
    // therefore stay empty.
    QVERIFY(f.Prompts.Records.empty());
    f.ClickTab("tsConnect");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    // On a connected module the same button disconnects, so the state goes from 2 to 0. This shows
    // that the window still works after the exception.
    f.Click("btnConnect");
    QVERIFY(WaitFor([&] { return w.ConnectState() == 0; }));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it; without that the program does not link.
BAROSKAN_GUI_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
