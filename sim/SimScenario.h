#pragma once

#include "module/ModuleCommands.h"
#include "sim/SimLabController.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a simulated line holds: plain data only, so that a scenario can be written in code, read
// from a JSON file (sim/ScenarioJson.h) and compared field by field. The simulator copies a
// scenario when it starts; changing one afterwards changes nothing on the line.

// Six bytes as the module stores them: second, minute, hour, day, month, year within the century.
using TSimTimeStamp = std::array<std::uint8_t, 6>;

// The unlock code the simulated modules expect unless a scenario says otherwise. It is not the
// code the program sends until an administrator sets one (baroskan-cli unlock-code), just as a
// real module's code is its own constant: a correction of a simulated module with a family code
// is refused until the program has been given this code.
inline constexpr std::uint32_t SimDefaultUnlockCode = 0x5EC0DE28u;
static_assert(SimDefaultUnlockCode != TModCmd128_UnlockDevice::DefaultUnlockCode,
              "the simulator must show whether the configured unlock code is sent");

// Most ranges a module can have: one memory page each, and page 7 holds the general data.
inline constexpr std::size_t SimMaxRanges = 7;

// One measuring range (sub-range); its index is its position in the module's list and the
// number of its memory page.
struct TSimRangeSpec {
    std::uint8_t UnitsCode = 0; // unit of the limits and of the readings on this range
    float Urv = 100.0f;         // upper range value, in UnitsCode
    float Lrv = 0.0f;           // lower range value, in UnitsCode
    // Calibration cells of the range's page. Zero and FactoryZero are in kPa; the readings are
    // Gain * (pressure - Zero), in kPa, before the range's unit is applied.
    float Zero = 0.0f;
    float Gain = 1.0f;
    float FactoryZero = 0.0f;
    float FactoryGain = 1.0f;
    std::uint16_t UserCorrectionCount = 0;
    TSimTimeStamp UserCorrectionTime{};

    bool operator==(const TSimRangeSpec& other) const;
    bool operator!=(const TSimRangeSpec& other) const { return !(*this == other); }
};

// The pressure applied to a module, in kPa, as a function of the time since the scenario began:
//   Level + change per minute * minutes + noise,
// the change being ChangePerMinute kPa per minute, or ChangePerMinute percent of Level per minute
// when ChangeInPercent is set (-0.2 with ChangeInPercent: a leak of 0.2 % of the level a minute).
// The noise is uniform in [-Noise, +Noise], drawn from a generator seeded with NoiseSeed, one
// draw per reading, so a scenario replays the same readings every time.
struct TSimPressureModel {
    double Level = 0.0;
    double ChangePerMinute = 0.0;
    bool ChangeInPercent = false;
    double Noise = 0.0;
    std::uint64_t NoiseSeed = 1;

    bool operator==(const TSimPressureModel& other) const;
    bool operator!=(const TSimPressureModel& other) const { return !(*this == other); }
};

// A module as a pressure source's load: the pressure applied to it is set from outside (an
// operator's pressure controller, the verification of the program, a test), and its sensor
// reads that pressure with an error curve of its own. With p the applied pressure as it has
// settled in the module's chamber (first order: a newly applied pressure is approached from the
// value at that moment with the time constant TimeConstantMs; 0: at once), the sensor gives, in
// kPa:
//   p + ZeroOffset + SpanError * p + NonLinearity * 4x(1 - x) +/- Hysteresis + noise
// x being where p lies on the first range (0 at its lower, 1 at its upper limit, the parabola
// held at 0 outside it). Hysteresis is added when the last change of the applied pressure was a
// fall and subtracted when it was a rise; before any change it is neither. The noise is uniform
// in [-Noise, +Noise] from the generator the pressure model seeds. The sensor's pressure then
// goes through the calibration cells (Gain * (p_sensor - Zero)) like any module's, so zeroing and
// a user correction act on it as they do on hardware.
struct TSimSourceModel {
    double ZeroOffset = 0.0;     // kPa
    double SpanError = 0.0;      // fraction of the pressure: 0.01 reads 1 % high
    double NonLinearity = 0.0;   // kPa at the middle of the first range
    double Hysteresis = 0.0;     // kPa, 0 or more
    double Noise = 0.0;          // kPa, 0 or more
    double TimeConstantMs = 0.0; // 0 or more
    double Applied = 0.0;        // kPa applied when the scenario begins

    bool operator==(const TSimSourceModel& other) const;
    bool operator!=(const TSimSourceModel& other) const { return !(*this == other); }
};

// The largest applied pressure in magnitude that a source accepts, in kPa (1 GPa): beyond it the
// readings would leave what a float carries through the calibration and the units.
inline constexpr double SimMaxAppliedKPa = 1.0e6;
// A span error must stay strictly between these fractions.
inline constexpr double SimMaxSpanError = 0.5;

// A stored byte to damage when the module starts: the check byte of the protected cell that
// begins at Address (80, 96, 144, 156, 165), or the byte at Address itself for any other address.
struct TSimCellRef {
    std::uint8_t Page = 0;
    std::uint8_t Address = 0;

    bool operator==(const TSimCellRef& other) const {
        return Page == other.Page && Address == other.Address;
    }
    bool operator!=(const TSimCellRef& other) const { return !(*this == other); }
};

// One pressure module.
struct TSimModuleSpec {
    std::uint8_t Address = 2;
    // Identification (command 0). Serial, Name and TemperatureClass are UTF-8 here and
    // Windows-1251 on the line and in memory, cut to 10 bytes.
    std::string Serial;
    std::uint8_t TypeCode = 0; // pressure kind: gauge, absolute, vacuum, gauge-vacuum
    std::uint8_t HardwareMajor = 1;
    std::uint8_t HardwareMinor = 0;
    std::uint8_t FirmwareMajor = 1;
    std::uint8_t FirmwareMinor = 0;
    float Accuracy = 0.1f;
    // General data page.
    std::uint8_t DevType = 0;       // device type byte: family, Ex, no zeroing, low bits
    std::uint8_t AccuracyUnits = 0; // 0 percent, 1 Pa
    std::string Name;
    std::string TemperatureClass;
    TSimTimeStamp CalibrationTime{};
    std::uint32_t OverloadCount = 0;
    std::int32_t CalibratorOverloadCount = 0;
    TSimTimeStamp CalibratorOverloadTime{};
    // Ranges, at most SimMaxRanges; the module stores the active one on its general page.
    std::vector<TSimRangeSpec> Ranges;
    std::uint8_t CurrentRange = 0;
    TSimPressureModel Pressure;
    // When set, the module reads an applied pressure (TSimulator::ApplyPressure) through this
    // error curve instead of following Pressure; Pressure.NoiseSeed still seeds its noise.
    std::optional<TSimSourceModel> Source;
    // Device status: the "starting" bit lasts for this many pressure readings after the
    // scenario begins and after every reset.
    int StartingReadingsAtStart = 0;
    int StartingReadingsAfterReset = 3;
    bool Faulty = false;
    bool Unreliable = false;
    std::uint16_t ExtendedStatus = 0; // command 48
    // Zeroing is refused with response code 3 when the reading differs from the reference by
    // more than this many kPa.
    float ZeroingThreshold = 5.0f;
    std::uint32_t UnlockCode = SimDefaultUnlockCode;
    std::vector<TSimCellRef> CorruptCells;

    bool operator==(const TSimModuleSpec& other) const;
    bool operator!=(const TSimModuleSpec& other) const { return !(*this == other); }
};

// The pressure controller at address 0: it answers only its forwarding command and passes the
// wrapped request to its internal module (address 1) or its external one (address 2).
struct TSimControllerSpec {
    bool Present = false;
    // The controller's own status byte 1; not 0: every request gets the 7-byte fault reply.
    std::uint8_t FaultCode = 0;
    std::vector<TSimModuleSpec> Modules;

    bool operator==(const TSimControllerSpec& other) const;
    bool operator!=(const TSimControllerSpec& other) const { return !(*this == other); }
};

// Controller status bytes the simulated controller reports on its own.
inline constexpr std::uint8_t SimControllerTooFewData = 0x05; // wrapped request too short
inline constexpr std::uint8_t SimControllerNoAnswer = 0x09;   // the module did not answer
inline constexpr std::uint8_t SimControllerBadCommand = 0x40; // not a forwarding request

enum class TSimFaultKind : std::uint8_t {
    Silence,       // no reply at all (a module behind the controller: the controller says so)
    BadCheckByte,  // the reply's check byte is inverted
    WrongAddress,  // the reply comes from ReplyAddress (direct) or echoes it (controller)
    Refuse,        // the command is not carried out and answered with response code Code
    SplitReply,    // the reply comes in two bursts, PauseMs apart
    GarbagePrefix, // Garbage bytes go out before the reply
    Delay,         // the reply comes PauseMs late
};

// One injected fault. It hits requests to Address (-1 any; 0 the controller itself, whose
// Refuse code becomes its status byte) carrying module command Command (-1 any). The first
// After matching requests pass untouched; then it hits Times requests (-1 all of them).
struct TSimFault {
    TSimFaultKind Kind = TSimFaultKind::Silence;
    int Address = -1;
    int Command = -1;
    int After = 0;
    int Times = -1;
    std::uint8_t Code = 0;
    int ReplyAddress = -1; // -1: the requested address + 1
    int PauseMs = 0;
    int SplitAt = 0; // bytes in the first burst; 0: half the reply
    std::vector<std::uint8_t> Garbage;

    bool operator==(const TSimFault& other) const;
    bool operator!=(const TSimFault& other) const { return !(*this == other); }
};

struct TSimScenario {
    std::string Name;
    std::string Description;
    // Modules wired directly to the line (-02 at address 2; -04 at 2 and 3).
    std::vector<TSimModuleSpec> Modules;
    TSimControllerSpec Controller;
    std::vector<TSimFault> Faults;
    // The port vanishes after this many requests (-1 never), as a USB adapter pulled out does.
    int PortLostAfterFrames = -1;
    // The laboratory's pressure controller on the same pneumatic line, served on a line of its
    // own; absent: none.
    std::optional<TSimLabControllerSetup> LabController;

    bool operator==(const TSimScenario& other) const;
    bool operator!=(const TSimScenario& other) const { return !(*this == other); }
};

// Names of the built-in scenarios, in the order a menu shows them.
std::vector<std::string> SimBuiltInScenarioNames();
// Fills scenario with the built-in scenario of that name; false when there is none.
bool SimBuiltInScenario(const std::string& name, TSimScenario& scenario);

// What is wrong with a scenario, one line per fault; empty when it can be simulated as written.
std::vector<std::string> SimValidateScenario(const TSimScenario& scenario);

const char* SimFaultKindName(TSimFaultKind kind);
// false when name is not one of the names SimFaultKindName gives.
bool SimFaultKindFromName(const std::string& name, TSimFaultKind& kind);
