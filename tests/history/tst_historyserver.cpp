// How a bench names a laboratory's shared history: the connection read from the setting, and
// every malformed one refused with its reason, no password ever kept or repeated.

#include "history/HistoryDatabase.h"
#include "history/HistoryServer.h"

#include <QtTest>

// Checks how a history location is parsed and which engine it selects, without connecting to any
// server. Two tables drive the parser tests: one pairs accepted locations with the fields and text
// they must give, the other pairs refused ones with a piece of the error expected. The last two
// tests go through THistoryDatabase, to show that a refused location stops it from opening and
// that the setting takes precedence over the environment variable. Each test builds its own
// objects, so they can run in any order.
class THistoryServerTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the table of a test by its name plus "_data", so the two slots of a pair must
    // be renamed together.
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
    void aMalformedSettingIsAHistoryThatDoesNotOpen();
    void theSettingChoosesTheEngine();
};

// Column names and types must match the QFETCH lines of wellFormed(). Port 0 means that the
// location gave none, and "text" is what Text() writes back, which can differ from the input.
void THistoryServerTest::wellFormed_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("text");
    QTest::newRow("user, host, port") << "postgresql://lab@db.lab.local:5433/baroskan"
                                      << "lab"
                                      << "db.lab.local" << 5433 << "baroskan"
                                      << ""
                                      << "postgresql://lab@db.lab.local:5433/baroskan";
    // Both schemes are accepted but Text() writes only the long one, and a port of 0 is left out
    // of it rather than written as ":0".
    QTest::newRow("the short scheme, no port") << "postgres://lab@10.0.0.5/history"
                                               << "lab"
                                               << "10.0.0.5" << 0 << "history"
                                               << ""
                                               << "postgresql://lab@10.0.0.5/history";
    QTest::newRow("no user: the system login's") << "postgresql://server/baroskan"
                                                 << ""
                                                 << "server" << 0 << "baroskan"
                                                 << ""
                                                 << "postgresql://server/baroskan";
    // With nothing after the "@", the host comes from the parameter. Text() writes it back as a
    // parameter too, since the slashes of a folder would otherwise read as the start of the
    // database.
    QTest::newRow("a socket folder") << "postgresql://lab@/baroskan?host=/run/postgresql"
                                     << "lab"
                                     << "/run/postgresql" << 0 << "baroskan"
                                     << ""
                                     << "postgresql://lab@/baroskan?host=/run/postgresql";
    // The scheme is matched in any case and written back in lower case. A port given explicitly
    // stays in the text even when it is PostgreSQL's default, 5432.
    QTest::newRow("sslmode") << "POSTGRESQL://lab@db:5432/b?sslmode=verify-full"
                             << "lab"
                             << "db" << 5432 << "b"
                             << "verify-full"
                             << "postgresql://lab@db:5432/b?sslmode=verify-full";
    // The brackets belong to the location, not to the host: they are taken off for Host and put
    // back by Text(), where "::1:5432" would be ambiguous.
    QTest::newRow("an IPv6 address") << "postgresql://lab@[::1]:5432/b"
                                     << "lab"
                                     << "::1" << 5432 << "b"
                                     << ""
                                     << "postgresql://lab@[::1]:5432/b";
    // Fields hold the decoded names and Text() shows them decoded, so the second parse in
    // wellFormed() also covers unencoded Cyrillic.
    QTest::newRow("Cyrillic, percent-encoded")
        << "postgresql://%D0%BB%D0%B0%D0%B1@db/%D0%B8%D1%81%D1%82%D0%BE%D1%80%D0%B8%D1%8F"
        << "лаб"
        << "db" << 0 << "история"
        << ""
        << "postgresql://лаб@db/история";
}

void THistoryServerTest::wellFormed() {
    QFETCH(QString, location);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, sslMode);
    QFETCH(QString, text);
    QVERIFY(IsHistoryServer(location));
    THistoryServer server;
    QString error;
    QVERIFY2(ParseHistoryServer(location, server, error), qPrintable(error));
    QCOMPARE(server.User, user);
    QCOMPARE(server.Host, host);
    QCOMPARE(server.Port, port);
    QCOMPARE(server.Database, database);
    QCOMPARE(server.SslMode, sslMode);
    QCOMPARE(server.Text(), text);
    // What messages name reads back as the same connection.
    THistoryServer again;
    QVERIFY2(ParseHistoryServer(server.Text(), again, error), qPrintable(error));
    QCOMPARE(again.Text(), text);
}

// "errorHolds" is a piece of the message, not all of it, so the wording around it can change
// without touching the table.
void THistoryServerTest::malformed_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("errorHolds");
    QTest::newRow("a password") << "postgresql://lab:s3cret@db/b"
                                << "password";
    // The colon alone is enough for a refusal, even with nothing after it.
    QTest::newRow("an empty password") << "postgresql://lab:@db/b"
                                       << "password";
    QTest::newRow("a password parameter") << "postgresql://lab@db/b?password=s3cret"
                                          << "password";
    QTest::newRow("no database") << "postgresql://lab@db"
                                 << "no database";
    QTest::newRow("an empty database") << "postgresql://lab@db/"
                                       << "no database";
    QTest::newRow("a path, not a database") << "postgresql://lab@db/a/b"
                                            << "slash";
    // Zero is what a parsed server holds when no port was given, so a written 0 is refused instead
    // of passing for an absent one.
    QTest::newRow("port 0") << "postgresql://db:0/b"
                            << "port";
    QTest::newRow("port beyond 65535") << "postgresql://db:65536/b"
                                       << "";
    QTest::newRow("a port that is no number") << "postgresql://db:pg/b"
                                              << "";
    QTest::newRow("an empty port") << "postgresql://db:/b"
                                   << "port";
    QTest::newRow("an unknown parameter") << "postgresql://db/b?options=-c%20x=1"
                                          << "options";
    QTest::newRow("an unknown sslmode") << "postgresql://db/b?sslmode=maybe"
                                        << "sslmode";
    QTest::newRow("sslmode twice") << "postgresql://db/b?sslmode=require&sslmode=disable"
                                   << "sslmode";
    // The host is named once before the slash and once as a parameter; neither silently wins.
    QTest::newRow("host twice") << "postgresql://db/b?host=/tmp"
                                << "host";
    QTest::newRow("an empty host parameter") << "postgresql:///b?host="
                                             << "host";
    QTest::newRow("a fragment") << "postgresql://db/b#x"
                                << "fragment";
    // The blank appears only once "%20" is decoded, so the check has to see the decoded name. The
    // same goes for "%01" and "%0A" in the next two rows.
    QTest::newRow("a blank at the database's end") << "postgresql://db/b%20"
                                                   << "blanks";
    QTest::newRow("a control character") << "postgresql://la%01b@db/b"
                                         << "control";
    QTest::newRow("a line break in the database") << "postgresql://db/b%0Ac"
                                                  << "control";
    QTest::newRow("a space in the host") << "postgresql://d b/b"
                                         << "";
    QTest::newRow("another engine") << "mysql://db/b"
                                    << "postgresql://";
    QTest::newRow("a scheme without slashes") << "postgresql:db/b"
                                              << "postgresql://";
}

void THistoryServerTest::malformed() {
    QFETCH(QString, location);
    QFETCH(QString, errorHolds);
    THistoryServer server;
    // A marker set beforehand: the last comparison shows that a failed parse leaves the caller's
    // server as it was.
    server.Database = QStringLiteral("untouched");
    QString error;
    QVERIFY(!ParseHistoryServer(location, server, error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(errorHolds), qPrintable(error));
    // Run for every row, but it bites on those whose location carries the password: an error
    // quoting the location as given would fail here.
    QVERIFY2(!error.contains(QStringLiteral("s3cret")), qPrintable(error));
    QCOMPARE(server.Database, QStringLiteral("untouched"));
}

// A setting that names no usable server is no local file either: the history does not open,
// says why, and keeps no password in what it shows.
void THistoryServerTest::aMalformedSettingIsAHistoryThatDoesNotOpen() {
    THistoryDatabase db(QStringLiteral("postgresql://lab:s3cret@db/baroskan"));
    // A malformed location still counts as shared, because the form of the location decides this
    // and not whether it parses.
    QVERIFY(db.IsShared());
    QVERIFY(!db.Open());
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    // The message points to PGPASSWORD, the environment variable from which PostgreSQL's client
    // library takes a password.
    QVERIFY2(db.LastError().contains(QStringLiteral("PGPASSWORD")), qPrintable(db.LastError()));
    QVERIFY(!db.LastError().contains(QStringLiteral("s3cret")));
    QVERIFY(!db.Path().contains(QStringLiteral("s3cret")));
    QVERIFY(!db.OpenForReading());
    qint64 id = 0;
    QVERIFY(!db.Save(TVerification(), id));
    // Taken as a relative file path, the location would begin with a folder called "postgresql:",
    // so its absence shows that no local file was tried.
    QVERIFY(!QFileInfo::exists(QStringLiteral("postgresql:")));
}

void THistoryServerTest::theSettingChoosesTheEngine() {
    // The variable counts only when the setting is absent or blank; the third comparison has both,
    // and the setting wins.
    qputenv("BAROSKAN_HISTORY_FILE", "/somewhere/else.sqlite");
    QCOMPARE(THistoryDatabase::ConfiguredLocation({}), QStringLiteral("/somewhere/else.sqlite"));
    QCOMPARE(THistoryDatabase::ConfiguredLocation(QStringLiteral("  ")),
             QStringLiteral("/somewhere/else.sqlite"));
    QCOMPARE(THistoryDatabase::ConfiguredLocation(QStringLiteral("postgresql://lab@db/b")),
             QStringLiteral("postgresql://lab@db/b"));
    qunsetenv("BAROSKAN_HISTORY_FILE");
    // Neither database is opened here: IsShared() and Path() answer from the location alone, so
    // neither the file nor the server has to exist.
    THistoryDatabase file(QStringLiteral("/somewhere/else.sqlite"));
    QVERIFY(!file.IsShared());
    THistoryDatabase server(QStringLiteral("postgresql://lab@db:5433/b"));
    QVERIFY(server.IsShared());
    QCOMPARE(server.Path(), QStringLiteral("postgresql://lab@db:5433/b"));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(THistoryServerTest)
#include "tst_historyserver.moc"
