#pragma once

#include "sim/SimScenario.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// What a module puts into its reply: the two status bytes and the reply data. Silent is set when
// the module must not answer at all (a request sent to the broadcast address).
struct TSimReply {
    bool Silent = false;
    std::uint8_t DeviceStatus = 0;
    std::uint8_t ResponseCode = 0;
    std::vector<std::uint8_t> Data;
};

// Response codes the simulated module gives; the program tells these apart.
inline constexpr std::uint8_t SimCodeInvalidSelection = 2; // no such range, page or operation
inline constexpr std::uint8_t SimCodeBadParameter = 3;     // value out of bounds; zeroing too far
inline constexpr std::uint8_t SimCodeTooFewData = 5;       // request data shorter than required
inline constexpr std::uint8_t SimCodeDeviceFault = 6;      // faulty module, damaged stored value
inline constexpr std::uint8_t SimCodeBlocked = 16;         // locked, no zeroing
inline constexpr std::uint8_t SimCodeNotImplemented = 64;  // unknown command

// Device status bits.
inline constexpr std::uint8_t SimStatusFaulty = 0x80;
inline constexpr std::uint8_t SimStatusStarting = 0x40;
inline constexpr std::uint8_t SimStatusUnreliable = 0x08;

// One simulated pressure module: its stored memory and its answers to the twelve commands.
//
// Memory: page 7 holds the general data, page i the data of range i; every page is 256 bytes,
// erased bytes read 0xFF, values are little-endian, texts Windows-1251, and each protected cell
// is followed by its CRC-8. The calibration cells are the truth: a reading uses the Zero and
// Gain stored on the active range's page, so a memory write changes the readings.
//
// A reading: the scenario's pressure p(t) in kPa (level, change, noise), or with a source the
// applied pressure through the sensor's error curve (TSimSourceModel), then Gain * (p - Zero)
// with the active range's cells, then converted to the range's unit. That is the relation the
// correction formulas of the program assume (new zero = Zero + (measured - reference) / Gain,
// new slope = Gain * reference / measured), so a correction computed by the program makes the
// module read the reference. The averaging value of command 34 is taken as an averaging time in
// milliseconds over samples 100 ms apart: above 100 it divides the noise by sqrt(value / 100).
//
// Time is never read from a clock: every call gets nowMs, milliseconds since the scenario began.
// Not thread-safe; one caller at a time.
class TSimModule {
public:
    static constexpr std::size_t PageSize = 256;
    static constexpr std::size_t PageCount = 8;
    // Longest block command 140 reads or command 141 writes: what fits in one frame.
    static constexpr std::size_t MaxBlock = 32;

    explicit TSimModule(const TSimModuleSpec& moduleSpec);

    // Carries out one command; data are the request data bytes as they came in the frame.
    TSimReply Execute(std::uint8_t command, const std::uint8_t* data, std::size_t size,
                      std::int64_t nowMs);

    // What the status byte of a reply sent now would hold.
    std::uint8_t DeviceStatus() const;

    const TSimModuleSpec& Spec() const { return FSpec; }
    std::uint8_t Address() const { return FSpec.Address; }
    std::uint8_t RangeCount() const { return static_cast<std::uint8_t>(FSpec.Ranges.size()); }
    std::uint8_t ActiveRange() const { return FActiveRange; }
    std::uint32_t Averaging() const { return FAveraging; }
    bool Unlocked() const { return FUnlocked; }
    int StartingReadingsLeft() const { return FStartingReadings; }

    // A page's 256 bytes, or nullptr for a page the module does not have.
    const std::uint8_t* Page(std::uint8_t page) const;
    bool HasPage(std::uint8_t page) const;
    // Little-endian float at address of page; 0 for a page the module lacks.
    float StoredFloat(std::uint8_t page, std::uint8_t address) const;
    std::uint16_t StoredCorrectionCount(std::uint8_t range) const;
    // true when the check byte after the count bytes at address matches them.
    bool CheckByteMatches(std::uint8_t page, std::uint8_t address, std::size_t count) const;

    // The pressure applied to the module in kPa at nowMs without noise (with a source: as it has
    // settled by then), what its sensor gives for it before the calibration cells (with a source:
    // through its error curve), and the reading the module would give for it on the active
    // range, in kPa; all three without noise.
    double AppliedPressure(std::int64_t nowMs) const;
    double SensorPressure(std::int64_t nowMs) const;
    double NoiselessReadingKPa(std::int64_t nowMs) const;

    // A module with a source: from nowMs on, the applied pressure settles towards kPa from the
    // value it has reached at nowMs. false, changing nothing, for a module without a source and
    // for a pressure that is not finite or beyond SimMaxAppliedKPa.
    bool ApplyPressure(double kPa, std::int64_t nowMs);
    bool HasSource() const { return FSpec.Source.has_value(); }
    // The pressure last applied (the value being approached), kPa; 0 without a source.
    double TargetPressure() const { return FTarget; }

    // Run-time changes, for a simulator that is steered while it runs.
    void SetFaulty(bool faulty) { FSpec.Faulty = faulty; }
    void SetUnreliable(bool unreliable) { FSpec.Unreliable = unreliable; }
    void SetPressureModel(const TSimPressureModel& model) { FSpec.Pressure = model; }

private:
    using TPageData = std::array<std::uint8_t, PageSize>;

    void BuildMemory();
    void DamageCell(const TSimCellRef& cell);
    void WriteFloat(std::uint8_t page, std::uint8_t address, float value);
    void WriteBytes(std::uint8_t page, std::uint8_t address, const std::uint8_t* bytes,
                    std::size_t count);
    // Recomputes the check byte after the count bytes at address.
    void Protect(std::uint8_t page, std::uint8_t address, std::size_t count);
    double NextNoise();

    TSimReply ReadInfo() const;
    TSimReply ReadPressure(std::int64_t nowMs);
    TSimReply ReadRangeInfo(const std::uint8_t* data, std::size_t size) const;
    TSimReply SetAveraging(const std::uint8_t* data, std::size_t size);
    TSimReply SetActiveRange(const std::uint8_t* data, std::size_t size);
    TSimReply Reset();
    TSimReply SetOffset(const std::uint8_t* data, std::size_t size, std::int64_t nowMs);
    TSimReply ReadExtendedStatus() const;
    TSimReply Unlock(const std::uint8_t* data, std::size_t size);
    TSimReply UserCorrection(const std::uint8_t* data, std::size_t size);
    TSimReply ReadMemory(const std::uint8_t* data, std::size_t size) const;
    TSimReply WriteMemory(const std::uint8_t* data, std::size_t size);
    TSimReply Answer(std::uint8_t code, std::vector<std::uint8_t> data = {}) const;

    TSimModuleSpec FSpec;
    std::array<TPageData, PageCount> FPages{};
    std::uint8_t FActiveRange = 0;
    std::uint32_t FAveraging = 0;
    bool FUnlocked = false;
    int FStartingReadings = 0;
    std::uint64_t FNoiseState = 0;
    // The source: the applied pressure approaches FTarget from FSettleFrom, since FSettleSinceMs.
    double FTarget = 0.0;
    double FSettleFrom = 0.0;
    std::int64_t FSettleSinceMs = 0;
    int FDirection = 0; // of the last change of the applied pressure: +1 rise, -1 fall, 0 none
};
