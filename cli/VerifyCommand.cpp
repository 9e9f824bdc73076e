/*
 * Verifies a module from the command line: options are checked, the module's range is read, a plan
 * of pressure points is measured and the verdict becomes the exit code. RunVerify joins the parts
 * on one event loop. Readings come from a TCheckProcess, references from typed lines or a pressure
 * controller, and TVerifyDialogue passes the readings and typed references to a
 * TVerificationSession, which calls back when a point is asked, done or the run is finished.
 * Requests, results and the verdict go to standard output as one JSON object per line, messages
 * for the operator to standard error.
 */
#include "cli/VerifyCommand.h"

#include "cli/CliSession.h"
#include "cli/HistoryCommand.h"
#include "cli/StdinLines.h"
#include "cli/StopSignals.h"
#include "controller/ControllerPressureSource.h"
#include "controller/ControllerProfile.h"
#include "controller/ControllerSettings.h"
#include "controller/PressureController.h"
#include "history/HistoryArchive.h"
#include "module/ModuleData.h"
#include "process/CheckProcess.h"
#include "props/AppSettings.h"
#include "props/DataInterfaces.h"
#include "props/OutputFile.h"
#include "report/VerificationProtocol.h"
#include "verification/ModuleFacts.h"
#include "verification/Verification.h"
#include "verification/VerificationForms.h"

#include <QDir>
#include <QEventLoop>
#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iostream>
#include <set>

namespace {

// Longest piece of a typed line that a message repeats.
const std::size_t EchoLimit = 40;

// Carriage returns go along with blanks and tabs. A text made of these alone becomes empty, which
// ParseReferenceLine takes as the nominal.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A whole text as one finite number in C notation.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and accepts "inf" and "nan", hence the test for a finite
    // value. It takes neither a leading blank nor a plus sign, and a pointer short of end refuses
    // "5 bar".
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool ParseWhole(const std::string& text, int low, int high, int& value) {
    double v = 0;
    // The number is read as a double, so "10.0" and "1e1" count as 10 while "10.5" fails the floor
    // test. The limits are tested before the conversion, because a double outside the range of int
    // has no defined result there.
    if (!ParseNumber(text, v) || v != std::floor(v) || v < low || v > high)
        return false;
    value = int(v);
    return true;
}

std::string WholeNumberError(const std::string& name, int low, int high, const std::string& value) {
    return "--" + name + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not " + EchoValue(value);
}

// ASCII spellings of the unit codes 0..9, for scripts that do not type Cyrillic.
const std::array<const char*, kUnitCount> AsciiUnitNames = {
    "kPa", "MPa", "Pa", "bar", "mbar", "kgf/m2", "kgf/cm2", "mmH2O", "mmHg", "psi"};

std::string AsciiUnitList() {
    std::string list;
    for (const char* name : AsciiUnitNames)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

// The suffix begins where the number ends: "0.5 %" gives 0.5 with InPercent set, "0.25kPa" gives
// 0.25 with unit code 0, and a bare "2" leaves the unit empty for RunVerify to fill with the
// range's own. An unknown suffix refuses the option.
bool ParsePermissible(const std::string& text, TVerifyPermissibleOption& option) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    double figure = 0;
    const auto r = std::from_chars(begin, end, figure);
    if (r.ec != std::errc() || !std::isfinite(figure) || figure <= 0)
        return false;
    const std::string suffix = Trimmed(std::string(r.ptr, end));
    TVerifyPermissibleOption parsed;
    parsed.Figure = figure;
    if (suffix == "%") {
        parsed.InPercent = true;
    } else if (!suffix.empty()) {
        parsed.UnitCode = VerifyUnitCode(suffix);
        if (!parsed.UnitCode)
            return false;
    }
    option = parsed;
    return true;
}

// Keeps the nominals in the order typed and writes them out only when the whole list is accepted.
// An empty text fails at its first item, so an accepted list holds at least one point; RunVerify
// relies on that when it takes an empty At to mean that --at was not given.
bool ParseNominalList(const std::string& text, std::vector<double>& nominals, std::string& error) {
    std::vector<double> list;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = Trimmed(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        double value = 0;
        if (!ParseNumber(item, value)) {
            error = "--at needs nominals in the range's unit separated by commas (50,100,150), "
                    "not " +
                    EchoValue(text);
            return false;
        }
        // Equal numbers are refused whatever their spelling, as in "50,50.0". Points that are
        // merely very close are left to MakeListPlan, which is given the range's limits to judge
        // them by.
        if (std::find(list.begin(), list.end(), value) != list.end()) {
            error = "--at lists " + JsonDouble(value) + " twice";
            return false;
        }
        list.push_back(value);
        // Tested after each item, so that an overlong list is refused at the first point too many
        // and the search for duplicates stays short.
        if (list.size() > std::size_t(VerifyMaxPoints)) {
            error = "--at lists more than " + std::to_string(VerifyMaxPoints) + " points";
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    nominals = list;
    return true;
}

// A condition as the operator types it, by the rules the details dialog reads it with.
bool ParseCondition(const std::string& name, const std::string& text, TVerifyCondition condition,
                    const std::string& what, double& value, std::string& error) {
    double parsed = NAN;
    // Any answer but Stated is an error here: an option that was given must carry a figure and
    // cannot count as a condition left open. value is not written in that case.
    if (ParseConditionText(text, condition, parsed) == TConditionParse::Stated) {
        value = parsed;
        return true;
    }
    const TConditionLimits limits = ConditionLimits(condition);
    error = "--" + name + " must be " + what + " from " + JsonDouble(limits.Min) + " to " +
            JsonDouble(limits.Max) + ", not " + EchoValue(text);
    return false;
}

// The operator's name: it goes into the protocol and the history, where a line break or an
// escape sequence would forge a line.
bool ParseOperator(const std::string& text, std::string& name, std::string& error) {
    // The check has three outcomes: no value for a text against the rules, an empty name, and a
    // name to keep. The first two get messages of their own, and what is stored is the checked
    // name, not the raw text.
    const std::optional<std::string> checked = CheckedOperatorName(text);
    if (checked && checked->empty()) {
        error = "--operator needs the name of who verifies";
        return false;
    }
    if (!checked) {
        error = "--operator must be one line of text (UTF-8, no control characters, at most " +
                std::to_string(VerifyMaxOperatorChars) + " characters)";
        return false;
    }
    name = *checked;
    return true;
}

// As the verification's JSON names the stages.
const char* StageName(TVerifyStage stage) {
    return stage == TVerifyStage::AsLeft ? "asLeft" : "asFound";
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

} // namespace

// RunVerify asks this before it connects to the module and answers a refusal with the usage code.
// A failure in WriteFile comes after the run and replaces the verdict's code instead.
bool CanWriteFile(const std::string& option, const std::string& fileName, std::ostream& err) {
    QString error;
    if (!CheckOutputFile(QString::fromStdString(fileName), error)) {
        err << "baroskan-cli: " << option << ": " << error.toStdString() << std::endl;
        return false;
    }
    return true;
}

bool WriteFile(const std::string& option, const std::string& fileName, const QByteArray& bytes,
               std::ostream& err) {
    QString error;
    if (!WriteOutputFile(QString::fromStdString(fileName), bytes, error)) {
        err << "baroskan-cli: " << option << ": " << error.toStdString() << std::endl;
        return false;
    }
    return true;
}

// JsonString quotes the piece, and the dots stand outside the quotes: a text of 41 bytes shows its
// first 40 in quotes and then "...", so a shortened value differs from one that really ends in
// dots.
std::string EchoValue(const std::string& text) {
    return text.size() <= EchoLimit ? JsonString(text)
                                    : JsonString(text.substr(0, EchoLimit)) + "...";
}

std::string JsonDouble(double value) {
    // JSON has no notation for infinity or NaN, so a value that was not measured or not stated
    // appears as null.
    if (!std::isfinite(value))
        return "null";
    // Twelve significant digits: more than a reading (a float) holds and what an operator
    // types, without the noise of a difference taken in binary (0.3334000000000117).
    char buf[64];
    // to_chars writes a decimal point in any locale and no terminating zero, so the string is
    // built up to r.ptr. With twelve digits, sign, point and exponent the text stays well below 64
    // bytes, which is why r.ec is not looked at.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

std::optional<unsigned> VerifyUnitCode(const std::string& name) {
    for (unsigned code = 0; code < kUnitCount; ++code)
        if (name == AsciiUnitNames[code] || name == UnitText(code))
            return code;
    return std::nullopt;
}

// Collects everything in a fresh TVerifyOptions and hands it over at the end, so a refused line
// leaves the caller's options unchanged. Each value is checked by itself in the loop; rules that
// concern several options wait until after it, because the options may come in any order.
bool ParseVerifyOptions(const std::vector<std::pair<std::string, std::string>>& given,
                        TVerifyOptions& options, std::string& error) {
    // A name listed here needs a branch in the loop below: without one the option would be
    // accepted and have no effect. Administrative options are not listed, since
    // IsVerifyAdminOption knows them.
    static const std::set<std::string> known{
        "range",           "points",         "at",           "falling",
        "readings",        "permissible",    "settle-limit", "reconnect-limit",
        "as-left",         "json-out",       "pdf",          "operator",
        "temperature",     "humidity",       "atmospheric",  "controller",
        "controller-port", "controller-host"};
    TVerifyOptions o;
    std::set<std::string> seen;
    for (const auto& [name, value] : given) {
        if (!known.count(name) && !IsVerifyAdminOption(name)) {
            error = "verify has no option --" + name;
            return false;
        }
        // insert reports false for a name already in the set. This refuses a repeated switch such
        // as --falling as well, and the set later shows whether --points was given.
        if (!seen.insert(name).second) {
            error = "--" + name + " is given more than once";
            return false;
        }
        if (IsVerifyAdminOption(name)) {
            if (!ParseVerifyAdminOption(name, value, o.Admin, error))
                return false;
        } else if (name == "range") {
            if (!ParseWhole(value, 0, 255, o.Range)) {
                error = WholeNumberError(name, 0, 255, value);
                return false;
            }
        } else if (name == "points") {
            if (!ParseWhole(value, VerifyMinPoints, VerifyMaxPoints, o.Points)) {
                error = WholeNumberError(name, VerifyMinPoints, VerifyMaxPoints, value);
                return false;
            }
        } else if (name == "at") {
            if (!ParseNominalList(value, o.At, error))
                return false;
        } else if (name == "falling") {
            o.Direction = TVerifyDirection::RisingFalling;
        } else if (name == "readings") {
            if (!ParseWhole(value, VerifyMinReadings, VerifyMaxReadings, o.Readings)) {
                error = WholeNumberError(name, VerifyMinReadings, VerifyMaxReadings, value);
                return false;
            }
        } else if (name == "permissible") {
            TVerifyPermissibleOption permissible;
            if (!ParsePermissible(value, permissible)) {
                error = "--permissible must be a figure above 0, followed by % (of the span), "
                        "by a unit (" +
                        AsciiUnitList() + ") or by nothing (the range's unit), not " +
                        EchoValue(value);
                return false;
            }
            o.Permissible = permissible;
        } else if (name == "settle-limit") {
            double limit = 0;
            if (!ParseNumber(value, limit) || limit <= 0 || limit > VerifyMaxSettleLimitS) {
                error = "--settle-limit must be seconds above 0 up to " +
                        JsonDouble(VerifyMaxSettleLimitS) + ", not " + EchoValue(value);
                return false;
            }
            o.SettleLimitS = limit;
        } else if (name == "reconnect-limit") {
            double limit = 0;
            if (!ParseNumber(value, limit) || limit < 0 || limit > MaxReconnectLimitS) {
                error = "--reconnect-limit must be seconds from 0 to " +
                        JsonDouble(MaxReconnectLimitS) + ", not " + EchoValue(value);
                return false;
            }
            o.ReconnectLimitS = limit;
        } else if (name == "as-left") {
            o.Stage = TVerifyStage::AsLeft;
        } else if (name == "json-out") {
            if (value.empty()) {
                error = "--json-out needs a file name";
                return false;
            }
            o.JsonOut = value;
        } else if (name == "pdf") {
            if (value.empty()) {
                error = "--pdf needs a file name";
                return false;
            }
            o.Pdf = value;
        } else if (name == "operator") {
            std::string op;
            if (!ParseOperator(value, op, error))
                return false;
            o.Operator = op;
        } else if (name == "temperature") {
            if (!ParseCondition(name, value, TVerifyCondition::Temperature, "degrees Celsius",
                                o.Temperature, error))
                return false;
        } else if (name == "humidity") {
            if (!ParseCondition(name, value, TVerifyCondition::Humidity, "percent", o.Humidity,
                                error))
                return false;
        } else if (name == "atmospheric") {
            if (!ParseCondition(name, value, TVerifyCondition::AtmosphericPressure, "kPa",
                                o.Atmospheric, error))
                return false;
        } else if (name == "controller") {
            TControllerProfileId id;
            if (!ControllerProfileFromName(value, id)) {
                error = "--controller must be pace, cpc, 6270a or ppc4, not " + EchoValue(value);
                return false;
            }
            // Whichever of the three controller options comes first creates the entry, and the
            // others add to it. Whether a profile and a line came together is tested after the
            // loop.
            if (!o.Controller)
                o.Controller.emplace();
            o.Controller->Profile = ControllerProfileName(id);
        } else if (name == "controller-port") {
            // A zero byte would end the name early wherever it is passed on as a C string, so that
            // another port than the one typed would be meant.
            if (value.empty() || value.find('\0') != std::string::npos) {
                error = "--controller-port needs a serial port's name";
                return false;
            }
            if (!o.Controller)
                o.Controller.emplace();
            o.Controller->Port = value;
        } else if (name == "controller-host") {
            QString host, why;
            quint16 port = 0;
            if (!ParseControllerHostPort(QString::fromStdString(value), host, port, why)) {
                error = "--controller-host: " + why.toStdString();
                return false;
            }
            if (!o.Controller)
                o.Controller.emplace();
            o.Controller->Host = host.toStdString();
            o.Controller->TcpPort = port;
        }
    }
    if (o.Controller) {
        if (o.Controller->Profile.empty()) {
            error = "--controller-port and --controller-host need --controller PROFILE";
            return false;
        }
        // The two tests are equal when both lines are given or neither is. With a port alone they
        // are false and true, which passes: exactly one way to the controller must be named.
        if (o.Controller->Port.empty() == o.Controller->Host.empty()) {
            error = "--controller needs either --controller-port or --controller-host";
            return false;
        }
    }
    // seen is asked because o.Points is a plain number and does not show whether it was typed or
    // is the default.
    if (seen.count("points") && seen.count("at")) {
        error = "--points and --at exclude each other";
        return false;
    }
    options = o;
    return true;
}

// A blank line confirms that the asked pressure stands on the line. No value means that the text
// is not a number, upon which TakeLines reports it and asks the point again.
std::optional<double> ParseReferenceLine(const std::string& line, double nominal) {
    if (Trimmed(line).empty())
        return nominal;
    return ParseDecimalText(line);
}

// Hooks the session's handlers to the output and to FState. The handlers keep this object's
// address, so the dialogue must stay where it is for as long as the session can call them.
TVerifyDialogue::TVerifyDialogue(TVerificationSession& session, const TVerifySetup& setup,
                                 const TVerifyModuleInfo& module, std::ostream& out,
                                 std::ostream& err)
    : FSession(session), FSetup(setup), FModule(module), FOut(out), FErr(err),
      FUnit(UnitText(setup.Plan.UnitCode)) {
    // The reference is given on stdin before its point settles; the session records the point.
    FSetup.AutoRecord = true;
    TVerificationSession::THandlers handlers;
    // The handler is given no time, so it uses FNow. Start, TakeLines and Reading therefore set
    // FNow before they call the session.
    handlers.PointAsked = [this](const TVerifyPlanPoint&) { Asked(FNow); };
    handlers.PointDone = [this](const TVerifyPointResult& result) {
        if (result.Skipped)
            FErr << "baroskan-cli: point " << result.PlanIndex + 1
                 << " gave no sound reading within " << JsonDouble(FSetup.SettleLimitS)
                 << " s; it is skipped" << std::endl;
        // A skipped point gets its result line too, with nulls for its figures, so a script that
        // reads the output learns what became of the point.
        WriteResult(result);
    };
    // An empty fault means that the run came to its end, and the verdict is written at once. After
    // a fault the verdict is left to End, which writes one if a point was recorded.
    handlers.Finished = [this](const std::string& fault) {
        if (fault.empty()) {
            FState = dsFinished;
            WriteVerdict();
        } else {
            FState = dsFailed;
            FFault = fault;
            FErr << "baroskan-cli: " << fault << std::endl;
        }
    };
    FSession.SetHandlers(std::move(handlers));
}

// The pointer is used without a test, so the session must already hold a run for the stage. Where
// that is not certain, as in PointNumber and End, RunOf is asked first.
const TVerificationRun& TVerifyDialogue::Run() const {
    return *FSession.RunOf(FSetup.Stage);
}

std::size_t TVerifyDialogue::PointNumber() const {
    const TVerificationRun* run = FSession.RunOf(FSetup.Stage);
    return run ? run->CurrentIndex() + 1 : 1;
}

void TVerifyDialogue::Start(TDateTime now) {
    if (FState != dsWaiting)
        return;
    FNow = now;
    // The state is set before the session starts, because the session may ask the first point from
    // within the call. Asked then chooses the state that has to last, and an assignment afterwards
    // would overwrite it.
    FState = dsAsking;
    FSession.Start(FSetup, FModule, now);
}

void TVerifyDialogue::Asked(TDateTime now) {
    WriteRequest();
    // The source sets the point and measures its reference: nothing to wait for from stdin.
    if (FSession.Source().MeasuresReference()) {
        FState = dsSettling;
        return;
    }
    // References may have been typed or piped ahead; those lines wait in FLines, and the next one
    // is tried as soon as its point is asked.
    FState = dsAsking;
    TakeLines(now);
}

void TVerifyDialogue::WriteRequest() {
    const TVerifyPlanPoint& point = Run().CurrentPoint();
    // std::endl flushes each request, so that a script at the other end of a pipe sees the
    // question before it has to answer.
    FOut << "{\"point\": " << PointNumber() << ", \"of\": " << Run().Plan().Points.size()
         << ", \"nominal\": " << JsonDouble(point.Nominal)
         << ", \"falling\": " << JsonBool(point.Falling) << ", \"unit\": " << JsonString(FUnit)
         << "}" << std::endl;
}

void TVerifyDialogue::Line(const std::string& text, TDateTime now) {
    if (Over())
        return;
    // Lines are kept in every state that is not over, also before the first point and while a
    // point settles. Each waits there until a point needs a reference.
    FLines.push_back(text);
    TakeLines(now);
}

// Tries queued lines until one is accepted, which moves the state on and ends the loop. With the
// lines "abc", "50.2" and "100" queued at a nominal of 50 in a range of 0 to 100, the first is
// refused and the point asked again, the second is taken if the session finds it plausible, and
// the third stays for the next point.
void TVerifyDialogue::TakeLines(TDateTime now) {
    while (FState == dsAsking && !FLines.empty()) {
        const std::string line = FLines.front();
        FLines.pop_front();
        const double nominal = Run().CurrentPoint().Nominal;
        const std::optional<double> reference = ParseReferenceLine(line, nominal);
        std::string why;
        if (!reference) {
            why = "must be a number in " + FUnit + " or an empty line (the nominal), not " +
                  EchoValue(line);
        } else {
            switch (FSession.CheckReference(*reference)) {
            case TReferenceCheck::Plausible:
            case TReferenceCheck::NotANumber:
                break;
            case TReferenceCheck::OutsideRange:
                why = JsonDouble(*reference) + " " + FUnit +
                      " lies outside the range widened by a tenth of its span";
                break;
            case TReferenceCheck::FarFromNominal:
                why = JsonDouble(*reference) + " " + FUnit +
                      " lies more than a tenth of the span from the nominal " +
                      JsonDouble(nominal) + " " + FUnit;
                break;
            }
        }
        if (!why.empty()) {
            FErr << "baroskan-cli: the reference of point " << PointNumber() << " " << why
                 << "; the point is asked again" << std::endl;
            // The refused line is used up. Repeating the full request lets a script notice the
            // refusal on standard output, without reading the messages for the operator.
            WriteRequest();
            continue;
        }
        // Time and state come before the call here as well, since SetReference may lead to a
        // handler that changes them. The loop then reads FState afresh.
        FNow = now;
        FState = dsSettling;
        FSession.SetReference(*reference, now);
    }
    // The end of the input stops the run only when a point still waits and no line is left for it.
    // References sent before the end are used up first.
    if (FState == dsAsking && FLines.empty() && FInputEnded) {
        FState = dsInputEnded;
        FErr << "baroskan-cli: standard input ended before the reference of point " << PointNumber()
             << " of " << Run().Plan().Points.size() << std::endl;
    }
}

void TVerifyDialogue::InputEnded() {
    FInputEnded = true;
    // While a point settles, only the flag is kept. The lack of a line shows when the next point
    // is asked and Asked calls TakeLines, so piped input that ended early can still carry a run to
    // its verdict.
    if (FState == dsAsking)
        TakeLines(FNow);
}

void TVerifyDialogue::Reading(bool sound, float value, TDateTime now) {
    // Readings that arrive while a reference is awaited are dropped, so a point gathers only those
    // taken after its pressure was stated.
    if (FState != dsSettling)
        return;
    FNow = now;
    FSession.Reading(sound, value, now);
}

TVerifyStoreResult TVerifyDialogue::End(TDateTime now) {
    if (FState == dsWaiting)
        return TVerifyStoreResult::NothingToStore;
    const TVerifyStoreResult stored = FSession.End(now);
    // A run cut short gets a verdict over what it recorded. For a finished run the handler has
    // written it already, and FVerdictWritten keeps this call from writing a second one.
    if (FSession.RunOf(FSetup.Stage) && Run().HasRecordedPoint())
        WriteVerdict();
    return stored;
}

void TVerifyDialogue::WriteResult(const TVerifyPointResult& r) {
    // The figures of a skipped point become null, and its "settled" and "pass" become false. A
    // reader must therefore look at "skipped" before taking a false "pass" for an error beyond the
    // limit.
    const auto number = [&](double value) { return r.Skipped ? "null" : JsonDouble(value); };
    FOut << "{\"point\": " << r.PlanIndex + 1 << ", \"nominal\": " << JsonDouble(r.Nominal)
         << ", \"falling\": " << JsonBool(r.Falling) << ", \"skipped\": " << JsonBool(r.Skipped)
         << ", \"reference\": " << number(r.Reference) << ", \"reading\": " << number(r.Reading)
         << ", \"spread\": " << number(r.Spread) << ", \"readings\": " << r.ReadingCount
         << ", \"settled\": " << JsonBool(!r.Skipped && r.Settled)
         << ", \"error\": " << number(r.Error) << ", \"reducedError\": " << number(r.ReducedError)
         << ", \"permissible\": " << JsonDouble(Run().Permissible().Value)
         << ", \"pass\": " << JsonBool(!r.Skipped && r.Pass) << ", \"unit\": " << JsonString(FUnit)
         << "}" << std::endl;
}

void TVerifyDialogue::WriteVerdict() {
    if (FVerdictWritten)
        return;
    FVerdictWritten = true;
    const TVerificationRun& run = Run();
    const TVerifyVerdict verdict = run.Verdict();
    const auto& points = run.Points();
    const std::vector<TVerifyVariation> variations = run.Variations();
    FOut << "{\"verdict\": " << JsonString(VerdictWord(verdict))
         << ", \"pass\": " << JsonBool(verdict.Pass)
         << ", \"complete\": " << JsonBool(verdict.Complete)
         << ", \"stage\": " << JsonString(StageName(run.Stage()))
         << ", \"stageText\": " << JsonString(StageText(run.Stage()));
    // Only measured points beyond the limit count as failed. Of five points with one skipped and
    // one out of tolerance, this gives 1, and the skipped one appears in a count of its own.
    int failed = 0;
    for (const TVerifyPointResult& r : points)
        failed += (!r.Skipped && !r.Pass) ? 1 : 0;
    // "points" counts the results at hand and "planPoints" the whole plan, so the two differ after
    // a run cut short. WorstPoint is an index into the results; it is turned into the number in
    // the plan, counted from 1, and an index outside the results gives null.
    FOut << ", \"points\": " << points.size() << ", \"planPoints\": " << run.Plan().Points.size()
         << ", \"failedPoints\": " << failed << ", \"skippedPoints\": " << verdict.Skipped
         << ", \"unsettledPoints\": " << verdict.Unsettled << ", \"worstPoint\": "
         << (verdict.WorstPoint >= 0 && std::size_t(verdict.WorstPoint) < points.size()
                 ? std::to_string(points[std::size_t(verdict.WorstPoint)].PlanIndex + 1)
                 : std::string("null"))
         << ", \"variations\": [";
    for (std::size_t i = 0; i < variations.size(); ++i) {
        const TVerifyVariation& v = variations[i];
        FOut << (i ? ", " : "") << "{\"nominal\": " << JsonDouble(v.Nominal)
             << ", \"rising\": " << JsonDouble(v.Rising)
             << ", \"falling\": " << JsonDouble(v.Falling)
             << ", \"risingError\": " << JsonDouble(v.RisingError)
             << ", \"fallingError\": " << JsonDouble(v.FallingError)
             << ", \"variation\": " << JsonDouble(v.Variation) << ", \"pass\": " << JsonBool(v.Pass)
             << "}";
    }
    FOut << "], \"permissible\": " << JsonDouble(run.Permissible().Value)
         << ", \"unit\": " << JsonString(FUnit) << "}" << std::endl;
}

namespace {

// Each text continues "--at " and is followed in RunVerify by the range and its limits, so a new
// one must read as the middle of that sentence. Values that leave the switch by break share the
// last text.
const char* ListProblemText(TVerifyListProblem problem) {
    switch (problem) {
    case TVerifyListProblem::TooClose:
        return "lists points closer together than a millionth of the range's span";
    case TVerifyListProblem::Count:
        return "must list 1 to 21 points";
    case TVerifyListProblem::Limits:
        return "cannot be applied: the range's limits are unusable";
    case TVerifyListProblem::NotFinite:
    case TVerifyListProblem::OutsideRange:
    case TVerifyListProblem::None:
        break;
    }
    return "lists a point outside the range";
}

// The organisation, the reference instrument and the operator as the window remembers them.
// warnOperator: the remembered operator is the one used (no --operator), so a broken one is
// worth a warning.
TVerificationDetails RememberedDetails(const IDataGetter& settings, bool warnOperator,
                                       std::ostream& err) {
    const auto setting = [&settings](const char* name) {
        return StoredText(settings, std::string("Verification:") + name);
    };
    TVerificationDetails details;
    details.Organisation = setting("Organisation");
    details.ReferenceName = setting("ReferenceName");
    details.ReferenceSerial = setting("ReferenceSerial");
    details.ReferenceCertificate = setting("ReferenceCertificate");
    details.ReferenceUncertainty = setting("ReferenceUncertainty");
    // Held to the rules of --operator, since the file may have been edited by hand.
    const std::optional<std::string> name = CheckedOperatorName(setting("Operator"));
    if (!name && warnOperator)
        err << "baroskan-cli: warning: the operator remembered in the settings is not one line of "
               "printable text of at most "
            << VerifyMaxOperatorChars << " characters; it is left out" << std::endl;
    // Of the conditions only the operator is remembered. Temperature, humidity and atmospheric
    // pressure belong to the day and come from the options alone.
    details.Conditions.Operator = name.value_or(std::string());
    return details;
}

// Connects the controller and gives it the run's band. Each wait is bounded by the driver's own
// deadlines. Empty when the controller is ready; else why not, for the operator.
std::string PrepareController(TPressureController& controller,
                              const TVerifyControllerOption& option, const TControllerBand& band) {
    TControllerSettings settings;
    settings.Profile = QString::fromStdString(option.Profile);
    settings.PortName = QString::fromStdString(option.Port);
    settings.Host = QString::fromStdString(option.Host);
    settings.TcpPort = quint16(option.TcpPort);
    std::string failure;
    QEventLoop loop;
    const QMetaObject::Connection onError =
        QObject::connect(&controller, &TPressureController::Error, [&](const TControllerError& e) {
            // An error without a text is told by the name of its code, because an empty failure
            // would be read as success by the steps below and by the caller.
            failure = e.Text.isEmpty() ? ControllerErrorName(e.Code) : e.Text.toStdString();
            loop.quit();
        });
    // Each step's signal may come before the wait begins: the loop runs only while neither it
    // nor an error has come, so that a quit given before it ran cannot leave it waiting.
    bool stepDone = false;
    // Runs one step: start begins it and returns false with the reason when it cannot. The signal
    // is connected before start is called, so that one sent from within start is noticed, and
    // disconnected before the next step.
    const auto waitFor = [&](auto signal, auto start) {
        stepDone = false;
        const QMetaObject::Connection done = QObject::connect(&controller, signal, &loop, [&] {
            stepDone = true;
            loop.quit();
        });
        QString why;
        if (!start(why))
            failure = why.toStdString();
        else if (!stepDone && failure.empty())
            loop.exec();
        QObject::disconnect(done);
    };
    waitFor(&TPressureController::Connected,
            [&](QString& why) { return controller.Connect(settings, &why); });
    // The band is sent only to a controller that has connected. After an error the first reason
    // stands and is returned.
    if (failure.empty())
        waitFor(&TPressureController::ConfigureDone,
                [&](QString& why) { return controller.Configure(band, &why); });
    // The error handler refers to failure and loop, which end with this function. Left connected,
    // a later error during the run would write to variables that no longer exist.
    QObject::disconnect(onError);
    return failure;
}

// Waits until the controller's last vent is over and its line closed; false when the vent was
// not confirmed (message says why).
bool FinishController(TPressureController& controller, TControllerPressureSource& source,
                      std::string& message) {
    bool confirmed = true;
    QEventLoop loop;
    QObject::connect(&source, &TControllerPressureSource::VentOver,
                     [&](bool ok, const QString& text) {
                         if (!ok) {
                             confirmed = false;
                             message = text.toStdString();
                         }
                         loop.quit();
                     });
    // The wait is entered only while a vent is under way; otherwise no VentOver may be due and the
    // loop would not end. Without a vent the result stays true.
    if (source.Venting())
        loop.exec();
    // RunVerify also comes here after a failed preparation, when the line may be closed already.
    // The state is read again after Close, because a Closed signal sent from within that call has
    // gone by, and a quit before exec does not end the loop.
    if (controller.State() != TControllerState::Closed) {
        QObject::connect(&controller, &TPressureController::Closed, &loop, &QEventLoop::quit);
        controller.Close();
        if (controller.State() != TControllerState::Closed)
            loop.exec();
    }
    return confirmed;
}

} // namespace

// Whatever can be refused without the module is checked first: the options, standard input and the
// output files. Once ConnectForRange has succeeded, every early return has to close the port,
// which the usage helper does along with its message. After the measurement the order is: close
// the port, store the run, vent the line, report, then write the files.
int TCliSession::RunVerify() {
    TVerifyOptions options;
    std::string error;
    if (!ParseVerifyOptions(FOptions.CommandOptions, options, error)) {
        std::cerr << "baroskan-cli: " << error << std::endl;
        return ceUsage;
    }
    // The references come on stdin (unless a controller measures them): without it no point
    // can be taken, and nothing is sent.
    if (!options.Controller && StdinClosedAtStart()) {
        std::cerr << "baroskan-cli: standard input is closed; verify reads the reference of each "
                     "point from it"
                  << std::endl;
        return ceInputEnded;
    }
    // Checked before anything is sent: a file that cannot be written is known before the
    // operator sets the first pressure, and an existing one is replaced only by a whole run.
    if ((!options.JsonOut.empty() && !CanWriteFile("--json-out", options.JsonOut, std::cerr)) ||
        (!options.Pdf.empty() && !CanWriteFile("--pdf", options.Pdf, std::cerr)))
        return ceUsage;
    // Who verifies and with what, as the window keeps them between runs.
    TPropertiesManager settings;
    LoadAppSettings(settings);
    // kept owns the archive that the session stores to, so it is declared first and outlives the
    // session. history may be null, which the code below takes as an empty register.
    const TVerifyHistory kept = OpenVerifyHistory(CliHistoryLocation(), std::cerr);
    THistoryDatabase* const history = kept.Open();
    WatchStopSignals();
    double range = options.Range;
    const int read = ConnectForRange(range);
    if (read != ceOk)
        return read;
    // range was handed to ConnectForRange by reference and is read back here. From now on
    // rangeIndex, not options.Range, names the range in use.
    const int rangeIndex = int(range);
    const auto usage = [this](const std::string& message) {
        FCommunicator.Close();
        std::cerr << "baroskan-cli: " << message << std::endl;
        return int(ceUsage);
    };

    TVerifyRangeFacts limits;
    if (!ReadRangeFacts(FModuleData, rangeIndex, limits)) {
        FCommunicator.Close();
        std::cerr << "baroskan-cli: range " << rangeIndex
                  << " of the module has no limits in a known unit" << std::endl;
        return ceFailure;
    }
    const std::string unit = UnitText(limits.UnitCode);
    const std::string limitsText =
        JsonDouble(limits.Lower) + " .. " + JsonDouble(limits.Upper) + " " + unit;
    TVerifySetup setup;
    // --points matters only without --at. Both ways end in a plan with the same direction and
    // unit, so nothing further down depends on which one was taken.
    if (options.At.empty()) {
        if (!MakeEvenPlan(limits.Lower, limits.Upper, limits.UnitCode, options.Points,
                          options.Direction, setup.Plan))
            return usage("range " + std::to_string(rangeIndex) + " (" + limitsText +
                         ") cannot be divided into points");
    } else if (TVerifyListProblem problem = TVerifyListProblem::None;
               !MakeListPlan(limits.Lower, limits.Upper, limits.UnitCode, options.At,
                             options.Direction, setup.Plan, &problem)) {
        return usage(std::string("--at ") + ListProblemText(problem) + ": range " +
                     std::to_string(rangeIndex) + ", " + limitsText);
    }
    const TVerifyModuleFacts facts = ReadModuleFacts(FModuleData, rangeIndex);
    // The operator's figure comes before the accuracy the module states, and a figure without a
    // unit is taken in the range's unit. With neither source the run is refused, because no point
    // could be judged.
    if (options.Permissible) {
        const TVerifyPermissibleOption& p = *options.Permissible;
        if (!MakePermissibleError(p.Figure, p.InPercent, p.UnitCode.value_or(limits.UnitCode),
                                  TPermissibleSource::Operator, setup.Plan, setup.Permissible))
            return usage("--permissible cannot be applied to range " + std::to_string(rangeIndex) +
                         " (" + limitsText + ")");
    } else if (!ModulePermissible(facts, setup.Plan, setup.Permissible)) {
        return usage("the module states no accuracy that gives a permissible error; give "
                     "--permissible");
    }
    setup.ReadingsPerPoint = options.Readings;
    setup.Stage = options.Stage;
    setup.SettleLimitS = options.SettleLimitS;

    // What the options state overrides: in a new verification, and in a stored one the run
    // joins (the operator's word for it, as the window's details dialog is).
    const auto stated = [&options](TVerificationDetails details) {
        if (options.Operator)
            details.Conditions.Operator = *options.Operator;
        // Each pair couples an option with the address of its field. NaN marks a condition that
        // was not stated, so a temperature of 0 is a real value and is stored; details is the
        // lambda's own copy.
        for (const auto& [given, field] :
             {std::pair(options.Temperature, &details.Conditions.Temperature),
              std::pair(options.Humidity, &details.Conditions.Humidity),
              std::pair(options.Atmospheric, &details.Conditions.AtmosphericPressure)}) {
            if (!std::isnan(given))
                *field = given;
        }
        return details;
    };
    // Remembered for the first reading: if the run joins a stored verification, the options have
    // to be applied once more on top of what that record holds.
    const bool detailsGiven = options.Operator || !std::isnan(options.Temperature) ||
                              !std::isnan(options.Humidity) || !std::isnan(options.Atmospheric) ||
                              AnyVerifyAdminOption(options.Admin);
    TVerificationDetails details =
        stated(RememberedDetails(settings, !options.Operator.has_value(), std::cerr));
    // The record's facts: the settings', the options', the register's standards valid today.
    const std::unique_ptr<IClock> clock = CreateSystemClock();
    // With an empty register any id given by --standards is refused as unknown, so a run that
    // names standards needs a history that could be opened.
    const std::vector<TReferenceStandard> registered =
        history ? history->Standards() : std::vector<TReferenceStandard>();
    // The day is fixed once and used by both calls of ApplyVerifyAdmin, so a run that passes
    // midnight does not judge its standards by two dates.
    const TCalendarDate today = CalendarDateOf(clock->Now());
    if (!ApplyVerifyAdmin(options.Admin, settings, facts.Info.Model, registered, today,
                          details.Admin, error))
        return usage(error);
    // A stored verification the run joins keeps its own facts but those the options state.
    const auto statedAdmin = [&](TVerificationDetails d) {
        TVerificationAdmin admin = d.Admin;
        // The reason is not reported, because the same options, register and day have already
        // passed the check above.
        std::string ignored;
        if (AnyVerifyAdminOption(options.Admin) &&
            ApplyVerifyAdmin(options.Admin, settings, facts.Info.Model, registered, today, admin,
                             ignored)) {
            // ApplyVerifyAdmin empties the list when no ids are given; the record's own standards
            // are put back so that another option does not erase them.
            if (options.Admin.Standards.empty())
                admin.Standards = d.Admin.Standards;
            d.Admin = admin;
        }
        return stated(d);
    };

    TVerificationSession session(kept.Archive.get());
    session.SetDetails(details);
    // As the window's demo mode does: the simulated pneumatics follow the asked nominal.
    std::unique_ptr<TLinePressureSource> line;
    // Declared before controlled, which is built on a plain pointer to it: objects are destroyed
    // in reverse order, so the source goes before its controller.
    std::unique_ptr<TPressureController> controller;
    std::unique_ptr<TControllerPressureSource> controlled;
    if (options.Controller) {
        if (FSimLine)
            return usage("--controller drives a real line; the simulated one of --port SIM sets "
                         "its own pressure");
        controller = std::make_unique<TPressureController>();
        controlled = std::make_unique<TControllerPressureSource>(controller.get());
        // The band carries the range's limits and unit and the nominal of each planned point, so
        // the controller is configured for the whole run before the first pressure is set.
        TControllerBand band{limits.Lower, limits.Upper, limits.UnitCode, {}};
        for (const TVerifyPlanPoint& point : setup.Plan.Points)
            band.PlanPoints.push_back(point.Nominal);
        const std::string failure = PrepareController(*controller, *options.Controller, band);
        if (!failure.empty()) {
            // A controller whose preparation failed may still be connected, so it goes through the
            // same ending as after a run. Any message about the vent is dropped in favour of the
            // failure that caused it.
            FCommunicator.Close();
            std::string vented;
            FinishController(*controller, *controlled, vented);
            std::cerr << "baroskan-cli: the pressure controller is not ready: " << failure
                      << std::endl;
            return ceControllerFailed;
        }
        std::cerr << "baroskan-cli: the pressure controller "
                  << controller->Identity().toStdString() << " sets the points" << std::endl;
        // The controller is the reference instrument unless the settings name one.
        if (details.ReferenceName.empty())
            session.SetDetails(WithControllerReference(session.Details(), controller->Identity()));
        session.SetSource(controlled.get());
    } else if (FSimLine) {
        line = std::make_unique<TLinePressureSource>(
            [simLine = FSimLine](double kPa) { simLine->ApplyPressure(kPa); });
        session.SetSource(line.get());
    }
    // The answer serves only the two messages below, so that the operator knows before the first
    // point which record the run will belong to.
    const TVerifyStartPlan join = session.PlanStart(facts.Info, setup.Stage, clock->Now());
    // A verification that waits is named by its id in the waiting file.
    const auto storedAs = [](std::int64_t id) {
        // Ids of the waiting file are held as negative numbers, which keeps them apart from the
        // history's: -12 is shown as 12 of the waiting file.
        return THistoryArchive::Waits(id) ? std::to_string(-id) + " of the waiting file"
                                          : std::to_string(id) + " of the history";
    };
    if (join.Join == TVerifyJoin::Stored)
        std::cerr << "baroskan-cli: the as-left run joins verification "
                  << storedAs(join.StoredId) << std::endl;
    else if (join.Join == TVerifyJoin::StageHeld)
        std::cerr << "baroskan-cli: verification " << storedAs(join.StoredId)
                  << " holds this stage already; the run begins a new one" << std::endl;

    // These entries are set before check starts, as they configure its measurement: the range, the
    // unit and the averaging.
    FModuleData.SetUnsigned("ModuleCheck.Config:ModRangeIndex", std::uint32_t(rangeIndex));
    // Readings in the plan's unit, unsmoothed: the run averages the last readings itself.
    FModuleData.SetUnsigned("ModuleCheck.Config:PressUnits", limits.UnitCode);
    FModuleData.SetInt("ModuleCheck.Config:PressAverage", 1);

    TCheckProcess check(&FModuleData);
    TVerifyDialogue dialogue(session, setup, facts.Info, std::cout, std::cerr);
    // Called after each step that can end the dialogue. It only asks the process to stop; the
    // event loop is left in onEvent, once the process reports that it no longer runs.
    const auto stopWhenOver = [&] {
        if (dialogue.Over())
            check.RequestStop();
    };
    // With a controller stdin is not read: the controller measures every reference.
    std::unique_ptr<TStdinLines> input;
    // The handlers refer to dialogue, check and clock, all declared earlier, so input is destroyed
    // first and no late line can reach objects that are gone. Lines that arrive before the first
    // reading are queued by the dialogue.
    if (!controller)
        input = std::make_unique<TStdinLines>(
            [&](const std::string& line) {
                dialogue.Line(line, clock->Now());
                stopWhenOver();
            },
            [&] {
                dialogue.InputEnded();
                stopWhenOver();
            });
    QEventLoop loop;
    TReconnectBudget reconnect;
    reconnect.LimitMs = std::llround(options.ReconnectLimitS * 1000.0);
    const TCheckProcess::EventHandler onEvent = [&](TCheckProcess& p, TProcessEvent,
                                                    std::uint32_t& mask, int) {
        // Only a chart-point event carries a reading; the test for the end of the process further
        // down runs for every event.
        if (mask & TCheckProcess::cbChartPoint) {
            reconnect.Reading();
            const TDateTime now = clock->Now();
            // The first point is asked for once the module is measured.
            if (dialogue.State() == TVerifyDialogue::dsWaiting) {
                // The details are read back after the start and the options laid over them, so
                // those of a joined record are the basis. The same reading is also handed on
                // below, where the dialogue drops it if a reference is still awaited.
                dialogue.Start(now);
                if (detailsGiven)
                    session.SetDetails(statedAdmin(session.Details()));
            }
            const TCheckProcess::TReading& reading = p.LastReading();
            dialogue.Reading(reading.Sound, reading.Value, now);
            stopWhenOver();
        }
        if (!p.Running())
            loop.quit();
    };
    // A port that vanishes and returns within the limit: the run keeps what it recorded and
    // goes on with the point it was at, once the module on the line is again the same one;
    // the readings gathered before the loss start over.
    do {
        // The same process object is started again after each return of the port. The dialogue and
        // the session live outside the loop, which is how the plan, the recorded points and the
        // queued lines survive.
        check.Start(ModuleAddress(), &FCommunicator, &FDeviceType->GetTransaction(), onEvent);
        RunUntilEnded(check, loop);
        // The unsound reading tells the session of the gap, and its 0 is not a measured value. If
        // a reference was being awaited, the dialogue ignores it, as no readings have been
        // gathered for that point.
        if (check.ErrorCode() == TCheckProcess::ecCommError && !dialogue.Over())
            dialogue.Reading(false, 0.0f, clock->Now());
    } while (!dialogue.Over() && AwaitPortReturn(check.ErrorCode() == TCheckProcess::ecCommError,
                                                 reconnect, "verification"));
    FCommunicator.Close();
    // Whatever ended the run, what was recorded is kept.
    const TVerifyStoreResult stored = dialogue.End(clock->Now());
    // The line is vented before anything else is said: whatever follows, no pressure is left
    // on it unannounced.
    bool ventFailed = false;
    // An unconfirmed vent is announced here in every case. The exit code shows it only for a run
    // that went through its plan; the returns before that keep the code of what cut the run short.
    if (controller) {
        std::string why;
        if (!FinishController(*controller, *controlled, why)) {
            ventFailed = true;
            std::cerr << "baroskan-cli: " << why << std::endl;
        }
    }
    const auto saidWhereStored = [&] {
        if (stored != TVerifyStoreResult::Stored)
            return;
        if (THistoryArchive::Waits(session.StoredId()))
            std::cerr << "baroskan-cli: the verification is kept in the waiting file "
                      << QDir::toNativeSeparators(kept.Waiting->Path()).toStdString() << " as "
                      << -session.StoredId()
                      << " until the shared history takes it; its protocol number is given "
                         "then"
                      << std::endl;
        else
            std::cerr << "baroskan-cli: the verification is saved to the history as "
                      << session.StoredId() << std::endl;
    };
    // The order of the tests decides what is reported when several causes hold: first an error of
    // the measurement, then a stop signal, then a fault of the dialogue, and last an input that
    // ended too soon. Each of them also says where the recorded part was stored.
    if (check.ErrorCode() != TCheckProcess::ecNone) {
        const int code = MeasurementFailure(check.ErrorCode());
        saidWhereStored();
        return code;
    }
    if (const int stopped = StoppedBySignal()) {
        saidWhereStored();
        return stopped;
    }
    if (dialogue.State() == TVerifyDialogue::dsFailed) {
        saidWhereStored();
        // When a controller sets the points, a fault that ends the dialogue is put down to it in
        // the exit code.
        return controller ? int(ceControllerFailed) : int(ceFailure);
    }
    if (dialogue.State() != TVerifyDialogue::dsFinished) {
        std::cerr << "baroskan-cli: the verification is not complete; the port is closed"
                  << std::endl;
        saidWhereStored();
        return ceInputEnded;
    }
    saidWhereStored();
    const TVerificationRun& run = *session.RunOf(setup.Stage);
    const TVerifyVerdict verdict = run.Verdict();
    // Completeness is asked before the result, so an incomplete run is not reported as passed even
    // if Pass is true.
    int code = !verdict.Complete ? int(ceVerificationIncomplete)
               : verdict.Pass    ? int(ceOk)
                                 : int(ceVerificationFailed);
    // The files are written for a run that went through its plan; one cut short leaves an
    // earlier file as it was (the history keeps what it recorded), and one without a recorded
    // point has nothing to print.
    if ((!options.JsonOut.empty() || !options.Pdf.empty()) && !run.HasRecordedPoint()) {
        std::cerr << "baroskan-cli: no point was recorded; no file is written" << std::endl;
        return ventFailed ? int(ceControllerFailed) : code;
    }
    const TVerification& verification = *session.Present();
    // Each file is written even when another could not be.
    if (!options.JsonOut.empty() &&
        !WriteFile("--json-out", options.JsonOut, VerificationJson(verification), std::cerr))
        code = ceFailure;
    if (!options.Pdf.empty()) {
        QString message;
        if (!WriteVerificationProtocol(verification, QString::fromStdString(options.Pdf), QLocale(),
                                       message)) {
            std::cerr << "baroskan-cli: --pdf: " << options.Pdf
                      << " could not be written: " << message.toStdString() << std::endl;
            code = ceFailure;
        }
    }
    // The later problem outranks the earlier: a file that could not be written has replaced the
    // verdict's code, and an unconfirmed vent replaces either, since pressure may still stand on
    // the line.
    return ventFailed ? int(ceControllerFailed) : code;
}
