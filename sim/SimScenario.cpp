/*
 * Defines when two simulated scenarios are equal, spells fault kinds as text, builds the scenarios
 * that come with the program, and checks a scenario for values the simulator cannot use. Equality
 * works from the inside out: ranges, pressure and source models make up a module spec, and module
 * specs make up the line and the controller of a scenario. Built-in scenarios come from small
 * builder functions that fill or copy a module spec, and a table maps each name to its builder.
 * Validation adds every problem it finds to one list of messages instead of stopping at the first.
 * The builders do not call it, so a caller who edits a scenario has to run SimValidateScenario
 * itself.
 */
#include "sim/SimScenario.h"

#include "module/ModuleData.h"
#include "sim/SimCp1251.h"

#include <cmath>
#include <cstring>
#include <set>

// Floats compare by bit pattern, so that a scenario that went through a file and back is equal
// only when every value survived exactly (and a NaN equals itself).
namespace {

// Comparing bytes also makes 0.0f and -0.0f different, although == would call them equal.
bool SameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameDouble(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// The fields are listed by hand here and in the operators below. A field added to the struct but
// not to its list would be ignored, and a scenario that lost it on the way through a file would
// still compare equal.
bool TSimRangeSpec::operator==(const TSimRangeSpec& other) const {
    return UnitsCode == other.UnitsCode && SameFloat(Urv, other.Urv) && SameFloat(Lrv, other.Lrv) &&
           SameFloat(Zero, other.Zero) && SameFloat(Gain, other.Gain) &&
           SameFloat(FactoryZero, other.FactoryZero) && SameFloat(FactoryGain, other.FactoryGain) &&
           UserCorrectionCount == other.UserCorrectionCount &&
           UserCorrectionTime == other.UserCorrectionTime;
}

// ChangeInPercent counts as much as the number: the same ChangePerMinute means another course of
// pressure when the flag differs.
bool TSimPressureModel::operator==(const TSimPressureModel& other) const {
    return SameDouble(Level, other.Level) && SameDouble(ChangePerMinute, other.ChangePerMinute) &&
           ChangeInPercent == other.ChangeInPercent && SameDouble(Noise, other.Noise) &&
           NoiseSeed == other.NoiseSeed;
}

bool TSimSourceModel::operator==(const TSimSourceModel& other) const {
    return SameDouble(ZeroOffset, other.ZeroOffset) && SameDouble(SpanError, other.SpanError) &&
           SameDouble(NonLinearity, other.NonLinearity) &&
           SameDouble(Hysteresis, other.Hysteresis) && SameDouble(Noise, other.Noise) &&
           SameDouble(TimeConstantMs, other.TimeConstantMs) && SameDouble(Applied, other.Applied);
}

// Ranges compare in order, because a range's index is its number and its memory page; the same
// ranges swapped make a different module.
bool TSimModuleSpec::operator==(const TSimModuleSpec& other) const {
    return Address == other.Address && Serial == other.Serial && TypeCode == other.TypeCode &&
           HardwareMajor == other.HardwareMajor && HardwareMinor == other.HardwareMinor &&
           FirmwareMajor == other.FirmwareMajor && FirmwareMinor == other.FirmwareMinor &&
           SameFloat(Accuracy, other.Accuracy) && DevType == other.DevType &&
           AccuracyUnits == other.AccuracyUnits && Name == other.Name &&
           TemperatureClass == other.TemperatureClass && CalibrationTime == other.CalibrationTime &&
           OverloadCount == other.OverloadCount &&
           CalibratorOverloadCount == other.CalibratorOverloadCount &&
           CalibratorOverloadTime == other.CalibratorOverloadTime && Ranges == other.Ranges &&
           CurrentRange == other.CurrentRange && Pressure == other.Pressure &&
           Source == other.Source && StartingReadingsAtStart == other.StartingReadingsAtStart &&
           StartingReadingsAfterReset == other.StartingReadingsAfterReset &&
           Faulty == other.Faulty && Unreliable == other.Unreliable &&
           ExtendedStatus == other.ExtendedStatus &&
           SameFloat(ZeroingThreshold, other.ZeroingThreshold) && UnlockCode == other.UnlockCode &&
           CorruptCells == other.CorruptCells;
}

// FaultCode and Modules count even when Present is false on both sides.
bool TSimControllerSpec::operator==(const TSimControllerSpec& other) const {
    return Present == other.Present && FaultCode == other.FaultCode && Modules == other.Modules;
}

// All fields count whatever the Kind, so two Silence faults that differ only in Garbage are
// unequal.
bool TSimFault::operator==(const TSimFault& other) const {
    return Kind == other.Kind && Address == other.Address && Command == other.Command &&
           After == other.After && Times == other.Times && Code == other.Code &&
           ReplyAddress == other.ReplyAddress && PauseMs == other.PauseMs &&
           SplitAt == other.SplitAt && Garbage == other.Garbage;
}

// Name and Description take part too, so a renamed copy of a scenario no longer equals its source.
bool TSimScenario::operator==(const TSimScenario& other) const {
    return Name == other.Name && Description == other.Description && Modules == other.Modules &&
           Controller == other.Controller && Faults == other.Faults &&
           PortLostAfterFrames == other.PortLostAfterFrames && LabController == other.LabController;
}

// ---------------------------------------------------------------------------------------------
// Fault kind names, as the JSON files spell them

namespace {

struct TKindName {
    TSimFaultKind Kind;
    const char* Name;
};

// Both lookups below search this one table, so a name that was written reads back as the same
// kind. A new kind needs a row here, or it gets an empty name and cannot be read; changing a
// spelling makes files with the old one unreadable.
constexpr TKindName kKindNames[] = {
    {TSimFaultKind::Silence, "silence"},
    {TSimFaultKind::BadCheckByte, "badCheckByte"},
    {TSimFaultKind::WrongAddress, "wrongAddress"},
    {TSimFaultKind::Refuse, "refuse"},
    {TSimFaultKind::SplitReply, "splitReply"},
    {TSimFaultKind::GarbagePrefix, "garbagePrefix"},
    {TSimFaultKind::Delay, "delay"},
};

} // namespace

// The result points to a string literal, so it stays valid and must not be freed. A kind without a
// row gives an empty string, not nullptr.
const char* SimFaultKindName(TSimFaultKind kind) {
    for (const auto& entry : kKindNames) {
        if (entry.Kind == kind) {
            return entry.Name;
        }
    }
    return "";
}

// The match is exact, including case: "badCheckByte" is found, "badcheckbyte" is not. On false,
// kind keeps the value it had.
bool SimFaultKindFromName(const std::string& name, TSimFaultKind& kind) {
    for (const auto& entry : kKindNames) {
        if (name == entry.Name) {
            kind = entry.Kind;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Built-in scenarios

namespace {

// The lower limit comes before the upper one. Both are floats, so swapped arguments would compile
// without complaint. Zero, Gain and the other cells keep the defaults of TSimRangeSpec until a
// builder sets them.
TSimRangeSpec Range(std::uint8_t units, float lrv, float urv) {
    TSimRangeSpec range;
    range.UnitsCode = units;
    range.Lrv = lrv;
    range.Urv = urv;
    return range;
}

// Takes the date in reading order but stores it seconds first, with a two-digit year: Stamp(2024,
// 3, 15, 10, 20, 30) becomes {30, 20, 10, 15, 3, 24}. The century is lost, and the parts are not
// checked.
TSimTimeStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
    return {static_cast<std::uint8_t>(second), static_cast<std::uint8_t>(minute),
            static_cast<std::uint8_t>(hour),   static_cast<std::uint8_t>(day),
            static_cast<std::uint8_t>(month),  static_cast<std::uint8_t>(year % 100)};
}

// Leaves the change per minute at its default; a builder that wants a drift sets it afterwards, as
// LeakScenario does.
TSimPressureModel Pressure(double level, double noise, std::uint64_t seed) {
    TSimPressureModel model;
    model.Level = level;
    model.Noise = noise;
    model.NoiseSeed = seed;
    return model;
}

// -04 module of absolute, gauge and vacuum pressure: family 2, zeroing allowed, extended status.
TSimModuleSpec Velton04Gauge() {
    // Several scenarios below start from a copy of this spec and override parts of it, so a change
    // here reaches the controller, demo, leak and faulty scenarios as well as velton04.
    TSimModuleSpec m;
    m.Address = 2;
    m.Serial = "0412345";
    m.TypeCode = 3;
    m.HardwareMajor = 2;
    m.HardwareMinor = 1;
    m.FirmwareMajor = 1;
    m.FirmwareMinor = 3;
    m.Accuracy = 0.06f;
    m.DevType = 0x20;
    m.Name = "Велтон-04";
    m.TemperatureClass = "-10..+50";
    m.CalibrationTime = Stamp(2024, 3, 15, 10, 20, 30);
    m.OverloadCount = 2;
    m.CalibratorOverloadCount = 1;
    m.CalibratorOverloadTime = Stamp(2024, 2, 1, 9, 5, 0);
    m.Ranges = {Range(0, -100.0f, 250.0f), Range(0, -50.0f, 50.0f), Range(8, -375.0f, 375.0f)};
    // Only range 0 gets its own calibration cells. With it active, the level of 12.5 kPa reads
    // 1.0004 * (12.5 - 0.012), about 12.493 kPa before noise. The factory cells hold the same
    // pair, so the user cells do not differ from them.
    m.Ranges[0].Zero = 0.012f;
    m.Ranges[0].Gain = 1.0004f;
    m.Ranges[0].FactoryZero = 0.012f;
    m.Ranges[0].FactoryGain = 1.0004f;
    m.Pressure = Pressure(12.5, 0.004, 4);
    return m;
}

// -04 barometric module: absolute, cannot be zeroed, accuracy in pascals.
TSimModuleSpec Velton04Barometric() {
    TSimModuleSpec m;
    m.Address = 3;
    m.Serial = "0467890";
    m.TypeCode = 1;
    m.HardwareMajor = 2;
    m.HardwareMinor = 0;
    m.FirmwareMajor = 1;
    m.FirmwareMinor = 2;
    // Counted in pascals because of AccuracyUnits on the next line: 10 Pa is 0.01 kPa, or 0.02 %
    // of the 50 kPa span of the first range.
    m.Accuracy = 10.0f;
    m.AccuracyUnits = 1;
    m.DevType = 0xA0;
    m.Name = "Барометр";
    m.TemperatureClass = "+5..+40";
    m.CalibrationTime = Stamp(2023, 11, 2, 14, 0, 0);
    m.Ranges = {Range(0, 60.0f, 110.0f), Range(8, 450.0f, 825.0f)};
    m.Pressure = Pressure(99.6, 0.002, 5);
    return m;
}

// -02 module: family 1, gauge pressure.
TSimModuleSpec Velton02() {
    TSimModuleSpec m;
    // The same address as the -04 gauge module, so the two cannot share one line: validation
    // reports an address used twice.
    m.Address = 2;
    m.Serial = "0200153";
    m.TypeCode = 0;
    m.HardwareMajor = 1;
    m.HardwareMinor = 2;
    m.FirmwareMajor = 2;
    m.FirmwareMinor = 0;
    m.Accuracy = 0.1f;
    m.DevType = 0x10;
    m.Name = "Велтон-02";
    m.TemperatureClass = "-20..+60";
    m.CalibrationTime = Stamp(2022, 6, 30, 16, 45, 10);
    m.OverloadCount = 5;
    m.Ranges = {Range(1, 0.0f, 1.0f), Range(0, 0.0f, 400.0f)};
    // Count, time and gain together describe one past user correction of range 1. Range 0 has its
    // own page and is not affected by it.
    m.Ranges[1].UserCorrectionCount = 1;
    m.Ranges[1].UserCorrectionTime = Stamp(2023, 1, 12, 11, 30, 0);
    m.Ranges[1].Gain = 1.0011f;
    m.Pressure = Pressure(0.35, 0.01, 2);
    return m;
}

// The controller's own module: family 3, low bits set (no extended status).
TSimModuleSpec ControllerInternal() {
    TSimModuleSpec m;
    m.Address = 1;
    m.Serial = "ZKD00017";
    m.TypeCode = 0;
    m.HardwareMajor = 3;
    m.HardwareMinor = 0;
    m.FirmwareMajor = 3;
    m.FirmwareMinor = 4;
    m.Accuracy = 0.025f;
    m.DevType = 0x31;
    m.Name = "Велтон";
    m.TemperatureClass = "+15..+35";
    m.CalibrationTime = Stamp(2024, 5, 20, 8, 0, 0);
    m.Ranges = {Range(0, 0.0f, 2500.0f), Range(3, 0.0f, 6.0f)};
    m.Pressure = Pressure(250.0, 0.02, 7);
    return m;
}

// An older external module of family 0: zeroing sends the reference alone and a slope
// correction writes the memory directly.
TSimModuleSpec ControllerExternalFamily0() {
    TSimModuleSpec m;
    // Takes the same place beside the internal module at 1 as ControllerExternalEx does, so a
    // controller can hold one of the two, not both.
    m.Address = 2;
    m.Serial = "98765";
    m.TypeCode = 0;
    m.HardwareMajor = 1;
    m.HardwareMinor = 0;
    m.FirmwareMajor = 1;
    m.FirmwareMinor = 1;
    m.Accuracy = 0.25f;
    m.DevType = 0x00;
    m.Name = "МД";
    m.CalibrationTime = Stamp(2019, 9, 9, 12, 0, 0);
    m.OverloadCount = 17;
    m.Ranges = {Range(0, 0.0f, 160.0f)};
    m.Pressure = Pressure(0.2, 0.005, 9);
    return m;
}

// An external module of family 2 in explosion-proof execution.
TSimModuleSpec ControllerExternalEx() {
    TSimModuleSpec m = Velton04Gauge();
    m.Serial = "0400321";
    m.TypeCode = 1;
    m.DevType = 0x28;
    // Assigning the list drops the copied ranges together with the Zero and Gain set for range 0,
    // so this module starts with default calibration cells.
    m.Ranges = {Range(0, 0.0f, 250.0f)};
    m.Pressure = Pressure(101.2, 0.003, 8);
    return m;
}

TSimScenario Velton04Scenario() {
    TSimScenario s;
    s.Name = "velton04";
    s.Description = "-04 line: gauge/absolute/vacuum module at 2, barometric module at 3";
    s.Modules = {Velton04Gauge(), Velton04Barometric()};
    return s;
}

TSimScenario Velton02Scenario() {
    TSimScenario s;
    s.Name = "velton02";
    s.Description = "-02 line: one module at 2";
    s.Modules = {Velton02()};
    return s;
}

TSimScenario ControllerScenario() {
    TSimScenario s;
    s.Name = "controller";
    s.Description = "pressure controller with its internal module (1) and an external one (2)";
    s.Controller.Present = true;
    // These modules go into the controller's list, not s.Modules. The two lists are checked
    // separately, so an address has to be unique only within its own list.
    s.Controller.Modules = {ControllerInternal(), ControllerExternalEx()};
    return s;
}

TSimScenario DemoScenario() {
    TSimScenario s;
    s.Name = "demo";
    s.Description = "every device type answers: -04 modules at 2 and 3 on the line, and a "
                    "controller with an internal module and an older external one";
    // Works on a copy, so the start-up readings and extended status set here do not show up in
    // velton04. Address 2 is also used in the controller below, which is allowed because that is
    // another list.
    TSimModuleSpec gauge = Velton04Gauge();
    gauge.StartingReadingsAtStart = 2;
    gauge.ExtendedStatus = 0x0001;
    s.Modules = {gauge, Velton04Barometric()};
    s.Controller.Present = true;
    s.Controller.Modules = {ControllerInternal(), ControllerExternalFamily0()};
    return s;
}

TSimScenario LeakScenario() {
    TSimScenario s;
    s.Name = "leak";
    s.Description = "the pressure falls by 0.2 % of its level a minute (module at 2, and the "
                    "controller's internal module)";
    TSimModuleSpec m = Velton04Gauge();
    m.Ranges = {Range(0, 0.0f, 600.0f)};
    m.Pressure = Pressure(400.0, 0.01, 11);
    m.Pressure.ChangePerMinute = -0.2;
    // Makes the -0.2 above a percentage: 0.2 % of 400 kPa is 0.8 kPa in the first minute, far more
    // than the noise amplitude of 0.01.
    m.Pressure.ChangeInPercent = true;
    // Copied after the pressure model is complete, so both modules get the same level, fall and
    // noise seed; only address and serial number differ.
    TSimModuleSpec internal = m;
    internal.Address = 1;
    internal.Serial = "ZKD00042";
    s.Modules = {m};
    s.Controller.Present = true;
    s.Controller.Modules = {internal};
    return s;
}

TSimScenario FaultyScenario() {
    TSimScenario s;
    s.Name = "faulty";
    s.Description = "module at 2 faulty with a damaged factory slope, module at 3 unreliable; "
                    "controller with a faulty internal module and no external one";
    TSimModuleSpec gauge = Velton04Gauge();
    gauge.Faulty = true;
    gauge.ExtendedStatus = 0x0102;
    // The first number of each pair is the page and has to exist: this module has three ranges, so
    // pages 0 to 2 and the general page 7 are accepted.
    gauge.CorruptCells = {{0, 144}, {1, 156}};
    TSimModuleSpec barometric = Velton04Barometric();
    barometric.Unreliable = true;
    TSimModuleSpec internal = ControllerInternal();
    internal.Faulty = true;
    s.Modules = {gauge, barometric};
    s.Controller.Present = true;
    s.Controller.Modules = {internal};
    return s;
}

// A gauge module to verify: its sensor reads 0.35 % of the pressure high, so that as found it
// passes at zero and a quarter of its first range but fails from three quarters up (0.25 % of
// the span allowed), and a slope correction by the program brings it well within.
TSimScenario VerifyScenario() {
    TSimScenario s;
    s.Name = "verify";
    s.Description = "gauge module at 2 (0..100 kPa, 0.25 %) reading 0.35 % high: fails at the "
                    "top as found, passes after a slope correction; follows the applied pressure";
    // Built from scratch instead of from Velton04Gauge, so no preset Zero or Gain of range 0 mixes
    // with the sensor error set below.
    TSimModuleSpec m;
    m.Address = 2;
    m.Serial = "0450017";
    m.TypeCode = 0;
    m.HardwareMajor = 2;
    m.HardwareMinor = 1;
    m.FirmwareMajor = 1;
    m.FirmwareMinor = 3;
    m.Accuracy = 0.25f;
    m.DevType = 0x20;
    m.Name = "Велтон-04";
    m.TemperatureClass = "-10..+50";
    m.CalibrationTime = Stamp(2024, 9, 2, 11, 40, 0);
    m.Ranges = {Range(0, 0.0f, 100.0f), Range(3, 0.0f, 1.0f)};
    // With a source set, readings follow the applied pressure, so this level does not feed them.
    m.Pressure = Pressure(0.0, 0.0, 12);
    TSimSourceModel source;
    source.ZeroOffset = 0.015;
    // A fraction, not a percentage. Against the allowed 0.25 kPa (0.25 % of 100 kPa), this error
    // alone gives 0.0875 kPa at 25 kPa and 0.2625 kPa at 75 kPa, which is already too much.
    source.SpanError = 0.0035;
    source.NonLinearity = 0.01;
    source.Hysteresis = 0.005;
    source.Noise = 0.005;
    // A newly applied pressure is approached gradually, so a point read right after ApplyPressure
    // still shows part of the old pressure.
    source.TimeConstantMs = 1500.0;
    // Setting the optional is what makes ApplyPressure work; for a module without a source it
    // returns false.
    m.Source = source;
    s.Modules = {m};
    return s;
}

// Holds a function, not a finished scenario, so a scenario is built only when it is asked for, and
// fresh each time.
struct TBuiltIn {
    const char* Name;
    TSimScenario (*Make)();
};

// Each key repeats the Name its builder sets. Nothing compares the two, so rename both together.
// The order here is the order in which the names are listed.
constexpr TBuiltIn kBuiltIns[] = {
    {"demo", DemoScenario},         {"velton04", Velton04Scenario},
    {"velton02", Velton02Scenario}, {"controller", ControllerScenario},
    {"leak", LeakScenario},         {"faulty", FaultyScenario},
    {"verify", VerifyScenario},
};

} // namespace

// Gives the names in table order; each of them is accepted by SimBuiltInScenario.
std::vector<std::string> SimBuiltInScenarioNames() {
    std::vector<std::string> names;
    for (const auto& entry : kBuiltIns) {
        names.emplace_back(entry.Name);
    }
    return names;
}

// Replaces the whole of scenario on success; for an unknown name it returns false and leaves
// scenario as it was.
bool SimBuiltInScenario(const std::string& name, TSimScenario& scenario) {
    for (const auto& entry : kBuiltIns) {
        if (name == entry.Name) {
            scenario = entry.Make();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Validation

namespace {

// In bytes of Windows-1251, where a character takes one byte.
constexpr std::size_t kTextCellSize = 10;

bool Finite(double value) {
    return std::isfinite(value);
}

// Adds its messages to errors, each starting with where, and never clears the list, so one list
// can gather the results of many modules.
void ValidateModule(const TSimModuleSpec& m, const std::string& where,
                    std::vector<std::string>& errors) {
    const auto fail = [&](const std::string& text) { errors.push_back(where + ": " + text); };
    if (m.Address == 0 || m.Address == 0xFF) {
        fail("address " + std::to_string(m.Address) + " is reserved");
    }
    // Measured after conversion, because UTF-8 needs two bytes for a Cyrillic letter: "Велтон-04"
    // is 15 bytes in UTF-8 but 9 in the cell, so it fits.
    if (Utf8ToCp1251(m.Serial).size() > kTextCellSize) {
        fail("serial number longer than 10 characters");
    }
    if (Utf8ToCp1251(m.Name).size() > kTextCellSize) {
        fail("name longer than 10 characters");
    }
    if (Utf8ToCp1251(m.TemperatureClass).size() > kTextCellSize) {
        fail("temperature class longer than 10 characters");
    }
    if (!Finite(m.Accuracy)) {
        fail("accuracy is not a finite number");
    }
    // Range i lives on page i, so seven ranges fill pages 0 to 6; an eighth would land on page 7.
    if (m.Ranges.size() > SimMaxRanges) {
        fail("more than 7 ranges (page 7 holds the general data)");
    }
    // A module without ranges is accepted. Without the test for an empty list, its current range 0
    // would be reported as missing, since 0 >= 0.
    if (!m.Ranges.empty() && m.CurrentRange >= m.Ranges.size()) {
        fail("current range " + std::to_string(m.CurrentRange) + " does not exist");
    }
    for (std::size_t i = 0; i < m.Ranges.size(); ++i) {
        const TSimRangeSpec& r = m.Ranges[i];
        // A range gives one message however many of its values are bad.
        if (!Finite(r.Urv) || !Finite(r.Lrv) || !Finite(r.Zero) || !Finite(r.Gain) ||
            !Finite(r.FactoryZero) || !Finite(r.FactoryGain)) {
            fail("range " + std::to_string(i) + " holds a value that is not a finite number");
        }
    }
    // The finite test is needed beside the sign test: a NaN noise is not less than 0 and would
    // pass that one alone.
    if (!Finite(m.Pressure.Level) || !Finite(m.Pressure.ChangePerMinute) ||
        !Finite(m.Pressure.Noise) || m.Pressure.Noise < 0.0) {
        fail("pressure model needs finite values and a noise amplitude of 0 or more");
    }
    if (m.Source) {
        const TSimSourceModel& source = *m.Source;
        if (!Finite(source.ZeroOffset) || !Finite(source.SpanError) ||
            !Finite(source.NonLinearity) || !Finite(source.Hysteresis) || !Finite(source.Noise) ||
            !Finite(source.TimeConstantMs) || !Finite(source.Applied)) {
            // The limits in the else branch are tested only when all values are finite, so a NaN
            // gives this one message and no misleading ones after it.
            fail("pressure source holds a value that is not a finite number");
        } else {
            // The bound itself is refused: 0.5 fails, 0.499 passes.
            if (!(std::fabs(source.SpanError) < SimMaxSpanError)) {
                fail("pressure source span error must lie strictly between -0.5 and 0.5");
            }
            if (source.Hysteresis < 0.0 || source.Noise < 0.0 || source.TimeConstantMs < 0.0) {
                fail("pressure source hysteresis, noise and time constant cannot be negative");
            }
            // Here the bound is allowed: exactly 1000000 kPa passes, in line with what
            // ApplyPressure accepts while running.
            if (std::fabs(source.Applied) > SimMaxAppliedKPa) {
                fail("pressure source applied pressure beyond 1000000 kPa");
            }
            // Non-linearity of 0 needs no range at all. For other values the empty test must stay
            // first, because front() on an empty vector is undefined behaviour.
            if (source.NonLinearity != 0.0 &&
                (m.Ranges.empty() || m.Ranges.front().Urv == m.Ranges.front().Lrv)) {
                fail("pressure source non-linearity needs a first range with two different "
                     "limits");
            }
        }
    }
    if (m.StartingReadingsAtStart < 0 || m.StartingReadingsAfterReset < 0) {
        fail("start-up readings cannot be negative");
    }
    if (!Finite(m.ZeroingThreshold) || m.ZeroingThreshold < 0.0f) {
        fail("zeroing threshold must be a finite number of 0 or more");
    }
    // The general page is accepted for any module, even one without ranges. Other pages must
    // belong to a range: with three ranges, page 2 passes and page 3 is reported.
    for (const TSimCellRef& cell : m.CorruptCells) {
        if (cell.Page != kGeneralDataPage && cell.Page >= m.Ranges.size()) {
            fail("damaged cell on page " + std::to_string(cell.Page) +
                 ", which the module does not have");
        }
    }
}

void ValidateModuleList(const std::vector<TSimModuleSpec>& modules, const std::string& where,
                        std::vector<std::string>& errors) {
    // A new set for each call, which is why the line and the controller may both have a module at
    // address 2.
    std::set<int> addresses;
    for (const TSimModuleSpec& m : modules) {
        const std::string here = where + " module at " + std::to_string(m.Address);
        // insert reports false in second when the address is already there. The first holder gets
        // no message, each later one does, and the module's other values are still checked below.
        if (!addresses.insert(m.Address).second) {
            errors.push_back(here + ": address used twice");
        }
        ValidateModule(m, here, errors);
    }
}

} // namespace

// An empty result means that no problem was found. The controller's modules are checked even when
// Present is false, so a switched-off controller can still make a scenario invalid.
std::vector<std::string> SimValidateScenario(const TSimScenario& scenario) {
    std::vector<std::string> errors;
    ValidateModuleList(scenario.Modules, "line", errors);
    ValidateModuleList(scenario.Controller.Modules, "controller", errors);
    for (std::size_t i = 0; i < scenario.Faults.size(); ++i) {
        const TSimFault& f = scenario.Faults[i];
        const std::string here = "fault " + std::to_string(i);
        // -1 is the wildcard beside the byte values, so the field must be wider than a byte and
        // needs both bounds checked.
        if (f.Address < -1 || f.Address > 255) {
            errors.push_back(here + ": address must be -1 (any) or 0..255");
        }
        if (f.Command < -1 || f.Command > 255) {
            errors.push_back(here + ": command must be -1 (any) or 0..255");
        }
        // Times of 0 is accepted; only values below -1 are refused.
        if (f.After < 0 || f.Times < -1) {
            errors.push_back(here + ": after must be 0 or more, times -1 (always) or more");
        }
        if (f.ReplyAddress < -1 || f.ReplyAddress > 255) {
            errors.push_back(here + ": reply address must be -1 (next) or 0..255");
        }
        if (f.PauseMs < 0 || f.SplitAt < 0) {
            errors.push_back(here + ": pause and split position cannot be negative");
        }
        // The bytes are required for this kind alone; other kinds may leave Garbage empty or carry
        // bytes without a message.
        if (f.Kind == TSimFaultKind::GarbagePrefix && f.Garbage.empty()) {
            errors.push_back(here + ": garbage prefix without garbage bytes");
        }
    }
    // 0 is a valid count and differs from -1, which means the port is never lost.
    if (scenario.PortLostAfterFrames < -1) {
        errors.push_back("port lost after frames must be -1 (never) or 0 or more");
    }
    // The laboratory controller is optional and has its own check; its messages are taken over
    // unchanged, without a prefix.
    if (scenario.LabController) {
        for (const std::string& error : SimValidateLabController(*scenario.LabController)) {
            errors.push_back(error);
        }
    }
    return errors;
}
