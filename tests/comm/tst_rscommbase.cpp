// The communicator over ports made by a test factory and over a real pseudo-terminal.

#include "comm/ComPortsInfo.h"
#include "comm/DirectConnectModuleTransaction.h"
#include "comm/RSCommBase.h"
#include "comm/SerialBytePort.h"
#include "module/ModuleCommands.h"
#include "props/GeneralError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include "support/WaitFor.h"

#include <QtTest>

#include <atomic>
#include <cstring>

namespace {

// Reply of a directly wired module to command 1: kPa, 100.0.
const QByteArray PressureReply = QByteArray::fromHex("0602010700000042C8000088");

// A line that answers every request at once with a canned reply.
class TCannedPort : public IBytePort {
public:
    // The semaphore stays with the caller and may be null. When one is given, it must outlive the
    // port, which keeps only the pointer.
    TCannedPort(QByteArray reply, QSemaphore* finished) : FReply(std::move(reply)), FFinished(finished) {}
    bool PurgeInput() override { return true; }
    bool PurgeAll() override {
        // An exchange purges the line this way once it has read a reply, so the release tells a
        // waiting test that the worker is past reading. The completion may not be posted yet at
        // that moment.
        if (FFinished)
            FFinished->release();
        return true;
    }
    std::int64_t Write(const std::uint8_t*, std::size_t count) override {
        // The request bytes are ignored and unread leftovers are replaced, so a second request
        // gets the full reply again.
        FPending = FReply;
        // The full count has to be reported, since an exchange takes a short write for
        // trWriteError.
        return std::int64_t(count);
    }
    // The clock is simulated: an empty line returns 0 at once and moves the time on by timeoutMs.
    // Without that step, a caller measuring its total time-out with NowMs would see no time pass.
    // If maxCount is smaller than the reply, the rest stays pending for the next call.
    std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) override {
        if (FPending.isEmpty())
            FNowMs += timeoutMs; // the wait a real line would take
        const auto n = std::min<std::size_t>(maxCount, std::size_t(FPending.size()));
        std::memcpy(buffer, FPending.constData(), n);
        FPending.remove(0, qsizetype(n));
        return std::int64_t(n);
    }
    std::int64_t NowMs() override { return FNowMs; }
    void SleepMs(int) override {}
    int IntervalTimeoutMs() const override { return 1; }
    int TotalTimeoutMs(std::size_t) const override { return 100; }

private:
    QByteArray FReply;
    QByteArray FPending;
    QSemaphore* FFinished;
    std::int64_t FNowMs = 0;
};


} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test, and each row, builds its own communicator, so no settings carry over.
class TestRSCommBase : public QObject {
    Q_OBJECT

private slots:
    void clampingSetters_data();
    void clampingSetters();
    void timeouts_data();
    void timeouts();
    void runCommandRefusesMissingCollaborators();
    void commandCompletesOnUiThread();
    void closeDropsUndeliveredCompletion();
    void openOnOpenPortDoesNotReopen();
    void openFailsWhenFactoryFails();
    void missingSerialPortDoesNotOpen();
    void portListSorting();
};

void TestRSCommBase::clampingSetters_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("expectedBaud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("expectedParity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("expectedStop");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("expectedFactor");
    QTest::newRow("in range") << 7 << 7 << 2 << 2 << 1 << 1 << 5 << 5;
    QTest::newRow("lowest") << 0 << 0 << 0 << 0 << 0 << 0 << 1 << 1;
    // A value beyond the range falls back to a default, not to the nearest limit: baud index 9
    // gives 4, not 7, and parity 3 gives 0.
    QTest::newRow("out of range") << 9 << 4 << 3 << 0 << 2 << 0 << 0 << 1;
    // 255 is the largest value the uint8 setters can receive. For the interval factor only 0 is
    // replaced, by 1; -3 is expected back unchanged.
    QTest::newRow("far out") << 255 << 4 << 255 << 0 << 255 << 0 << -3 << -3;
}

void TestRSCommBase::clampingSetters() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(int, factor);
    TRSCommBase comm;
    // These are the defaults, so they must be checked before the first setter call.
    QCOMPARE(comm.PortName(), std::string("COM1"));
    QCOMPARE(int(comm.BaudIndex()), 4);
    QCOMPARE(comm.ReadTimeout(), 100);
    QCOMPARE(comm.IntervalFactor(), 1);
    comm.SetBaudIndex(std::uint8_t(baud));
    comm.SetParityCode(std::uint8_t(parity));
    comm.SetStopBitsCode(std::uint8_t(stop));
    comm.SetIntervalFactor(factor);
    QTEST(int(comm.BaudIndex()), "expectedBaud");
    QTEST(int(comm.ParityCode()), "expectedParity");
    QTEST(int(comm.StopBitsCode()), "expectedStop");
    QTEST(comm.IntervalFactor(), "expectedFactor");
}

// The multiplier is 19200 divided by the bit rate, but at least 1; the interval is the multiplier
// times the factor; the total for 100 bytes is the read time-out plus 100 multipliers. At 1200
// bit/s with factor 2 that gives 16, 32 and 100 + 1600 = 1700. At 115200 the quotient is below 1,
// so the multiplier is 1 and the total 250 + 100 = 350.
void TestRSCommBase::timeouts_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("intervalFactor");
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("bitsPerSecond");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("multiplier");
    QTest::addColumn<int>("total100");
    QTest::newRow("1200, factor 2") << 0 << 2 << 100 << 1200 << 32 << 16 << 1700;
    QTest::newRow("2400") << 1 << 2 << 100 << 2400 << 16 << 8 << 900;
    QTest::newRow("4800") << 2 << 1 << 100 << 4800 << 4 << 4 << 500;
    QTest::newRow("9600") << 3 << 2 << 100 << 9600 << 4 << 2 << 300;
    QTest::newRow("direct module") << 4 << 2 << 100 << 19200 << 2 << 1 << 200;
    QTest::newRow("controller") << 7 << 5 << 250 << 115200 << 5 << 1 << 350;
}

void TestRSCommBase::timeouts() {
    QFETCH(int, baudIndex);
    QFETCH(int, intervalFactor);
    QFETCH(int, readTimeout);
    TRSCommBase comm;
    comm.SetBaudIndex(std::uint8_t(baudIndex));
    comm.SetIntervalFactor(intervalFactor);
    comm.SetReadTimeout(readTimeout);
    const TLineSettings s = comm.LineSettings();
    QTEST(int(s.BaudRate), "bitsPerSecond");
    QTEST(s.IntervalTimeoutMs, "interval");
    QTEST(s.TotalTimeoutMultiplierMs, "multiplier");
    QTEST(s.TotalReadTimeoutMs(100), "total100");
    // The write constant does not follow SetReadTimeout: it is 100 in the row with 250 ms too.
    QCOMPARE(s.WriteTimeoutConstantMs, 100);
    // The static lookup gets its index without passing the setter's range check, so it needs its
    // own fallback to 19200.
    QCOMPARE(TRSCommBase::BaudRateOf(200), 19200u);
}

void TestRSCommBase::runCommandRefusesMissingCollaborators() {
    TRSCommBase comm;
    TDirectConnectModuleTransaction transaction;
    TModCmd1_ReadPressure command;
    // Returns the text of the exception, or an empty string if nothing was thrown, which then
    // fails the comparison with the expected message.
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EGeneralError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QCOMPARE(message([&] { comm.RunCommand(nullptr, &command, [] {}); }),
             QString("Не инициализирован объект транзакции."));
    QCOMPARE(message([&] { comm.RunCommand(&transaction, nullptr, [] {}); }),
             QString("Не инициализирован объект команды модуля."));
    QCOMPARE(message([&] { comm.RunCommand(&transaction, &command, nullptr); }),
             QString("Не инициализирован объект пользовательской функции callback."));
    QVERIFY(!comm.IsOpen()); // refused before any attempt to open
}

void TestRSCommBase::commandCompletesOnUiThread() {
    TRSCommBase comm;
    comm.SetPortFactory([](const TLineSettings&) {
        return std::make_unique<TCannedPort>(PressureReply, nullptr);
    });
    TDirectConnectModuleTransaction transaction;
    TModCmd1_ReadPressure command;
    Qt::HANDLE callbackThread = nullptr;
    bool called = false;
    QVERIFY(comm.RunCommand(&transaction, &command, [&] {
        called = true;
        callbackThread = QThread::currentThreadId();
    }));
    QVERIFY(comm.IsOpen()); // RunCommand opens implicitly
    QVERIFY(WaitFor([&] { return called; }));
    QCOMPARE(callbackThread, QThread::currentThreadId());
    QCOMPARE(int(command.Result), int(trOk));
    // The reply carries the float as 42 C8 00 00, most significant byte first: exponent 133 - 127
    // = 6 and mantissa 1.5625, so 64 * 1.5625 = 100.
    QCOMPARE(command.Pressure, 100.0f);
    const QByteArray sent(reinterpret_cast<const char*>(transaction.WriteBuffer()),
                          int(transaction.WriteLength()));
    // Delimiter 02, address 02, command 01, count 00, then the XOR of these four bytes: 02 ^ 02 ^
    // 01 ^ 00 = 01.
    QCOMPARE(sent.toHex(), QByteArray("0202010001"));
}

void TestRSCommBase::closeDropsUndeliveredCompletion() {
    // The pass without Close is the control: it shows that the same completion does arrive when
    // nothing drops it, so its absence in the other pass means something.
    for (const bool closeFirst : {false, true}) {
        // Declared before the communicator and therefore destroyed after it, because the port
        // releases it from the worker.
        QSemaphore finished;
        TRSCommBase comm;
        comm.SetPortFactory([&finished](const TLineSettings&) {
            return std::make_unique<TCannedPort>(PressureReply, &finished);
        });
        TDirectConnectModuleTransaction transaction;
        TModCmd1_ReadPressure command;
        bool called = false;
        QVERIFY(comm.RunCommand(&transaction, &command, [&] { called = true; }));
        // Blocks without running the event loop, so a completion posted meanwhile stays queued and
        // cannot run before Close.
        QVERIFY(finished.tryAcquire(1, 5000)); // the exchange has run on the worker
        if (closeFirst) {
            comm.Close(); // waits for the worker, which posts before it looks at the mailbox
            QVERIFY(!comm.IsOpen());
            // Gives a completion that survived Close its chance to run; without this the check
            // below would pass trivially.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QVERIFY2(!called, "a completion queued before Close must never run");
        } else {
            QVERIFY(WaitFor([&] { return called; }));
        }
    }
}

void TestRSCommBase::openOnOpenPortDoesNotReopen() {
    // Counts factory calls, that is, real openings.
    std::atomic<int> opened{0};
    TRSCommBase comm;
    comm.SetPortFactory([&opened](const TLineSettings&) {
        ++opened;
        return std::make_unique<TCannedPort>(PressureReply, nullptr);
    });
    QVERIFY(comm.Open());
    comm.SetBaudIndex(0); // no effect until the next opening
    QVERIFY(comm.Open());
    QCOMPARE(opened.load(), 1);
    comm.Close();
    comm.Close(); // closing a closed communicator is harmless
    // The factory survives Close, so opening again calls it a second time.
    QVERIFY(comm.Open());
    QCOMPARE(opened.load(), 2);
}

void TestRSCommBase::openFailsWhenFactoryFails() {
    TRSCommBase comm;
    // A null port is how a factory reports failure. Open and RunCommand then return false instead
    // of throwing.
    comm.SetPortFactory([](const TLineSettings&) { return std::unique_ptr<IBytePort>(); });
    QVERIFY(!comm.Open());
    QVERIFY(!comm.IsOpen());
    TDirectConnectModuleTransaction transaction;
    TModCmd1_ReadPressure command;
    bool called = false;
    QVERIFY(!comm.RunCommand(&transaction, &command, [&] { called = true; }));
    // Delivers a completion that might have been queued in spite of the failure.
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

// No factory is set here, so Open goes to the real serial port, once with a full device path and
// once with a bare name.
void TestRSCommBase::missingSerialPortDoesNotOpen() {
    TRSCommBase comm;
    comm.SetPortName("/dev/baroskan-no-such-port");
    QVERIFY(!comm.Open());
    comm.SetPortName("ttyBAROSKAN99");
    QVERIFY(!comm.Open());
    QVERIFY(!comm.IsOpen());
}

void TestRSCommBase::portListSorting() {
    std::vector<std::string> names{"COM2", "COM10", "com3", "COM1"};
    TComPortsInfo::SortPortNames(names);
    // Names are ordered as text, not by number: COM10 precedes COM2 because '1' sorts before '2'.
    // "com3" comes last whether or not case counts.
    QCOMPARE(names, (std::vector<std::string>{"COM1", "COM10", "COM2", "com3"}));
    std::vector<std::string> empty;
    TComPortsInfo::SortPortNames(empty);
    QVERIFY(empty.empty());
    std::vector<std::string> listed{"stale entry"};
    TComPortsInfo::GetPortList(listed); // whatever the machine has, never the old contents
    QVERIFY(std::find(listed.begin(), listed.end(), "stale entry") == listed.end());
}

// This main creates a QCoreApplication, which the tests need to have queued completions delivered
// on this thread.
QTEST_GUILESS_MAIN(TestRSCommBase)
#include "tst_rscommbase.moc"
