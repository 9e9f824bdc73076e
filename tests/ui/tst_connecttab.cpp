// The connection tab on the real window: every view state, the search and the connection
// against the simulated line, abort, disconnect, failures and their messages, the port box.

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "props/AppSettings.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// Status text of a window at rest. The progress texts begin with the same word, so the tests
// compare the whole string; a prefix check would accept a running search as idle.
const QString Idle = QStringLiteral("Статус:");
const QString NoPort = QStringLiteral("Не выбран COM-порт для связи с устройством!");
const QString NoPlace = QStringLiteral("Из списка не выбрано устройство для подключения!");
const QString PortNotOpened = QStringLiteral("Не удалось открыть выбранный COM-порт!");

// Reads the rows from top to bottom, so one comparison with an expected list covers number, order
// and text of the entries. An empty widget gives an empty list.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Reads only the drop-down entries, not the text in the edit field. That lets a test tell a typed
// port name from one the list really holds.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. Each test builds its own TWindowFixture, so none relies on a window that
// another has left behind. The steps inside a test do depend on their order. ConnectState reads 0
// when disconnected, 1 while the module is being read and 2 when connected.
class TestConnectTab : public QObject {
    Q_OBJECT

private:
    // The look of the tab: device box, connection group, search action, connect action.
    static void CheckView(const TWindowFixture& f, bool device, bool group, bool search,
                          bool connect, const QString& caption) {
        // By default a failed QCOMPARE returns only from this helper: the test is marked as
        // failed, but the calling function carries on with its next line.
        QCOMPARE(f.Find<QComboBox>("cbbDevice")->isEnabled(), device);
        QCOMPARE(f.Find<QGroupBox>("grpConnectParams")->isEnabled(), group);
        QCOMPARE(f.Find<QAction>("actModConnectTest")->isEnabled(), search);
        // The button is checked besides its action, so a button that no longer follows the action
        // is noticed. Its caption is the same in all states, unlike that of the connect button.
        QCOMPARE(f.Find<QAbstractButton>("btnConnectTest")->isEnabled(), search);
        QCOMPARE(f.Find<QAbstractButton>("btnConnectTest")->text(), QStringLiteral("Поиск"));
        // Connect is checked apart from search because the same button also aborts and
        // disconnects: it is disabled during a search, but enabled with another caption while
        // reading and when connected.
        QCOMPARE(f.Find<QAction>("actModConnect")->isEnabled(), connect);
        QCOMPARE(f.Find<QAction>("actModConnect")->text(), caption);
        QCOMPARE(f.Find<QAbstractButton>("btnConnect")->text(), caption);
    }

private slots:
    void searchAndConnectWithoutPort_data();
    void searchAndConnectWithoutPort();
    void connectWithoutPlace();
    void searchOnPortThatDoesNotOpen();
    void connectOnPortThatDoesNotOpen();
    void searchThenConnect();
    void everyDeviceTypeConnects_data();
    void everyDeviceTypeConnects();
    void abortReading();
    void readingFails_data();
    void readingFails();
    void searchFindingNothing();
    void deviceChangeResetsSpeedAndPlaces();
    void typedPortIsStoredAndRemembered();
    void demoKeepsTheRememberedPort();
    void demoOffersSimulatedLine();
    void rangeSelectionResetsOnTabChange();
};

// The button name is the test data, so both commands must refuse a missing port with the same
// message, focus and view.
void TestConnectTab::searchAndConnectWithoutPort_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("search") << "btnConnectTest";
    QTest::newRow("connect") << "btnConnect";
}

void TestConnectTab::searchAndConnectWithoutPort() {
    QFETCH(QString, button);
    TWindowFixture f; // a system without serial ports
    TfrmMain& w = f.Open();
    QCOMPARE(f.Find<QComboBox>("cbbPort")->count(), 0);
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the whole call. Storing it in a variable first would leave it dangling.
    f.Click(button.toLatin1().constData());
    // Comparing with a one-element list also proves that the warning came exactly once and that no
    // other warning joined it.
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{NoPort});
    // Focus has to land on the control the operator must fill in next; connectWithoutPlace expects
    // the same for the list of places.
    QCOMPARE(w.focusWidget(), f.Find<QComboBox>("cbbPort"));
    QVERIFY(!w.SearchProcess().Running());
    QVERIFY(!w.InfoProcess().Running());
    QVERIFY(!w.Communicator().IsOpen());
    CheckView(f, true, true, true, true, "Подключить");
}

void TestConnectTab::connectWithoutPlace() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    // A successful connection clears this store, as searchThenConnect shows with its stale key.
    // The marker proves that the refusal comes before that clearing.
    w.ModuleData().SetString("Marker:Kept", std::string("1"));
    f.Click("btnConnect");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{NoPlace});
    QCOMPARE(w.focusWidget(), f.Find<QListWidget>("lstModPlace"));
    QVERIFY(!w.InfoProcess().Running());
    // The module data store is untouched.
    QVERIFY(w.ModuleData().IsSet("Marker:Kept"));
    QCOMPARE(w.ConnectState(), 0);
}

void TestConnectTab::searchOnPortThatDoesNotOpen() {
    TWindowFixture f;
    TfrmMain& w = f.Open();
    QComboBox* port = f.Find<QComboBox>("cbbPort");
    // Real key events are sent instead of setting the text, so the edit field reacts as it does
    // for an operator. The comparison below shows that the setting follows the typing, before any
    // button is clicked.
    QTest::keyClicks(port->lineEdit(), "/nonexistent/baroskan-tty");
    QCOMPARE(*w.AppSettings().GetString("Device:SelectedCOMPort"),
             std::string("/nonexistent/baroskan-tty"));
    // The spy is created after opening and typing, so it counts only the status changes caused by
    // the click.
    QSignalSpy status(&w, &TfrmMain::StatusTextChanged);
    f.Click("btnConnectTest");
    QVERIFY(!w.SearchProcess().Running());
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{PortNotOpened});
    QCOMPARE(w.StatusText(), Idle);
    // The final text alone would not show whether anything was announced: exactly one status
    // signal is expected from a search whose port fails to open.
    QCOMPARE(status.size(), 1);
    CheckView(f, true, true, true, true, "Подключить");
    QVERIFY(f.Find<QAction>("actAboutApp")->isEnabled());
}

// A connection is refused earlier if no place is chosen, so the test first searches on the working
// line and picks a module, and only then changes the port. Getting PortNotOpened and not NoPlace
// shows that the choice survives the change of port.
void TestConnectTab::connectOnPortThatDoesNotOpen() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.Search());
    f.ClickPlace(0);
    QComboBox* port = f.Find<QComboBox>("cbbPort");
    // The box still holds the name of the simulated line, and typed keys would be added to that
    // text without this clearing.
    port->lineEdit()->clear();
    QTest::keyClicks(port->lineEdit(), "/nonexistent/baroskan-tty");
    f.Click("btnConnect");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{PortNotOpened});
    QCOMPARE(w.ConnectState(), 0);
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(f.VisiblePages(), QStringList{"tsConnect"});
    CheckView(f, true, true, true, true, "Подключить");
}

// Runs one window through a whole session: search, choice of a module, reading, all tabs,
// disconnection. Each stage uses the state left by the one before, so the blocks cannot be
// reordered or split without rebuilding that state.
void TestConnectTab::searchThenConnect() {
    TWindowFixture f({"COM1"});
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QSignalSpy status(&w, &TfrmMain::StatusTextChanged);

    f.Click("btnConnectTest");
    // The search is still running when the click returns, so the busy view has to be checked here,
    // before the wait below lets the search finish.
    QVERIFY(w.SearchProcess().Running());
    QCOMPARE(w.StatusText(), QStringLiteral("Статус: Поиск подключенных модулей давления..."));
    CheckView(f, false, false, false, false, "Подключить");
    QVERIFY(WaitFor([&] { return !w.SearchProcess().Running(); }));
    QCOMPARE(w.StatusText(), Idle);
    CheckView(f, true, true, true, true, "Подключить");
    QListWidget* places = f.Find<QListWidget>("lstModPlace");
    // Two modules answered, each shown with its serial number and address: none is chosen
    // for the operator.
    QCOMPARE(Items(places), (QStringList{"Модуль АБС, ИЗБ, ИВ давления: № 0412345, адрес 2",
                                         "Барометрический модуль давления: № 0467890, адрес 3"}));
    QVERIFY(places->selectedItems().isEmpty());
    // No choice is stored as an empty string, not as a missing value.
    QCOMPARE(*w.AppSettings().GetString("Device:Place"), std::string());
    // Clicking the second place and then the first shows that the setting follows every new
    // choice. It also leaves the first module selected, whose serial number 0412345 is expected
    // after connecting. The setting holds the place name alone, without number and address.
    f.ClickPlace(1);
    QCOMPARE(*w.AppSettings().GetString("Device:Place"),
             std::string("Барометрический модуль давления"));
    f.ClickPlace(0);
    QCOMPARE(*w.AppSettings().GetString("Device:Place"),
             std::string("Модуль АБС, ИЗБ, ИВ давления"));

    // Drops the messages of the search, so the texts collected below belong to the reading alone.
    status.clear();
    // A key that no module supplies; it must be gone after the connection, which proves that old
    // data is not mixed with new.
    w.ModuleData().SetString("Stale:Key", std::string("x"));
    f.Click("btnConnect");
    QCOMPARE(w.ConnectState(), 1);
    CheckView(f, false, false, false, true, "Прервать");
    QCOMPARE(f.VisiblePages(), QStringList{"tsConnect"});
    QVERIFY(WaitFor([&] { return !w.InfoProcess().Running(); }));
    QCOMPARE(w.ConnectState(), 2);
    QVERIFY(f.Prompts.Records.empty());

    // Progress in the status bar: from 0 % up to 100 %, then idle.
    QStringList texts;
    for (const QList<QVariant>& signal : status)
        texts << signal.at(0).toString();
    // More than three texts means that there was progress between the first percentage and the
    // idle text, not just a start and an end.
    QVERIFY(texts.size() > 3);
    QCOMPARE(texts.first(), QStringLiteral("Статус: Чтение информации о модуле давления (0%)..."));
    QCOMPARE(texts.last(), Idle);
    // Starts below zero so that the first text, with 0 %, passes the comparison.
    int previous = -1;
    // The last text is the idle one, checked above, and carries no percentage, so it is left out.
    for (const QString& text : texts.mid(0, texts.size() - 1)) {
        QVERIFY2(text.startsWith(QStringLiteral("Статус: Чтение информации о модуле давления (")),
                 qPrintable(text));
        // Takes the number between the bracket and the percent sign: "(45%)..." becomes "45%)..."
        // after the first cut and "45" after the second. Equal neighbours are accepted, a step
        // back is not. Text that is no number would give 0 and fail once the progress has passed
        // 0.
        const int percent = text.section('(', 1).section('%', 0, 0).toInt();
        QVERIFY(percent >= previous);
        previous = percent;
    }
    // The last percentage only has to reach 90, so the test does not depend on a text with exactly
    // 100 % being sent.
    QVERIFY(previous >= 90);

    // Connected: all five tabs, the connection tab stays active; the store was cleared and
    // refilled with the defaults and the module's data.
    CheckView(f, false, false, false, true, "Отключить");
    QCOMPARE(f.VisiblePages(), (QStringList{"tsConnect", "tsDevInfo", "tsCheck",
                                            "tsHermeticityTest", "tsVerification"}));
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsConnect"));
    QVERIFY(!w.ModuleData().IsSet("Stale:Key"));
    // This value comes from the defaults and the serial below from the module, so the two lines
    // cover both sources of the refilled store. The leak limit field on the hermeticity tab must
    // later show the same 0.1.
    QCOMPARE(*w.ModuleData().GetString("HermeticityTest.Config:LeakLimit"), std::string("0.1"));
    QCOMPARE(*w.ModuleData().GetString("Module.GeneralInfo:Serial"), std::string("0412345"));
    QVERIFY(w.Communicator().IsOpen());

    // Every tab can be shown; the information tab fills itself.
    f.ClickTab("tsDevInfo");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsDevInfo"));
    QCOMPARE(f.Find<QTableWidget>("lvModGeneralInfo")->item(1, 1)->text(),
             QStringLiteral("0412345"));
    QCOMPARE(f.Find<QListWidget>("lstModRangesList")->count(), 3);
    f.ClickTab("tsCheck");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsCheck"));
    QComboBox* checkRanges = f.Find<QComboBox>("cbbCheckModRange");
    QCOMPARE(checkRanges->count(), 3);
    QCOMPARE(checkRanges->itemText(0), QStringLiteral("1. -100.0 ... 250.0 кПа"));
    QCOMPARE(checkRanges->currentIndex(), 0);
    QCOMPARE(f.Find<QComboBox>("cbbCheckPressureUnits")->currentText(), QStringLiteral("кПа"));
    QCOMPARE(f.Find<QSpinBox>("udCheckPressureAccuracy")->value(), 3);
    QCOMPARE(f.Find<QSpinBox>("udCheckAverage")->value(), 1);
    QCOMPARE(f.Find<QAction>("actCheckProcessStartStop")->text(), QStringLiteral("Запустить"));
    // A connection by itself does not enable these actions; the same holds for the activation on
    // the hermeticity tab.
    QVERIFY(!f.Find<QAction>("actModuleZeroing")->isEnabled());
    QVERIFY(!f.Find<QAction>("actUserCalibration")->isEnabled());
    QCOMPARE(f.Find<QTableWidget>("lvCheckPoints")->horizontalHeaderItem(1)->text(),
             QStringLiteral("Давление, кПа"));
    f.ClickTab("tsHermeticityTest");
    QCOMPARE(f.Pages()->currentWidget(), f.Page("tsHermeticityTest"));
    QCOMPARE(f.Find<QComboBox>("cbbHermeticityModRange")->count(), 3);
    QCOMPARE(f.Find<QSpinBox>("udHermeticityTestTime")->value(), 2);
    QCOMPARE(f.Find<QSpinBox>("udHermeticityStartDelay")->value(), 0);
    QCOMPARE(f.Find<QLineEdit>("edtHermeticityLeakLimit")->text(), QStringLiteral("0.1"));
    QVERIFY(!f.Find<QAction>("actHermeticityTestActivate")->isEnabled());
    QCOMPARE(f.Find<QAction>("actHermeticityTestStartStop")->text(), QStringLiteral("Запустить"));
    f.ClickTab("tsConnect");

    // Disconnect: the port closes, only the connection tab stays; the found modules survive.
    status.clear();
    f.Click("btnConnect");
    QCOMPARE(w.ConnectState(), 0);
    QVERIFY(!w.Communicator().IsOpen());
    QCOMPARE(f.VisiblePages(), QStringList{"tsConnect"});
    QCOMPARE(w.StatusText(), Idle);
    CheckView(f, true, true, true, true, "Подключить");
    QCOMPARE(places->count(), 2);
    QVERIFY(f.Prompts.Records.empty());
}

// The device column is the index passed to SelectDevice. The places are the bare names kept in the
// settings, the entries are the full lines of the list, and the serial belongs to the first entry
// because the test connects to place 0.
void TestConnectTab::everyDeviceTypeConnects_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("serial");
    QTest::newRow("controller") << 0
                                << QStringList{"Внутренний модуль давления",
                                               "Внешний модуль давления"}
                                << QStringList{"Внутренний модуль давления: № ZKD00017, адрес 1",
                                               "Внешний модуль давления: № 98765, адрес 2"}
                                << "ZKD00017";
    // The only row with a single module, and so the one that exercises the automatic choice.
    QTest::newRow("Velton-02") << 1 << QStringList{"Внешний модуль давления"}
                               << QStringList{"Внешний модуль давления: № 0412345, адрес 2"}
                               << "0412345";
    QTest::newRow("Velton-04") << 2
                               << QStringList{"Модуль АБС, ИЗБ, ИВ давления",
                                              "Барометрический модуль давления"}
                               << QStringList{"Модуль АБС, ИЗБ, ИВ давления: № 0412345, адрес 2",
                                              "Барометрический модуль давления: № 0467890, адрес 3"}
                               << "0412345";
}

void TestConnectTab::everyDeviceTypeConnects() {
    QFETCH(int, device);
    QFETCH(QStringList, places);
    QFETCH(QStringList, entries);
    QFETCH(QString, serial);
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectDevice(device);
    f.SelectPort("SIM");
    QVERIFY(f.Search());
    QListWidget* list = f.Find<QListWidget>("lstModPlace");
    QCOMPARE(Items(list), entries);
    // A single module found is chosen at once.
    QCOMPARE(list->selectedItems().size(), places.size() == 1 ? 1 : 0);
    // With one module its name is stored without a click; with two the setting stays empty until
    // the operator decides.
    QCOMPARE(*w.AppSettings().GetString("Device:Place"),
             places.size() == 1 ? places[0].toStdString() : std::string());
    QVERIFY(f.SearchAndConnect(0));
    QCOMPARE(*w.ModuleData().GetString("Module.GeneralInfo:Serial"), serial.toStdString());
    QVERIFY(f.Prompts.Records.empty());
}

// The second click on the same button comes while the state is still 1, so it asks for an abort.
// The reading ends some time later, which is why the state is checked only after the wait. An
// abort by the operator is no failure, so no prompt may appear.
void TestConnectTab::abortReading() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.Search());
    f.ClickPlace(0);
    f.Click("btnConnect");
    QCOMPARE(w.ConnectState(), 1);
    QCOMPARE(f.Find<QAbstractButton>("btnConnect")->text(), QStringLiteral("Прервать"));
    f.Click("btnConnect");
    QVERIFY(WaitFor([&] { return !w.InfoProcess().Running(); }));
    QCOMPARE(w.ConnectState(), 0);
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(f.VisiblePages(), QStringList{"tsConnect"});
    QVERIFY(!w.Communicator().IsOpen());
    QVERIFY(f.Prompts.Records.empty());
    CheckView(f, true, true, true, true, "Подключить");
}

// The fault kind travels as an int, which Qt Test can store without a metatype for the
// enumeration; the test casts it back.
void TestConnectTab::readingFails_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("module silent")
        << int(TSimFaultKind::Silence) << QStringLiteral("Модуль не подключен!");
    QTest::newRow("bad check byte")
        << int(TSimFaultKind::BadCheckByte) << QStringLiteral("Ошибка при чтении данных с модуля!");
}

void TestConnectTab::readingFails() {
    QFETCH(int, fault);
    QFETCH(QString, message);
    // Declared before the fixture and therefore destroyed after it, so the pointer handed to
    // UseSimulator stays valid for the fixture's whole life. Keep this order.
    TSimScenario scenario;
    QVERIFY(SimBuiltInScenario("velton04", scenario));
    TSimFault injected;
    injected.Kind = TSimFaultKind(fault);
    // Address 2 is that of the first module in the list, the one SearchAndConnect(0) picks. A
    // fault on address 3 would leave this connection untouched.
    injected.Address = 2;
    injected.Command = 0; // the search asks command 1 and finds the module; the reading fails
    scenario.Faults.push_back(injected);
    TWindowFixture f;
    f.UseSimulator(&scenario);
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(!f.SearchAndConnect(0));
    QCOMPARE(w.ConnectState(), 0);
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{message});
    QCOMPARE(w.StatusText(), Idle);
    QCOMPARE(f.VisiblePages(), QStringList{"tsConnect"});
    // A failed reading must also close the port and bring back the full starting view, so that the
    // operator can try again at once.
    QVERIFY(!w.Communicator().IsOpen());
    CheckView(f, true, true, true, true, "Подключить");
}

// A search that ends without a module is a result, not an error: it succeeds and shows no prompt.
// Only the attempt to connect warns, because there is no place to choose.
void TestConnectTab::searchFindingNothing() {
    TSimScenario scenario;
    QVERIFY(SimBuiltInScenario("velton02", scenario));
    TWindowFixture f;
    f.UseSimulator(&scenario);
    TfrmMain& w = f.Open();
    f.SelectDevice(0); // no controller on this line
    f.SelectPort("SIM");
    QVERIFY(f.Search());
    QCOMPARE(f.Find<QListWidget>("lstModPlace")->count(), 0);
    QVERIFY(f.Prompts.Records.empty());
    f.Click("btnConnect");
    QCOMPARE(f.Prompts.Texts(TPromptRecord::Warning), QStringList{NoPlace});
    QCOMPARE(w.ConnectState(), 0);
}

// Speeds, places and line settings all belong to the device type. The test switches the type twice
// and checks that nothing of the previous one stays in use.
void TestConnectTab::deviceChangeResetsSpeedAndPlaces() {
    TWindowFixture f;
    f.UseSimulator();
    TfrmMain& w = f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.Search());
    f.ClickPlace(0);
    QCOMPARE(f.Find<QListWidget>("lstModPlace")->count(), 2);

    // The list and the stored place must be emptied together; a name left in the settings would
    // point to a module of the former device type.
    f.SelectDevice(0);
    QCOMPARE(f.Find<QListWidget>("lstModPlace")->count(), 0);
    QCOMPARE(*w.AppSettings().GetString("Device:Place"), std::string());
    QComboBox* baud = f.Find<QComboBox>("cbbBaud");
    QCOMPARE(Items(baud),
             (QStringList{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    QCOMPARE(baud->currentText(), QStringLiteral("115200"));
    QCOMPARE(*w.AppSettings().GetString("Device:Baudrate"), std::string("115200"));

    // The chosen speed reaches the communicator with the device type's line settings.
    baud->setCurrentIndex(3);
    // Setting the index from code does not emit activated, which Qt sends only for a choice made
    // by the user, so the test emits it itself. Row 3 is the fourth entry: 1200, 2400, 4800, 9600.
    Q_EMIT baud->activated(3);
    QCOMPARE(*w.AppSettings().GetString("Device:Baudrate"), std::string("9600"));
    // The communicator is examined only after a search, since that is what brings the chosen
    // settings to it.
    QVERIFY(f.Search());
    QCOMPARE(w.Communicator().BaudIndex(), 3);
    QCOMPARE(w.Communicator().ReadTimeout(), 250);
    QCOMPARE(w.Communicator().IntervalFactor(), 5);
    QCOMPARE(w.Communicator().ParityCode(), 1);
    QCOMPARE(w.Communicator().PortName(), std::string("SIM"));

    f.SelectDevice(1);
    QCOMPARE(Items(baud), QStringList{"19200"});
    QCOMPARE(*w.AppSettings().GetString("Device:Baudrate"), std::string("19200"));
    QVERIFY(f.Search());
    // Both values differ from those of the device type before (250 and 5), so leftovers of the
    // earlier setup would be noticed.
    QCOMPARE(w.Communicator().ReadTimeout(), 100);
    QCOMPARE(w.Communicator().IntervalFactor(), 2);
}

// Follows a typed port through the window's settings, the stored settings, a reload of the list
// and two restarts. The open window keeps it as Device:SelectedCOMPort, the stored settings as
// Device:COMPort.
void TestConnectTab::typedPortIsStoredAndRemembered() {
    TWindowFixture f({"COM1", "COM2"});
    TfrmMain& w = f.Open();
    QComboBox* port = f.Find<QComboBox>("cbbPort");
    // With nothing remembered, the first port of the system is preselected.
    QCOMPARE(port->currentText(), QStringLiteral("COM1"));
    port->lineEdit()->clear();
    QTest::keyClicks(port->lineEdit(), "/dev/pts/77");
    QCOMPARE(*w.AppSettings().GetString("Device:SelectedCOMPort"), std::string("/dev/pts/77"));
    // The list stays the system's: a typed port is not added to it.
    QCOMPARE(Items(port), (QStringList{"COM1", "COM2"}));
    QVERIFY(w.close());
    // A separate manager is loaded after closing, so the value comes from storage and not from the
    // window's memory.
    TPropertiesManager stored;
    LoadAppSettings(stored);
    QCOMPARE(*stored.GetString("Device:COMPort"), std::string("/dev/pts/77"));

    // "..." reads the system's list again; the typed port stays in the box.
    f.Ports = {"COM1", "COM3"};
    f.Find<QAction>("actPortListUpdate")->trigger();
    QCOMPARE(Items(port), (QStringList{"COM1", "COM3"}));
    QCOMPARE(port->currentText(), QStringLiteral("/dev/pts/77"));
    QCOMPARE(*w.AppSettings().GetString("Device:SelectedCOMPort"), std::string("/dev/pts/77"));

    // The next start shows the remembered port although the system does not list it, and when
    // it does, it is the selected entry.
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"COM1"}, std::vector<std::string>{"/dev/pts/77", "COM1"}}) {
        // Destroys the old window, so the next one can know the port only from the stored
        // settings. From here on, the references and pointers taken from the first window (w,
        // port) are dangling and must not be used.
        f.Window.reset();
        // Set before Open, so that the new window starts with this list: first without the
        // remembered port, then with it.
        f.Ports = list;
        TfrmMain& again = f.Open();
        QCOMPARE(f.Find<QComboBox>("cbbPort")->currentText(), QStringLiteral("/dev/pts/77"));
        QCOMPARE(*again.AppSettings().GetString("Device:SelectedCOMPort"),
                 std::string("/dev/pts/77"));
    }
}

void TestConnectTab::demoOffersSimulatedLine() {
    TWindowFixture f({"COM1", "COM2"});
    // Has to be written before Open, so that the window finds it at its start. Section and key
    // together make the setting Device:COMPort.
    f.Settings.Write("[Device]\nCOMPort=COM9\n");
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QVERIFY(w.DemoMode());
    QComboBox* port = f.Find<QComboBox>("cbbPort");
    QCOMPARE(Items(port), (QStringList{"COM1", "COM2", "SIM"}));
    // The remembered port is gone: the demo offers its line.
    QCOMPARE(port->currentText(), QStringLiteral("SIM"));
    // A remembered port that is there wins.
    f.SelectPort("COM2");
    // Reading the list again must not bring the simulated line back in place of a real port that
    // is still listed.
    f.Find<QAction>("actPortListUpdate")->trigger();
    QCOMPARE(port->currentText(), QStringLiteral("COM2"));
}

// The demo's line is never remembered: the real port the operator uses stays, whether the demo
// offered the line by itself or the operator chose it.
void TestConnectTab::demoKeepsTheRememberedPort() {
    TWindowFixture f({"COM1"});
    f.Settings.Write("[Device]\nCOMPort=/dev/ttyUSB9\n");
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QCOMPARE(f.Find<QComboBox>("cbbPort")->currentText(), QStringLiteral("SIM"));
    // The line is already offered at this point; choosing it explicitly covers the second way in
    // which it could reach the stored settings.
    f.SelectPort("SIM");
    TPropertiesManager during;
    // The stored settings are read while the window is open and again after closing, because a
    // write at either moment could replace the real port.
    LoadAppSettings(during);
    QCOMPARE(*during.GetString("Device:COMPort"), std::string("/dev/ttyUSB9"));
    QVERIFY(w.close());
    TPropertiesManager stored;
    LoadAppSettings(stored);
    QCOMPARE(*stored.GetString("Device:COMPort"), std::string("/dev/ttyUSB9"));
}

// The two ranges have different gain values, 1.000400 and 1.000000, so the table itself tells
// which range it shows. Checking the row alone would miss a table that was not refreshed.
void TestConnectTab::rangeSelectionResetsOnTabChange() {
    TWindowFixture f;
    f.UseSimulator();
    f.Open();
    f.SelectPort("SIM");
    QVERIFY(f.SearchAndConnect(0));
    f.ClickTab("tsDevInfo");
    QListWidget* ranges = f.Find<QListWidget>("lstModRangesList");
    QTableWidget* gain = f.Find<QTableWidget>("lvPGainCorrectInfo");
    QCOMPARE(ranges->currentRow(), 0);
    QCOMPARE(gain->item(0, 1)->text(), QStringLiteral("1.000400"));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget, whose frame would shift the position.
    const QRect second = ranges->visualItemRect(ranges->item(1));
    QTest::mouseClick(ranges->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    QCOMPARE(ranges->currentRow(), 1);
    QCOMPARE(gain->item(0, 1)->text(), QStringLiteral("1.000000"));
    // Leaving the tab and coming back must select the first range again, and the table has to
    // follow that selection.
    f.ClickTab("tsCheck");
    f.ClickTab("tsDevInfo");
    QCOMPARE(ranges->currentRow(), 0);
    QCOMPARE(gain->item(0, 1)->text(), QStringLiteral("1.000400"));
}

// The moc output is included after this line because the class with Q_OBJECT is defined in a
// source file and not in a header; without it the class's meta-object code would be missing at
// link time.
BAROSKAN_GUI_TEST_MAIN(TestConnectTab)
#include "tst_connecttab.moc"
