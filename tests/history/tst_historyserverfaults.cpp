// A laboratory's server that goes away, comes back, refuses the login or holds a newer schema:
// each ends in a clear failure with nothing half-stored, and the history works again as soon as
// the server does. Runs alone (it stops the throwaway server that other tests use).

#include "HistoryEngine.h"
#include "HistorySample.h"
#include "history/HistoryDatabase.h"
#include "verification/VerificationForms.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

Q_DECLARE_METATYPE(THistoryStatus)

using HistorySample::Start;

class THistoryServerFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serverStoppedBeforeTheOpen();
    void serverStoppedBetweenSaves();
    void loginRefused();
    void newerSchemaOnTheServer();

private:
    // Stops or starts the throwaway server (scripts/pg-throwaway's control command).
    bool Server(const char* what);
    QString Location() const;
    QTemporaryDir FDir;
    bool FStopped = false;
};

// Only a server has these faults: this program runs on one whatever started it.
void THistoryServerFaultsTest::initTestCase() {
    qputenv("BAROSKAN_TEST_ENGINE", "postgresql");
}

void THistoryServerFaultsTest::init() {
    HISTORY_ENGINE_INIT();
    if (qEnvironmentVariableIsEmpty("BAROSKAN_TEST_POSTGRESQL_CTL"))
        QSKIP("no control of the server given (BAROSKAN_TEST_POSTGRESQL_CTL): scripts/test "
              "starts one with scripts/pg-throwaway");
}

void THistoryServerFaultsTest::cleanup() {
    if (FStopped)
        Server("start");
}

bool THistoryServerFaultsTest::Server(const char* what) {
    QProcess ctl;
    ctl.start(qEnvironmentVariable("BAROSKAN_TEST_POSTGRESQL_CTL"), {QString::fromLatin1(what)});
    if (!ctl.waitForFinished(60000) || ctl.exitStatus() != QProcess::NormalExit ||
        ctl.exitCode() != 0) {
        qWarning("%s: %s", what, ctl.readAllStandardError().constData());
        return false;
    }
    FStopped = qstrcmp(what, "stop") == 0;
    return true;
}

QString THistoryServerFaultsTest::Location() const {
    return HistoryEngine::Fresh(FDir.filePath(QStringLiteral("unused.sqlite")));
}

void THistoryServerFaultsTest::serverStoppedBeforeTheOpen() {
    const QString location = Location();
    QVERIFY(Server("stop"));
    THistoryDatabase db(location);
    db.SetBusyTimeout(2000);
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!db.Open());
    // Given up, not hung: the connect time-out bounds it.
    QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    QVERIFY2(db.LastError().contains(db.Path()), qPrintable(db.LastError()));
    QVERIFY(!db.IsOpen());
    qint64 id = 0;
    QVERIFY(!db.Save(HistorySample::Verification("1", Start), id));
    QCOMPARE(id, qint64(0));
    QVERIFY(Server("start"));
    QVERIFY2(db.Open(), qPrintable(db.LastError()));
    QVERIFY(db.Save(HistorySample::Verification("1", Start), id));
    QCOMPARE(db.Verifications().size(), std::size_t(1));
}

// Each call connects anew: a server that went away fails the call in hand, whole, and the next
// call after it is back works, nothing stored twice.
void THistoryServerFaultsTest::serverStoppedBetweenSaves() {
    const QString location = Location();
    THistoryDatabase db(location);
    QVERIFY(db.Open());
    qint64 first = 0, second = 0;
    QVERIFY(db.Save(HistorySample::Verification("1", Start), first));
    QVERIFY(Server("stop"));
    const TVerification waiting = HistorySample::Verification("2", Start + 1);
    QVERIFY(!db.Save(waiting, second));
    QCOMPARE(second, qint64(0));
    QCOMPARE(db.LastStatus(), THistoryStatus::WriteFailed);
    QVERIFY(!db.LastError().isEmpty());
    std::vector<THistoryEntry> entries{THistoryEntry()};
    QVERIFY(!db.Verifications({}, entries)); // a failure, never an empty list
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    QVERIFY(Server("start"));
    QVERIFY2(db.Save(waiting, second), qPrintable(db.LastError()));
    entries = db.Verifications();
    QCOMPARE(entries.size(), std::size_t(2));
    std::set<std::string> serials;
    for (const THistoryEntry& e : entries)
        serials.insert(e.Serial);
    QCOMPARE(serials, (std::set<std::string>{"1", "2"}));
    TVerification loaded;
    QVERIFY(db.Load(second, loaded));
    QCOMPARE(VerificationJson(loaded), VerificationJson(waiting));
}

void THistoryServerFaultsTest::loginRefused() {
    const QString location = Location();
    const QByteArray password = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "not the password");
    THistoryDatabase db(location);
    const bool opened = db.Open();
    qputenv("PGPASSWORD", password);
    QVERIFY(!opened);
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    QVERIFY2(db.LastError().contains(QStringLiteral("password authentication failed")),
             qPrintable(db.LastError()));
    QVERIFY(!db.LastError().contains(QStringLiteral("not the password")));
    QVERIFY2(db.Open(), qPrintable(db.LastError()));
}

void THistoryServerFaultsTest::newerSchemaOnTheServer() {
    const QString location = Location();
    {
        THistoryDatabase db(location);
        qint64 id = 0;
        QVERIFY(db.Open() && db.Save(HistorySample::Verification("1", Start), id));
        THistoryRaw raw(location);
        QVERIFY(raw.SetSchemaVersion(THistoryDatabase::SchemaVersion + 1));
    }
    for (const bool reading : {false, true}) {
        THistoryDatabase db(location);
        QVERIFY(!(reading ? db.OpenForReading() : db.Open()));
        QCOMPARE(db.LastStatus(), THistoryStatus::NewerSchema);
        QVERIFY2(db.LastError().contains(QString::number(THistoryDatabase::SchemaVersion + 1)),
                 qPrintable(db.LastError()));
        qint64 id = 0;
        QVERIFY(!db.Save(HistorySample::Verification("2", Start), id));
    }
    THistoryRaw raw(location);
    QCOMPARE(raw.SchemaVersion(), THistoryDatabase::SchemaVersion + 1);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM verifications")).toInt(), 1);
}

QTEST_GUILESS_MAIN(THistoryServerFaultsTest)
#include "tst_historyserverfaults.moc"
