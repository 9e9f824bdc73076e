// Waiting for a lost port to come back, on a timer ticked by hand and a clock set by hand: when
// the port is tried, when the wait ends (open again, limit passed, cancelled), and that a
// finished or cancelled wait leaves nothing running.

#include "process/PortReturnWait.h"

#include <QtTest>

#include <optional>

namespace {

struct TWaitRig {
    TManualProcessTimer* Timer = nullptr;
    TManualClock Clock{45000.5};
    std::unique_ptr<TPortReturnWait> Wait;
    int OpenCalls = 0;
    int OpensAt = 0; // the try that opens the port; 0: none
    std::vector<TPortReturnWait::TOutcome> Outcomes;

    TWaitRig() {
        auto timer = std::make_unique<TManualProcessTimer>();
        Timer = timer.get();
        Wait = std::make_unique<TPortReturnWait>(std::move(timer), &Clock);
    }
    void Start(std::int64_t limitMs) {
        Wait->Start([this] { return ++OpenCalls == OpensAt; }, limitMs,
                    [this](TPortReturnWait::TOutcome o) { Outcomes.push_back(o); });
    }
    // One period of the timer: the clock moves on, then the tick comes.
    bool Tick(int ms = 1000) {
        Clock.AdvanceMs(ms);
        return Timer->Tick();
    }
};

} // namespace

Q_DECLARE_METATYPE(std::optional<TPortReturnWait::TOutcome>)

class TestPortReturnWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWhenItShould_data();
    void endsWhenItShould();
    void triesNothingAtTheStart();
    void cancelEndsWithoutTheHandler();
    void aNewStartReplacesTheWait();
    void theHandlerMayWaitAgain();
    void portFailureIsThePortsOwn_data();
    void portFailureIsThePortsOwn();
};

void TestPortReturnWait::endsWhenItShould_data() {
    QTest::addColumn<qint64>("limitMs");
    QTest::addColumn<int>("opensAt"); // the try that opens the port; 0: none
    QTest::addColumn<int>("tickMs");  // the clock between two ticks
    QTest::addColumn<int>("ticks");   // ticks delivered (a finished wait takes no more)
    QTest::addColumn<std::optional<TPortReturnWait::TOutcome>>("outcome"); // none: waiting
    QTest::addColumn<int>("attempts");
    using O = TPortReturnWait::TOutcome;
    QTest::newRow("no limit, back at the third try")
        << qint64(TPortReturnWait::NoLimit) << 3 << 1000 << 10 << std::optional<O>(O::Returned)
        << 3;
    QTest::newRow("no limit, never back: still waiting after an hour")
        << qint64(TPortReturnWait::NoLimit) << 0 << 1000 << 3600 << std::optional<O>() << 3600;
    QTest::newRow("5 s limit, never back: given up at the fifth try")
        << qint64(5000) << 0 << 1000 << 10 << std::optional<O>(O::LimitPassed) << 5;
    QTest::newRow("5 s limit, back at the fifth try: the last try counts")
        << qint64(5000) << 5 << 1000 << 10 << std::optional<O>(O::Returned) << 5;
    QTest::newRow("5 s limit, back at the sixth try: too late")
        << qint64(5000) << 6 << 1000 << 10 << std::optional<O>(O::LimitPassed) << 5;
    QTest::newRow("5 s limit, slow ticks: the clock decides, not the count")
        << qint64(5000) << 0 << 2600 << 10 << std::optional<O>(O::LimitPassed) << 2;
    QTest::newRow("5 s limit, before it passes")
        << qint64(5000) << 0 << 1000 << 4 << std::optional<O>() << 4;
}

void TestPortReturnWait::endsWhenItShould() {
    QFETCH(qint64, limitMs);
    QFETCH(int, opensAt);
    QFETCH(int, tickMs);
    QFETCH(int, ticks);
    QFETCH(std::optional<TPortReturnWait::TOutcome>, outcome);
    QFETCH(int, attempts);
    TWaitRig rig;
    rig.OpensAt = opensAt;
    rig.Start(limitMs);
    QVERIFY(rig.Wait->Waiting());
    int delivered = 0;
    for (int i = 0; i < ticks; ++i)
        delivered += rig.Tick(tickMs) ? 1 : 0;
    QCOMPARE(rig.OpenCalls, attempts);
    QCOMPARE(rig.Wait->Attempts(), attempts);
    QCOMPARE(delivered, attempts); // an ended wait stops its timer: no tick after the last try
    if (outcome) {
        QCOMPARE(rig.Outcomes.size(), std::size_t(1));
        QVERIFY(rig.Outcomes.front() == *outcome);
        QVERIFY(!rig.Wait->Waiting());
        QVERIFY(!rig.Timer->Enabled());
    } else {
        QVERIFY(rig.Outcomes.empty());
        QVERIFY(rig.Wait->Waiting());
        QVERIFY(rig.Timer->Enabled());
    }
}

// The port has just failed: it is first tried one period later, not at once.
void TestPortReturnWait::triesNothingAtTheStart() {
    TWaitRig rig;
    rig.OpensAt = 1;
    rig.Start(TPortReturnWait::NoLimit);
    QCOMPARE(rig.OpenCalls, 0);
    QVERIFY(rig.Timer->Enabled());
    QCOMPARE(rig.Wait->ElapsedMs(), qint64(0));
    rig.Tick(1000);
    QCOMPARE(rig.OpenCalls, 1);
    QCOMPARE(rig.Outcomes.size(), std::size_t(1));
}

// The operator's stop: no handler, no more tries, the timer off.
void TestPortReturnWait::cancelEndsWithoutTheHandler() {
    TWaitRig rig;
    rig.Start(3000);
    rig.Tick();
    rig.Wait->Cancel();
    QVERIFY(!rig.Wait->Waiting());
    QVERIFY(!rig.Timer->Enabled());
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    QCOMPARE(rig.OpenCalls, 1);
    QVERIFY(rig.Outcomes.empty());
    rig.Wait->Cancel(); // nothing to cancel: nothing happens
    QVERIFY(rig.Outcomes.empty());
}

void TestPortReturnWait::aNewStartReplacesTheWait() {
    TWaitRig rig;
    int firstHandler = 0;
    rig.Wait->Start([] { return false; }, 2000, [&](TPortReturnWait::TOutcome) { ++firstHandler; });
    rig.Tick();
    rig.OpensAt = 2;
    rig.Start(TPortReturnWait::NoLimit);
    QCOMPARE(rig.Wait->Attempts(), 0);
    rig.Tick();
    rig.Tick();
    rig.Tick();
    QCOMPARE(firstHandler, 0);
    QCOMPARE(rig.OpenCalls, 2);
    QCOMPARE(rig.Outcomes.size(), std::size_t(1));
    QVERIFY(rig.Outcomes.front() == TPortReturnWait::TOutcome::Returned);
}

// A port that opens and fails again at once: the owner waits again from its handler, and that
// wait is a whole new one.
void TestPortReturnWait::theHandlerMayWaitAgain() {
    TWaitRig rig;
    int returns = 0;
    std::function<void()> wait = [&] {
        rig.Wait->Start([] { return true; }, 1000,
                        [&](TPortReturnWait::TOutcome o) {
                            QVERIFY(o == TPortReturnWait::TOutcome::Returned);
                            if (++returns < 3)
                                wait();
                        });
    };
    wait();
    for (int i = 0; i < 10; ++i)
        rig.Tick(400);
    QCOMPARE(returns, 3);
    QVERIFY(!rig.Wait->Waiting());
    QVERIFY(!rig.Timer->Enabled());
}

void TestPortReturnWait::portFailureIsThePortsOwn_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("port");
    QTest::newRow("ok") << int(trOk) << false;
    QTest::newRow("write error") << int(trWriteError) << true;
    QTest::newRow("port error") << int(trPortError) << true;
    QTest::newRow("no reply") << int(trNoReply) << false;
    QTest::newRow("bad frame") << int(trBadFrame) << false;
    QTest::newRow("bad check byte") << int(trBadCheckByte) << false;
    QTest::newRow("device error") << int(trDeviceError) << false;
    QTest::newRow("bad reply data") << int(trBadReplyData) << false;
}

// Only a failure of the port itself is worth waiting for: a module that does not answer, or
// answers wrongly, is not brought back by reopening the port.
void TestPortReturnWait::portFailureIsThePortsOwn() {
    QFETCH(int, result);
    QTEST(PortFailure(static_cast<TTransactionResult>(result)), "port");
}

QTEST_GUILESS_MAIN(TestPortReturnWait)
#include "tst_portreturnwait.moc"
