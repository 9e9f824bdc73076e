// The module last connected, offered at the next start: remembered when a connection succeeds,
// offered in the place list while the device type and the port are those it was connected
// with, connected without a search; what the settings hold of it checked first. End to end over
// a pseudo-terminal served by baroskan-sim (the demo's simulated line is never remembered).

#include "GuiTestUtil.h"
#include "WindowFixture.h"

#include "support/SimProcess.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

const QString AbsPlace = QStringLiteral("Модуль АБС, ИЗБ, ИВ давления");

QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// The port typed into the editable port box, as the operator types a pseudo-terminal's path.
void TypePort(TWindowFixture& f, const QString& path) {
    QComboBox* box = f.Find<QComboBox>("cbbPort");
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), path);
}

} // namespace

class TestLastModule : public QObject {
    Q_OBJECT

private slots:
    void offeredAtStartAndConnectedWithoutSearch();
    void storedModuleChecked_data();
    void storedModuleChecked();
    void offeredOnlyWithItsDeviceTypeAndPort();
};

void TestLastModule::offeredAtStartAndConnectedWithoutSearch() {
    TSimProcess sim;
    QVERIFY2(sim.Start(QStringLiteral("velton04")), qPrintable(sim.ErrorOutput()));
    TWindowFixture f;
    f.Open();
    TypePort(f, sim.Path());
    QVERIFY(f.Search());
    // The search shows each module's serial number and address.
    QListWidget* list = f.Find<QListWidget>("lstModPlace");
    QCOMPARE(Items(list),
             (QStringList{AbsPlace + QStringLiteral(": № 0412345, адрес 2"),
                          QStringLiteral("Барометрический модуль давления: № 0467890, адрес 3")}));
    QVERIFY(f.SearchAndConnect(0));
    const TStringMap stored = StoredSettings();
    QCOMPARE(stored.at("LastModule:DeviceType"), std::string("2"));
    QCOMPARE(QString::fromStdString(stored.at("LastModule:Port")), sim.Path());
    QCOMPARE(QString::fromStdString(stored.at("LastModule:Place")), AbsPlace);
    QCOMPARE(stored.at("LastModule:Serial"), std::string("0412345"));

    // The next start offers it, chosen: "Подключить" reaches it without a search.
    f.Window.reset();
    TfrmMain& w = f.Open();
    list = f.Find<QListWidget>("lstModPlace");
    QCOMPARE(Items(list),
             QStringList{AbsPlace + QStringLiteral(": № 0412345, адрес 2 (подключён последним)")});
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(QString::fromStdString(*w.AppSettings().GetString("Device:Place")), AbsPlace);
    f.Click("btnConnect");
    QVERIFY(WaitFor([&] { return !w.InfoProcess().Running(); }));
    QCOMPARE(w.ConnectState(), 2);
    QCOMPARE(*w.ModuleData().GetString("Module.GeneralInfo:Serial"), std::string("0412345"));
    QVERIFY(w.SearchProcess().Candidates().empty());
    QVERIFY(f.Prompts.Records.empty());
}

// What the settings hold of the last module is read as hostile: only a device type of the list,
// the port in the box, a place of that device type and a plausible serial number are offered.
void TestLastModule::storedModuleChecked_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("place");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("offered");
    const QByteArray place = AbsPlace.toUtf8();
    QTest::newRow("sound") << QByteArray("2") << QByteArray("COM2") << place
                           << QByteArray("0412345") << true;
    QTest::newRow("another device type")
        << QByteArray("1") << QByteArray("COM2") << place << QByteArray("0412345") << false;
    QTest::newRow("device type not a number")
        << QByteArray("two") << QByteArray("COM2") << place << QByteArray("0412345") << false;
    QTest::newRow("device type past the list")
        << QByteArray("7") << QByteArray("COM2") << place << QByteArray("0412345") << false;
    QTest::newRow("another port") << QByteArray("2") << QByteArray("COM3") << place
                                  << QByteArray("0412345") << false;
    QTest::newRow("no port") << QByteArray("2") << QByteArray() << place << QByteArray("0412345")
                             << false;
    QTest::newRow("a place of another device type")
        << QByteArray("2") << QByteArray("COM2")
        << QStringLiteral("Внутренний модуль давления").toUtf8() << QByteArray("0412345") << false;
    QTest::newRow("no such place") << QByteArray("2") << QByteArray("COM2") << QByteArray("Модуль")
                                   << QByteArray("0412345") << false;
    QTest::newRow("no serial") << QByteArray("2") << QByteArray("COM2") << place << QByteArray()
                               << false;
    QTest::newRow("a serial of 40 characters")
        << QByteArray("2") << QByteArray("COM2") << place << QByteArray(40, '7') << false;
    QTest::newRow("a line break in the serial")
        << QByteArray("2") << QByteArray("COM2") << place << QByteArray("04\\n12345") << false;
}

void TestLastModule::storedModuleChecked() {
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, place);
    QFETCH(QByteArray, serial);
    QFETCH(bool, offered);
    TWindowFixture f({"COM1", "COM2"});
    f.Settings.Write("[Device]\nCOMPort=COM2\n[LastModule]\nDeviceType=" + type + "\nPort=" + port +
                     "\nPlace=\"" + place + "\"\nSerial=" + serial + "\n");
    TfrmMain& w = f.Open();
    QListWidget* list = f.Find<QListWidget>("lstModPlace");
    QCOMPARE(list->count(), offered ? 1 : 0);
    QCOMPARE(*w.AppSettings().GetString("Device:Place"),
             offered ? AbsPlace.toStdString() : std::string());
    QVERIFY(f.Prompts.Records.empty());
}

// Another device type or port takes the offer away, the same ones bring it back; a search's
// results replace it.
void TestLastModule::offeredOnlyWithItsDeviceTypeAndPort() {
    TWindowFixture f({"COM1", "COM2", "SIM"});
    f.Settings.Write("[Device]\nCOMPort=COM2\n[LastModule]\nDeviceType=2\nPort=COM2\nPlace=\"" +
                     AbsPlace.toUtf8() + "\"\nSerial=0412345\n");
    f.UseSimulator();
    TfrmMain& w = f.Open();
    QListWidget* list = f.Find<QListWidget>("lstModPlace");
    f.SelectPort("COM2");
    QCOMPARE(list->count(), 1);
    f.SelectDevice(1);
    QCOMPARE(list->count(), 0);
    QCOMPARE(*w.AppSettings().GetString("Device:Place"), std::string());
    f.SelectDevice(2);
    QCOMPARE(list->count(), 1);
    f.SelectPort("COM1");
    QCOMPARE(list->count(), 0);
    f.SelectPort("COM2");
    QCOMPARE(list->count(), 1);
    QCOMPARE(QString::fromStdString(*w.AppSettings().GetString("Device:Place")), AbsPlace);
    // A search on the simulated line shows what answers there instead.
    f.SelectPort("SIM");
    QCOMPARE(list->count(), 0);
    QVERIFY(f.Search());
    QCOMPARE(list->count(), 2);
    // A connection on the simulated line is not remembered.
    QVERIFY(f.SearchAndConnect(0));
    QCOMPARE(StoredSettings().at("LastModule:Port"), std::string("COM2"));
}

BAROSKAN_GUI_TEST_MAIN(TestLastModule)
#include "tst_lastmodule.moc"
