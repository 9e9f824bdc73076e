/*
 * Simulates a laboratory pressure controller that is driven by text commands in one of four
 * dialects. TSimLineSplitter cuts received bytes into lines; HandleLine applies the configured
 * faults and passes a line to the handler of the profile. The handlers share one pressure model:
 * setpoint, control and vent commands go through Drive, which starts a new exponential curve at
 * the present pressure. Nothing runs in the background: readings, in-limits and vent state are
 * computed from the curve and the nowMs passed in. Pressures are kept in kPa and converted to the
 * selected unit only in commands and replies.
 */
#include "sim/SimLabController.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

std::string Upper(std::string text) {
    // toupper is undefined for negative values, so bytes from 0x80 up have to pass through
    // unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The first word (up to a blank) and the rest, both trimmed.
void SplitCommand(const std::string& line, std::string& head, std::string& argument) {
    const std::string trimmed = Trim(line);
    const std::size_t blank = trimmed.find_first_of(" \t");
    // Without a blank, substr takes the whole text as head. " UNIT  kPa a " gives head "UNIT" and
    // argument "kPa a"; blanks inside the argument are kept.
    head = trimmed.substr(0, blank);
    argument = blank == std::string::npos ? std::string() : Trim(trimmed.substr(blank));
}

// A number written the C way (a leading '+' allowed), nothing else in the text.
bool ParseNumber(const std::string& text, double& value) {
    std::string t = Trim(text);
    // from_chars does not accept a leading '+', so it is taken off first.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.empty())
        return false;
    const char* end = t.data() + t.size();
    const auto result = std::from_chars(t.data(), end, value);
    // The end check refuses trailing text such as "12 kPa", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. value may have been overwritten even when the result is false, so
    // use it only after true.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// On, off, 1, 0; false for anything else.
bool ParseSwitch(const std::string& text, bool& on) {
    const std::string t = Upper(Trim(text));
    if (t == "ON" || t == "1") {
        on = true;
        return true;
    }
    if (t == "OFF" || t == "0") {
        on = false;
        return true;
    }
    return false;
}

// Units every simulated model knows, by unit code of module/ModuleData.h, with each family's
// spelling and the exact size of the unit in kPa (an instrument converts exactly; the module's
// own float factors are its firmware's, not the controller's).
struct TUnitNames {
    // Not the index in kUnits: the codes jump from 4 to 9, so rows are found by searching for the
    // code.
    unsigned Code;
    const char* Scpi;   // PACE and 6270A
    const char* Mensor; // CPC
    const char* Dhi;    // PPC4
    double KPa;
};
constexpr std::array<TUnitNames, 6> kUnits = {{
    {0, "KPA", "kPa", "kPa", 1.0},
    {1, "MPA", "MPa", "MPa", 1000.0},
    {2, "PA", "Pa", "Pa", 0.001},
    {3, "BAR", "bar", "bar", 100.0},
    {4, "MBAR", "mbar", "mbar", 0.1},
    {9, "PSI", "psi", "psi", 6.894757293168361},
}};

const TUnitNames* UnitByCode(unsigned code) {
    for (const TUnitNames& u : kUnits)
        if (u.Code == code)
            return &u;
    return nullptr;
}

// to_chars writes a decimal point whatever the process locale is. A pressure of 1000000 kPa shown
// in Pa, 1000000000.000000, takes 17 characters of the buffer.
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string Scientific(double value, int decimals, bool plusSign) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, decimals);
    // to_chars writes a small 'e'; the replies carry a capital one. 100 with 5 decimals and
    // plusSign becomes "+1.00000E+02".
    std::string s = Upper(std::string(text, result.ptr));
    if (plusSign && value >= 0)
        s.insert(s.begin(), '+');
    return s;
}

// Garbage as a confused line brings it: control bytes and punctuation, never a line end.
const std::string kGarbage = std::string("\x15#?%&\x01*") + "}{~";

struct TProfileName {
    TSimLabProfile Profile;
    const char* Name;
};
// Serves both directions, from profile to name and back, so the two cannot drift apart. A new
// profile needs a row here and a case in each switch over the profile.
constexpr std::array<TProfileName, 4> kProfileNames = {{
    {TSimLabProfile::Pace, "pace"},
    {TSimLabProfile::Cpc, "cpc"},
    {TSimLabProfile::F6270a, "6270a"},
    {TSimLabProfile::Ppc4, "ppc4"},
}};

struct TFaultName {
    TSimLabFaultKind Kind;
    const char* Name;
};
constexpr std::array<TFaultName, 5> kFaultNames = {{
    {TSimLabFaultKind::Silence, "silence"},
    {TSimLabFaultKind::Garbage, "garbage"},
    {TSimLabFaultKind::Error, "error"},
    {TSimLabFaultKind::Disconnect, "disconnect"},
    {TSimLabFaultKind::DropLink, "dropLink"},
}};

} // namespace

const char* SimLabProfileName(TSimLabProfile profile) {
    for (const TProfileName& p : kProfileNames)
        if (p.Profile == profile)
            return p.Name;
    return "";
}

// The match is exact, including case. An unknown name leaves profile unchanged.
bool SimLabProfileFromName(const std::string& name, TSimLabProfile& profile) {
    for (const TProfileName& p : kProfileNames)
        if (name == p.Name) {
            profile = p.Profile;
            return true;
        }
    return false;
}

const char* SimLabFaultKindName(TSimLabFaultKind kind) {
    for (const TFaultName& f : kFaultNames)
        if (f.Kind == kind)
            return f.Name;
    return "";
}

bool SimLabFaultKindFromName(const std::string& name, TSimLabFaultKind& kind) {
    for (const TFaultName& f : kFaultNames)
        if (name == f.Name) {
            kind = f.Kind;
            return true;
        }
    return false;
}

bool TSimLabFault::operator==(const TSimLabFault& other) const {
    return Kind == other.Kind && Command == other.Command && After == other.After &&
           Times == other.Times;
}

// Doubles are compared exactly. A field added to the struct has to be added here too, or two
// setups that differ only in it count as equal.
bool TSimLabControllerSetup::operator==(const TSimLabControllerSetup& other) const {
    return Profile == other.Profile && Identity == other.Identity &&
           AnswersIdentity == other.AnswersIdentity && TimeConstantMs == other.TimeConstantMs &&
           InLimitsKPa == other.InLimitsKPa && DwellMs == other.DwellMs &&
           FullScaleKPa == other.FullScaleKPa && VentDoneKPa == other.VentDoneKPa &&
           InitialKPa == other.InitialKPa && NeverReaches == other.NeverReaches &&
           StallKPa == other.StallKPa && VentStuck == other.VentStuck && Faults == other.Faults;
}

// Collects every complaint instead of stopping at the first; an empty result means the setup is
// accepted. The constructor does not call this, so checking a setup is up to whoever builds the
// controller.
std::vector<std::string> SimValidateLabController(const TSimLabControllerSetup& setup) {
    std::vector<std::string> errors;
    // Each number is tested for being finite as well as for its range, because a NaN makes
    // comparisons such as "< 0" false and would pass them.
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(setup.TimeConstantMs) || setup.TimeConstantMs < 0)
        errors.push_back("lab controller: time constant must be 0 or more");
    if (!finite(setup.InLimitsKPa) || setup.InLimitsKPa <= 0)
        errors.push_back("lab controller: in-limits band must be above 0");
    if (!finite(setup.DwellMs) || setup.DwellMs < 0)
        errors.push_back("lab controller: dwell must be 0 or more");
    if (!finite(setup.FullScaleKPa) || setup.FullScaleKPa <= 0 || setup.FullScaleKPa > 1.0e6)
        errors.push_back("lab controller: full scale must be above 0 and at most 1000000 kPa");
    if (!finite(setup.VentDoneKPa) || setup.VentDoneKPa <= 0)
        errors.push_back("lab controller: vent threshold must be above 0");
    if (!finite(setup.InitialKPa) || std::fabs(setup.InitialKPa) > setup.FullScaleKPa)
        errors.push_back("lab controller: initial pressure must lie within the full scale");
    if (!finite(setup.StallKPa) || setup.StallKPa < 0)
        errors.push_back("lab controller: stall must be 0 or more");
    // The identity is sent as one reply line; a line end inside it would make it two.
    if (setup.Identity.find_first_of("\r\n") != std::string::npos)
        errors.push_back("lab controller: identity must be one line");
    for (std::size_t i = 0; i < setup.Faults.size(); ++i) {
        const TSimLabFault& f = setup.Faults[i];
        // Times 0 is accepted and gives a fault that never strikes; -1 lifts the limit on strikes.
        if (f.After < 0 || f.Times < -1)
            errors.push_back("lab controller fault " + std::to_string(i) +
                             ": after must be 0 or more, times -1 (always) or more");
    }
    return errors;
}

std::string SimLabDefaultIdentity(TSimLabProfile profile) {
    switch (profile) {
    case TSimLabProfile::Pace:
        return "GE Druck,Pace5000 User Interface,5000123,02.00.08";
    case TSimLabProfile::Cpc:
        return "MENSOR,CPC6050,610123,1.20.3";
    case TSimLabProfile::F6270a:
        return "FLUKE,6270A,3456789,1.04";
    case TSimLabProfile::Ppc4:
        return "DH INSTRUMENTS, INC PPC4 us A1000/A0015 Ver2.00";
    }
    return std::string();
}

TSimLabControllerSetup SimDefaultLabController(TSimLabProfile profile) {
    TSimLabControllerSetup setup;
    setup.Profile = profile;
    return setup;
}

// ---------------------------------------------------------------------------------------------
// The model

TSimLabController::TSimLabController(const TSimLabControllerSetup& setup)
    : FSetup(setup), FStartKPa(setup.InitialKPa), FTarget(setup.InitialKPa),
      FSetpoint(setup.InitialKPa) {
    // The initializers set start, target and setpoint to the same pressure, so the simulated
    // pressure rests at InitialKPa until the first Drive.
    if (FSetup.Identity.empty())
        FSetup.Identity = SimLabDefaultIdentity(FSetup.Profile);
    // The order of the setup is kept, because HandleLine lets the first matching fault decide.
    // Both counters start at zero.
    for (const TSimLabFault& fault : FSetup.Faults)
        FFaults.push_back({fault, 0, 0});
}

double TSimLabController::PressureKPa(std::int64_t nowMs) const {
    // A time before the start of the curve counts as its start; a negative dt would make the
    // exponential grow beyond FStartKPa.
    const double dt = std::max(0.0, double(nowMs - FStartMs));
    // A time constant of 0 means the pressure jumps to the target at once, and it also avoids the
    // division below.
    if (FSetup.TimeConstantMs <= 0)
        return FTarget;
    // From 0 to 100 kPa with a time constant of 1000 ms, the pressure is about 63.2 kPa after 1000
    // ms and 99.3 kPa after 5000 ms.
    return FTarget + (FStartKPa - FTarget) * std::exp(-dt / FSetup.TimeConstantMs);
}

// Solves the curve for the moments it enters and leaves the band instead of sampling it, so the
// answer does not depend on how often or when it was asked before.
bool TSimLabController::InLimits(std::int64_t nowMs) const {
    if (!FControlling || FVenting)
        return false;
    // The pressure moves monotonically from FStartKPa to FTarget, so the times it spends in the
    // band form one interval: entered at the near edge (or at the start), left at the far edge
    // (never, when the target lies in the band).
    const double band = FSetup.InLimitsKPa;
    const double lower = FSetpoint - band;
    const double upper = FSetpoint + band;
    const double tau = FSetup.TimeConstantMs;
    const double infinity = std::numeric_limits<double>::infinity();
    // Inverts the formula of PressureKPa. x is the share of the way still to go: from 0 to 100
    // kPa, the level 99.9 gives x = 0.001, and with tau = 1000 ms the time is about 6908 ms.
    const auto timeTo = [&](double level) {
        if (tau <= 0)
            return 0.0;
        const double x = (level - FTarget) / (FStartKPa - FTarget);
        // x at or below 0 means the level is the target itself, reached only in the limit, or lies
        // beyond it; above 1 it lies behind the start. The negated test also catches the NaN of
        // 0/0 when start and target coincide.
        if (!(x > 0.0) || x > 1.0)
            return infinity;
        return -tau * std::log(x);
    };
    const bool targetIn = FTarget >= lower && FTarget <= upper;
    double entered = 0.0;
    double left = infinity;
    if (tau <= 0) {
        if (!targetIn)
            return false;
    } else {
        // A start inside the band leaves entered at 0, so the dwell counts from the last Drive. A
        // start outside it with the target on the same side never enters.
        if (FStartKPa < lower)
            entered = FTarget >= lower ? timeTo(lower) : infinity;
        else if (FStartKPa > upper)
            entered = FTarget <= upper ? timeTo(upper) : infinity;
        // Happens when the controller is set never to reach its setpoint. With setpoint and start
        // at 100, a band of 0.1 and a stall of 5, the target is 105 and the pressure leaves the
        // band at 100.1.
        if (!targetIn)
            left = FTarget > upper ? timeTo(upper) : timeTo(lower);
    }
    const double t = double(nowMs - FStartMs);
    // With entry at 6908 ms and a dwell of 2000 ms, the state turns true at 8908 ms. A pass
    // through the band that is shorter than the dwell never reports in limits.
    return std::isfinite(entered) && t >= entered + FSetup.DwellMs && t <= left;
}

// FVenting stays set once the pressure is down, so a finished vent keeps reading as vented until
// the vent is aborted or another mode is chosen. From 100 kPa with a threshold of 1 kPa and a time
// constant of 1000 ms, this takes about 4605 ms.
bool TSimLabController::Vented(std::int64_t nowMs) const {
    return FVenting && !FSetup.VentStuck && std::fabs(PressureKPa(nowMs)) <= FSetup.VentDoneKPa;
}

void TSimLabController::Drive(double target, std::int64_t nowMs) {
    // Must come first: PressureKPa still needs the old start, time and target. Overwriting one of
    // them earlier would make the pressure jump when a command arrives.
    FStartKPa = PressureKPa(nowMs);
    FStartMs = nowMs;
    FTarget = target;
    // The callback is optional. It receives the final target, not the pressure of the moment.
    if (FApply)
        FApply(target, nowMs);
}

// With NeverReaches the curve ends short of the setpoint, on the side it comes from: for a
// setpoint of 100 and a stall of 5, the target is 95 when rising from 0 and 105 when falling from
// 200.
double TSimLabController::TargetFor(double setpoint, std::int64_t nowMs) const {
    if (!FSetup.NeverReaches)
        return setpoint;
    const double now = PressureKPa(nowMs);
    return setpoint > now ? setpoint - FSetup.StallKPa : setpoint + FSetup.StallKPa;
}

bool TSimLabController::SetSetpoint(double valueInUnit, std::int64_t nowMs) {
    const double kPa = FromUnit(valueInUnit);
    // Applies to both signs. A very large value in bar or MPa can overflow to infinity in the
    // conversion, which isfinite catches. On refusal the old setpoint stays in force.
    if (!std::isfinite(kPa) || std::fabs(kPa) > FSetup.FullScaleKPa)
        return false;
    // Kept in kPa, so a later change of unit changes how the setpoint is shown but not the
    // pressure it stands for.
    FSetpoint = kPa;
    // Without control, the value is only stored and SetControl picks it up later. A setpoint sent
    // during a vent therefore does not interrupt the vent, since StartVent has cleared
    // FControlling.
    if (FControlling)
        Drive(TargetFor(FSetpoint, nowMs), nowMs);
    return true;
}

void TSimLabController::SetControl(bool on, std::int64_t nowMs) {
    if (on) {
        FControlling = true;
        FVenting = false;
        FMode = "CONTROL";
        Drive(TargetFor(FSetpoint, nowMs), nowMs);
    } else {
        // Switching off leaves FVenting and FMode alone; HandleCpc and Handle6270a set both
        // themselves after this call.
        FControlling = false;
        Drive(PressureKPa(nowMs), nowMs); // the valves close: the line holds what it has
    }
}

void TSimLabController::StartVent(std::int64_t nowMs) {
    FControlling = false;
    // Set even when the vent is stuck. Vented then stays false, so the Pace vent query keeps
    // answering 1, in progress.
    FVenting = true;
    if (FSetup.VentStuck)
        Drive(PressureKPa(nowMs), nowMs); // the vent valve does not open
    else
        Drive(0.0, nowMs);
}

void TSimLabController::AbortVent(std::int64_t nowMs) {
    // Without a vent this does nothing, so a "vent off" sent while the controller is controlling
    // does not stop it.
    if (!FVenting)
        return;
    FVenting = false;
    Drive(PressureKPa(nowMs), nowMs);
}

double TSimLabController::ToUnit(double kPa) const {
    // FUnitCode must be a code of kUnits, as the row is used directly. The handlers keep to this
    // by storing only codes that UnitFromText found.
    return kPa / UnitByCode(FUnitCode)->KPa;
}

double TSimLabController::FromUnit(double value) const {
    return value * UnitByCode(FUnitCode)->KPa;
}

std::string TSimLabController::UnitText() const {
    const TUnitNames* u = UnitByCode(FUnitCode);
    switch (FSetup.Profile) {
    case TSimLabProfile::Pace:
    case TSimLabProfile::F6270a:
        return u->Scpi;
    case TSimLabProfile::Cpc:
        return u->Mensor;
    case TSimLabProfile::Ppc4:
        break;
    }
    // PPC4: the unit right-aligned so that the mode letter is the fifth character.
    std::string text = std::string(u->Dhi) + (FAbsoluteMode ? "a" : "g");
    // "kPa" and 'a' give four characters and get one blank in front; "mbar" and 'g' already fill
    // five.
    if (text.size() < 5)
        text.insert(0, 5 - text.size(), ' ');
    return text;
}

// Comparing with the Scpi spelling in capitals covers all families, because their spellings differ
// only in case. On failure code is left as it was.
bool TSimLabController::UnitFromText(const std::string& text, unsigned& code) const {
    const std::string wanted = Upper(Trim(text));
    for (const TUnitNames& u : kUnits)
        if (wanted == Upper(u.Scpi)) {
            code = u.Code;
            return true;
        }
    return false;
}

// The same 100 reads "100.000000" for Pace and Ppc4, "+1.00000E+02" for Cpc and "1.0000000E+02"
// for F6270a.
std::string TSimLabController::Number(double value) const {
    switch (FSetup.Profile) {
    case TSimLabProfile::Pace:
    case TSimLabProfile::Ppc4:
        return Fixed(value, 6);
    case TSimLabProfile::Cpc:
        return Scientific(value, 5, true);
    case TSimLabProfile::F6270a:
        return Scientific(value, 7, false);
    }
    return std::string();
}

void TSimLabController::PushError(int code, const std::string& text) {
    FErrors.emplace_back(code, text);
    if (FErrors.size() > 10)
        FErrors.pop_front(); // the queue holds the last ten
}

TSimLabReply TSimLabController::HandleLine(const std::string& line, std::int64_t nowMs) {
    // Recorded before anything else, so lines that a fault swallows or that arrive after the link
    // was dropped are kept too.
    FReceived.push_back(line);
    TSimLabReply reply;
    // Once DropLink has struck, FGone stays set and each later line is answered only by closing
    // the connection. Disconnect closes it for the one line and leaves later lines to be handled.
    if (FGone) {
        reply.CloseConnection = true;
        return reply;
    }
    const TSimLabFault* struck = nullptr;
    const std::string upper = Upper(Trim(line));
    for (TFaultState& state : FFaults) {
        // A prefix match regardless of case: ":SOUR:PRES" also strikes ":SOUR:PRES?" and the
        // longer vent header, and an empty Command matches every line.
        const std::string prefix = Upper(state.Fault.Command);
        if (upper.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Seen counts matching lines, Hits the strikes. With After 2 and Times 1, the first two
        // matching lines pass, the third is struck and later ones pass again.
        ++state.Seen;
        if (state.Seen <= state.Fault.After)
            continue;
        if (state.Fault.Times >= 0 && state.Hits >= state.Fault.Times)
            continue;
        ++state.Hits;
        // Only the first fault in setup order acts on the line, but the loop goes on, so other
        // faults that were due use up one of their strikes as well.
        if (!struck)
            struck = &state.Fault;
    }
    if (struck) {
        switch (struck->Kind) {
        case TSimLabFaultKind::DropLink:
            FGone = true;
            reply.CloseConnection = true;
            return reply;
        case TSimLabFaultKind::Disconnect:
            reply.CloseConnection = true;
            return reply;
        case TSimLabFaultKind::Error: {
            // Not carried out; the error shows the way the family shows errors.
            const bool query = !upper.empty() && upper.find('?') != std::string::npos;
            // The command never reaches its handler, so pressure, setpoint and mode stay as they
            // were. Pace and F6270a send nothing back here; their client finds the error by
            // reading the queue.
            PushError(-200, "Execution error");
            if (FSetup.Profile == TSimLabProfile::Ppc4)
                reply.Lines.push_back("ERR# 6");
            else if (FSetup.Profile == TSimLabProfile::Cpc && query)
                reply.Lines.push_back("E");
            return reply;
        }
        // Both let the command take effect first and spoil only the reply, further down: a
        // setpoint sent into silence is still set.
        case TSimLabFaultKind::Silence:
        case TSimLabFaultKind::Garbage:
            break;
        }
    }
    // The handlers only ever clear this flag, so it has to start as true.
    bool understood = true;
    reply = Handle(line, nowMs, understood);
    if (!understood) {
        switch (FSetup.Profile) {
        case TSimLabProfile::Pace:
        case TSimLabProfile::F6270a:
            PushError(-113, "Undefined header");
            break;
        case TSimLabProfile::Cpc:
            PushError(1, "Unknown command");
            break;
        case TSimLabProfile::Ppc4:
            // Replaces the whole reply, as this dialect reports errors directly instead of through
            // a queue that a query reads.
            reply.Lines = {"ERR# 1"};
            break;
        }
    }
    if (struck && struck->Kind == TSimLabFaultKind::Silence)
        reply.Lines.clear();
    // Sets a line even where the dialect would have sent none, so a plain command gets garbage
    // back too.
    if (struck && struck->Kind == TSimLabFaultKind::Garbage)
        reply.Lines = {kGarbage};
    return reply;
}

TSimLabReply TSimLabController::Handle(const std::string& line, std::int64_t nowMs,
                                       bool& understood) {
    switch (FSetup.Profile) {
    case TSimLabProfile::Pace:
        return HandlePace(line, nowMs, understood);
    case TSimLabProfile::Cpc:
        return HandleCpc(line, nowMs, understood);
    case TSimLabProfile::F6270a:
        return Handle6270a(line, nowMs, understood);
    case TSimLabProfile::Ppc4:
        return HandlePpc4(line, nowMs, understood);
    }
    understood = false;
    return TSimLabReply();
}

// PACE: a query's reply repeats its header without the '?', then the value (":SENS:PRES
// 100.000000"); commands are not answered, errors wait in the queue :SYST:ERR? reads.
TSimLabReply TSimLabController::HandlePace(const std::string& line, std::int64_t nowMs,
                                           bool& understood) {
    std::string head, argument;
    SplitCommand(line, head, argument);
    head = Upper(head);
    TSimLabReply reply;
    const auto answer = [&](const std::string& value) {
        // Cuts the last character of the header, so it may be called only in branches whose header
        // ends in '?'. The header goes back in capitals, however it was sent.
        reply.Lines.push_back(head.substr(0, head.size() - 1) + " " + value);
    };
    const std::string vent = ":SOUR:PRES:LEV:IMM:AMPL:VENT";
    double value = 0.0;
    bool on = false;
    unsigned code = 0;
    // Where a branch tests header and argument together, a known header with a bad argument falls
    // through to the last else. HandleLine then queues -113, while a well-formed setpoint beyond
    // the full scale queues -222 below.
    if (head == "*IDN?") {
        if (FSetup.AnswersIdentity)
            answer(FSetup.Identity);
        else
            understood = false;
    } else if (head == ":UNIT:PRES" && UnitFromText(argument, code)) {
        FUnitCode = code;
    } else if (head == ":UNIT:PRES?" && argument.empty()) {
        answer(UnitText());
    } else if (head == ":SOUR:PRES" && ParseNumber(argument, value)) {
        if (!SetSetpoint(value, nowMs))
            PushError(-222, "Data out of range");
    } else if (head == ":SOUR:PRES?" && argument.empty()) {
        answer(Number(ToUnit(FSetpoint)));
    } else if (head == ":OUTP:STAT" && ParseSwitch(argument, on)) {
        SetControl(on, nowMs);
    } else if (head == ":OUTP:STAT?" && argument.empty()) {
        answer(FControlling ? "1" : "0");
    } else if (head == ":SENS:PRES?" && argument.empty()) {
        answer(Number(ToUnit(PressureKPa(nowMs))));
    } else if (head == ":SENS:PRES:INL?" && argument.empty()) {
        answer(Number(ToUnit(PressureKPa(nowMs))) + "," + (InLimits(nowMs) ? "1" : "0"));
    } else if (head == vent && ParseSwitch(argument, on)) {
        if (on)
            StartVent(nowMs);
        else
            AbortVent(nowMs);
    } else if (head == vent + "?" && argument.empty()) {
        // 0: no vent in progress, 1: venting, 2: vent completed.
        answer(!FVenting ? "0" : Vented(nowMs) ? "2" : "1");
    } else if (head == ":SYST:ERR?" && argument.empty()) {
        if (FErrors.empty()) {
            answer("0,\"No error\"");
        } else {
            // The oldest error is read first and removed by the reading, so a client empties the
            // queue by asking until it gets 0.
            answer(std::to_string(FErrors.front().first) + ",\"" + FErrors.front().second + "\"");
            FErrors.pop_front();
        }
    } else {
        understood = false;
    }
    return reply;
}

// CPC: every query is answered with a leading space, or "E" while an error waits in the queue
// ("Error?" reads it); commands are not answered.
TSimLabReply TSimLabController::HandleCpc(const std::string& line, std::int64_t nowMs,
                                          bool& understood) {
    std::string head, argument;
    SplitCommand(line, head, argument);
    head = Upper(head);
    std::string data;
    // Starts as true; the branches that carry out a command clear it so that no reply is sent.
    bool query = true;
    double value = 0.0;
    unsigned code = 0;
    if (head == "*IDN?") {
        if (!FSetup.AnswersIdentity)
            understood = false;
        data = FSetup.Identity;
    } else if (head == "UNITS" && UnitFromText(argument, code)) {
        FUnitCode = code;
        query = false;
    } else if (head == "UNITS?" && argument.empty()) {
        data = UnitText();
    } else if (head == "SETPT" && ParseNumber(argument, value)) {
        if (!SetSetpoint(value, nowMs))
            PushError(2, "Setpoint out of range");
        query = false;
    } else if (head == "SETPT?" && argument.empty()) {
        data = Number(ToUnit(FSetpoint));
    } else if (head == "MODE" && !argument.empty()) {
        const std::string mode = Upper(argument);
        query = false;
        if (mode == "CONTROL")
            SetControl(true, nowMs);
        else if (mode == "STANDBY" || mode == "MEASURE") {
            SetControl(false, nowMs);
            // SetControl(false) does not end a vent state, so without this line Vented could still
            // hold in standby or measure mode.
            FVenting = false;
            FMode = mode;
        } else if (mode == "VENT") {
            // A stuck vent changes nothing at all here: control goes on if it was on, and "MODE?"
            // keeps naming the earlier mode.
            if (!FSetup.VentStuck) {
                StartVent(nowMs);
                FMode = mode;
            }
        } else {
            PushError(3, "Invalid mode");
        }
    } else if (head == "MODE?" && argument.empty()) {
        data = FMode;
    } else if (head == "A?" && argument.empty()) {
        data = Number(ToUnit(PressureKPa(nowMs)));
    } else if (head == "STABLE?" && argument.empty()) {
        data = InLimits(nowMs) ? "YES" : "NO";
    } else if (head == "ERROR?" && argument.empty()) {
        if (FErrors.empty()) {
            data = "NO ERROR";
        } else {
            data = FErrors.front().second;
            FErrors.pop_front();
        }
    } else {
        understood = false;
        query = false;
    }
    TSimLabReply reply;
    // The queue is looked at after the branch has run. Reading the only waiting error therefore
    // starts with a space; while another still waits, the reply starts with 'E'. The data follows
    // in both cases.
    if (query && understood)
        reply.Lines.push_back((FErrors.empty() ? " " : "E") + data);
    return reply;
}

// 6270A: bare replies; the operation condition register carries the in-limits state in bit 4
// (16); errors wait in the queue SYST:ERR? reads.
TSimLabReply TSimLabController::Handle6270a(const std::string& line, std::int64_t nowMs,
                                            bool& understood) {
    std::string head, argument;
    SplitCommand(line, head, argument);
    head = Upper(head);
    TSimLabReply reply;
    double value = 0.0;
    unsigned code = 0;
    if (head == "*IDN?") {
        if (FSetup.AnswersIdentity)
            reply.Lines.push_back(FSetup.Identity);
        else
            understood = false;
    } else if (head == "UNIT:PRES" && UnitFromText(argument, code)) {
        FUnitCode = code;
    } else if (head == "UNIT:PRES?" && argument.empty()) {
        reply.Lines.push_back(UnitText());
    } else if (head == "SOUR:PRES" && ParseNumber(argument, value)) {
        if (!SetSetpoint(value, nowMs))
            PushError(-222, "Data out of range");
    } else if (head == "SOUR:PRES?" && argument.empty()) {
        reply.Lines.push_back(Number(ToUnit(FSetpoint)));
    } else if (head == "OUTP:MODE" && !argument.empty()) {
        const std::string mode = Upper(argument);
        if (mode == "CONTROL" || mode == "CONT") {
            // Both the long and the short spelling lead to the mode "CONTROL", which SetControl
            // stores, so "OUTP:MODE?" answers with the long word.
            SetControl(true, nowMs);
        } else if (mode == "MEASURE" || mode == "MEAS") {
            SetControl(false, nowMs);
            FVenting = false;
            FMode = "MEASURE";
        } else if (mode == "VENT") {
            if (!FSetup.VentStuck) {
                StartVent(nowMs);
                FMode = "VENT";
            }
        } else {
            PushError(-224, "Illegal parameter value");
        }
    } else if (head == "OUTP:MODE?" && argument.empty()) {
        // This dialect has no standby of its own, so that mode is shown as "MEASURE".
        reply.Lines.push_back(FMode == "STANDBY" ? "MEASURE" : FMode);
    } else if (head == "MEAS?" && argument.empty()) {
        reply.Lines.push_back(Number(ToUnit(PressureKPa(nowMs))));
    } else if (head == "STAT:OPER:COND?" && argument.empty()) {
        reply.Lines.push_back(InLimits(nowMs) ? "16" : "0");
    } else if (head == "SYST:ERR?" && argument.empty()) {
        if (FErrors.empty()) {
            reply.Lines.push_back("0,\"No error\"");
        } else {
            reply.Lines.push_back(std::to_string(FErrors.front().first) + ",\"" +
                                  FErrors.front().second + "\"");
            FErrors.pop_front();
        }
    } else {
        understood = false;
    }
    return reply;
}

// PPC4: every command and query is answered; pressures as "<value> <unit><a|g>", errors as
// "ERR# n". PS starts controlling at once.
TSimLabReply TSimLabController::HandlePpc4(const std::string& line, std::int64_t nowMs,
                                           bool& understood) {
    std::string head, argument;
    SplitCommand(line, head, argument);
    head = Upper(head);
    TSimLabReply reply;
    // The padding of UnitText is trimmed, so 100 kPa gauge reads "100.000000 kPag" with a single
    // blank.
    const auto pressure = [&](double kPa) {
        reply.Lines.push_back(Number(ToUnit(kPa)) + " " + Trim(UnitText()));
    };
    double value = 0.0;
    bool on = false;
    if (head == "*IDN?") {
        if (FSetup.AnswersIdentity)
            reply.Lines.push_back(FSetup.Identity);
    } else if (head == "UNIT" && !argument.empty()) {
        // The unit, then 'a' (absolute) or 'g' (gauge, also when left out), a blank between
        // them allowed.
        std::string text = Trim(argument);
        bool absolute = false;
        unsigned code = 0;
        const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
        // The whole text is tried first, because "kPa" itself ends in 'a' and must mean gauge.
        // "kPaa" is no unit as a whole; without its last letter it is kPa, absolute. In "kPa a"
        // UnitFromText trims the blank that remains.
        if (!UnitFromText(text, code) && (last == 'a' || last == 'g') &&
            UnitFromText(text.substr(0, text.size() - 1), code)) {
            absolute = last == 'a';
        } else if (!UnitFromText(text, code)) {
            reply.Lines.push_back("ERR# 6");
            return reply;
        }
        // Unit and mode change together and only after the text was understood, so a refused UNIT
        // keeps both. The mode sets the letter in the replies; the pressure values are not shifted
        // by it.
        FUnitCode = code;
        FAbsoluteMode = absolute;
        reply.Lines.push_back(UnitText());
    } else if (head == "UNIT?" && argument.empty()) {
        reply.Lines.push_back(UnitText());
    } else if (head == "PS" && ParseNumber(argument, value)) {
        if (!SetSetpoint(value, nowMs)) {
            reply.Lines.push_back("ERR# 6");
            return reply;
        }
        // If control was already on, SetSetpoint has driven the pressure and this drives it again
        // at the same nowMs. The curve stays the same, but an FApply callback is called twice.
        SetControl(true, nowMs);
        pressure(FSetpoint);
    } else if (head == "PS?" && argument.empty()) {
        pressure(FSetpoint);
    } else if (head == "PR?" && argument.empty()) {
        pressure(PressureKPa(nowMs));
    } else if (head == "SR?" && argument.empty()) {
        reply.Lines.push_back(InLimits(nowMs) ? "R" : "NR");
    } else if (head == "VENT" && ParseSwitch(argument, on)) {
        if (on)
            StartVent(nowMs);
        else
            AbortVent(nowMs);
        // Answers with the state at this very moment: usually "0" just after the vent starts,
        // unless the pressure is already within the threshold. The client then polls "VENT?".
        reply.Lines.push_back(Vented(nowMs) ? "1" : "0");
    } else if (head == "VENT?" && argument.empty()) {
        reply.Lines.push_back(Vented(nowMs) ? "1" : "0");
    } else {
        understood = false;
    }
    return reply;
}

// ---------------------------------------------------------------------------------------------
// Lines

void TSimLineSplitter::Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        // CR, LF and CR LF each end a line. FLastWasCr is kept between calls, so a pair split over
        // two Feeds is still recognized.
        if (c == '\r' || c == '\n') {
            const bool secondOfPair = c == '\n' && FLastWasCr;
            FLastWasCr = c == '\r';
            if (secondOfPair)
                continue;
            // Empty lines are dropped here and never reach HandleLine. Text without a line end
            // stays in FLine for the next Feed.
            if (!FLine.empty())
                FReady.push_back(FLine);
            FLine.clear();
            continue;
        }
        FLastWasCr = false;
        // Bytes beyond the limit are dropped and the shortened line is still handed on at its line
        // end, unlike TSimControlInput, which refuses such a line.
        if (FLine.size() < MaxLineBytes)
            FLine += c;
    }
}

// Hands out lines in the order they arrived. One Feed can complete several, so call this until it
// returns false; line is then left unchanged.
bool TSimLineSplitter::Next(std::string& line) {
    if (FReady.empty())
        return false;
    line = std::move(FReady.front());
    FReady.pop_front();
    return true;
}
