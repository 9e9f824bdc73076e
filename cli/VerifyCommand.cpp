#include "cli/VerifyCommand.h"

#include "cli/CliSession.h"
#include "cli/HistoryCommand.h"
#include "cli/StdinLines.h"
#include "cli/StopSignals.h"
#include "module/ModuleData.h"
#include "process/CheckProcess.h"
#include "props/AppSettings.h"
#include "props/DataInterfaces.h"
#include "report/VerificationProtocol.h"
#include "verification/Verification.h"
#include "verification/VerificationForms.h"

#include <QEventLoop>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iostream>
#include <set>

namespace {

// Longest piece of a typed line that a message repeats.
const std::size_t EchoLimit = 40;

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
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool ParseWhole(const std::string& text, int low, int high, int& value) {
    double v = 0;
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
        if (std::find(list.begin(), list.end(), value) != list.end()) {
            error = "--at lists " + JsonDouble(value) + " twice";
            return false;
        }
        list.push_back(value);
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

// A condition as the operator types it: C notation with "." or "," (ParseReferenceLine's
// rule), within its limits.
bool ParseCondition(const std::string& text, double low, double high, double& value) {
    if (Trimmed(text).empty())
        return false;
    const std::optional<double> parsed = ParseReferenceLine(text, 0);
    if (!parsed || *parsed < low || *parsed > high)
        return false;
    value = *parsed;
    return true;
}

// The operator's name: one line of printable text, blanks around it dropped. It goes into the
// protocol and the history, where a line break or an escape sequence would forge a line.
bool ParseOperator(const std::string& text, std::string& name, std::string& error) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty()) {
        error = "--operator needs the name of who verifies";
        return false;
    }
    const QString decoded = QString::fromStdString(trimmed);
    const bool utf8 = decoded.toStdString() == trimmed;
    const bool printable = std::none_of(decoded.begin(), decoded.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    });
    if (!utf8 || !printable || decoded.size() > VerifyMaxOperatorChars) {
        error = "--operator must be one line of text (UTF-8, no control characters, at most " +
                std::to_string(VerifyMaxOperatorChars) + " characters)";
        return false;
    }
    name = trimmed;
    return true;
}

const char* StageName(TVerifyStage stage) {
    return stage == TVerifyStage::AsLeft ? "as-left" : "as-found";
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

} // namespace

bool CanWriteFile(const std::string& option, const std::string& fileName, std::ostream& err) {
    // The same way the file will be written: a temporary file beside it, renamed at the end.
    QSaveFile probe(QString::fromStdString(fileName));
    if (!probe.open(QIODevice::WriteOnly)) {
        err << "baroskan-cli: " << option << ": " << fileName
            << " cannot be written: " << probe.errorString().toStdString() << std::endl;
        return false;
    }
    probe.cancelWriting();
    return true;
}

std::string EchoValue(const std::string& text) {
    return text.size() <= EchoLimit ? JsonString(text)
                                    : JsonString(text.substr(0, EchoLimit)) + "...";
}

std::string JsonDouble(double value) {
    if (!std::isfinite(value))
        return "null";
    // Twelve significant digits: more than a reading (a float) holds and what an operator
    // types, without the noise of a difference taken in binary (0.3334000000000117).
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

std::optional<unsigned> VerifyUnitCode(const std::string& name) {
    for (unsigned code = 0; code < kUnitCount; ++code)
        if (name == AsciiUnitNames[code] || name == UnitText(code))
            return code;
    return std::nullopt;
}

bool ParseVerifyOptions(const std::vector<std::pair<std::string, std::string>>& given,
                        TVerifyOptions& options, std::string& error) {
    static const std::set<std::string> known{
        "range",   "points",   "at",  "falling",  "readings",    "permissible", "settle-limit",
        "as-left", "json-out", "pdf", "operator", "temperature", "humidity",    "atmospheric"};
    TVerifyOptions o;
    std::set<std::string> seen;
    for (const auto& [name, value] : given) {
        if (!known.count(name) && !IsVerifyAdminOption(name)) {
            error = "verify has no option --" + name;
            return false;
        }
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
            if (!ParseCondition(value, VerifyMinTemperature, VerifyMaxTemperature, o.Temperature)) {
                error = "--temperature must be degrees Celsius from " +
                        JsonDouble(VerifyMinTemperature) + " to " +
                        JsonDouble(VerifyMaxTemperature) + ", not " + EchoValue(value);
                return false;
            }
        } else if (name == "humidity") {
            if (!ParseCondition(value, 0, 100, o.Humidity)) {
                error = "--humidity must be percent from 0 to 100, not " + EchoValue(value);
                return false;
            }
        } else if (name == "atmospheric") {
            if (!ParseCondition(value, VerifyMinAtmospheric, VerifyMaxAtmospheric, o.Atmospheric)) {
                error = "--atmospheric must be kPa from " + JsonDouble(VerifyMinAtmospheric) +
                        " to " + JsonDouble(VerifyMaxAtmospheric) + ", not " + EchoValue(value);
                return false;
            }
        }
    }
    if (seen.count("points") && seen.count("at")) {
        error = "--points and --at exclude each other";
        return false;
    }
    options = o;
    return true;
}

std::optional<double> ParseReferenceLine(const std::string& line, double nominal) {
    std::string text = Trimmed(line);
    if (text.empty())
        return nominal;
    // A decimal comma, as an operator under a Russian locale types it.
    const auto comma = text.find(',');
    if (comma != std::string::npos && text.find('.') == std::string::npos &&
        text.find(',', comma + 1) == std::string::npos)
        text[comma] = '.';
    double value = 0;
    if (!ParseNumber(text, value))
        return std::nullopt;
    return value;
}

TVerifyDialogue::TVerifyDialogue(TVerificationRun& run, double settleLimitS, std::ostream& out,
                                 std::ostream& err)
    : FRun(run), FSettleLimitS(settleLimitS), FOut(out), FErr(err),
      FUnit(UnitText(run.Plan().UnitCode)) {}

void TVerifyDialogue::Start(TDateTime now) {
    if (FState != dsWaiting)
        return;
    Ask(now);
}

void TVerifyDialogue::Ask(TDateTime now) {
    if (FRun.Finished()) {
        Finish();
        return;
    }
    FState = dsAsking;
    WriteRequest();
    if (FOnAsk)
        FOnAsk(FRun.CurrentPoint());
    TakeLines(now);
}

void TVerifyDialogue::WriteRequest() {
    const TVerifyPlanPoint& point = FRun.CurrentPoint();
    FOut << "{\"point\": " << PointNumber() << ", \"of\": " << FRun.Plan().Points.size()
         << ", \"nominal\": " << JsonDouble(point.Nominal)
         << ", \"falling\": " << JsonBool(point.Falling) << ", \"unit\": " << JsonString(Unit())
         << "}" << std::endl;
}

void TVerifyDialogue::Line(const std::string& text, TDateTime now) {
    if (Over())
        return;
    FLines.push_back(text);
    TakeLines(now);
}

void TVerifyDialogue::TakeLines(TDateTime now) {
    while (FState == dsAsking && !FLines.empty()) {
        const std::string line = FLines.front();
        FLines.pop_front();
        const std::optional<double> reference =
            ParseReferenceLine(line, FRun.CurrentPoint().Nominal);
        if (!reference) {
            FErr << "baroskan-cli: the reference of point " << PointNumber()
                 << " must be a number in " << Unit() << " or an empty line (the nominal), not "
                 << EchoValue(line) << "; the point is asked again" << std::endl;
            WriteRequest();
            continue;
        }
        FReference = *reference;
        FSetAt = now;
        FRun.ClearReadings();
        FState = dsSettling;
    }
    if (FState == dsAsking && FLines.empty() && FInputEnded) {
        FState = dsInputEnded;
        FErr << "baroskan-cli: standard input ended before the reference of point " << PointNumber()
             << " of " << FRun.Plan().Points.size() << std::endl;
    }
}

void TVerifyDialogue::InputEnded() {
    FInputEnded = true;
    if (FState == dsAsking)
        TakeLines(0);
}

void TVerifyDialogue::Reading(bool sound, double value, TDateTime now) {
    if (FState != dsSettling)
        return;
    if (sound)
        FRun.AddReading(value);
    else
        FRun.ClearReadings();
    // A small allowance, so that a limit of whole seconds is reached by the reading that comes
    // at that second and not by the next one.
    const bool limitReached = (now - FSetAt) * 86400.0 >= FSettleLimitS - 1e-3;
    if (!FRun.Settled() && !limitReached)
        return;
    if (FRun.HasReading()) {
        FRun.Record(FReference, now);
    } else {
        FErr << "baroskan-cli: point " << PointNumber() << " gave no sound reading within "
             << JsonDouble(FSettleLimitS) << " s; it is skipped" << std::endl;
        FRun.Skip(now);
    }
    WriteResult(FRun.Points().back());
    Ask(now);
}

void TVerifyDialogue::WriteResult(const TVerifyPointResult& r) {
    const auto number = [&](double value) { return r.Skipped ? "null" : JsonDouble(value); };
    FOut << "{\"point\": " << r.PlanIndex + 1 << ", \"nominal\": " << JsonDouble(r.Nominal)
         << ", \"falling\": " << JsonBool(r.Falling) << ", \"skipped\": " << JsonBool(r.Skipped)
         << ", \"reference\": " << number(r.Reference) << ", \"reading\": " << number(r.Reading)
         << ", \"spread\": " << number(r.Spread) << ", \"readings\": " << r.ReadingCount
         << ", \"settled\": " << JsonBool(!r.Skipped && r.Settled)
         << ", \"error\": " << number(r.Error) << ", \"reduced_error\": " << number(r.ReducedError)
         << ", \"permissible\": " << JsonDouble(FRun.Permissible().Value)
         << ", \"pass\": " << JsonBool(!r.Skipped && r.Pass) << ", \"unit\": " << JsonString(Unit())
         << "}" << std::endl;
}

void TVerifyDialogue::Finish() {
    FState = dsFinished;
    WriteVerdict();
}

void TVerifyDialogue::WriteVerdict() {
    const TVerifyVerdict verdict = FRun.Verdict();
    const auto& points = FRun.Points();
    const std::vector<TVerifyVariation> variations = FRun.Variations();
    FOut << "{\"verdict\": " << JsonString(VerdictText(verdict.Pass))
         << ", \"pass\": " << JsonBool(verdict.Pass)
         << ", \"complete\": " << JsonBool(verdict.Complete)
         << ", \"stage\": " << JsonString(StageName(FRun.Stage()))
         << ", \"stage_text\": " << JsonString(StageText(FRun.Stage()));
    int failed = 0;
    for (const TVerifyPointResult& r : points)
        failed += (r.Skipped || !r.Pass) ? 1 : 0;
    FOut << ", \"points\": " << points.size() << ", \"failed_points\": " << failed
         << ", \"worst_point\": "
         << (verdict.WorstPoint >= 0 && std::size_t(verdict.WorstPoint) < points.size()
                 ? std::to_string(points[std::size_t(verdict.WorstPoint)].PlanIndex + 1)
                 : std::string("null"))
         << ", \"variations\": [";
    for (std::size_t i = 0; i < variations.size(); ++i) {
        const TVerifyVariation& v = variations[i];
        FOut << (i ? ", " : "") << "{\"nominal\": " << JsonDouble(v.Nominal)
             << ", \"rising\": " << JsonDouble(v.Rising)
             << ", \"falling\": " << JsonDouble(v.Falling)
             << ", \"variation\": " << JsonDouble(v.Variation) << ", \"pass\": " << JsonBool(v.Pass)
             << "}";
    }
    FOut << "], \"permissible\": " << JsonDouble(FRun.Permissible().Value)
         << ", \"unit\": " << JsonString(Unit()) << "}" << std::endl;
}

namespace {

// The sub-range of the plan as the module information gave it; false with the reason when its
// unit is not one of the codes.
bool RangeLimits(const IDataGetter& store, int range, double& lower, double& upper,
                 unsigned& unitCode, std::string& error) {
    const std::string prefix = "Module.Range" + std::to_string(range + 1) + ":";
    lower = store.GetFloat(prefix + "RangeLrv");
    upper = store.GetFloat(prefix + "RangeUrv");
    unitCode = store.GetUnsigned(prefix + "RangeUnits");
    if (unitCode >= kUnitCount) {
        error = "range " + std::to_string(range) + " of the module has the unknown unit code " +
                std::to_string(unitCode);
        return false;
    }
    return true;
}

// The code of the accuracy's unit; a module without a family code has no such cell and states
// its accuracy in percent.
unsigned AccuracyUnitsCode(const IDataGetter& store, std::uint8_t devType) {
    if (!FamilyCodeSet(devType) || !store.IsSet("Module.GeneralInfo:AccuracyUnits"))
        return 0;
    return store.GetUnsigned("Module.GeneralInfo:AccuracyUnits") & 0xFF;
}

std::string Revision(const IDataGetter& store, const std::string& prefix) {
    return std::to_string(store.GetUnsigned(prefix + "_Major")) + "." +
           std::to_string(store.GetUnsigned(prefix + "_Minor"));
}

TVerifyModuleInfo ModuleInfo(const IDataGetter& store, int range) {
    const auto devType = static_cast<std::uint8_t>(store.GetUnsigned("Module.GeneralInfo:DevType"));
    TVerifyModuleInfo info;
    info.Kind = ExecutionText(devType);
    info.Type = PressureKindText(store.GetUnsigned("Module.GeneralInfo:ModType") & 0xFF);
    info.Serial = StoredText(store, "Module.GeneralInfo:Serial");
    info.Name = StoredText(store, "Module.GeneralInfo:Name");
    info.Hardware = Revision(store, "Module.GeneralInfo:HardRev");
    info.Firmware = Revision(store, "Module.GeneralInfo:SoftRev");
    info.Accuracy = store.GetFloat("Module.GeneralInfo:Accuracy");
    info.AccuracyUnit = AccuracyUnitText(AccuracyUnitsCode(store, devType), devType);
    info.RangeIndex = range;
    return info;
}

} // namespace

int TCliSession::RunVerify() {
    TVerifyOptions options;
    std::string error;
    if (!ParseVerifyOptions(FOptions.CommandOptions, options, error)) {
        std::cerr << "baroskan-cli: " << error << std::endl;
        return ceUsage;
    }
    // Opened before anything is sent: a file that cannot be written is known before the
    // operator sets the first pressure, and an existing one is replaced only by a whole run.
    std::unique_ptr<QSaveFile> jsonOut;
    if (!options.JsonOut.empty()) {
        jsonOut = std::make_unique<QSaveFile>(QString::fromStdString(options.JsonOut));
        if (!jsonOut->open(QIODevice::WriteOnly)) {
            std::cerr << "baroskan-cli: --json-out: " << options.JsonOut
                      << " cannot be written: " << jsonOut->errorString().toStdString()
                      << std::endl;
            return ceUsage;
        }
    }
    if (!options.Pdf.empty() && !CanWriteFile("--pdf", options.Pdf, std::cerr))
        return ceUsage;
    // Who verifies and with what, as the window keeps them between runs.
    TPropertiesManager settings;
    LoadAppSettings(settings);
    const std::unique_ptr<THistoryDatabase> history =
        OpenHistoryForSaving(THistoryDatabase::DefaultPath(), std::cerr);
    WatchStopSignals();
    double range = options.Range;
    const int read = ConnectForRange(range);
    if (read != ceOk)
        return read;
    const int rangeIndex = int(range);
    const auto usage = [this](const std::string& message) {
        FCommunicator.Close();
        std::cerr << "baroskan-cli: " << message << std::endl;
        return int(ceUsage);
    };

    double lower = 0, upper = 0;
    unsigned unitCode = 0;
    if (!RangeLimits(FModuleData, rangeIndex, lower, upper, unitCode, error)) {
        FCommunicator.Close();
        std::cerr << "baroskan-cli: " << error << std::endl;
        return ceFailure;
    }
    const std::string unit = UnitText(unitCode);
    const std::string limits = JsonDouble(lower) + " .. " + JsonDouble(upper) + " " + unit;
    TVerifyPlan plan;
    if (options.At.empty()) {
        if (!MakeEvenPlan(lower, upper, unitCode, options.Points, options.Direction, plan))
            return usage("range " + std::to_string(rangeIndex) + " (" + limits +
                         ") cannot be divided into points");
    } else if (!MakeListPlan(lower, upper, unitCode, options.At, options.Direction, plan)) {
        return usage("--at: every point must lie within range " + std::to_string(rangeIndex) +
                     ", " + limits);
    }
    TPermissibleError permissible;
    const auto devType =
        static_cast<std::uint8_t>(FModuleData.GetUnsigned("Module.GeneralInfo:DevType"));
    if (options.Permissible) {
        const TVerifyPermissibleOption& p = *options.Permissible;
        if (!MakePermissibleError(p.Figure, p.InPercent, p.UnitCode.value_or(unitCode),
                                  TPermissibleSource::Operator, plan, permissible))
            return usage("--permissible cannot be applied to range " + std::to_string(rangeIndex) +
                         " (" + limits + ")");
    } else if (!PermissibleFromModule(float(FModuleData.GetFloat("Module.GeneralInfo:Accuracy")),
                                      AccuracyUnitsCode(FModuleData, devType), devType, plan,
                                      permissible)) {
        return usage("the module states no accuracy that gives a permissible error; give "
                     "--permissible");
    }

    TVerification verification;
    verification.Module = ModuleInfo(FModuleData, rangeIndex);
    verification.Conditions.Temperature = options.Temperature;
    verification.Conditions.Humidity = options.Humidity;
    verification.Conditions.AtmosphericPressure = options.Atmospheric;
    const auto setting = [&settings](const char* name) {
        const std::string* text = settings.GetString(std::string("Verification:") + name);
        return text ? *text : std::string();
    };
    verification.Organisation = setting("Organisation");
    verification.Reference.Name = setting("ReferenceName");
    verification.Reference.Serial = setting("ReferenceSerial");
    verification.Reference.Certificate = setting("ReferenceCertificate");
    verification.Reference.Uncertainty = setting("ReferenceUncertainty");
    if (options.Operator) {
        verification.Conditions.Operator = *options.Operator;
    } else if (const std::string* remembered = settings.GetString("Verification:Operator")) {
        // The window's last operator; held to the rules of --operator, since the file may have
        // been edited by hand.
        std::string name;
        if (!remembered->empty() && !ParseOperator(*remembered, name, error))
            std::cerr << "baroskan-cli: warning: the operator remembered in the settings is not "
                         "one line of printable text of at most "
                      << VerifyMaxOperatorChars << " characters; it is left out" << std::endl;
        verification.Conditions.Operator = name;
    }
    const std::unique_ptr<IClock> clock = CreateSystemClock();
    verification.Started = clock->Now();
    // The record's facts: the settings', the options', the register's standards valid today.
    if (!ApplyVerifyAdmin(options.Admin, settings, FamilyText(devType),
                          history ? history->Standards() : std::vector<TReferenceStandard>(),
                          CalendarDateOf(verification.Started), verification.Admin, error))
        return usage(error);
    TVerificationRun run(plan, permissible, options.Readings, VerifyDefaultSettleFraction,
                         options.Stage);

    FModuleData.SetUnsigned("ModuleCheck.Config:ModRangeIndex", std::uint32_t(rangeIndex));
    // Readings in the plan's unit, unsmoothed: the run averages the last readings itself.
    FModuleData.SetUnsigned("ModuleCheck.Config:PressUnits", unitCode);
    FModuleData.SetInt("ModuleCheck.Config:PressAverage", 1);

    TCheckProcess check(&FModuleData);
    TVerifyDialogue dialogue(run, options.SettleLimitS, std::cout, std::cerr);
    if (FSimLine) {
        // As the window's demo mode does: the simulated pneumatics follow the asked nominal.
        dialogue.SetOnAsk([this, unitCode](const TVerifyPlanPoint& point) {
            FSimLine->ApplyPressure(ConvertPressure(float(point.Nominal), unitCode, 0));
        });
    }
    const auto stopWhenOver = [&] {
        if (dialogue.Over())
            check.RequestStop();
    };
    TStdinLines input(
        [&](const std::string& line) {
            dialogue.Line(line, clock->Now());
            stopWhenOver();
        },
        [&] {
            dialogue.InputEnded();
            stopWhenOver();
        });
    QEventLoop loop;
    check.Start(ModuleAddress(), &FCommunicator, &FDeviceType->GetTransaction(),
                [&](TCheckProcess& p, TProcessEvent, std::uint32_t& mask, int) {
                    if (mask & TCheckProcess::cbChartPoint) {
                        const TDateTime now = clock->Now();
                        // The first point is asked for once the module is measured.
                        dialogue.Start(now);
                        const bool sound = p.ModuleState() == TCheckProcess::msSound &&
                                           FModuleData.IsSet("ModuleCheck.Data:CurrentPressure");
                        dialogue.Reading(
                            sound,
                            sound ? FModuleData.GetFloat("ModuleCheck.Data:CurrentPressure") : 0.0,
                            now);
                        stopWhenOver();
                    }
                    if (!p.Running())
                        loop.quit();
                });
    RunUntilEnded(check, loop);
    FCommunicator.Close();
    if (dialogue.State() == TVerifyDialogue::dsFinished) {
        (options.Stage == TVerifyStage::AsLeft ? verification.AsLeft : verification.AsFound) = run;
        int code = run.Verdict().Pass ? int(ceOk) : int(ceVerificationFailed);
        // The protocol printed below carries the number the history gave.
        if (history)
            verification.Admin.ProtocolNumber = SaveToHistory(*history, verification, std::cerr);
        // Each file is written even when another could not be.
        if (jsonOut) {
            jsonOut->write(VerificationJson(verification));
            if (!jsonOut->commit()) {
                std::cerr << "baroskan-cli: --json-out: " << options.JsonOut
                          << " could not be written: " << jsonOut->errorString().toStdString()
                          << std::endl;
                code = ceFailure;
            }
        }
        if (!options.Pdf.empty()) {
            QString message;
            if (!WriteVerificationProtocol(verification, QString::fromStdString(options.Pdf),
                                           QLocale(), message)) {
                std::cerr << "baroskan-cli: --pdf: " << options.Pdf
                          << " could not be written: " << message.toStdString() << std::endl;
                code = ceFailure;
            }
        }
        return code;
    }
    if (check.ErrorCode() != TCheckProcess::ecNone)
        return MeasurementFailure(check.ErrorCode());
    if (const int stopped = StoppedBySignal())
        return stopped;
    std::cerr << "baroskan-cli: the verification is not complete; the port is closed" << std::endl;
    return ceInputEnded;
}
