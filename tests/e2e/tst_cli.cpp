// baroskan-cli against baroskan-sim on a pseudo-terminal: what scripts rely on (output, exit
// codes, messages).

#include "support/CliRun.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Two modules that differ in how they are reached: address 3 answers directly, address 2 only
// through the controller. The expected texts below are derived from this data, so changing a
// serial, name, range or address means changing them too. Address 2 must stay free of a directly
// wired module, because moduleNotAnswering, the velton02 row and the silent frame in
// traceShowsFrames rely on the silence there.
const char* Scenario = R"({
  "modules": [
    { "address": 3, "serial": "Б0403", "devType": "0x20", "name": "Барометр",
      "ranges": [ { "units": 8, "lrv": 450, "urv": 825 } ] } ],
  "controller": { "present": true, "modules": [
    { "address": 2, "serial": "EXT7", "devType": "0x10",
      "ranges": [ { "units": 0, "lrv": 0, "urv": 100 }, { "units": 1, "lrv": 0, "urv": 1 },
                  { "units": 0, "lrv": -50, "urv": 50 } ] } ] }
})";

} // namespace

// Each test runs the command-line program through RunCli and compares its exit code, stdout and
// stderr with fixed texts. Qt Test calls initTestCase first, which starts one simulator for the
// whole class, and the tests that need a device then pass its path as --port. Tests that write
// settings use a temporary directory of their own and hand the file's path to RunCli as the second
// argument, with stdin as the third. A slot whose name ends in _data fills the table for the test
// of the same name, which then runs once per row.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void search_data();
    void search();
    void info();
    void infoThroughController();
    void moduleNotAnswering();
    void portThatCannotOpen();
    void rememberedPort();
    void usageErrors_data();
    void usageErrors();
    void oversizedScenarioFile();
    void traceShowsFrames();
    void passwordIsStoredAsHash();
    void hostileSettingsFileEnds_data();
    void hostileSettingsFileEnds();

private:
    // Shared by all tests, so it has to keep running until the last of them. It is a member rather
    // than a local of initTestCase, where it would be destroyed before the first test began.
    TSimProcess FSim;
};

void TestCli::initTestCase() {
    // When a check fails in initTestCase, Qt Test runs none of the test functions, so a simulator
    // that does not start gives one failure carrying its own error text instead of a series of
    // misleading port errors.
    QVERIFY2(FSim.Start(Scenario), qPrintable(FSim.ErrorOutput()));
}

// The same search is run per device type against the same simulator, so the rows differ only in
// which of its modules that type can reach. A found module is printed as its address, a tab and
// its description; finding nothing leaves stdout empty and gives exit code 3.
void TestCli::search_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("velton04") << "velton04"
                              << "3\tБарометрический модуль давления\n"
                              << 0;
    QTest::newRow("controller") << "controller"
                                << "2\tВнешний модуль давления\n"
                                << 0;
    // No directly wired module at the -02's address in this scenario: nothing answers.
    QTest::newRow("velton02") << "velton02"
                              << "" << 3;
}

void TestCli::search() {
    QFETCH(QString, device);
    const TCliRun r = RunCli({"--device", device, "--port", FSim.Path(), "search"});
    // QTEST compares with the named column of the current row, so these two columns need no
    // QFETCH.
    QTEST(r.ExitCode, "exitCode");
    QTEST(r.Out, "expected");
    if (r.ExitCode == 3)
        QCOMPARE(r.Err.trimmed(), QString("Модуль не подключен!"));
}

// Address 3 is given explicitly because without it info tries address 2, which is silent here, as
// moduleNotAnswering shows.
void TestCli::info() {
    const TCliRun r = RunCli({"--port", FSim.Path(), "--address", "3", "info"});
    QCOMPARE(r.ExitCode, 0);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject store = doc.object();
    QCOMPARE(store.value("Module.GeneralInfo:Serial").toString(), QString("Б0403"));
    QCOMPARE(store.value("Module.GeneralInfo:Name").toString(), QString("Барометр"));
    QCOMPARE(store.value("Module.GeneralInfo:RangeNumber").toString(), QString("1"));
    QCOMPARE(store.value("Module.Range1:RangeUnits").toString(), QString("8"));
    // The store holds numbers as text, so the format counts as well as the value: the scenario's
    // 825 has to appear with six decimals and an exponent, 8.250000e+02.
    QCOMPARE(store.value("Module.Range1:RangeUrv").toString(), QString("8.250000e+02"));
    QCOMPARE(store.value("ModuleCheck.Config:PressAccuracy").toString(), QString("3"));
    // Keys in the store's order, which is byte order.
    const QStringList keys = [&] {
        QStringList k;
        for (const QString& line : r.Out.split('\n'))
            if (line.startsWith("  \""))
                k << line.mid(3, line.indexOf('"', 3) - 3);
        return k;
    }();
    QStringList sorted = keys;
    // Comparing the UTF-8 forms gives byte order; QString's own comparison goes by UTF-16 code
    // units, which can order characters outside the basic plane differently.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QCOMPARE(keys, sorted);
    // Guards the check above, which an empty key list would also pass. It also catches a key
    // printed twice, since the parsed object keeps one entry per key while the text would yield
    // two.
    QCOMPARE(keys.size(), store.size());
    // Progress on stderr, ending with 100 %, each line the program's own.
    QVERIFY(r.Err.contains("baroskan-cli: 0%\n"));
    QVERIFY(r.Err.endsWith("baroskan-cli: 100%\n"));
    for (const QString& line : r.Err.trimmed().split('\n'))
        QVERIFY2(line.startsWith("baroskan-cli: "), qPrintable(line));
}

// The address is 2 again, as in moduleNotAnswering, but with the controller as device the module
// behind it answers.
void TestCli::infoThroughController() {
    const TCliRun r =
        RunCli({"--device", "controller", "--port", FSim.Path(), "--address", "2", "info"});
    QCOMPARE(r.ExitCode, 0);
    const QJsonObject store = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    QCOMPARE(store.value("Module.GeneralInfo:Serial").toString(), QString("EXT7"));
    QCOMPARE(store.value("Module.GeneralInfo:RangeNumber").toString(), QString("3"));
    // Ranges are numbered from 1, so Range3 is the third entry of the scenario's array, the one
    // that starts at -50. A negative limit shows that the sign survives the conversion to text.
    QCOMPARE(store.value("Module.Range3:RangeLrv").toString(), QString("-5.000000e+01"));
}

void TestCli::moduleNotAnswering() {
    // The -04's first place (address 2) is empty in this scenario.
    const TCliRun r = RunCli({"--port", FSim.Path(), "info"});
    QCOMPARE(r.ExitCode, 3);
    // Only the last line is compared, since progress lines may come before the message.
    QCOMPARE(r.Err.trimmed().split('\n').last(), QString("Модуль не подключен!"));
    QVERIFY(r.Out.isEmpty());
}

void TestCli::portThatCannotOpen() {
    for (const char* command : {"search", "info"}) {
        const TCliRun r = RunCli({"--port", "/dev/baroskan-no-such-port", command});
        QCOMPARE(r.ExitCode, 2);
        // The whole of stderr is compared, so info must not print its 0% progress line before the
        // port is open.
        QCOMPARE(r.Err.trimmed(), QString("Не удалось открыть выбранный COM-порт!"));
    }
}

// With no --port on the command line, the port has to come from COMPort in the settings file. The
// expected line is the one search_data lists for velton04, found here without naming a device.
void TestCli::rememberedPort() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings.ini");
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QString("[Device]\nCOMPort=%1\n").arg(FSim.Path()).toUtf8());
    // Closing flushes the buffered text to disk before the other process reads the file.
    f.close();
    const TCliRun r = RunCli({"search"}, ini.toUtf8());
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(r.Out, QString("3\tБарометрический модуль давления\n"));
}

// The messages are compared as prefixes, so a row may stop where the text varies or is of no
// interest, as in "option --port needs". They have to be plain ASCII, because usageErrors rejects
// anything else on stderr.
void TestCli::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // the first line of stderr, after "baroskan-cli: "
    QTest::newRow("no command") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"flash"} << "unknown command 'flash'";
    QTest::newRow("unknown device")
        << QStringList{"--device", "velton03", "search"} << "unknown device 'velton03'";
    // 256 is the first value past the upper limit of 255. Text that is no number gets the same
    // message in the next row.
    QTest::newRow("address too large")
        << QStringList{"--address", "256", "info"} << "--address needs a number from 0 to 255";
    QTest::newRow("address not a number")
        << QStringList{"--address", "two", "info"} << "--address needs a number from 0 to 255";
    QTest::newRow("missing value") << QStringList{"search", "--port"} << "option --port needs";
    QTest::newRow("unknown option") << QStringList{"--fast", "search"} << "unknown option --fast";
    // The path is expected twice, first as the name of the scenario and then at the head of the
    // reason. The reason itself is left out of the comparison.
    QTest::newRow("unknown scenario")
        << QStringList{"--port", "SIM", "--scenario", "/no/such.json", "search"}
        << "scenario '/no/such.json': /no/such.json: ";
    // Every command takes its own options only.
    QTest::newRow("ports, unknown option")
        << QStringList{"ports", "--bogus", "1"} << "ports has no option --bogus";
    QTest::newRow("ports, measure's option")
        << QStringList{"ports", "--count", "3"} << "ports has no option --count";
    QTest::newRow("search, a range")
        << QStringList{"search", "--range", "1"} << "search has no option --range";
    QTest::newRow("info, leaktest's option")
        << QStringList{"info", "--limit=0.1"} << "info has no option --limit";
    QTest::newRow("info, wait limit")
        << QStringList{"info", "--wait-limit", "1"} << "info has no option --wait-limit";
    QTest::newRow("measure, wait limit")
        << QStringList{"measure", "--wait-limit", "1"} << "measure has no option --wait-limit";
    QTest::newRow("leaktest, measure's option")
        << QStringList{"leaktest", "--count", "2"} << "leaktest has no option --count";
    QTest::newRow("password, an option")
        << QStringList{"password", "--range", "1"} << "password takes no options";
    // Zero has a message of its own, although the range message in the next rows names 0 as its
    // lower end. The bounds are tested just outside: -1 below and 1441 above 1440, the minutes in
    // a day.
    QTest::newRow("wait limit 0") << QStringList{"leaktest", "--wait-limit", "0"}
                                  << "--wait-limit must be above 0 minutes";
    QTest::newRow("wait limit negative")
        << QStringList{"leaktest", "--wait-limit", "-1"}
        << "--wait-limit must be a number from 0 to 1440, not '-1'";
    QTest::newRow("wait limit above a day")
        << QStringList{"leaktest", "--wait-limit", "1441"}
        << "--wait-limit must be a number from 0 to 1440, not '1441'";
    QTest::newRow("wait limit text") << QStringList{"leaktest", "--wait-limit", "soon"}
                                     << "--wait-limit must be a number from 0 to 1440";
    QTest::newRow("verify, measure's option")
        << QStringList{"verify", "--count", "3"} << "verify has no option --count";
    QTest::newRow("verify, one point")
        << QStringList{"verify", "--points", "1"} << "--points must be a whole number from 2 to 21";
    QTest::newRow("verify, points and a list")
        << QStringList{"verify", "--points", "3", "--at", "0,50"}
        << "--points and --at exclude each other";
    // Neither newRow nor QString treats %% as an escape, so the argument really ends in two
    // percent signs.
    QTest::newRow("verify, permissible 1%%")
        << QStringList{"verify", "--permissible", "1%%"} << "--permissible must be a figure";
    QTest::newRow("verify, a switch with a value")
        << QStringList{"verify", "--falling=yes"} << "option --falling takes no value";
    // A switch does not take the word after it, so the 2 is left over as a positional argument,
    // and verify accepts none.
    QTest::newRow("verify, a switch takes no argument")
        << QStringList{"verify", "--as-left", "2"} << "unexpected argument '2'";
    QTest::newRow("measure, verify's switch")
        << QStringList{"measure", "--falling"} << "measure has no option --falling";
    QTest::newRow("verify, json-out that cannot be written")
        << QStringList{"verify", "--json-out", "/nonexistent/dir/v.json"}
        << "--json-out: /nonexistent/dir/v.json cannot be written";
    QTest::newRow("verify, pdf that cannot be written")
        << QStringList{"verify", "--pdf", "/nonexistent/dir/p.pdf"}
        << "--pdf: /nonexistent/dir/p.pdf cannot be written";
    QTest::newRow("verify, pdf without its file")
        << QStringList{"verify", "--pdf"} << "option --pdf needs a value";
    // Options that belong to one command are known only after that command. In front of it --pdf
    // is "unknown", whereas --port, --device and --address are accepted there in other rows.
    QTest::newRow("verify, pdf before the command")
        << QStringList{"--pdf", "p.pdf", "verify"} << "unknown option --pdf";
    QTest::newRow("verify, a temperature in words")
        << QStringList{"verify", "--temperature", "warm"}
        << "--temperature must be degrees Celsius from -50 to 60";
    QTest::newRow("verify, humidity twice")
        << QStringList{"verify", "--humidity", "40", "--humidity", "41"}
        << "--humidity is given more than once";
    QTest::newRow("verify, history's option")
        << QStringList{"verify", "--serial", "1"} << "verify has no option --serial";
    QTest::newRow("history, an argument")
        << QStringList{"history", "0450017"} << "unexpected argument '0450017'";
    QTest::newRow("history, verify's option")
        << QStringList{"history", "--pdf", "p.pdf"} << "history has no option --pdf";
    // An equals sign with nothing after it counts as a value that is empty, so the complaint is
    // about the serial number and not about a missing value, unlike a bare --pdf at the end of the
    // line.
    QTest::newRow("history, empty serial")
        << QStringList{"history", "--serial="} << "--serial needs a serial number";
    QTest::newRow("history, serial twice")
        << QStringList{"history", "--serial", "1", "--serial", "2"}
        << "--serial is given more than once";
    QTest::newRow("history, serial before the command")
        << QStringList{"--serial", "1", "history"} << "unknown option --serial";
    QTest::newRow("protocol, no ID") << QStringList{"protocol", "--pdf", "p.pdf"}
                                     << "protocol needs the ID of a stored verification";
    QTest::newRow("protocol, an ID in words")
        << QStringList{"protocol", "last", "--pdf", "p.pdf"}
        << "protocol needs the ID of a stored verification (see 'baroskan-cli history'), not "
           "\"last\"";
    // The value after --pdf is not counted as an ID: only 1 and 2 are, hence "not 2" at the end of
    // the message.
    QTest::newRow("protocol, two IDs") << QStringList{"protocol", "1", "2", "--pdf", "p.pdf"}
                                       << "protocol takes one verification ID, not 2";
    QTest::newRow("protocol, no file")
        << QStringList{"protocol", "1"} << "protocol needs --pdf FILE (or --json FILE)";
    QTest::newRow("protocol, pdf twice")
        << QStringList{"protocol", "1", "--pdf", "a.pdf", "--pdf", "b.pdf"}
        << "--pdf is given more than once";
    QTest::newRow("protocol, verify's option")
        << QStringList{"protocol", "1", "--pdf", "a.pdf", "--range", "0"}
        << "protocol has no option --range";
    QTest::newRow("protocol, pdf that cannot be written")
        << QStringList{"protocol", "1", "--pdf", "/nonexistent/dir/p.pdf"}
        << "--pdf: /nonexistent/dir/p.pdf cannot be written";
    QTest::newRow("protocol, json that cannot be written")
        << QStringList{"protocol", "1", "--json", "/nonexistent/dir/v.json"}
        << "--json: /nonexistent/dir/v.json cannot be written";
    // A scenario file is read up to a limit, never whole.
    QTest::newRow("endless scenario")
        << QStringList{"--port", "SIM", "--scenario", "/dev/zero", "search"}
        << "scenario '/dev/zero': /dev/zero: larger than 16 MiB";
}

// Every row must give exit code 64, an empty stdout and a first stderr line that starts with the
// row's message.
void TestCli::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QElapsedTimer clock;
    clock.start();
    const TCliRun r = RunCli(args);
    QCOMPARE(r.ExitCode, 64);
    QVERIFY(r.Out.isEmpty());
    QVERIFY2(r.Err.startsWith("baroskan-cli: " + message), qPrintable(r.Err));
    // English and the program's own throughout, with the way to the help last.
    for (const QString& line : r.Err.trimmed().split('\n')) {
        QVERIFY2(line.startsWith("baroskan-cli: "), qPrintable(line));
        // The device messages are in Russian, so a character at or above 0x80 would show that one
        // of them had got into a usage error.
        for (const QChar c : line)
            QVERIFY2(c.unicode() < 0x80, qPrintable(line));
    }
    // The time covers the whole run including process start. A run that gives the right message
    // but takes 20 seconds or more still fails.
    QVERIFY(clock.elapsed() < 20000);
}

void TestCli::oversizedScenarioFile() {
    // Sparse: 16 MiB and one byte that were never written.
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One byte over the limit, 16777217 in all, is the smallest file that must be refused. Growing
    // the file by resize avoids writing that much data.
    QVERIFY(f.resize(16 * 1024 * 1024 + 1));
    f.close();
    const TCliRun r = RunCli({"--port", "SIM", "--scenario", path, "info"});
    QCOMPARE(r.ExitCode, 64);
    // The first line is compared in full here, while the /dev/zero row checks only its beginning.
    // Both %1 marks are replaced by the single arg call, so the path appears twice.
    QCOMPARE(r.Err.section('\n', 0, 0),
             QString("baroskan-cli: scenario '%1': %1: larger than 16 MiB, the most a scenario "
                     "file may hold")
                 .arg(path));
}

// The trace goes to stderr, with ">" before what is sent and "<" before what is received. Search
// asks address 2 first and then 3, so the second byte of the two requests goes from 02 to 03 and
// the last byte changes with it.
void TestCli::traceShowsFrames() {
    const TCliRun r = RunCli({"--port", FSim.Path(), "--trace", "search"});
    QCOMPARE(r.ExitCode, 0);
    const QStringList lines = r.Err.trimmed().split('\n');
    // value(i) gives an empty string when the line is absent, so a trace that is too short fails
    // the comparison instead of stopping the test program.
    QCOMPARE(lines.value(0), QString("> 02 02 01 00 01"));
    QCOMPARE(lines.value(1), QString("< ")); // silence at address 2
    QCOMPARE(lines.value(2), QString("> 02 03 01 00 00"));
    QVERIFY(lines.value(3).startsWith("< 06 03 01 07"));
    const TCliRun help = RunCli({"--help"});
    QCOMPARE(help.ExitCode, 0);
    // The help must name each of these. Entries that begin with a line break and two spaces match
    // only at the start of a line, which ties the exit code to the command beside it; a bare "64"
    // would match anywhere. On failure the missing word is the message.
    for (const char* word : {"ports",
                             "search",
                             "info",
                             "--device",
                             "--port",
                             "--baud",
                             "--address",
                             "--trace",
                             "64",
                             "--wait-limit",
                             "\n  9  leaktest",
                             "\n  10 leaktest",
                             "130, 143",
                             "SIGINT",
                             "SIGTERM",
                             "16 MiB",
                             "verify",
                             "--points",
                             "--at",
                             "--falling",
                             "--readings",
                             "--permissible",
                             "--settle-limit",
                             "--as-left",
                             "--json-out",
                             "\n  11 verify",
                             "--pdf",
                             "--operator",
                             "--temperature",
                             "--humidity",
                             "--atmospheric",
                             "history",
                             "--serial",
                             "protocol ID",
                             "--json FILE",
                             "\n  12 history",
                             "\n  13 protocol",
                             "BAROSKAN_HISTORY_FILE",
                             "ReferenceName",
                             "Organisation"})
        QVERIFY2(help.Out.contains(word), word);
}

// The three runs share one settings path and depend on their order: the check that no file exists
// comes after the first refusal and has to precede the successful run, which creates it. Each
// input holds two lines, the password and its repetition.
void TestCli::passwordIsStoredAsHash() {
    QTemporaryDir dir;
    const QByteArray ini = dir.filePath("settings.ini").toUtf8();
    // Refusals are usage errors, as unlock-code's are.
    const TCliRun differ = RunCli({"password"}, ini, "secret-1\nsecret-2\n");
    QCOMPARE(differ.ExitCode, 64);
    QVERIFY(!QFile::exists(QString::fromUtf8(ini)));
    // Both entries are equal here, so it is the emptiness that is refused and not a mismatch.
    const TCliRun empty = RunCli({"password"}, ini, "\n\n");
    QCOMPARE(empty.ExitCode, 64);
    QVERIFY(empty.Err.contains("Пароль не введен!"));

    const TCliRun set = RunCli({"password"}, ini, "Тайна-42\nТайна-42\n");
    QCOMPARE(set.ExitCode, 0);
    QFile f(QString::fromUtf8(ini));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    // The stored value begins with the marker v1$, and the next check makes sure the readable part
    // of the password is not in the file as UTF-8 text.
    QVERIFY(content.contains("UserCorrectionPassword=v1$"));
    QVERIFY(!content.contains("Тайна"));
    QVERIFY(!content.toPercentEncoding().contains(QByteArray("Тайна").toPercentEncoding()));
}

// Each row is a settings file with odd group or key names, together with the command that has to
// cope with it. The input column also selects the check: rows without input expect the file to
// stay as it was, so a row with input must be one that stores a password.
void TestCli::hostileSettingsFileEnds_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("ports, group ending in slash")
        << QStringList{"ports"} << QByteArray("[Device/]\nCOMPort=COM7\n") << QByteArray();
    QTest::newRow("ports, key with empty level")
        << QStringList{"ports"} << QByteArray("[Device]\nCOM//Port=COM7\n") << QByteArray();
    QTest::newRow("ports, empty group")
        << QStringList{"ports"} << QByteArray("[]\nx=1\n[/]\ny=2\n") << QByteArray();
    // %2F is the percent-encoded form of a slash. This row makes the program write to such a file
    // as well as read it; the two equal input lines are the password and its repetition.
    QTest::newRow("password, escaped slash group")
        << QStringList{"password"} << QByteArray("[%2F]\nx=1\n") << QByteArray("p-1\np-1\n");
}

void TestCli::hostileSettingsFileEnds() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    // A run that does not end within RunCli's limit is killed and reports exit code -1.
    const TCliRun r = RunCli(args, path.toUtf8(), input);
    // Odd names are no error: the command must still succeed, not merely come to an end.
    QCOMPARE(r.ExitCode, 0);
    // The same QFile is opened again, which works because it was closed after writing. It now
    // reads what the program left behind.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    if (input.isEmpty()) {
        QCOMPARE(after, ini); // only read
    } else {
        // The file has been written to, so it is not compared with the original bytes; only the
        // new password entry is required.
        QVERIFY2(after.contains("UserCorrectionPassword=v1$"), after.constData());
    }
}

// The guiless form creates a QCoreApplication, so the tests need no display. The moc file is
// included below because a class with Q_OBJECT defined in a .cpp file needs its generated code
// compiled in the same unit.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
