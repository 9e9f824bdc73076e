// baroskan-sim serving the laboratory's pressure controller over real lines: its own
// pseudo-terminal and a TCP port on the loopback, one controller behind both, whose pressure
// reaches the module line it shares its pneumatic line with.

#include "tests/controller/LabSimProcess.h"
#include "tests/sim/SimTestUtil.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Module 2 follows the applied pressure at once; the controller moves at once too.
const char* CoupledScenario = R"({
  "modules": [
    { "address": 2, "devType": "0x20", "ranges": [ { "units": 0, "lrv": 0, "urv": 100 } ],
      "source": {} }
  ],
  "labController": { "profile": "pace", "timeConstantMs": 0, "dwellMs": 0 }
})";

// A raw client of a pseudo-terminal: text lines to the controller, bytes back; or module frames.
class TPtyClient {
public:
    // The terminal is put in raw mode because its default line discipline would echo bytes,
    // translate CR and LF and hold input back until a line end. That would spoil both the CR LF
    // checks and the binary module frames. If the open fails, FFd stays -1 and the failure shows
    // up as a false result from Write.
    explicit TPtyClient(const QString& path) {
        FFd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios t{};
        if (FFd >= 0 && tcgetattr(FFd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(FFd, TCSANOW, &t);
        }
    }
    ~TPtyClient() {
        if (FFd >= 0)
            ::close(FFd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time, by then
    // perhaps a number reused for something else.
    TPtyClient(const TPtyClient&) = delete;
    TPtyClient& operator=(const TPtyClient&) = delete;

    bool Write(const QByteArray& bytes) {
        // A short write counts as a failure, as does a client that never opened.
        return FFd >= 0 && ::write(FFd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Reads until the bytes hold count line ends (LF) or the time is up.
    QByteArray ReadLines(int count, int timeoutMs = 3000) {
        // Whatever arrived before the time ran out is returned, so a missing reply shows in the
        // caller's comparison as short or empty bytes. One read can also bring more than count
        // lines, and the surplus is kept, so an unexpected extra reply fails an exact comparison
        // too.
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.count('\n') < count) {
            pollfd p{FFd, POLLIN, 0};
            // The deadline covers the whole call: each pass waits only for what is left of it, so
            // bytes trickling in cannot extend the wait.
            const int left = int(deadline.remainingTime());
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }
    // Command 1 to module 2: its reading, NaN without a whole reply.
    float Reading() {
        TBytes request{0x02, 0x02, 0x01, 0x00};
        // The check byte is computed over the four bytes before it and must be appended last.
        request.push_back(Xor(request, request.size()));
        if (!Write(QByteArray(reinterpret_cast<const char*>(request.data()), int(request.size()))))
            return NAN;
        TBytes reply;
        QDeadlineTimer deadline(3000);
        // A reply may come in pieces, so they are gathered until 12 bytes are there.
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
        // More than 12 bytes is no valid reply either and gives NaN, which fails the comparison
        // with the expected pressure.
        return reply.size() == 12 ? ReplyFloat(reply, 1) : NAN;
    }

private:
    int FFd = -1;
};

// Sends the lines and collects bytes until they hold the given number of LFs, the peer closes or
// three seconds pass. With replies at 0 it returns once the lines are written, for commands that
// answer nothing.
QByteArray TcpExchange(QTcpSocket& socket, const QByteArray& lines, int replies) {
    socket.write(lines);
    socket.waitForBytesWritten(3000);
    QByteArray got;
    QDeadlineTimer deadline(3000);
    while (got.count('\n') < replies && socket.waitForReadyRead(int(deadline.remainingTime())))
        got += socket.readAll();
    return got;
}

} // namespace

// Each test starts a simulator process of its own, so no setpoint, unit or fault carries over to
// the next.
class TstSimLabServe : public QObject {
    Q_OBJECT
private slots:
    void outputContract();
    void noControllerNoLines();
    void oneControllerBehindBothLines();
    void moduleFollowsTheController();
    void dropLinkClosesConnections();
    void badArguments_data();
    void badArguments();
};

void TstSimLabServe::outputContract() {
    TLabSimProcess sim;
    QVERIFY(sim.Start("velton04", {"--controller", "6270a", "--controller-tcp", "0"}));
    // Trimming drops the final line end, which would otherwise split off an empty fourth entry.
    const QList<QByteArray> lines = sim.Output().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("PTY /dev/"));
    QVERIFY(lines[1].startsWith("CONTROLLER PTY /dev/"));
    QVERIFY(sim.ModulePath() != sim.ControllerPath());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.ControllerPort());
    QVERIFY(socket.waitForConnected(3000));
    QCOMPARE(TcpExchange(socket, "*IDN?\n", 1), QByteArray("FLUKE,6270A,3456789,1.04\r\n"));
    // The logs hold the bare text: the reply reached the socket with CR LF but is listed without
    // it.
    QCOMPARE(sim.Received(), QStringList{"*IDN?"});
    QCOMPARE(sim.Sent(), QStringList{"FLUKE,6270A,3456789,1.04"});
}

void TstSimLabServe::noControllerNoLines() {
    QProcess process;
    process.start(QStringLiteral(BAROSKAN_SIM_EXE), {"--scenario", "velton04"});
    QVERIFY(process.waitForStarted(5000));
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(5000))
        out += process.readAllStandardOutput();
    QVERIFY(out.startsWith("PTY "));
    // A further line gets 300 ms to appear. The result is ignored because running out of time is
    // the expected outcome; the count below decides.
    process.waitForReadyRead(300);
    out += process.readAllStandardOutput();
    QCOMPARE(out.count('\n'), 1);
    process.terminate();
    QVERIFY(process.waitForFinished(3000));
}

// What one line sets, the other reads: one instrument with two interfaces. Lines may end in CR,
// LF or CR LF; replies end in CR LF.
void TstSimLabServe::oneControllerBehindBothLines() {
    TLabSimProcess sim;
    QVERIFY(sim.Start("velton04", {"--controller", "pace"}));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.ControllerPort());
    QVERIFY(socket.waitForConnected(3000));
    TPtyClient pty(sim.ControllerPath());
    QVERIFY(pty.Write(":UNIT:PRES BAR\r"));
    // Two lines go out but only the query answers, hence one reply. It returns the BAR set over
    // the pseudo-terminal, while the 1.25 set here is read back there as 1.250000.
    QCOMPARE(TcpExchange(socket, ":SOUR:PRES 1.25\n:UNIT:PRES?\r\n", 1),
             QByteArray(":UNIT:PRES BAR\r\n"));
    QVERIFY(pty.Write(":SOUR:PRES?\r\n"));
    QCOMPARE(pty.ReadLines(1), QByteArray(":SOUR:PRES 1.250000\r\n"));
    // Both interfaces feed one log, in order of arrival.
    QCOMPARE(sim.Received(),
             (QStringList{":UNIT:PRES BAR", ":SOUR:PRES 1.25", ":UNIT:PRES?", ":SOUR:PRES?"}));
}

void TstSimLabServe::moduleFollowsTheController() {
    TLabSimProcess sim;
    QVERIFY(sim.Start(CoupledScenario));
    TPtyClient module(sim.ModulePath());
    // Before the output is switched on, the module reads zero.
    QCOMPARE(module.Reading(), 0.0f);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.ControllerPort());
    QVERIFY(socket.waitForConnected(3000));
    // The query comes last, so its reply shows that the setpoint and the output switch have been
    // handled. With no time constant or dwell, the module can be read at once, without polling.
    QCOMPARE(TcpExchange(socket, ":SOUR:PRES 40\n:OUTP:STAT ON\n:SENS:PRES:INL?\n", 1),
             QByteArray(":SENS:PRES:INL 40.000000,1\r\n"));
    QCOMPARE(module.Reading(), 40.0f);
    // Venting sends no reply, so none is awaited; the query that follows on the same connection is
    // handled after it.
    TcpExchange(socket, ":SOUR:PRES:LEV:IMM:AMPL:VENT 1\n", 0);
    QCOMPARE(TcpExchange(socket, ":SOUR:PRES:LEV:IMM:AMPL:VENT?\n", 1),
             QByteArray(":SOUR:PRES:LEV:IMM:AMPL:VENT 2\r\n"));
    QCOMPARE(module.Reading(), 0.0f);
}

// A controller that is gone closes what is connected and every connection after.
void TstSimLabServe::dropLinkClosesConnections() {
    TLabSimProcess sim;
    QVERIFY(sim.Start(R"({"labController": {"profile": "cpc",
                           "faults": [{"kind": "dropLink", "after": 1}]}})"));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.ControllerPort());
    QVERIFY(socket.waitForConnected(3000));
    // With "after" at 1, this first command is still answered and the next one meets the fault.
    QCOMPARE(TcpExchange(socket, "Mode?\n", 1), QByteArray(" STANDBY\r\n"));
    socket.write("A?\n");
    // The state is tested first because waitForDisconnected returns false on a socket that is
    // already unconnected.
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState ||
            socket.waitForDisconnected(3000));
    QTcpSocket again;
    again.connectToHost(QStringLiteral("127.0.0.1"), sim.ControllerPort());
    // A refused connection passes as well as one accepted and then closed; only one that stays
    // open fails.
    if (again.waitForConnected(3000))
        QVERIFY(again.state() == QAbstractSocket::UnconnectedState ||
                again.waitForDisconnected(3000));
    // The pseudo-terminal falls silent: a cable pulled out.
    TPtyClient pty(sim.ControllerPath());
    // The write must still succeed: the terminal stays open and only the replies stop.
    QVERIFY(pty.Write("Mode?\n"));
    QCOMPARE(pty.ReadLines(1, 300), QByteArray());
}

// Each row pairs a command line with a fragment expected in the error output.
void TstSimLabServe::badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown profile")
        << QStringList{"--controller", "dpi620"} << "controller is pace, cpc, 6270a or ppc4";
    QTest::newRow("profile in capitals")
        << QStringList{"--controller", "PACE"} << "controller is pace, cpc, 6270a or ppc4";
    // 65536 is the first value above the range.
    QTest::newRow("port too high")
        << QStringList{"--controller", "pace", "--controller-tcp", "65536"}
        << "controller TCP port is 0 to 65535";
    // The text starts with digits, so a parser that stopped at the x would accept it as 50. No
    // controller is named here, yet the port is still checked.
    QTest::newRow("port not a number")
        << QStringList{"--controller-tcp", "50x25"} << "controller TCP port is 0 to 65535";
    QTest::newRow("port missing") << QStringList{"--controller-tcp"} << "needs a value";
}

void TstSimLabServe::badArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QProcess process;
    process.start(QStringLiteral(BAROSKAN_SIM_EXE), args);
    // The process has to end by itself; one that went on to serve would time out here.
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 64);
    QVERIFY2(process.readAllStandardError().contains(error.toUtf8()), qPrintable(error));
    // Standard output carries the paths that clients read, so a rejected start must print nothing
    // there.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// The tests need an application object for sockets and processes but no display.
QTEST_GUILESS_MAIN(TstSimLabServe)
#include "tst_simlabserve.moc"
