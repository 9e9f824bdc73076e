#pragma once

// baroskan-cli verify: a verification of one sub-range driven line by line. Each point is asked
// for on stdout as a JSON line, the reference comes back as a line on stdin once the pressure is
// set, and the point's result and at the end the run's verdict go to stdout as JSON lines.
//
// The options and the dialogue are kept apart from the line, so that both are tested without a
// module or a clock of their own.

#include "cli/VerifyAdminOptions.h"
#include "process/Clock.h"
#include "verification/PermissibleError.h"
#include "verification/VerificationDetails.h"
#include "verification/VerificationPlan.h"
#include "verification/VerificationRun.h"
#include "verification/VerificationSession.h"

#include <QByteArray>

#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// --permissible as typed: a figure with "%" (of the span), with a unit name (absolute in that
// unit) or bare (absolute in the sub-range's own unit, known only once the module is read).
struct TVerifyPermissibleOption {
    double Figure = 0;
    bool InPercent = false;
    std::optional<unsigned> UnitCode; // none: the sub-range's unit
};

// The laboratory's pressure controller that sets the points and measures their reference: a
// profile and either a serial port or a host and TCP port.
struct TVerifyControllerOption {
    std::string Profile; // "pace", "cpc", "6270a" or "ppc4"
    std::string Port;    // a serial port; empty with a host
    std::string Host;
    unsigned TcpPort = 0;
};

struct TVerifyOptions {
    int Range = -1; // -1: the module's current range
    int Points = VerifyDefaultPoints;
    std::vector<double> At; // the operator's nominals in the sub-range's unit; empty: even plan
    TVerifyDirection Direction = TVerifyDirection::Rising;
    int Readings = VerifyDefaultReadings;
    std::optional<TVerifyPermissibleOption> Permissible; // none: the module's own accuracy
    double SettleLimitS = 60;
    double ReconnectLimitS = 0; // how long a lost port is waited for; 0: not at all
    TVerifyStage Stage = TVerifyStage::AsFound;
    std::string JsonOut;                 // empty: no file
    std::string Pdf;                     // the protocol; empty: none
    std::optional<std::string> Operator; // none: the one the settings remember
    // The conditions of the verification; NAN: not stated.
    double Temperature = NAN, Humidity = NAN, Atmospheric = NAN;
    TVerifyAdminOptions Admin; // the record's administrative facts
    // none: the operator sets each pressure and gives its reference on stdin.
    std::optional<TVerifyControllerOption> Controller;
};

inline constexpr double VerifyMaxSettleLimitS = 3600;

// Checks verify's options (names and values, each given at most once); false with the reason in
// error (one English line without the program's prefix).
bool ParseVerifyOptions(const std::vector<std::pair<std::string, std::string>>& given,
                        TVerifyOptions& options, std::string& error);

// The unit code of a unit name: the window's name ("кПа") or its ASCII spelling ("kPa").
std::optional<unsigned> VerifyUnitCode(const std::string& name);

// The number of a reference line: a decimal as ParseDecimalText reads it. An empty line (blanks
// only) is the nominal; nothing when the line is no number.
std::optional<double> ParseReferenceLine(const std::string& line, double nominal);

// The conversation of one run over its plan, around the verification session: each point is
// asked for as a JSON line on out, its reference line is awaited (lines that came earlier wait in
// turn) and stated to the session, which records the point once its readings settle or its
// settle limit comes (and skips it when no sound reading came). With a pressure source that
// measures the reference (a pressure controller) no line is awaited: the request only says
// which point is being set. Results and the verdict go out
// as JSON lines, messages (English, with the program's prefix) on err.
class TVerifyDialogue {
public:
    enum TState { dsWaiting, dsAsking, dsSettling, dsFinished, dsInputEnded, dsFailed };

    // setup: the run to start (AutoRecord is set by the dialogue); module: the module's facts.
    TVerifyDialogue(TVerificationSession& session, const TVerifySetup& setup,
                    const TVerifyModuleInfo& module, std::ostream& out, std::ostream& err);

    // Starts the run and asks for the first point; a second call does nothing.
    void Start(TDateTime now);
    void Line(const std::string& text, TDateTime now);
    // Stdin has ended: the run cannot go past the next point that needs a line.
    void InputEnded();
    // One reading of the measurement: a sound one with the float the module sent, or not.
    void Reading(bool sound, float value, TDateTime now);

    TState State() const { return FState; }
    bool Over() const {
        return FState == dsFinished || FState == dsInputEnded || FState == dsFailed;
    }
    // Why the run failed (dsFailed): the pressure source's message.
    const std::string& Fault() const { return FFault; }
    // 1-based number of the point being asked for or settled (after the end: one past the last).
    std::size_t PointNumber() const;
    // Ends the run once the measurement has stopped, however it ended: the session stores what
    // was recorded, and a run that holds a recorded point gets its verdict line (once).
    TVerifyStoreResult End(TDateTime now);

private:
    const TVerificationRun& Run() const;
    void Asked(TDateTime now);
    void WriteRequest();
    // Takes waiting lines until one is a reference or none is left.
    void TakeLines(TDateTime now);
    void WriteResult(const TVerifyPointResult& result);
    void WriteVerdict();

    TVerificationSession& FSession;
    TVerifySetup FSetup;
    TVerifyModuleInfo FModule;
    std::ostream& FOut;
    std::ostream& FErr;
    std::string FUnit;
    TState FState = dsWaiting;
    std::deque<std::string> FLines;
    bool FInputEnded = false;
    bool FVerdictWritten = false;
    std::string FFault;
    TDateTime FNow = 0;
};

// Whether an output file given by option can be written (props/OutputFile.h: its folder takes
// a new file, or it is a device or FIFO, and it is not the history or the settings); false with
// the reason on err. Nothing is left behind.
bool CanWriteFile(const std::string& option, const std::string& fileName, std::ostream& err);
// Writes an output file whole or not at all (props/OutputFile.h); false with the reason on err.
bool WriteFile(const std::string& option, const std::string& fileName, const QByteArray& bytes,
               std::ostream& err);

// A typed value quoted for a message: as a JSON string, cut after 40 bytes.
std::string EchoValue(const std::string& text);

// A double as JSON text, to twelve significant digits; null when not finite.
std::string JsonDouble(double value);
