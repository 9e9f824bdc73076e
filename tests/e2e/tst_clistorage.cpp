// baroskan-cli on storage that fails: the history on a full disk, a failing drive, read-only
// media, beside a writer that holds it, at a mistyped path, a database that is no history, rows
// that are no times; and every output file on every kind of target. Each case ends with the
// promised exit code and message, and with every stored verification still there. The faults
// are those of a real file system where the test can mount one (root), and otherwise injected
// (tests/support/FaultInjection.cpp). verify runs on the in-process simulated line in real
// time, two points of two readings.

#include "history/HistoryDatabase.h"
#include "history/HistorySample.h"
#include "support/CliRun.h"
#include "support/Faults.h"
#include "support/ScratchMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A passing two-point run of the simulated module: its two references are the nominals.
const QStringList VerifyArgs{
    "--port",     "SIM", "--scenario",     "verify", "verify",        "--points", "2",
    "--readings", "2",   "--settle-limit", "8",      "--permissible", "50%"};
const QByteArray VerifyInput("\n\n");
const int VerifyLimitMs = 90000;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// What SQLite itself finds in a file, read on a connection of the test's own (nothing of the
// program's): its full check and its count of verifications. An ordinary connection, which as
// the last one leaves the file closed cleanly, its journal and index gone, as a program that
// ended leaves it.
struct TRawCount {
    QString Check;
    int Verifications = -1;
};

TRawCount RawCount(const QString& path) {
    TRawCount r;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "raw");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                r.Check = q.value(0).toString();
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM verifications")) && q.next())
                r.Verifications = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("raw");
    return r;
}

// A history of two verifications at path.
bool MakeHistory(const QString& path, qint64& first, qint64& second) {
    THistoryDatabase db(path);
    return db.Open() &&
           db.Save(HistorySample::Verification("0450017", HistorySample::Start), first) &&
           db.Save(HistorySample::Verification("0450018", HistorySample::Start + 1), second);
}

bool Root() {
    return geteuid() == 0;
}

} // namespace

class TestCliStorage : public QObject {
    Q_OBJECT

private slots:
    void storageFaults_data();
    void storageFaults();
    void outputTargets_data();
    void outputTargets();
    void verifyWithStdinClosed();
    void settingsThatAreNotUtf8_data();
    void settingsThatAreNotUtf8();
    void passwordRefusals_data();
    void passwordRefusals();
    void moduleWithoutRanges();
    void portNameWithNulLeavesNoLock();
    void portLostDuringARun_data();
    void portLostDuringARun();
};

void TestCliStorage::storageFaults_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a pattern of stderr; empty: no warning there
    QTest::addColumn<int>("saved");       // verifications added
    for (const char* setup :
         {"full disk, injected", "full disk, small tmpfs", "read-only folder", "read-only mount"}) {
        const QString s = QString::fromLatin1(setup);
        QTest::addRow("%s: history lists", setup) << s << "history" << 0 << "" << 0;
        QTest::addRow("%s: protocol renders", setup) << s << "protocol" << 0 << "" << 0;
        QTest::addRow("%s: verify warns", setup)
            << s << "verify"
            << 0
            // On a full disk the history may fail when opened or only when written to.
            << (s.startsWith("full") ? "cannot be written: .*not saved to it|could not be saved"
                                     : "cannot be written: .*not saved to it")
            << 0;
    }
    QTest::newRow("EIO on opening: history") << "EIO"
                                             << "history" << 12 << "left as it is" << 0;
    QTest::newRow("EIO on opening: verify") << "EIO"
                                            << "verify" << 0 << "left as it is" << 0;
    QTest::newRow("a page garbled once on opening: verify saves") << "garbled"
                                                                  << "verify" << 0 << "" << 1;
    QTest::newRow("a held write transaction: history lists") << "held"
                                                             << "history" << 0 << "" << 0;
    QTest::newRow("a held write transaction: protocol renders") << "held"
                                                                << "protocol" << 0 << "" << 0;
    QTest::newRow("a mistyped path: history") << "mistyped"
                                              << "history" << 12 << "there is no history at" << 0;
    QTest::newRow("a mistyped path: protocol") << "mistyped"
                                               << "protocol" << 12 << "there is no history at" << 0;
    QTest::newRow("another program's database of version 2: history")
        << "foreign"
        << "history" << 12 << "database of another program" << 0;
    QTest::newRow("another program's database of version 2: verify")
        << "foreign"
        << "verify" << 0 << "database of another program" << 0;
    QTest::newRow("a start in the year 31 million: history")
        << "dates"
        << "history" << 12 << "outside the years 1900 to 9999" << 0;
    QTest::newRow("a start in the year 31 million: protocol")
        << "dates"
        << "protocol" << 4 << "outside the years 1900 to 9999" << 0;
}

void TestCliStorage::storageFaults() {
    QFETCH(QString, setup);
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, saved);
    QTemporaryDir dir;
    const QString folder = dir.filePath("store");
    QVERIFY(QDir().mkpath(folder));
    QString history = QDir(folder).filePath("history.sqlite");
    const QString out = dir.filePath("out.json"); // outputs go beside, on sound storage
    QProcessEnvironment env = CliEnvironment();
    TScratchMount mount;
    QSqlDatabase holder;

    qint64 first = 0, second = 0;
    if (setup == "full disk, small tmpfs" || setup == "read-only mount") {
        if (!mount.Tmpfs(folder, 256 * 1024))
            QSKIP(qPrintable(mount.Reason()));
    }
    if (setup == "foreign") {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "foreign");
        db.setDatabaseName(history);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE customers (name TEXT)"));
        QVERIFY(q.exec("INSERT INTO customers VALUES ('keep me')"));
        QVERIFY(q.exec("PRAGMA user_version = 2"));
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("foreign");
    } else if (setup != "mistyped") {
        QVERIFY(MakeHistory(history, first, second));
    }
    if (setup == "dates") {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "dates");
        db.setDatabaseName(history);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(
            QStringLiteral("UPDATE verifications SET started = 1e10 WHERE id = %1").arg(second)));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("dates");
    }
    const QByteArray bytesBefore = ReadAll(history);
    const int before =
        setup == "foreign" || setup == "mistyped" ? -1 : RawCount(history).Verifications;

    if (setup == "full disk, small tmpfs") {
        // Whatever room is left taken by another file.
        QFile filler(QDir(folder).filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    } else if (setup == "full disk, injected") {
        if (!TFault::ForChild(env, folder, {"BAROSKAN_FAULT_WRITE=ENOSPC"}))
            QSKIP("the fault injection library is Linux only");
    } else if (setup == "read-only mount") {
        if (!mount.MakeReadOnly())
            QSKIP(qPrintable(mount.Reason()));
    } else if (setup == "read-only folder") {
        // chmod stops everyone but root; root gets the folder mounted read-only instead.
        if (Root()) {
            if (!mount.ReadOnlyBind(folder))
                QSKIP(qPrintable(mount.Reason()));
        } else {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
    } else if (setup == "EIO") {
        if (!TFault::ForChild(env, history,
                              {"BAROSKAN_FAULT_READ=EIO", "BAROSKAN_FAULT_READ_COUNT=1"}))
            QSKIP("the fault injection library is Linux only");
    } else if (setup == "garbled") {
        if (!TFault::ForChild(env, history,
                              {"BAROSKAN_FAULT_READ=GARBLE", "BAROSKAN_FAULT_READ_SKIP=1",
                               "BAROSKAN_FAULT_READ_COUNT=2"}))
            QSKIP("the fault injection library is Linux only");
    } else if (setup == "held") {
        // Another program in the middle of its save.
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        holder.setDatabaseName(history);
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        QVERIFY(QSqlQuery(holder).exec("DELETE FROM points"));
    } else if (setup == "mistyped") {
        history = dir.filePath("stroe/history.sqlite");
    }
    env.insert("BAROSKAN_HISTORY_FILE", history);

    TCliRun run;
    if (command == "history") {
        run = RunCliIn(env, {"history"});
    } else if (command == "protocol") {
        run = RunCliIn(env,
                       {"protocol", QString::number(setup == "dates" ? second : 1), "--json", out});
    } else {
        run = RunCliIn(env, VerifyArgs, VerifyInput, VerifyLimitMs);
    }
    const QString err = run.Err;
    if (setup == "held") {
        QSqlQuery(holder).exec("ROLLBACK");
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");
    }
    if (setup == "read-only folder" && !Root())
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (setup == "read-only folder" && Root())
        mount.Unmount();
    if (setup == "read-only mount")
        QVERIFY(mount.MakeWritable());
    QFile::remove(QDir(folder).filePath("filler"));

    QVERIFY2(run.ExitCode == exitCode, qPrintable(QString::number(run.ExitCode) + ": " + err));
    if (message.isEmpty())
        QVERIFY2(!err.contains("warning") && !err.contains("cannot"), qPrintable(err));
    else
        QVERIFY2(err.contains(QRegularExpression(message)), qPrintable(err));
    if (command == "history" && exitCode == 0)
        QCOMPARE(run.Out.count('\n'), before);
    if (command == "protocol" && exitCode == 0)
        QVERIFY(ReadAll(out).contains("0450017"));
    if (command == "verify" && exitCode == 0)
        QVERIFY2(run.Out.contains("\"verdict\""), qPrintable(run.Out));

    // Every stored verification still there, the file sound, nothing moved aside or made.
    if (setup == "mistyped") {
        QVERIFY(!QFileInfo::exists(dir.filePath("stroe")));
    } else if (setup == "foreign") {
        QCOMPARE(ReadAll(history), bytesBefore);
    } else {
        const TRawCount after = RawCount(history);
        QCOMPARE(after.Check, QStringLiteral("ok"));
        QCOMPARE(after.Verifications, before + saved);
    }
    QCOMPARE(QDir(folder).entryList({"*.corrupt-*"}), QStringList());
}

// Every writer of the CLI on every kind of target: verify's --json-out and --pdf (given
// together, of the same kind), protocol's --json and --pdf. A file is whole or untouched; a
// device or FIFO is written as such or refused; the history and the settings are refused.
void TestCliStorage::outputTargets_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    for (const char* command : {"verify", "protocol"}) {
        const QString c = QString::fromLatin1(command);
        QTest::addRow("%s: new files", command) << c << "new" << 0 << "";
        QTest::addRow("%s: existing files", command) << c << "existing" << 0 << "";
        QTest::addRow("%s: a full disk", command) << c << "full" << 4 << "No space left";
        QTest::addRow("%s: device nodes", command) << c << "device" << 0 << "";
        QTest::addRow("%s: /dev/full", command) << c << "/dev/full" << 4 << "No space left";
        QTest::addRow("%s: FIFOs that a program reads", command) << c << "fifo read" << 0 << "";
        QTest::addRow("%s: FIFOs nobody reads", command) << c << "fifo" << 4 << "no program reads";
        QTest::addRow("%s: the history", command)
            << c << "history" << 64 << "is the history of verifications";
        QTest::addRow("%s: the settings", command)
            << c << "settings" << 64 << "is the program's settings file";
    }
}

void TestCliStorage::outputTargets() {
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString history = dir.filePath("history.sqlite");
    const QString settings = dir.filePath("Baroskan.ini");
    const QString outFolder = dir.filePath("out");
    QVERIFY(QDir().mkpath(outFolder));
    QVERIFY(WriteAll(settings, "[Verification]\nOperator=Иванов\n"));
    qint64 first = 0, second = 0;
    QVERIFY(MakeHistory(history, first, second));
    QProcessEnvironment env = CliEnvironment(settings);
    env.insert("BAROSKAN_HISTORY_FILE", history);

    QString json = QDir(outFolder).filePath("v.json"), pdf = QDir(outFolder).filePath("p.pdf");
    const QByteArray earlier("an earlier file of the operator's\n");
    std::vector<std::unique_ptr<QProcess>> readers;
    if (target == "existing" || target == "full") {
        QVERIFY(WriteAll(json, earlier) && WriteAll(pdf, earlier));
        if (target == "full" && !TFault::ForChild(env, outFolder, {"BAROSKAN_FAULT_WRITE=ENOSPC"}))
            QSKIP("the fault injection library is Linux only");
    } else if (target == "device" || target == "/dev/full") {
        // Private copies of the devices: a writer that replaced what it was given (as one did)
        // must not take the system's own. Making a node takes root; a link stands in otherwise.
        const bool full = target == "/dev/full";
        for (const QString& path : {json, pdf}) {
            if (Root())
                QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666,
                                 makedev(1, full ? 7 : 3)),
                         0);
            else
                QVERIFY(QFile::link(full ? "/dev/full" : "/dev/null", path));
        }
    } else if (target.startsWith("fifo")) {
        for (const QString& path : {json, pdf}) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            if (target == "fifo read") {
                auto reader = std::make_unique<QProcess>();
                reader->setStandardOutputFile(path + ".received");
                reader->start("cat", {path});
                QVERIFY(reader->waitForStarted());
                readers.push_back(std::move(reader));
            }
        }
    } else if (target == "history") {
        json = history;
        pdf = history + "-wal";
    } else if (target == "settings") {
        json = pdf = settings;
    }
    const QByteArray historyBefore = ReadAll(history);
    const QByteArray settingsBefore = ReadAll(settings);
    const int before = RawCount(history).Verifications;

    const TCliRun run =
        command == "verify"
            ? RunCliIn(env, VerifyArgs + QStringList{"--json-out", json, "--pdf", pdf}, VerifyInput,
                       VerifyLimitMs)
            : RunCliIn(env, {"protocol", QString::number(first), "--json", json, "--pdf", pdf});
    for (const auto& reader : readers)
        QVERIFY(reader->waitForFinished(10000));

    QVERIFY2(run.ExitCode == exitCode, qPrintable(QString::number(run.ExitCode) + ": " + run.Err));
    if (!message.isEmpty())
        QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    const auto isPdf = [](const QByteArray& bytes) {
        return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
    };
    const auto isJson = [](const QByteArray& bytes) {
        return bytes.startsWith("{") && bytes.trimmed().endsWith("}") &&
               bytes.contains("\"0450017\"") == (bytes.contains("0450017"));
    };
    if (target == "new" || target == "existing") {
        QVERIFY(isJson(ReadAll(json)) && ReadAll(json).contains("\"runs\""));
        QVERIFY(isPdf(ReadAll(pdf)));
    } else if (target == "full") {
        QCOMPARE(ReadAll(json), earlier);
        QCOMPARE(ReadAll(pdf), earlier);
        QCOMPARE(QDir(outFolder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"p.pdf", "v.json"}));
    } else if (target == "device" || target == "/dev/full" || target.startsWith("fifo")) {
        for (const QString& path : {json, pdf}) {
            const QFileInfo info(path);
            QVERIFY2(!info.isFile() || info.isSymLink(), qPrintable(path + " became a file"));
        }
        if (target == "fifo read") {
            QVERIFY(isJson(ReadAll(json + ".received")));
            QVERIFY(isPdf(ReadAll(pdf + ".received")));
        }
    }
    QCOMPARE(ReadAll(settings), settingsBefore);
    if (command == "protocol" || exitCode == 64)
        QCOMPARE(ReadAll(history), historyBefore);
    const TRawCount after = RawCount(history);
    QCOMPARE(after.Check, QStringLiteral("ok"));
    QCOMPARE(after.Verifications, before + (command == "verify" && exitCode != 64 ? 1 : 0));
}

// Started with stdin closed ("<&-"): nothing reads the event loop's own descriptor as input.
void TestCliStorage::verifyWithStdinClosed() {
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = CliEnvironment();
    env.insert("BAROSKAN_HISTORY_FILE", dir.filePath("history.sqlite"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { ::close(STDIN_FILENO); });
    p.start(QStringLiteral(BAROSKAN_CLI_EXE), VerifyArgs);
    const bool ended = p.waitForFinished(30000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY2(ended, "verify waited on a closed stdin");
    QCOMPARE(p.exitCode(), 11);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("standard input is closed"));
    QVERIFY(!QFileInfo::exists(dir.filePath("history.sqlite")));
}

// A settings file written by hand in Windows-1251: setting one value would turn every other
// value's letters into replacement characters. It is refused, the file left byte for byte.
void TestCliStorage::settingsThatAreNotUtf8_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("unlock-code") << QStringList{"unlock-code"} << QByteArray("A55AC33C\n");
    QTest::newRow("password") << QStringList{"password"} << QByteArray("p-1\np-1\n");
}

void TestCliStorage::settingsThatAreNotUtf8() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Baroskan.ini");
    // "Organisation=ООО Ромашка" in Windows-1251.
    const QByteArray cp1251 = "[Verification]\r\nOrganisation=\xCE\xCE\xCE \xD0\xEE\xEC\xE0\xF8"
                              "\xEA\xE0\r\nOperator=\xC8\xE2\xE0\xED\xEE\xE2\r\n";
    QVERIFY(WriteAll(ini, cp1251));
    const TCliRun run = RunCli(args, ini, input);
    QCOMPARE(run.ExitCode, 4);
    QVERIFY2(run.Err.contains("not UTF-8") && run.Err.contains("unchanged"), qPrintable(run.Err));
    QCOMPARE(ReadAll(ini), cp1251);
}

void TestCliStorage::passwordRefusals_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing typed") << QByteArray("\n\n") << "Пароль не введен!";
    QTest::newRow("no input at all") << QByteArray() << "Пароль не введен!";
    QTest::newRow("two different entries") << QByteArray("secret-1\nsecret-2\n") << "differ";
    QTest::newRow("a NUL byte") << QByteArray("sec\0ret\nsec\0ret\n", 16) << "NUL";
}

// A refusal is a usage error (64), as unlock-code's are; the settings stay as they were.
void TestCliStorage::passwordRefusals() {
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Baroskan.ini");
    QVERIFY(WriteAll(ini, "[Device]\nCOMPort=ttyUSB0\n"));
    const TCliRun run = RunCli({"password"}, ini, input);
    QCOMPARE(run.ExitCode, 64);
    QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    QCOMPARE(ReadAll(ini), QByteArray("[Device]\nCOMPort=ttyUSB0\n"));
}

// A module that reports no ranges: the module's own state, told as such, not a usage error
// about --range.
void TestCliStorage::moduleWithoutRanges() {
    QTemporaryDir dir;
    const QString scenario = dir.filePath("noranges.json");
    QVERIFY(WriteAll(scenario, R"({"modules": [{"address": 2, "serial": "0000042"}]})"));
    for (const QStringList& command :
         {QStringList{"measure", "--count", "1"}, QStringList{"leaktest"}}) {
        const TCliRun run = RunCli(QStringList{"--port", "SIM", "--scenario", scenario} + command);
        QVERIFY2(run.ExitCode == 4, qPrintable(QString::number(run.ExitCode) + ": " + run.Err));
        QVERIFY2(run.Err.contains("the module reports no measuring ranges"), qPrintable(run.Err));
        QVERIFY2(!run.Err.contains("--range"), qPrintable(run.Err));
    }
}

// A port name from the settings that holds a NUL byte opens nothing and leaves no lock file.
void TestCliStorage::portNameWithNulLeavesNoLock() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Baroskan.ini");
    QVERIFY(WriteAll(ini, "[Device]\nCOMPort=\"ttyBaroskanTest\\0x\"\n"));
    const QStringList lockFolders{"/var/lock", "/run/lock"};
    const auto locks = [&lockFolders] {
        QStringList found;
        for (const QString& folder : lockFolders)
            found += QDir(folder).entryList({"LCK..ttyBaroskanTest*"}, QDir::Files);
        return found;
    };
    const QStringList before = locks();
    const TCliRun run = RunCli({"info"}, ini);
    QVERIFY2(run.ExitCode == 2, qPrintable(QString::number(run.ExitCode) + ": " + run.Err));
    QCOMPARE(locks(), before);
}

// The line goes away in the middle of a run (a USB adapter unplugged): the port was lost, and
// the message says so rather than blaming the module's data.
void TestCliStorage::portLostDuringARun_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("frames"); // requests before the port goes
    QTest::newRow("info, while reading") << QStringList{"info"} << 12;
    QTest::newRow("measure") << QStringList{"measure", "--count", "30"} << 40;
    QTest::newRow("leaktest") << QStringList{"leaktest", "--time", "1"} << 40;
    QTest::newRow("verify") << QStringList{"verify", "--points", "2"} << 40;
}

void TestCliStorage::portLostDuringARun() {
    QFETCH(QStringList, command);
    QFETCH(int, frames);
    QTemporaryDir dir;
    const QString scenario = dir.filePath("lost.json");
    QVERIFY(WriteAll(scenario, QStringLiteral(R"({"modules": [{"address": 2, "serial": "0000042",
        "ranges": [{"units": 0, "lrv": 0, "urv": 400}], "pressure": {"level": 200}}],
        "portLostAfterFrames": %1})")
                                   .arg(frames)
                                   .toUtf8()));
    QProcessEnvironment env = CliEnvironment();
    env.insert("BAROSKAN_HISTORY_FILE", dir.filePath("history.sqlite"));
    const TCliRun run =
        RunCliIn(env, QStringList{"--port", "SIM", "--scenario", scenario} + command,
                 QByteArray("\n\n"), 60000);
    QVERIFY2(run.ExitCode == 4, qPrintable(QString::number(run.ExitCode) + ": " + run.Err));
    QVERIFY2(run.Err.contains("the port SIM was lost during the run"), qPrintable(run.Err));
    QVERIFY2(!run.Err.contains("Ошибка при"), qPrintable(run.Err)); // the module's data
}

QTEST_GUILESS_MAIN(TestCliStorage)
#include "tst_clistorage.moc"
