// The write/read loop of a transaction over a scripted line: how a read ends (pause, announced
// length, full buffer, total time-out), the port faults, send-only requests, retries, and the
// callbacks that carry the outcome back.

#include "FramingTestUtil.h"
#include "comm/DirectConnectModuleTransaction.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"
#include "props/GeneralError.h"

#include <QStringList>
#include <QTest>

#include <memory>
#include <string>

using namespace framing_test;

namespace {

// The tuning a device type could give a transaction: more attempts, a pause after a send-only
// request.
class TTunableTransaction : public TDirectConnectModuleTransaction {
public:
    void SetAttempts(int attempts) { FAttempts = attempts; }
    void SetPostWriteDelay(std::uint32_t ms) { FPostWriteDelay = ms; }
};

const QByteArray MinimalReply = QByteArray::fromHex("06 02 01 02 00 00 07");

// A reply to command 1 at address 2 with 5 data bytes: 12 bytes on the line.
QByteArray PressureReply() {
    return DirectReply(2, 1, 0, 0, QByteArray::fromHex("0C 42 C8 00 00"));
}

template <typename F> QString ThrownText(F&& call) {
    try {
        call();
    } catch (const EGeneralError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<nothing thrown>");
}

QStringList CallsOf(const TScriptedPort& port) {
    QStringList calls;
    for (const std::string& c : port.Calls()) {
        calls << QString::fromStdString(c);
    }
    return calls;
}

} // namespace

class TestRunExchange : public QObject {
    Q_OBJECT

private slots:
    void replyInOnePiece();
    void replyInBursts_data();
    void replyInBursts();
    void replySplitAfterEveryByte_data();
    void replySplitAfterEveryByte();
    void headerStartHoldsTheRead_data();
    void headerStartHoldsTheRead();
    void completeFrameEndsTheReadAtOnce();
    void noiseAroundTheReply_data();
    void noiseAroundTheReply();
    void earlierBytesArePurged();
    void silence_data();
    void silence();
    void writeFailure_data();
    void writeFailure();
    void purgeFailure();
    void purgeAllFailureKeepsTheReply();
    void readFailure_data();
    void readFailure();
    void noReply_data();
    void noReply();
    void floods_data();
    void floods();
    void countBeyondAnyFrame_data();
    void countBeyondAnyFrame();
    void outcomeOfAnEarlierExchangeIsReset();
    void retries_data();
    void retries();

    void setCallbacksRefusesMissingCompletion();
    void setCallbacksRefusesMissingUser();
    void dispatchAndCallWithoutCallbacks();
    void callbackOrder();
    void callbacksReplacedWhileRunning();
};

void TestRunExchange::replyInOnePiece() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ReplyToWrite(ToBytes(MinimalReply), 5);

    t.RunExchange(port);

    QCOMPARE(t.Result(), trOk);
    QCOMPARE(CallsOf(port), QStringList({"PurgeInput", "Write", "Read", "PurgeAll"}));
    QCOMPARE(port.Writes().size(), std::size_t(1));
    QCOMPARE(ToByteArray(port.Writes()[0].data(), port.Writes()[0].size()),
             QByteArray::fromHex("02 02 01 00 01"));
    // The first byte is awaited up to the total time-out: 100 ms + 1 ms for each of 100 bytes.
    QCOMPARE(port.ReadTimeouts().at(0), 200);
    QCOMPARE(t.BytesRead(), 7u);
    QCOMPARE(port.NowMs(), 5);
}

// Bursts as a USB adapter delivers them. From the reply delimiter on, a pause does not end the
// read until the byte count has come and its bytes are all in; only the total time-out does.
void TestRunExchange::replyInBursts_data() {
    QTest::addColumn<QList<int>>("splits"); // positions where a burst ends
    QTest::addColumn<int>("gapMs");         // between bursts
    QTest::addColumn<TTransactionResult>("result");
    QTest::addColumn<int>("bytesRead");

    QTest::newRow("after the count, 20 ms") << QList<int>{4} << 20 << trOk << 12;
    QTest::newRow("after the status bytes, 20 ms") << QList<int>{6} << 20 << trOk << 12;
    QTest::newRow("before the check byte, 20 ms") << QList<int>{11} << 20 << trOk << 12;
    QTest::newRow("three bursts, 16 ms apart") << QList<int>{5, 9} << 16 << trOk << 12;
    QTest::newRow("second burst just inside the total time-out")
        << QList<int>{4} << 198 << trOk << 12;
    QTest::newRow("second burst after the total time-out")
        << QList<int>{4} << 200 << trBadFrame << 4;
    QTest::newRow("count not yet in, 20 ms") << QList<int>{3} << 20 << trOk << 12;
    QTest::newRow("delimiter alone, 20 ms") << QList<int>{1} << 20 << trOk << 12;
    QTest::newRow("count not yet in, gap 1 ms over the interval")
        << QList<int>{2} << 3 << trOk << 12;
    QTest::newRow("count not yet in, second burst after the total time-out")
        << QList<int>{2} << 200 << trBadFrame << 2;
    QTest::newRow("delimiter alone, then the count, 16 ms each")
        << QList<int>{1, 4} << 16 << trOk << 12;
}

void TestRunExchange::replyInBursts() {
    QFETCH(QList<int>, splits);
    QFETCH(int, gapMs);
    QFETCH(TTransactionResult, result);
    QFETCH(int, bytesRead);

    const QByteArray reply = PressureReply();
    std::vector<TScriptedPort::TPiece> pieces;
    int from = 0;
    std::int64_t at = 1;
    splits << int(reply.size());
    for (int to : splits) {
        pieces.push_back({at, ToBytes(reply.mid(from, to - from))});
        from = to;
        at += gapMs;
    }
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ReplyToWrite(pieces);

    t.RunExchange(port);

    QCOMPARE(t.Result(), result);
    QCOMPARE(int(t.BytesRead()), bytesRead);
    if (result == trOk) {
        QCOMPARE(t.GetDataFloat(1), 100.0f);
    }
}

// A reply in two bursts 16 ms apart (an FTDI adapter's latency timer), cut after each of its
// bytes in turn, over both framings at their own line's time-outs: always the one reply.
void TestRunExchange::replySplitAfterEveryByte_data() {
    QTest::addColumn<bool>("controller");
    QTest::addColumn<int>("split");

    const int directLength = int(PressureReply().size());
    for (int split = 1; split < directLength; ++split) {
        QTest::addRow("direct, after byte %d", split) << false << split;
    }
    const int controllerLength = int(ControllerReply(QByteArray::fromHex("03 02 01"), 0, 0,
                                                     QByteArray::fromHex("0C 42 C8 00 00"))
                                         .size());
    for (int split = 1; split < controllerLength; ++split) {
        QTest::addRow("controller, after byte %d", split) << true << split;
    }
}

void TestRunExchange::replySplitAfterEveryByte() {
    QFETCH(bool, controller);
    QFETCH(int, split);

    std::unique_ptr<TRSCommTransaction> t;
    QByteArray reply;
    if (controller) {
        t = std::make_unique<TThroughZkdConnectModuleTransaction>();
        reply = ControllerReply(QByteArray::fromHex("03 02 01"), 0, 0,
                                QByteArray::fromHex("0C 42 C8 00 00"));
    } else {
        t = std::make_unique<TDirectConnectModuleTransaction>();
        reply = PressureReply();
    }
    t->BuildRequest(2, false, 1, 0);
    // Direct: 19200 bit/s; the controller: 115200 bit/s, 250 ms read time-out.
    TScriptedPort port(controller ? 5 : 2, controller ? 250 : 100, 1);
    port.ReplyToWrite({{1, ToBytes(reply.left(split))}, {17, ToBytes(reply.mid(split))}});

    t->RunExchange(port);

    QCOMPARE(t->Result(), trOk);
    QCOMPARE(int(t->BytesRead()), int(reply.size()));
    QCOMPARE(t->GetDataLength(), std::uint8_t(5));
    QCOMPARE(t->GetDataFloat(1), 100.0f);
    // The read ended with the last announced byte, not at a pause after it.
    QCOMPARE(port.NowMs(), 17);
}

// Only a reply delimiter holds the read beyond a pause while the header is incomplete; other
// bytes end it at the gap, and a delimiter followed by silence at the total time-out.
void TestRunExchange::headerStartHoldsTheRead_data() {
    QTest::addColumn<QByteArray>("first");  // arrives 1 ms after the request
    QTest::addColumn<QByteArray>("second"); // 16 ms later; empty: silence
    QTest::addColumn<int>("bytesRead");
    QTest::addColumn<int>("endsAtMs");

    const QByteArray rest = PressureReply().mid(3);
    QTest::newRow("noise byte ends at the gap") << QByteArray::fromHex("FF") << rest << 1 << 3;
    QTest::newRow("request delimiter and address end at the gap")
        << QByteArray::fromHex("02 02") << rest << 2 << 3;
    QTest::newRow("noise in front of a delimiter ends at the gap")
        << QByteArray::fromHex("00 06 02") << rest << 3 << 3;
    QTest::newRow("lone delimiter, silence: total time-out")
        << QByteArray::fromHex("06") << QByteArray() << 1 << 200;
    QTest::newRow("delimiter, address, silence: total time-out")
        << QByteArray::fromHex("06 02") << QByteArray() << 2 << 200;
    QTest::newRow("delimiter, address, command, silence: total time-out")
        << QByteArray::fromHex("06 02 01") << QByteArray() << 3 << 200;
}

void TestRunExchange::headerStartHoldsTheRead() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, bytesRead);
    QFETCH(int, endsAtMs);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ReplyToWrite({{1, ToBytes(first)}, {17, ToBytes(second)}});

    t.RunExchange(port);

    QCOMPARE(t.Result(), trBadFrame);
    QCOMPARE(int(t.BytesRead()), bytesRead);
    QCOMPARE(port.NowMs(), endsAtMs);
}

// The announced length has arrived: no waiting for the pause, whatever follows stays unread.
void TestRunExchange::completeFrameEndsTheReadAtOnce() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ReplyToWrite({{1, ToBytes(MinimalReply)}, {2, {0xFF, 0xFF, 0xFF}}});

    t.RunExchange(port);

    QCOMPARE(t.Result(), trOk);
    QCOMPARE(t.BytesRead(), 7u);
    QCOMPARE(port.NowMs(), 1);
    QCOMPARE(port.PendingBytes(), std::size_t(3));
}

// What arrives around a reply is judged with it: noise in front spoils the frame.
void TestRunExchange::noiseAroundTheReply_data() {
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<int>("gapMs"); // from the noise to the reply
    QTest::addColumn<TTransactionResult>("result");
    QTest::addColumn<int>("bytesRead");
    QTest::addColumn<int>("leftOnTheLine");

    QTest::newRow("noise byte in the same burst")
        << QByteArray::fromHex("FF") << 0 << trBadFrame << 8 << 0;
    QTest::newRow("zero byte in the same burst")
        << QByteArray::fromHex("00") << 0 << trBadFrame << 8 << 0;
    QTest::newRow("stray delimiter in the same burst")
        << QByteArray::fromHex("06") << 0 << trBadFrame << 8 << 0;
    QTest::newRow("noise within the interval")
        << QByteArray::fromHex("FF FF") << 2 << trBadFrame << 9 << 0;
    QTest::newRow("noise, pause, reply")
        << QByteArray::fromHex("FF FF") << 10 << trBadFrame << 2 << 7;
}

void TestRunExchange::noiseAroundTheReply() {
    QFETCH(QByteArray, noise);
    QFETCH(int, gapMs);
    QFETCH(TTransactionResult, result);
    QFETCH(int, bytesRead);
    QFETCH(int, leftOnTheLine);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    if (gapMs == 0) {
        port.ReplyToWrite(ToBytes(noise + MinimalReply));
    } else {
        port.ReplyToWrite({{1, ToBytes(noise)}, {1 + gapMs, ToBytes(MinimalReply)}});
    }

    t.RunExchange(port);

    QCOMPARE(t.Result(), result);
    QCOMPARE(int(t.BytesRead()), bytesRead);
    QCOMPARE(int(port.PendingBytes()), leftOnTheLine);
}

// A reply that came in before the request (a late answer to an earlier one) is dropped.
void TestRunExchange::earlierBytesArePurged() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.Arrive(0, ToBytes(MinimalReply));
    port.SetNow(10);

    t.RunExchange(port);

    QCOMPARE(t.Result(), trNoReply);
    QCOMPARE(t.BytesRead(), 0u);
}

void TestRunExchange::silence_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("constantMs");
    QTest::addColumn<int>("perByteMs");
    QTest::addColumn<int>("endsAtMs");

    QTest::newRow("direct, 19200 bit/s") << 2 << 100 << 1 << 200;
    QTest::newRow("controller, 115200 bit/s") << 5 << 250 << 1 << 350;
    QTest::newRow("direct, 1200 bit/s") << 32 << 100 << 16 << 1700;
}

void TestRunExchange::silence() {
    QFETCH(int, intervalMs);
    QFETCH(int, constantMs);
    QFETCH(int, perByteMs);
    QFETCH(int, endsAtMs);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port(intervalMs, constantMs, perByteMs);

    t.RunExchange(port);

    QCOMPARE(t.Result(), trNoReply);
    QCOMPARE(t.BytesRead(), 0u);
    QCOMPARE(port.NowMs(), endsAtMs);
    QCOMPARE(port.CallCount("PurgeAll"), std::size_t(0));
}

void TestRunExchange::writeFailure_data() {
    QTest::addColumn<int>("written");

    QTest::newRow("one byte short") << 4;
    QTest::newRow("nothing written") << 0;
    QTest::newRow("write failed") << -1;
}

void TestRunExchange::writeFailure() {
    QFETCH(int, written);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ScriptWriteResult(written);
    port.ReplyToWrite(ToBytes(MinimalReply));

    t.RunExchange(port);

    QCOMPARE(t.Result(), trWriteError);
    QCOMPARE(CallsOf(port), QStringList({"PurgeInput", "Write"}));
}

void TestRunExchange::purgeFailure() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.FailNextPurgeInput();

    t.RunExchange(port);

    QCOMPARE(t.Result(), trPortError);
    QCOMPARE(CallsOf(port), QStringList({"PurgeInput"}));
}

// The reply is in hand and valid; a failing clean-up after it does not undo that.
void TestRunExchange::purgeAllFailureKeepsTheReply() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ReplyToWrite(ToBytes(MinimalReply));
    port.FailNextPurgeAll();

    t.RunExchange(port);

    QCOMPARE(t.Result(), trOk);
    QCOMPARE(port.CallCount("PurgeAll"), std::size_t(1));
}

void TestRunExchange::readFailure_data() {
    QTest::addColumn<int>("bytesBefore");

    QTest::newRow("before any byte") << 0;
    QTest::newRow("within a reply") << 4;
}

void TestRunExchange::readFailure() {
    QFETCH(int, bytesBefore);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    if (bytesBefore > 0) {
        port.ReplyToWrite(ToBytes(PressureReply().left(bytesBefore)));
    }
    port.FailRead(3);

    t.RunExchange(port);

    QCOMPARE(t.Result(), trPortError);
    QCOMPARE(port.CallCount("PurgeAll"), std::size_t(0));
}

void TestRunExchange::noReply_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("no pause") << 0 << QStringList({"PurgeInput", "Write"});
    QTest::newRow("pause of 50 ms") << 50 << QStringList({"PurgeInput", "Write", "Sleep"});
}

void TestRunExchange::noReply() {
    QFETCH(int, delayMs);
    QFETCH(QStringList, calls);

    TTunableTransaction t;
    t.SetPostWriteDelay(std::uint32_t(delayMs));
    t.BuildRequest(2, true, 42, 0);
    QVERIFY(t.NoReply());
    TScriptedPort port;
    port.ReplyToWrite(ToBytes(MinimalReply)); // an answer all the same: not read

    t.RunExchange(port);

    QCOMPARE(t.Result(), trOk);
    QCOMPARE(CallsOf(port), calls);
    QCOMPARE(port.NowMs(), delayMs);
    QCOMPARE(t.BytesRead(), 0u);
    QCOMPARE(ToByteArray(port.Writes()[0].data(), port.Writes()[0].size()),
             QByteArray::fromHex("02 FF 2A 00 D7"));
}

void TestRunExchange::floods_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("spacingMs"); // between single bytes; 0: all in one burst
    QTest::addColumn<int>("bytesRead");
    QTest::addColumn<int>("endsAtMs");

    QTest::newRow("150 bytes at once") << QByteArray(150, '\x55') << 0 << 100 << 1;
    QTest::newRow("a byte every ms") << QByteArray(150, '\x55') << 1 << 100 << 100;
    QTest::newRow("delimiters every ms: their own count ends the read")
        << QByteArray(150, '\x06') << 1 << 11 << 11;
    QTest::newRow("zeros every 2 ms") << QByteArray(150, '\0') << 2 << 100 << 199;
}

void TestRunExchange::floods() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, spacingMs);
    QFETCH(int, bytesRead);
    QFETCH(int, endsAtMs);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    if (spacingMs == 0) {
        port.ReplyToWrite(ToBytes(bytes));
    } else {
        std::vector<TScriptedPort::TPiece> pieces;
        for (int i = 0; i < bytes.size(); ++i) {
            pieces.push_back({1 + i * spacingMs, {std::uint8_t(bytes[i])}});
        }
        port.ReplyToWrite(pieces);
    }

    t.RunExchange(port);

    QCOMPARE(t.Result(), trBadFrame);
    QCOMPARE(int(t.BytesRead()), bytesRead);
    QCOMPARE(port.NowMs(), endsAtMs);
    QCOMPARE(t.ReplyLength(), std::min(40u, std::uint32_t(bytesRead)));
}

// Only a count that a reply frame can have (at most 35, 40 bytes in all) holds the read
// beyond a pause; a larger one is noise like any other.
void TestRunExchange::countBeyondAnyFrame_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bytesRead");
    QTest::addColumn<int>("endsAtMs");

    QTest::newRow("count 0x23 (40 bytes) holds the read") << 0x23 << 24 << 200;
    QTest::newRow("count 0x24 (41 bytes) does not") << 0x24 << 4 << 3;
    QTest::newRow("count 0xFF does not") << 0xFF << 4 << 3;
}

void TestRunExchange::countBeyondAnyFrame() {
    QFETCH(int, count);
    QFETCH(int, bytesRead);
    QFETCH(int, endsAtMs);

    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    port.ReplyToWrite(
        {{1, {0x06, 0x02, 0x01, std::uint8_t(count)}}, {10, TScriptedPort::Bytes(20, 0x00)}});

    t.RunExchange(port);

    QCOMPARE(t.Result(), trBadFrame);
    QCOMPARE(int(t.BytesRead()), bytesRead);
    QCOMPARE(port.NowMs(), endsAtMs);
}

void TestRunExchange::outcomeOfAnEarlierExchangeIsReset() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    QCOMPARE(ExchangeWithReply(t, PressureReply()), trOk);
    QCOMPARE(t.BytesRead(), 12u);

    TScriptedPort silent;
    t.RunExchange(silent);
    QCOMPARE(t.Result(), trNoReply);
    QCOMPARE(t.BytesRead(), 0u);
}

// Missing, spoilt and foreign answers are asked again when more attempts are allowed; port
// faults and the module's own error replies are not.
void TestRunExchange::retries_data() {
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QList<QByteArray>>("replies"); // one per write; empty: silence
    QTest::addColumn<TTransactionResult>("result");
    QTest::addColumn<int>("writes");

    const QByteArray badFrame = QByteArray::fromHex("06 03 01 02 00 00 06");
    const QByteArray badCheck = QByteArray::fromHex("06 02 01 02 00 00 08");
    const QByteArray refused = QByteArray::fromHex("06 02 01 02 00 40 47");

    QTest::newRow("one attempt, bad frame")
        << 1 << QList<QByteArray>{badFrame, MinimalReply} << trBadFrame << 1;
    QTest::newRow("three attempts: bad frame, bad check byte, good")
        << 3 << QList<QByteArray>{badFrame, badCheck, MinimalReply} << trOk << 3;
    QTest::newRow("two attempts: silence, good")
        << 2 << QList<QByteArray>{{}, MinimalReply} << trOk << 2;
    QTest::newRow("two attempts, silence twice")
        << 2 << QList<QByteArray>{{}, {}} << trNoReply << 2;
    QTest::newRow("refusal is not asked again")
        << 3 << QList<QByteArray>{refused, MinimalReply} << trDeviceError << 1;
    QTest::newRow("attempts 0 count as one")
        << 0 << QList<QByteArray>{badFrame, MinimalReply} << trBadFrame << 1;
}

void TestRunExchange::retries() {
    QFETCH(int, attempts);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(TTransactionResult, result);
    QFETCH(int, writes);

    TTunableTransaction t;
    t.SetAttempts(attempts);
    t.BuildRequest(2, false, 1, 0);
    TScriptedPort port;
    for (const QByteArray& reply : replies) {
        port.ReplyToWrite(ToBytes(reply));
    }

    t.RunExchange(port);

    QCOMPARE(t.Result(), result);
    QCOMPARE(int(port.Writes().size()), writes);
}

void TestRunExchange::setCallbacksRefusesMissingCompletion() {
    TDirectConnectModuleTransaction t;
    QCOMPARE(ThrownText([&] { t.SetCallbacks({}, [] {}); }),
             QStringLiteral(
                 "Не инициализирован указатель на устанавливаемую callback-функцию транзакции."));
    // Nothing was stored.
    QCOMPARE(ThrownText([&] { t.CallUserCallback(); }),
             QStringLiteral("Не инициализирована пользовательская callback-функция."));
}

// The completion is stored before the user callback is looked at.
void TestRunExchange::setCallbacksRefusesMissingUser() {
    TDirectConnectModuleTransaction t;
    int completions = 0;
    QCOMPARE(ThrownText([&] { t.SetCallbacks([&](TRSCommTransaction&) { ++completions; }, {}); }),
             QStringLiteral("Не инициализирован указатель на устанавливаемую пользовательскую "
                            "callback-функцию команды."));
    t.DispatchCompletion();
    QCOMPARE(completions, 1);
}

void TestRunExchange::dispatchAndCallWithoutCallbacks() {
    TDirectConnectModuleTransaction t;
    QCOMPARE(ThrownText([&] { t.DispatchCompletion(); }),
             QStringLiteral("Не инициализирована callback-функция транзакции."));
    QCOMPARE(ThrownText([&] { t.CallUserCallback(); }),
             QStringLiteral("Не инициализирована пользовательская callback-функция."));
}

// DispatchCompletion → the command's handler (with the transaction) → CallUserCallback → the
// process.
void TestRunExchange::callbackOrder() {
    TDirectConnectModuleTransaction t;
    t.BuildRequest(2, false, 1, 0);
    QStringList log;
    t.SetCallbacks(
        [&](TRSCommTransaction& done) {
            log << "completion";
            QCOMPARE(&done, static_cast<TRSCommTransaction*>(&t));
            QCOMPARE(done.Result(), trOk);
            done.CallUserCallback();
            log << "completion end";
        },
        [&] { log << "user"; });
    QCOMPARE(ExchangeWithReply(t, MinimalReply), trOk);
    QVERIFY(log.isEmpty());

    t.DispatchCompletion();

    QCOMPARE(log, QStringList({"completion", "user", "completion end"}));
}

// A process usually starts its next command from the user callback, which replaces both
// closures while they are still running; the running ones must survive that.
void TestRunExchange::callbacksReplacedWhileRunning() {
    TDirectConnectModuleTransaction t;
    QStringList log;
    const std::string tag(200, 'u'); // large enough to live on the heap inside the closure
    std::function<void()> nextUser = [&] { log << "next user"; };
    t.SetCallbacks(
        [&, tag](TRSCommTransaction& done) {
            done.CallUserCallback();
            log << QString::fromStdString(tag.substr(0, 3)) + " completion after";
        },
        [&, tag] {
            t.SetCallbacks([&](TRSCommTransaction&) { log << "next completion"; }, nextUser);
            log << QString::fromStdString(tag.substr(0, 3)) + " user after";
        });

    t.DispatchCompletion();
    QCOMPARE(log, QStringList({"uuu user after", "uuu completion after"}));

    t.DispatchCompletion();
    t.CallUserCallback();
    QCOMPARE(log.mid(2), QStringList({"next completion", "next user"}));
}

QTEST_APPLESS_MAIN(TestRunExchange)
#include "tst_runexchange.moc"
