/*
 * Checks what the command base stores after an exchange: the result, the response code, the device
 * status, and whether the reply data reached the decoder. The table-driven outcome tests load a
 * port with prepared reply bytes, seed a probe command with marker values, run it through
 * RunCommandOnce and compare its fields with the row. The remaining tests reuse one command and
 * one transaction over several exchanges, or record what the process callback sees, so that
 * leftovers and wrong ordering show up. The rule behind the expectations is that a transport
 * failure changes Result alone, while code and status stay until a new answer replaces them.
 */
#include "CommandExchange.h"

#include "comm/DirectConnectModuleTransaction.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"
#include "module/ModuleCommands.h"

#include <QtTest>

#include <set>

namespace {

// A command whose decoding is under the test's control, so that the base alone is judged.
class TProbeCommand : public TModuleCommandBase {
public:
    // Tells a reply that reached the decoder (1) from one the base stopped earlier (0), which
    // Result alone would not show.
    int ParseCalls = 0;
    bool ParseResult = true;

    void Prepare(bool) override { NoReply = false; }
    // Ignores the reply and returns ParseResult, so a rejection can be staged with a perfectly
    // valid frame.
    bool ParseReply(const TRSCommTransaction&) override {
        ++ParseCalls;
        return ParseResult;
    }
    // No request data: the frame holds just the address and command number, which keeps the
    // expected bytes fixed.
    std::uint8_t FillRequest(TRSCommTransaction&) override { return 0; }
    std::uint8_t GetCommandNumber() const override { return 1; }
};

// What the command held before the exchange under test, to tell "kept" from "stored".
constexpr std::uint8_t PreviousCode = 0x11;
// Differs from the statuses 0x48 and 0x08 that the table replies carry. Likewise PreviousCode is
// 17, which is neither a kept code nor 255, so no normalised code can be mistaken for it.
constexpr std::uint8_t PreviousStatus = 0xEE;

// The last four are controller faults with bit 7 set: 5 gives 133, 6 gives 134, 9 gives 137 and
// 0x40 gives 192. 255 is left out because a kept 255 could not be told from a replaced code.
const std::set<int> KeptCodes = {0, 2, 3, 5, 6, 16, 64, 133, 134, 137, 192};

} // namespace

// Qt Test runs the private slots and calls a slot named with _data first, to fill the rows of its
// partner. Each test builds its own command, port and transaction, so the slots do not depend on
// their order.
class TestCommandBase : public QObject {
    Q_OBJECT

private slots:
    void freshCommand();
    void normaliseKeeps_data();
    void normaliseKeeps();
    void normaliseOthersBecome255();
    void directOutcome_data();
    void directOutcome();
    void controllerOutcome_data();
    void controllerOutcome();
    void portFailuresKeepPreviousAnswer_data();
    void portFailuresKeepPreviousAnswer();
    void processCallbackRunsLastAndOnce();
    void noReplyAfterPressureReplyKeepsResponseCodeUntilNextAnswer();
    void sendOnlyExchangeDoesNotTakeOldReply();
};

// The code starts at 255, not 0, so a command that has had no answer does not look like one that
// succeeded. A real command is checked too, since a derived constructor could change the base's
// defaults.
void TestCommandBase::freshCommand() {
    TProbeCommand probe;
    QCOMPARE(probe.Address, std::uint8_t{2});
    QCOMPARE(probe.NoReply, false);
    QCOMPARE(probe.ResponseCode, std::uint8_t{255});
    QCOMPARE(probe.DeviceStatus, std::uint8_t{0});
    QCOMPARE(probe.Result, trOk);

    TModCmd1_ReadPressure pressure;
    QCOMPARE(pressure.Address, std::uint8_t{2});
    QCOMPARE(pressure.ResponseCode, std::uint8_t{255});
    QCOMPARE(pressure.Result, trOk);
}

void TestCommandBase::normaliseKeeps_data() {
    QTest::addColumn<int>("code");
    for (int code : KeptCodes)
        QTest::newRow(QByteArray::number(code).constData()) << code;
}

void TestCommandBase::normaliseKeeps() {
    QFETCH(int, code);
    const auto c = static_cast<std::uint8_t>(code);
    QCOMPARE(TModuleCommandBase::NormaliseResponseCode(c), c);
}

// Walks through all 256 byte values, so a code added to the base's list without a matching entry
// in KeptCodes fails here.
void TestCommandBase::normaliseOthersBecome255() {
    int kept = 0;
    for (int code = 0; code < 256; ++code) {
        const auto normalised =
            TModuleCommandBase::NormaliseResponseCode(static_cast<std::uint8_t>(code));
        if (KeptCodes.count(code)) {
            ++kept;
            QCOMPARE(int(normalised), code);
        } else {
            // The message carries the code, because a failure inside the loop would otherwise not
            // say which value broke the rule.
            QVERIFY2(normalised == 255, QByteArray::number(code).constData());
        }
    }
    // Guards the table itself: adding or dropping an entry in KeptCodes must be a deliberate
    // change in both places.
    QCOMPARE(kept, 11);
}

// Rows differ in how far the reply gets: through the framing, past the response code, and into the
// decoder. The code and status columns hold the previous markers where nothing may be stored.
void TestCommandBase::directOutcome_data() {
    QTest::addColumn<TBytes>("reply");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("parseCalls");

    const std::uint8_t st = 0x48;
    // The frame is 06 02 01 02 48 00 4F: two status bytes and no data, with the XOR of the first
    // six bytes at the end.
    QTest::newRow("code 0 decodes")
        << DirectReply(2, 1, st, 0, {}) << true << int(trOk) << 0 << int(st) << 1;
    // Same frame as above, but the probe refuses the data. Code and status are stored all the
    // same, because the frame itself was good.
    QTest::newRow("code 0, data rejected")
        << DirectReply(2, 1, st, 0, {}) << false << int(trBadReplyData) << 0 << int(st) << 1;
    // These replies carry five data bytes, enough for a pressure, so zero parse calls show that
    // the code stops the decoding and not a lack of data.
    for (int refusal : {2, 3, 5, 6, 16, 64}) {
        const QByteArray name = "refusal " + QByteArray::number(refusal);
        QTest::newRow(name.constData())
            << DirectReply(2, 1, st, static_cast<std::uint8_t>(refusal), {1, 2, 3, 4, 5}) << true
            << int(trDeviceError) << refusal << int(st) << 0;
    }
    // Outside the list: stored as 255, status and data left alone.
    for (int other : {1, 7, 0x80, 0xFF}) {
        // 0x80 becomes 255 here, while the controller framing clears bit 7 of a module's code and
        // turns the same value into 0.
        const QByteArray name = "unknown " + QByteArray::number(other);
        QTest::newRow(name.constData())
            << DirectReply(2, 1, st, static_cast<std::uint8_t>(other), {1, 2, 3, 4, 5}) << true
            << int(trDeviceError) << 255 << int(PreviousStatus) << 0;
    }
    // Controller fault codes arriving on a direct line are kept, but carry no module status.
    for (int fault : {133, 134, 137, 192}) {
        const QByteArray name = "fault " + QByteArray::number(fault);
        QTest::newRow(name.constData())
            << DirectReply(2, 1, st, static_cast<std::uint8_t>(fault), {}) << true
            << int(trDeviceError) << fault << int(PreviousStatus) << 0;
    }
    // Silence is a transport result: both markers must survive, and the user callback must still
    // run.
    QTest::newRow("no reply") << TBytes{} << true << int(trNoReply) << int(PreviousCode)
                              << int(PreviousStatus) << 0;
    // The check byte of this frame is correct, so the address, 3 instead of the requested 2, is
    // what makes it a bad frame.
    QTest::newRow("other address") << DirectReply(3, 1, st, 0, {}) << true << int(trBadFrame)
                                   << int(PreviousCode) << int(PreviousStatus) << 0;
    TBytes badCheck = DirectReply(2, 1, st, 0, {});
    // Turns the check byte 4F into 4E; the rest of the frame stays valid, so the check byte is the
    // sole reason for the failure.
    badCheck.back() ^= 0x01;
    QTest::newRow("bad check byte")
        << badCheck << true << int(trBadCheckByte) << int(PreviousCode) << int(PreviousStatus) << 0;
}

void TestCommandBase::directOutcome() {
    QFETCH(TBytes, reply);
    QFETCH(bool, parses);
    QFETCH(int, result);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(int, parseCalls);

    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    port.Reply = reply;
    TProbeCommand probe;
    probe.ParseResult = parses;
    probe.ResponseCode = PreviousCode;
    probe.DeviceStatus = PreviousStatus;

    // The process callback must run for failed exchanges as well as good ones, hence the check
    // before looking at any field.
    QVERIFY(RunCommandOnce(transaction, probe, port));
    QCOMPARE(int(probe.Result), result);
    QCOMPARE(int(probe.ResponseCode), code);
    QCOMPARE(int(probe.DeviceStatus), status);
    QCOMPARE(probe.ParseCalls, parseCalls);
}

// A row is either a fault raised by the controller, using byte4, or a module answer it forwards,
// using moduleCode. The column that does not apply is 0 and goes unused.
void TestCommandBase::controllerOutcome_data() {
    QTest::addColumn<bool>("controllerFault");
    QTest::addColumn<int>("byte4");      // controller status byte 1 (fault form only)
    QTest::addColumn<int>("moduleCode"); // module's second status byte (forwarded form only)
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("parseCalls");

    const int st = 0x08;
    QTest::newRow("module 0") << false << 0 << 0x00 << int(trOk) << 0 << st << 1;
    // Bit 7 of the module's code is cleared: a device error with code 0, and the data decode.
    QTest::newRow("module 0x80") << false << 0 << 0x80 << int(trDeviceError) << 0 << st << 1;
    // 0x40 and 0xC0 both end as 64, since 0xC0 without bit 7 is 0x40. Unlike the 0x80 row the
    // remaining code is not 0, so the data are not decoded.
    QTest::newRow("module 0x40") << false << 0 << 0x40 << int(trDeviceError) << 64 << st << 0;
    QTest::newRow("module 0xC0") << false << 0 << 0xC0 << int(trDeviceError) << 64 << st << 0;
    QTest::newRow("module 7") << false << 0 << 0x07 << int(trDeviceError) << 255
                              << int(PreviousStatus) << 0;
    // Controller codes get bit 7 set before they are normalised: 0x05 becomes 0x85, which is 133.
    // No module answered, so the previous status must stay.
    QTest::newRow("controller 05")
        << true << 0x05 << 0 << int(trDeviceError) << 133 << int(PreviousStatus) << 0;
    QTest::newRow("controller 06")
        << true << 0x06 << 0 << int(trDeviceError) << 134 << int(PreviousStatus) << 0;
    QTest::newRow("controller 09")
        << true << 0x09 << 0 << int(trDeviceError) << 137 << int(PreviousStatus) << 0;
    QTest::newRow("controller 40")
        << true << 0x40 << 0 << int(trDeviceError) << 192 << int(PreviousStatus) << 0;
    // 0x01 with bit 7 set is 129, which is not a kept code, so it is stored as 255.
    QTest::newRow("controller 01")
        << true << 0x01 << 0 << int(trDeviceError) << 255 << int(PreviousStatus) << 0;
}

void TestCommandBase::controllerOutcome() {
    QFETCH(bool, controllerFault);
    QFETCH(int, byte4);
    QFETCH(int, moduleCode);
    QFETCH(int, result);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(int, parseCalls);

    TThroughZkdConnectModuleTransaction transaction;
    TAnsweringPort port;
    TProbeCommand probe;
    probe.ResponseCode = PreviousCode;
    probe.DeviceStatus = PreviousStatus;
    probe.Address = 1;
    // Request: 02 00 AC 03 03 01 01 AE.
    if (controllerFault) {
        // The fault form has no echo of the request, just two status bytes. For 0x05 the frame is
        // 06 00 AC 02 05 00 AD.
        TBytes fault = {0x06, 0x00, 0xAC, 0x02, static_cast<std::uint8_t>(byte4), 0x00};
        fault.push_back(XorOf(fault));
        port.Reply = fault;
    } else {
        // The reply echoes 03 01 01 and then appends the module's count of 7, its two status bytes
        // and five data bytes. The outer byte count is therefore 13.
        port.Reply = ControllerReply(Hex("02 00 AC 03 03 01 01 AE"), 0x08,
                                     static_cast<std::uint8_t>(moduleCode), {0, 0x42, 0xC8, 0, 0});
    }
    QVERIFY(RunCommandOnce(transaction, probe, port));
    // The prepared reply echoes a fixed request, so the bytes really written are compared to make
    // sure the two belong together.
    QCOMPARE(HexOf(port.Written), QByteArray("02 00 ac 03 03 01 01 ae"));
    QCOMPARE(int(probe.Result), result);
    QCOMPARE(int(probe.ResponseCode), code);
    QCOMPARE(int(probe.DeviceStatus), status);
    QCOMPARE(probe.ParseCalls, parseCalls);
}

void TestCommandBase::portFailuresKeepPreviousAnswer_data() {
    QTest::addColumn<bool>("failPurge");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<int>("result");
    QTest::newRow("purge fails") << true << false << int(trPortError);
    QTest::newRow("write fails") << false << true << int(trWriteError);
}

void TestCommandBase::portFailuresKeepPreviousAnswer() {
    QFETCH(bool, failPurge);
    QFETCH(bool, failWrite);
    QFETCH(int, result);

    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    TProbeCommand probe;
    // A first, refused answer sets code and status...
    port.Reply = DirectReply(2, 1, 0x40, 64, {});
    QVERIFY(RunCommandOnce(transaction, probe, port));
    QCOMPARE(int(probe.ResponseCode), 64);
    QCOMPARE(int(probe.DeviceStatus), 0x40);
    // ...that a failed exchange leaves as they were.
    port.FailPurge = failPurge;
    port.FailWrite = failWrite;
    // This answer would set both code and status to 0, so a failed exchange that still took it
    // would be noticed.
    port.Reply = DirectReply(2, 1, 0x00, 0, {});
    QVERIFY(RunCommandOnce(transaction, probe, port));
    QCOMPARE(int(probe.Result), result);
    QCOMPARE(int(probe.ResponseCode), 64);
    QCOMPARE(int(probe.DeviceStatus), 0x40);
    // Counts over both exchanges: neither the refusal nor the failed one may reach the decoder.
    QCOMPARE(probe.ParseCalls, 0);
}

// Sets the callbacks by hand instead of using RunCommandOnce, because the fields must be captured
// while the process callback runs. Reading them afterwards would not prove that decoding came
// first.
void TestCommandBase::processCallbackRunsLastAndOnce() {
    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    port.Reply = DirectReply(2, 1, 0x40, 0, {0x00, 0x42, 0xC8, 0x00, 0x00});
    TModCmd1_ReadPressure command;
    int calls = 0;
    float seenPressure = 0.0f;
    // Starts with a value other than the expected one, so trOk can come just from the callback; -1
    // for the status does the same, as no byte has that value.
    TTransactionResult seenResult = trBadFrame;
    int seenStatus = -1;
    transaction.SetCallbacks(
        [&command](TRSCommTransaction& done) { command.OnTransactionDone(done); },
        [&] {
            ++calls;
            seenPressure = command.Pressure;
            seenResult = command.Result;
            seenStatus = command.DeviceStatus;
        });
    // FillRequest is an argument, so it has run, and put the request data in place, before
    // BuildRequest starts to form the frame.
    transaction.BuildRequest(command.Address, command.NoReply, command.GetCommandNumber(),
                             command.FillRequest(transaction));
    transaction.RunExchange(port);
    transaction.DispatchCompletion();
    QCOMPARE(calls, 1);
    QCOMPARE(seenResult, trOk);
    // The float after the units byte is sent high byte first: 42 C8 00 00 is 100.0.
    QCOMPARE(seenPressure, 100.0f);
    QCOMPARE(seenStatus, 0x40);
}

// One command goes through a success, a refusal and a silence, which shows which fields are
// replaced at each step.
void TestCommandBase::noReplyAfterPressureReplyKeepsResponseCodeUntilNextAnswer() {
    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    TModCmd1_ReadPressure command;
    port.Reply = DirectReply(2, 1, 0x00, 0, {0x00, 0x42, 0xC8, 0x00, 0x00});
    QVERIFY(RunCommandOnce(transaction, command, port));
    QCOMPARE(int(command.ResponseCode), 0);

    port.Reply = DirectReply(2, 1, 0x80, 6, {});
    QVERIFY(RunCommandOnce(transaction, command, port));
    QCOMPARE(int(command.ResponseCode), 6);
    QCOMPARE(int(command.DeviceStatus), 0x80);

    // With an empty reply the port stays silent on the next write.
    port.Reply.clear();
    QVERIFY(RunCommandOnce(transaction, command, port));
    QCOMPARE(command.Result, trNoReply);
    QCOMPARE(int(command.ResponseCode), 6);
    QCOMPARE(int(command.DeviceStatus), 0x80);
    // The value dates from the first exchange, since neither the refusal nor the silence was
    // decoded.
    QCOMPARE(command.Pressure, 100.0f);
}

// A send-only reset reads nothing; the reply frame still holds the previous answer (a refusal
// here), which must not be taken for the reset's.
void TestCommandBase::sendOnlyExchangeDoesNotTakeOldReply() {
    // The same transaction serves both exchanges; a fresh one would hold no old reply and the test
    // would prove nothing.
    TDirectConnectModuleTransaction transaction;
    TAnsweringPort port;
    TModCmd42_ResetDevice reset;
    reset.Prepare(false);
    port.Reply = DirectReply(2, 42, 0x21, 64, {});
    QVERIFY(RunCommandOnce(transaction, reset, port));
    QCOMPARE(reset.Result, trDeviceError);
    QCOMPARE(int(reset.ResponseCode), 64);

    // The refusal stays loaded in the port, so the code 64 would come back if the send-only
    // exchange read an answer.
    reset.Prepare(true);
    QVERIFY(RunCommandOnce(transaction, reset, port));
    QCOMPARE(HexOf(port.Written), QByteArray("02 ff 2a 00 d7"));
    QCOMPARE(reset.Result, trOk);
    // A send-only exchange counts as success and sets the code to 0, but no status byte arrived,
    // so the earlier 0x21 remains.
    QCOMPARE(int(reset.ResponseCode), 0);
    QCOMPARE(int(reset.DeviceStatus), 0x21);
}

QTEST_APPLESS_MAIN(TestCommandBase)
#include "tst_commandbase.moc"
