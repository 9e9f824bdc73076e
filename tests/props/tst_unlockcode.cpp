// The unlock code of the user correction as a setting: its text, the fallback to the built-in
// code and its storage beside the other settings.

#include "props/AppSettings.h"
#include "props/PropertiesManager.h"
#include "props/UnlockCode.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fallback that the tests pass to UnlockCodeSetting. No row may store this value as a valid code,
// because settingInForce takes a result equal to it to mean that the text did not parse.
const quint32 BuiltIn = 0xA55AC33Cu;

} // namespace

// Checks the code setting in memory first, where rows of stored text go through the parser and the
// fallback and codes are turned into text and back. The last two tests work on a real settings
// file, found through BAROSKAN_SETTINGS_FILE, which has to be set before anything is stored or
// loaded.
class TestUnlockCode : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, even when a check has ended the
    // test early, so no later test inherits a path into a deleted temporary folder.
    void cleanup() { qunsetenv("BAROSKAN_SETTINGS_FILE"); }
    void settingInForce_data();
    void settingInForce();
    void textOfCode_data();
    void textOfCode();
    void storedBesideOtherSettings();
    void unwritableLocation();
};

void TestUnlockCode::settingInForce_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<quint32>("inForce");

    QTest::newRow("absent") << false << QByteArray() << BuiltIn;
    QTest::newRow("upper case") << true << QByteArray("1A2B3C4D") << quint32(0x1A2B3C4D);
    QTest::newRow("lower case") << true << QByteArray("deadbeef") << quint32(0xDEADBEEF);
    QTest::newRow("mixed case") << true << QByteArray("DeAdBeEf") << quint32(0xDEADBEEF);
    // Zero is a valid code, so a parser result of 0 must stay distinct from "no code".
    QTest::newRow("all zero") << true << QByteArray("00000000") << quint32(0);
    QTest::newRow("all ones") << true << QByteArray("FFFFFFFF") << quint32(0xFFFFFFFF);
    QTest::newRow("leading zeros") << true << QByteArray("0000000a") << quint32(0xA);
    // Anything else is not a code: the built-in one applies.
    QTest::newRow("empty") << true << QByteArray("") << BuiltIn;
    QTest::newRow("seven digits") << true << QByteArray("1A2B3C4") << BuiltIn;
    QTest::newRow("nine digits") << true << QByteArray("1A2B3C4D5") << BuiltIn;
    QTest::newRow("far too long") << true << QByteArray(4096, '1') << BuiltIn;
    QTest::newRow("not hex") << true << QByteArray("1A2B3C4G") << BuiltIn;
    QTest::newRow("words") << true << QByteArray("unlocked") << BuiltIn;
    // Eight characters long, as are the blank and sign rows with seven digits below, so a length
    // check alone would let them through.
    QTest::newRow("0x prefix") << true << QByteArray("0x1A2B3C") << BuiltIn;
    QTest::newRow("0x and eight digits") << true << QByteArray("0x1A2B3C4D") << BuiltIn;
    QTest::newRow("leading blank") << true << QByteArray(" 1A2B3C4") << BuiltIn;
    QTest::newRow("trailing blank") << true << QByteArray("1A2B3C4D ") << BuiltIn;
    QTest::newRow("minus sign") << true << QByteArray("-1A2B3C4") << BuiltIn;
    QTest::newRow("plus sign") << true << QByteArray("+1A2B3C4") << BuiltIn;
    // The built-in code written in decimal. Reading it as decimal would leave the same code in
    // force, so only the has_value check in settingInForce can notice that.
    QTest::newRow("decimal number") << true << QByteArray("2774188860") << BuiltIn;
    // The explicit size keeps the bytes after the zero; without it the array would end at "1A2B".
    QTest::newRow("embedded zero byte") << true << QByteArray("1A2B\0C4D", 8) << BuiltIn;
    QTest::newRow("full-width digits") << true << QByteArray("１２３４５６７８") << BuiltIn;
    QTest::newRow("Cyrillic letters") << true << QByteArray("АВСДЕАВС") << BuiltIn;
    // These bytes are negative where char is signed, which a digit test must cope with.
    QTest::newRow("byte 0xFF") << true << QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF") << BuiltIn;
}

void TestUnlockCode::settingInForce() {
    QFETCH(bool, present);
    QFETCH(QByteArray, stored);
    QFETCH(quint32, inForce);
    TPropertiesManager settings;
    if (present)
        settings.SetString(UnlockCodeKey, stored.toStdString());
    QCOMPARE(quint32(UnlockCodeSetting(settings, BuiltIn)), inForce);
    const std::optional<std::uint32_t> parsed = ParseUnlockCode(stored.toStdString());
    // The parser must agree with the fallback: "1A2B3C4" leaves BuiltIn in force and gives no
    // value, while "00000000" gives a value of 0.
    QCOMPARE(parsed.has_value(), present && inForce != BuiltIn);
    if (parsed)
        QCOMPARE(quint32(*parsed), inForce);
}

void TestUnlockCode::textOfCode_data() {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("built-in") << BuiltIn << QByteArray("A55AC33C");
    QTest::newRow("zero") << quint32(0) << QByteArray("00000000");
    QTest::newRow("small") << quint32(0xA) << QByteArray("0000000A");
    QTest::newRow("largest") << quint32(0xFFFFFFFF) << QByteArray("FFFFFFFF");
}

void TestUnlockCode::textOfCode() {
    QFETCH(quint32, code);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(UnlockCodeText(code)), text);
    // The round trip depends on the padding: 0xA has to become "0000000A", since the parser
    // refuses fewer than eight digits.
    QCOMPARE(ParseUnlockCode(text.toStdString()), std::optional<std::uint32_t>(code));
}

void TestUnlockCode::storedBesideOtherSettings() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Baroskan.ini");
    qputenv("BAROSKAN_SETTINGS_FILE", path.toLocal8Bit());
    {
        // The inner block closes the file, and so flushes it, before StoreUnlockCode works on the
        // same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Security]\nUserCorrectionPassword=v1$00$11\n[Device]\nCOMPort=COM3\n");
    }
    // The leading zero of this code shows below whether the stored text keeps all eight digits.
    QVERIFY(StoreUnlockCode(0x0123ABCD));

    TPropertiesManager loaded;
    LoadAppSettings(loaded);
    QCOMPARE(QByteArray::fromStdString(*loaded.GetString(UnlockCodeKey)), QByteArray("0123ABCD"));
    QCOMPARE(QByteArray::fromStdString(*loaded.GetString("Security:UserCorrectionPassword")),
             QByteArray("v1$00$11"));
    QCOMPARE(quint32(UnlockCodeSetting(loaded, BuiltIn)), quint32(0x0123ABCD));

    // The window's write at exit does not touch it.
    SaveAppSettings(loaded);
    // A fresh object, so the values can only come from the file and not from what was loaded
    // before.
    TPropertiesManager again;
    LoadAppSettings(again);
    QCOMPARE(quint32(UnlockCodeSetting(again, BuiltIn)), quint32(0x0123ABCD));
    QCOMPARE(QByteArray::fromStdString(*again.GetString("Device:COMPort")), QByteArray("COM3"));

    // A new code replaces it.
    QVERIFY(StoreUnlockCode(0xFFFFFFFF));
    TPropertiesManager last;
    LoadAppSettings(last);
    QCOMPARE(QByteArray::fromStdString(*last.GetString(UnlockCodeKey)), QByteArray("FFFFFFFF"));
}

void TestUnlockCode::unwritableLocation() {
    QTemporaryDir dir;
    // A folder where the file should be.
    const QString path = dir.filePath("folder.ini");
    // A directory under the file's own name blocks the write whatever rights the account running
    // the test has.
    QVERIFY(QDir().mkpath(path));
    qputenv("BAROSKAN_SETTINGS_FILE", path.toLocal8Bit());
    QVERIFY(!StoreUnlockCode(0x01020304));
}

QTEST_APPLESS_MAIN(TestUnlockCode)
#include "tst_unlockcode.moc"
