/*
 * Checks the simulator at the byte level: request bytes go in, and the reply's bytes, pieces and
 * pauses are compared with frames written out by hand. Table rows drive the plain exchanges,
 * direct and through the controller at address 0, while separate tests cover faults, the lost port
 * and the frame log. A test that sends requests builds its own simulator from the shared test
 * scenario, changing the scenario first, since the simulator takes it at construction. The
 * assembler tests need no simulator: they feed raw bytes with made-up times and take out the
 * frames found.
 */
#include "tests/sim/SimTestUtil.h"

#include "sim/Simulator.h"

#include <QtTest>

// Qt Test runs the private slots one by one. A slot ending in _data fills the table for the slot
// of the same name, which then runs once per row, so the two must keep their names and their
// column names and types in step. The class has no fields, so nothing carries over from one test
// to the next.
class TstSimulator : public QObject {
    Q_OBJECT

private slots:
    void directFrames_data();
    void directFrames();
    void controllerFrames_data();
    void controllerFrames();
    void controllerFault();
    void controllerAbsentAnswersNothing();
    void broadcastResetIsCarriedOutSilently();

    void faults_data();
    void faults();
    void faultAfterAndTimes();
    void faultsCombine();
    void refusalDoesNotCarryOutTheCommand();
    void portLost();

    void frameLog();

    void assemblerPieces();
    void assemblerDropsGarbage_data();
    void assemblerDropsGarbage();
    void assemblerGapDropsUnfinishedFrame();
};

// Every reply of the test scenario that the tables below expect is written out with its check
// byte, as a module or controller on a real line sends it.
void TstSimulator::directFrames_data() {
    QTest::addColumn<TBytes>("request");
    QTest::addColumn<TBytes>("reply");

    // A request is delimiter 02, address, command, byte count, data and the XOR of all bytes
    // before it: 02^02^01^00 = 01. A reply starts with 06, and its byte count includes two status
    // bytes: 07 is two of status, one of unit and four of float, where 42 48 00 00 is 50.0.
    QTest::newRow("cmd 1 pressure 50 kPa")
        << Hex("02 02 01 00 01") << Hex("06 02 01 07 00 00 00 42 48 00 00 08");
    QTest::newRow("cmd 0 identification")
        << Hex("02 02 00 00 00")
        << Hex("06 02 00 14 00 00 31 32 33 34 35 00 00 00 00 00 02 01 21 13 3F 00 00 00 2F");
    QTest::newRow("cmd 14 range 1 in MPa")
        << Hex("02 02 0E 01 01 0E") << Hex("06 02 0E 0C 00 00 01 01 3F 80 00 00 00 00 00 00 B9");
    // A refused command still gets a whole frame: byte count 02, then 00 and the response code as
    // the only content. The number after the colon in the row names is that code.
    QTest::newRow("cmd 14 no such range: 2")
        << Hex("02 02 0E 01 07 08") << Hex("06 02 0E 02 00 02 0A");
    QTest::newRow("cmd 14 without data: 5") << Hex("02 02 0E 00 0E") << Hex("06 02 0E 02 00 05 0D");
    QTest::newRow("cmd 48 extended status")
        << Hex("02 02 30 00 30") << Hex("06 02 30 04 00 00 01 02 33");
    // 00 00 03 E8 is 1000. The reply's byte count grows from 04 to 06 because the two status bytes
    // come before the echoed value.
    QTest::newRow("cmd 34 averaging echoed")
        << Hex("02 02 22 04 00 00 03 E8 CD") << Hex("06 02 22 06 00 00 00 00 03 E8 CB");
    QTest::newRow("cmd 35 range 1") << Hex("02 02 23 01 01 23") << Hex("06 02 23 03 00 00 01 25");
    QTest::newRow("cmd 42 reset answered") << Hex("02 02 2A 00 2A") << Hex("06 02 2A 02 00 00 2C");
    QTest::newRow("unknown cmd 99: 64") << Hex("02 02 63 00 63") << Hex("06 02 63 02 00 40 25");
    QTest::newRow("cmd 140 DevType byte")
        << Hex("02 02 8C 03 07 0A 01 83") << Hex("06 02 8C 03 00 00 20 AB");
    QTest::newRow("cmd 140 page 3 missing: 2")
        << Hex("02 02 8C 03 03 0A 01 87") << Hex("06 02 8C 02 00 02 88");
    // The three data bytes are page, offset and length. Here the length is 21 hex, 33 bytes, and
    // is refused although the read starts at offset 0.
    QTest::newRow("cmd 140 33 bytes: 3")
        << Hex("02 02 8C 03 07 00 21 A9") << Hex("06 02 8C 02 00 03 89");
    // Offset FA hex is 250, and 10 bytes from there would run to 260, past a page of 256. The
    // request is refused as a whole, not answered with the bytes that are left.
    QTest::newRow("cmd 140 past the page end: 3")
        << Hex("02 02 8C 03 07 FA 0A 78") << Hex("06 02 8C 02 00 03 89");
    QTest::newRow("cmd 140 zero bytes: 3")
        << Hex("02 02 8C 03 07 0A 00 82") << Hex("06 02 8C 02 00 03 89");
    QTest::newRow("module at 3, 0.3 kPa")
        << Hex("02 03 01 00 00") << Hex("06 03 01 07 00 00 00 3E 99 99 9A A7");
    QTest::newRow("nobody at 5") << Hex("02 05 01 00 06") << TBytes{};
    // The right check byte would be 01. The request gets silence and not a refusal code, as do the
    // malformed ones below.
    QTest::newRow("bad request check byte") << Hex("02 02 01 00 02") << TBytes{};
    // A byte count of 01 calls for six bytes, but five are sent.
    QTest::newRow("length differs from byte count") << Hex("02 02 01 01 02") << TBytes{};
    // The check byte fits, 06^02^01^00 = 05, so the delimiter alone is what makes this row go
    // unanswered.
    QTest::newRow("reply delimiter as request") << Hex("06 02 01 00 05") << TBytes{};
    QTest::newRow("too short") << Hex("02 02 01 01") << TBytes{};
}

void TstSimulator::directFrames() {
    QFETCH(TBytes, request);
    QFETCH(TBytes, reply);
    // A new simulator for each row keeps commands that change the module, such as the range choice
    // or the reset, from reaching the rows after them.
    TSimulator sim(TestScenario());
    const std::vector<TSimChunk> chunks = Send(sim, request);
    QCOMPARE(ToHex(Joined(chunks)), ToHex(reply));
    // An expected silence may have no chunk at all, so front() is read only where a reply is due.
    // Without a fault the reply must come in one piece and without delay.
    if (!reply.empty()) {
        QCOMPARE(chunks.size(), std::size_t{1});
        QCOMPARE(chunks.front().DelayBeforeMs, 0);
    }
}

void TstSimulator::controllerFrames_data() {
    QTest::addColumn<TBytes>("request");
    QTest::addColumn<TBytes>("reply");

    // The request's data are function 03, module address and module command. The reply's count 0D
    // is 13: two status bytes of the controller, the three echoed bytes, and eight of the module's
    // reply from its byte count on. The module's delimiter, address, command and check byte are
    // left out.
    QTest::newRow("cmd 1 to the internal module")
        << Hex("02 00 AC 03 03 01 01 AE")
        << Hex("06 00 AC 0D 00 00 03 01 01 07 00 00 00 42 48 00 00 A9");
    QTest::newRow("cmd 14 range 0 to the external module")
        << Hex("02 00 AC 04 03 02 0E 00 A5")
        << Hex("06 00 AC 13 00 00 03 02 0E 00 0C 00 00 00 00 43 7A 00 00 00 00 00 00 83");
    // The echo covers the module's request data too, so the module's part starts later: 2 status +
    // 7 echoed + 7 from the module = 16, or 10 hex. A reader with a fixed offset would go wrong
    // here.
    QTest::newRow("cmd 34: request data echoed, then the module's")
        << Hex("02 00 AC 07 03 01 22 00 00 03 E8 62")
        << Hex("06 00 AC 10 00 00 03 01 22 00 00 03 E8 06 00 00 00 00 03 E8 9C");
    // The controller's own error stands in the first status byte with 00 after it, and the frame
    // ends there without an echo. A module's refusal has its code in the second byte.
    QTest::newRow("no module at 3: status 9")
        << Hex("02 00 AC 03 03 03 01 AC") << Hex("06 00 AC 02 09 00 A1");
    QTest::newRow("not the forwarding command: 0x40")
        << Hex("02 00 01 00 03") << Hex("06 00 01 02 40 00 45");
    QTest::newRow("wrapped request too short: 5")
        << Hex("02 00 AC 02 03 01 AE") << Hex("06 00 AC 02 05 00 AD");
    QTest::newRow("unknown forwarding function: 0x40")
        << Hex("02 00 AC 03 04 01 01 A9") << Hex("06 00 AC 02 40 00 E8");
    QTest::newRow("broadcast: echo, no module data")
        << Hex("02 00 AC 03 03 FF 2A 7B") << Hex("06 00 AC 08 00 00 03 FF 2A 02 00 00 76");
}

void TstSimulator::controllerFrames() {
    QFETCH(TBytes, request);
    QFETCH(TBytes, reply);
    TSimulator sim(TestScenario());
    QCOMPARE(ToHex(Ask(sim, request)), ToHex(reply));
}

void TstSimulator::controllerFault() {
    TSimScenario scenario = TestScenario();
    scenario.Controller.FaultCode = 5;
    TSimulator sim(scenario);
    QCOMPARE(ToHex(Ask(sim, Hex("02 00 AC 03 03 01 01 AE"))), ToHex(Hex("06 00 AC 02 05 00 AD")));
    // The fault hides the modules, it does not stop the directly wired ones.
    QCOMPARE(ToHex(Ask(sim, Hex("02 02 01 00 01"))),
             ToHex(Hex("06 02 01 07 00 00 00 42 48 00 00 08")));
}

// Besides the silence on the line, the lookup of a controller module gives a null pointer once the
// controller is absent, so a test must not dereference it in such a scenario.
void TstSimulator::controllerAbsentAnswersNothing() {
    TSimScenario scenario = TestScenario();
    scenario.Controller.Present = false;
    TSimulator sim(scenario);
    QVERIFY(Ask(sim, Hex("02 00 AC 03 03 01 01 AE")).empty());
    QVERIFY(sim.ControllerModule(1) == nullptr);
}

// A directly sent broadcast reaches the modules on the line and leaves those behind the controller
// as they were. The states are read from the module objects because there is no reply to judge by.
void TstSimulator::broadcastResetIsCarriedOutSilently() {
    TSimulator sim(TestScenario());
    QVERIFY(Ask(sim, Hex("02 FF 2A 00 D7")).empty());
    QCOMPARE(sim.LineModule(2)->DeviceStatus(), SimStatusStarting);
    QCOMPARE(sim.LineModule(3)->StartingReadingsLeft(), 3);
    QCOMPARE(sim.ControllerModule(1)->DeviceStatus(), std::uint8_t{0});
    // Through the controller the broadcast reaches its modules only.
    Ask(sim, ControllerRequest(0xFF, 42));
    QCOMPARE(sim.ControllerModule(1)->DeviceStatus(), SimStatusStarting);
}

namespace {

// An address or command of -1 matches any, and address 0 means the controller itself. The fields
// that belong to one kind, such as Code or PauseMs, keep their defaults until the caller sets
// them.
TSimFault Fault(TSimFaultKind kind, int address, int command) {
    TSimFault fault;
    fault.Kind = kind;
    fault.Address = address;
    fault.Command = command;
    return fault;
}

} // namespace

// Qt Test keeps column values as Qt meta-types. These declarations must stand at global scope and
// before the first addColumn or QFETCH that uses the types.
Q_DECLARE_METATYPE(TSimFault)
Q_DECLARE_METATYPE(std::vector<TSimChunk>)

void TstSimulator::faults_data() {
    QTest::addColumn<TSimFault>("fault");
    QTest::addColumn<TBytes>("request");
    QTest::addColumn<std::vector<TSimChunk>>("reply");

    const TBytes read2 = Hex("02 02 01 00 01");
    const TBytes reply2 = Hex("06 02 01 07 00 00 00 42 48 00 00 08");
    const TBytes readZkd1 = Hex("02 00 AC 03 03 01 01 AE");
    const auto one = [](const TBytes& bytes, int delay = 0) {
        return std::vector<TSimChunk>{{delay, bytes}};
    };

    QTest::newRow("silence for the address")
        << Fault(TSimFaultKind::Silence, 2, -1) << read2 << std::vector<TSimChunk>{};
    QTest::newRow("silence for the command")
        << Fault(TSimFaultKind::Silence, -1, 1) << read2 << std::vector<TSimChunk>{};
    QTest::newRow("silence for another command leaves this one")
        << Fault(TSimFaultKind::Silence, -1, 0) << read2 << one(reply2);
    QTest::newRow("silence for another address leaves this one")
        << Fault(TSimFaultKind::Silence, 3, -1) << read2 << one(reply2);
    // The bad check byte is the right one with all bits inverted: 08 becomes F7.
    QTest::newRow("bad check byte") << Fault(TSimFaultKind::BadCheckByte, 2, 1) << read2
                                    << one(Hex("06 02 01 07 00 00 00 42 48 00 00 F7"));
    {
        // Without a ReplyAddress the reply claims the address one higher. The check byte is worked
        // out anew, 09 instead of 08, so the frame is valid in itself and the address alone gives
        // it away.
        TSimFault fault = Fault(TSimFaultKind::WrongAddress, 2, 1);
        QTest::newRow("reply from the next address")
            << fault << read2 << one(Hex("06 03 01 07 00 00 00 42 48 00 00 09"));
        fault.ReplyAddress = 7;
        QTest::newRow("reply from address 7")
            << fault << read2 << one(Hex("06 07 01 07 00 00 00 42 48 00 00 0D"));
    }
    {
        TSimFault fault = Fault(TSimFaultKind::Refuse, 2, 1);
        fault.Code = 64;
        QTest::newRow("refusal code 64") << fault << read2 << one(Hex("06 02 01 02 00 40 47"));
    }
    {
        // With no SplitAt the 12 bytes part into 6 and 6. The pause belongs to the second chunk.
        // Adding a row copies the fault, so changing SplitAt afterwards leaves the earlier rows
        // alone.
        TSimFault fault = Fault(TSimFaultKind::SplitReply, 2, 1);
        fault.PauseMs = 30;
        QTest::newRow("split in halves") << fault << read2
                                         << std::vector<TSimChunk>{{0, Hex("06 02 01 07 00 00")},
                                                                   {30, Hex("00 42 48 00 00 08")}};
        fault.SplitAt = 4;
        QTest::newRow("split after the header")
            << fault << read2
            << std::vector<TSimChunk>{{0, Hex("06 02 01 07")},
                                      {30, Hex("00 00 00 42 48 00 00 08")}};
        // A split position past the 12 bytes is cut back to 11, so that both pieces hold at least
        // one byte.
        fault.SplitAt = 50;
        QTest::newRow("split beyond the end keeps one byte back")
            << fault << read2
            << std::vector<TSimChunk>{{0, Hex("06 02 01 07 00 00 00 42 48 00 00")},
                                      {30, Hex("08")}};
    }
    {
        TSimFault fault = Fault(TSimFaultKind::GarbagePrefix, 2, 1);
        fault.Garbage = Hex("FF 02 06");
        QTest::newRow("garbage before the reply")
            << fault << read2 << one(Hex("FF 02 06 06 02 01 07 00 00 00 42 48 00 00 08"));
    }
    {
        TSimFault fault = Fault(TSimFaultKind::Delay, 2, 1);
        fault.PauseMs = 180;
        QTest::newRow("late reply") << fault << read2 << one(reply2, 180);
    }
    // Behind the controller: transport faults hit the controller's frame, content faults the
    // module's part of it.
    QTest::newRow("controller: silent module, the controller says so")
        << Fault(TSimFaultKind::Silence, 1, 1) << readZkd1 << one(Hex("06 00 AC 02 09 00 A1"));
    QTest::newRow("controller: silent controller")
        << Fault(TSimFaultKind::Silence, 0, -1) << readZkd1 << std::vector<TSimChunk>{};
    {
        TSimFault fault = Fault(TSimFaultKind::Refuse, 0, -1);
        fault.Code = 6;
        QTest::newRow("controller: own refusal 6")
            << fault << readZkd1 << one(Hex("06 00 AC 02 06 00 AE"));
        // The same kind of fault moves with its address: at 0 the code is in the controller's
        // status, at 1 the controller's status is 00 00 and the module's part reads 02 00 40 after
        // the echo.
        fault.Address = 1;
        fault.Code = 0x40;
        QTest::newRow("controller: module refusal 64")
            << fault << readZkd1 << one(Hex("06 00 AC 08 00 00 03 01 01 02 00 40 E3"));
    }
    // Here the address inside the echo changes from 01 to 02 while the outer one stays 00. The
    // outer check byte follows, from A9 to AA.
    QTest::newRow("controller: echo of another module address")
        << Fault(TSimFaultKind::WrongAddress, 1, 1) << readZkd1
        << one(Hex("06 00 AC 0D 00 00 03 02 01 07 00 00 00 42 48 00 00 AA"));
    QTest::newRow("controller: reply from address 1")
        << Fault(TSimFaultKind::WrongAddress, 0, -1) << readZkd1
        << one(Hex("06 01 AC 0D 00 00 03 01 01 07 00 00 00 42 48 00 00 A8"));
    QTest::newRow("controller: bad check byte")
        << Fault(TSimFaultKind::BadCheckByte, 1, -1) << readZkd1
        << one(Hex("06 00 AC 0D 00 00 03 01 01 07 00 00 00 42 48 00 00 56"));
    QTest::newRow("controller-level fault leaves the direct line alone")
        << Fault(TSimFaultKind::Silence, 0, -1) << read2 << one(reply2);
}

void TstSimulator::faults() {
    QFETCH(TSimFault, fault);
    QFETCH(TBytes, request);
    QFETCH(std::vector<TSimChunk>, reply);
    TSimScenario scenario = TestScenario();
    scenario.Faults = {fault};
    QVERIFY(SimValidateScenario(scenario).empty());
    TSimulator sim(scenario);
    const std::vector<TSimChunk> chunks = Send(sim, request);
    // The number of chunks is compared first, and a failed QCOMPARE leaves the test, so the loop
    // cannot index past the expected chunks.
    QCOMPARE(chunks.size(), reply.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        QCOMPARE(ToHex(chunks[i].Bytes), ToHex(reply[i].Bytes));
        QCOMPARE(chunks[i].DelayBeforeMs, reply[i].DelayBeforeMs);
    }
}

void TstSimulator::faultAfterAndTimes() {
    TSimScenario scenario = TestScenario();
    TSimFault fault = Fault(TSimFaultKind::Silence, 2, 1);
    // After lets that many matching requests through and Times limits how many are hit from then
    // on: with 1 and 2, the first read is answered, the second and third are not, and the fourth
    // is answered again.
    fault.After = 1;
    fault.Times = 2;
    scenario.Faults = {fault};
    TSimulator sim(scenario);
    const TBytes read = Request(2, 1);
    QVERIFY(!Ask(sim, read).empty());          // let through
    QVERIFY(!Ask(sim, Request(2, 0)).empty()); // another command does not count
    QVERIFY(Ask(sim, read).empty());
    QVERIFY(Ask(sim, read).empty());
    QVERIFY(!Ask(sim, read).empty()); // used up
}

void TstSimulator::faultsCombine() {
    TSimScenario scenario = TestScenario();
    TSimFault garbage = Fault(TSimFaultKind::GarbagePrefix, 2, 1);
    garbage.Garbage = Hex("AA");
    TSimFault delay = Fault(TSimFaultKind::Delay, -1, -1);
    delay.PauseMs = 40;
    // Delays add up, 40 + 40 = 80 ms, but two bad check byte faults spoil it once: inverting twice
    // would give the right 08 back. The garbage goes in front and does not enter the check byte.
    scenario.Faults = {Fault(TSimFaultKind::BadCheckByte, 2, -1), garbage, delay,
                       Fault(TSimFaultKind::BadCheckByte, -1, 1), delay};
    TSimulator sim(scenario);
    const std::vector<TSimChunk> chunks = Send(sim, Request(2, 1));
    QCOMPARE(chunks.size(), std::size_t{1});
    QCOMPARE(chunks[0].DelayBeforeMs, 80);
    QCOMPARE(ToHex(chunks[0].Bytes), ToHex(Hex("AA 06 02 01 07 00 00 00 42 48 00 00 F7")));
}

void TstSimulator::refusalDoesNotCarryOutTheCommand() {
    TSimScenario scenario = TestScenario();
    TSimFault fault = Fault(TSimFaultKind::Refuse, 2, 35);
    fault.Code = 3;
    scenario.Faults = {fault};
    TSimulator sim(scenario);
    QCOMPARE(ToHex(Ask(sim, Request(2, 35, {1}))), ToHex(Hex("06 02 23 02 00 03 26")));
    // Command 35 with 1 would have switched to range 1. The range still being 0 shows that the
    // refusal replaces the command's execution and not just its reply.
    QCOMPARE(sim.LineModule(2)->ActiveRange(), std::uint8_t{0});
}

void TstSimulator::portLost() {
    TSimScenario scenario = TestScenario();
    // Two requests are answered in full, and the port counts as lost only when the third arrives.
    // Requests after the loss are still counted, hence 4 below.
    scenario.PortLostAfterFrames = 2;
    TSimulator sim(scenario);
    QVERIFY(!Ask(sim, Request(2, 1)).empty());
    QVERIFY(!sim.PortLost());
    QVERIFY(!Ask(sim, Request(2, 1)).empty());
    QVERIFY(!sim.PortLost());
    QVERIFY(Ask(sim, Request(2, 1)).empty());
    QVERIFY(sim.PortLost());
    QVERIFY(Ask(sim, Request(3, 1)).empty());
    QCOMPARE(sim.RequestCount(), std::size_t{4});
}

void TstSimulator::frameLog() {
    TSimScenario scenario = TestScenario();
    TSimFault fault = Fault(TSimFaultKind::SplitReply, 2, 1);
    fault.SplitAt = 3;
    scenario.Faults = {fault};
    TSimulator sim(scenario);
    std::vector<std::pair<TSimDirection, TBytes>> log;
    sim.SetFrameLog([&log](TSimDirection direction, const TBytes& bytes) {
        log.emplace_back(direction, bytes);
    });
    Ask(sim, Request(2, 1));
    Ask(sim, Request(9, 1)); // unanswered: only the request is logged
    // One split reply makes two entries, since the log gets the chunks as they go out and not the
    // joined frame: request, 3 bytes, 9 bytes, then the unanswered request. The size is checked
    // before the entries are indexed.
    QCOMPARE(log.size(), std::size_t{4});
    QVERIFY(log[0].first == TSimDirection::Request);
    QCOMPARE(ToHex(log[0].second), ToHex(Hex("02 02 01 00 01")));
    QVERIFY(log[1].first == TSimDirection::Reply);
    QCOMPARE(ToHex(log[1].second), ToHex(Hex("06 02 01")));
    QVERIFY(log[2].first == TSimDirection::Reply);
    QCOMPARE(ToHex(log[2].second), ToHex(Hex("07 00 00 00 42 48 00 00 08")));
    QVERIFY(log[3].first == TSimDirection::Request);
}

void TstSimulator::assemblerPieces() {
    TSimFrameAssembler assembler;
    const TBytes frame = Hex("02 00 AC 04 03 02 0E 00 A5");
    TBytes out;
    // The byte count 04 makes the frame 4 + 5 = 9 bytes long. The loop feeds eight of them, and
    // Next must give nothing until the check byte has come.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        assembler.Feed(&frame[i], 1, static_cast<std::int64_t>(i));
        QVERIFY(!assembler.Next(out));
    }
    assembler.Feed(&frame.back(), 1, 9);
    QVERIFY(assembler.Next(out));
    QCOMPARE(ToHex(out), ToHex(frame));
    QVERIFY(!assembler.Next(out));
    QCOMPARE(assembler.Pending(), std::size_t{0});
    QCOMPARE(assembler.Dropped(), std::size_t{0});
}

void TstSimulator::assemblerDropsGarbage_data() {
    QTest::addColumn<TBytes>("stream");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("dropped");

    QTest::newRow("two frames in one piece")
        << Hex("02 02 01 00 01 02 03 01 00 00") << QStringList{"02 02 01 00 01", "02 03 01 00 00"}
        << 0;
    QTest::newRow("noise before a frame")
        << Hex("FF 00 13 02 02 01 00 01") << QStringList{"02 02 01 00 01"} << 3;
    // Read from the first 02, the count is 02 and the frame would be all seven bytes, with 74 as
    // its check byte where 01 stands. Just 02 and 77 are dropped: the real frame begins inside the
    // rejected one, so the search must not skip the whole of it.
    QTest::newRow("a delimiter in the noise")
        << Hex("02 77 02 02 01 00 01") << QStringList{"02 02 01 00 01"} << 2;
    // The count 24 hex is 36, so a frame from the first 02 would need 41 bytes. Waiting for them
    // would hold back the good request behind it.
    QTest::newRow("a delimiter with a byte count beyond any request")
        << Hex("02 05 01 24 02 02 01 00 01") << QStringList{"02 02 01 00 01"} << 4;
    // The check byte should be 01. Reading from the second 02 finds no frame either: count 03
    // makes eight bytes, whose check byte would be 01 where 00 stands. So all five bytes go.
    QTest::newRow("a frame whose check byte fails")
        << Hex("02 02 01 00 03 02 02 01 00 01") << QStringList{"02 02 01 00 01"} << 5;
    // The last four bytes announce one data byte and so need six in all. They may still be
    // completed and therefore do not count as dropped.
    QTest::newRow("an unfinished frame stays pending")
        << Hex("02 02 01 00 01 02 02 0E 01") << QStringList{"02 02 01 00 01"} << 0;
}

void TstSimulator::assemblerDropsGarbage() {
    QFETCH(TBytes, stream);
    QFETCH(QStringList, frames);
    QFETCH(int, dropped);
    TSimFrameAssembler assembler;
    assembler.Feed(stream.data(), stream.size(), 0);
    QStringList got;
    TBytes frame;
    while (assembler.Next(frame)) {
        got << ToHex(frame);
    }
    QCOMPARE(got, frames);
    QCOMPARE(assembler.Dropped(), static_cast<std::size_t>(dropped));
}

void TstSimulator::assemblerGapDropsUnfinishedFrame() {
    TSimFrameAssembler assembler(50);
    const TBytes start = Hex("02 02 0E");
    const TBytes frame = Hex("02 02 01 00 01");
    assembler.Feed(start.data(), start.size(), 100);
    // 151 - 100 is 51 ms, just over the limit, so the three old bytes go. The next piece comes 39
    // ms later and completes the frame.
    assembler.Feed(frame.data(), 2, 151); // more than 50 ms later: the first piece is stale
    assembler.Feed(frame.data() + 2, 3, 190);
    TBytes out;
    QVERIFY(assembler.Next(out));
    QCOMPARE(ToHex(out), ToHex(frame));
    QCOMPARE(assembler.Dropped(), std::size_t{3});

    // A complete frame waiting to be taken survives a gap.
    assembler.Feed(frame.data(), frame.size(), 1000);
    // The gap is 4000 ms, yet the whole frame fed before it must still come out: the limit applies
    // to unfinished frames.
    assembler.Feed(start.data(), start.size(), 5000);
    QVERIFY(assembler.Next(out));
    QCOMPARE(ToHex(out), ToHex(frame));

    // Gap 0: a frame may take as long as it likes.
    TSimFrameAssembler patient(0);
    patient.Feed(frame.data(), 2, 0);
    patient.Feed(frame.data() + 2, 3, 100000);
    QVERIFY(patient.Next(out));
}

// No application object is created, because nothing here needs an event loop: times are passed in
// as numbers. The moc file is included below because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_APPLESS_MAIN(TstSimulator)
#include "tst_simulator.moc"
