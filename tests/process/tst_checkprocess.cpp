// The measurement process over the simulated line: start-up sequence, polling and the
// evaluation of readings, stop and failure paths, zeroing and both kinds of user correction.

#include "comm/BytePort.h"
#include "comm/RSCommTransaction.h"
#include "module/ModuleData.h"
#include "process/CheckProcess.h"
#include "props/GeneralError.h"
#include "resources/StringTable.h"
#include "support/ProcessHarness.h"

#include <QtTest>

#include <cstring>
#include <deque>
#include <map>

// QTest columns of these types need them registered, and the macro works at global scope only, so
// it stands before the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

using Bytes = std::vector<std::uint8_t>;

// A -04 module at address 2 with two kPa ranges, readings without noise and a status that
// changes only when a test says so.
TSimModuleSpec PlainModule(std::uint8_t devType) {
    // Many tests lean on these numbers. User and factory coefficients differ, so mixing them up
    // shows, and values such as 0.125 and 0.75 are exact in binary. The two ranges differ in
    // limits and correction count, so that a wrong range index is noticed. A count of 4 makes the
    // next correction number 5.
    TSimModuleSpec m;
    m.Address = 2;
    m.Serial = "0412345";
    m.DevType = devType;
    TSimRangeSpec r0;
    r0.Urv = 250.0f;
    r0.Lrv = -100.0f;
    r0.Zero = 0.0f;
    r0.Gain = 1.0f;
    r0.FactoryZero = 0.125f;
    r0.FactoryGain = 0.75f;
    r0.UserCorrectionCount = 4;
    r0.UserCorrectionTime = {1, 2, 3, 4, 5, 24};
    TSimRangeSpec r1 = r0;
    r1.Urv = 50.0f;
    r1.Lrv = -50.0f;
    r1.Gain = 1.0f;
    r1.FactoryGain = 1.0f;
    r1.UserCorrectionCount = 0;
    m.Ranges = {r0, r1};
    m.CurrentRange = 0;
    // The code the process sends unless it is given another (the simulator's own differs).
    m.UnlockCode = TModCmd128_UnlockDevice::DefaultUnlockCode;
    m.Pressure.Level = 20.0;
    // Without starting readings the very first poll finds the module sound. Tests that need
    // another state set it themselves before the run.
    m.StartingReadingsAtStart = 0;
    m.StartingReadingsAfterReset = 0;
    // 0x1234 is 4660 in decimal, the text startUpSequence expects in the store for modules that
    // are asked with command 48.
    m.ExtendedStatus = 0x1234;
    return m;
}

TSimScenario WithModule(const TSimModuleSpec& m) {
    TSimScenario s;
    s.Modules = {m};
    return s;
}

// One frame the module received, reduced to the command number and its data bytes; address, count
// and check byte are stripped.
struct TRequest {
    int Command = -1;
    Bytes Data;
};

// A copy of what was true at the moment of one report. Running, the timer and the status text
// change again soon after, so they have to be captured inside the callback.
struct TReport {
    int Event;
    std::uint32_t Mask;
    int Notice;
    bool Running;
    bool TimerEnabled;
    std::string ProcessStatus;
};

// Command data carries floats high byte first: 41 A0 00 00 is 20. The caller must make sure that
// four bytes exist from the given position.
float BigFloat(const Bytes& b, std::size_t at) {
    const std::uint32_t bits = (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
                               (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

Bytes LittleFloat(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
            std::uint8_t(bits >> 24)};
}

// The check byte is computed before it is appended, so it covers the payload alone. Four bytes
// become five and the eight-byte correction record becomes nine, the lengths seen in the memory
// commands.
Bytes WithChecksum(Bytes b) {
    b.push_back(ModuleDataChecksum(b.data(), b.size()));
    return b;
}

float FloatOfBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Used where == on floats or a comparison of texts would be too lenient, as in
// slopeKeepsItsExactBits.
std::uint32_t BitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The text the store holds for a float.
std::string FloatText(float f) {
    // Expected texts come from the store's own formatting through a throw-away store, so the tests
    // do not repeat its number format. The text is copied out before that store goes away.
    TPropertiesManager p;
    p.SetFloat("x", f);
    return *p.GetString("x");
}

// One measurement run: harness, a process on a manual timer and the harness clock, every
// request the module received and every report.
class TCheckRun {
public:
    explicit TCheckRun(const TSimModuleSpec& module) : TCheckRun(WithModule(module)) {}
    // The raw timer pointer is kept for the tests while the unique_ptr hands ownership to the
    // process. The pointer is valid as long as Check lives.
    explicit TCheckRun(const TSimScenario& scenario)
        : H(scenario, 2), Timer(new TManualProcessTimer),
          Check(&H.Store, std::unique_ptr<IProcessTimer>(Timer), &H.Clock) {
        // The lambda keeps this, so a run must stay at its address while the harness can deliver
        // frames.
        H.WithSimulator([this](TSimulator& sim) {
            sim.SetFrameLog([this](TSimDirection d, const Bytes& f) {
                // Direct request: 02 address command count data.. check byte.
                if (d != TSimDirection::Request || f.size() < 5)
                    return;
                // The frame 02 02 23 01 01 plus check byte is kept as command 35 with the data
                // {1}: four leading bytes and the last one are dropped.
                Requests.push_back({f[2], Bytes(f.begin() + 4, f.end() - 1)});
            });
        });
        // The store describes the first module of the scenario, so the scenario needs at least
        // one.
        const TSimModuleSpec& m = scenario.Modules.front();
        // What the information reading left in the store.
        H.Store.SetString("Module.GeneralInfo:Serial", m.Serial);
        H.Store.SetUnsigned("Module.GeneralInfo:DevType", m.DevType);
        H.Store.SetUnsigned("Module.GeneralInfo:CurrRangeIndex", m.CurrentRange);
        for (std::size_t i = 0; i < m.Ranges.size(); ++i) {
            const TSimRangeSpec& r = m.Ranges[i];
            // Store keys number the ranges from 1 while the module and its commands count from 0.
            // Confusing the two would read or correct the neighbouring range.
            const unsigned n = unsigned(i + 1);
            // SetExactFloat preserves the bits beyond the seven-digit text. With plain SetFloat
            // the process could send a slope slightly different from the one the module uses.
            H.Store.SetExactFloat(RangeKey(n, "Zero"), r.Zero);
            H.Store.SetExactFloat(RangeKey(n, "Gain"), r.Gain);
            H.Store.SetExactFloat(RangeKey(n, "FactoryGain"), r.FactoryGain);
            H.Store.SetInt(RangeKey(n, "FactoryGain_ValidFlag"), 1);
            H.Store.SetExactFloat(RangeKey(n, "FactoryZero"), r.FactoryZero);
            H.Store.SetInt(RangeKey(n, "FactoryZero_ValidFlag"), 1);
            H.Store.SetUnsigned(RangeKey(n, "UserCalibrationCount"), r.UserCorrectionCount);
            H.Store.SetInt(RangeKey(n, "UserCalibrationInfo_ValidFlag"), 1);
        }
        // What the measurement tab writes before a start.
        H.Store.SetUnsigned("ModuleCheck.Config:ModRangeIndex", m.CurrentRange);
    }

    // Starts the process for the module at address 2. Nothing is sent yet: the first command waits
    // for a tick.
    void Start() {
        Check.Start(2, &H.Comm, H.Transaction(),
                    [this](TCheckProcess& p, TProcessEvent e, std::uint32_t& mask, int notice) {
                        // The report is recorded before OnReport runs, so that a test hook acting
                        // on the process cannot change what was noted. The mask arrives by
                        // reference, but this handler leaves it as it is.
                        Reports.push_back(
                            {int(e), mask, notice, p.Running(), Timer->Enabled(), Text(kStatus)});
                        if (OnReport)
                            OnReport(p, e, notice);
                    });
    }
    bool Tick() { return H.Tick(*Timer); }
    // Ticks until the first reading has been evaluated.
    bool RunToPolling() {
        // Six ticks are more than any start-up here needs: polling begins on the third tick, or on
        // the fourth when command 34 is part of the sequence. A run that ends early makes Tick or
        // the loop give up, and the caller sees false.
        for (int i = 0; i < 6; ++i) {
            if (!Tick())
                return false;
            // Stage 12 is where the process rests after a completed poll, so reaching it means
            // that a reading was evaluated and reported.
            if (Check.Stage() == 12)
                return true;
        }
        return false;
    }
    std::string Text(const std::string& key) const {
        const std::string* v = H.Store.GetString(key);
        // The marker keeps a missing key apart from a key holding an empty text, which some
        // reports do produce.
        return v ? *v : std::string("<absent>");
    }
    // Command numbers, the transaction's own repeats of one exchange folded into one.
    std::vector<int> Exchanges() const {
        // Folds runs of equal commands, so 0, 35, 35, 35 gives 0, 35. Real polls in a row fold as
        // well; use Commands where the number of polls matters.
        std::vector<int> c;
        for (const TRequest& r : Requests)
            if (c.empty() || c.back() != r.Command)
                c.push_back(r.Command);
        return c;
    }
    // Tests take Requests.size() before an action and pass it here, which yields just the commands
    // that action caused.
    std::vector<int> Commands(std::size_t from = 0) const {
        std::vector<int> c;
        for (std::size_t i = from; i < Requests.size(); ++i)
            c.push_back(Requests[i].Command);
        return c;
    }
    void SetModule(const std::function<void(TSimModule&)>& f) {
        // Changes the simulated module behind the process's back. The process learns of it from
        // its next reading, as it would with a real module.
        H.WithSimulator([&](TSimulator& sim) { f(*sim.LineModule(2)); });
    }
    void SetLevel(double kPa) {
        SetModule([&](TSimModule& m) {
            // Installs a fresh pressure model, so anything but the level returns to its default.
            TSimPressureModel p;
            p.Level = kPa;
            m.SetPressureModel(p);
        });
    }
    // Looks straight into the simulated cells, without a command on the line, so the check does
    // not disturb the request log. The page is the range index counted from 0.
    float StoredFloat(std::uint8_t page, std::uint8_t address) {
        float f = 0;
        H.WithSimulator(
            [&](TSimulator& sim) { f = sim.LineModule(2)->StoredFloat(page, address); });
        return f;
    }
    const TReport& Last() const { return Reports.back(); }

    static inline const std::string kStatus = "ModuleCheck.Data:ProcessStatus";
    static inline const std::string kPressure = "ModuleCheck.Data:CurrentPressure";

    // The order of these members matters. Check is built last because it takes the store and clock
    // from H and the timer from Timer, and it is destroyed before H, while those are still there.
    TProcessHarness H;
    TManualProcessTimer* Timer; // owned by Check
    TCheckProcess Check;
    std::vector<TRequest> Requests;
    std::vector<TReport> Reports;
    std::function<void(TCheckProcess&, TProcessEvent, int)> OnReport;
};

// A line that answers from a table, command number → status byte, response code and data,
// for replies the simulator never gives. Runs on the worker thread; no clock.
class TTablePort : public IBytePort {
public:
    // Status and response code default to 0, an accepted command with no status bits set, so most
    // table entries need only their data.
    struct TReply {
        std::uint8_t Status = 0;
        std::uint8_t Code = 0;
        Bytes Data;
    };
    explicit TTablePort(std::map<int, TReply> table) : FTable(std::move(table)) {}

    bool PurgeInput() override { return true; }
    bool PurgeAll() override { return true; }
    std::int64_t Write(const std::uint8_t* data, std::size_t count) override {
        // Each request discards an unread answer to the previous one, so a late byte cannot be
        // taken for part of the new reply.
        FPending.clear();
        // Byte 2 of a request is the command number. A frame shorter than five bytes has no room
        // for a complete request and is met with silence.
        const auto it = count >= 5 ? FTable.find(data[2]) : FTable.end();
        if (it == FTable.end())
            return std::int64_t(count); // silence
        const TReply& r = it->second;
        // The count byte covers status, code and data, hence the + 2. The reply to command 35 with
        // one data byte 0 is 06 02 23 03 00 00 00 and its check byte, which is computed over
        // everything before it.
        Bytes frame{0x06, data[1], data[2], std::uint8_t(r.Data.size() + 2), r.Status, r.Code};
        frame.insert(frame.end(), r.Data.begin(), r.Data.end());
        frame.push_back(TRSCommTransaction::CheckByte(frame.data(), frame.size()));
        FPending.assign(frame.begin(), frame.end());
        return std::int64_t(count);
    }
    std::int64_t ReadSome(std::uint8_t* buffer, std::size_t maxCount, int timeoutMs) override {
        if (FPending.empty()) {
            // Waiting costs no real time: an empty read moves the port's own clock on by the
            // timeout and returns 0. Were the clock to stand still, a caller waiting for silence
            // to time out would loop forever.
            FNow += timeoutMs;
            return 0;
        }
        std::size_t n = 0;
        // Hands out as much as fits and keeps the rest for the next call, so a reader may collect
        // a frame in pieces.
        while (n < maxCount && !FPending.empty()) {
            buffer[n++] = FPending.front();
            FPending.pop_front();
        }
        return std::int64_t(n);
    }
    std::int64_t NowMs() override { return FNow; }
    void SleepMs(int ms) override { FNow += ms; }
    int IntervalTimeoutMs() const override { return 2; }
    int TotalTimeoutMs(std::size_t) const override { return 100; }

private:
    std::map<int, TReply> FTable;
    std::deque<std::uint8_t> FPending;
    std::int64_t FNow = 0;
};

// The counterpart of BigFloat, for building replies and expected command data.
Bytes BigFloatBytes(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {std::uint8_t(bits >> 24), std::uint8_t(bits >> 16), std::uint8_t(bits >> 8),
            std::uint8_t(bits)};
}

// The six bytes run from second to year, with the year counted from 2000 so that it fits one byte:
// 2024 is stored as 24. Tests index the stamp directly, with 1 for the minute and 5 for the year.
TModTimeStamp StampOf(TDateTime t) {
    const TDateTimeParts p = DecodeDateTime(t);
    return {std::uint8_t(p.Second), std::uint8_t(p.Minute), std::uint8_t(p.Hour),
            std::uint8_t(p.Day),    std::uint8_t(p.Month),  std::uint8_t(p.Year - 2000)};
}

} // namespace

class TestCheckProcess : public QObject {
    Q_OBJECT

private slots:
    void missingCollaborators();
    void correctionMethods();
    void startUpSequence_data();
    void startUpSequence();
    void startWhileRunningDoesNothing();
    void statusByte_data();
    void statusByte();
    void noticeOncePerStateChange();
    void filterWindow_data();
    void filterWindow();
    void portGoneEndsRun();
    void unitConversion_data();
    void unitConversion();
    void unknownUnitGivesZero_data();
    void unknownUnitGivesZero();
    void ticksWhileCommandOutstanding();
    void wrongModule();
    void failures_data();
    void failures();
    void stopWhileFaulty();
    void stopBeforePolling();
    void restartAfterEnd();
    void zeroing_data();
    void zeroing();
    void zeroingRefused_data();
    void zeroingRefused();
    void requestDroppedWithoutPressure_data();
    void requestDroppedWithoutPressure();
    void becomingSoundDropsRequests();
    void requestsDoNotOutliveTheRun_data();
    void requestsDoNotOutliveTheRun();
    void slopeCorrectionWritesMemory_data();
    void slopeCorrectionWritesMemory();
    void slopeKeepsItsExactBits_data();
    void slopeKeepsItsExactBits();
    void zeroOffsetCorrectionOfFamily0DoesNothing();
    void correctionThroughModule_data();
    void correctionThroughModule();
    void correctionRefused_data();
    void correctionRefused();
    void reReadWithBadCheckByte();
    void failureDuringCorrectionEndsRun();
    void correctionDoneIsReported_data();
    void correctionDoneIsReported();
};

// A missing store is refused by the constructor, a missing communicator or transaction by Start.
// Each has its own message, compared letter for letter as UTF-8, because the text reaches the
// operator.
void TestCheckProcess::missingCollaborators() {
    try {
        TCheckProcess p(nullptr, std::make_unique<TManualProcessTimer>());
        QFAIL("no exception");
    } catch (const EGeneralError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString("Не инициализирован объект менеджера данных для процесса."));
    }
    TCheckRun run(PlainModule(0x00));
    const auto handler = [](TCheckProcess&, TProcessEvent, std::uint32_t&, int) {};
    try {
        run.Check.Start(2, nullptr, run.H.Transaction(), handler);
        QFAIL("no exception");
    } catch (const EGeneralError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString("Не инициализирован объект коммуникатора COM-порта."));
    }
    try {
        run.Check.Start(2, &run.H.Comm, nullptr, handler);
        QFAIL("no exception");
    } catch (const EGeneralError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString("Не инициализирован объект транзакции."));
    }
    // A refused Start must leave nothing half begun: no run and no ticking timer. Otherwise a
    // later tick would work with a communicator that was never supplied.
    QVERIFY(!run.Check.Running());
    QVERIFY(!run.Timer->Enabled());
    // The default unlock code is the command's; the setter replaces it.
    QCOMPARE(run.Check.UnlockCode(), TModCmd128_UnlockDevice::DefaultUnlockCode);
    run.Check.SetUnlockCode(0x01020304u);
    QCOMPARE(run.Check.UnlockCode(), 0x01020304u);
}

void TestCheckProcess::correctionMethods() {
    // The stale entry shows that the list is replaced and not appended to, as the size of 2
    // confirms.
    std::vector<std::string> list{"stale"};
    TCheckProcess::GetCorrectionMethods(list);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(list[0]), QString("Мастер выполнения польз. коррекции"));
    QCOMPARE(QString::fromStdString(list[1]), QString("Ввод коэффициента коррекции"));
}

// The rows vary two independent things. A family code adds command 34 and with it one more tick
// before polling. Clear low bits add command 48 ahead of every reading and bit 0x08 to the mask,
// so 0x1F stands against 0x17. The second poll repeats its commands but none of the start-up.
void TestCheckProcess::startUpSequence_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<std::vector<int>>("commands"); // up to and including the second poll
    QTest::addColumn<int>("ticksToPoll");
    QTest::addColumn<int>("pollMask");
    QTest::newRow("family 0, low bits clear")
        << 0x00 << std::vector<int>{0, 35, 48, 1, 48, 1} << 3 << 0x1F;
    QTest::newRow("family 0, low bits set") << 0x01 << std::vector<int>{0, 35, 1, 1} << 3 << 0x17;
    QTest::newRow("0x10") << 0x10 << std::vector<int>{0, 35, 34, 48, 1, 48, 1} << 4 << 0x1F;
    QTest::newRow("0x11") << 0x11 << std::vector<int>{0, 35, 34, 1, 1} << 4 << 0x17;
}

void TestCheckProcess::startUpSequence() {
    QFETCH(int, devType);
    QFETCH(std::vector<int>, commands);
    QFETCH(int, ticksToPoll);
    QFETCH(int, pollMask);
    TSimModuleSpec m = PlainModule(std::uint8_t(devType));
    TCheckRun run(m);
    // The module starts on range 0 and the configuration asks for range 1, so the data of command
    // 35 and the recorded index both have to change.
    run.H.Store.SetUnsigned("ModuleCheck.Config:ModRangeIndex", 1);

    run.Start();
    QVERIFY(run.Check.Running());
    QCOMPARE(run.Reports.size(), std::size_t(1));
    QCOMPARE(run.Last().Event, int(evStart));
    QCOMPARE(run.Last().Mask, 0u);
    QVERIFY(run.Requests.empty()); // the first command waits one period
    QVERIFY(run.Timer->Enabled());

    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(), (std::vector<int>{0}));
    QCOMPARE(run.Last().Mask, 0x02u);
    QCOMPARE(run.Last().ProcessStatus, ResString(2063));
    QVERIFY(run.Timer->Enabled());

    QVERIFY(run.Tick());
    QCOMPARE(run.Requests.back().Command, 35);
    QCOMPARE(run.Requests.back().Data, (Bytes{1}));
    QCOMPARE(run.Last().ProcessStatus, ResString(2064));
    QCOMPARE(run.Text("Module.GeneralInfo:CurrRangeIndex"), std::string("1"));

    // For family 0 the loop runs once and that tick is already the first poll. With a family code
    // tick 3 sends command 34 and tick 4 polls.
    for (int t = 3; t <= ticksToPoll; ++t) {
        QVERIFY(run.Tick());
        if (t < ticksToPoll) { // configuration of a module with a family code
            QCOMPARE(run.Requests.back().Command, 34);
            QCOMPARE(run.Requests.back().Data, (Bytes{0x00, 0x00, 0x03, 0xE8}));
            QCOMPARE(run.Last().ProcessStatus, ResString(2065));
            QCOMPARE(run.Last().Mask, 0x02u);
        }
    }
    QCOMPARE(int(run.Check.Stage()), 12);
    QCOMPARE(run.Last().Event, int(evContinue));
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntBecameSound));
    QCOMPARE(run.Last().Mask, std::uint32_t(pollMask));
    QCOMPARE(run.Last().ProcessStatus, ResString(2069));
    QCOMPARE(run.Text(TCheckRun::kPressure), FloatText(20.0f));
    QCOMPARE(run.Text("ModuleCheck.Data:ModuleStatus"), std::string("0"));
    // Modules whose low bits are set are never asked with command 48, so this key must be missing
    // rather than hold an old or zero value.
    QCOMPARE(run.Text("ModuleCheck.Data:ModuleAddStatus"),
             std::string(LowBitsClear(std::uint8_t(devType)) ? "4660" : "<absent>"));

    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(), commands);
    QCOMPARE(run.Last().Notice, 0);
    QCOMPARE(run.Last().Mask, std::uint32_t(pollMask));
    // Looks back over all reports, start-up included: the run never counted as stopped, and bit
    // 0x08 never appeared for a module without the additional status.
    for (const TReport& r : run.Reports) {
        QVERIFY(r.Running);
        if (!LowBitsClear(std::uint8_t(devType)))
            QVERIFY((r.Mask & 0x08u) == 0);
    }
    QCOMPARE(int(run.Check.ErrorCode()), 0);
}

void TestCheckProcess::startWhileRunningDoesNothing() {
    // A second Start during a run is ignored: no further evStart report and no return to stage 0,
    // so the owner may call it twice without disturbing the measurement.
    TCheckRun run(PlainModule(0x01));
    run.Start();
    QVERIFY(run.RunToPolling());
    const std::size_t reports = run.Reports.size();
    run.Start();
    QCOMPARE(run.Reports.size(), reports);
    QCOMPARE(int(run.Check.Stage()), 12);
}

// The status bits have a fixed precedence: 0x80 beats 0x40, which beats 0x08. So 0xC0 is state 2
// and 0x48 is state 3. A pressure is published for the sound and the unreliable state only. The
// mask is 0x17 in all rows because the first reading always changes something.
void TestCheckProcess::statusByte_data() {
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<int>("startingReadings");
    QTest::addColumn<bool>("unreliable");
    QTest::addColumn<int>("statusByte");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("textId");
    QTest::addColumn<bool>("pressurePresent");
    QTest::addColumn<int>("notice");
    QTest::addColumn<int>("mask");
    QTest::newRow("0x80 faulty") << true << 0 << false << 0x80 << 2 << 2066 << false << 1 << 0x17;
    // Nine starting readings outlast the polls of this test, so bit 0x40 is still set when the
    // status byte is checked.
    QTest::newRow("0xC0 faulty wins")
        << true << 9 << false << 0xC0 << 2 << 2066 << false << 1 << 0x17;
    QTest::newRow("0x40 starting")
        << false << 9 << false << 0x40 << 3 << 2067 << false << 1 << 0x17;
    QTest::newRow("0x48 starting wins")
        << false << 9 << true << 0x48 << 3 << 2067 << false << 1 << 0x17;
    QTest::newRow("0x08 unreliable")
        << false << 0 << true << 0x08 << 4 << 2068 << true << 1 << 0x17;
    QTest::newRow("0x00 sound") << false << 0 << false << 0x00 << 1 << 2069 << true << 2 << 0x17;
}

void TestCheckProcess::statusByte() {
    QFETCH(bool, faulty);
    QFETCH(int, startingReadings);
    QFETCH(bool, unreliable);
    QFETCH(int, statusByte);
    QFETCH(int, state);
    QFETCH(int, textId);
    QFETCH(bool, pressurePresent);
    QFETCH(int, notice);
    QFETCH(int, mask);
    TSimModuleSpec m = PlainModule(0x01);
    m.Faulty = faulty;
    m.StartingReadingsAtStart = startingReadings;
    m.Unreliable = unreliable;
    TCheckRun run(m);
    run.Start();
    QVERIFY(run.RunToPolling());
    QCOMPARE(run.Text("ModuleCheck.Data:ModuleStatus"), std::to_string(statusByte));
    QCOMPARE(int(run.Check.ModuleState()), state);
    QCOMPARE(run.Last().ProcessStatus, ResString(textId));
    // IsSet is asked rather than the text: in a state without a usable reading the key has to be
    // gone, so that no old number stays on display.
    QCOMPARE(run.H.Store.IsSet(TCheckRun::kPressure), pressurePresent);
    if (pressurePresent)
        QCOMPARE(run.Text(TCheckRun::kPressure), FloatText(20.0f));
    QCOMPARE(run.Last().Notice, notice);
    QCOMPARE(run.Last().Mask, std::uint32_t(mask));
    QVERIFY(run.Check.Running()); // the status bits never end the run
}

void TestCheckProcess::noticeOncePerStateChange() {
    TSimModuleSpec m = PlainModule(0x01);
    m.Faulty = true;
    TCheckRun run(m);
    run.Start();
    QVERIFY(run.RunToPolling());
    std::vector<int> notices{run.Last().Notice};
    std::vector<std::uint32_t> masks{run.Last().Mask};
    // QVERIFY returns from the lambda only, not from the test. A failed tick then adds no entry,
    // so the comparison of the lists fails too.
    const auto poll = [&] {
        QVERIFY(run.Tick());
        notices.push_back(run.Last().Notice);
        masks.push_back(run.Last().Mask);
    };
    poll();
    poll();
    run.SetModule([](TSimModule& mod) { mod.SetFaulty(false); });
    poll();
    poll();
    run.SetModule([](TSimModule& mod) { mod.SetFaulty(true); });
    poll();
    // The readings are faulty three times, sound twice, then faulty. A notice comes with the first
    // of each stretch: 1 for leaving the usable state, 2 for becoming sound and 0 in between.
    QCOMPARE(notices, (std::vector<int>{1, 0, 0, 2, 0, 1}));
    // The pressure is removed once, when the state is left; staying faulty changes nothing.
    QCOMPARE(masks, (std::vector<std::uint32_t>{0x17, 0x16, 0x16, 0x17, 0x17, 0x17}));
    QVERIFY(!run.H.Store.IsSet(TCheckRun::kPressure));
}

// The published value is the running mean of the sound readings. With window 3 the level 13
// replaces 10, giving (13 + 11 + 12) / 3 = 12. A setting of -1 behaves like window 1, each reading
// passing unchanged.
void TestCheckProcess::filterWindow_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<std::vector<float>>("levels");
    QTest::addColumn<std::vector<float>>("published");
    QTest::newRow("window 3") << 3 << std::vector<float>{10, 11, 12, 13}
                              << std::vector<float>{10, 10.5f, 11, 12};
    QTest::newRow("window 1") << 1 << std::vector<float>{10, 20, 30}
                              << std::vector<float>{10, 20, 30};
    // A negative setting would otherwise be a window of four billion readings.
    QTest::newRow("negative setting")
        << -1 << std::vector<float>{10, 20, 30} << std::vector<float>{10, 20, 30};
}

void TestCheckProcess::filterWindow() {
    QFETCH(int, window);
    QFETCH(std::vector<float>, levels);
    QFETCH(std::vector<float>, published);
    TSimModuleSpec m = PlainModule(0x00);
    TCheckRun run(m);
    run.H.Store.SetInt("ModuleCheck.Config:PressAverage", window);
    run.Start();
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        run.SetLevel(levels[i]);
        // The level has to be set before the tick that reads it. The first reading comes with the
        // start-up sequence, the later ones with one tick each.
        QVERIFY(i == 0 ? run.RunToPolling() : run.Tick());
        texts.push_back(run.Text(TCheckRun::kPressure));
        expected.push_back(FloatText(published[i]));
    }
    QCOMPARE(texts, expected);
    // Leaving the sound state resets the filter: the first sound reading after it is alone.
    run.SetModule([](TSimModule& mod) { mod.SetFaulty(true); });
    QVERIFY(run.Tick());
    run.SetModule([](TSimModule& mod) { mod.SetFaulty(false); });
    // Were the filter not reset, window 3 would still hold 13, 11 and 12, and the new reading
    // would give (13 + 40 + 12) / 3, about 21.67 instead of 40.
    run.SetLevel(40.0);
    QVERIFY(run.Tick());
    QCOMPARE(run.Text(TCheckRun::kPressure), FloatText(40.0f));
}

void TestCheckProcess::portGoneEndsRun() {
    TCheckRun run(PlainModule(0x00));
    // A port that cannot be opened again: no completion will ever come.
    run.H.Comm.SetPortFactory([](const TLineSettings&) { return std::unique_ptr<IBytePort>(); });
    // The command cannot be sent, so the process has to notice that by itself during the tick. If
    // it waited for a completion, the run would stay active without ever moving on. The two
    // reports are evStart and evFail.
    run.Start();
    QVERIFY(run.Tick());
    QVERIFY(!run.Check.Running());
    QCOMPARE(int(run.Check.ErrorCode()), int(TCheckProcess::ecCommError));
    QCOMPARE(run.Reports.size(), std::size_t(2));
    QCOMPARE(run.Last().Event, int(evFail));
    QVERIFY(!run.Timer->Enabled());
}

// The level is in kPa, the module replies in the unit of its range and the store receives the
// display unit. In the first row 100 kPa travels as 0.1 MPa and must be shown as 100; in the last
// one 150 kPa is 1.5 bar on both sides and stays untouched.
void TestCheckProcess::unitConversion_data() {
    QTest::addColumn<int>("rangeUnit");
    QTest::addColumn<int>("displayUnit");
    QTest::addColumn<double>("levelKPa");
    QTest::addColumn<QString>("published");
    QTest::newRow("0.1 MPa shown in kPa") << 1 << 0 << 100.0 << "1.000000e+02";
    QTest::newRow("0.5 kPa shown in Pa") << 0 << 2 << 0.5 << "5.000000e+02";
    QTest::newRow("100 kPa shown in MPa") << 0 << 1 << 100.0 << "1.000000e-01";
    QTest::newRow("same unit") << 3 << 3 << 150.0 << "1.500000e+00";
}

void TestCheckProcess::unitConversion() {
    QFETCH(int, rangeUnit);
    QFETCH(int, displayUnit);
    QFETCH(double, levelKPa);
    QFETCH(QString, published);
    TSimModuleSpec m = PlainModule(0x01);
    m.Ranges[0].UnitsCode = std::uint8_t(rangeUnit);
    m.Pressure.Level = levelKPa;
    TCheckRun run(m);
    run.H.Store.SetUnsigned("ModuleCheck.Config:PressUnits", std::uint32_t(displayUnit));
    run.Start();
    QVERIFY(run.RunToPolling());
    QCOMPARE(QString::fromStdString(run.Text(TCheckRun::kPressure)), published);
}

// A unit code without a known conversion, in the reply or in the settings, publishes 0 instead of
// an unconverted number. The psi row shows the contrast: 9 is known and equal on both sides, so 50
// passes through.
void TestCheckProcess::unknownUnitGivesZero_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("displayUnit");
    QTest::addColumn<QString>("published");
    QTest::newRow("reply in unit 12") << 12 << 0 << "0.000000e+00";
    QTest::newRow("display unit 12") << 0 << 12 << "0.000000e+00";
    QTest::newRow("reply in psi") << 9 << 9 << "5.000000e+01";
}

void TestCheckProcess::unknownUnitGivesZero() {
    QFETCH(int, unit);
    QFETCH(int, displayUnit);
    QFETCH(QString, published);
    TCheckRun run(PlainModule(0x01));
    // The answers the process needs to reach polling, and nothing more; any other command would
    // meet silence. The reply to command 0 begins with the serial number 0412345, the same as in
    // the store, since the identity check would otherwise end the run.
    const std::map<int, TTablePort::TReply> table{
        {0,
         {0, 0, Bytes{'0', '4', '1', '2', '3', '4', '5', 0, 0, 0, 2, 0, 0x10, 0x10, 0, 0, 0, 0}}},
        {35, {0, 0, Bytes{0}}},
        {1,
         {0, 0,
          [&] {
              // The data of a reading is the unit code followed by the pressure as a float, high
              // byte first.
              Bytes d{std::uint8_t(unit)};
              const Bytes f = BigFloatBytes(50.0f);
              d.insert(d.end(), f.begin(), f.end());
              return d;
          }()}},
    };
    run.H.Comm.SetPortFactory(
        [table](const TLineSettings&) { return std::make_unique<TTablePort>(table); });
    run.H.Store.SetUnsigned("ModuleCheck.Config:PressUnits", std::uint32_t(displayUnit));
    run.Start();
    QVERIFY(run.RunToPolling());
    // An unknown unit affects the number only. The state comes from the status byte, which is 0
    // here.
    QCOMPARE(int(run.Check.ModuleState()), int(TCheckProcess::msSound));
    QCOMPARE(QString::fromStdString(run.Text(TCheckRun::kPressure)), published);
}

void TestCheckProcess::ticksWhileCommandOutstanding() {
    TCheckRun run(PlainModule(0x00));
    run.Start();
    QVERIFY(run.RunToPolling());
    const std::size_t before = run.Requests.size();
    // Two ticks before the first poll's commands complete: the second finds stage 9 waiting.
    run.H.Clock.AdvanceMs(1000);
    QVERIFY(run.Timer->Tick());
    QCOMPARE(int(run.Check.Stage()), 9);
    QVERIFY(run.Timer->Tick());
    QVERIFY(run.H.Settle());
    // One pair of commands for two ticks: the second tick was swallowed, not saved up for later.
    QCOMPARE(run.Commands(before), (std::vector<int>{48, 1}));
    QCOMPARE(int(run.Check.Stage()), 12);
}

void TestCheckProcess::wrongModule() {
    TCheckRun run(PlainModule(0x10));
    // The module answers with serial 0412345, so the reply to command 0 gives the mismatch away
    // before anything is changed in the module.
    run.H.Store.SetString("Module.GeneralInfo:Serial", std::string("0499999"));
    run.H.Store.SetUnsigned("ModuleCheck.Config:ModRangeIndex", 1);
    run.Start();
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(), (std::vector<int>{0}));
    QVERIFY(!run.Check.Running());
    QCOMPARE(int(run.Check.ErrorCode()), int(TCheckProcess::ecWrongModule));
    QCOMPARE(run.Last().Event, int(evFail));
    QVERIFY(!run.Last().Running);
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(!run.Timer->Tick()); // nothing ticks any more
    QCOMPARE(run.Commands(), (std::vector<int>{0}));
    // Range 1 was asked for, but command 35 was never sent, so the recorded index keeps its old
    // value.
    QCOMPARE(run.Text("Module.GeneralInfo:CurrRangeIndex"), std::string("0"));
}

// The error code separates three causes: 2 for silence, 3 for a damaged reply and 4 for a refusal
// by the module, whatever its response code. The rows place the fault at different steps, and the
// command list must end at the faulty one.
void TestCheckProcess::failures_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<std::vector<int>>("commands");
    const int silence = int(TSimFaultKind::Silence);
    const int badCheck = int(TSimFaultKind::BadCheckByte);
    const int refuse = int(TSimFaultKind::Refuse);
    QTest::newRow("no reply to 35") << 0x00 << silence << 35 << 0 << 2 << std::vector<int>{0, 35};
    QTest::newRow("no reply to 0") << 0x00 << silence << 0 << 0 << 2 << std::vector<int>{0};
    QTest::newRow("bad check byte on 1")
        << 0x01 << badCheck << 1 << 0 << 3 << std::vector<int>{0, 35, 1};
    QTest::newRow("48 refused with 64")
        << 0x00 << refuse << 48 << 64 << 4 << std::vector<int>{0, 35, 48};
    QTest::newRow("34 refused with 5")
        << 0x10 << refuse << 34 << 5 << 4 << std::vector<int>{0, 35, 34};
    QTest::newRow("35 refused with 2") << 0x00 << refuse << 35 << 2 << 4 << std::vector<int>{0, 35};
}

void TestCheckProcess::failures() {
    QFETCH(int, devType);
    QFETCH(int, kind);
    QFETCH(int, command);
    QFETCH(int, code);
    QFETCH(int, errorCode);
    QFETCH(std::vector<int>, commands);
    TSimScenario s = WithModule(PlainModule(std::uint8_t(devType)));
    TSimFault f;
    f.Kind = TSimFaultKind(kind);
    f.Command = command;
    f.Code = std::uint8_t(code);
    s.Faults = {f};
    TCheckRun run(s);
    run.H.Store.SetUnsigned("ModuleCheck.Config:ModRangeIndex", 1);
    run.Start();
    // The limit of six ticks keeps the test from looping forever should the run survive the fault.
    for (int i = 0; i < 6 && run.Check.Running(); ++i)
        QVERIFY(run.Tick());
    QVERIFY(!run.Check.Running());
    QCOMPARE(int(run.Check.ErrorCode()), errorCode);
    QCOMPARE(run.Last().Event, int(evFail));
    QVERIFY(!run.Last().Running);
    QVERIFY(!run.Timer->Enabled());
    QVERIFY(!run.H.Store.IsSet(TCheckRun::kPressure));
    // Exchanges is used because the transaction may repeat a command that got no good reply, and
    // the number of repeats does not matter here.
    QCOMPARE(run.Exchanges(), commands);
    // The sub-range is recorded only once the module took it.
    QCOMPARE(run.Text("Module.GeneralInfo:CurrRangeIndex"),
             std::string(command == 0 || command == 35 ? "0" : "1"));
}

void TestCheckProcess::stopWhileFaulty() {
    TSimModuleSpec m = PlainModule(0x00);
    m.Faulty = true;
    TCheckRun run(m);
    run.Start();
    QVERIFY(run.RunToPolling());
    const std::size_t requests = run.Requests.size();
    const std::size_t reports = run.Reports.size();
    // RequestStop just leaves a mark. Ending the run at the next tick keeps it out of a command
    // still under way, and the stop needs no usable reading to take effect.
    run.Check.RequestStop();
    QCOMPARE(run.Reports.size(), reports); // taken at the next tick only
    QVERIFY(run.Check.Running());
    QVERIFY(run.Tick());
    QCOMPARE(run.Reports.size(), reports + 1);
    QCOMPARE(run.Last().Event, int(evStop));
    // Running is already false while the owner handles evStop, so the owner may rely on it inside
    // the callback.
    QVERIFY(!run.Last().Running);
    QVERIFY(!run.Check.Running());
    QVERIFY(!run.Timer->Enabled());
    // The stop takes the place of the poll: the tick that carries it out sends nothing more to the
    // module.
    QCOMPARE(run.Requests.size(), requests);
    QCOMPARE(int(run.Check.ErrorCode()), 0);
}

void TestCheckProcess::stopBeforePolling() {
    TCheckRun run(PlainModule(0x00));
    run.Start();
    // Family 0 without command 34 is used, so the first poll falls on the third tick.
    run.Check.RequestStop();
    QVERIFY(run.Tick());
    QVERIFY(run.Tick());
    QVERIFY(run.Check.Running()); // identity check and sub-range still run
    QVERIFY(run.Tick());          // the first poll tick takes the stop
    QVERIFY(!run.Check.Running());
    QCOMPARE(run.Last().Event, int(evStop));
    QCOMPARE(run.Commands(), (std::vector<int>{0, 35}));
}

void TestCheckProcess::restartAfterEnd() {
    TCheckRun run(PlainModule(0x01));
    run.Start();
    QVERIFY(run.RunToPolling());
    run.Check.RequestStop();
    QVERIFY(run.Tick());
    QVERIFY(!run.Check.Running());
    const std::size_t before = run.Requests.size();
    run.Start();
    QVERIFY(run.Check.Running());
    // The new run begins at stage 0 with the old stop request cleared. Were the request kept, this
    // run would end at its first poll tick.
    QCOMPARE(int(run.Check.Stage()), 0);
    QVERIFY(!run.Check.StopRequested());
    QVERIFY(run.RunToPolling());
    QCOMPARE(run.Commands(before), (std::vector<int>{0, 35, 1}));
    // The module state starts afresh: the first sound reading tells the owner again.
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntBecameSound));
}

// The operator enters the reference in the display unit, but the module receives kPa: 1000 Pa goes
// out as 1. Family 2 also gets the present pressure, making eight data bytes, while family 0 gets
// the reference alone. The new zero is the level minus the reference, 0.5 - 1 = -0.5 in the first
// row.
void TestCheckProcess::zeroing_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("displayUnit");
    QTest::addColumn<double>("levelKPa");
    QTest::addColumn<float>("reference");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<float>("sentReference");
    QTest::addColumn<float>("sentPresent");
    QTest::addColumn<float>("newZero");
    // Readings are Gain × (pressure - Zero): the module takes the difference as its new zero.
    QTest::newRow("family 2 in Pa") << 0x20 << 2 << 0.5 << 1000.0f << 8 << 1.0f << 0.5f << -0.5f;
    QTest::newRow("family 0 in kPa") << 0x00 << 0 << 0.5 << 1.0f << 4 << 1.0f << 0.0f << -0.5f;
    QTest::newRow("family 0 in bar") << 0x01 << 3 << 2.0 << 0.0f << 4 << 0.0f << 0.0f << 2.0f;
}

void TestCheckProcess::zeroing() {
    QFETCH(int, devType);
    QFETCH(int, displayUnit);
    QFETCH(double, levelKPa);
    QFETCH(float, reference);
    QFETCH(int, dataLength);
    QFETCH(float, sentReference);
    QFETCH(float, sentPresent);
    QFETCH(float, newZero);
    TSimModuleSpec m = PlainModule(std::uint8_t(devType));
    m.Pressure.Level = levelKPa;
    TCheckRun run(m);
    run.H.Store.SetUnsigned("ModuleCheck.Config:PressUnits", std::uint32_t(displayUnit));
    run.H.Store.SetInt("ModuleCheck.Config:PressAverage", 3);
    run.Start();
    QVERIFY(run.RunToPolling());
    QVERIFY(run.Tick());
    // Two readings are in the filter before the zeroing, so the later count of 0 proves a real
    // reset.
    QCOMPARE(run.Check.Filter().SampleCount(), std::size_t(2));
    // The reference must be in the store before the tick that acts on the request, since the
    // request itself carries no value.
    run.H.Store.SetFloat("ModuleCheck.Zeroing.Data:RefPressure", reference);
    run.Check.RequestZeroing();
    const std::size_t before = run.Requests.size();
    const std::size_t reports = run.Reports.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{43}));
    const Bytes& data = run.Requests.back().Data;
    QCOMPARE(int(data.size()), dataLength);
    QCOMPARE(BigFloat(data, 0), sentReference);
    // For family 0 there is no second float, and reading one would run past the end of the data.
    if (dataLength == 8)
        QCOMPARE(BigFloat(data, 4), sentPresent);
    // Two reports: the zeroing begins, then it succeeded.
    QCOMPARE(run.Reports.size(), reports + 2);
    QCOMPARE(run.Reports[reports].Mask, 0x02u);
    QCOMPARE(run.Reports[reports].ProcessStatus, ResString(2070));
    QCOMPARE(run.Last().Mask, 0u);
    QCOMPARE(run.Last().Notice, 0);
    QVERIFY(run.Timer->Enabled());
    // Readings taken against the old zero must not be averaged with new ones, so the filter is
    // emptied.
    QCOMPARE(run.Check.Filter().SampleCount(), std::size_t(0));
    QVERIFY(!run.Check.ZeroingRequested());
    // Cell 120 of a range's page holds its zero. The module changed it itself on command 43.
    QCOMPARE(run.StoredFloat(0, 120), newZero);
    // Polling goes on with the next tick.
    QVERIFY(run.Tick());
    QCOMPARE(run.Requests.back().Command, 1);
    QCOMPARE(run.Last().ProcessStatus, ResString(2069));
}

// Response codes 3, 6 and 16 have texts of their own and the others share 2412. Code 64 sits in
// the last group although it also ends a run when a poll is refused with it.
void TestCheckProcess::zeroingRefused_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("textId");
    QTest::newRow("3: too far") << 3 << 2410;
    QTest::newRow("6: faulty") << 6 << 2411;
    QTest::newRow("16: not supported") << 16 << 2409;
    QTest::newRow("2: any other") << 2 << 2412;
    QTest::newRow("64: any other") << 64 << 2412;
}

void TestCheckProcess::zeroingRefused() {
    QFETCH(int, code);
    QFETCH(int, textId);
    TSimScenario s = WithModule(PlainModule(0x00));
    TSimFault f;
    f.Kind = TSimFaultKind::Refuse;
    f.Command = 43;
    f.Code = std::uint8_t(code);
    s.Faults = {f};
    TCheckRun run(s);
    run.Start();
    QVERIFY(run.RunToPolling());
    run.H.Store.SetFloat("ModuleCheck.Zeroing.Data:RefPressure", 0.0f);
    run.Check.RequestZeroing();
    // Counting the periods tells a timer that was restarted from one that merely kept running.
    const int periods = run.Timer->PeriodsStarted();
    QVERIFY(run.Tick());
    QCOMPARE(run.Requests.back().Command, 43);
    // A refused zeroing is a message to the operator, not a failure of the run. In failures the
    // same kind of refusal ends the run when it hits a start-up or poll command.
    QVERIFY(run.Check.Running());
    QCOMPARE(run.Last().Event, int(evContinue));
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntZeroingFailed));
    QCOMPARE(run.Last().Mask, 0x02u);
    // The report clears the status text and puts the reason under a separate key, so the failure
    // is shown once and the next poll writes a normal status again.
    QCOMPARE(run.Last().ProcessStatus, std::string());
    QCOMPARE(run.Text("ModuleCheck.Zeroing.Data:ErrorStatus"), ResString(textId));
    // The timer is held while the owner shows the message, and runs afresh afterwards.
    QVERIFY(!run.Last().TimerEnabled);
    QVERIFY(run.Timer->Enabled());
    QCOMPARE(run.Timer->PeriodsStarted(), periods + 1);
    QCOMPARE(int(run.Check.Stage()), 12);
    const std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{48, 1}));
    QCOMPARE(run.Last().ProcessStatus, ResString(2069));
}

void TestCheckProcess::requestDroppedWithoutPressure_data() {
    QTest::addColumn<bool>("zeroing");
    QTest::newRow("zeroing") << true;
    QTest::newRow("user correction") << false;
}

void TestCheckProcess::requestDroppedWithoutPressure() {
    QFETCH(bool, zeroing);
    TSimModuleSpec m = PlainModule(0x01);
    m.Faulty = true;
    TCheckRun run(m);
    run.Start();
    QVERIFY(run.RunToPolling());
    QVERIFY(!run.H.Store.IsSet(TCheckRun::kPressure));
    // Everything that either operation needs is put in the store, so the missing pressure is the
    // one reason left for not starting it.
    run.H.Store.SetFloat("ModuleCheck.Zeroing.Data:RefPressure", 0.0f);
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", 1);
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.01f);
    if (zeroing)
        run.Check.RequestZeroing();
    else
        run.Check.RequestUserCorrection();
    const std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    QVERIFY(!run.Check.ZeroingRequested());
    QVERIFY(!run.Check.UserCorrectionRequested());
    // Dropped, not kept: the module becoming sound later starts nothing.
    run.SetModule([](TSimModule& mod) { mod.SetFaulty(false); });
    QVERIFY(run.Tick());
    QVERIFY(run.Tick());
    // Three ticks give three plain readings: no 43 for a zeroing and no 141 for a correction,
    // neither while faulty nor after the module has become sound.
    QCOMPARE(run.Commands(before), (std::vector<int>{1, 1, 1}));
    // A correction stamps its time into the store as soon as it starts, so the absent key shows
    // that none began.
    QVERIFY(!run.H.Store.IsSet("ModuleCheck.UserCalibr.Data:TimeDate_ss"));
}

void TestCheckProcess::becomingSoundDropsRequests() {
    TSimModuleSpec m = PlainModule(0x01);
    // An unreliable module still yields a pressure, so the requests cannot be dropped for want of
    // one. What drops them is the change to sound.
    m.Unreliable = true;
    TCheckRun run(m);
    run.Start();
    QVERIFY(run.RunToPolling());
    QCOMPARE(int(run.Check.ModuleState()), int(TCheckProcess::msUnreliable));
    QVERIFY(run.H.Store.IsSet(TCheckRun::kPressure));
    run.SetModule([](TSimModule& mod) { mod.SetUnreliable(false); });
    // The requests come while the reading that finds the module sound is under way.
    run.H.Clock.AdvanceMs(1000);
    QVERIFY(run.Timer->Tick());
    run.H.Store.SetFloat("ModuleCheck.Zeroing.Data:RefPressure", 0.0f);
    run.Check.RequestZeroing();
    run.Check.RequestUserCorrection();
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntBecameSound));
    QVERIFY(!run.Check.ZeroingRequested());
    QVERIFY(!run.Check.UserCorrectionRequested());
    const std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    // The next tick is an ordinary poll, so the requests were discarded and not merely postponed.
    QCOMPARE(run.Commands(before), (std::vector<int>{1}));
}

// Zeroing and correction requests belong to the run in which the operator made them: one that
// is pending when the run ends, or made while none runs, is never carried out by a later run.
void TestCheckProcess::requestsDoNotOutliveTheRun_data() {
    QTest::addColumn<QString>("end"); // "stop", "failure", or "between runs"
    QTest::newRow("pending at a stop") << QStringLiteral("stop");
    QTest::newRow("pending at a failure") << QStringLiteral("failure");
    QTest::newRow("made between two runs") << QStringLiteral("between runs");
}

void TestCheckProcess::requestsDoNotOutliveTheRun() {
    QFETCH(QString, end);
    TSimScenario s = WithModule(PlainModule(0x01));
    // The second reading of the first run finds no answer.
    TSimFault silent;
    // After = 1 lets the first reading through, so the run reaches polling before the fault
    // strikes. Times is 0 in the other rows, which need all their readings answered.
    silent.Kind = TSimFaultKind::Silence;
    silent.Command = 1;
    silent.After = 1;
    silent.Times = end == QLatin1String("failure") ? 1 : 0;
    s.Faults = {silent};
    TCheckRun run(s);
    run.Start();
    QVERIFY(run.RunToPolling());
    QVERIFY(run.H.Store.IsSet(TCheckRun::kPressure));
    // Both requests are made with valid data in the store, so nothing but the end of the run can
    // keep them from being carried out.
    auto request = [&run] {
        run.H.Store.SetFloat("ModuleCheck.Zeroing.Data:RefPressure", 0.0f);
        run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", coSlope);
        run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.01f);
        run.Check.RequestZeroing();
        run.Check.RequestUserCorrection();
    };
    if (end != QLatin1String("failure")) {
        if (end == QLatin1String("stop"))
            request();
        // In the stop row the stop and both requests are pending at the same tick. The stop wins,
        // and the requests must vanish with the run.
        run.Check.RequestStop();
        QVERIFY(run.Tick());
    } else {
        // Made while the reading that fails is under way.
        run.H.Clock.AdvanceMs(1000);
        QVERIFY(run.Timer->Tick());
        request();
        QVERIFY(run.H.Settle());
    }
    QVERIFY(!run.Check.Running());
    QCOMPARE(run.Last().Event, int(end == QLatin1String("failure") ? evFail : evStop));
    if (end == QLatin1String("between runs"))
        request();
    else {
        QVERIFY(!run.Check.ZeroingRequested());
        QVERIFY(!run.Check.UserCorrectionRequested());
    }

    // The next run's readings are usable but unreliable: the module never becomes sound, which
    // would drop the requests on its own.
    run.SetModule([](TSimModule& mod) { mod.SetUnreliable(true); });
    const std::size_t before = run.Requests.size();
    run.Start();
    // Checked before the first tick: Start itself clears the requests. In the row between two runs
    // nothing else could have done so.
    QVERIFY(!run.Check.ZeroingRequested());
    QVERIFY(!run.Check.UserCorrectionRequested());
    QVERIFY(run.RunToPolling());
    QVERIFY(run.H.Store.IsSet(TCheckRun::kPressure));
    QVERIFY(run.Tick());
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{0, 35, 1, 1, 1}));
    // The module's own cells confirm it: slope 1 at 124 and zero 0 at 120, as they were at the
    // beginning.
    QCOMPARE(run.StoredFloat(0, 124), 1.0f);
    QCOMPARE(run.StoredFloat(0, 120), 0.0f);
}

// A correction writes the record at 156 (two count bytes, six stamp bytes, check byte), perhaps
// the old slope as factory slope at 144, then the new slope at 124, which has no check byte. Cell
// 144 is written only for a new slope when no valid factory slope exists; a rollback leaves it
// alone. The count has 16 bits, so 65535 + 1 becomes 0.
void TestCheckProcess::slopeCorrectionWritesMemory_data() {
    QTest::addColumn<int>("rangeIndex");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("factoryGainValid");
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("coefficient");
    QTest::addColumn<std::vector<int>>("writtenAddresses");
    QTest::addColumn<std::vector<int>>("writtenLengths");
    QTest::addColumn<int>("writtenCount");
    QTest::newRow("slope, no valid factory slope")
        << 0 << 1 << 0 << 4 << 1.01f << std::vector<int>{156, 144, 124} << std::vector<int>{9, 5, 4}
        << 5;
    QTest::newRow("slope, valid factory slope")
        << 0 << 1 << 1 << 4 << 1.01f << std::vector<int>{156, 124} << std::vector<int>{9, 4} << 5;
    QTest::newRow("slope rollback")
        << 0 << 3 << 0 << 4 << 0.75f << std::vector<int>{156, 124} << std::vector<int>{9, 4} << 5;
    QTest::newRow("count 65535 wraps") << 0 << 1 << 1 << 65535 << 0.99f
                                       << std::vector<int>{156, 124} << std::vector<int>{9, 4} << 0;
    QTest::newRow("second range") << 1 << 1 << 0 << 0 << 1.2f << std::vector<int>{156, 144, 124}
                                  << std::vector<int>{9, 5, 4} << 1;
}

void TestCheckProcess::slopeCorrectionWritesMemory() {
    QFETCH(int, rangeIndex);
    QFETCH(int, operation);
    QFETCH(int, factoryGainValid);
    QFETCH(int, count);
    QFETCH(float, coefficient);
    QFETCH(std::vector<int>, writtenAddresses);
    QFETCH(std::vector<int>, writtenLengths);
    QFETCH(int, writtenCount);
    TSimModuleSpec m = PlainModule(0x00);
    m.CurrentRange = std::uint8_t(rangeIndex);
    // The slope in use differs from both the new coefficient and the factory slope, so the value
    // found at 144 shows where it was taken from.
    m.Ranges[std::size_t(rangeIndex)].Gain = 1.03125f;
    TCheckRun run(m);
    const unsigned n = unsigned(rangeIndex + 1);
    // Replaces the flag and count the constructor stored. The process decides from the store
    // whether the factory slope needs saving, not from the module.
    run.H.Store.SetInt(RangeKey(n, "FactoryGain_ValidFlag"), factoryGainValid);
    run.H.Store.SetUnsigned(RangeKey(n, "UserCalibrationCount"), std::uint32_t(count));
    run.Start();
    QVERIFY(run.RunToPolling());
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", std::uint32_t(operation));
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", coefficient);
    run.Check.RequestUserCorrection();
    const std::size_t before = run.Requests.size();
    const std::size_t reports = run.Reports.size();
    QVERIFY(run.Tick());
    const TModTimeStamp stamp = StampOf(run.H.Clock.Now());

    // Writes, then the reset; the re-read waits for the restart.
    std::vector<int> commands(writtenAddresses.size(), 141);
    commands.push_back(42);
    QCOMPARE(run.Commands(before), commands);
    QCOMPARE(run.Reports.size(), reports + 1);
    QCOMPARE(run.Last().Mask, 0x02u);
    QCOMPARE(run.Last().ProcessStatus, ResString(2072));
    // Stage 34 is the wait for the restarted module. Reading back in the same tick would ask a
    // module that is not ready yet.
    QCOMPARE(int(run.Check.Stage()), 34);
    QVERIFY(run.Timer->Enabled());
    // The count goes low byte first, so 5 is 05 00, followed by the stamp from second to year.
    Bytes record{std::uint8_t(writtenCount), std::uint8_t(writtenCount >> 8)};
    record.insert(record.end(), stamp.begin(), stamp.end());
    for (std::size_t i = 0; i < writtenAddresses.size(); ++i) {
        // A write carries range index, address, length and then the bytes; the comparison below
        // starts at offset 3.
        const Bytes& d = run.Requests[before + i].Data;
        QCOMPARE(int(d[0]), rangeIndex);
        QCOMPARE(int(d[1]), writtenAddresses[i]);
        QCOMPARE(int(d[2]), writtenLengths[i]);
        const Bytes vector(d.begin() + 3, d.end());
        if (writtenAddresses[i] == 156)
            QCOMPARE(vector, WithChecksum(record));
        else if (writtenAddresses[i] == 144)
            QCOMPARE(vector, WithChecksum(LittleFloat(1.03125f)));
        else
            QCOMPARE(vector, LittleFloat(coefficient));
    }
    const auto stampKeys = TimeStampKeys("ModuleCheck.UserCalibr.Data:TimeDate");
    // The store gets the same moment as the module's record, so what the owner logs agrees with
    // what the module keeps.
    for (std::size_t i = 0; i < stampKeys.size(); ++i)
        QCOMPARE(run.Text(stampKeys[i]), std::to_string(stamp[i]));

    // One period after the reset: the range's cells are read back.
    const std::size_t reset = run.Requests.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(reset), (std::vector<int>{140, 140, 140, 140, 140}));
    // Zero, slope, factory slope, factory zero and correction record, in this order. The lengths 5
    // and 9 include a check byte, while the two cells of 4 bytes have none.
    const std::vector<std::pair<int, int>> reads{{120, 4}, {124, 4}, {144, 5}, {165, 5}, {156, 9}};
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Bytes& d = run.Requests[reset + i].Data;
        QCOMPARE(d, (Bytes{std::uint8_t(rangeIndex), std::uint8_t(reads[i].first),
                           std::uint8_t(reads[i].second)}));
    }
    QCOMPARE(run.Reports.size(), reports + 1); // the re-read reports nothing
    QCOMPARE(run.Text(RangeKey(n, "Gain")), FloatText(coefficient));
    QCOMPARE(run.Text(RangeKey(n, "FactoryGain_ValidFlag")), std::string("1"));
    // Three writes mean that the old slope 1.03125 went to 144. Otherwise the read-back finds the
    // factory slope the module already had.
    const float factory = m.Ranges[std::size_t(rangeIndex)].FactoryGain;
    QCOMPARE(run.Text(RangeKey(n, "FactoryGain")),
             FloatText(writtenLengths.size() == 3 ? 1.03125f : factory));
    QCOMPARE(run.Text(RangeKey(n, "UserCalibrationCount")), std::to_string(writtenCount));
    QCOMPARE(run.Text(RangeKey(n, "UserCalibrationInfo_ValidFlag")), std::string("1"));
    QCOMPARE(run.Text(RangeKey(n, "UserCalibrationTimeDate_YY")), std::to_string(stamp[5]));
    QCOMPARE(run.StoredFloat(std::uint8_t(rangeIndex), 124), coefficient);

    // Polling resumes; the module's state is reported afresh.
    QCOMPARE(int(run.Check.Stage()), 12);
    QVERIFY(run.Timer->Enabled());
    // State 0 means not yet known. Clearing it makes the next sound reading count as a change, so
    // the owner hears ntBecameSound again after the correction.
    QCOMPARE(int(run.Check.ModuleState()), 0);
    QVERIFY(run.Tick());
    QCOMPARE(run.Requests.back().Command, 1);
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntBecameSound));
}

// Slopes whose seven-digit text gives another float. The slope in use goes to the module as
// its factory slope, and a later rollback brings back that very value, bit for bit.
void TestCheckProcess::slopeKeepsItsExactBits_data() {
    // 0x3F800001 is the float next above 1. Seven digits write it as 1.000000, which reads back as
    // exactly 1, so a slope passed on as text would lose its last bit.
    QTest::addColumn<quint32>("gainBits");
    QTest::addColumn<quint32>("newBits");
    QTest::newRow("1.00000012, new 1.01") << quint32(0x3F800001) << BitsOf(1.01f);
    QTest::newRow("0.99999994, new 1.00000024") << quint32(0x3F7FFFFF) << quint32(0x3F800002);
    QTest::newRow("1.23456788, new 0.99999988") << quint32(0x3F9E0652) << quint32(0x3F7FFFFE);
}

void TestCheckProcess::slopeKeepsItsExactBits() {
    QFETCH(quint32, gainBits);
    QFETCH(quint32, newBits);
    const float gain = FloatOfBits(gainBits);
    const float slope = FloatOfBits(newBits);
    TSimModuleSpec m = PlainModule(0x00);
    m.Ranges[0].Gain = gain;
    TCheckRun run(m);
    // The text alone would give another float: the case this is about.
    QVERIFY(BitsOf(float(run.H.Store.GetFloat("Module.Range1:Gain"))) != gainBits);
    // Without a valid factory slope the correction has to save the slope in use to cell 144, the
    // first half of the round trip.
    run.H.Store.SetInt("Module.Range1:FactoryGain_ValidFlag", 0);
    run.Start();
    QVERIFY(run.RunToPolling());

    // The correction, with the new slope as the wizard leaves it in the store.
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", coSlope);
    run.H.Store.SetExactFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", slope);
    run.Check.RequestUserCorrection();
    std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{141, 141, 141, 42}));
    // The three writes are the record, the factory slope and the slope, so the second and third
    // are the ones that carry a coefficient.
    const Bytes& factoryWrite = run.Requests[before + 1].Data;
    QCOMPARE(int(factoryWrite[1]), 144);
    QCOMPARE(Bytes(factoryWrite.begin() + 3, factoryWrite.end()), WithChecksum(LittleFloat(gain)));
    const Bytes& gainWrite = run.Requests[before + 2].Data;
    QCOMPARE(int(gainWrite[1]), 124);
    QCOMPARE(Bytes(gainWrite.begin() + 3, gainWrite.end()), LittleFloat(slope));
    QVERIFY(run.Tick()); // the re-read
    QCOMPARE(BitsOf(run.StoredFloat(0, 144)), gainBits);
    QCOMPARE(BitsOf(run.StoredFloat(0, 124)), newBits);
    QCOMPARE(run.Text("Module.Range1:FactoryGain_ValidFlag"), std::string("1"));
    // The re-read must store the exact bits as well, for the rollback below takes its coefficient
    // from there.
    QCOMPARE(BitsOf(run.H.Store.GetExactFloat("Module.Range1:FactoryGain")), gainBits);
    QCOMPARE(BitsOf(run.H.Store.GetExactFloat("Module.Range1:Gain")), newBits);

    // The rollback, with the factory slope as the wizard takes it from the store.
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", coSlopeRollback);
    run.H.Store.SetExactFloat("ModuleCheck.UserCalibr.Data:NewCoefficient",
                              run.H.Store.GetExactFloat("Module.Range1:FactoryGain"));
    run.Check.RequestUserCorrection();
    before = run.Requests.size();
    QVERIFY(run.Tick());
    // No write to 144 this time: the factory slope is what the rollback returns to and must
    // survive it.
    QCOMPARE(run.Commands(before), (std::vector<int>{141, 141, 42}));
    const Bytes& rollbackWrite = run.Requests[before + 1].Data;
    QCOMPARE(int(rollbackWrite[1]), 124);
    QCOMPARE(Bytes(rollbackWrite.begin() + 3, rollbackWrite.end()), LittleFloat(gain));
    QVERIFY(run.Tick());
    QCOMPARE(BitsOf(run.StoredFloat(0, 124)), gainBits);
    // Both cells now hold the original slope, so another rollback would change nothing.
    QCOMPARE(BitsOf(run.StoredFloat(0, 144)), gainBits);
}

void TestCheckProcess::zeroOffsetCorrectionOfFamily0DoesNothing() {
    TCheckRun run(PlainModule(0x80));
    run.Start();
    QVERIFY(run.RunToPolling());
    // Operation 0 is the zero offset. For this device type the process has nothing to send, but
    // the request still has to run its course and be cleared.
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", 0);
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 0.5f);
    run.Check.RequestUserCorrection();
    const std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    QVERIFY(run.Commands(before).empty());
    // The correction is announced and stamped like any other, then polling resumes at once. There
    // is no command whose reply could move the process on, so it has to do that itself.
    QCOMPARE(run.Last().ProcessStatus, ResString(2072));
    QCOMPARE(run.Last().Notice, 0);
    QCOMPARE(run.Text("ModuleCheck.UserCalibr.Data:TimeDate_hh"), std::string("10"));
    QVERIFY(run.Timer->Enabled());
    QCOMPARE(int(run.Check.Stage()), 12);
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{48, 1}));
    // Even an empty correction resets the known module state, hence the fresh notice.
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntBecameSound));
}

// The run has to send the code it was given, and the module accepts only its own. The default
// works when both sides use it, and a code set through SetUnlockCode replaces it completely.
void TestCheckProcess::correctionThroughModule_data() {
    QTest::addColumn<quint32>("processCode");
    QTest::addColumn<quint32>("moduleCode");
    QTest::addColumn<bool>("accepted");
    const quint32 d = TModCmd128_UnlockDevice::DefaultUnlockCode;
    QTest::newRow("default code") << d << d << true;
    QTest::newRow("configured code") << quint32(0x11223344) << quint32(0x11223344) << true;
    QTest::newRow("wrong code") << d << quint32(0x11223344) << false;
    QTest::newRow("simulator's own code, not given") << d << quint32(SimDefaultUnlockCode) << false;
    QTest::newRow("simulator's own code, given")
        << quint32(SimDefaultUnlockCode) << quint32(SimDefaultUnlockCode) << true;
}

void TestCheckProcess::correctionThroughModule() {
    QFETCH(quint32, processCode);
    QFETCH(quint32, moduleCode);
    QFETCH(bool, accepted);
    TSimModuleSpec m = PlainModule(0x20);
    m.UnlockCode = moduleCode;
    TCheckRun run(m);
    run.Check.SetUnlockCode(processCode);
    run.Start();
    QVERIFY(run.RunToPolling());
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", 1);
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.015625f);
    run.Check.RequestUserCorrection();
    const std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    const TModTimeStamp stamp = StampOf(run.H.Clock.Now());
    // The code goes out high byte first: 0x11223344 is sent as 11 22 33 44.
    const Bytes unlock{std::uint8_t(processCode >> 24), std::uint8_t(processCode >> 16),
                       std::uint8_t(processCode >> 8), std::uint8_t(processCode)};
    QCOMPARE(run.Requests[before].Command, 128);
    QCOMPARE(run.Requests[before].Data, unlock);
    if (!accepted) {
        // The module acknowledges the wrong code and stays locked: the correction is refused
        // as blocked, and polling goes on.
        QCOMPARE(run.Commands(before), (std::vector<int>{128, 129}));
        QVERIFY(run.Check.Running());
        QCOMPARE(run.Last().Notice, int(TCheckProcess::ntCorrectionFailed));
        QCOMPARE(run.Text("ModuleCheck.UserCalibr.Data:ErrorStatus"), ResString(2425));
        // The slope in the module is unchanged, so the refusal left no trace there.
        QCOMPARE(run.StoredFloat(0, 124), 1.0f);
        return;
    }
    // Unlock, correct, and the re-read at once: the module needs no restart.
    QCOMPARE(run.Commands(before), (std::vector<int>{128, 129, 140, 140, 140, 140, 140}));
    // The data of command 129 has eleven bytes: the operation, the coefficient as a float high
    // byte first, and the six-byte stamp. 1.015625 is exact in binary, so it can be compared
    // without tolerance.
    Bytes correction{1};
    const Bytes coefficient = BigFloatBytes(1.015625f);
    correction.insert(correction.end(), coefficient.begin(), coefficient.end());
    correction.insert(correction.end(), stamp.begin(), stamp.end());
    QCOMPARE(run.Requests[before + 1].Data, correction);
    QCOMPARE(run.StoredFloat(0, 124), 1.015625f);
    QCOMPARE(run.Text("Module.Range1:Gain"), FloatText(1.015625f));
    // On this path the module counts the correction itself, from 4 to 5. The process sends no
    // count and learns the new one from the re-read.
    QCOMPARE(run.Text("Module.Range1:UserCalibrationCount"), std::string("5"));
    QCOMPARE(run.Text("Module.Range1:UserCalibrationTimeDate_mm"), std::to_string(stamp[1]));
    // The module leaves its factory slope alone, and the re-read confirms the stored 0.75.
    QCOMPARE(run.Text("Module.Range1:FactoryGain"), FloatText(0.75f));
    QCOMPARE(int(run.Check.Stage()), 12);
    QVERIFY(run.Timer->Enabled());
    QVERIFY(run.Check.Running());
    QVERIFY(run.Tick());
    QCOMPARE(run.Requests.back().Command, 1);
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntBecameSound));
}

// Codes 2, 3, 6 and 16 each have a text and the rest share 2426. The numbers do not mean the same
// as for zeroing: 16 is a locked module here and an unsupported command there.
void TestCheckProcess::correctionRefused_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("textId");
    QTest::newRow("2: not supported") << 2 << 2422;
    QTest::newRow("3: bad parameters") << 3 << 2423;
    QTest::newRow("6: faulty") << 6 << 2424;
    QTest::newRow("16: locked") << 16 << 2425;
    QTest::newRow("64: any other") << 64 << 2426;
}

void TestCheckProcess::correctionRefused() {
    QFETCH(int, code);
    QFETCH(int, textId);
    TSimScenario s = WithModule(PlainModule(0x30));
    TSimFault f;
    f.Kind = TSimFaultKind::Refuse;
    // The fault hits command 129 only, so the unlock before it succeeds and the refusal belongs to
    // the correction itself.
    f.Command = 129;
    f.Code = std::uint8_t(code);
    s.Faults = {f};
    TCheckRun run(s);
    run.Start();
    QVERIFY(run.RunToPolling());
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", 1);
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.01f);
    run.Check.RequestUserCorrection();
    const std::size_t before = run.Requests.size();
    const std::size_t reports = run.Reports.size();
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{128, 129})); // no coefficient re-read
    QVERIFY(run.Check.Running());
    // One report announces the correction and one its refusal. The timer is held during the
    // second, so no tick comes while the owner shows the message.
    QCOMPARE(run.Reports.size(), reports + 2);
    QCOMPARE(run.Reports[reports].ProcessStatus, ResString(2072));
    QCOMPARE(run.Last().Notice, int(TCheckProcess::ntCorrectionFailed));
    QCOMPARE(run.Last().Mask, 0x02u);
    QCOMPARE(run.Last().ProcessStatus, std::string());
    QVERIFY(!run.Last().TimerEnabled);
    QVERIFY(run.Timer->Enabled());
    QCOMPARE(run.Text("ModuleCheck.UserCalibr.Data:ErrorStatus"), ResString(textId));
    // The store keeps the old slope. Storing the requested one early would show a coefficient the
    // module never took.
    QCOMPARE(run.Text("Module.Range1:Gain"), FloatText(1.0f));
    QCOMPARE(int(run.Check.Stage()), 12);
    QVERIFY(run.Tick());
    QCOMPARE(run.Commands(before), (std::vector<int>{128, 129, 48, 1}));
}

void TestCheckProcess::reReadWithBadCheckByte() {
    TSimModuleSpec m = PlainModule(0x20);
    // Cell 165 of page 0 is the factory zero of the first range. Its check byte will not match
    // when the correction is followed by the re-read.
    m.CorruptCells = {{0, 165}};
    TCheckRun run(m);
    run.Start();
    QVERIFY(run.RunToPolling());
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", 1);
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.01f);
    run.Check.RequestUserCorrection();
    QVERIFY(run.Tick());
    // The constructor stored 0.125 with a valid flag, so both values were actively replaced: a
    // cell that fails its check must not leave the old number looking valid.
    QCOMPARE(run.Text("Module.Range1:FactoryZero"), std::string("0.0"));
    QCOMPARE(run.Text("Module.Range1:FactoryZero_ValidFlag"), std::string("0"));
    // The damage stays with its own cell. The other coefficients are taken over as read and the
    // run continues.
    QCOMPARE(run.Text("Module.Range1:FactoryGain_ValidFlag"), std::string("1"));
    QCOMPARE(run.Text("Module.Range1:Gain"), FloatText(1.01f));
    QVERIFY(run.Check.Running());
}

void TestCheckProcess::failureDuringCorrectionEndsRun() {
    TSimScenario s = WithModule(PlainModule(0x00));
    TSimFault f;
    f.Kind = TSimFaultKind::Refuse;
    // Command 141 writes memory directly. Unlike a refused 129 or 43, a refused write ends the
    // run, because part of the correction may already be in the module.
    f.Command = 141;
    f.Code = 5;
    s.Faults = {f};
    TCheckRun run(s);
    run.Start();
    QVERIFY(run.RunToPolling());
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", 1);
    run.H.Store.SetFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.01f);
    run.Check.RequestUserCorrection();
    const std::size_t before = run.Requests.size();
    QVERIFY(run.Tick());
    // The first write is refused and nothing follows it: no further cell and no reset.
    QCOMPARE(run.Commands(before), (std::vector<int>{141}));
    QVERIFY(!run.Check.Running());
    QCOMPARE(int(run.Check.ErrorCode()), int(TCheckProcess::ecRefused));
    QCOMPARE(run.Last().Event, int(evFail));
    QVERIFY(!run.Timer->Enabled());
    // No pressure is left in the store after the failure, so the display cannot go on showing a
    // reading from a run that has ended.
    QVERIFY(!run.H.Store.IsSet(TCheckRun::kPressure));
}

// The owner records a correction only once the module holds it: made once, after the re-read,
// with the new coefficient in the store; not for a correction refused.
void TestCheckProcess::correctionDoneIsReported_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<bool>("refused");
    QTest::newRow("through the module") << 0x20 << false;
    QTest::newRow("in the module's memory") << 0x00 << false;
    QTest::newRow("refused by the module") << 0x30 << true;
}

void TestCheckProcess::correctionDoneIsReported() {
    QFETCH(int, devType);
    QFETCH(bool, refused);
    TSimScenario s = WithModule(PlainModule(std::uint8_t(devType)));
    if (refused) {
        TSimFault f;
        f.Kind = TSimFaultKind::Refuse;
        f.Command = 129;
        f.Code = 3;
        s.Faults = {f};
    }
    TCheckRun run(s);
    int made = 0;
    std::string gainWhenMade;
    // TakeCorrectionMade returns true once and clears its mark. Asking it in every report is how
    // an owner would use it, and the counter shows that no second report sees it again.
    run.OnReport = [&](TCheckProcess& p, TProcessEvent, int) {
        if (p.TakeCorrectionMade()) {
            ++made;
            // The slope is noted at the moment of the report, since checking it after the loop
            // would not show whether the re-read had already happened.
            gainWhenMade = run.Text("Module.Range1:Gain");
        }
    };
    run.Start();
    QVERIFY(run.RunToPolling());
    QVERIFY(!run.Check.TakeCorrectionMade());
    run.H.Store.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID", coSlope);
    run.H.Store.SetExactFloat("ModuleCheck.UserCalibr.Data:NewCoefficient", 1.015625f);
    run.Check.RequestUserCorrection();
    // Four ticks cover the longer way: writes and reset, the re-read, then a poll. The re-read
    // reports nothing itself, so the mark is picked up with the poll's report, and the fourth tick
    // shows that it does not come back.
    for (int i = 0; i < 4; ++i)
        QVERIFY(run.Tick());
    QCOMPARE(made, refused ? 0 : 1);
    if (!refused)
        QCOMPARE(gainWhenMade, FloatText(1.015625f));
    QVERIFY(run.Check.Running());
    // Nothing is left to take: the hook consumed the mark, or a refused correction never set it.
    QVERIFY(!run.Check.TakeCorrectionMade());
}

QTEST_GUILESS_MAIN(TestCheckProcess)
#include "tst_checkprocess.moc"
