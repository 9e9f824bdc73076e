/*
 * Simulates one pressure module as pages of memory bytes plus a command interpreter. The
 * constructor fills the pages from the spec, one for each range and a general one, and Execute
 * routes each command to a handler that reads or changes them. A reading runs through a chain: the
 * applied pressure at that time, the sensor's own errors, noise, and then the zero and gain that
 * memory holds for the active range, so a correction or a memory write shows in the next reading.
 * Range limits and units are taken from the spec, not from memory.
 */
#include "sim/SimModule.h"

#include "module/ModuleData.h"
#include "sim/SimCp1251.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// General page cells the module fills (the addresses of the memory table).
constexpr std::uint8_t kDevTypeAddress = 10;
constexpr std::uint8_t kNameAddress = 12;
constexpr std::uint8_t kCalibrationTimeAddress = 23;
constexpr std::uint8_t kModuleUrvAddress = 30;
constexpr std::uint8_t kModuleUnitsAddress = 34;
constexpr std::uint8_t kCalibratorOverCntAddress = 39;
constexpr std::uint8_t kCalibratorOverTimeAddress = 43;
constexpr std::uint8_t kCurrRangeAddress = 54;
constexpr std::uint8_t kModuleLrvAddress = 55;
constexpr std::uint8_t kAccuracyUnitsAddress = 60;
constexpr std::uint8_t kTemperatureClassAddress = 61;
constexpr std::uint8_t kOverCntCopy1Address = 80;
constexpr std::uint8_t kOverCntCopy2Address = 96;
constexpr std::size_t kTextCellSize = 10;
constexpr std::size_t kSerialSize = 10;

// Protected cells and the length of the value before their check byte.
struct TProtectedCell {
    // True for a cell of the general page, false for a cell found on the page of each range.
    bool GeneralPage;
    std::uint8_t Address;
    std::uint8_t Length;
};

// DamageCell finds the check byte of a cell through this table. A protected cell missing here
// would have its first value byte flipped instead.
constexpr TProtectedCell kProtectedCells[] = {
    {true, kOverCntCopy1Address, 4},
    {true, kOverCntCopy2Address, 4},
    {false, kFactoryGainCell.Address, kFactoryGainCell.Length},
    {false, TUserCorrectionRecord::Address, TUserCorrectionRecord::Length},
    {false, kFactoryZeroCell.Address, kFactoryZeroCell.Length},
};

// Copies the bits instead of converting the number, so 1.0f gives 0x3F800000. memcpy is used
// because reading a float through an integer pointer is undefined behaviour.
std::uint32_t FloatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Frame values are big-endian.
std::uint32_t ReadBig32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Appends the low count bytes, highest first: 0x1234 with count 2 appends 0x12, then 0x34.
void AppendBig(std::vector<std::uint8_t>& out, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Memory values are little-endian.
void StoreLittle(std::uint8_t* at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Runs from the highest byte down, so each shift makes room for the next lower one: the bytes 34
// 12 (hex) give 0x1234.
std::uint32_t LoadLittle(const std::uint8_t* at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

// A text cell: Windows-1251, cut to its width, the rest zero bytes.
void StoreText(std::uint8_t* at, const std::string& utf8, std::size_t width) {
    const std::string bytes = Utf8ToCp1251(utf8);
    // The whole width is cleared first, since erased memory holds 0xFF and would show behind a
    // short text. A text that fills the width has no terminating zero.
    std::fill(at, at + width, std::uint8_t{0});
    std::copy_n(bytes.begin(), std::min(bytes.size(), width), at);
}

} // namespace

TSimModule::TSimModule(const TSimModuleSpec& moduleSpec) : FSpec(moduleSpec) {
    // A scenario that fails validation must still never index outside the memory.
    if (FSpec.Ranges.size() > SimMaxRanges) {
        FSpec.Ranges.resize(SimMaxRanges);
    }
    // Falls back to range 0 when the spec names a range that does not exist. With no ranges at all
    // this is still 0, so code that uses it as an index must first check that there are ranges.
    FActiveRange = FSpec.CurrentRange < FSpec.Ranges.size() ? FSpec.CurrentRange : 0;
    FStartingReadings = std::max(0, FSpec.StartingReadingsAtStart);
    FNoiseState = FSpec.Pressure.NoiseSeed;
    if (FSpec.Source) {
        // The model starts settled: start and target are equal, so the exponential part of
        // AppliedPressure is zero until a new pressure is applied.
        FTarget = FSpec.Source->Applied;
        FSettleFrom = FTarget;
    }
    // Comes after the active range is settled, because the general page records it.
    BuildMemory();
}

// The general page exists even in a module without ranges. Range pages are numbered from 0, and a
// page number from outside must pass this test before it indexes FPages.
bool TSimModule::HasPage(std::uint8_t page) const {
    return page == kGeneralDataPage || page < FSpec.Ranges.size();
}

const std::uint8_t* TSimModule::Page(std::uint8_t page) const {
    return HasPage(page) ? FPages[page].data() : nullptr;
}

float TSimModule::StoredFloat(std::uint8_t page, std::uint8_t address) const {
    // The sum is formed in a type wider than a byte, so a high address cannot wrap round to a
    // small one and pass.
    if (!HasPage(page) || address + 4u > PageSize) {
        return 0.0f;
    }
    return BitsFloat(LoadLittle(FPages[page].data() + address, 4));
}

std::uint16_t TSimModule::StoredCorrectionCount(std::uint8_t range) const {
    if (range >= FSpec.Ranges.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>(
        LoadLittle(FPages[range].data() + TUserCorrectionRecord::Address, 2));
}

bool TSimModule::CheckByteMatches(std::uint8_t page, std::uint8_t address,
                                  std::size_t count) const {
    // The check byte lies directly behind the value, so it has to fit on the page as well.
    if (!HasPage(page) || address + count + ChecksumSize() > PageSize) {
        return false;
    }
    const std::uint8_t* at = FPages[page].data() + address;
    return ModuleDataChecksum(at, count) == at[count];
}

// Neither this nor WriteFloat nor Protect checks bounds; the caller must already know that the
// page exists and the bytes fit on it.
void TSimModule::WriteBytes(std::uint8_t page, std::uint8_t address, const std::uint8_t* bytes,
                            std::size_t count) {
    std::copy_n(bytes, count, FPages[page].data() + address);
}

void TSimModule::WriteFloat(std::uint8_t page, std::uint8_t address, float value) {
    StoreLittle(FPages[page].data() + address, FloatBits(value), 4);
}

// Call this after the value has been written, because the check byte is computed from the bytes
// that are in the page now.
void TSimModule::Protect(std::uint8_t page, std::uint8_t address, std::size_t count) {
    std::uint8_t* at = FPages[page].data() + address;
    at[count] = ModuleDataChecksum(at, count);
}

void TSimModule::BuildMemory() {
    for (TPageData& page : FPages) {
        page.fill(0xFF); // erased memory
    }

    std::uint8_t* general = FPages[kGeneralDataPage].data();
    general[kDevTypeAddress] = FSpec.DevType;
    StoreText(general + kNameAddress, FSpec.Name, kTextCellSize);
    std::copy(FSpec.CalibrationTime.begin(), FSpec.CalibrationTime.end(),
              general + kCalibrationTimeAddress);
    // The module's overall limits: the widest of its ranges, in the unit of the first.
    float urv = 0.0f;
    float lrv = 0.0f;
    std::uint8_t units = 0;
    if (!FSpec.Ranges.empty()) {
        units = FSpec.Ranges.front().UnitsCode;
        urv = FSpec.Ranges.front().Urv;
        lrv = FSpec.Ranges.front().Lrv;
        for (const TSimRangeSpec& range : FSpec.Ranges) {
            // Limits are converted to the first range's unit before they are compared. A 100 psi
            // range, about 689 kPa, thus raises the limit of a module whose first range ends at
            // 600 kPa.
            urv = std::max(urv, ConvertPressure(range.Urv, range.UnitsCode, units));
            lrv = std::min(lrv, ConvertPressure(range.Lrv, range.UnitsCode, units));
        }
    }
    WriteFloat(kGeneralDataPage, kModuleUrvAddress, urv);
    general[kModuleUnitsAddress] = units;
    StoreLittle(general + kCalibratorOverCntAddress,
                static_cast<std::uint32_t>(FSpec.CalibratorOverloadCount), 4);
    std::copy(FSpec.CalibratorOverloadTime.begin(), FSpec.CalibratorOverloadTime.end(),
              general + kCalibratorOverTimeAddress);
    general[kCurrRangeAddress] = FActiveRange;
    WriteFloat(kGeneralDataPage, kModuleLrvAddress, lrv);
    general[kAccuracyUnitsAddress] = FSpec.AccuracyUnits;
    StoreText(general + kTemperatureClassAddress, FSpec.TemperatureClass, kTextCellSize);
    // Both copies start with the same count, and each has its own check byte, so one can be
    // verified when the other is damaged.
    for (std::uint8_t address : {kOverCntCopy1Address, kOverCntCopy2Address}) {
        StoreLittle(general + address, FSpec.OverloadCount, 4);
        Protect(kGeneralDataPage, address, 4);
    }

    for (std::size_t i = 0; i < FSpec.Ranges.size(); ++i) {
        const auto page = static_cast<std::uint8_t>(i);
        const TSimRangeSpec& range = FSpec.Ranges[i];
        // The working zero and gain are stored without a check byte, unlike the factory values and
        // the correction record below. That is why later changes to them need no Protect.
        WriteFloat(page, kZeroCell.Address, range.Zero);
        WriteFloat(page, kGainCell.Address, range.Gain);
        WriteFloat(page, kFactoryGainCell.Address, range.FactoryGain);
        Protect(page, kFactoryGainCell.Address, kFactoryGainCell.Length);
        std::uint8_t* record = FPages[page].data() + TUserCorrectionRecord::Address;
        StoreLittle(record + TUserCorrectionRecord::CountOffset, range.UserCorrectionCount, 2);
        std::copy(range.UserCorrectionTime.begin(), range.UserCorrectionTime.end(),
                  record + TUserCorrectionRecord::TimeStampOffset);
        Protect(page, TUserCorrectionRecord::Address, TUserCorrectionRecord::Length);
        WriteFloat(page, kFactoryZeroCell.Address, range.FactoryZero);
        Protect(page, kFactoryZeroCell.Address, kFactoryZeroCell.Length);
    }

    // Damage is done last, as the writes above would otherwise overwrite it.
    for (const TSimCellRef& cell : FSpec.CorruptCells) {
        DamageCell(cell);
    }
}

void TSimModule::DamageCell(const TSimCellRef& cell) {
    if (!HasPage(cell.Page)) {
        return;
    }
    const bool general = cell.Page == kGeneralDataPage;
    std::size_t target = cell.Address;
    for (const TProtectedCell& protectedCell : kProtectedCells) {
        if (protectedCell.GeneralPage == general && protectedCell.Address == cell.Address) {
            // For a protected cell the value stays intact and only its check byte is spoiled, so
            // it can be read but no longer verifies. At an address not in the table the addressed
            // byte itself is flipped.
            target = std::size_t{cell.Address} + protectedCell.Length;
        }
    }
    // Inverting all eight bits guarantees a different byte. Naming the same cell twice would
    // restore it.
    FPages[cell.Page][target] ^= 0xFF;
}

std::uint8_t TSimModule::DeviceStatus() const {
    std::uint8_t status = 0;
    if (FSpec.Faulty) {
        status |= SimStatusFaulty;
    }
    if (FStartingReadings > 0) {
        status |= SimStatusStarting;
    }
    if (FSpec.Unreliable) {
        status |= SimStatusUnreliable;
    }
    return status;
}

double TSimModule::AppliedPressure(std::int64_t nowMs) const {
    if (FSpec.Source) {
        const double tau = FSpec.Source->TimeConstantMs;
        // A time before the last change counts as none elapsed; a negative value would make the
        // exponential overshoot the starting pressure.
        const double elapsed =
            static_cast<double>(std::max<std::int64_t>(nowMs - FSettleSinceMs, 0));
        if (tau <= 0.0) {
            return FTarget;
        }
        // From 0 towards 100 with a time constant of 1000 ms, the pressure is about 63.2 after
        // 1000 ms and 95.0 after 3000 ms.
        return FTarget + (FSettleFrom - FTarget) * std::exp(-elapsed / tau);
    }
    const TSimPressureModel& model = FSpec.Pressure;
    const double minutes = static_cast<double>(nowMs) / 60000.0;
    // The percentage refers to Level, so the drift is linear and does not compound. Level 200 at 3
    // percent changes by 6 per minute and stands at 209 after 90 seconds.
    const double perMinute =
        model.ChangeInPercent ? model.Level * model.ChangePerMinute / 100.0 : model.ChangePerMinute;
    return model.Level + perMinute * minutes;
}

double TSimModule::SensorPressure(std::int64_t nowMs) const {
    const double applied = AppliedPressure(nowMs);
    if (!FSpec.Source) {
        return applied;
    }
    const TSimSourceModel& source = *FSpec.Source;
    // SpanError is a fraction of the applied pressure: 0.001 at 500 kPa adds 0.5 kPa.
    double sensor = applied + source.ZeroOffset + source.SpanError * applied;
    if (source.NonLinearity != 0.0 && !FSpec.Ranges.empty()) {
        const TSimRangeSpec& first = FSpec.Ranges.front();
        const double lower = ConvertPressure(first.Lrv, first.UnitsCode, 0);
        const double upper = ConvertPressure(first.Urv, first.UnitsCode, 0);
        if (upper != lower) {
            // x is the position within the first range, whichever range is active. The curve 4x(1
            // - x) is 0 at both ends and 1 in the middle, so NonLinearity is the deviation at half
            // span, and clamping makes it vanish outside the range.
            const double x = std::clamp((applied - lower) / (upper - lower), 0.0, 1.0);
            sensor += source.NonLinearity * 4.0 * x * (1.0 - x);
        }
    }
    // Approached from above the sensor reads high, from below low.
    sensor -= FDirection * source.Hysteresis;
    return sensor;
}

bool TSimModule::ApplyPressure(double kPa, std::int64_t nowMs) {
    // Without a Source the pressure follows the time-based model and cannot be driven. A refused
    // value leaves the settling as it was.
    if (!FSpec.Source || !std::isfinite(kPa) || std::fabs(kPa) > SimMaxAppliedKPa) {
        return false;
    }
    // A new pressure is approached from wherever the settling has got to.
    FSettleFrom = AppliedPressure(nowMs);
    // Set only after the new starting pressure is computed, because AppliedPressure still needs
    // the previous start time and target for it.
    FSettleSinceMs = nowMs;
    // The direction is judged against the previous target, not against the pressure reached so
    // far. Repeating a target keeps the direction, and with it the sign of the hysteresis.
    if (kPa > FTarget) {
        FDirection = 1;
    } else if (kPa < FTarget) {
        FDirection = -1;
    }
    FTarget = kPa;
    return true;
}

// Uses the same arithmetic as ReadPressure but stays in kPa, draws no noise and counts no start-up
// reading, so a zeroing does not disturb the readings that follow.
double TSimModule::NoiselessReadingKPa(std::int64_t nowMs) const {
    const double applied = SensorPressure(nowMs);
    if (FSpec.Ranges.empty()) {
        return applied;
    }
    const double zero = StoredFloat(FActiveRange, kZeroCell.Address);
    const double gain = StoredFloat(FActiveRange, kGainCell.Address);
    // The zero is taken off before the gain is applied: a sensor value of 102 with zero 2 and gain
    // 1.01 reads 101.
    return gain * (applied - zero);
}

// SplitMix64: a fixed seed gives the same sequence on every platform.
double TSimModule::NextNoise() {
    FNoiseState += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = FNoiseState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // never reaches 1.
    const double unit = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0); // [0, 1)
    double amplitude = FSpec.Source ? FSpec.Source->Noise : FSpec.Pressure.Noise;
    // Up to 100 the averaging leaves the noise alone. Above that the amplitude falls with the
    // square root of the ratio, so 400 halves it.
    if (FAveraging > 100) {
        amplitude /= std::sqrt(static_cast<double>(FAveraging) / 100.0);
    }
    return amplitude * (2.0 * unit - 1.0);
}

// The device status is sampled at the moment of the call. Reset and ReadPressure therefore build
// their answer before they change the start-up count.
TSimReply TSimModule::Answer(std::uint8_t code, std::vector<std::uint8_t> data) const {
    TSimReply reply;
    reply.DeviceStatus = DeviceStatus();
    reply.ResponseCode = code;
    reply.Data = std::move(data);
    return reply;
}

TSimReply TSimModule::Execute(std::uint8_t command, const std::uint8_t* data, std::size_t size,
                              std::int64_t nowMs) {
    // A null pointer counts as no data, so the size checks in the handlers are enough to guard
    // their access to it.
    if (data == nullptr) {
        size = 0;
    }
    switch (command) {
    case 0:
        return ReadInfo();
    case 1:
        return ReadPressure(nowMs);
    case 14:
        return ReadRangeInfo(data, size);
    case 34:
        return SetAveraging(data, size);
    case 35:
        return SetActiveRange(data, size);
    case 42:
        return Reset();
    case 43:
        return SetOffset(data, size, nowMs);
    case 48:
        return ReadExtendedStatus();
    case 128:
        return Unlock(data, size);
    case 129:
        return UserCorrection(data, size);
    case 140:
        return ReadMemory(data, size);
    case 141:
        return WriteMemory(data, size);
    default:
        return Answer(SimCodeNotImplemented);
    }
}

TSimReply TSimModule::ReadInfo() const {
    std::vector<std::uint8_t> data(kSerialSize, 0);
    StoreText(data.data(), FSpec.Serial, kSerialSize);
    data.push_back(RangeCount());
    data.push_back(FSpec.TypeCode);
    // Major version in the high four bits, minor in the low four: 2.5 becomes 0x25. Larger numbers
    // lose their upper bits.
    data.push_back(
        static_cast<std::uint8_t>((FSpec.HardwareMajor << 4) | (FSpec.HardwareMinor & 0x0F)));
    data.push_back(
        static_cast<std::uint8_t>((FSpec.FirmwareMajor << 4) | (FSpec.FirmwareMinor & 0x0F)));
    AppendBig(data, FloatBits(FSpec.Accuracy), 4);
    return Answer(0, std::move(data));
}

TSimReply TSimModule::ReadPressure(std::int64_t nowMs) {
    // The reading carries the status of the moment it was taken; the start-up count ends after.
    const TSimReply status = Answer(0);
    // Each reading advances the noise sequence by one step, so a repeatable run needs the same
    // number of readings as well as the same times.
    const double applied = SensorPressure(nowMs) + NextNoise();
    std::uint8_t units = 0;
    double kpa = applied;
    if (!FSpec.Ranges.empty()) {
        units = FSpec.Ranges[FActiveRange].UnitsCode;
        const double zero = StoredFloat(FActiveRange, kZeroCell.Address);
        const double gain = StoredFloat(FActiveRange, kGainCell.Address);
        kpa = gain * (applied - zero);
    }
    // The zero is in kPa, so the correction is worked out in kPa and the conversion to the range's
    // unit comes last.
    const float value = ConvertPressure(static_cast<float>(kpa), 0, units);
    if (FStartingReadings > 0) {
        --FStartingReadings;
    }
    TSimReply reply = status;
    reply.Data.push_back(units);
    AppendBig(reply.Data, FloatBits(value), 4);
    return reply;
}

TSimReply TSimModule::ReadRangeInfo(const std::uint8_t* data, std::size_t size) const {
    if (size < 1) {
        return Answer(SimCodeTooFewData);
    }
    // Index 255 asks for the active range.
    const std::uint8_t index = data[0] == 0xFF ? FActiveRange : data[0];
    // Without ranges a request for the active range is refused here too, since index 0 is then out
    // of bounds.
    if (index >= FSpec.Ranges.size()) {
        return Answer(SimCodeInvalidSelection);
    }
    const TSimRangeSpec& range = FSpec.Ranges[index];
    // Returns the resolved index, so a request with 255 also tells which range is active.
    std::vector<std::uint8_t> reply{index, range.UnitsCode};
    AppendBig(reply, FloatBits(range.Urv), 4);
    AppendBig(reply, FloatBits(range.Lrv), 4);
    return Answer(0, std::move(reply));
}

TSimReply TSimModule::SetAveraging(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return Answer(SimCodeTooFewData);
    }
    // No value is refused, 0 included, and the answer echoes the four bytes of the request.
    FAveraging = ReadBig32(data);
    return Answer(0, std::vector<std::uint8_t>(data, data + 4));
}

TSimReply TSimModule::SetActiveRange(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return Answer(SimCodeTooFewData);
    }
    if (data[0] >= FSpec.Ranges.size()) {
        return Answer(SimCodeInvalidSelection);
    }
    FActiveRange = data[0];
    // This cell only mirrors FActiveRange for memory reads; writing it through WriteMemory does
    // not switch the range.
    FPages[kGeneralDataPage][kCurrRangeAddress] = FActiveRange;
    return Answer(0, {FActiveRange});
}

TSimReply TSimModule::Reset() {
    // The answer goes out before the restart.
    TSimReply reply = Answer(0);
    // Only the start-up count and the unlock are affected. Memory, averaging and the active range
    // survive a reset.
    FStartingReadings = std::max(0, FSpec.StartingReadingsAfterReset);
    FUnlocked = false;
    return reply;
}

TSimReply TSimModule::SetOffset(const std::uint8_t* data, std::size_t size, std::int64_t nowMs) {
    if (size < 4) {
        return Answer(SimCodeTooFewData);
    }
    if (!ZeroingSupported(FSpec.DevType)) {
        return Answer(SimCodeBlocked);
    }
    if (FSpec.Faulty || FSpec.Ranges.empty()) {
        return Answer(SimCodeDeviceFault);
    }
    const double reference = BitsFloat(ReadBig32(data));
    // The present pressure, when the request carries it, is what the program saw; otherwise the
    // module takes its own reading.
    const double measured = size >= 8 ? static_cast<double>(BitsFloat(ReadBig32(data + 4)))
                                      : NoiselessReadingKPa(nowMs);
    // The finiteness tests are needed because a comparison with NaN is false, so a NaN difference
    // would pass the threshold test.
    if (!std::isfinite(reference) || !std::isfinite(measured) ||
        std::fabs(measured - reference) > FSpec.ZeroingThreshold) {
        return Answer(SimCodeBadParameter);
    }
    const double zero = StoredFloat(FActiveRange, kZeroCell.Address);
    const double gain = StoredFloat(FActiveRange, kGainCell.Address);
    // The stored gain may have been changed by a memory write, and a zero or non-finite one would
    // spoil the division below.
    if (!std::isfinite(gain) || gain == 0.0) {
        return Answer(SimCodeDeviceFault);
    }
    // Solves gain * (sensor - new zero) = reference. With gain 2, zero 1 and a reading of 0.5
    // against a reference of 0, the zero becomes 1.25, and the same sensor value then reads 0.
    WriteFloat(FActiveRange, kZeroCell.Address,
               static_cast<float>(zero + (measured - reference) / gain));
    return Answer(0);
}

TSimReply TSimModule::ReadExtendedStatus() const {
    std::vector<std::uint8_t> data;
    AppendBig(data, FSpec.ExtendedStatus, 2);
    return Answer(0, std::move(data));
}

TSimReply TSimModule::Unlock(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return Answer(SimCodeTooFewData);
    }
    // The module acknowledges any code and tells nothing: a wrong one only leaves it locked,
    // and the correction that follows is refused as blocked (16).
    FUnlocked = ReadBig32(data) == FSpec.UnlockCode;
    return Answer(0);
}

TSimReply TSimModule::UserCorrection(const std::uint8_t* data, std::size_t size) {
    // One operation byte, a four-byte coefficient, and the time stamp from offset 5.
    constexpr std::size_t kRequestSize = 11;
    if (size < kRequestSize) {
        return Answer(SimCodeTooFewData);
    }
    // A correction does not use up the unlock; it holds until a reset or a wrong code.
    if (!FUnlocked) {
        return Answer(SimCodeBlocked);
    }
    if (FSpec.Faulty) {
        return Answer(SimCodeDeviceFault);
    }
    const std::uint8_t operation = data[0];
    const float coefficient = BitsFloat(ReadBig32(data + 1));
    const bool zeroOperation = operation == coZeroOffset || operation == coZeroOffsetRollback;
    // A module that can be zeroed offers only the slope corrections.
    if (FSpec.Ranges.empty() || operation > coSlopeRollback ||
        (zeroOperation && ZeroingSupported(FSpec.DevType))) {
        return Answer(SimCodeInvalidSelection);
    }
    const std::uint8_t page = FActiveRange;
    const TSimRangeSpec& range = FSpec.Ranges[page];
    switch (operation) {
    case coZeroOffset: {
        // The offset must stay below the larger limit in magnitude, in kPa. A range from -100 to
        // 60 kPa accepts 99.9 and refuses 100.
        const double limit = std::max(std::fabs(ConvertPressure(range.Urv, range.UnitsCode, 0)),
                                      std::fabs(ConvertPressure(range.Lrv, range.UnitsCode, 0)));
        if (!std::isfinite(coefficient) || !(std::fabs(coefficient) < limit)) {
            return Answer(SimCodeBadParameter);
        }
        WriteFloat(page, kZeroCell.Address, coefficient);
        break;
    }
    case coSlope:
        if (!std::isfinite(coefficient) || !SlopeCoefficientValid(coefficient)) {
            return Answer(SimCodeBadParameter);
        }
        // The coefficient replaces the gain instead of multiplying it, so sending the same request
        // twice changes only the correction record.
        WriteFloat(page, kGainCell.Address, coefficient);
        break;
    // Both rollbacks ignore the coefficient, although the request must still contain its bytes.
    case coZeroOffsetRollback:
        // A damaged factory value cannot be restored from.
        if (!CheckByteMatches(page, kFactoryZeroCell.Address, kFactoryZeroCell.Length)) {
            return Answer(SimCodeDeviceFault);
        }
        WriteFloat(page, kZeroCell.Address, StoredFloat(page, kFactoryZeroCell.Address));
        break;
    default: // coSlopeRollback
        if (!CheckByteMatches(page, kFactoryGainCell.Address, kFactoryGainCell.Length)) {
            return Answer(SimCodeDeviceFault);
        }
        WriteFloat(page, kGainCell.Address, StoredFloat(page, kFactoryGainCell.Address));
        break;
    }
    // The record counts corrections; a damaged record starts counting afresh.
    std::uint8_t* record = FPages[page].data() + TUserCorrectionRecord::Address;
    // The record is verified before it is touched, since the writes below make the old check byte
    // stale. The count has 16 bits and goes from 65535 to 0.
    const std::uint16_t count =
        CheckByteMatches(page, TUserCorrectionRecord::Address, TUserCorrectionRecord::Length)
            ? static_cast<std::uint16_t>(
                  LoadLittle(record + TUserCorrectionRecord::CountOffset, 2) + 1)
            : std::uint16_t{1};
    StoreLittle(record + TUserCorrectionRecord::CountOffset, count, 2);
    std::copy_n(data + 5, kTimeStampSize, record + TUserCorrectionRecord::TimeStampOffset);
    // Renews the check byte over the new count and time stamp, which also makes a damaged record
    // valid again.
    Protect(page, TUserCorrectionRecord::Address, TUserCorrectionRecord::Length);
    return Answer(0);
}

TSimReply TSimModule::ReadMemory(const std::uint8_t* data, std::size_t size) const {
    if (size < 3) {
        return Answer(SimCodeTooFewData);
    }
    const std::uint8_t page = data[0];
    // Address and length are widened from bytes, so their sum cannot wrap: 250 + 10 is 260, not 4.
    const std::size_t address = data[1];
    const std::size_t length = data[2];
    if (!HasPage(page)) {
        return Answer(SimCodeInvalidSelection);
    }
    if (length == 0 || length > MaxBlock || address + length > PageSize) {
        return Answer(SimCodeBadParameter);
    }
    const std::uint8_t* from = FPages[page].data() + address;
    // Bytes go out exactly as stored, spoiled check bytes included; verifying them is left to the
    // reader.
    return Answer(0, std::vector<std::uint8_t>(from, from + length));
}

TSimReply TSimModule::WriteMemory(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return Answer(SimCodeTooFewData);
    }
    const std::uint8_t page = data[0];
    const std::size_t address = data[1];
    const std::size_t length = data[2];
    if (!HasPage(page)) {
        return Answer(SimCodeInvalidSelection);
    }
    if (length == 0 || length > MaxBlock || address + length > PageSize) {
        return Answer(SimCodeBadParameter);
    }
    // The size is at least 3 here, so the subtraction cannot wrap. Bytes beyond the stated length
    // are ignored.
    if (size - 3 < length) {
        return Answer(SimCodeTooFewData);
    }
    // Modules of family 0 take memory writes without an unlock; the others only after one.
    if (FamilyCodeSet(FSpec.DevType) && !FUnlocked) {
        return Answer(SimCodeBlocked);
    }
    // Check bytes are not recomputed, so a write into a protected value must bring the matching
    // byte itself or the cell no longer verifies. New zero or gain bytes act from the next reading
    // on.
    WriteBytes(page, static_cast<std::uint8_t>(address), data + 3, length);
    return Answer(0);
}
