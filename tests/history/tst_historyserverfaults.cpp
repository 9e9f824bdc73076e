// A laboratory's server that goes away, comes back, refuses the login or holds a newer schema:
// each ends in a clear failure with nothing half-stored, and the history works again as soon as
// the server does. Runs alone (it stops the throwaway server that other tests use).

#include "HistoryEngine.h"
#include "HistorySample.h"
#include "history/HistoryArchive.h"
#include "history/HistoryCopy.h"
#include "history/HistoryDatabase.h"
#include "verification/SessionDriver.h"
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
    void waitingVerificationsArriveWhenTheServerIsBack_data();
    void waitingVerificationsArriveWhenTheServerIsBack();
    void sentBetweenItsRunsStoredOnce();

private:
    // Stops or starts the throwaway server (scripts/pg-throwaway's control command).
    bool Server(const char* what);
    QString Location() const;
    QTemporaryDir FDir;
    bool FStopped = false;
    QByteArray FPassword; // the throwaway login's, put back after each test
};

// Only a server has these faults: this program runs on one whatever started it.
void THistoryServerFaultsTest::initTestCase() {
    qputenv("BAROSKAN_TEST_ENGINE", "postgresql");
    FPassword = qgetenv("PGPASSWORD");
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
    qputenv("PGPASSWORD", FPassword);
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

// The faults a bench meets while it verifies: the server stopped before the run or between its
// as-found and as-left runs, restarted, the login refused, a newer program's schema there.
void THistoryServerFaultsTest::waitingVerificationsArriveWhenTheServerIsBack_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("midRun");  // after the as-found run is stored on the server
    QTest::addColumn<QString>("said"); // in the reason the bench is given; empty: nothing waits
    QTest::newRow("stopped before the run") << "stop" << false << "baroskan";
    QTest::newRow("stopped mid-run") << "stop" << true << "baroskan";
    QTest::newRow("restarted mid-run") << "restart" << true << "";
    QTest::newRow("login refused") << "password" << false << "password authentication failed";
    QTest::newRow("login refused mid-run")
        << "password" << true << "password authentication failed";
    QTest::newRow("newer schema") << "newer" << false
                                  << QString::number(THistoryDatabase::SchemaVersion + 1);
}

void THistoryServerFaultsTest::waitingVerificationsArriveWhenTheServerIsBack() {
    QFETCH(QString, fault);
    QFETCH(bool, midRun);
    QFETCH(QString, said);
    using namespace SessionDriver;
    const QString location = Location();
    THistoryDatabase shared(location),
        waiting(FDir.filePath(QString::fromLatin1(QTest::currentDataTag()) +
                              QStringLiteral("-waiting.sqlite")));
    shared.SetBench(QStringLiteral("bench-1"));
    waiting.SetBench(QStringLiteral("bench-1"));
    waiting.SetGivesProtocolNumbers(false);
    QVERIFY(shared.Open());
    QStringList reasons, failures;
    THistoryArchive archive(
        [&shared] {
            if (!shared.IsOpen())
                shared.Open();
            return &shared;
        },
        [&failures](THistoryDatabase& h) { failures << h.LastError(); });
    archive.SetWaiting(
        [&waiting] { return waiting.IsOpen() || waiting.Open() ? &waiting : nullptr; },
        [&reasons](const QString& why, THistoryDatabase&, qint64) { reasons << why; });
    const auto breakIt = [&] {
        if (fault == QLatin1String("stop") || fault == QLatin1String("restart"))
            QVERIFY(Server("stop"));
        if (fault == QLatin1String("restart"))
            QVERIFY(Server("start"));
        if (fault == QLatin1String("password"))
            qputenv("PGPASSWORD", "not the password");
        if (fault == QLatin1String("newer")) {
            THistoryRaw raw(location);
            QVERIFY(raw.SetSchemaVersion(THistoryDatabase::SchemaVersion + 1));
        }
    };
    const auto mend = [&] {
        if (fault == QLatin1String("stop"))
            QVERIFY(Server("start"));
        qputenv("PGPASSWORD", FPassword);
        if (fault == QLatin1String("newer")) {
            THistoryRaw raw(location);
            QVERIFY(raw.SetSchemaVersion(THistoryDatabase::SchemaVersion));
        }
    };
    if (!midRun)
        breakIt();
    TDriver d(&archive);
    d.RunThrough(Setup(TVerifyStage::AsFound), Module());
    if (midRun)
        breakIt();
    d.RunThrough(Setup(TVerifyStage::AsLeft), Module());
    const TVerification measured = *d.Session.Present();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    // Why is said when the server first refuses it; a verification that waits already goes on
    // waiting (and is said to) whatever the server does meanwhile.
    QCOMPARE(reasons.isEmpty(), said.isEmpty());
    if (!said.isEmpty())
        QVERIFY2(reasons.front().contains(said), qPrintable(reasons.join(QLatin1Char('\n'))));
    QCOMPARE(reasons.size(), said.isEmpty() ? 0 : midRun ? 1 : 2);
    const std::size_t waits = said.isEmpty() ? 0 : 1;
    QCOMPARE(waiting.IsOpen() ? waiting.Verifications().size() : 0, waits);
    QCOMPARE(THistoryArchive::Waits(d.Session.StoredId()), waits == 1);
    if (waits) {
        // Nothing measured is lost: the waiting file holds the whole verification, without a
        // protocol number of its own (the server gives the laboratory's).
        TVerification kept;
        QVERIFY(waiting.Load(waiting.Verifications().front().Id, kept));
        QVERIFY(kept.AsFound && kept.AsFound->HasRecordedPoint());
        QVERIFY(kept.AsLeft && kept.AsLeft->HasRecordedPoint());
        QCOMPARE(kept.Admin.ProtocolNumber, midRun ? std::string("0001-2026") : std::string());
        QCOMPARE(VerificationJson(kept), VerificationJson(measured));
        // Sending while the fault lasts sends nothing and keeps everything.
        THistoryCopyCounts counts;
        QString error;
        QVERIFY(!CopyHistory(waiting, shared, counts, error, THistoryCopyMode::Send));
        QVERIFY2(error.contains(said), qPrintable(error));
        QCOMPARE(counts.Copied, 0);
        QCOMPARE(waiting.Verifications().size(), std::size_t(1));
    }
    mend();
    // Sent once the server takes it, then never again.
    for (const int sent : {int(waits), 0}) {
        THistoryCopyCounts counts;
        QString error;
        QVERIFY2(CopyHistory(waiting, shared, counts, error, THistoryCopyMode::Send),
                 qPrintable(error));
        QCOMPARE(counts.Copied, sent);
        QVERIFY(counts.Refused.isEmpty());
        QVERIFY(waiting.Verifications().empty());
    }
    // One verification on the server with both runs as measured, numbered by the server.
    const std::vector<THistoryEntry> stored = shared.Verifications();
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored.front().Bench, std::string("bench-1"));
    TVerification arrived;
    QVERIFY(shared.Load(stored.front().Id, arrived));
    QCOMPARE(arrived.Admin.ProtocolNumber, std::string("0001-2026"));
    TVerification expected = measured;
    expected.Admin.ProtocolNumber = arrived.Admin.ProtocolNumber;
    QCOMPARE(VerificationJson(arrived), VerificationJson(expected));
}

// The as-found run waited and was sent (by 'history --sync' beside the window) before the
// as-left run ended, and the waiting file gave its id to another verification since: the as-left
// run goes with its own record, which replaces the one sent, and the other is left alone.
void THistoryServerFaultsTest::sentBetweenItsRunsStoredOnce() {
    using namespace SessionDriver;
    const QString location = Location();
    THistoryDatabase shared(location),
        waiting(FDir.filePath(QStringLiteral("sent-waiting.sqlite")));
    waiting.SetGivesProtocolNumbers(false);
    THistoryArchive archive(
        [&shared] {
            if (!shared.IsOpen())
                shared.Open();
            return &shared;
        },
        [](THistoryDatabase& h) { QFAIL(qPrintable(h.LastError())); });
    archive.SetWaiting(
        [&waiting] { return waiting.IsOpen() || waiting.Open() ? &waiting : nullptr; },
        [](const QString&, THistoryDatabase&, qint64) {});
    QVERIFY(Server("stop"));
    TDriver d(&archive);
    d.RunThrough(Setup(TVerifyStage::AsFound), Module());
    QCOMPARE(d.Session.StoredId(), std::int64_t(-1));
    QVERIFY(Server("start"));
    THistoryCopyCounts counts;
    QString error;
    QVERIFY2(CopyHistory(waiting, shared, counts, error, THistoryCopyMode::Send),
             qPrintable(error));
    QCOMPARE(counts.Copied, 1);
    qint64 other = 0;
    QVERIFY(waiting.Save(HistorySample::Verification("9", Start), other));
    QCOMPARE(other, qint64(1)); // the id the session holds
    QVERIFY(Server("stop"));
    d.RunThrough(Setup(TVerifyStage::AsLeft), Module());
    QVERIFY(Server("start"));
    THistoryCopyCounts again;
    QVERIFY2(CopyHistory(waiting, shared, again, error, THistoryCopyMode::Send), qPrintable(error));
    QCOMPARE(again.Copied, 2);
    const std::vector<THistoryEntry> stored = shared.Verifications();
    QCOMPARE(stored.size(), std::size_t(2));
    for (const THistoryEntry& e : stored) {
        TVerification v;
        QVERIFY(shared.Load(e.Id, v));
        TVerification expected =
            e.Serial == "9" ? HistorySample::Verification("9", Start) : *d.Session.Present();
        expected.Admin.ProtocolNumber = v.Admin.ProtocolNumber;
        QCOMPARE(VerificationJson(v), VerificationJson(expected));
    }
}

QTEST_GUILESS_MAIN(THistoryServerFaultsTest)
#include "tst_historyserverfaults.moc"
