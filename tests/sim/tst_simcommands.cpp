// The simulator against the program's own command objects and framings: every reply it gives
// must be decoded by them as the module's answer, and every injected fault must reach them as
// the result it stands for.

#include "tests/sim/SimTestUtil.h"

#include "comm/BytePort.h"
#include "comm/DirectConnectModuleTransaction.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"
#include "module/ModuleCommands.h"
#include "module/ModuleData.h"
#include "sim/Simulator.h"

#include <QtTest>

#include <cmath>
#include <deque>
#include <memory>

namespace {

// A port whose far end is the simulator, on a virtual clock: a read that waits for bytes due
// within its time-out takes them at once and moves the clock to their time.
class TSimTestPort : public IBytePort {
public:
    // Only a reference to the simulator is kept, so the simulator must outlive the port.
    explicit TSimTestPort(TSimulator& sim) : FSim(sim) {}

    // Drops every queued reply, also one whose time has not come yet, so a late answer cannot be
    // taken for the answer to the next request.
    bool PurgeInput() override {
        FPending.clear();
        return !FSim.PortLost();
    }
    bool PurgeAll() override { return PurgeInput(); }
    // Replies are worked out during the write but only queued with their due times; ReadSome hands
    // them over. An incomplete frame stays in the assembler until a later write completes it.
    std::int64_t Write(const std::uint8_t* data, std::size_t count) override {
        if (FSim.PortLost()) {
            return -1;
        }
        FAssembler.Feed(data, count, FNow);
        TBytes frame;
        while (FAssembler.Next(frame)) {
            // Each chunk's delay counts from the chunk before it, so the due times add up: at time
            // 0, chunks with delays 0 and 30 fall due at 0 and 30 ms.
            std::int64_t at = FNow;
            for (const TSimChunk& chunk : FSim.HandleRequest(frame.data(), frame.size(), FNow)) {
                at += chunk.DelayBeforeMs;
                FPending.push_back({at, chunk.Bytes});
            }
        }
        // Asked again after the frames are handled, because handling one of them may be what loses
        // the port.
        return FSim.PortLost() ? -1 : static_cast<std::int64_t>(count);
    }
    std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) override {
        if (FSim.PortLost()) {
            return -1;
        }
        // Bytes due exactly at the end of the time-out still count as in time. When nothing comes,
        // the clock moves on by the whole time-out, so the caller sees it expire without any real
        // waiting.
        if (FPending.empty() || FPending.front().At > FNow + timeoutMs) {
            FNow += timeoutMs;
            return 0;
        }
        // Bytes that were due earlier must not turn the clock back, hence the later of the two
        // times.
        FNow = std::max(FNow, FPending.front().At);
        std::size_t taken = 0;
        // Only chunks due by now go into this read. A chunk due later is left for the next call,
        // which is how a pause inside a reply becomes visible to the reader.
        while (!FPending.empty() && FPending.front().At <= FNow && taken < maxCount) {
            TBytes& bytes = FPending.front().Bytes;
            const std::size_t n = std::min(maxCount - taken, bytes.size());
            std::copy_n(bytes.begin(), n, buffer + taken);
            taken += n;
            // When the buffer is smaller than the chunk, the unread rest stays at the front of the
            // queue with its old due time.
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            if (bytes.empty()) {
                FPending.pop_front();
            }
        }
        return static_cast<std::int64_t>(taken);
    }
    std::int64_t NowMs() override { return FNow; }
    void SleepMs(int ms) override { FNow += ms; }
    // The directly wired line: 2 ms between bytes, 100 ms + 1 ms per byte in all.
    int IntervalTimeoutMs() const override { return 2; }
    // For 10 requested bytes this gives 110 ms, counted on the virtual clock.
    int TotalTimeoutMs(std::size_t bytesRequested) const override {
        return 100 + static_cast<int>(bytesRequested);
    }

private:
    // One chunk on its way to the reader; At is an absolute time on the port's own clock, not a
    // delay.
    struct TDue {
        std::int64_t At;
        TBytes Bytes;
    };
    TSimulator& FSim;
    TSimFrameAssembler FAssembler{0};
    std::deque<TDue> FPending;
    // Moved only by ReadSome and SleepMs. Write uses it to time requests and replies but leaves it
    // as it is.
    std::int64_t FNow = 0;
};

// One line and one framing: direct to the test scenario's line modules, or through its
// controller.
struct TLine {
    // The flag picks the framing only. TestScenario holds both the line modules and the
    // controller, so the same simulator serves either kind of request.
    explicit TLine(bool throughController, const TSimScenario& scenario = TestScenario())
        : Sim(scenario), Port(Sim) {
        if (throughController) {
            Transaction = std::make_unique<TThroughZkdConnectModuleTransaction>();
        } else {
            Transaction = std::make_unique<TDirectConnectModuleTransaction>();
        }
    }

    // The communicator's part of one command.
    void Run(TModuleCommandBase& command, std::uint8_t address) {
        // The order matters: FillRequest needs the prepared command and puts its data into the
        // transaction, and the length it returns goes into BuildRequest. Everything runs
        // synchronously, so a test can read the command's result fields as soon as Run returns.
        command.Address = address;
        command.Prepare(false);
        const std::uint8_t length = command.FillRequest(*Transaction);
        // The callback refers to the caller's command, which therefore has to live until the
        // completion is dispatched below. The next Run puts its own callback in place.
        Transaction->SetCallbacks(
            [&command](TRSCommTransaction& done) { command.OnTransactionDone(done); }, [] {});
        Transaction->BuildRequest(command.Address, command.NoReply, command.GetCommandNumber(),
                                  length);
        Transaction->RunExchange(Port);
        Transaction->DispatchCompletion();
    }

    // Must stay declared before Port: members are built in this order and destroyed in reverse,
    // and Port holds a reference to Sim.
    TSimulator Sim;
    TSimTestPort Port;
    std::unique_ptr<TRSCommTransaction> Transaction;
};

// Module address of TestModule on each line.
std::uint8_t TestAddress(bool throughController) {
    // TestScenario puts TestModule at 2 on the line and a copy of it, with serial INT01, at 1
    // behind the controller.
    return throughController ? 1 : 2;
}

// Command 1 is the pressure read that faults() sends, so the fault meets exactly the request under
// test.
TSimFault Fault(TSimFaultKind kind) {
    TSimFault fault;
    fault.Kind = kind;
    fault.Command = 1;
    return fault;
}

} // namespace

// Most expectations are the same for both framings, which is why the tests take the line as a
// column. Only controllerFaults is tied to the controller and portLost to the direct line.
class TstSimCommands : public QObject {
    Q_OBJECT

private slots:
    void readsEverything_data();
    void readsEverything();
    void userCorrection_data();
    void userCorrection();
    void refusals_data();
    void refusals();
    void faults_data();
    void faults();
    void controllerFaults_data();
    void controllerFaults();
    void portLost();
};

// userCorrection_data and refusals_data call this too, so a column or row added here reaches all
// three tests.
void TstSimCommands::readsEverything_data() {
    QTest::addColumn<bool>("throughController");
    QTest::newRow("direct") << false;
    QTest::newRow("through the controller") << true;
}

// One line serves the whole test and the module keeps its state between commands. The pressure in
// range 0 must be read before the active range changes, and the reset comes last because the
// module then reports itself starting.
void TstSimCommands::readsEverything() {
    QFETCH(bool, throughController);
    TLine line(throughController);
    const std::uint8_t address = TestAddress(throughController);

    TModCmd0_ReadInfo info;
    line.Run(info, address);
    QCOMPARE(info.Result, trOk);
    QCOMPARE(info.ResponseCode, std::uint8_t{0});
    // The serial shows which module answered: both have the same data otherwise, so a request that
    // reached the wrong one would be noticed here.
    QCOMPARE(info.Serial, std::string(throughController ? "INT01" : "12345"));
    QCOMPARE(info.RangeCount, std::uint8_t{2});
    QCOMPARE(info.ModType, std::uint8_t{1});
    QCOMPARE(info.HardRevMajor, std::uint8_t{2});
    QCOMPARE(info.HardRevMinor, std::uint8_t{1});
    QCOMPARE(info.SoftRevMajor, std::uint8_t{1});
    QCOMPARE(info.SoftRevMinor, std::uint8_t{3});
    QCOMPARE(info.Accuracy, 0.5f);

    TModCmd14_ReadRangeInfo range;
    // Range indexes count from 0, so 1 is the second range, 0..1 in units code 1.
    range.RangeIndex = 1;
    line.Run(range, address);
    QCOMPARE(range.Result, trOk);
    QCOMPARE(range.UnitsCode, std::uint8_t{1});
    QCOMPARE(range.RangeUrv, 1.0f);
    QCOMPARE(range.RangeLrv, 0.0f);

    // The general cells, and every protected cell with its check byte.
    TModCmd140_ReadEeprom read;
    read.Page = kGeneralDataPage;
    for (const TModuleCell& cell : kGeneralCells) {
        read.MemAddress = cell.Address;
        read.Length = cell.ReadLength();
        line.Run(read, address);
        QCOMPARE(read.Result, trOk);
        QCOMPARE(read.Data().size(), std::size_t{cell.ReadLength()});
        if (cell.HasChecksum) {
            // The check byte follows the data directly: for a cell of Length 4 it is computed over
            // bytes 0 to 3 and compared with byte 4. ReadLength therefore has to include it.
            QCOMPARE(ModuleDataChecksum(read.Data().data(), cell.Length), read.Data()[cell.Length]);
        }
    }
    // Still on the general page left over from the loop; these ten bytes hold the module's name.
    read.MemAddress = 12;
    read.Length = 10;
    line.Run(read, address);
    QCOMPARE(read.GetText(0, 10), std::string("Тест"));
    // TestModule has two ranges, and their cells are read from pages 0 and 1.
    for (std::uint8_t page = 0; page < 2; ++page) {
        read.Page = page;
        for (const TModuleCell& cell : kRangeFloatCells) {
            read.MemAddress = cell.Address;
            read.Length = cell.ReadLength();
            line.Run(read, address);
            QCOMPARE(read.Result, trOk);
            if (cell.HasChecksum) {
                QCOMPARE(ModuleDataChecksum(read.Data().data(), cell.Length),
                         read.Data()[cell.Length]);
            }
        }
        read.MemAddress = TUserCorrectionRecord::Address;
        read.Length = TUserCorrectionRecord::ReadLength();
        line.Run(read, address);
        // The record is a two-byte word and a six-byte time stamp, 8 bytes in all, so its check
        // byte sits at index 8.
        QCOMPARE(ModuleDataChecksum(read.Data().data(), 8), read.Data()[8]);
    }

    TModCmd48_ReadAddStatus status;
    line.Run(status, address);
    // The two bytes differ, so a swapped order would read 0x0201 and fail.
    QCOMPARE(status.AddStatus, std::uint16_t{0x0102});

    TModCmd34_SetPressureAveraging averaging;
    averaging.Averaging = 1000;
    line.Run(averaging, address);
    QCOMPARE(averaging.Result, trOk);

    TModCmd1_ReadPressure pressure;
    line.Run(pressure, address);
    QCOMPARE(pressure.Result, trOk);
    QCOMPARE(pressure.UnitsCode, std::uint8_t{0});
    QCOMPARE(pressure.Pressure, 50.0f);

    TModCmd35_SetActiveRange active;
    active.RangeIndex = 1;
    line.Run(active, address);
    QCOMPARE(active.Result, trOk);
    line.Run(pressure, address);
    QCOMPARE(pressure.UnitsCode, std::uint8_t{1});
    // The expected value comes from the program's own conversion, so both sides round alike; 50
    // kPa is 0.05 MPa.
    QCOMPARE(pressure.Pressure, ConvertPressure(50.0f, 0, 1));

    // Reset: the answer comes, then the module reports itself starting.
    TModCmd42_ResetDevice reset;
    line.Run(reset, address);
    QCOMPARE(reset.Result, trOk);
    line.Run(pressure, address);
    // TestModule gives two start-up readings after a reset, and this is the first of them.
    QVERIFY(IsStarting(pressure.DeviceStatus));
}

void TstSimCommands::userCorrection_data() {
    readsEverything_data();
}

// The sequence of a code != 0 module: unlock, correct, read back the record.
void TstSimCommands::userCorrection() {
    QFETCH(bool, throughController);
    TLine line(throughController);
    const std::uint8_t address = TestAddress(throughController);

    TModCmd129_UserCalibration correction;
    correction.OperationId = coSlope;
    correction.NewCoefficient = 1.002f;
    correction.Second = 10;
    correction.Minute = 20;
    correction.Hour = 8;
    correction.Day = 4;
    correction.Month = 7;
    correction.Year = 25;
    line.Run(correction, address);
    // Refused while the module is locked: the module did answer, hence a device error with code 16
    // and not a communication failure.
    QCOMPARE(correction.Result, trDeviceError);
    QCOMPARE(correction.ResponseCode, std::uint8_t{16});

    // The program's built-in code is acknowledged, but the simulated module keeps its own.
    TModCmd128_UnlockDevice unlock;
    line.Run(unlock, address);
    QCOMPARE(unlock.Result, trOk);
    // The accepted unlock proves nothing by itself. Only the correction shows whether the code was
    // the module's own, and it is still refused with 16.
    line.Run(correction, address);
    QCOMPARE(correction.ResponseCode, std::uint8_t{16});
    unlock.UnlockCode = SimDefaultUnlockCode;
    line.Run(unlock, address);
    QCOMPARE(unlock.Result, trOk);
    line.Run(correction, address);
    QCOMPARE(correction.Result, trOk);

    TModCmd140_ReadEeprom read;
    read.Page = 0;
    read.MemAddress = TUserCorrectionRecord::Address;
    read.Length = TUserCorrectionRecord::ReadLength();
    line.Run(read, address);
    // Two refused corrections and one accepted one leave the word at 1, so a refusal must not
    // touch the record.
    QCOMPARE(read.GetWord(0), std::uint16_t{1});
    TModTimeStamp stamp{};
    QVERIFY(read.GetTimeStamp(2, stamp));
    // The fields run from second to year, in the order the correction was given them: 10 s, 20
    // min, 8 h, day 4, month 7, year 25.
    QCOMPARE(stamp, (TModTimeStamp{10, 20, 8, 4, 7, 25}));
    QCOMPARE(ModuleDataChecksum(read.Data().data(), 8), read.Data()[8]);
    read.MemAddress = kGainCell.Address;
    read.Length = kGainCell.Length;
    line.Run(read, address);
    QCOMPARE(read.GetFloat(0), 1.002f);

    TModCmd1_ReadPressure pressure;
    line.Run(pressure, address);
    // The new gain acts on the very next reading: 1.002 times 50 gives about 50.1, multiplied as
    // floats here so that the rounding matches.
    QCOMPARE(pressure.Pressure, 1.002f * 50.0f);

    // A memory write needs the unlock as well on this family; it is still in force.
    TModCmd141_WriteEeprom write;
    write.Page = 0;
    write.MemAddress = kGainCell.Address;
    write.SetLength(4);
    // The bit pattern of the float 1.0. Writing it over the gain takes the reading from 50.1 back
    // to 50, which shows that a raw memory write takes effect like a correction.
    write.SetDWord(0, 0x3F800000u); // 1.0
    line.Run(write, address);
    QCOMPARE(write.Result, trOk);
    line.Run(pressure, address);
    QCOMPARE(pressure.Pressure, 50.0f);
}

void TstSimCommands::refusals_data() {
    readsEverything_data();
}

void TstSimCommands::refusals() {
    QFETCH(bool, throughController);
    TLine line(throughController);
    const std::uint8_t address = TestAddress(throughController);

    // 50 kPa is far beyond what a zeroing may take away.
    TModCmd43_SetOffset zeroing;
    zeroing.RefPressure = 0.0f;
    line.Run(zeroing, address);
    QCOMPARE(zeroing.Result, trDeviceError);
    QCOMPARE(zeroing.ResponseCode, std::uint8_t{3});

    TModCmd14_ReadRangeInfo range;
    // The module has ranges 0 and 1 only, so index 5 is refused, with a code other than that of
    // the zeroing.
    range.RangeIndex = 5;
    line.Run(range, address);
    QCOMPARE(range.Result, trDeviceError);
    QCOMPARE(range.ResponseCode, std::uint8_t{2});
}

void TstSimCommands::faults_data() {
    QTest::addColumn<bool>("throughController");
    QTest::addColumn<TSimFault>("fault");
    // Result and code travel as plain int, which needs no metatype of its own; faults() converts
    // the command's fields to match.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");

    for (bool through : {false, true}) {
        const char* line = through ? "controller: " : "direct: ";
        // The line's name goes in front because both passes of the loop add the same rows, and the
        // names should tell them apart.
        const auto row = [line](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString::fromLatin1(line) + QLatin1String(name)));
        };
        TSimFault split = Fault(TSimFaultKind::SplitReply);
        split.PauseMs = 30; // far above the 2 ms gap: the byte count keeps the read going
        row("split reply") << through << split << int{trOk} << 0;
        TSimFault late = Fault(TSimFaultKind::Delay);
        // The two pauses bracket the reply time-out: after 150 ms the answer is still accepted,
        // after 500 ms the command has given up. The row stores a copy of the fault, so the
        // variable can be changed for the next one.
        late.PauseMs = 150;
        row("late within the time-out") << through << late << int{trOk} << 0;
        late.PauseMs = 500;
        row("too late") << through << late << int{trNoReply} << 0;
        row("bad check byte") << through << Fault(TSimFaultKind::BadCheckByte)
                              << int{trBadCheckByte} << 0;
        row("wrong address") << through << Fault(TSimFaultKind::WrongAddress) << int{trBadFrame}
                             << 0;
        TSimFault garbage = Fault(TSimFaultKind::GarbagePrefix);
        // Two stray bytes ahead of the frame make the whole reply a bad frame; the framing is not
        // expected to search on for the real start.
        garbage.Garbage = Hex("00 FF");
        row("garbage first") << through << garbage << int{trBadFrame} << 0;
        TSimFault refuse = Fault(TSimFaultKind::Refuse);
        // The module's own refusal code must arrive unchanged through either framing.
        refuse.Code = 64;
        row("refusal 64") << through << refuse << int{trDeviceError} << 64;
    }
    // Silence is the one fault whose result depends on the line. Directly nobody answers and the
    // time-out runs out; behind the controller, the controller itself answers for the module with
    // 137, which is 128 + 9 as in controllerFaults_data.
    QTest::newRow("direct: silence")
        << false << Fault(TSimFaultKind::Silence) << int{trNoReply} << 0;
    QTest::newRow("controller: silent module")
        << true << Fault(TSimFaultKind::Silence) << int{trDeviceError} << 137;
}

Q_DECLARE_METATYPE(TSimFault)

void TstSimCommands::faults() {
    QFETCH(bool, throughController);
    QFETCH(TSimFault, fault);
    QFETCH(int, result);
    QFETCH(int, code);
    TSimScenario scenario = TestScenario();
    scenario.Faults = {fault};
    TLine line(throughController, scenario);
    TModCmd1_ReadPressure pressure;
    // Several rows expect code 0 although no usable reply arrives, so the field needs a known
    // value beforehand.
    pressure.ResponseCode = 0;
    line.Run(pressure, TestAddress(throughController));
    QCOMPARE(int{pressure.Result}, result);
    QCOMPARE(int{pressure.ResponseCode}, code);
    if (result == trOk) {
        QCOMPARE(pressure.Pressure, 50.0f);
    }
}

// A known controller fault becomes 128 plus its code: 5 gives 133 and 0x40 (64) gives 192. This
// keeps it apart from a module's own refusal, where 64 stays 64. A code that is not known becomes
// 255.
void TstSimCommands::controllerFaults_data() {
    QTest::addColumn<int>("faultCode");
    QTest::addColumn<int>("code");
    QTest::newRow("5") << 5 << 133;
    QTest::newRow("6") << 6 << 134;
    QTest::newRow("9") << 9 << 137;
    QTest::newRow("0x40") << 0x40 << 192;
    QTest::newRow("7 is not one of the known") << 7 << 255;
}

void TstSimCommands::controllerFaults() {
    QFETCH(int, faultCode);
    QFETCH(int, code);
    TSimScenario scenario = TestScenario();
    scenario.Controller.FaultCode = static_cast<std::uint8_t>(faultCode);
    TLine line(true, scenario);
    TModCmd0_ReadInfo info;
    line.Run(info, 1);
    QCOMPARE(info.Result, trDeviceError);
    QCOMPARE(int{info.ResponseCode}, code);
}

void TstSimCommands::portLost() {
    TSimScenario scenario = TestScenario();
    // The first exchange must still complete; the port is gone for the second.
    scenario.PortLostAfterFrames = 1;
    TLine line(false, scenario);
    TModCmd1_ReadPressure pressure;
    line.Run(pressure, 2);
    QCOMPARE(pressure.Result, trOk);
    line.Run(pressure, 2);
    // Both purge and write fail on a lost port, and either result is accepted, so the test does
    // not depend on which of them the transaction meets first.
    QVERIFY(pressure.Result == trWriteError || pressure.Result == trPortError);
}

// No application object is needed, since time is virtual and nothing waits for an event loop. The
// moc include below is required because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TstSimCommands)
#include "tst_simcommands.moc"
