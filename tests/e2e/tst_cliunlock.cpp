// baroskan-cli unlock-code, and the code it stores at work: a user correction through
// baroskan-cli measure against baroskan-sim on a pseudo-terminal, whose module expects the
// simulator's own unlock code, not the program's built-in one.

#include "support/CliRun.h"
#include "support/SimProcess.h"

#include "props/UnlockCode.h"
#include "sim/SimScenario.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An unreadable or missing file yields the same empty array as an empty one, so a caller's check
// for expected text fails in either case instead of passing by accident.
QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A -04 module with a family code (unlocked before a correction), slope 1, on its simulator's
// default unlock code.
const char* Module = R"({ "modules": [ { "address": 2, "serial": "UNL01", "devType": "0x20",
  "ranges": [ { "units": 0, "lrv": -100, "urv": 250 } ],
  "pressure": { "level": 100 } } ] })";

// Sought in stderr both to prove a refusal and, once the right code is stored, to prove that the
// refusal is gone.
const char* Blocked = "Выполнение операции пользовательской коррекции заблокировано!";

} // namespace

// Qt Test runs the private slots in the order declared and pairs a slot with the one of the same
// name plus _data, calling it once per row. The slots share no members: each makes its own
// temporary folder, so no settings carry over from one slot or row to the next.
class TestCliUnlock : public QObject {
    Q_OBJECT

private slots:
    void unlockCodeCommand_data();
    void unlockCodeCommand();
    void correctionNeedsTheModulesCode();
    void correctionUsageErrors_data();
    void correctionUsageErrors();
    void helpNamesTheCommandAndOptions();
};

void TestCliUnlock::unlockCodeCommand_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stored"); // empty: nothing written

    // The accepted rows fix what is stored: eight upper-case hex digits, whatever the case, line
    // ending or outer blanks of the input.
    QTest::newRow("upper case") << QStringList{"unlock-code"} << QByteArray("1A2B3C4D\n") << 0
                                << QByteArray("1A2B3C4D");
    QTest::newRow("lower case, CR LF")
        << QStringList{"unlock-code"} << QByteArray("deadbeef\r\n") << 0 << QByteArray("DEADBEEF");
    // Blanks are trimmed and letters raised, but the leading zeros stay: the stored text has all
    // eight digits, not the shortest form of the number.
    QTest::newRow("blanks around")
        << QStringList{"unlock-code"} << QByteArray("  0000abcd \n") << 0 << QByteArray("0000ABCD");
    // The end of the input serves as the end of the line, as when a code is piped in without a
    // newline.
    QTest::newRow("no end of line")
        << QStringList{"unlock-code"} << QByteArray("FFFFFFFF") << 0 << QByteArray("FFFFFFFF");
    QTest::newRow("nothing typed")
        << QStringList{"unlock-code"} << QByteArray("\n") << 64 << QByteArray();
    QTest::newRow("input ended") << QStringList{"unlock-code"} << QByteArray() << 64
                                 << QByteArray();
    QTest::newRow("seven digits") << QStringList{"unlock-code"} << QByteArray("1A2B3C4\n") << 64
                                  << QByteArray();
    QTest::newRow("nine digits") << QStringList{"unlock-code"} << QByteArray("1A2B3C4D5\n") << 64
                                 << QByteArray();
    QTest::newRow("not hex") << QStringList{"unlock-code"} << QByteArray("1A2B3C4G\n") << 64
                             << QByteArray();
    QTest::newRow("0x prefix") << QStringList{"unlock-code"} << QByteArray("0x1A2B3C4D\n") << 64
                               << QByteArray();
    // Eight valid digits, yet refused: blanks are dropped only at the ends, never from the middle.
    QTest::newRow("blank inside") << QStringList{"unlock-code"} << QByteArray("1A2B 3C4D\n") << 64
                                  << QByteArray();
    // 1 << 20 is 1,048,576 characters, all of them valid hex digits, so length is the only ground
    // for refusing the line.
    QTest::newRow("very long line") << QStringList{"unlock-code"} << QByteArray(1 << 20, 'A') + "\n"
                                    << 64 << QByteArray();
    // The explicit length of 5 is needed: without it the array would stop at the NUL and hold just
    // the first two bytes.
    QTest::newRow("binary") << QStringList{"unlock-code"} << QByteArray("\x01\xFF\0\x80\n", 5) << 64
                            << QByteArray();
    // The input of this row and the next is a valid code, so only the command line can cause the
    // refusal. A code is taken from standard input, not from the arguments.
    QTest::newRow("an option") << QStringList{"unlock-code", "--code", "1A2B3C4D"}
                               << QByteArray("1A2B3C4D\n") << 64 << QByteArray();
    QTest::newRow("an argument") << QStringList{"unlock-code", "1A2B3C4D"}
                                 << QByteArray("1A2B3C4D\n") << 64 << QByteArray();
}

void TestCliUnlock::unlockCodeCommand() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stored);
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings.ini");
    {
        // The enclosing block ends before the program starts: the destructor of QFile closes the
        // file and flushes its buffer, without which the child could read an incomplete file.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Security]\nUnlockCode=01020304\n[Device]\nCOMPort=COM2\n");
    }
    const TCliRun r = RunCli(args, ini, input);
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY(r.Out.isEmpty());
    const QByteArray text = FileText(ini);
    if (exitCode == 0) {
        // The newline is part of the pattern, so the stored value must end where the expected one
        // does; a longer value that merely begins with it would not match.
        QVERIFY2(text.contains("UnlockCode=" + stored + "\n"), text.constData());
    } else {
        QVERIFY(r.Err.contains("baroskan-cli:"));
        // The code in force stays.
        QVERIFY2(text.contains("UnlockCode=01020304\n"), text.constData());
    }
    // Checked after success and refusal alike: storing a code must leave unrelated settings in
    // place.
    QVERIFY2(text.contains("COMPort=COM2\n"), text.constData());
}

// One simulator serves all the steps, so its state carries over and their order matters. The two
// refusals must come before the right code is stored, and the slope is read back before the last
// correction sets another one.
void TestCliUnlock::correctionNeedsTheModulesCode() {
    TSimProcess sim;
    QVERIFY2(sim.Start(Module), qPrintable(sim.ErrorOutput()));
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings.ini");
    // The slope 1.015625 is 1 + 1/64, which a binary float holds exactly, so the value read back
    // later carries no rounding error. The same arguments serve the two refused runs and the
    // successful one; only the settings differ.
    const QStringList correct{"--port",    sim.Path(), "measure",       "--count", "2",
                              "--correct", "slope",    "--coefficient", "1.015625"};
    // The series' customary password on standard input.
    const QByteArray password = "8317\n";

    // The built-in code is not the simulated module's: the module refuses the correction.
    const TCliRun refused = RunCli(correct, ini, password);
    QCOMPARE(refused.ExitCode, 4);
    QVERIFY2(refused.Err.contains(Blocked), qPrintable(refused.Err));
    QVERIFY(!refused.Out.isEmpty()); // the readings go on around it

    // A hand-edited code that is not one: the built-in code again.
    {
        // Opening with WriteOnly truncates, so the malformed code is the sole setting the next run
        // finds.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Security]\nUnlockCode=not-a-code\n");
    }
    const TCliRun hostile = RunCli(correct, ini, password);
    QCOMPARE(hostile.ExitCode, 4);
    QVERIFY2(hostile.Err.contains(Blocked), qPrintable(hostile.Err));

    // The administrator stores the module's code; now the correction goes through.
    const QByteArray code = QByteArray::fromStdString(UnlockCodeText(SimDefaultUnlockCode));
    // The code comes from the simulator's own constant and is typed in lower case, so this step
    // also relies on the conversion to upper case. It replaces the malformed value in the same
    // settings file.
    const TCliRun set = RunCli({"unlock-code"}, ini, code.toLower() + "\n");
    QCOMPARE(set.ExitCode, 0);
    const TCliRun done = RunCli(correct, ini, password);
    QVERIFY2(done.ExitCode == 0, qPrintable(done.Err));
    QVERIFY2(!done.Err.contains(Blocked), qPrintable(done.Err));
    QVERIFY2(done.Err.contains("the correction is done"), qPrintable(done.Err));

    // The module keeps the new slope.
    const TCliRun info = RunCli({"--port", sim.Path(), "info"}, ini, QByteArray());
    QCOMPARE(info.ExitCode, 0);
    const QJsonObject store = QJsonDocument::fromJson(info.Out.toUtf8()).object();
    // The gain is a string in the JSON. A missing key would give an empty string and then 0, which
    // fails the comparison.
    QCOMPARE(store.value("Module.Range1:Gain").toString().toDouble(), 1.015625);

    // The coefficient goes to the module as the float typed, bit for bit: 1.00000012 is the
    // float after 1.0 (3F 80 00 01), which no seven-digit text of it would give.
    const TCliRun exact = RunCli({"--port", sim.Path(), "--trace", "measure", "--count", "2",
                                  "--correct", "slope", "--coefficient", "1.00000012"},
                                 ini, password);
    QVERIFY2(exact.ExitCode == 0, qPrintable(exact.Err));
    // Floats just above 1.0 are 2^-23 apart, about 0.00000012, so the typed value sets only the
    // lowest bit. Seven digits would give 1.000000, or 3f 80 00 00. The trace is looked for in
    // stderr, in either letter case.
    QVERIFY2(exact.Err.contains(QStringLiteral("3f 80 00 01"), Qt::CaseInsensitive),
             qPrintable(exact.Err));
}

void TestCliUnlock::correctionUsageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The usage rows check only for the program's prefix, leaving the wording free; the password
    // rows check the exact message.
    const QString usage = "baroskan-cli:";
    QTest::newRow("operation unknown")
        << QStringList{"measure", "--correct", "gain", "--coefficient", "1"} << QByteArray("8317\n")
        << 64 << usage;
    // The operation and its coefficient are valid only together: this row leaves out one, the next
    // the other.
    QTest::newRow("coefficient missing")
        << QStringList{"measure", "--correct", "slope"} << QByteArray("8317\n") << 64 << usage;
    QTest::newRow("coefficient without operation")
        << QStringList{"measure", "--coefficient", "1"} << QByteArray("8317\n") << 64 << usage;
    // The decimal separator is a point; a comma is refused rather than read as 1.5 or cut to 1.
    QTest::newRow("coefficient not a number")
        << QStringList{"measure", "--correct", "slope", "--coefficient", "1,5"}
        << QByteArray("8317\n") << 64 << usage;
    QTest::newRow("coefficient not finite")
        << QStringList{"measure", "--correct", "slope", "--coefficient", "inf"}
        << QByteArray("8317\n") << 64 << usage;
    // The command line is valid here, so the run gets as far as the password. A bad password ends
    // with 4, not with the 64 of a usage error.
    QTest::newRow("wrong password")
        << QStringList{"measure", "--correct", "slope", "--coefficient", "1.01"}
        << QByteArray("8318\n") << 4 << QString("Введен неверный пароль!");
    QTest::newRow("no password") << QStringList{"measure", "--correct", "slope", "--coefficient",
                                                "1.01"}
                                 << QByteArray() << 4 << QString("Пароль не введен!");
}

void TestCliUnlock::correctionUsageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // No module is needed: each is refused before the port is opened.
    const TCliRun r = RunCli(QStringList{"--port", dir.filePath("no-such-port")} + args,
                             dir.filePath("settings.ini"), input, 20000);
    // The port path lies in a fresh temporary folder and does not exist. A check made only after
    // opening the port would therefore fail with a port error instead of the expected message.
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY(r.Out.isEmpty());
    QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
}

void TestCliUnlock::helpNamesTheCommandAndOptions() {
    QTemporaryDir dir;
    const TCliRun help = RunCli({"--help"}, dir.filePath("settings.ini"), QByteArray());
    QCOMPARE(help.ExitCode, 0);
    for (const char* word : {"unlock-code", "--correct", "--coefficient", "eight hex", "64"})
        QVERIFY2(help.Out.contains(word), word);
}

// The guiless main creates a QCoreApplication, which is enough for starting processes and needs no
// display.
QTEST_GUILESS_MAIN(TestCliUnlock)
#include "tst_cliunlock.moc"
