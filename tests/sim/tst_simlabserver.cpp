// The laboratory's controller served inside the program on a loopback port, as the demo line
// has it: the model answers from its own thread, and the pressure it drives reaches the
// modules of the simulated line "SIM".

#include "comm/SimBytePort.h"
#include "sim/SimLabControllerServer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Builds a line with one module at address 2, holding one default range and a default source
// model. The lookup by LineModule(2) further down depends on that address.
TSimScenario SourceLine() {
    TSimScenario s;
    TSimModuleSpec m;
    m.Address = 2;
    m.DevType = 0x20;
    m.Ranges.resize(1);
    m.Source = TSimSourceModel();
    s.Modules.push_back(m);
    return s;
}

// Sends the lines and gathers bytes until the wanted number of newlines has come. On a timeout it
// returns what it has, so the caller's comparison fails and shows the partial answer.
QByteArray Exchange(QTcpSocket& socket, const QByteArray& lines, int replies) {
    socket.write(lines);
    socket.waitForBytesWritten(3000);
    QByteArray got;
    QDeadlineTimer deadline(3000);
    // One deadline covers the whole exchange: each wait gets only what is left of the 3 seconds,
    // so slow fragments cannot stretch it.
    while (got.count('\n') < replies && socket.waitForReadyRead(int(deadline.remainingTime())))
        got += socket.readAll();
    return got;
}

} // namespace

class TstSimLabServer : public QObject {
    Q_OBJECT
private slots:
    void answersOnTheLoopback();
    void pressureReachesTheLine();
    void goneClosesConnections();
    void portTaken();
};

void TstSimLabServer::answersOnTheLoopback() {
    TSimLabControllerSetup setup = SimDefaultLabController(TSimLabProfile::Ppc4);
    // With both times at zero the pressure set by PS is there at once, so PR? can expect the full
    // 12.5 without a wait.
    setup.TimeConstantMs = 0;
    setup.DwellMs = 0;
    TSimLabControllerServer server(setup);
    QString error;
    // Port 0 lets the system pick a free one, so the number is known only after Listen.
    QVERIFY2(server.Listen(0, &error), qPrintable(error));
    QVERIFY(server.Port() > 0);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    QVERIFY(socket.waitForConnected(3000));
    QCOMPARE(socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(Exchange(socket, "PS 12.5\r", 1), QByteArray("12.500000 kPag\r\n"));
    QCOMPARE(Exchange(socket, "PR?\nSR?\r\n", 2), QByteArray("12.500000 kPag\r\nR\r\n"));
    int received = 0;
    server.WithController(
        [&received](TSimLabController& c, std::int64_t) { received = int(c.Received().size()); });
    // The three commands ended in CR, LF and CR LF; a count of 3 shows that the CR LF pair did not
    // add an empty command.
    QCOMPARE(received, 3);
}

void TstSimLabServer::pressureReachesTheLine() {
    auto line = std::make_shared<TSimLine>(SourceLine());
    TSimLabControllerSetup setup = SimDefaultLabController(TSimLabProfile::Cpc);
    setup.TimeConstantMs = 0;
    // The callback keeps its own shared pointer, so the line lives as long as the server can drive
    // it.
    TSimLabControllerServer server(setup, [line](double kPa) { line->ApplyPressure(kPa); });
    QVERIFY(server.Listen());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    QVERIFY(socket.waitForConnected(3000));
    // Asks for the pressure at a time far ahead, so that a gradual approach has settled; -1 would
    // remain if the callback never ran.
    const auto applied = [&line] {
        double kPa = -1;
        line->WithSimulator(
            [&kPa](TSimulator& sim) { kPa = sim.LineModule(2)->AppliedPressure(1 << 30); });
        return kPa;
    };
    // Only A? answers, and its reply shows that the two commands before it were handled, so the
    // line can be read without a pause.
    QCOMPARE(Exchange(socket, "Setpt 65\nMode Control\nA?\n", 1), QByteArray(" +6.50000E+01\r\n"));
    QCOMPARE(applied(), 65.0);
    QCOMPARE(Exchange(socket, "Mode Vent\nMode?\n", 1), QByteArray(" VENT\r\n"));
    QCOMPARE(applied(), 0.0);
}

void TstSimLabServer::goneClosesConnections() {
    TSimLabControllerSetup setup = SimDefaultLabController(TSimLabProfile::Pace);
    setup.Faults = {{TSimLabFaultKind::DropLink, "", 0, -1}};
    TSimLabControllerServer server(setup);
    QVERIFY(server.Listen());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    QVERIFY(socket.waitForConnected(3000));
    socket.write("*IDN?\n");
    QVERIFY(socket.waitForDisconnected(3000));
    QTcpSocket again;
    again.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
    // The second connection may be refused or accepted and then closed. The state is looked at
    // first because waitForDisconnected returns false on a socket that is already unconnected.
    if (again.waitForConnected(3000))
        QVERIFY(again.state() == QAbstractSocket::UnconnectedState ||
                again.waitForDisconnected(3000));
}

void TstSimLabServer::portTaken() {
    // This listener holds its port until the test ends, so the server's attempt on the same port
    // has to fail.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    TSimLabControllerServer server(SimDefaultLabController(TSimLabProfile::Pace));
    QString error;
    QVERIFY(!server.Listen(taken.serverPort(), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(server.Port(), quint16(0));
}

QTEST_GUILESS_MAIN(TstSimLabServer)
#include "tst_simlabserver.moc"
