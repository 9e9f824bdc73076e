// baroskan-cli as a laboratory's script runs it for the Fund: standards added to the register,
// a verification on the simulated line with the record's facts and its protocol, the export
// validated with xmllint, and a standard past its date refused for a new verification.

#include "support/CliRun.h"
#include "support/JsonLines.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives an empty string when the program is not on PATH; initTestCase relies on that to tell a
// missing tool from a present one.
QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The "-" argument sends pdftotext's text to standard output, so no second file is made. A tool
// that does not start, runs past a minute or exits with an error gives an empty string, which then
// fails the caller's first text check.
QString PdfText(const QString& path) {
    QProcess p;
    p.start(Tool("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// One slot holds the whole scenario, since each step builds on what the last one left in the
// register, the history and the output directory. Splitting it would need that state set up again
// for each part.
class TestCliArshin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { qunsetenv("BAROSKAN_HISTORY_FILE"); }
    void registerVerifyAndExport();

private:
    // Holds the settings, the history, the protocol and the export, and removes them all when the
    // test object is destroyed.
    QTemporaryDir FDir;
};

void TestCliArshin::initTestCase() {
    QVERIFY(FDir.isValid());
    // QSKIP here skips the whole test object, which suits a developer's machine. With CI set to a
    // non-empty value the same lack is a failure, so the scenario cannot silently drop out of the
    // build.
    if (Tool("xmllint").isEmpty() || Tool("pdftotext").isEmpty()) {
        if (qEnvironmentVariableIsEmpty("CI"))
            QSKIP("xmllint (libxml2-utils) or pdftotext (poppler-utils) missing");
        QFAIL("xmllint (libxml2-utils) or pdftotext (poppler-utils) missing under CI");
    }
    // Set before the first run, because a child process inherits the environment as it stands at
    // its start. The history begins empty, and the number and ids checked below depend on that.
    qputenv("BAROSKAN_HISTORY_FILE", FDir.filePath(QStringLiteral("history.sqlite")).toLocal8Bit());
}

void TestCliArshin::registerVerifyAndExport() {
    const QString settings = FDir.filePath(QStringLiteral("Baroskan.ini"));
    {
        // The inner block closes the file, and so flushes it, before any run reads the settings.
        QFile ini(settings);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Verification]\nMarkCipher=АБВ\nOrganisation=\"ООО «Метролог»\"\n");
    }
    // Dates are reckoned from today, so the standards stay in and out of date as intended whenever
    // the test runs.
    const QString year = QString::number(QDate::currentDate().year());
    const QString nextYear =
        QDate::currentDate().addYears(1).toString(QStringLiteral("yyyy-MM-dd"));
    const QString yesterday =
        QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    // Every addition uses the same settings file as the later runs.
    const auto add = [&](const QStringList& options) {
        return RunCli(QStringList{"standards", "add"} + options, settings);
    };
    // The order of the three additions matters: later steps name the standards as 1, 2 and 3, and
    // the list is read by position.
    TCliRun run = add({"--name", "Калибратор давления", "--type", "КД-1", "--category",
                       "instrument", "--number", "60661.15.3Р.00535679", "--serial", "К-778",
                       "--certificate", "С-ГП/123", "--valid-until", nextYear});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    run =
        add({"--name", "Барометр", "--type", "БАММ-1", "--category", "type", "--number", "5738-76",
             "--serial", "Б-1021", "--certificate", "С-МА/77", "--valid-until", nextYear});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    // A standard already out of date is still accepted into the register; the list then shows it
    // with "valid" false.
    run = add({"--name", "Термогигрометр", "--type", "ИВА-6", "--category", "type", "--number",
               "46434-11", "--serial", "1234", "--certificate", "С-ТГ/5", "--valid-until",
               yesterday});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    run = RunCli({"standards"}, settings);
    QCOMPARE(run.ExitCode, 0);
    const QList<QJsonObject> standards = JsonLines(run.Out.toStdString());
    QCOMPARE(standards.size(), 3);
    QCOMPARE(standards[2].value("valid").toBool(), false);

    // The verification with every fact the Fund needs; the protocol carries the history's number.
    const QString pdf = FDir.filePath(QStringLiteral("protocol.pdf"));
    // Shared by the accepted and the refused run, which differ only in the --standards appended to
    // it, so the refusal can come only from the standard chosen.
    const QStringList verify = {"--port",
                                "SIM",
                                "--scenario",
                                "verify",
                                "verify",
                                "--points",
                                "2",
                                "--readings",
                                "2",
                                "--settle-limit",
                                "8",
                                "--permissible",
                                "50%",
                                "--operator",
                                "Иванов И. И.",
                                "--temperature",
                                "21,5",
                                "--humidity",
                                "45",
                                "--atmospheric",
                                "100,2",
                                "--owner",
                                "ООО «Пример»",
                                "--verification-type",
                                "periodic",
                                "--inspection",
                                "fit",
                                "--testing",
                                "fit",
                                "--mark",
                                "passport",
                                "--type-number",
                                "77777-20",
                                "--modification",
                                "Велтон-04-ДИ",
                                "--method",
                                "МП 000-2020",
                                "--interval",
                                "12",
                                "--pdf",
                                pdf};
    // The two newlines match the two points asked for by --points.
    run = RunCli(verify + QStringList{"--standards", "1,2"}, settings, "\n\n", 120000);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    const QString text = PdfText(pdf);
    // The first record of an empty history, so in 2030, for example, the protocol would carry
    // 0001-2030.
    QVERIFY2(text.contains(QStringLiteral("0001-") + year), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Модуль давления пригоден к применению")));
    QVERIFY(text.contains(QStringLiteral("60661.15.3Р.00535679")));

    // The export, once.
    const QString out = FDir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    run = RunCli({"arshin-export", "--out", out}, settings);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    const QList<QJsonObject> files = JsonLines(run.Out.toStdString());
    QCOMPARE(files.size(), 1);
    // The id is that of the single verification recorded above.
    QCOMPARE(files[0].value("ids").toArray(), QJsonArray({1}));
    QProcess lint;
    // The path comes from the export's own JSON line, so the file checked is the one it reported.
    // With --noout xmllint prints no document, and its exit code tells whether the schema holds.
    lint.start(Tool("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                 QStringLiteral(BAROSKAN_ARSHIN_DATA "/arshin-import.xsd"),
                                 files[0].value("file").toString()});
    QVERIFY(lint.waitForFinished(60000));
    QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
    // A second export finds nothing new: it still succeeds, prints no line and leaves the one file
    // in the directory.
    run = RunCli({"arshin-export", "--out", out}, settings);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY(run.Out.isEmpty());
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);

    // A standard whose verification ran out yesterday: a new verification is refused, naming it.
    run = RunCli(verify + QStringList{"--standards", "3"}, settings, "\n\n", 120000);
    QCOMPARE(run.ExitCode, 64);
    // Matched only as far as the words before the date, which changes from day to day.
    QVERIFY2(run.Err.contains(QStringLiteral("Поверка эталона «Термогигрометр ИВА-6, зав. № 1234» "
                                             "действительна до ")),
             qPrintable(run.Err));
    // Other output is tolerated, but no line about a point may appear: the refusal comes before
    // measuring.
    QVERIFY(run.Out.isEmpty() || !run.Out.contains(QStringLiteral("\"point\"")));
    run = RunCli({"history"}, settings);
    // Still one record, so the refused run left nothing in the history.
    QCOMPARE(JsonLines(run.Out.toStdString()).size(), 1);
}

QTEST_GUILESS_MAIN(TestCliArshin)
#include "tst_cliarshin.moc"
