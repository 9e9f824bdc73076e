#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The command sets of the laboratory pressure controllers the program drives, one profile per
// model family: what each operation sends and how each reply reads. Plain C++ without Qt, so
// that every string on the wire and every reply format is tested without a line.
//
// The wire, whatever the family: ASCII lines, sent with LF; a reply line may end with CR, LF or
// CR LF. Numbers go out and come in written the C way, whatever the process locale. Pressures
// are in the unit the controller is set to (SetUnits); a unit is named by its code of
// module/ModuleData.h (0 kPa, 1 MPa, 2 Pa, 3 bar, 4 mbar, ... 9 psi).

enum class TControllerProfileId : std::uint8_t {
    Pace,   // Druck PACE5000/6000, SCPI: ":SOUR:PRES 100", replies echo the query's header
    Cpc,    // Mensor CPC6050/CPC8000, Mensor command set: "Setpt 100", replies " value" or "E..."
    F6270a, // Fluke 6270A style SCPI: "SOUR:PRES 100", bare replies
    Ppc4,   // DH Instruments PPC4: "PS 100", every command answered, errors "ERR# n"
};

// "pace", "cpc", "6270a", "ppc4": the names on the command line and in the settings.
const char* ControllerProfileName(TControllerProfileId id);
bool ControllerProfileFromName(const std::string& name, TControllerProfileId& id);
const std::vector<TControllerProfileId>& ControllerProfiles();
// The family a *IDN? reply names (PACE, CPC or Mensor, 6270, PPC4); false when none.
bool ControllerProfileFromIdentity(const std::string& identity, TControllerProfileId& id);

// One line to send (without its line end) and whether the controller answers it with a line.
struct TControllerCommand {
    std::string Line;
    bool ExpectsReply = false;

    bool operator==(const TControllerCommand& other) const {
        return Line == other.Line && ExpectsReply == other.ExpectsReply;
    }
};

struct TControllerReading {
    double Pressure = 0.0; // in the controller's unit
    bool InLimits = false; // the controller's own in-limits (ready, stable) flag
};

enum class TControllerVentState : std::uint8_t {
    NotVenting, // no vent under way: the vent is to be commanded (again)
    Venting,    // under way
    Vented,     // the controller confirms the line is vented
};

class TControllerProfile {
public:
    virtual ~TControllerProfile() = default;

    virtual TControllerProfileId Id() const = 0;
    const char* Name() const { return ControllerProfileName(Id()); }
    // The family as a person names it ("Druck PACE5000/6000").
    virtual const char* Family() const = 0;

    // Identification: every family answers *IDN? (its text without PACE's echoed header).
    TControllerCommand Identify() const { return {"*IDN?", true}; }
    virtual bool ParseIdentity(const std::string& reply, std::string& identity,
                               std::string& error) const;

    // The family's name for a unit code; empty when the profile does not offer it (the
    // controller then works in kPa and the program converts).
    virtual std::string UnitName(unsigned unitCode) const = 0;
    virtual TControllerCommand QueryUnits() const = 0;
    // unitsReply is the controller's answer to QueryUnits before the change (PPC4 keeps the
    // gauge or absolute mode it carries).
    virtual std::vector<TControllerCommand> SetUnits(unsigned unitCode,
                                                     const std::string& unitsReply) const = 0;
    virtual bool ParseUnits(const std::string& reply, unsigned& unitCode,
                            std::string& error) const = 0;

    virtual std::vector<TControllerCommand> SetSetpoint(double value) const = 0;
    virtual TControllerCommand QuerySetpoint() const = 0;
    virtual bool ParseSetpoint(const std::string& reply, double& value,
                               std::string& error) const = 0;
    // Switches pressure control on (empty: the setpoint command does it, PPC4).
    virtual std::vector<TControllerCommand> ControlOn() const = 0;

    // The queries of one reading, and the reading from their replies (one per query, in order).
    virtual std::vector<TControllerCommand> PollReading() const = 0;
    virtual bool ParseReading(const std::vector<std::string>& replies, TControllerReading& reading,
                              std::string& error) const = 0;

    virtual std::vector<TControllerCommand> Vent() const = 0;
    virtual TControllerCommand QueryVent() const = 0;
    virtual bool ParseVent(const std::string& reply, TControllerVentState& state,
                           std::string& error) const = 0;

    // Families whose commands are not answered keep their errors in a queue: this query reads
    // the oldest (empty line: the family flags errors in its replies instead).
    virtual TControllerCommand QueryError() const { return {}; }
    // true with clean set when the queue is empty, or with text the controller's error.
    virtual bool ParseError(const std::string& reply, bool& clean, std::string& text,
                            std::string& error) const;
    // true when a reply carries the family's error flag (CPC "E...", PPC4 "ERR# n").
    virtual bool ReplyIsError(const std::string& reply, std::string& text) const;
    // The query that reads (and so clears) the error a flagged reply announced: CPC's flag
    // stays on every reply until it is read. Empty line: nothing to read.
    virtual TControllerCommand ReadFlaggedError() const { return {}; }
};

std::unique_ptr<TControllerProfile> CreateControllerProfile(TControllerProfileId id);

// A value as the profiles send it: fixed point, at most six decimals, no trailing zeros, in the
// C notation ("100", "33.333333", "-0.5").
std::string ControllerNumber(double value);
// A whole text as one number in the C notation ("+1.5E+02" too); false for anything else,
// for a number that is not finite, or for an empty text.
bool ControllerParseNumber(const std::string& text, double& value);

// Cuts received bytes into lines: CR, LF and CR LF each end one line; empty lines are passed
// over. A line longer than MaxLineBytes comes out cut at that length (the rest up to its end
// dropped) and marked, so that endless input never grows the buffer.
class TControllerLineSplitter {
public:
    static constexpr std::size_t MaxLineBytes = 1024;

    void Feed(const char* bytes, std::size_t count);
    // The oldest whole line; overlong tells whether it was cut.
    bool Next(std::string& line, bool& overlong);
    void Clear();

private:
    struct TLine {
        std::string Text;
        bool Overlong = false;
    };
    std::string FLine;
    bool FOverlong = false;
    bool FLastWasCr = false;
    std::deque<TLine> FReady;
};
