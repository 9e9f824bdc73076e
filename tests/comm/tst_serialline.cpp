// The communicator and the real serial port over a pseudo-terminal: the test plays the module.
// Over a real line, so these wait real time, as little as they must.

#include "comm/DirectConnectModuleTransaction.h"
#include "comm/RSCommBase.h"
#include "module/ModuleCommands.h"
#include "support/WaitFor.h"
#include "support/TestPty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

namespace {

const QByteArray PressureReply = QByteArray::fromHex("0602010700000042C8000088");

QByteArray WithCheckByte(QByteArray frame) {
    char x = 0;
    for (char c : frame)
        x ^= c;
    frame.append(x);
    return frame;
}


} // namespace

class TestSerialLine : public QObject {
    Q_OBJECT

private slots:
    void serialPortOverPseudoTerminal();
    void burstsOverPseudoTerminal();
};

void TestSerialLine::serialPortOverPseudoTerminal() {
    TTestPty pty;
    QVERIFY(pty.IsValid());
    TRSCommBase comm;
    comm.SetPortName(pty.SlavePath()); // a path is opened as given
    comm.SetParityCode(1);             // odd parity, which a pty does not keep
    comm.SetIntervalFactor(2);
    QVERIFY(comm.Open());
    TDirectConnectModuleTransaction transaction;
    TModCmd1_ReadPressure command;
    bool called = false;
    QVERIFY(comm.RunCommand(&transaction, &command, [&] { called = true; }));
    QCOMPARE(pty.Read(5, 2000).toHex(), QByteArray("0202010001"));
    pty.Write(PressureReply);
    QVERIFY(WaitFor([&] { return called; }));
    QCOMPARE(int(command.Result), int(trOk));
    QCOMPARE(command.Pressure, 100.0f);

    // Silence costs the total time-out (100 ms + 1 ms × 100 bytes) and ends as no reply.
    called = false;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(comm.RunCommand(&transaction, &command, [&] { called = true; }));
    QVERIFY(WaitFor([&] { return called; }));
    QCOMPARE(int(command.Result), int(trNoReply));
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
    comm.Close();
    QVERIFY(comm.Open()); // the same pty opens again
}

void TestSerialLine::burstsOverPseudoTerminal() {
    // A reply handed over in two bursts 20 ms apart, as a USB adapter does, is one reply:
    // the frame's byte count says more is due, so the gap does not end the read.
    TTestPty pty;
    QVERIFY(pty.IsValid());
    TRSCommBase comm;
    comm.SetPortName(pty.SlavePath());
    comm.SetIntervalFactor(2);
    TDirectConnectModuleTransaction transaction;
    TModCmd1_ReadPressure command;
    bool called = false;
    QVERIFY(comm.RunCommand(&transaction, &command, [&] { called = true; }));
    QCOMPARE(pty.Read(5, 2000).size(), 5);
    pty.Write(PressureReply.left(5));
    QThread::msleep(20); // the line's own pause: this test is over a real line
    pty.Write(PressureReply.mid(5));
    QVERIFY(WaitFor([&] { return called; }));
    QCOMPARE(int(command.Result), int(trOk));
    QCOMPARE(command.Pressure, 100.0f);

    // Bytes that are no frame start end at the first gap: the rest is another reply.
    called = false;
    QVERIFY(comm.RunCommand(&transaction, &command, [&] { called = true; }));
    QCOMPARE(pty.Read(5, 2000).size(), 5);
    pty.Write(WithCheckByte(QByteArray::fromHex("FF")));
    QThread::msleep(20);
    pty.Write(PressureReply);
    QVERIFY(WaitFor([&] { return called; }));
    QCOMPARE(int(command.Result), int(trBadFrame));
}

QTEST_GUILESS_MAIN(TestSerialLine)
#include "tst_serialline.moc"
