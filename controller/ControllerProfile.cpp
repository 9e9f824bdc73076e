/*
 * Translates between pressure operations and the command languages of four controller families.
 * Each profile only builds command texts and parses reply lines; it keeps no state and does no
 * input or output, so sending, waiting and pairing replies with queries are the caller's part. The
 * flag beside a command text tells whether a reply is due. Parsers return false and describe the
 * mismatch in error, and their results count only on true. The lookups by name and identity, the
 * number conversion and the line splitter stand outside the profiles.
 */
#include "controller/ControllerProfile.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

std::string Upper(std::string text) {
    // The cast matters for bytes above 0x7F: where char is signed they are negative, and toupper
    // is not defined for such values.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    // Text made up of blanks alone gives an empty string. CR and LF are not handled here, because
    // the splitter already takes them as line ends.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Gives at least one part, even for empty text, so a caller may use element 0 without a check.
// Empty fields are kept: "1,,2" gives "1", "" and "2", and a count of the parts therefore shows a
// missing or extra comma.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        parts.push_back(Trim(text.substr(at, comma == std::string::npos ? comma : comma - at)));
        if (comma == std::string::npos)
            return parts;
        at = comma + 1;
    }
}

// What a reply shows of itself in a message: at most 60 bytes, control bytes as '?'.
std::string Shown(const std::string& reply) {
    std::string shown;
    for (char c : reply.substr(0, 60)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    // The dots appear only when something was cut: 60 bytes are shown whole, 61 as the first 60
    // and "...".
    return shown + (reply.size() > 60 ? "..." : "");
}

// Returns false in every case, so that a parser can end with "parsed || Refuse(...)": the message
// is then built only when the parsing failed.
bool Refuse(const std::string& what, const std::string& reply, std::string& error) {
    error = "expected " + what + ", got \"" + Shown(reply) + "\"";
    return false;
}

// Units every profile offers, by unit code, with each family's spelling. Units outside this
// table (the kgf and water or mercury column units) are reached through kPa.
struct TUnitNames {
    unsigned Code;
    const char* Scpi;   // PACE, 6270A
    const char* Mensor; // CPC
    const char* Dhi;    // PPC4
};
// UnitCodeOf compares with the Scpi column alone, after raising the reply to capitals. That serves
// all families only while the other spellings in a row differ from it in case and nothing else, so
// a new row must keep to this. The codes are not consecutive and are not positions in the array.
constexpr std::array<TUnitNames, 6> kUnits = {{
    {0, "KPA", "kPa", "kPa"},
    {1, "MPA", "MPa", "MPa"},
    {2, "PA", "Pa", "Pa"},
    {3, "BAR", "bar", "bar"},
    {4, "MBAR", "mbar", "mbar"},
    {9, "PSI", "psi", "psi"},
}};

bool UnitCodeOf(const std::string& name, unsigned& code) {
    // For example " kPa" becomes "KPA" and gives code 0. An unknown name leaves code as it was.
    const std::string wanted = Upper(Trim(name));
    for (const TUnitNames& u : kUnits)
        if (wanted == u.Scpi) {
            code = u.Code;
            return true;
        }
    return false;
}

// Null for a code outside the table. UnitName then gives an empty string, which SetUnits would put
// into its command, so check the code before building one.
const TUnitNames* UnitByCode(unsigned code) {
    for (const TUnitNames& u : kUnits)
        if (u.Code == code)
            return &u;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Druck PACE5000/6000, SCPI. A query's reply repeats its header without the '?' before the value
// (":SENS:PRES?" -> ":SENS:PRES 100.0034"); the header is checked, so that a stale reply to
// another query is not read as this one's. Commands are not answered; errors wait in the queue
// :SYST:ERR? reads. :SENS:PRES:INL? gives the pressure and the in-limits flag (1 in limits);
// the vent status is 0 (no vent), 1 (venting), 2 (completed).

class TPaceProfile : public TControllerProfile {
public:
    TControllerProfileId Id() const override { return TControllerProfileId::Pace; }
    const char* Family() const override { return "Druck PACE5000/6000"; }

    bool ParseIdentity(const std::string& reply, std::string& identity,
                       std::string& error) const override {
        std::string body;
        if (!Body(reply, "*IDN", body, error))
            return false;
        // The base version checks the bare identification; the echoed header has to go first or it
        // would become part of the identity.
        return TControllerProfile::ParseIdentity(body, identity, error);
    }

    std::string UnitName(unsigned code) const override {
        const TUnitNames* u = UnitByCode(code);
        return u ? u->Scpi : "";
    }
    TControllerCommand QueryUnits() const override { return {":UNIT:PRES?", true}; }
    // The unnamed parameter is the reply to the units query. Only TPpc4Profile uses it, because
    // there the unit also carries the measuring mode.
    std::vector<TControllerCommand> SetUnits(unsigned code, const std::string&) const override {
        return {{":UNIT:PRES " + UnitName(code), false}};
    }
    bool ParseUnits(const std::string& reply, unsigned& code, std::string& error) const override {
        std::string body;
        if (!Body(reply, ":UNIT:PRES", body, error))
            return false;
        return UnitCodeOf(body, code) || Refuse("a pressure unit", reply, error);
    }

    std::vector<TControllerCommand> SetSetpoint(double value) const override {
        return {{":SOUR:PRES " + ControllerNumber(value), false}};
    }
    TControllerCommand QuerySetpoint() const override { return {":SOUR:PRES?", true}; }
    bool ParseSetpoint(const std::string& reply, double& value, std::string& error) const override {
        std::string body;
        if (!Body(reply, ":SOUR:PRES", body, error))
            return false;
        return ControllerParseNumber(body, value) || Refuse("a setpoint", reply, error);
    }
    std::vector<TControllerCommand> ControlOn() const override {
        return {{":OUTP:STAT ON", false}};
    }

    std::vector<TControllerCommand> PollReading() const override {
        return {{":SENS:PRES:INL?", true}};
    }
    bool ParseReading(const std::vector<std::string>& replies, TControllerReading& reading,
                      std::string& error) const override {
        if (replies.size() != 1)
            return Refuse("one reply", "", error);
        std::string body;
        if (!Body(replies[0], ":SENS:PRES:INL", body, error))
            return false;
        // For ":SENS:PRES:INL 100.0034,1" the body is "100.0034,1", which gives the pressure
        // 100.0034 and InLimits true. The pressure is stored before the flag is checked, so a
        // refused reply may leave a changed pressure in reading.
        const std::vector<std::string> parts = SplitCommas(body);
        if (parts.size() != 2 || !ControllerParseNumber(parts[0], reading.Pressure) ||
            (parts[1] != "0" && parts[1] != "1"))
            return Refuse("a pressure and an in-limits flag", replies[0], error);
        reading.InLimits = parts[1] == "1";
        return true;
    }

    std::vector<TControllerCommand> Vent() const override {
        return {{":SOUR:PRES:LEV:IMM:AMPL:VENT 1", false}};
    }
    TControllerCommand QueryVent() const override {
        return {":SOUR:PRES:LEV:IMM:AMPL:VENT?", true};
    }
    bool ParseVent(const std::string& reply, TControllerVentState& state,
                   std::string& error) const override {
        std::string body;
        if (!Body(reply, ":SOUR:PRES:LEV:IMM:AMPL:VENT", body, error))
            return false;
        // Compared as text, so "1.0" or "01" is refused and not taken for a state.
        if (body == "0")
            state = TControllerVentState::NotVenting;
        else if (body == "1")
            state = TControllerVentState::Venting;
        else if (body == "2")
            state = TControllerVentState::Vented;
        else
            return Refuse("a vent status 0, 1 or 2", reply, error);
        return true;
    }

    TControllerCommand QueryError() const override { return {":SYST:ERR?", true}; }
    bool ParseError(const std::string& reply, bool& clean, std::string& text,
                    std::string& error) const override {
        std::string body;
        if (!Body(reply, ":SYST:ERR", body, error))
            return false;
        return TControllerProfile::ParseError(body, clean, text, error);
    }

private:
    // The reply without its echoed header. A reply without a header (a controller set not to
    // echo) is taken whole.
    static bool Body(const std::string& reply, const std::string& header, std::string& body,
                     std::string& error) {
        // ":UNIT:PRES KPA" asked with the header ":UNIT:PRES" gives "KPA". Only a leading ':' or
        // '*' marks a header, since no value expected here begins with either.
        const std::string trimmed = Trim(reply);
        if (trimmed.empty() || (trimmed[0] != ':' && trimmed[0] != '*')) {
            body = trimmed;
            return true;
        }
        const std::size_t blank = trimmed.find(' ');
        // The whole first word must match, not just its beginning: ":SENS:PRES 100" is refused
        // where ":SENS:PRES:INL" was asked. Only the reply is raised to capitals, so callers must
        // pass the header in capitals and without its '?'.
        if (blank == std::string::npos || Upper(trimmed.substr(0, blank)) != header)
            return Refuse("a reply to " + header + "?", reply, error);
        body = Trim(trimmed.substr(blank + 1));
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Mensor CPC6050/CPC8000, Mensor command set. Every query is answered with a line that starts
// with a space, or with "E" while an error waits in the controller's queue; commands are not
// answered. Stable? gives YES or NO; the vent is the mode VENT.

class TCpcProfile : public TControllerProfile {
public:
    TControllerProfileId Id() const override { return TControllerProfileId::Cpc; }
    const char* Family() const override { return "Mensor CPC6050/CPC8000"; }

    std::string UnitName(unsigned code) const override {
        const TUnitNames* u = UnitByCode(code);
        return u ? u->Mensor : "";
    }
    TControllerCommand QueryUnits() const override { return {"Units?", true}; }
    std::vector<TControllerCommand> SetUnits(unsigned code, const std::string&) const override {
        return {{"Units " + UnitName(code), false}};
    }
    bool ParseUnits(const std::string& reply, unsigned& code, std::string& error) const override {
        // The space that starts each reply needs no care here, because UnitCodeOf and
        // ControllerParseNumber both trim their text.
        return UnitCodeOf(reply, code) || Refuse("a pressure unit", reply, error);
    }

    std::vector<TControllerCommand> SetSetpoint(double value) const override {
        return {{"Setpt " + ControllerNumber(value), false}};
    }
    TControllerCommand QuerySetpoint() const override { return {"Setpt?", true}; }
    bool ParseSetpoint(const std::string& reply, double& value, std::string& error) const override {
        return ControllerParseNumber(reply, value) || Refuse("a setpoint", reply, error);
    }
    std::vector<TControllerCommand> ControlOn() const override { return {{"Mode Control", false}}; }

    std::vector<TControllerCommand> PollReading() const override {
        return {{"A?", true}, {"Stable?", true}};
    }
    bool ParseReading(const std::vector<std::string>& replies, TControllerReading& reading,
                      std::string& error) const override {
        // The replies must come in the order of PollReading's commands, pressure first. Swapped
        // ones fail, since YES or NO is not a number.
        if (replies.size() != 2)
            return Refuse("two replies", "", error);
        if (!ControllerParseNumber(replies[0], reading.Pressure))
            return Refuse("a pressure", replies[0], error);
        const std::string stable = Upper(Trim(replies[1]));
        if (stable != "YES" && stable != "NO")
            return Refuse("YES or NO", replies[1], error);
        reading.InLimits = stable == "YES";
        return true;
    }

    std::vector<TControllerCommand> Vent() const override { return {{"Mode Vent", false}}; }
    TControllerCommand QueryVent() const override { return {"Mode?", true}; }
    bool ParseVent(const std::string& reply, TControllerVentState& state,
                   std::string& error) const override {
        const std::string mode = Upper(Trim(reply));
        // Any word other than VENT means "not venting", so the form is checked first. Without this
        // a late pressure such as " 100.02" would be read as a mode and pass for NotVenting.
        if (mode.empty() ||
            mode.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != std::string::npos)
            return Refuse("a mode", reply, error);
        // The mode is all this query tells, so Venting is never given by this profile.
        state = mode == "VENT" ? TControllerVentState::Vented : TControllerVentState::NotVenting;
        return true;
    }

    bool ReplyIsError(const std::string& reply, std::string& text) const override {
        // Looks at the untrimmed reply on purpose: the leading space of a normal reply is what
        // sets it apart from the error flag. Trimming before this call would make a value that
        // begins with 'E' look like an error.
        if (reply.empty() || reply[0] != 'E')
            return false;
        text = "error flag in the reply \"" + Shown(reply) + "\"";
        return true;
    }
    TControllerCommand ReadFlaggedError() const override { return {"Error?", true}; }
};

// ---------------------------------------------------------------------------------------------
// Fluke 6270A style SCPI: bare replies; commands are not answered, errors wait in the queue
// SYST:ERR? reads. The operation condition register carries the in-limits (ready) state in
// bit 4 (16); the vent is the output mode VENT.

class T6270aProfile : public TControllerProfile {
public:
    TControllerProfileId Id() const override { return TControllerProfileId::F6270a; }
    const char* Family() const override { return "Fluke 6270A"; }

    static constexpr long ReadyBit = 16;

    std::string UnitName(unsigned code) const override {
        const TUnitNames* u = UnitByCode(code);
        return u ? u->Scpi : "";
    }
    TControllerCommand QueryUnits() const override { return {"UNIT:PRES?", true}; }
    std::vector<TControllerCommand> SetUnits(unsigned code, const std::string&) const override {
        return {{"UNIT:PRES " + UnitName(code), false}};
    }
    bool ParseUnits(const std::string& reply, unsigned& code, std::string& error) const override {
        return UnitCodeOf(reply, code) || Refuse("a pressure unit", reply, error);
    }

    std::vector<TControllerCommand> SetSetpoint(double value) const override {
        return {{"SOUR:PRES " + ControllerNumber(value), false}};
    }
    TControllerCommand QuerySetpoint() const override { return {"SOUR:PRES?", true}; }
    bool ParseSetpoint(const std::string& reply, double& value, std::string& error) const override {
        return ControllerParseNumber(reply, value) || Refuse("a setpoint", reply, error);
    }
    std::vector<TControllerCommand> ControlOn() const override {
        return {{"OUTP:MODE CONTROL", false}};
    }

    std::vector<TControllerCommand> PollReading() const override {
        return {{"MEAS?", true}, {"STAT:OPER:COND?", true}};
    }
    bool ParseReading(const std::vector<std::string>& replies, TControllerReading& reading,
                      std::string& error) const override {
        if (replies.size() != 2)
            return Refuse("two replies", "", error);
        // The measurement may carry more fields after a comma; the first is the pressure.
        if (!ControllerParseNumber(SplitCommas(replies[0])[0], reading.Pressure))
            return Refuse("a pressure", replies[0], error);
        // Read as a number and then held to a whole value from 0 to 65535, which keeps the cast to
        // long exact. A register of 48 (32 + 16) has the ready bit set and gives InLimits true; 32
        // alone gives false.
        double condition = 0.0;
        if (!ControllerParseNumber(replies[1], condition) || condition < 0 || condition > 65535 ||
            std::floor(condition) != condition)
            return Refuse("a status register value", replies[1], error);
        reading.InLimits = (static_cast<long>(condition) & ReadyBit) != 0;
        return true;
    }

    std::vector<TControllerCommand> Vent() const override { return {{"OUTP:MODE VENT", false}}; }
    TControllerCommand QueryVent() const override { return {"OUTP:MODE?", true}; }
    bool ParseVent(const std::string& reply, TControllerVentState& state,
                   std::string& error) const override {
        // As any word but VENT counts as not venting, a reply with digits or signs is refused
        // first, so that a stale number is not taken for a mode.
        const std::string mode = Upper(Trim(reply));
        if (mode.empty() ||
            mode.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
            return Refuse("an output mode", reply, error);
        state = mode == "VENT" ? TControllerVentState::Vented : TControllerVentState::NotVenting;
        return true;
    }

    TControllerCommand QueryError() const override { return {"SYST:ERR?", true}; }
};

// ---------------------------------------------------------------------------------------------
// DH Instruments PPC4: every command and query is answered; a pressure reads "<value> <unit>"
// with the unit's mode letter (a absolute, g gauge) at its end; SR? gives R (ready) or NR; the
// vent status is 1 once vented; errors come as "ERR# n". PS starts controlling at once.

class TPpc4Profile : public TControllerProfile {
public:
    TControllerProfileId Id() const override { return TControllerProfileId::Ppc4; }
    const char* Family() const override { return "DH Instruments PPC4"; }

    std::string UnitName(unsigned code) const override {
        const TUnitNames* u = UnitByCode(code);
        return u ? u->Dhi : "";
    }
    TControllerCommand QueryUnits() const override { return {"UNIT?", true}; }
    std::vector<TControllerCommand> SetUnits(unsigned code,
                                             const std::string& unitsReply) const override {
        // The measuring mode stays what the laboratory set: only the unit changes.
        const std::string previous = Trim(unitsReply);
        // With "kPaa" as the previous reply and code 1 the command is "UNIT MPaa"; with "kPag" it
        // is "UNIT MPag". A reply that ends in neither form of 'a', an empty one included, leads
        // to gauge, so pass the controller's real answer.
        const bool absolute =
            !previous.empty() && (previous.back() == 'a' || previous.back() == 'A');
        return {{"UNIT " + UnitName(code) + (absolute ? "a" : "g"), true}};
    }
    bool ParseUnits(const std::string& reply, unsigned& code, std::string& error) const override {
        const std::string text = Trim(reply);
        // The last letter is the mode and the rest the unit: "kPaa" splits into "kPa" and 'a'. A
        // bare "kPa" also ends in 'a', but leaves "kP", which is no unit, and is refused by the
        // lookup.
        if (text.size() < 2 || (text.back() != 'a' && text.back() != 'g'))
            return Refuse("a pressure unit and its mode letter", reply, error);
        return UnitCodeOf(text.substr(0, text.size() - 1), code) ||
               Refuse("a pressure unit", reply, error);
    }

    std::vector<TControllerCommand> SetSetpoint(double value) const override {
        return {{"PS " + ControllerNumber(value), true}};
    }
    TControllerCommand QuerySetpoint() const override { return {"PS?", true}; }
    bool ParseSetpoint(const std::string& reply, double& value, std::string& error) const override {
        return Pressure(reply, value) || Refuse("a setpoint with its unit", reply, error);
    }
    std::vector<TControllerCommand> ControlOn() const override { return {}; }

    std::vector<TControllerCommand> PollReading() const override {
        return {{"PR?", true}, {"SR?", true}};
    }
    bool ParseReading(const std::vector<std::string>& replies, TControllerReading& reading,
                      std::string& error) const override {
        if (replies.size() != 2)
            return Refuse("two replies", "", error);
        if (!Pressure(replies[0], reading.Pressure))
            return Refuse("a pressure with its unit", replies[0], error);
        // Compared as a whole word, because "NR" also contains the letter that means ready.
        const std::string ready = Upper(Trim(replies[1]));
        if (ready != "R" && ready != "NR")
            return Refuse("R or NR", replies[1], error);
        reading.InLimits = ready == "R";
        return true;
    }

    std::vector<TControllerCommand> Vent() const override { return {{"VENT 1", true}}; }
    TControllerCommand QueryVent() const override { return {"VENT?", true}; }
    bool ParseVent(const std::string& reply, TControllerVentState& state,
                   std::string& error) const override {
        const std::string text = Trim(reply);
        if (text == "1")
            state = TControllerVentState::Vented;
        else if (text == "0")
            state = TControllerVentState::Venting; // it first brings the pressure near the air
        else
            return Refuse("a vent status 0 or 1", reply, error);
        return true;
    }

    bool ReplyIsError(const std::string& reply, std::string& text) const override {
        // Checked without regard to case or leading blanks, so "ERR# 6" is caught. An empty or
        // shorter reply is simply unequal; compare does not read past its end.
        if (Upper(Trim(reply)).compare(0, 3, "ERR") != 0)
            return false;
        text = Shown(Trim(reply));
        return true;
    }

private:
    // "<number> <unit>": the number first, then letters of a unit (with its mode letter).
    static bool Pressure(const std::string& reply, double& value) {
        // "100.02 kPaa" splits at the first blank into the number and "kPaa". Without a blank the
        // reply is refused, so a bare number, or the "R" of a readiness query, does not pass for a
        // pressure. '/' and '2' are let through for compound names such as "kgf/cm2a".
        const std::string text = Trim(reply);
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos)
            return false;
        const std::string unit = Trim(text.substr(blank + 1));
        for (char c : unit)
            if (!std::isalpha(static_cast<unsigned char>(c)) && c != '/' && c != '2')
                return false;
        return !unit.empty() && ControllerParseNumber(text.substr(0, blank), value);
    }
};

struct TProfileName {
    TControllerProfileId Id;
    const char* Name;
};
// Used in both directions, by ControllerProfileName and ControllerProfileFromName. A new profile
// needs a row here as well as a place in ControllerProfiles, ControllerProfileFromIdentity and
// CreateControllerProfile; the array's size has to grow with it.
constexpr std::array<TProfileName, 4> kNames = {{
    {TControllerProfileId::Pace, "pace"},
    {TControllerProfileId::Cpc, "cpc"},
    {TControllerProfileId::F6270a, "6270a"},
    {TControllerProfileId::Ppc4, "ppc4"},
}};

} // namespace

const char* ControllerProfileName(TControllerProfileId id) {
    for (const TProfileName& n : kNames)
        if (n.Id == id)
            return n.Name;
    return "";
}

bool ControllerProfileFromName(const std::string& name, TControllerProfileId& id) {
    // Case and surrounding blanks do not matter, so " PACE " finds the same profile as "pace". An
    // unknown name leaves id unchanged.
    const std::string wanted = Upper(Trim(name));
    for (const TProfileName& n : kNames)
        if (wanted == Upper(n.Name)) {
            id = n.Id;
            return true;
        }
    return false;
}

const std::vector<TControllerProfileId>& ControllerProfiles() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<TControllerProfileId> all = {
        TControllerProfileId::Pace, TControllerProfileId::Cpc, TControllerProfileId::F6270a,
        TControllerProfileId::Ppc4};
    return all;
}

bool ControllerProfileFromIdentity(const std::string& identity, TControllerProfileId& id) {
    // Searches the whole identification, whatever field the text stands in, and the first match
    // wins. The order of the tests therefore decides when a text holds two of the marks: one with
    // both "PACE" and "6270" gives Pace. With no match id stays as it was.
    const std::string text = Upper(identity);
    if (text.find("PACE") != std::string::npos)
        id = TControllerProfileId::Pace;
    else if (text.find("CPC") != std::string::npos || text.find("MENSOR") != std::string::npos)
        id = TControllerProfileId::Cpc;
    else if (text.find("6270") != std::string::npos)
        id = TControllerProfileId::F6270a;
    else if (text.find("PPC4") != std::string::npos)
        id = TControllerProfileId::Ppc4;
    else
        return false;
    return true;
}

std::unique_ptr<TControllerProfile> CreateControllerProfile(TControllerProfileId id) {
    // There is no default label, so a compiler that checks switches over enums can point out an id
    // without a case. A value outside the enum reaches the end and gives null.
    switch (id) {
    case TControllerProfileId::Pace:
        return std::make_unique<TPaceProfile>();
    case TControllerProfileId::Cpc:
        return std::make_unique<TCpcProfile>();
    case TControllerProfileId::F6270a:
        return std::make_unique<T6270aProfile>();
    case TControllerProfileId::Ppc4:
        return std::make_unique<TPpc4Profile>();
    }
    return nullptr;
}

bool TControllerProfile::ParseIdentity(const std::string& reply, std::string& identity,
                                       std::string& error) const {
    const std::string text = Trim(reply);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL and anything beyond ASCII are refused, so line noise or a wrong baud
        // rate is less likely to pass as an instrument's name. Blanks and tabs at the ends are
        // already gone; a tab inside the text is refused.
        if (byte < 0x20 || byte >= 0x7F)
            return Refuse("a printable identification", reply, error);
    }
    if (text.empty())
        return Refuse("an identification", reply, error);
    identity = text;
    return true;
}

bool TControllerProfile::ParseError(const std::string& reply, bool& clean, std::string& text,
                                    std::string& error) const {
    // SCPI: <code>,"<text>"; code 0 is an empty queue.
    const std::string trimmed = Trim(reply);
    const std::size_t comma = trimmed.find(',');
    double code = 0.0;
    // Without a comma the whole reply is taken as the code, so a plain "0" is accepted too. The
    // return value tells only whether the reply was understood; clean tells whether the queue was
    // empty. Thus -113,"Undefined header" returns true with clean false and the whole entry as
    // text.
    if (!ControllerParseNumber(trimmed.substr(0, comma), code) || std::floor(code) != code)
        return Refuse("an error code and text", reply, error);
    clean = code == 0.0;
    text = Shown(trimmed);
    return true;
}

bool TControllerProfile::ReplyIsError(const std::string&, std::string&) const {
    return false;
}

std::string ControllerNumber(double value) {
    char text[64];
    // to_chars writes a '.' whatever the locale, which a controller needs, and the fixed form
    // avoids exponents. Six decimals are the resolution: 0.0000004 is sent as 0.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    std::string s(text, result.ptr);
    // Zeros are removed only when there is a decimal point. "100.000000" shrinks to "100." and
    // then to "100"; the loop stops at the point, so the zeros of the whole part stay. "0.250000"
    // becomes "0.25".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    // A small negative value such as -0.0000001 rounds to "-0.000000" and would otherwise go out
    // as "-0".
    if (s == "-0")
        s = "0";
    return s;
}

bool ControllerParseNumber(const std::string& text, double& value) {
    std::string t = Trim(text);
    // One sign at most: from_chars takes a '-' but not a '+'.
    if (!t.empty() && t[0] == '+') {
        // After the '+' is removed, "+-5" would read as -5, so a second sign is refused here.
        t.erase(0, 1);
        if (!t.empty() && (t[0] == '+' || t[0] == '-'))
            return false;
    }
    if (t.empty())
        return false;
    const char* end = t.data() + t.size();
    double parsed = 0.0;
    const auto result = std::from_chars(t.data(), end, parsed);
    // The number must fill the whole text, so "100.0 kPa" or "1,5" is refused and not read up to
    // the first odd character. from_chars also accepts "inf" and "nan", which isfinite turns away.
    // value is written only after all these checks, so a failure leaves it alone.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Bytes may come in pieces of any size: an unfinished line waits in FLine, and FLastWasCr lets a
// CR LF pair be recognised even when its halves come in two calls. "12\r" followed by "\n34\n"
// gives the lines "12" and "34".
void TControllerLineSplitter::Feed(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            const bool secondOfPair = c == '\n' && FLastWasCr;
            FLastWasCr = c == '\r';
            if (secondOfPair)
                continue;
            // Empty lines are dropped, so a blank line from the controller is never taken for a
            // reply.
            if (!FLine.empty())
                FReady.push_back({FLine, FOverlong});
            FLine.clear();
            FOverlong = false;
            continue;
        }
        FLastWasCr = false;
        // Bytes beyond the limit are discarded but the line goes on to its end, so its tail does
        // not turn up as a line of its own. The flag travels with the shortened text.
        if (FLine.size() < MaxLineBytes)
            FLine += c;
        else
            FOverlong = true;
    }
}

bool TControllerLineSplitter::Next(std::string& line, bool& overlong) {
    if (FReady.empty())
        return false;
    // The text is moved out, so the entry has to be removed before the queue is looked at again.
    // Lines come out in the order they were received.
    line = std::move(FReady.front().Text);
    overlong = FReady.front().Overlong;
    FReady.pop_front();
    return true;
}

// Forgets the unfinished line as well as the finished ones, so that nothing received before is
// joined to what comes next.
void TControllerLineSplitter::Clear() {
    FLine.clear();
    FOverlong = false;
    FLastWasCr = false;
    FReady.clear();
}
