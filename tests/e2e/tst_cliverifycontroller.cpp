// baroskan-cli verify unattended: baroskan-sim serves the module and the laboratory's pressure
// controller on pseudo-terminals of their own, the controller's pressure reaching the module,
// and nobody writes on stdin. Real lines, real time: a five-point rising and falling run takes
// a minute or two, since the simulated controller settles as slowly as a real one.

#include "controller/LabSimProcess.h"
#include "support/CliRun.h"

#include "props/UnlockCode.h"
#include "sim/SimScenario.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

QList<QJsonObject> JsonLines(const QString& out) {
    QList<QJsonObject> lines;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        lines << QJsonDocument::fromJson(line.toUtf8()).object();
    return lines;
}

} // namespace

class TestCliVerifyController : public QObject {
    Q_OBJECT

private slots:
    void asFoundFailsCorrectedAsLeftPasses();
    void controllerFaultsEndTheRun_data();
    void controllerFaultsEndTheRun();
};

void TestCliVerifyController::asFoundFailsCorrectedAsLeftPasses() {
    TLabSimProcess sim;
    QVERIFY(sim.Start("verify", {"--controller", "pace"}));
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings.ini");
    QProcessEnvironment env = CliEnvironment(ini);
    env.insert("BAROSKAN_HISTORY_FILE", dir.filePath("history.sqlite"));
    const QStringList run{"--port",
                          sim.ModulePath(),
                          "verify",
                          "--points",
                          "5",
                          "--falling",
                          "--readings",
                          "2",
                          "--controller",
                          "pace",
                          "--controller-port",
                          sim.ControllerPath()};

    // Stdin ends at once: the controller sets every point and measures its reference.
    const TCliRun found = RunCliIn(env, run + QStringList{"--json-out", dir.filePath("found.json")},
                                   QByteArray(), 300000);
    QVERIFY2(found.ExitCode == 5, qPrintable(found.Err));
    QVERIFY2(found.Err.contains("the pressure controller"), qPrintable(found.Err));
    const QList<QJsonObject> lines = JsonLines(found.Out);
    int results = 0;
    for (const QJsonObject& line : lines) {
        if (!line.contains("reference"))
            continue;
        ++results;
        // The reference is what the controller measured, within its limits of the nominal.
        QVERIFY2(std::fabs(line.value("reference").toDouble() - line.value("nominal").toDouble()) <
                     0.05,
                 QJsonDocument(line).toJson().constData());
        QVERIFY(!line.value("skipped").toBool());
    }
    QCOMPARE(results, 9);
    QCOMPARE(lines.last().value("verdict").toString(), QStringLiteral("Не годен"));
    // The top point fails: the module reads 0.35 % high against a 0.25 % limit.
    QFile json(dir.filePath("found.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject v = QJsonDocument::fromJson(json.readAll()).object();
    QVERIFY2(v.value("reference").toObject().value("name").toString().contains("Pace5000"),
             QJsonDocument(v.value("reference").toObject()).toJson().constData());

    // The slope corrected as the window's guided slope would: reading/reference at the top,
    // with the module's unlock code set as the administrator does.
    const TCliRun code =
        RunCliIn(env, {"unlock-code"},
                 QByteArray::fromStdString(UnlockCodeText(SimDefaultUnlockCode)) + "\n");
    QVERIFY2(code.ExitCode == 0, qPrintable(code.Err));
    const TCliRun corrected =
        RunCliIn(env,
                 {"--port", sim.ModulePath(), "measure", "--count", "2", "--correct", "slope",
                  "--coefficient", QString::number(1 / 1.0035, 'g', 9)},
                 "8317\n");
    QVERIFY2(corrected.ExitCode == 0, qPrintable(corrected.Err));

    const TCliRun left = RunCliIn(env, run + QStringList{"--as-left"}, QByteArray(), 300000);
    QVERIFY2(left.ExitCode == 0, qPrintable(left.Err + left.Out));
    QVERIFY2(left.Err.contains("joins verification 1"), qPrintable(left.Err));
    QCOMPARE(JsonLines(left.Out).last().value("verdict").toString(), QStringLiteral("Годен"));
}

void TestCliVerifyController::controllerFaultsEndTheRun_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("controller");
    QTest::addColumn<QString>("message");
    // A port where no controller is: nothing is sent to the module's line.
    QTest::newRow("no such port") << QString("verify")
                                  << QStringList{"--controller-port", "/nonexistent/ttyUSB9"}
                                  << QString("the pressure controller is not ready");
    // Another family answers than the one chosen.
    QTest::newRow("another family")
        << QString("verify") << QStringList{"--controller", "cpc", "--controller-port"}
        << QString("the pressure controller is not ready");
}

void TestCliVerifyController::controllerFaultsEndTheRun() {
    QFETCH(QString, scenario);
    QFETCH(QStringList, controller);
    QFETCH(QString, message);
    TLabSimProcess sim;
    QVERIFY(sim.Start(scenario, {"--controller", "pace"}));
    QTemporaryDir dir;
    QProcessEnvironment env = CliEnvironment(dir.filePath("settings.ini"));
    env.insert("BAROSKAN_HISTORY_FILE", dir.filePath("history.sqlite"));
    QStringList args{"--port", sim.ModulePath(), "verify", "--points", "2", "--readings", "2"};
    if (!controller.contains("--controller"))
        args << "--controller"
             << "pace";
    args << controller;
    if (args.last() == "--controller-port")
        args << sim.ControllerPath();
    const TCliRun r = RunCliIn(env, args, QByteArray(), 60000);
    QVERIFY2(r.ExitCode == 16, qPrintable(r.Err));
    QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
    // Nothing was measured, so nothing is stored, and no point was asked for.
    QVERIFY2(!r.Err.contains("saved to the history"), qPrintable(r.Err));
    QVERIFY2(r.Out.isEmpty(), qPrintable(r.Out));
}

QTEST_GUILESS_MAIN(TestCliVerifyController)
#include "tst_cliverifycontroller.moc"
