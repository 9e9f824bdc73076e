// baroskan-cli measure and leaktest against baroskan-sim on pseudo-terminals. Real line, real
// timer: a measurement takes a few seconds, a leak test of one minute a little over a minute
// (the two leak tests run side by side).

#include "support/SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// A -02 module whose pressure rises 60 kPa a minute (1 kPa a second), without noise.
const char* Ramp = R"({ "modules": [ { "address": 2, "serial": "RAMP1", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ],
  "pressure": { "level": 100, "changePerMinute": 60, "changeUnit": "kPa" } } ] })";

// A -02 module whose system loses 0.2 % of its pressure a minute.
const char* Leak = R"({ "modules": [ { "address": 2, "serial": "LEAK1", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ],
  "pressure": { "level": 200, "changePerMinute": -0.2, "changeUnit": "percent" } } ] })";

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

TFinished Finish(QProcess* p, int timeoutMs) {
    TFinished f;
    if (p->waitForFinished(timeoutMs) && p->exitStatus() == QProcess::NormalExit)
        f.ExitCode = p->exitCode();
    else
        p->kill();
    p->waitForFinished();
    f.Lines = QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    f.Err = QString::fromUtf8(p->readAllStandardError());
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

QTEST_GUILESS_MAIN(TestCliMeasuring)
#include "tst_climeasuring.moc"
