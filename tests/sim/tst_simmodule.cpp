/*
 * Drives single simulated modules directly, with no port or line between: a test adjusts a spec,
 * builds a module from it and hands it command numbers with data bytes. The outcome is read from
 * two sides, the reply (code, status, data) and the module's memory pages, so a command that
 * answers well but stores the wrong bytes is caught. Time goes in with each command, so a drift
 * over minutes is checked without waiting. Memory, the unlock state and the countdown of starting
 * readings carry over between commands, which makes the order of calls within a test matter.
 */
#include "tests/sim/SimTestUtil.h"

#include "module/ModuleData.h"
#include "sim/SimModule.h"

#include <QtTest>

#include <cmath>

namespace {

// Calls that leave out the time all happen at moment 0, so a drifting pressure stays at its
// starting level for them.
TSimReply Run(TSimModule& module, std::uint8_t command, const TBytes& data = {},
              std::int64_t nowMs = 0) {
    return module.Execute(command, data.data(), data.size(), nowMs);
}

// Takes the float that follows the unit byte in the reply to command 1. This is a real reading, so
// it also uses up one of the starting readings after a reset.
float Reading(TSimModule& module, std::int64_t nowMs = 0) {
    const TSimReply reply = Run(module, 1, {}, nowMs);
    TBytes frame(6, 0); // ReplyFloat reads data after the six header bytes of a frame
    frame.insert(frame.end(), reply.Data.begin(), reply.Data.end());
    return ReplyFloat(frame, 1);
}

// Copies straight from the page without a check. Page returns null for a page the module does not
// have, so the caller must name an existing page and stay within it.
TBytes PageBytes(const TSimModule& module, std::uint8_t page, std::uint8_t address,
                 std::size_t count) {
    const std::uint8_t* at = module.Page(page) + address;
    return TBytes(at, at + count);
}

// Builds the 11 data bytes of command 129: the operation, four bytes of coefficient and six of
// time. The time bytes all differ, so a swapped order shows up in the stored record.
TBytes CorrectionRequest(std::uint8_t operation, float coefficient) {
    TBytes data{operation};
    const TBytes value = FloatBE(coefficient);
    data.insert(data.end(), value.begin(), value.end());
    const TBytes stamp{5, 4, 3, 2, 1, 25}; // second, minute, hour, day, month, year
    data.insert(data.end(), stamp.begin(), stamp.end());
    return data;
}

bool Near(double got, double expected) {
    return std::fabs(got - expected) <= 1e-5 * std::max(1.0, std::fabs(expected));
}

// The protected cells of a module: page, address, length.
struct TCell {
    std::uint8_t Page;
    std::uint8_t Address;
    // Counts the protected bytes only; the check byte lies just behind them, at Address + Length.
    std::size_t Length;
};

// Lists two counter copies on the general page and three cells for each range, whose index is also
// its page number. A module with two ranges gives 2 + 2 * 3 = 8 cells.
std::vector<TCell> ProtectedCells(const TSimModule& module) {
    std::vector<TCell> cells{{kGeneralDataPage, 80, 4}, {kGeneralDataPage, 96, 4}};
    for (std::uint8_t page = 0; page < module.RangeCount(); ++page) {
        cells.push_back({page, 144, 4});
        cells.push_back({page, 156, 8});
        cells.push_back({page, 165, 4});
    }
    return cells;
}

// Compares start addresses only. A reference into the middle of a cell, such as {0, 157}, does not
// count as damage to the cell at 156.
bool Damaged(const TSimModuleSpec& moduleSpec, const TCell& cell) {
    for (const TSimCellRef& ref : moduleSpec.CorruptCells) {
        if (ref.Page == cell.Page && ref.Address == cell.Address) {
            return true;
        }
    }
    return false;
}

} // namespace

// Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once for
// each row, so the two names must be changed together.
class TstSimModule : public QObject {
    Q_OBJECT

private slots:
    void memoryLayout();
    void memoryReadsThroughCommand140();
    void builtInChecksums_data();
    void builtInChecksums();
    void damagedCells();

    void unlock();
    void userCorrection_data();
    void userCorrection();
    void userCorrectionCountWraps();
    void userCorrectionOfDamagedRecordCountsAfresh();
    void userCorrectionRefusedOnDamagedFactoryValue();
    void userCorrectionOnActiveRange();
    void resetRelocks();

    void zeroing_data();
    void zeroing();

    void startingAfterReset();
    void startingAtStart();
    void statusBits();

    void pressure_data();
    void pressure();
    void noiseIsSeeded();
    void averagingDampsNoise();
    void noRanges();

    void memoryWrite();
};

// Pins the memory map by absolute addresses, because a program reading the pages by command 140
// depends on them. The two ranges have pages 0 and 1, the general data has page 7, and the pages
// between do not exist.
void TstSimModule::memoryLayout() {
    const TSimModule module(TestModule());
    QVERIFY(module.HasPage(0));
    QVERIFY(module.HasPage(1));
    QVERIFY(!module.HasPage(2));
    QVERIFY(module.HasPage(7));
    QVERIFY(module.Page(6) == nullptr);

    // General page: type byte, name in Windows-1251, calibration time, overall limits in the
    // first range's unit (the second range reaches 1 MPa, which the unit table's single-precision
    // factor turns into 999.99994 kPa), the active range, the temperature class and both
    // overload counter copies with their check bytes.
    QCOMPARE(ToHex(PageBytes(module, 7, 10, 1)), ToHex(Hex("20")));
    QCOMPARE(ToHex(PageBytes(module, 7, 12, 10)), ToHex(Hex("D2 E5 F1 F2 00 00 00 00 00 00")));
    QCOMPARE(ToHex(PageBytes(module, 7, 23, 6)), ToHex(Hex("1E 14 0A 0F 03 18")));
    // Floats lie in memory with the low byte first: these four bytes are 0x4479FFFF, one step
    // below 1000.0, which is 0x447A0000.
    QCOMPARE(ToHex(PageBytes(module, 7, 30, 5)), ToHex(Hex("FF FF 79 44 00")));
    QCOMPARE(ToHex(PageBytes(module, 7, 39, 4)), ToHex(Hex("00 00 00 00")));
    QCOMPARE(ToHex(PageBytes(module, 7, 54, 5)), ToHex(Hex("00 00 00 00 00")));
    QCOMPARE(ToHex(PageBytes(module, 7, 60, 11)), ToHex(Hex("00 2D 34 30 2E 2E 2B 38 30 00 00")));
    const TBytes counter = PageBytes(module, 7, 80, 5);
    QCOMPARE(ToHex(TBytes(counter.begin(), counter.begin() + 4)), ToHex(Hex("07 00 00 00")));
    // The expected check byte comes from the program's own function, so the simulator and the code
    // that reads real modules are held to the same rule.
    QCOMPARE(counter[4], ModuleDataChecksum(counter.data(), 4));
    // The second copy must equal the first in all five bytes, check byte included.
    QCOMPARE(ToHex(PageBytes(module, 7, 96, 5)), ToHex(counter));
    // Erased bytes between the cells.
    QCOMPARE(ToHex(PageBytes(module, 7, 0, 1)), ToHex(Hex("FF")));
    QCOMPARE(ToHex(PageBytes(module, 7, 11, 1)), ToHex(Hex("FF")));
    QCOMPARE(ToHex(PageBytes(module, 7, 85, 1)), ToHex(Hex("FF")));

    // Range page: zero 0, gain 1.0, factory gain 1.0 with its known check byte 0x3B, an empty
    // correction record and factory zero, both with check bytes.
    QCOMPARE(ToHex(PageBytes(module, 0, 120, 8)), ToHex(Hex("00 00 00 00 00 00 80 3F")));
    // The literal 3B ties the checksum to a fixed value. The comparisons that call
    // ModuleDataChecksum alone would still pass if both sides changed in the same way.
    QCOMPARE(ToHex(PageBytes(module, 0, 144, 5)), ToHex(Hex("00 00 80 3F 3B")));
    const TBytes record = PageBytes(module, 0, 156, 9);
    QCOMPARE(ToHex(TBytes(record.begin(), record.begin() + 8)), ToHex(TBytes(8, 0)));
    QCOMPARE(record[8], ModuleDataChecksum(record.data(), 8));
    const TBytes factoryZero = PageBytes(module, 0, 165, 5);
    QCOMPARE(factoryZero[4], ModuleDataChecksum(factoryZero.data(), 4));
    // Range 1 has its own gain at the same address on its own page.
    QCOMPARE(module.StoredFloat(1, 124), 1.0f);
}

void TstSimModule::memoryReadsThroughCommand140() {
    TSimModule module(TestModule());
    // The data are page, address and count; the reply must hold the same bytes as a direct look
    // into the page.
    const TSimReply reply = Run(module, 140, {7, 80, 5});
    QCOMPARE(reply.ResponseCode, std::uint8_t{0});
    QCOMPARE(ToHex(reply.Data), ToHex(PageBytes(module, 7, 80, 5)));
    QCOMPARE(ToHex(Run(module, 140, {1, 144, 5}).Data), ToHex(Hex("00 00 80 3F 3B")));
    // A page has 256 bytes: 224 + 32 ends exactly at its last byte, while 225 + 32 would run one
    // byte past it and is refused.
    QCOMPARE(Run(module, 140, {7, 224, 32}).ResponseCode, std::uint8_t{0});
    QCOMPARE(Run(module, 140, {7, 225, 32}).ResponseCode, SimCodeBadParameter);
    QCOMPARE(Run(module, 140, {7, 80}).ResponseCode, SimCodeTooFewData);
}

// Takes the names from the simulator itself, so a new built-in scenario is checked without a
// change here.
void TstSimModule::builtInChecksums_data() {
    QTest::addColumn<QString>("name");
    for (const std::string& name : SimBuiltInScenarioNames()) {
        QTest::newRow(name.c_str()) << QString::fromStdString(name);
    }
}

// Every protected cell of every module of every built-in scenario carries a matching check
// byte, except those the scenario damages on purpose.
void TstSimModule::builtInChecksums() {
    QFETCH(QString, name);
    TSimScenario scenario;
    QVERIFY(SimBuiltInScenario(name.toStdString(), scenario));
    std::vector<TSimModuleSpec> specs = scenario.Modules;
    // Modules behind the scenario's controller are kept in a list of their own and are added here,
    // or their cells would go unchecked.
    specs.insert(specs.end(), scenario.Controller.Modules.begin(),
                 scenario.Controller.Modules.end());
    QVERIFY(!specs.empty());
    for (const TSimModuleSpec& moduleSpec : specs) {
        const TSimModule module(moduleSpec);
        // ProtectedCells walks by RangeCount, so a range lost in construction would drop out of
        // the check unnoticed without this comparison.
        QCOMPARE(module.RangeCount(), static_cast<std::uint8_t>(moduleSpec.Ranges.size()));
        for (const TCell& cell : ProtectedCells(module)) {
            const std::uint8_t* at = module.Page(cell.Page) + cell.Address;
            const bool matches = ModuleDataChecksum(at, cell.Length) == at[cell.Length];
            // Tests both directions: an intact cell must match and a damaged one must not, so
            // damage that had no effect fails as well.
            QVERIFY2(matches != Damaged(moduleSpec, cell),
                     qPrintable(QStringLiteral("module %1 page %2 address %3")
                                    .arg(moduleSpec.Address)
                                    .arg(cell.Page)
                                    .arg(cell.Address)));
        }
    }
}

void TstSimModule::damagedCells() {
    TSimModuleSpec moduleSpec = TestModule();
    // The first three entries name the start of a protected cell, while {0, 120} names the working
    // zero, which has no check byte.
    moduleSpec.CorruptCells = {{7, 96}, {0, 156}, {1, 165}, {0, 120}};
    const TSimModule module(moduleSpec);
    // The first counter copy must stay valid while the second is damaged, so that a reader still
    // has one good copy to use.
    QVERIFY(module.CheckByteMatches(7, 80, 4));
    QVERIFY(!module.CheckByteMatches(7, 96, 4));
    QVERIFY(!module.CheckByteMatches(0, 156, 8));
    QVERIFY(module.CheckByteMatches(0, 144, 4));
    QVERIFY(!module.CheckByteMatches(1, 165, 4));
    QVERIFY(module.CheckByteMatches(1, 144, 4));
    // The value stays; only its check byte is wrong.
    QCOMPARE(ToHex(PageBytes(module, 7, 96, 4)), ToHex(Hex("07 00 00 00")));
    // Any other address damages the byte itself.
    QCOMPARE(ToHex(PageBytes(module, 0, 120, 4)), ToHex(Hex("FF 00 00 00")));
}

// Walks one module through locked, unlocked and locked again. Each step relies on the state the
// previous one left, so the steps cannot be reordered freely.
void TstSimModule::unlock() {
    TSimModule module(TestModule());
    QCOMPARE(Run(module, 129, CorrectionRequest(1, 1.01f)).ResponseCode, SimCodeBlocked);
    // A wrong code is acknowledged like the right one; only the correction tells.
    QCOMPARE(Run(module, 128, U32BE(SimDefaultUnlockCode ^ 1)).ResponseCode, std::uint8_t{0});
    QVERIFY(!module.Unlocked());
    QCOMPARE(Run(module, 129, CorrectionRequest(1, 1.01f)).ResponseCode, SimCodeBlocked);
    // One byte instead of four is refused by length, before any code can be compared.
    QCOMPARE(Run(module, 128, {0xA5}).ResponseCode, SimCodeTooFewData);
    QCOMPARE(Run(module, 128, U32BE(SimDefaultUnlockCode)).ResponseCode, std::uint8_t{0});
    QVERIFY(module.Unlocked());
    // The simulator's own code is not the one the program sends out of the box.
    QVERIFY(SimDefaultUnlockCode != TModCmd128_UnlockDevice::DefaultUnlockCode);
    // The module is unlocked at this point, so the step shows that a wrong code takes the unlock
    // away. If the two default codes were equal, it would stay open.
    QCOMPARE(Run(module, 128, U32BE(TModCmd128_UnlockDevice::DefaultUnlockCode)).ResponseCode,
             std::uint8_t{0});
    QVERIFY(!module.Unlocked());
    // A wrong code locks again.
    Run(module, 128, U32BE(SimDefaultUnlockCode));
    QVERIFY(module.Unlocked());
    Run(module, 128, U32BE(0));
    QVERIFY(!module.Unlocked());

    // A code in the spec replaces the default one instead of adding to it: the default no longer
    // opens this module.
    TSimModuleSpec own = TestModule();
    own.UnlockCode = 0x12345678;
    TSimModule other(own);
    QCOMPARE(Run(other, 128, U32BE(SimDefaultUnlockCode)).ResponseCode, std::uint8_t{0});
    QVERIFY(!other.Unlocked());
    QCOMPARE(Run(other, 128, U32BE(0x12345678)).ResponseCode, std::uint8_t{0});
    QVERIFY(other.Unlocked());
}

void TstSimModule::userCorrection_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("operation");
    QTest::addColumn<float>("coefficient");
    QTest::addColumn<int>("code");
    QTest::addColumn<float>("zero");
    QTest::addColumn<float>("gain");

    // Range 0 is 0..100 kPa with zero 0.5, gain 1.02, factory zero 0.1, factory gain 1.0.
    QTest::newRow("slope") << 0x20 << 1 << 1.01f << 0 << 0.5f << 1.01f;
    // The 7.0 in the two rollback rows must have no effect: operation 3 takes the factory gain 1.0
    // and operation 2 the factory zero 0.1.
    QTest::newRow("slope back to factory") << 0x20 << 3 << 7.0f << 0 << 0.5f << 1.0f;
    QTest::newRow("zero offset") << 0xA0 << 0 << 1.5f << 0 << 1.5f << 1.02f;
    QTest::newRow("zero offset back to factory") << 0xA0 << 2 << 7.0f << 0 << 0.1f << 1.02f;
    QTest::newRow("slope on a module without zeroing") << 0xA0 << 1 << 0.99f << 0 << 0.5f << 0.99f;
    // Operations 0 and 2 touch the zero and are accepted only when bit 7 of the type is set, as in
    // 0xA0. Type 0x20 has command 43 for its zero.
    QTest::newRow("zero offset on a module that zeroes: 2")
        << 0x20 << 0 << 1.5f << 2 << 0.5f << 1.02f;
    QTest::newRow("zero rollback on a module that zeroes: 2")
        << 0x20 << 2 << 0.0f << 2 << 0.5f << 1.02f;
    QTest::newRow("unknown operation: 2") << 0xA0 << 4 << 1.0f << 2 << 0.5f << 1.02f;
    QTest::newRow("slope 1.5: 3") << 0x20 << 1 << 1.5f << 3 << 0.5f << 1.02f;
    QTest::newRow("slope 0.5: 3") << 0x20 << 1 << 0.5f << 3 << 0.5f << 1.02f;
    // NaN needs its own row because it is neither above nor below a limit, so a check for values
    // outside the bounds would let it through.
    QTest::newRow("slope NaN: 3") << 0x20 << 1 << std::nanf("") << 3 << 0.5f << 1.02f;
    // The limit itself is excluded: on a range of 0..100 an offset of -100 is refused, while -99.5
    // in the next row is taken.
    QTest::newRow("zero offset at the range limit: 3")
        << 0xA0 << 0 << -100.0f << 3 << 0.5f << 1.02f;
    QTest::newRow("zero offset just inside") << 0xA0 << 0 << -99.5f << 0 << -99.5f << 1.02f;
}

// Applies one correction to a module with a known record, then checks the cells, the record and
// the reading. A refused request must leave all of them as they were.
void TstSimModule::userCorrection() {
    QFETCH(int, devType);
    QFETCH(int, operation);
    QFETCH(float, coefficient);
    QFETCH(int, code);
    QFETCH(float, zero);
    QFETCH(float, gain);
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.DevType = static_cast<std::uint8_t>(devType);
    moduleSpec.Ranges[0].Zero = 0.5f;
    moduleSpec.Ranges[0].Gain = 1.02f;
    moduleSpec.Ranges[0].FactoryZero = 0.1f;
    moduleSpec.Ranges[0].FactoryGain = 1.0f;
    // The old count and time differ from those of the request, so the record shows plainly whether
    // it was rewritten.
    moduleSpec.Ranges[0].UserCorrectionCount = 3;
    moduleSpec.Ranges[0].UserCorrectionTime = {1, 1, 1, 1, 1, 20};
    TSimModule module(moduleSpec);
    // Without the unlock each row would end in SimCodeBlocked and the operation itself would never
    // be examined.
    QCOMPARE(Run(module, 128, U32BE(SimDefaultUnlockCode)).ResponseCode, std::uint8_t{0});

    const TSimReply reply =
        Run(module, 129, CorrectionRequest(static_cast<std::uint8_t>(operation), coefficient));
    QCOMPARE(int{reply.ResponseCode}, code);
    QCOMPARE(module.StoredFloat(0, 120), zero);
    QCOMPARE(module.StoredFloat(0, 124), gain);
    const TBytes record = PageBytes(module, 0, 156, 9);
    // Holds for accepted and refused requests alike: a rewritten record needs a fresh check byte,
    // and an untouched one keeps its old byte.
    QVERIFY(module.CheckByteMatches(0, 156, 8));
    if (code == 0) {
        // The count goes from 3 to 4, stored low byte first, and the request's time follows. The
        // last byte is compared with itself, as its value was verified just above.
        QCOMPARE(ToHex(record), ToHex(TBytes{4, 0, 5, 4, 3, 2, 1, 25, record[8]}));
        // For the slope row the reading that follows is 1.01 * (50 - 0.5) = 49.995, so the new
        // gain works together with the untouched zero.
        QCOMPARE(module.StoredCorrectionCount(0), std::uint16_t{4});
        // The reading follows the new cells: gain * (50 - zero).
        QVERIFY(Near(Reading(module), double(gain) * (50.0 - double(zero))));
    } else {
        QCOMPARE(ToHex(record), ToHex(TBytes{3, 0, 1, 1, 1, 1, 1, 20, record[8]}));
    }
    // The factory cells never change.
    QCOMPARE(module.StoredFloat(0, 144), 1.0f);
    QCOMPARE(module.StoredFloat(0, 165), 0.1f);
    QVERIFY(module.CheckByteMatches(0, 144, 4));
    QVERIFY(module.CheckByteMatches(0, 165, 4));
}

// The count is 16 bits wide: 65535 + 1 gives 0. The correction still succeeds, and the check byte
// must cover the wrapped value.
void TstSimModule::userCorrectionCountWraps() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Ranges[0].UserCorrectionCount = 65535;
    TSimModule module(moduleSpec);
    Run(module, 128, U32BE(SimDefaultUnlockCode));
    QCOMPARE(Run(module, 129, CorrectionRequest(1, 1.01f)).ResponseCode, std::uint8_t{0});
    QCOMPARE(module.StoredCorrectionCount(0), std::uint16_t{0});
    QVERIFY(module.CheckByteMatches(0, 156, 8));
}

// A record whose check byte is wrong gives no usable count, so the 9 is dropped and the correction
// becomes number 1. Writing the record also makes its check byte valid again.
void TstSimModule::userCorrectionOfDamagedRecordCountsAfresh() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Ranges[0].UserCorrectionCount = 9;
    moduleSpec.CorruptCells = {{0, 156}};
    TSimModule module(moduleSpec);
    QVERIFY(!module.CheckByteMatches(0, 156, 8));
    Run(module, 128, U32BE(SimDefaultUnlockCode));
    QCOMPARE(Run(module, 129, CorrectionRequest(3, 1.0f)).ResponseCode, std::uint8_t{0});
    QCOMPARE(module.StoredCorrectionCount(0), std::uint16_t{1});
    QVERIFY(module.CheckByteMatches(0, 156, 8));
}

// A rollback copies the factory gain, so with a wrong check byte on that cell it must be refused
// and the working gain 1.1 kept.
void TstSimModule::userCorrectionRefusedOnDamagedFactoryValue() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Ranges[0].Gain = 1.1f;
    moduleSpec.CorruptCells = {{0, 144}};
    TSimModule module(moduleSpec);
    Run(module, 128, U32BE(SimDefaultUnlockCode));
    QCOMPARE(Run(module, 129, CorrectionRequest(3, 1.0f)).ResponseCode, SimCodeDeviceFault);
    QCOMPARE(module.StoredFloat(0, 124), 1.1f);

    // A faulty module refuses even a new slope, which needs no factory value and would be accepted
    // from a sound module.
    TSimModuleSpec faulty = TestModule();
    faulty.Faulty = true;
    TSimModule broken(faulty);
    Run(broken, 128, U32BE(SimDefaultUnlockCode));
    QCOMPARE(Run(broken, 129, CorrectionRequest(1, 1.01f)).ResponseCode, SimCodeDeviceFault);
}

// A correction request names no range; it goes to the one chosen by command 35. Range 0 must keep
// its gain and its count.
void TstSimModule::userCorrectionOnActiveRange() {
    TSimModule module(TestModule());
    QCOMPARE(Run(module, 35, {1}).ResponseCode, std::uint8_t{0});
    QCOMPARE(ToHex(PageBytes(module, 7, 54, 1)), ToHex(Hex("01")));
    Run(module, 128, U32BE(SimDefaultUnlockCode));
    QCOMPARE(Run(module, 129, CorrectionRequest(1, 1.2f)).ResponseCode, std::uint8_t{0});
    QCOMPARE(module.StoredFloat(1, 124), 1.2f);
    QCOMPARE(module.StoredFloat(0, 124), 1.0f);
    QCOMPARE(module.StoredCorrectionCount(1), std::uint16_t{1});
    QCOMPARE(module.StoredCorrectionCount(0), std::uint16_t{0});
    // The same coefficient again still counts as a correction, from 1 to 2, and needs no second
    // unlock: a correction does not lock the module.
    QCOMPARE(Run(module, 129, CorrectionRequest(1, 1.2f)).ResponseCode, std::uint8_t{0});
    QCOMPARE(module.StoredCorrectionCount(1), std::uint16_t{2});
}

// The unlock does not outlive a reset, so a client has to send the code again after command 42.
void TstSimModule::resetRelocks() {
    TSimModule module(TestModule());
    Run(module, 128, U32BE(SimDefaultUnlockCode));
    Run(module, 42);
    QVERIFY(!module.Unlocked());
    QCOMPARE(Run(module, 129, CorrectionRequest(1, 1.01f)).ResponseCode, SimCodeBlocked);
}

void TstSimModule::zeroing_data() {
    QTest::addColumn<int>("devType");
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<double>("level");
    QTest::addColumn<float>("zero");
    QTest::addColumn<float>("gain");
    QTest::addColumn<TBytes>("request");
    QTest::addColumn<int>("code");
    QTest::addColumn<float>("newZero");

    // The two helpers give requests of 4 and 8 bytes. The longer one carries the present pressure,
    // which then replaces the module's own reading.
    const auto refOnly = [](float reference) { return FloatBE(reference); };
    const auto both = [](float reference, float present) {
        TBytes data = FloatBE(reference);
        const TBytes p = FloatBE(present);
        data.insert(data.end(), p.begin(), p.end());
        return data;
    };
    QTest::newRow("own reading") << 0x00 << false << 0.25 << 0.0f << 1.0f << refOnly(0.0f) << 0
                                 << 0.25f;
    // The new zero is 0.5 - 0.125 = 0.375; the module's own level of 0.25 plays no part.
    QTest::newRow("present pressure from the request")
        << 0x20 << false << 0.25 << 0.0f << 1.0f << both(0.125f, 0.5f) << 0 << 0.375f;
    // The module reads 2 * (1 - 0.5) = 1.0, so the zero moves by 1.0 / 2 to 0.5 + 0.5 = 1.0.
    // Leaving out the gain would give 1.5.
    QTest::newRow("zero and gain already set")
        << 0x20 << false << 1.0 << 0.5f << 2.0f << refOnly(0.0f) << 0 << 1.0f;
    // The threshold is inclusive: a shift of 5.0 is accepted here, and the 50.0 of the next row is
    // refused.
    QTest::newRow("exactly at the threshold")
        << 0x20 << false << 5.0 << 0.0f << 1.0f << refOnly(0.0f) << 0 << 5.0f;
    QTest::newRow("beyond the threshold: 3")
        << 0x20 << false << 50.0 << 0.0f << 1.0f << refOnly(0.0f) << 3 << 0.0f;
    // The shift would be 0 - 101.3, so a large negative one is refused just like a large positive
    // one.
    QTest::newRow("far from a reference: 3")
        << 0x20 << false << 0.0 << 0.0f << 1.0f << both(101.3f, 0.0f) << 3 << 0.0f;
    // 0xA0 is 0x20 with bit 7 set, so only that bit makes the difference from the accepted rows.
    QTest::newRow("no zeroing (bit 7): 16")
        << 0xA0 << false << 0.25 << 0.0f << 1.0f << refOnly(0.0f) << 16 << 0.0f;
    QTest::newRow("faulty: 6") << 0x20 << true << 0.25 << 0.0f << 1.0f << refOnly(0.0f) << 6
                               << 0.0f;
    QTest::newRow("too few data: 5")
        << 0x20 << false << 0.25 << 0.0f << 1.0f << Hex("00 00") << 5 << 0.0f;
}

void TstSimModule::zeroing() {
    QFETCH(int, devType);
    QFETCH(bool, faulty);
    QFETCH(double, level);
    QFETCH(float, zero);
    QFETCH(float, gain);
    QFETCH(TBytes, request);
    QFETCH(int, code);
    QFETCH(float, newZero);
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.DevType = static_cast<std::uint8_t>(devType);
    moduleSpec.Faulty = faulty;
    moduleSpec.Pressure.Level = level;
    moduleSpec.Ranges[0].Zero = zero;
    moduleSpec.Ranges[0].Gain = gain;
    TSimModule module(moduleSpec);
    QCOMPARE(int{Run(module, 43, request).ResponseCode}, code);
    // The refused rows start from a zero of 0 and expect 0 again, so a refusal that had already
    // stored the new value would fail.
    QCOMPARE(module.StoredFloat(0, 120), newZero);
    // Left out for 8-byte requests: with the zero at 0.375 and a level of 0.25 the module reads
    // -0.125, not its reference. The 4-byte rows all have the reference 0.
    if (code == 0 && request.size() == 4) {
        // Zeroed on its own reading: it now reads the reference.
        QVERIFY(Near(Reading(module), 0.0));
    }
}

// After a reset the status shows starting until three readings have been taken. Other commands
// show it too but do not bring its end closer.
void TstSimModule::startingAfterReset() {
    TSimModule module(TestModule());
    QCOMPARE(Run(module, 1).DeviceStatus, std::uint8_t{0});
    // The answer to the reset still comes from the running module.
    QCOMPARE(Run(module, 42).DeviceStatus, std::uint8_t{0});
    QCOMPARE(Run(module, 0).DeviceStatus, SimStatusStarting); // other commands do not count
    QCOMPARE(Run(module, 1).DeviceStatus, SimStatusStarting);
    // Command 48 counts as a reading like command 1, so the three are 1, 48 and 1, and the fourth
    // is clear.
    QCOMPARE(Run(module, 48).DeviceStatus, SimStatusStarting);
    QCOMPARE(Run(module, 1).DeviceStatus, SimStatusStarting);
    QCOMPARE(Run(module, 1).DeviceStatus, std::uint8_t{0});
    QCOMPARE(Run(module, 0).DeviceStatus, std::uint8_t{0});
}

// The two counts are independent: one starting reading after construction, and none after a reset
// because that count is 0.
void TstSimModule::startingAtStart() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.StartingReadingsAtStart = 1;
    moduleSpec.StartingReadingsAfterReset = 0;
    TSimModule module(moduleSpec);
    QCOMPARE(Run(module, 1).DeviceStatus, SimStatusStarting);
    QCOMPARE(Run(module, 1).DeviceStatus, std::uint8_t{0});
    Run(module, 42);
    QCOMPARE(Run(module, 1).DeviceStatus, std::uint8_t{0});
}

// The status bits are set independently and add up in one byte.
void TstSimModule::statusBits() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Faulty = true;
    TSimModule faulty(moduleSpec);
    QCOMPARE(Run(faulty, 1).DeviceStatus, std::uint8_t{0x80});
    moduleSpec.Faulty = false;
    moduleSpec.Unreliable = true;
    TSimModule unreliable(moduleSpec);
    QCOMPARE(Run(unreliable, 1).DeviceStatus, std::uint8_t{0x08});
    // The setters act on the running module, so its next reply carries the new state without a
    // rebuild or a reset.
    unreliable.SetFaulty(true);
    Run(unreliable, 42);
    // Faulty 0x80, starting 0x40 and unreliable 0x08 together give 0xC8.
    QCOMPARE(Run(unreliable, 1).DeviceStatus, std::uint8_t{0xC8});
    unreliable.SetUnreliable(false);
    unreliable.SetFaulty(false);
    // The starting bit remains because this is only the second of the readings after the reset;
    // clearing the other two states must not end it.
    QCOMPARE(Run(unreliable, 1).DeviceStatus, SimStatusStarting);
}

void TstSimModule::pressure_data() {
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("change");
    QTest::addColumn<bool>("percent");
    QTest::addColumn<int>("units");
    QTest::addColumn<float>("zero");
    QTest::addColumn<float>("gain");
    QTest::addColumn<qint64>("timeMs");
    QTest::addColumn<double>("expected");

    QTest::newRow("leak at the start")
        << 400.0 << -0.2 << true << 0 << 0.0f << 1.0f << qint64{0} << 400.0;
    QTest::newRow("leak after a minute")
        << 400.0 << -0.2 << true << 0 << 0.0f << 1.0f << qint64{60000} << 399.2;
    QTest::newRow("leak after 90 s")
        << 400.0 << -0.2 << true << 0 << 0.0f << 1.0f << qint64{90000} << 398.8;
    // The percentage refers to the starting level and does not compound: 400 loses 0.8 a minute,
    // so ten minutes give 392.0. Compounding would give about 392.07, well outside the tolerance.
    QTest::newRow("leak after 10 min")
        << 400.0 << -0.2 << true << 0 << 0.0f << 1.0f << qint64{600000} << 392.0;
    // Without the percent flag the change is in kPa: half a minute at 1.5 adds 0.75.
    QTest::newRow("rise of 1.5 kPa/min after 30 s")
        << 100.0 << 1.5 << false << 0 << 0.0f << 1.0f << qint64{30000} << 100.75;
    QTest::newRow("in MPa") << 400.0 << 0.0 << false << 1 << 0.0f << 1.0f << qint64{0} << 0.4;
    QTest::newRow("in Pa") << 1.5 << 0.0 << false << 2 << 0.0f << 1.0f << qint64{0} << 1500.0;
    QTest::newRow("in mm Hg") << 100.0 << 0.0 << false << 8 << 0.0f << 1.0f << qint64{0} << 750.062;
    // The zero is taken off before the gain is applied: 1.01 * (400 - 1) = 403.99, where the other
    // order would give 403.
    QTest::newRow("zero and gain")
        << 400.0 << 0.0 << false << 0 << 1.0f << 1.01f << qint64{0} << 1.01 * 399.0;
    // An unknown unit has no factor to convert with; the module answers with 0 and still reports
    // the code 12.
    QTest::newRow("unit code beyond the table reads 0")
        << 400.0 << 0.0 << false << 12 << 0.0f << 1.0f << qint64{0} << 0.0;
}

void TstSimModule::pressure() {
    QFETCH(double, level);
    QFETCH(double, change);
    QFETCH(bool, percent);
    QFETCH(int, units);
    QFETCH(float, zero);
    QFETCH(float, gain);
    QFETCH(qint64, timeMs);
    QFETCH(double, expected);
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Pressure.Level = level;
    moduleSpec.Pressure.ChangePerMinute = change;
    moduleSpec.Pressure.ChangeInPercent = percent;
    moduleSpec.Ranges[0].UnitsCode = static_cast<std::uint8_t>(units);
    moduleSpec.Ranges[0].Zero = zero;
    moduleSpec.Ranges[0].Gain = gain;
    TSimModule module(moduleSpec);
    // Both readings are asked for the same moment: the first gives the unit byte, the second the
    // value. The drift depends on the time passed in, not on the number of requests.
    const TSimReply reply = Run(module, 1, {}, timeMs);
    QCOMPARE(int{reply.Data.at(0)}, units);
    const float value = Reading(module, timeMs);
    QVERIFY2(Near(value, expected), qPrintable(QString::number(value, 'g', 9)));
}

// Modules a and b share a seed and get the same requests, so their noise must agree value by
// value; c differs from them in the seed alone.
void TstSimModule::noiseIsSeeded() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Pressure.Noise = 0.5;
    moduleSpec.Pressure.NoiseSeed = 42;
    TSimModule a(moduleSpec);
    TSimModule b(moduleSpec);
    moduleSpec.Pressure.NoiseSeed = 43;
    TSimModule c(moduleSpec);
    bool differs = false;
    bool varies = false;
    float previous = 0;
    for (int i = 0; i < 50; ++i) {
        const float va = Reading(a, i * 1000);
        QCOMPARE(va, Reading(b, i * 1000));
        // The noise setting bounds the deviation on either side of the level of 50, so no reading
        // may leave 49.5..50.5.
        QVERIFY(std::fabs(va - 50.0f) <= 0.5f);
        // One differing step out of fifty is enough, since two seeds may happen to give the same
        // value now and then.
        differs = differs || va != Reading(c, i * 1000);
        // The first step is skipped because previous still holds its initial 0, which would pass
        // for a change.
        varies = varies || (i > 0 && va != previous);
        previous = va;
    }
    QVERIFY(differs);
    QVERIFY(varies);
}

// Looks at the widest deviation over 200 readings, as a single one could be small by chance even
// without averaging.
void TstSimModule::averagingDampsNoise() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Pressure.Noise = 1.0;
    TSimModule module(moduleSpec);
    QCOMPARE(Run(module, 34, U32BE(1000)).ResponseCode, std::uint8_t{0});
    QCOMPARE(module.Averaging(), std::uint32_t{1000});
    double widest = 0;
    for (int i = 0; i < 200; ++i) {
        widest = std::max(widest, std::fabs(double(Reading(module)) - 50.0));
    }
    // Averaging of 1000 must cut the noise of 1.0 by the square root of 10, to about 0.316; the
    // small addition allows for single-precision rounding.
    QVERIFY(widest <= 1.0 / std::sqrt(10.0) + 1e-5);
    // The lower bound makes sure that averaging damps the noise and does not switch it off.
    QVERIFY(widest > 0.1);
}

// A module without ranges has no range pages, so choosing or reading range 0 must end in a refusal
// and not in an access to missing memory.
void TstSimModule::noRanges() {
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.Ranges.clear();
    TSimModule module(moduleSpec);
    QCOMPARE(Run(module, 0).Data.at(10), std::uint8_t{0});
    QCOMPARE(Run(module, 14, {0}).ResponseCode, SimCodeInvalidSelection);
    QCOMPARE(Run(module, 14, {255}).ResponseCode, SimCodeInvalidSelection);
    QCOMPARE(Run(module, 35, {0}).ResponseCode, SimCodeInvalidSelection);
    QCOMPARE(Run(module, 140, {0, 120, 4}).ResponseCode, SimCodeInvalidSelection);
    // With no zero or gain to apply, the reading is the plain level.
    QVERIFY(Near(Reading(module), 50.0));
}

void TstSimModule::memoryWrite() {
    const TBytes gain125{0, 124, 4, 0x00, 0x00, 0xA0, 0x3F}; // 1.25, little-endian

    // Family 0 writes without an unlock.
    TSimModuleSpec moduleSpec = TestModule();
    moduleSpec.DevType = 0x00;
    TSimModule family0(moduleSpec);
    QCOMPARE(Run(family0, 141, gain125).ResponseCode, std::uint8_t{0});
    QCOMPARE(family0.StoredFloat(0, 124), 1.25f);
    // The written gain works at once, without a reset: 1.25 * 50 = 62.5.
    QVERIFY(Near(Reading(family0), 62.5));
    QCOMPARE(ToHex(Run(family0, 140, {0, 124, 4}).Data), ToHex(Hex("00 00 A0 3F")));

    // Other families only after one.
    TSimModule family2(TestModule());
    // TestModule has type 0x20. The same request is refused first and accepted after the unlock,
    // so the lock alone decides.
    QCOMPARE(Run(family2, 141, gain125).ResponseCode, SimCodeBlocked);
    QCOMPARE(family2.StoredFloat(0, 124), 1.0f);
    Run(family2, 128, U32BE(SimDefaultUnlockCode));
    QCOMPARE(Run(family2, 141, gain125).ResponseCode, std::uint8_t{0});
    QCOMPARE(family2.StoredFloat(0, 124), 1.25f);

    // The count announces four bytes but two follow; the next request lacks the count altogether.
    // Both are too short and nothing may be written.
    QCOMPARE(Run(family0, 141, {0, 124, 4, 1, 2}).ResponseCode, SimCodeTooFewData);
    QCOMPARE(Run(family0, 141, {0, 124}).ResponseCode, SimCodeTooFewData);
    QCOMPARE(Run(family0, 141, {5, 124, 1, 1}).ResponseCode, SimCodeInvalidSelection);
    // Two bytes from address 255 would run past the end of the page. The next request, with a
    // count of 0, gets the same code.
    QCOMPARE(Run(family0, 141, {0, 255, 2, 1, 1}).ResponseCode, SimCodeBadParameter);
    QCOMPARE(Run(family0, 141, {0, 0, 0}).ResponseCode, SimCodeBadParameter);
    // A write of the whole record with a fresh check byte makes it valid again.
    TBytes record{0, 156, 9, 7, 0, 1, 2, 3, 4, 5, 24};
    // The checksum covers the eight bytes of the record and skips the three in front of it: page,
    // address and count. That count is 9 because it includes the check byte.
    record.push_back(ModuleDataChecksum(record.data() + 3, 8));
    QCOMPARE(Run(family0, 141, record).ResponseCode, std::uint8_t{0});
    QVERIFY(family0.CheckByteMatches(0, 156, 8));
    // The count is read back from the bytes 7 and 0, low byte first.
    QCOMPARE(family0.StoredCorrectionCount(0), std::uint16_t{7});
}

// This main creates no application object, which is enough while the tests make plain calls; a
// test that needs an event loop would call for another one.
QTEST_APPLESS_MAIN(TstSimModule)
#include "tst_simmodule.moc"
