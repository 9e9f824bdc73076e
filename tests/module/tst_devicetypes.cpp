/*
 * Checks the device types that CreateDeviceType builds for indexes 0 to 2: the settings each one
 * offers, how its texts map to numbers, and how its transaction frames a command. Five of the
 * eight tests are table driven: a slot ending in _data fills the rows, then the slot of the same
 * name runs once per row and builds its own device from the row's index. Only the framing test
 * runs a command, through a test port whose written bytes are compared as hex text. No device is
 * shared between tests.
 */
#include "CommandExchange.h"

#include "module/DeviceTypes.h"
#include "module/ModuleCommands.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

QStringList ToQ(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list)
        out << QString::fromStdString(s);
    return out;
}

const QString Internal = QString::fromUtf8("Внутренний модуль давления");
const QString External = QString::fromUtf8("Внешний модуль давления");
const QString AbsGaugeVacuum = QString::fromUtf8("Модуль АБС, ИЗБ, ИВ давления");
const QString Barometric = QString::fromUtf8("Барометрический модуль давления");
// The order matters: baudIndex_data takes a speed's position here as its expected index, so 19200
// is 4 and 115200 is 7.
const QStringList AllSpeeds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

} // namespace

class TestDeviceTypes : public QObject {
    Q_OBJECT

private slots:
    void deviceList();
    void createOutsideList_data();
    void createOutsideList();
    void settings_data();
    void settings();
    void baudIndex_data();
    void baudIndex();
    void address_data();
    void address();
    void fillClearsFirst();
    void transactionIsOwnedAndStable();
    void transactionFraming_data();
    void transactionFraming();
};

void TestDeviceTypes::deviceList() {
    QCOMPARE(ToQ(DeviceTypeNames()),
             QStringList({QString::fromUtf8("Контроллер Давления РАНВИК-Велтон"),
                          QString::fromUtf8("Модуль Давления Велтон-02"),
                          QString::fromUtf8("Модуль Давления Велтон-04")}));
    // The casts tie each name's position in the list above to the class built for that index. The
    // temporary owner lives until the end of the full expression, so the raw pointer is still
    // valid while its type is checked.
    QVERIFY(dynamic_cast<TThroughZkdConnectModuleType*>(CreateDeviceType(0).get()));
    QVERIFY(dynamic_cast<TVelton02DirectConnectModuleType*>(CreateDeviceType(1).get()));
    QVERIFY(dynamic_cast<TVelton04DirectConnectModuleType*>(CreateDeviceType(2).get()));
}

void TestDeviceTypes::createOutsideList_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("-1") << -1;
    QTest::newRow("3") << 3;
    QTest::newRow("large") << 1000000;
}

// Valid indexes are 0 to 2, so both neighbours, -1 and 3, must give an empty pointer and not a
// default type.
void TestDeviceTypes::createOutsideList() {
    QFETCH(int, index);
    QVERIFY(!CreateDeviceType(index));
}

void TestDeviceTypes::settings_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("bauds");
    QTest::addColumn<QString>("defaultBaud");
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QString>("defaultPlace");
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("intervalFactor");

    QTest::newRow("controller") << 0 << AllSpeeds << "115200" << QStringList{Internal, External}
                                << Internal << 250 << 5;
    QTest::newRow("Velton-02") << 1 << QStringList{"19200"} << "19200" << QStringList{External}
                               << External << 100 << 2;
    QTest::newRow("Velton-04") << 2 << QStringList{"19200"} << "19200"
                               << QStringList{AbsGaugeVacuum, Barometric} << AbsGaugeVacuum << 100
                               << 2;
}

// QTEST looks up the column by name and needs the same type as the column, hence the conversions
// to int, QString and QStringList before each check.
void TestDeviceTypes::settings() {
    QFETCH(int, type);
    const auto device = CreateDeviceType(type);
    QVERIFY(device);
    std::vector<std::string> list;
    device->FillBaudList(list);
    QTEST(ToQ(list), "bauds");
    QTEST(QString::fromStdString(device->DefaultBaudText()), "defaultBaud");
    // The vector still holds the speeds at this point, so the comparison below also depends on
    // FillPlaceList clearing it; fillClearsFirst checks that rule separately.
    device->FillPlaceList(list);
    QTEST(ToQ(list), "places");
    QTEST(QString::fromStdString(device->DefaultPlaceText()), "defaultPlace");
    // These two codes are equal for all three types, so they are literals and not columns.
    QCOMPARE(int(device->GetParityCode()), 1);
    QCOMPARE(int(device->GetStopBitsCode()), 0);
    QTEST(int(device->GetReadTimeout()), "readTimeout");
    QTEST(int(device->GetIntervalFactor()), "intervalFactor");
}

void TestDeviceTypes::baudIndex_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    for (int i = 0; i < AllSpeeds.size(); ++i)
        QTest::newRow(qPrintable("controller " + AllSpeeds[i])) << 0 << AllSpeeds[i] << i;
    // A text that equals none of the speeds falls back to 7, the index of the controller's default
    // 115200. The match is exact: one trailing space turns "1200" from index 0 into the fallback.
    QTest::newRow("controller unknown") << 0 << "100" << 7;
    QTest::newRow("controller empty") << 0 << "" << 7;
    QTest::newRow("controller with space") << 0 << "1200 " << 7;
    // Types 1 and 2 offer one speed, yet the index is 4, its place among all eight speeds, and not
    // 0, its place in their own list. A speed they do not offer is not looked up either: 57600
    // gives 4 and not 6.
    for (int type : {1, 2}) {
        const QString name = type == 1 ? "-02 " : "-04 ";
        QTest::newRow(qPrintable(name + "19200")) << type << "19200" << 4;
        QTest::newRow(qPrintable(name + "57600 not offered")) << type << "57600" << 4;
        QTest::newRow(qPrintable(name + "1200 not offered")) << type << "1200" << 4;
        QTest::newRow(qPrintable(name + "empty")) << type << "" << 4;
    }
}

void TestDeviceTypes::baudIndex() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QTEST(int(CreateDeviceType(type)->BaudIndexFromText(text.toStdString())), "index");
}

// Place texts are matched with regard to case, and a text the type does not recognise yields the
// address of its default place. The controller thus maps the lower-case external text to 1, and
// Velton-04 maps the upper-case barometric text to 2 instead of 3.
void TestDeviceTypes::address_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");
    QTest::newRow("controller internal") << 0 << Internal << 1;
    QTest::newRow("controller external") << 0 << External << 2;
    QTest::newRow("controller barometric") << 0 << Barometric << 1;
    QTest::newRow("controller lower case") << 0 << External.toLower() << 1;
    QTest::newRow("-02 external") << 1 << External << 2;
    QTest::newRow("-02 barometric") << 1 << Barometric << 2;
    QTest::newRow("-02 empty") << 1 << "" << 2;
    QTest::newRow("-04 abs/gauge/vacuum") << 2 << AbsGaugeVacuum << 2;
    QTest::newRow("-04 barometric") << 2 << Barometric << 3;
    QTest::newRow("-04 internal") << 2 << Internal << 2;
    QTest::newRow("-04 upper case") << 2 << Barometric.toUpper() << 2;
}

void TestDeviceTypes::address() {
    QFETCH(int, type);
    QFETCH(QString, text);
    QTEST(int(CreateDeviceType(type)->AddressFromPlaceText(text.toStdString())), "address");
}

void TestDeviceTypes::fillClearsFirst() {
    TVelton04DirectConnectModuleType device;
    // Two old entries meet two places, so appending would give a size of 4 and only a cleared list
    // gives 2.
    std::vector<std::string> list = {"left over", "from before"};
    device.FillPlaceList(list);
    QCOMPARE(list.size(), std::size_t{2});
    device.FillBaudList(list);
    QCOMPARE(ToQ(list), QStringList{"19200"});
}

void TestDeviceTypes::transactionIsOwnedAndStable() {
    for (int type = 0; type < 3; ++type) {
        const auto device = CreateDeviceType(type);
        TRSCommTransaction& first = device->GetTransaction();
        QCOMPARE(&device->GetTransaction(), &first);
    }
    // Both devices stay alive during the comparison; with temporaries the second could reuse the
    // first one's memory and show an equal address.
    const auto a = CreateDeviceType(1);
    const auto b = CreateDeviceType(1);
    QVERIFY(&a->GetTransaction() != &b->GetTransaction());
}

// Each type's transaction frames command 1 to module 1 the way its line expects.
void TestDeviceTypes::transactionFraming_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("frame");
    // The same command gives eight bytes through the controller and five on a direct line. In both
    // frames the last byte equals the XOR of those before it, for example 02 ^ 01 ^ 01 ^ 00 = 02.
    // The comparison is textual, so the hex must stay lower case with single spaces.
    QTest::newRow("controller") << 0 << QByteArray("02 00 ac 03 03 01 01 ae");
    QTest::newRow("Velton-02") << 1 << QByteArray("02 01 01 00 02");
    QTest::newRow("Velton-04") << 2 << QByteArray("02 01 01 00 02");
}

void TestDeviceTypes::transactionFraming() {
    QFETCH(int, type);
    QFETCH(QByteArray, frame);
    const auto device = CreateDeviceType(type);
    TModCmd1_ReadPressure command;
    command.Address = 1;
    TAnsweringPort port;
    // The call returns true although the command ends with trNoReply, so its return value does not
    // say that an answer arrived; command.Result does.
    QVERIFY(RunCommandOnce(device->GetTransaction(), command, port));
    QCOMPARE(HexOf(port.Written), frame);
    QCOMPARE(command.Result, trNoReply);
}

// The generated main creates no application object, so tests here cannot rely on an event loop.
// The moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestDeviceTypes)
#include "tst_devicetypes.moc"
