// baroskan-cli verify against baroskan-sim on pseudo-terminals, the test playing the operator's
// pressure controller: on each request it sets the simulator's pressure through its control
// line, then gives the CLI the reference on stdin. Real line, real time: a run of two points
// of two readings takes some ten seconds; runs that do not depend on each other go side by side.

#include "support/SimProcess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int RunLimitMs = 90000;

// Where a run keeps its history and finds its settings: never the user's own.
struct TPlaces {
    QTemporaryDir Dir;
    QString History = Dir.filePath("history.sqlite");
    QString Settings = "/nonexistent/baroskan.ini";
};

std::unique_ptr<QProcess> StartCli(const QStringList& args, const TPlaces& places) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BAROSKAN_SETTINGS_FILE", places.Settings);
    env.insert("BAROSKAN_HISTORY_FILE", places.History);
    // As on a server without a display: the CLI finds its own way to render.
    env.remove("QT_QPA_PLATFORM");
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(BAROSKAN_CLI_EXE), args);
    p->waitForStarted(5000);
    return p;
}

std::unique_ptr<QProcess> StartCli(const QStringList& args) {
    static const TPlaces places;
    return StartCli(args, places);
}

// A command that needs no line: its exit code and outputs.
struct TQuickRun {
    int ExitCode = -1;
    QByteArray Out;
    QString Err;
};

TQuickRun RunQuick(const QStringList& args, const TPlaces& places) {
    const std::unique_ptr<QProcess> p = StartCli(args, places);
    p->closeWriteChannel();
    TQuickRun r;
    if (!p->waitForFinished(30000)) {
        p->kill();
        p->waitForFinished();
        return r;
    }
    r.ExitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    r.Out = p->readAllStandardOutput();
    r.Err = QString::fromUtf8(p->readAllStandardError());
    return r;
}

// The text of a PDF as pdftotext (poppler-utils) reads it, lines joined by blanks.
QString PdfText(const QString& path) {
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty())
        return "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(tool, {"-layout", path, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Each line of history's output as a JSON object; an empty list when a line is no object.
QList<QJsonObject> HistoryLines(const QByteArray& out) {
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {};
        lines << doc.object();
    }
    return lines;
}

QJsonObject Json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

bool IsRequest(const QJsonObject& o) {
    return o.contains("of");
}

// One CLI run as a controller drives it: every request is answered by onRequest (which sets
// the pressure and writes the reference, or not), until the program ends.
struct TDrivenRun {
    std::unique_ptr<QProcess> Cli;
    std::function<void(QProcess& cli, const QJsonObject& request)> OnRequest;
    QList<QJsonObject> Lines;
    QByteArray Err;
    bool Done = false;
    int ExitCode = -1;

    // Takes what the program wrote; answers each new request. False once it has ended.
    bool Poll() {
        if (Done)
            return false;
        Cli->setReadChannel(QProcess::StandardOutput);
        while (Cli->canReadLine()) {
            const QByteArray line = Cli->readLine().trimmed();
            if (line.isEmpty())
                continue;
            const QJsonObject o = Json(line);
            Lines << o;
            if (IsRequest(o) && OnRequest)
                OnRequest(*Cli, o);
        }
        Err += Cli->readAllStandardError();
        if (Cli->state() == QProcess::NotRunning && !Cli->canReadLine()) {
            Done = true;
            ExitCode = Cli->exitStatus() == QProcess::NormalExit ? Cli->exitCode() : -2;
        }
        return !Done;
    }
};

// Runs them all to their end (or the limit), side by side.
void RunAll(const QList<TDrivenRun*>& runs, int timeoutMs = RunLimitMs) {
    QDeadlineTimer deadline(timeoutMs);
    bool any = true;
    while (any && !deadline.hasExpired()) {
        any = false;
        for (TDrivenRun* run : runs) {
            if (run->Poll()) {
                any = true;
                run->Cli->waitForReadyRead(20);
            }
        }
    }
    for (TDrivenRun* run : runs) {
        if (!run->Done) {
            run->Cli->kill();
            run->Cli->waitForFinished();
        }
    }
}

QList<QJsonObject> Results(const QList<QJsonObject>& lines) {
    QList<QJsonObject> results;
    for (const QJsonObject& o : lines)
        if (o.contains("skipped"))
            results << o;
    return results;
}

int Requests(const QList<QJsonObject>& lines) {
    int n = 0;
    for (const QJsonObject& o : lines)
        n += IsRequest(o) ? 1 : 0;
    return n;
}

QString ErrText(const TDrivenRun& run) {
    return QString::fromUtf8(run.Err);
}

} // namespace

class TestCliVerify : public QObject {
    Q_OBJECT

private slots:
    void controllerDrivenRuns();
    void simulatedLineAppliesItselfAndWritesJson();
    void inputEndsEarly();
    void lineLostDuringTheRun();
    void endsBeforeTheRun_data();
    void endsBeforeTheRun();
    void protocolAndHistoryOfRuns();
    void historyThatCannotBeOpened();
    void defaultHistoryIsTheWindows();
};

void TestCliVerify::controllerDrivenRuns() {
    TSimProcess asFoundSim, lenientSim;
    QVERIFY2(asFoundSim.Start("verify"), qPrintable(asFoundSim.ErrorOutput()));
    QVERIFY2(lenientSim.Start("verify"), qPrintable(lenientSim.ErrorOutput()));
    // The controller: the nominal (in kPa here) onto the simulated pneumatics, then the
    // reference, which is the applied pressure itself.
    const auto controller = [](TSimProcess& sim, bool typoFirst) {
        return [&sim, typoFirst, typed = false](QProcess& cli, const QJsonObject& request) mutable {
            QCOMPARE(request.value("unit").toString(), QString("кПа"));
            const double nominal = request.value("nominal").toDouble();
            QVERIFY(sim.Control("apply " + QByteArray::number(nominal, 'g', 17) + "\n"));
            if (typoFirst && !typed) {
                typed = true;
                cli.write("one hundred\n");
                return;
            }
            cli.write(QByteArray::number(nominal, 'g', 17) + "\n");
        };
    };
    TDrivenRun asFound, lenient;
    asFound.Cli = StartCli({"--port", asFoundSim.Path(), "verify", "--points", "2", "--readings",
                            "2", "--settle-limit", "30"});
    asFound.OnRequest = controller(asFoundSim, false);
    lenient.Cli = StartCli({"--port", lenientSim.Path(), "verify", "--points", "2", "--readings",
                            "2", "--settle-limit", "8", "--permissible", "50%"});
    lenient.OnRequest = controller(lenientSim, true);
    RunAll({&asFound, &lenient});

    // As found: zero is fine, the top is out of the module's class.
    QVERIFY2(asFound.ExitCode == 5, qPrintable(ErrText(asFound)));
    const QList<QJsonObject> found = Results(asFound.Lines);
    QCOMPARE(found.size(), 2);
    QCOMPARE(Requests(asFound.Lines), 2);
    QCOMPARE(found[0].value("point").toInt(), 1);
    QCOMPARE(found[0].value("pass").toBool(), true);
    QCOMPARE(found[1].value("point").toInt(), 2);
    QCOMPARE(found[1].value("pass").toBool(), false);
    QVERIFY(found[1].value("error").toDouble() > found[1].value("permissible").toDouble());
    QCOMPARE(found[1].value("reference").toDouble(), found[1].value("nominal").toDouble());
    QCOMPARE(found[1].value("readings").toInt(), 2);
    QCOMPARE(found[1].value("settled").toBool(), true);
    const QJsonObject verdict = asFound.Lines.last();
    QCOMPARE(verdict.value("pass").toBool(), false);
    QCOMPARE(verdict.value("complete").toBool(), true);
    QCOMPARE(verdict.value("verdict").toString(), QString("Не годен"));
    QCOMPARE(verdict.value("worstPoint").toInt(), 2);
    // Only JSON lines on stdout; the program's own English lines on stderr.
    for (const QString& line : ErrText(asFound).split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith("baroskan-cli: "), qPrintable(line));

    // The same module within a generous limit passes; the typed text was asked again.
    QVERIFY2(lenient.ExitCode == 0, qPrintable(ErrText(lenient)));
    QCOMPARE(Results(lenient.Lines).size(), 2);
    QCOMPARE(Requests(lenient.Lines), 3);
    QCOMPARE(lenient.Lines[0].value("point").toInt(), 1);
    QCOMPARE(lenient.Lines[1].value("point").toInt(), 1);
    QVERIFY2(ErrText(lenient).contains(
                 "baroskan-cli: the reference of point 1 must be a number in кПа or an empty line "
                 "(the nominal), not \"one hundred\"; the point is asked again\n"),
             qPrintable(ErrText(lenient)));
    QCOMPARE(lenient.Lines.last().value("verdict").toString(), QString("Годен"));
}

void TestCliVerify::simulatedLineAppliesItselfAndWritesJson() {
    QTemporaryDir dir;
    const QString jsonPath = dir.filePath("as-left.json");
    // A history of its own: with no as-found run stored the as-left run begins a verification.
    const TPlaces places;
    // Every reference given at once, ahead of its request: empty lines, the nominal each time.
    TDrivenRun run;
    run.Cli = StartCli({"--port",
                        "SIM",
                        "--scenario",
                        "verify",
                        "verify",
                        "--points",
                        "2",
                        "--falling",
                        "--readings",
                        "2",
                        "--settle-limit",
                        "8",
                        "--permissible",
                        "50%",
                        "--as-left",
                        "--json-out",
                        jsonPath,
                        "--operator",
                        "Иванов И. И.",
                        "--temperature",
                        "21,5",
                        "--humidity",
                        "40",
                        "--atmospheric",
                        "100.2"},
                       places);
    run.Cli->write("\n\n\n");
    run.Cli->closeWriteChannel();
    RunAll({&run});
    QVERIFY2(run.ExitCode == 0, qPrintable(ErrText(run)));
    const QList<QJsonObject> results = Results(run.Lines);
    QCOMPARE(results.size(), 3);
    QCOMPARE(results[2].value("falling").toBool(), true);
    // The CLI set each nominal on the simulated line: the readings follow it.
    for (const QJsonObject& r : results)
        QVERIFY2(qAbs(r.value("reading").toDouble() - r.value("nominal").toDouble()) <
                     r.value("permissible").toDouble(),
                 QJsonDocument(r).toJson().constData());
    const QJsonObject verdict = run.Lines.last();
    QCOMPARE(verdict.value("stage").toString(), QString("asLeft"));
    QCOMPARE(verdict.value("stageText").toString(), QString("после коррекции"));
    QCOMPARE(verdict.value("variations").toArray().size(), 1);

    QFile file(jsonPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value("schemaVersion").toInt(), 3);
    QCOMPARE(saved.value("module").toObject().value("serial").toString(), QString("0450017"));
    const QJsonObject conditions = saved.value("conditions").toObject();
    QCOMPARE(conditions.value("operator").toString(), QString("Иванов И. И."));
    QCOMPARE(conditions.value("temperature").toDouble(), 21.5);
    QCOMPARE(conditions.value("humidity").toDouble(), 40.0);
    QCOMPARE(conditions.value("atmosphericPressure").toDouble(), 100.2);
    const QJsonArray runs = saved.value("runs").toArray();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].toObject().value("stage").toString(), QString("asLeft"));
    QCOMPARE(runs[0].toObject().value("points").toArray().size(), 3);
    QCOMPARE(saved.value("verdict").toObject().value("pass").toBool(), true);
}

void TestCliVerify::inputEndsEarly() {
    TSimProcess sim;
    QVERIFY(sim.Start("verify"));
    QTemporaryDir dir;
    const QString jsonPath = dir.filePath("never.json");
    TDrivenRun run;
    run.Cli = StartCli({"--port", sim.Path(), "verify", "--points", "3", "--readings", "1",
                        "--settle-limit", "5", "--permissible", "50%", "--json-out", jsonPath});
    run.Cli->write("\n");
    run.Cli->closeWriteChannel();
    RunAll({&run});
    QCOMPARE(run.ExitCode, 11);
    QCOMPARE(Results(run.Lines).size(), 1);
    QCOMPARE(Requests(run.Lines), 2);
    // The point recorded is kept: the run's last line says what it holds.
    const QJsonObject verdict = run.Lines.last();
    QCOMPARE(verdict.value("verdict").toString(), QString("Не завершена"));
    QCOMPARE(verdict.value("complete").toBool(), false);
    QCOMPARE(verdict.value("points").toInt(), 1);
    QVERIFY2(ErrText(run).contains(
                 "baroskan-cli: standard input ended before the reference of point 2 of 3\n"
                 "baroskan-cli: the verification is not complete; the port is closed\n"
                 "baroskan-cli: the verification is saved to the history as "),
             qPrintable(ErrText(run)));
    QVERIFY(!QFile::exists(jsonPath));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestCliVerify::lineLostDuringTheRun() {
    auto sim = std::make_unique<TSimProcess>();
    QVERIFY(sim->Start("verify"));
    const QString port = sim->Path();
    TDrivenRun run;
    run.Cli = StartCli({"--port", port, "verify", "--permissible", "50%"});
    // The simulator goes away while the first point is asked for: its pseudo-terminal with it,
    // so the next poll fails on the port, as measure's does.
    run.OnRequest = [&sim](QProcess&, const QJsonObject&) { sim.reset(); };
    RunAll({&run}, 30000);
    // The port itself went, which the message says rather than blaming the module's data.
    QVERIFY2(run.ExitCode == 4, qPrintable(ErrText(run)));
    QCOMPARE(ErrText(run).trimmed().split('\n').last(),
             "baroskan-cli: the port " + port +
                 " was lost during the run (the device was removed or stopped working); the "
                 "port is closed");
    QCOMPARE(Requests(run.Lines), 1);
    QVERIFY(Results(run.Lines).isEmpty());
}

void TestCliVerify::endsBeforeTheRun_data() {
    QTest::addColumn<QStringList>("args"); // after the port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("--at beyond the range")
        << QStringList{"verify", "--at", "0,100000"} << 64
        << "baroskan-cli: --at lists a point outside the range: range 0, 0 .. 100 кПа";
    // Apart by less than a millionth of the span: its own message, not "outside the range".
    QTest::newRow("--at points closer than the plan allows")
        << QStringList{"verify", "--at", "50,50.00001"} << 64
        << "baroskan-cli: --at lists points closer together than a millionth of the range's "
           "span: range 0, 0 .. 100 кПа";
    QTest::newRow("--range beyond the module's")
        << QStringList{"verify", "--range", "7"} << 64
        << "baroskan-cli: --range must be below the module's 2 ranges, not 7";
    QTest::newRow("no module at the address")
        << QStringList{"--address", "5", "verify"} << 3 << "Модуль не подключен!";
}

void TestCliVerify::endsBeforeTheRun() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TSimProcess sim;
    QVERIFY(sim.Start("verify"));
    TDrivenRun run;
    run.Cli = StartCli(QStringList{"--port", sim.Path()} + args);
    RunAll({&run}, 30000);
    QTEST(run.ExitCode, "exitCode");
    QVERIFY(run.Lines.isEmpty());
    QCOMPARE(ErrText(run).trimmed().split('\n').last(), message);
}

void TestCliVerify::protocolAndHistoryOfRuns() {
    TPlaces places;
    places.Settings = places.Dir.filePath("settings.ini");
    {
        QFile ini(places.Settings);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Verification]\nOrganisation=\"ООО Метрология\"\nReferenceName=\"Калибратор "
                  "КД-1\"\nReferenceSerial=K-77\nReferenceCertificate=\"С-123, до 01.01.2027\"\n"
                  "ReferenceUncertainty=\"0,02 %\"\nOperator=Сидоров\n");
    }
    // No history yet: said so, and nothing made.
    const TQuickRun empty = RunQuick({"history"}, places);
    QCOMPARE(empty.ExitCode, 12);
    QCOMPARE(empty.Out, QByteArray());
    QVERIFY(!QFile::exists(places.History));

    // The module as found, the protocol written after the run.
    const QString pdf = places.Dir.filePath("as-found.pdf");
    TDrivenRun found;
    found.Cli =
        StartCli({"--port", "SIM", "--scenario", "verify", "verify", "--points", "2", "--readings",
                  "2", "--settle-limit", "8", "--pdf", pdf, "--temperature", "20"},
                 places);
    found.Cli->write("\n\n");
    found.Cli->closeWriteChannel();
    // Another module of another serial number, later.
    TDrivenRun other;
    RunAll({&found});
    // The verdict is the module's (it may settle in time at its top or not): what matters here
    // is that the protocol and the history say the same.
    const QJsonObject foundVerdict = found.Lines.value(found.Lines.size() - 1);
    const bool foundPass = foundVerdict.value("pass").toBool();
    QVERIFY2(found.ExitCode == (foundPass ? 0 : 5), qPrintable(ErrText(found)));
    QVERIFY(foundVerdict.contains("verdict"));
    other.Cli =
        StartCli({"--port", "SIM", "--address", "3", "verify", "--points", "2", "--readings", "1",
                  "--settle-limit", "3", "--permissible", "50%", "--operator", "Петров"},
                 places);
    other.Cli->write("\n\n");
    other.Cli->closeWriteChannel();
    RunAll({&other});
    QVERIFY2(other.ExitCode == 5 || other.ExitCode == 0, qPrintable(ErrText(other)));
    QVERIFY2(!ErrText(found).contains("warning"), qPrintable(ErrText(found)));

    const QString foundText = PdfText(pdf);
    QVERIFY2(foundText.contains("0450017"), qPrintable(foundText));
    const QString verdictText = foundVerdict.value("verdict").toString();
    QVERIFY2(foundText.contains(verdictText), qPrintable(foundText));

    const TQuickRun all = RunQuick({"history"}, places);
    QVERIFY2(all.ExitCode == 0, qPrintable(all.Err));
    QCOMPARE(all.Err, QString());
    const QList<QJsonObject> entries = HistoryLines(all.Out);
    QVERIFY2(entries.size() == 2, all.Out.constData());
    // Newest first.
    const QJsonObject newer = entries[0], older = entries[1];
    QCOMPARE(newer.value("serial").toString(), QString("0467890"));
    QCOMPARE(newer.value("operator").toString(), QString("Петров"));
    QCOMPARE(older.value("serial").toString(), QString("0450017"));
    QVERIFY(newer.value("id").toInteger() != older.value("id").toInteger());
    QVERIFY(newer.value("started").toString() > older.value("started").toString());
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                 .match(older.value("started").toString())
                 .hasMatch(),
             qPrintable(older.value("started").toString()));
    QVERIFY(!older.value("kind").toString().isEmpty());
    QVERIFY(!older.value("type").toString().isEmpty());
    QVERIFY(older.contains("name"));
    QCOMPARE(older.value("rangeIndex").toInt(), 0);
    QCOMPARE(older.value("stages").toArray(), QJsonArray{"asFound"});
    QCOMPARE(older.value("complete").toBool(), true);
    QCOMPARE(older.value("pass").toBool(), foundPass);
    QCOMPARE(older.value("operator").toString(), QString("Сидоров")); // from the settings

    const TQuickRun one = RunQuick({"history", "--serial", "0450017"}, places);
    QCOMPARE(one.ExitCode, 0);
    const QList<QJsonObject> filtered = HistoryLines(one.Out);
    QCOMPARE(filtered.size(), 1);
    QCOMPARE(filtered[0], older);
    const TQuickRun none = RunQuick({"history", "--serial", "9999999"}, places);
    QCOMPARE(none.ExitCode, 0);
    QCOMPARE(none.Out, QByteArray());

    // The stored verification rendered again, and its JSON.
    const QString id = QString::number(older.value("id").toInteger());
    const QString again = places.Dir.filePath("again.pdf");
    const QString json = places.Dir.filePath("again.json");
    const TQuickRun protocol = RunQuick({"protocol", id, "--pdf", again, "--json", json}, places);
    QVERIFY2(protocol.ExitCode == 0, qPrintable(protocol.Err));
    const QString againText = PdfText(again);
    QVERIFY2(againText.contains("0450017"), qPrintable(againText));
    QVERIFY2(againText.contains(verdictText), qPrintable(againText));
    QVERIFY2(againText.contains("ООО Метрология"), qPrintable(againText));
    QVERIFY2(againText.contains("Сидоров"), qPrintable(againText));
    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(jsonFile.readAll()).object();
    QCOMPARE(stored.value("module").toObject().value("serial").toString(), QString("0450017"));
    QCOMPARE(stored.value("organisation").toString(), QString("ООО Метрология"));
    const QJsonObject reference = stored.value("reference").toObject();
    QCOMPARE(reference.value("name").toString(), QString("Калибратор КД-1"));
    QCOMPARE(reference.value("serial").toString(), QString("K-77"));
    QCOMPARE(reference.value("certificate").toString(), QString("С-123, до 01.01.2027"));
    QCOMPARE(reference.value("uncertainty").toString(), QString("0,02 %"));
    QCOMPARE(stored.value("conditions").toObject().value("temperature").toDouble(), 20.0);
    QCOMPARE(stored.value("runs").toArray().size(), 1);
    QCOMPARE(stored.value("verdict").toObject().value("pass").toBool(), foundPass);

    // What protocol refuses, each with its own code.
    const TQuickRun unknown = RunQuick({"protocol", "999999", "--pdf", again}, places);
    QCOMPARE(unknown.ExitCode, 13);
    QCOMPARE(unknown.Err, QString("baroskan-cli: the history holds no verification 999999; "
                                  "'baroskan-cli history' lists them\n"));
    const TQuickRun unwritable =
        RunQuick({"protocol", id, "--pdf", places.Dir.filePath("no/such/dir/p.pdf")}, places);
    QCOMPARE(unwritable.ExitCode, 64);
    QVERIFY2(unwritable.Err.startsWith(
                 "baroskan-cli: --pdf: " + places.Dir.filePath("no/such/dir/p.pdf") +
                 " cannot be written"),
             qPrintable(unwritable.Err));
}

void TestCliVerify::historyThatCannotBeOpened() {
    TPlaces places;
    places.History = places.Dir.path(); // a folder, not a database
    const QString json = places.Dir.filePath("run.json");
    TDrivenRun run;
    run.Cli =
        StartCli({"--port", "SIM", "--scenario", "verify", "verify", "--points", "2", "--readings",
                  "2", "--settle-limit", "8", "--permissible", "50%", "--json-out", json},
                 places);
    run.Cli->write("\n\n");
    run.Cli->closeWriteChannel();
    RunAll({&run});
    // The run's own outcome, its file written; the history's failure said, not hidden.
    QVERIFY2(run.ExitCode == 0, qPrintable(ErrText(run)));
    QVERIFY(QFile::exists(json));
    QVERIFY2(ErrText(run).contains("baroskan-cli: warning: the history " + places.History +
                                   " cannot be opened"),
             qPrintable(ErrText(run)));
    QVERIFY2(ErrText(run).contains("the verification is not saved to it"),
             qPrintable(ErrText(run)));
    QCOMPARE(run.Lines.last().value("verdict").toString(), QString("Годен"));

    for (const QStringList& args :
         {QStringList{"history"},
          QStringList{"protocol", "1", "--json", places.Dir.filePath("x")}}) {
        const TQuickRun r = RunQuick(args, places);
        QCOMPARE(r.ExitCode, 12);
        QVERIFY2(
            r.Err.startsWith("baroskan-cli: the history " + places.History + " cannot be opened"),
            qPrintable(r.Err));
        QCOMPARE(r.Out, QByteArray());
    }
}

void TestCliVerify::defaultHistoryIsTheWindows() {
    // Without BAROSKAN_HISTORY_FILE: the file in the data folder of the program named as the
    // window names itself, so that both keep one history.
    QTemporaryDir data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("BAROSKAN_HISTORY_FILE");
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("BAROSKAN_SETTINGS_FILE", "/nonexistent/baroskan.ini");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BAROSKAN_CLI_EXE), {"history"});
    QVERIFY(p.waitForFinished(30000));
    // None there yet: the message names the place, and reading makes nothing.
    QCOMPARE(p.exitCode(), 12);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith("baroskan-cli: there is no history at " +
                            data.filePath("Baroskan/history.sqlite")),
             qPrintable(err));
    QVERIFY(!QFileInfo::exists(data.filePath("Baroskan")));
}

QTEST_GUILESS_MAIN(TestCliVerify)
#include "tst_cliverify.moc"
