// baroskan-cli measure and verify when the line vanishes mid-run and comes back under the same
// link (an adapter pulled out and plugged in again), over baroskan-sim's pseudo-terminals: within
// --reconnect-limit the run goes on with nothing lost and the gap in its times; beyond it, the
// port-lost exit. Real line, real time: each run takes some ten seconds.

#include "support/ReturningLine.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const int RunLimitMs = 90000;

// One CLI run, read as it goes: its JSON lines and its stderr.
class TLiveCli {
public:
    explicit TLiveCli(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BAROSKAN_SETTINGS_FILE", "/nonexistent/baroskan.ini");
        env.insert("BAROSKAN_HISTORY_FILE", FDir.filePath("history.sqlite"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral(BAROSKAN_CLI_EXE), args);
        FProcess.waitForStarted(5000);
    }
    ~TLiveCli() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    QProcess& Process() { return FProcess; }
    const QList<QJsonObject>& Lines() const { return FLines; }
    QString Err() const { return QString::fromUtf8(FErr); }

    // Reads until done() holds or the program ends; onLine sees each new line first.
    bool Until(const std::function<bool()>& done,
               const std::function<void(const QJsonObject&)>& onLine = nullptr) {
        QDeadlineTimer deadline(RunLimitMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            if (FProcess.state() == QProcess::NotRunning) {
                Take(onLine);
                return done();
            }
            FProcess.waitForReadyRead(50);
            Take(onLine);
        }
        return true;
    }
    // Waits for the end; the exit code, -1 when it did not end in time.
    int Finish() {
        if (!Until([this] { return FProcess.state() == QProcess::NotRunning; }))
            return -1;
        FProcess.waitForFinished(5000);
        Take(nullptr);
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -2;
    }

private:
    void Take(const std::function<void(const QJsonObject&)>& onLine) {
        FProcess.setReadChannel(QProcess::StandardOutput);
        while (FProcess.canReadLine()) {
            const QByteArray line = FProcess.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            FLines << o;
            if (onLine)
                onLine(o);
        }
        FErr += FProcess.readAllStandardError();
    }

    QTemporaryDir FDir;
    QProcess FProcess;
    QList<QJsonObject> FLines;
    QByteArray FErr;
};

QDateTime TimeOf(const QJsonObject& line) {
    return QDateTime::fromString(line.value("time").toString(), Qt::ISODate);
}

} // namespace

class TestCliReconnect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void measureGoesOnWhenThePortReturns();
    void endsWhenThePortStaysAway_data();
    void endsWhenThePortStaysAway();
    void measureStoppedWhileWaiting();
    void verifyGoesOnWithThePointItWasAt();
    void limitIsChecked_data();
    void limitIsChecked();
};

// Two readings, the adapter out, in again: the other four readings follow, the module checked
// again first; the time between the second and third shows the outage.
void TestCliReconnect::measureGoesOnWhenThePortReturns() {
    TReturningLine line("velton04");
    QVERIFY(line.PlugIn());
    TLiveCli cli({"--port", line.Link(), "measure", "--count", "6", "--reconnect-limit", "30"});
    QVERIFY(cli.Until([&] { return cli.Lines().size() >= 2; }));
    line.PullOut();
    QVERIFY2(cli.Until([&] { return cli.Err().contains("s for it to return"); }),
             qPrintable(cli.Err()));
    QVERIFY(line.PlugIn());
    QCOMPARE(cli.Finish(), 0);
    const QList<QJsonObject>& readings = cli.Lines();
    QCOMPARE(readings.size(), 6);
    for (const QJsonObject& r : readings)
        QVERIFY2(r.value("pressure").isDouble(), qPrintable(QJsonDocument(r).toJson()));
    // Readings come a second apart; across the outage (detection, the wait, the module's
    // identity and range set again) the time jumps.
    QVERIFY(TimeOf(readings[1]).secsTo(TimeOf(readings[2])) >= 2);
    QVERIFY2(cli.Err().contains("baroskan-cli: the port " + line.Link() +
                                " was lost (the device was removed or stopped working); "
                                "waiting up to "),
             qPrintable(cli.Err()));
    QVERIFY2(cli.Err().contains("baroskan-cli: the port " + line.Link() +
                                " is back; the measurement goes on"),
             qPrintable(cli.Err()));
}

// Beyond the limit the run ends as it does without one: the port-lost exit, what came before
// the loss printed.
void TestCliReconnect::endsWhenThePortStaysAway_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("linesBefore"); // lines printed before the line is pulled out
    QTest::newRow("measure") << QStringList{"measure", "--count", "30"} << 2;
    QTest::newRow("verify, its first point asked for") << QStringList{"verify"} << 1;
}

void TestCliReconnect::endsWhenThePortStaysAway() {
    QFETCH(QStringList, command);
    QFETCH(int, linesBefore);
    TReturningLine line("velton04");
    QVERIFY(line.PlugIn());
    TLiveCli cli(QStringList{"--port", line.Link()} + command +
                 QStringList{"--reconnect-limit", "1.5"});
    QVERIFY(cli.Until([&] { return cli.Lines().size() >= linesBefore; }));
    line.PullOut();
    QCOMPARE(cli.Finish(), 4);
    QVERIFY(cli.Lines().size() >= linesBefore);
    QVERIFY2(cli.Err().contains("waiting up to 1.5 s for it to return"), qPrintable(cli.Err()));
    QCOMPARE(cli.Err().trimmed().split('\n').last(),
             "baroskan-cli: the port " + line.Link() +
                 " was lost during the run (the device was removed or stopped working); the "
                 "port is closed");
    QVERIFY(!cli.Err().contains("is back"));
}

// A stop signal ends the wait as it ends a run: at once, not at the limit.
void TestCliReconnect::measureStoppedWhileWaiting() {
    TReturningLine line("velton04");
    QVERIFY(line.PlugIn());
    TLiveCli cli({"--port", line.Link(), "measure", "--count", "30", "--reconnect-limit", "600"});
    QVERIFY(cli.Until([&] { return cli.Lines().size() >= 1; }));
    line.PullOut();
    QVERIFY2(cli.Until([&] { return cli.Err().contains("s for it to return"); }),
             qPrintable(cli.Err()));
    cli.Process().terminate();
    QCOMPARE(cli.Finish(), 143);
    QCOMPARE(cli.Err().trimmed().split('\n').last(),
             QString("baroskan-cli: stopped by SIGTERM; the port is closed"));
}

// The first point recorded, the adapter out while the second is asked for: when it is back,
// the run goes on with the second point (not asked again, not the first again), and the
// verification holds both.
void TestCliReconnect::verifyGoesOnWithThePointItWasAt() {
    TReturningLine line("verify");
    QVERIFY(line.PlugIn());
    TLiveCli cli({"--port", line.Link(), "verify", "--points", "2", "--readings", "2",
                  "--settle-limit", "20", "--permissible", "50%", "--reconnect-limit", "30"});
    int requests = 0;
    bool pulled = false;
    const auto answer = [&](const QJsonObject& o) {
        if (!o.contains("of"))
            return;
        ++requests;
        const QByteArray nominal = QByteArray::number(o.value("nominal").toDouble(), 'g', 17);
        if (requests == 2) {
            line.PullOut();
            pulled = true;
            return;
        }
        QVERIFY(line.Sim()->Control("apply " + nominal + "\n"));
        cli.Process().write(nominal + "\n");
    };
    QVERIFY(cli.Until([&] { return pulled; }, answer));
    QVERIFY2(cli.Until([&] { return cli.Err().contains("s for it to return"); }, answer),
             qPrintable(cli.Err()));
    // The new simulator starts vented: the operator sets the second point's pressure again.
    QVERIFY(line.PlugIn());
    const QJsonObject second = [&] {
        for (const QJsonObject& o : cli.Lines())
            if (o.contains("of") && o.value("point").toInt() == 2)
                return o;
        return QJsonObject();
    }();
    const QByteArray nominal = QByteArray::number(second.value("nominal").toDouble(), 'g', 17);
    QVERIFY(line.Sim()->Control("apply " + nominal + "\n"));
    cli.Process().write(nominal + "\n");
    QCOMPARE(cli.Finish(), 0);
    QCOMPARE(requests, 2);
    QList<QJsonObject> results;
    for (const QJsonObject& o : cli.Lines())
        if (o.contains("skipped"))
            results << o;
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].value("point").toInt(), 1);
    QCOMPARE(results[1].value("point").toInt(), 2);
    for (const QJsonObject& r : results)
        QVERIFY(!r.value("skipped").toBool());
    const QJsonObject verdict = cli.Lines().last();
    QCOMPARE(verdict.value("complete").toBool(), true);
    QCOMPARE(verdict.value("points").toInt(), 2);
    QVERIFY2(cli.Err().contains(" is back; the verification goes on"), qPrintable(cli.Err()));
}

void TestCliReconnect::limitIsChecked_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("measure, negative")
        << QStringList{"measure", "--reconnect-limit", "-1"}
        << "baroskan-cli: --reconnect-limit must be a number from 0 to 86400, not '-1'";
    QTest::newRow("measure, above a day")
        << QStringList{"measure", "--reconnect-limit", "86401"}
        << "baroskan-cli: --reconnect-limit must be a number from 0 to 86400, not '86401'";
    QTest::newRow("measure, no number")
        << QStringList{"measure", "--reconnect-limit", "soon"}
        << "baroskan-cli: --reconnect-limit must be a number from 0 to 86400, not 'soon'";
    QTest::newRow("verify, negative")
        << QStringList{"verify", "--reconnect-limit", "-1"}
        << "baroskan-cli: --reconnect-limit must be seconds from 0 to 86400, not \"-1\"";
    QTest::newRow("verify, NaN") << QStringList{"verify", "--reconnect-limit", "nan"}
                                 << "baroskan-cli: --reconnect-limit must be seconds from 0 to "
                                    "86400, not \"nan\"";
    QTest::newRow("leaktest has none") << QStringList{"leaktest", "--reconnect-limit", "5"}
                                       << "baroskan-cli: leaktest has no option --reconnect-limit";
}

// Checked before anything is sent: the port named does not even exist.
void TestCliReconnect::limitIsChecked() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TLiveCli cli(QStringList{"--port", "/nonexistent/tty"} + args);
    cli.Process().closeWriteChannel();
    QCOMPARE(cli.Finish(), 64);
    QCOMPARE(cli.Err().trimmed(), message);
}

QTEST_GUILESS_MAIN(TestCliReconnect)
#include "tst_clireconnect.moc"
