#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The laboratory's automatic pressure controller (the reference instrument of a verification),
// as the simulator models it: one model family's command set and reply format, a first-order
// pressure response, an in-limits flag with a dwell, a vent, and faults. Not to be confused with
// the series' own controller at address 0 of the module line (TSimControllerSpec).
//
// Lines are text without their line end; what serves the controller (baroskan-sim on a
// pseudo-terminal and a loopback TCP port, the in-process server of the demo) cuts the byte
// stream with TSimLineSplitter and ends each reply line with CR LF. Time is never read from a
// clock: nowMs is milliseconds on the caller's clock, the same clock for every call. Not
// thread-safe; one caller at a time.

// The model families, by the names the program and baroskan-sim use.
enum class TSimLabProfile : std::uint8_t {
    Pace,   // Druck PACE5000/6000, SCPI; replies echo the query's header
    Cpc,    // Mensor CPC6050/CPC8000, Mensor command set; replies start with a space, or "E"
            // while an error waits in the queue
    F6270a, // Fluke 6270A, SCPI; bare replies
    Ppc4,   // DH Instruments PPC4; every command is answered, errors as "ERR# n"
};

const char* SimLabProfileName(TSimLabProfile profile); // "pace", "cpc", "6270a", "ppc4"
bool SimLabProfileFromName(const std::string& name, TSimLabProfile& profile);

enum class TSimLabFaultKind : std::uint8_t {
    Silence,    // the command is carried out, its reply is lost
    Garbage,    // a line of garbage goes out instead of the reply (also after a command that
                // has none: a confused controller babbling)
    Error,      // the command is not carried out; the controller reports an error its own way
    Disconnect, // the command is lost and the TCP connection it came on is closed; the
                // controller itself goes on and answers a new connection
    DropLink,   // the controller is gone for good: nothing is answered from this command on and
                // every TCP connection is closed
};

const char* SimLabFaultKindName(TSimLabFaultKind kind);
bool SimLabFaultKindFromName(const std::string& name, TSimLabFaultKind& kind);

// One injected fault. It hits the lines that start with Command (letters compared without
// case; empty: every line). The first After matching lines pass; then it hits Times of them
// (-1: all).
struct TSimLabFault {
    TSimLabFaultKind Kind = TSimLabFaultKind::Silence;
    std::string Command;
    int After = 0;
    int Times = -1;

    bool operator==(const TSimLabFault& other) const;
    bool operator!=(const TSimLabFault& other) const { return !(*this == other); }
};

// Pressures are gauge pressures in kPa: vented is 0.
struct TSimLabControllerSetup {
    TSimLabProfile Profile = TSimLabProfile::Pace;
    // The reply to *IDN? (without the header PACE echoes); empty: the profile's own
    // (SimLabDefaultIdentity).
    std::string Identity;
    // false: *IDN? goes unanswered, as on a model without it.
    bool AnswersIdentity = true;
    // The controlled pressure approaches its target with this time constant (0: at once).
    double TimeConstantMs = 1000.0;
    // In limits: controlling, and the pressure within InLimitsKPa of the setpoint without a
    // break for DwellMs.
    double InLimitsKPa = 0.02;
    double DwellMs = 500.0;
    // A setpoint beyond this magnitude is refused as out of range.
    double FullScaleKPa = 7000.0;
    // The vent is complete once the pressure is within this of 0.
    double VentDoneKPa = 0.5;
    // The pressure when the scenario begins (the line as the operator left it).
    double InitialKPa = 0.0;
    // The pressure settles StallKPa short of each setpoint (on the side it came from), so that
    // it is never in limits when StallKPa exceeds InLimitsKPa.
    bool NeverReaches = false;
    double StallKPa = 1.0;
    // The vent never completes: PACE and PPC4 go on reporting it in progress, CPC and 6270A
    // stay in the mode they were in.
    bool VentStuck = false;
    std::vector<TSimLabFault> Faults;

    bool operator==(const TSimLabControllerSetup& other) const;
    bool operator!=(const TSimLabControllerSetup& other) const { return !(*this == other); }
};

// What is wrong with a controller setup, one line per fault; empty when it can be simulated.
std::vector<std::string> SimValidateLabController(const TSimLabControllerSetup& setup);

// The *IDN? reply body of each profile's simulated model.
std::string SimLabDefaultIdentity(TSimLabProfile profile);

// A setup with the defaults and the given profile.
TSimLabControllerSetup SimDefaultLabController(TSimLabProfile profile);

struct TSimLabReply {
    std::vector<std::string> Lines; // each without its line end
    bool CloseConnection = false;   // the TCP connection the command came on is to be closed
};

class TSimLabController {
public:
    // Called with the pressure the line is driven towards each time that target changes (the
    // setpoint once control is on, the pressure held when control goes off, 0 on a vent), at
    // the time of the change: the simulated modules on the same pneumatic line follow it.
    using TApplyHook = std::function<void(double kPa, std::int64_t nowMs)>;

    explicit TSimLabController(const TSimLabControllerSetup& setup);

    // Carries out one command line (without its line end) and gives the reply lines.
    TSimLabReply HandleLine(const std::string& line, std::int64_t nowMs);

    void SetApplyHook(TApplyHook hook) { FApply = std::move(hook); }

    // The model's state, in kPa.
    double PressureKPa(std::int64_t nowMs) const;
    double TargetKPa() const { return FTarget; }
    double SetpointKPa() const { return FSetpoint; }
    bool Controlling() const { return FControlling; }
    bool Venting() const { return FVenting; }
    bool InLimits(std::int64_t nowMs) const;
    // Venting and the vent complete.
    bool Vented(std::int64_t nowMs) const;
    // A DropLink fault has struck: nothing is answered any more.
    bool Gone() const { return FGone; }
    // The unit replies are in: a unit code of module/ModuleData.h (0 kPa ... 9 psi).
    unsigned UnitCode() const { return FUnitCode; }
    // Every line received, in order.
    const std::vector<std::string>& Received() const { return FReceived; }
    const TSimLabControllerSetup& Setup() const { return FSetup; }

private:
    struct TFaultState {
        TSimLabFault Fault;
        int Seen = 0;
        int Hits = 0;
    };

    TSimLabReply Handle(const std::string& line, std::int64_t nowMs, bool& understood);
    TSimLabReply HandlePace(const std::string& line, std::int64_t nowMs, bool& understood);
    TSimLabReply HandleCpc(const std::string& line, std::int64_t nowMs, bool& understood);
    TSimLabReply Handle6270a(const std::string& line, std::int64_t nowMs, bool& understood);
    TSimLabReply HandlePpc4(const std::string& line, std::int64_t nowMs, bool& understood);

    // Changes of state; false when the value is refused (out of range, not a number).
    bool SetSetpoint(double valueInUnit, std::int64_t nowMs);
    void SetControl(bool on, std::int64_t nowMs);
    void StartVent(std::int64_t nowMs);
    void AbortVent(std::int64_t nowMs);
    void Drive(double target, std::int64_t nowMs);
    double TargetFor(double setpoint, std::int64_t nowMs) const;

    double ToUnit(double kPa) const;
    double FromUnit(double value) const;
    std::string UnitText() const;
    bool UnitFromText(const std::string& text, unsigned& code) const;
    std::string Number(double value) const;

    void PushError(int code, const std::string& text);

    TSimLabControllerSetup FSetup;
    std::vector<TFaultState> FFaults;
    TApplyHook FApply;
    std::vector<std::string> FReceived;
    unsigned FUnitCode = 0;
    // The first-order response: from FStartKPa at FStartMs towards FTarget.
    double FStartKPa = 0.0;
    std::int64_t FStartMs = 0;
    double FTarget = 0.0;
    double FSetpoint = 0.0;
    bool FControlling = false;
    bool FVenting = false;
    // When the pressure entered the in-limits band for good since the last change (-1: not
    // within this target).
    double FEnteredMs = -1.0;
    bool FAbsoluteMode = false; // PPC4: the mode letter its unit replies carry
    // CPC and 6270A: the mode their mode query reports.
    std::string FMode = "STANDBY";
    std::deque<std::pair<int, std::string>> FErrors;
    bool FGone = false;
};

// Cuts a byte stream into lines: CR, LF and CR LF each end one line; empty lines are passed
// over. A line longer than MaxLineBytes is given as one line of its first MaxLineBytes bytes,
// the rest up to its end dropped, so that endless input never grows the buffer.
class TSimLineSplitter {
public:
    static constexpr std::size_t MaxLineBytes = 256;

    void Feed(const char* bytes, std::size_t count);
    bool Next(std::string& line);

private:
    std::string FLine;
    bool FLastWasCr = false;
    std::deque<std::string> FReady;
};
