// The user-correction password as a salted hash setting.

#include "props/AppSettings.h"
#include "props/PropertiesManager.h"
#include "props/UserPassword.h"

#include <QTemporaryDir>
#include <QtTest>

// Follows a password record from creation through matching to storage. The first three tests work
// in memory: the built-in record, freshly made ones and malformed ones all go through
// PasswordMatches. The last one stores a record in a temporary settings file and reads it back
// through new TPropertiesManager objects, so it also covers what saving the other settings does to
// it.
class TestUserPassword : public QObject {
    Q_OBJECT

private slots:
    void builtInPassword_data();
    void builtInPassword();
    void newRecords();
    void unreadableRecords_data();
    void unreadableRecords();
    void storedRecordReplacesBuiltIn();
};

void TestUserPassword::builtInPassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the series' password") << "8317" << true;
    QTest::newRow("one digit off") << "8318" << false;
    // Typed text is compared as it stands; a trailing blank is not trimmed.
    QTest::newRow("with a blank") << "8317 " << false;
    QTest::newRow("empty") << "" << false;
}

void TestUserPassword::builtInPassword() {
    QFETCH(QString, typed);
    TPropertiesManager settings;
    // Nothing is set in this object, so the record returned is the built-in one.
    const std::string record = UserPasswordRecord(settings);
    QVERIFY(record.find("8317") == std::string::npos); // never the clear text
    QTEST(PasswordMatches(record, typed.toStdString()), "accepted");
}

void TestUserPassword::newRecords() {
    const std::string a = MakePasswordRecord("Пароль-1");
    const std::string b = MakePasswordRecord("Пароль-1");
    QVERIFY(a != b); // a fresh salt each time
    QVERIFY(a.find("Пароль") == std::string::npos);
    // Two records of one password differ as text, so a check has to go through PasswordMatches and
    // not compare records.
    QVERIFY(PasswordMatches(a, "Пароль-1"));
    QVERIFY(PasswordMatches(b, "Пароль-1"));
    QVERIFY(!PasswordMatches(a, "Пароль-2"));
}

void TestUserPassword::unreadableRecords_data() {
    QTest::addColumn<QString>("record");
    // A password stored in the clear must not match, even when exactly that text is typed.
    QTest::newRow("clear text") << "8317";
    QTest::newRow("empty") << "";
    QTest::newRow("other version") << "v2$00$00";
    QTest::newRow("short hash") << "v1$6d1f$b4be";
    // The hash part has its 64 hex digits, so the empty salt is what makes this record unreadable.
    QTest::newRow("no salt") << "v1$$b4be80e8f8568bf7e53533011574287ad403cfd33cdd575f46b4f513d7666c16";
}

void TestUserPassword::unreadableRecords() {
    QFETCH(QString, record);
    QVERIFY(!PasswordMatches(record.toStdString(), "8317"));
    // An unreadable record must not count as "no password set" and let empty input pass.
    QVERIFY(!PasswordMatches(record.toStdString(), ""));
}

void TestUserPassword::storedRecordReplacesBuiltIn() {
    QTemporaryDir dir;
    qputenv("BAROSKAN_SETTINGS_FILE", dir.filePath("settings.ini").toUtf8());
    QVERIFY(StoreUserPasswordRecord(MakePasswordRecord("новый")));
    TPropertiesManager settings;
    LoadAppSettings(settings);
    const std::string record = UserPasswordRecord(settings);
    QVERIFY(PasswordMatches(record, "новый"));
    // The stored record takes the place of the built-in one; the two are not both accepted.
    QVERIFY(!PasswordMatches(record, "8317"));
    // The exit of the window saves its seven keys and leaves the password alone.
    settings.SetString("Device:COMPort", std::string("COM3"));
    SaveAppSettings(settings);
    TPropertiesManager again;
    LoadAppSettings(again);
    QVERIFY(PasswordMatches(UserPasswordRecord(again), "новый"));
    qunsetenv("BAROSKAN_SETTINGS_FILE");
}

QTEST_GUILESS_MAIN(TestUserPassword)
#include "tst_userpassword.moc"
