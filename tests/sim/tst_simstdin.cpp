// baroskan-sim's standard input over a real line: the test plays the operator's pressure
// controller ("apply <kPa>") and reads the module on the pseudo-terminal the simulator serves.

#include "tests/sim/SimTestUtil.h"

#include "support/SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

#include <cmath>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Module 2 follows the applied pressure at once and without error; module 3 has no source.
const char* SourceScenario = R"({
  "modules": [
    { "address": 2, "devType": "0x20", "ranges": [ { "units": 0, "lrv": 0, "urv": 100 } ],
      "source": { "applied": 1.5 } },
    { "address": 3, "devType": "0x20", "ranges": [ { "units": 0, "lrv": 0, "urv": 100 } ],
      "pressure": { "level": 20 } }
  ]
})";

// The program's side of the line, raw.
class TClient {
public:
    explicit TClient(const QString& path) {
        FFd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios t{};
        if (FFd >= 0 && tcgetattr(FFd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(FFd, TCSANOW, &t);
        }
    }
    ~TClient() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    // Command 1 to address: the reading in the range's unit, NaN when no whole reply came.
    float Reading(std::uint8_t address) {
        TBytes request{0x02, address, 0x01, 0x00};
        request.push_back(Xor(request, request.size()));
        if (FFd < 0 || ::write(FFd, request.data(), request.size()) != ssize_t(request.size()))
            return NAN;
        TBytes reply;
        QDeadlineTimer deadline(3000);
        while (reply.size() < 12) {
            pollfd p{FFd, POLLIN, 0};
            const int left = int(deadline.remainingTime());
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return NAN;
            std::uint8_t buffer[64];
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0)
                return NAN;
            reply.insert(reply.end(), buffer, buffer + n);
        }
        return reply.size() == 12 ? ReplyFloat(reply, 1) : NAN;
    }

private:
    int FFd = -1;
};

// Processor time the process has used, in clock ticks.
long CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's name (which may hold spaces) in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

} // namespace

class TstSimStdin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void appliesAtOnce();
    void badLinesAreReportedAndIgnored_data();
    void badLinesAreReportedAndIgnored();
    void endOfInputChangesNothing();
    void scenarioWithoutSource();

private:
    std::unique_ptr<TSimProcess> FSim;
};

void TstSimStdin::init() {
    FSim = std::make_unique<TSimProcess>();
    QVERIFY2(FSim->Start(SourceScenario), qPrintable(FSim->ErrorOutput()));
}

void TstSimStdin::cleanup() {
    FSim.reset();
}

// Each line reaches the module with a source before the next request; the other keeps its own.
void TstSimStdin::appliesAtOnce() {
    TClient line(FSim->Path());
    QCOMPARE(line.Reading(2), 1.5f);
    for (const char* kPa : {"42.5", "-3e1", "100", "0"}) {
        QVERIFY(FSim->Control(QByteArray("apply ") + kPa + "\n"));
        QCOMPARE(line.Reading(2), std::strtof(kPa, nullptr));
        QCOMPARE(line.Reading(3), 20.0f);
    }
    // Several lines at once, with Windows line ends: the last one holds.
    QVERIFY(FSim->Control("apply 10\r\napply 11\r\n\r\napply 12.25\r\n"));
    QCOMPARE(line.Reading(2), 12.25f);
    QCOMPARE(FSim->ErrorOutput(), QString());
}

void TstSimStdin::badLinesAreReportedAndIgnored_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("decimal comma")
        << QByteArray("apply 7,5\n")
        << "baroskan-sim: control line: \"7,5\" is not a number in kPa (written as 12.5 or -3e2)";
    QTest::newRow("unknown command")
        << QByteArray("vent\n")
        << "baroskan-sim: control line: unknown command \"vent\"; expected \"apply <kPa>\"";
    QTest::newRow("no value") << QByteArray("apply\n")
                              << "baroskan-sim: control line: \"apply\" takes one pressure in kPa";
    QTest::newRow("NaN") << QByteArray("apply nan\n")
                         << "baroskan-sim: control line: \"nan\" is not a finite pressure";
    QTest::newRow("too far") << QByteArray("apply 2e6\n")
                             << "baroskan-sim: control line: pressure \"2e6\" out of range (at "
                                "most 1000000 kPa either way)";
    QTest::newRow("binary") << QByteArray("\x01\xff\x00\x1b\n", 5)
                            << QString::fromUtf8("baroskan-sim: control line: unknown command "
                                                 "\"?\xff??\"; expected \"apply <kPa>\"");
    QTest::newRow("too long") << QByteArray(5000, '9') + "\n"
                              << "baroskan-sim: control line: control line longer than 256 bytes";
}

void TstSimStdin::badLinesAreReportedAndIgnored() {
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    TClient line(FSim->Path());
    QVERIFY(FSim->Control("apply 33\n"));
    QCOMPARE(line.Reading(2), 33.0f);
    QVERIFY(FSim->Control(input));
    QVERIFY2(FSim->WaitForError(message + "\n"), qPrintable(FSim->ErrorOutput()));
    QCOMPARE(FSim->ErrorOutput(), message + "\n");
    QCOMPARE(line.Reading(2), 33.0f);
    // The next good line is carried out.
    QVERIFY(FSim->Control("apply 34\n"));
    QCOMPARE(line.Reading(2), 34.0f);
    QVERIFY(FSim->Running());
}

// The end of the input takes a last line without its line end, then the simulator serves on,
// idle: it does not spin on the closed input.
void TstSimStdin::endOfInputChangesNothing() {
    TClient line(FSim->Path());
    QVERIFY(FSim->Control("apply 77"));
    FSim->CloseControl();
    QDeadlineTimer deadline(5000);
    float reading = line.Reading(2);
    while (reading != 77.0f && !deadline.hasExpired()) {
        QTest::qWait(20);
        reading = line.Reading(2);
    }
    QCOMPARE(reading, 77.0f);
    const long before = CpuTicks(FSim->ProcessId());
    QVERIFY(before >= 0);
    QTest::qWait(500);
    const long used = CpuTicks(FSim->ProcessId()) - before;
    QVERIFY2(used <= 3, qPrintable(QStringLiteral("%1 ticks in 0.5 s").arg(used)));
    QVERIFY(FSim->Running());
    QCOMPARE(line.Reading(2), 77.0f);
    QCOMPARE(line.Reading(3), 20.0f);
    QCOMPARE(FSim->ErrorOutput(), QString());
}

void TstSimStdin::scenarioWithoutSource() {
    FSim = std::make_unique<TSimProcess>();
    QVERIFY2(FSim->Start("velton04"), qPrintable(FSim->ErrorOutput()));
    TClient line(FSim->Path());
    const float before = line.Reading(3);
    QVERIFY(FSim->Control("apply 5\n"));
    QVERIFY2(FSim->WaitForError("baroskan-sim: control line: no module of the scenario follows "
                                "an applied pressure (none has a \"source\")"),
             qPrintable(FSim->ErrorOutput()));
    QVERIFY(std::fabs(line.Reading(3) - before) < 0.01f); // its own noise only
}

QTEST_GUILESS_MAIN(TstSimStdin)
#include "tst_simstdin.moc"
