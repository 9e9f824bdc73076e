// baroskan-cli measure and leaktest (and verify's stop by a signal) against baroskan-sim on
// pseudo-terminals. Real line, real timer: a measurement takes a few seconds, a leak test of
// one minute a little over a minute (the two leak tests run side by side); a module that never
// ends its start-up shows the status lines, the wait limit and the stop by a signal in a few
// seconds each.

#include "resources/StringTable.h"
#include "support/SimProcess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/types.h>

namespace {

// A -02 module whose pressure rises 60 kPa a minute (1 kPa a second), without noise.
const char* Ramp = R"({ "modules": [ { "address": 2, "serial": "RAMP1", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ],
  "pressure": { "level": 100, "changePerMinute": 60, "changeUnit": "kPa" } } ] })";

// A -02 module whose system loses 0.2 % of its pressure a minute.
const char* Leak = R"({ "modules": [ { "address": 2, "serial": "LEAK1", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ],
  "pressure": { "level": 200, "changePerMinute": -0.2, "changeUnit": "percent" } } ] })";

// A -02 module that reports its start-up at every reading.
const char* Starting = R"({ "modules": [ { "address": 2, "serial": "START1", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ], "startingReadingsAtStart": 1000000,
  "pressure": { "level": 200 } } ] })";

// A -02 gauge module open to the air.
const char* OpenToAir = R"({ "modules": [ { "address": 2, "serial": "AIR1", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ], "pressure": { "level": 0 } } ] })";

QString Text(int id) {
    return QString::fromStdString(ResString(id));
}

QProcess* StartCli(const QStringList& args) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BAROSKAN_SETTINGS_FILE", "/nonexistent/baroskan.ini");
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(BAROSKAN_CLI_EXE), args);
    return p;
}

struct TFinished {
    int ExitCode = -1;
    QStringList Lines;
    QString Err;
};

// Reads the child's stderr into err until it holds text; false when it ends or the time runs
// out first.
bool WaitForErr(QProcess* p, QByteArray& err, const QString& text, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    p->setReadChannel(QProcess::StandardError);
    while (!QString::fromUtf8(err).contains(text)) {
        if (deadline.hasExpired() || p->state() == QProcess::NotRunning)
            return false;
        p->waitForReadyRead(100);
        err += p->readAllStandardError();
    }
    return true;
}

TFinished Finish(QProcess* p, int timeoutMs, const QByteArray& errBefore = QByteArray()) {
    TFinished f;
    if (p->waitForFinished(timeoutMs) && p->exitStatus() == QProcess::NormalExit)
        f.ExitCode = p->exitCode();
    else
        p->kill();
    p->waitForFinished();
    f.Lines = QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    f.Err = QString::fromUtf8(errBefore + p->readAllStandardError());
    delete p;
    return f;
}

QList<double> Pressures(const QStringList& lines) {
    QList<double> values;
    for (const QString& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.value("pressure").isDouble())
            values << o.value("pressure").toDouble();
    }
    return values;
}

} // namespace

class TestCliMeasuring : public QObject {
    Q_OBJECT

private slots:
    void measureConvertsAndAverages();
    void measureUsageErrors_data();
    void measureUsageErrors();
    void leakTestVerdicts();
    void leakTestStatusLinesAndWaitLimit();
    void stopBySignal_data();
    void stopBySignal();
    void leakTestRefusesZeroStartPressure();
};

void TestCliMeasuring::measureConvertsAndAverages() {
    TSimProcess plain, averaged;
    QVERIFY(plain.Start(Ramp));
    QVERIFY(averaged.Start(Ramp));
    // In Pa: 1 kPa a second is 1000 Pa between two readings.
    QProcess* a = StartCli({"--device", "velton02", "--port", plain.Path(), "measure", "--unit",
                            "2", "--count", "4"});
    QProcess* b = StartCli({"--device", "velton02", "--port", averaged.Path(), "measure", "--unit",
                            "2", "--average", "3", "--count", "5"});
    const TFinished fa = Finish(a, 30000);
    const TFinished fb = Finish(b, 30000);
    QCOMPARE(fa.ExitCode, 0);
    QCOMPARE(fb.ExitCode, 0);
    QCOMPARE(fa.Lines.size(), 4);
    const QJsonObject first = QJsonDocument::fromJson(fa.Lines[0].toUtf8()).object();
    QCOMPARE(first.value("unit").toInt(), 2);
    QCOMPARE(first.value("status").toInt(), 0);
    QCOMPARE(first.value("state").toString(), QString("Модуль давления исправен."));
    QVERIFY(first.value("time").toString().contains('T'));

    // Unsmoothed: every step is one second of the ramp. The first reading is taken a few
    // seconds after the module's start (identity check, range, configuration), in Pa.
    const QList<double> raw = Pressures(fa.Lines);
    QCOMPARE(raw.size(), 4);
    QVERIFY2(raw[0] > 100000.0 && raw[0] < 120000.0, qPrintable(QString::number(raw[0])));
    for (int i = 1; i < raw.size(); ++i)
        QVERIFY2(qAbs(raw[i] - raw[i - 1] - 1000.0) < 150.0, qPrintable(fa.Lines.join('\n')));
    // Averaged over 3: the window fills over the first readings, so the steps are half a
    // second's rise twice, then a full second's.
    const QList<double> avg = Pressures(fb.Lines);
    QCOMPARE(avg.size(), 5);
    const double expectedSteps[] = {500.0, 500.0, 1000.0, 1000.0};
    for (int i = 1; i < avg.size(); ++i)
        QVERIFY2(qAbs(avg[i] - avg[i - 1] - expectedSteps[i - 1]) < 150.0,
                 qPrintable(fb.Lines.join('\n')));
}

void TestCliMeasuring::measureUsageErrors_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("unit 10") << QStringList{"--unit", "10"};
    QTest::newRow("average 0") << QStringList{"--average", "0"};
    QTest::newRow("average 11") << QStringList{"--average", "11"};
    QTest::newRow("count 0") << QStringList{"--count", "0"};
    QTest::newRow("count text") << QStringList{"--count", "ten"};
    QTest::newRow("range beyond the module's") << QStringList{"--range", "1"};
    QTest::newRow("leak-test option") << QStringList{"--limit", "0.1"};
}

void TestCliMeasuring::measureUsageErrors() {
    QFETCH(QStringList, options);
    TSimProcess sim;
    QVERIFY(sim.Start(Ramp));
    const TFinished f = Finish(
        StartCli(QStringList{"--device", "velton02", "--port", sim.Path(), "measure"} + options),
        30000);
    QCOMPARE(f.ExitCode, 64);
    QVERIFY(f.Lines.isEmpty());
    QVERIFY(f.Err.contains("baroskan-cli:"));
}

void TestCliMeasuring::leakTestVerdicts() {
    TSimProcess strict, lenient;
    QVERIFY(strict.Start(Leak));
    QVERIFY(lenient.Start(Leak));
    QProcess* a = StartCli({"--device", "velton02", "--port", strict.Path(), "leaktest", "--time",
                            "1", "--limit", "0.1"});
    QProcess* b = StartCli({"--device", "velton02", "--port", lenient.Path(), "leaktest", "--time",
                            "1", "--limit", "0.5"});
    const TFinished fa = Finish(a, 150000);
    const TFinished fb = Finish(b, 150000);
    QCOMPARE(fa.ExitCode, 5);
    QCOMPARE(fb.ExitCode, 0);
    QVERIFY2(fa.Lines.last().startsWith("Система негерметична. Утечка: 0.2"),
             qPrintable(fa.Lines.last()));
    QVERIFY(fa.Lines.last().endsWith(" %/мин."));
    QVERIFY2(fb.Lines.last().startsWith("Система герметична. Утечка: 0.2"),
             qPrintable(fb.Lines.last()));
    // The reports before the verdict: the remaining time counts down to "00:00", the start
    // pressure is fixed once the test runs.
    const QJsonObject last =
        QJsonDocument::fromJson(fa.Lines[fa.Lines.size() - 2].toUtf8()).object();
    QCOMPARE(last.value("left").toString(), QString("00:00"));
    QVERIFY(last.value("start").isDouble());
    QVERIFY(last.value("delta").toDouble() < 0.0);
    QCOMPARE(last.value("unit").toInt(), 0);
}

void TestCliMeasuring::leakTestStatusLinesAndWaitLimit() {
    TSimProcess sim;
    QVERIFY(sim.Start(Starting));
    QElapsedTimer clock;
    clock.start();
    // 0.05 min: 3 s of the module's start-up.
    const TFinished f = Finish(StartCli({"--device", "velton02", "--port", sim.Path(), "leaktest",
                                         "--wait-limit", "0.05"}),
                               30000);
    QCOMPARE(f.ExitCode, 10);
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    // Each status once, as it changed, then why it ended.
    QStringList statusLines;
    for (const QString& line : f.Err.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith("baroskan-cli: "))
            statusLines << line;
    QCOMPARE(statusLines,
             QStringList({Text(2061), Text(2050), Text(2062), Text(2051), Text(2052), Text(2059)}));
    QVERIFY2(f.Err.trimmed().endsWith(
                 "baroskan-cli: the test had not begun after the wait limit of 0.05 min"),
             qPrintable(f.Err));
    QCOMPARE(f.Lines.last(), Text(2059));
}

void TestCliMeasuring::stopBySignal_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("name");
    QTest::newRow("leaktest, SIGINT") << "leaktest" << int(SIGINT) << 130 << "SIGINT";
    QTest::newRow("leaktest, SIGTERM") << "leaktest" << int(SIGTERM) << 143 << "SIGTERM";
    QTest::newRow("measure, SIGINT") << "measure" << int(SIGINT) << 130 << "SIGINT";
    // Stopped while it waits for the reference of its first point.
    QTest::newRow("verify, SIGTERM") << "verify" << int(SIGTERM) << 143 << "SIGTERM";
}

void TestCliMeasuring::stopBySignal() {
    QFETCH(QString, command);
    QFETCH(int, signal);
    QFETCH(QString, name);
    const bool leakTest = command == "leaktest";
    TSimProcess sim;
    // The leak test waits for the module's start-up without a limit; the measurement goes on
    // for its many readings.
    QVERIFY(sim.Start(leakTest ? Starting : Ramp));
    QStringList args{"--device", "velton02", "--port", sim.Path(), command};
    if (command == "measure")
        args << "--count"
             << "100000";
    if (command == "verify")
        args << "--permissible"
             << "1%";
    // Killed and freed (QProcess's destructor) whatever way the test leaves.
    std::unique_ptr<QProcess> child(StartCli(args));
    QProcess* p = child.get();
    QByteArray err;
    if (leakTest) {
        QVERIFY2(WaitForErr(p, err, Text(2052), 20000), err.constData());
    } else {
        p->setReadChannel(QProcess::StandardOutput);
        QDeadlineTimer deadline(20000);
        while (!p->canReadLine() && !deadline.hasExpired() && p->state() != QProcess::NotRunning)
            p->waitForReadyRead(100);
        QVERIFY(p->canReadLine());
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(p->processId()), signal), 0);
    const TFinished f = Finish(child.release(), 10000, err);
    QTEST(f.ExitCode, "exitCode");
    // Taken at the next tick, a second at most, then the port is closed.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(f.Err.trimmed().endsWith("baroskan-cli: stopped by " + name + "; the port is closed"),
             qPrintable(f.Err));
    if (leakTest) {
        QCOMPARE(f.Lines.last(), Text(2060));
        QVERIFY(f.Err.contains(Text(2060) + "\n"));
    } else {
        QVERIFY(!f.Lines.isEmpty());
        QVERIFY(f.Lines.size() < 20);
    }
}

void TestCliMeasuring::leakTestRefusesZeroStartPressure() {
    TSimProcess sim;
    QVERIFY(sim.Start(OpenToAir));
    QElapsedTimer clock;
    clock.start();
    const TFinished f =
        Finish(StartCli({"--device", "velton02", "--port", sim.Path(), "leaktest", "--time", "1"}),
               150000);
    QCOMPARE(f.ExitCode, 9);
    // Refused when the test would begin, not judged after its minute.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(f.Err.trimmed().endsWith(Text(2427)), qPrintable(f.Err));
    QCOMPARE(f.Lines.last(), Text(2059));
    QVERIFY(!f.Err.contains(Text(2055)));
}

QTEST_GUILESS_MAIN(TestCliMeasuring)
#include "tst_climeasuring.moc"
