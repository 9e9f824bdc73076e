/*
 * Runs one parsed command and turns its outcome into an exit code, with results on standard output
 * and messages on standard error. The constructor settles the port, the speed and the simulated
 * line, and Run then picks the command. Commands that measure first fill FModuleData through
 * ReadModuleInformation, add their settings to the same store, and start a process that reports
 * through a callback while an event loop turns. The processes share FCommunicator and the device's
 * one transaction object, so they run one after another, and the transaction's last result later
 * tells a lost port from a module's failure.
 */
#include "cli/CliSession.h"

#include "cli/ArshinExportCommand.h"
#include "cli/HistoryCommand.h"
#include "cli/PasswordPrompt.h"
#include "cli/StandardsCommand.h"
#include "cli/StopSignals.h"
#include "comm/ComPortsInfo.h"
#include "module/ModuleData.h"
#include "process/CheckProcess.h"
#include "process/GetInfoProcess.h"
#include "process/HermeticityTestProcess.h"
#include "process/ModuleDataDefaults.h"
#include "process/PortReturnWait.h"
#include "process/TestConnectProcess.h"
#include "props/AppSettings.h"
#include "props/OutputFile.h"
#include "props/UnlockCode.h"
#include "props/UserPassword.h"
#include "resources/StringTable.h"
#include "sim/ScenarioJson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// The texts the window shows for the same failures.
const int MsgPortNotOpened = 2400;
const int MsgNotConnected = 2401;
const int MsgReadFailed = 2402;

const int MsgFaulty = 2403;
const int MsgRestarted = 2404;
const int MsgReceiveFailed = 2405;
const int MsgOtherModule = 2406;
const int MsgStartPressureUnusable = 2427;
const int MsgNoPassword = 2207;
const int MsgWrongPassword = 2413;
const int MsgCorrectionUnsupported = 2414;
// RunMeasure compares this text with the stored process status to learn that a correction has
// begun. It must therefore be the very text the process stores; with another one the correction
// would not be seen as running, and so not as done.
const int TextCorrectionStatus = 2072;
const int TextPasswordPrompt = 3011;
// Readings beyond --count that a correction may wait for a sound reading to start from.
const long long CorrectionGraceReadings = 30;

// Returns the code it was given, so that a caller can report and leave in one statement. The text
// goes to standard error, which keeps standard output clean for the program that reads the
// results.
int Fail(int exitCode, int messageId) {
    std::cerr << ResString(messageId) << std::endl;
    return exitCode;
}

// Receives a store's entries for WriteStoreJson. A vector of pairs keeps them in the order in
// which they arrive, which a map would lose.
class TCollectingSetter : public IDataSetter {
public:
    std::vector<std::pair<std::string, std::string>> Entries;
    void SetString(const std::string& key, const std::optional<std::string>& value) override {
        // A key without a value is kept with an empty text, so it still shows up in the output
        // instead of vanishing.
        Entries.emplace_back(key, value.value_or(std::string()));
    }
    void SetInt(const std::string&, std::int32_t) override {}
    void SetFloat(const std::string&, float) override {}
};

// Local time in whole seconds without an offset. Two readings within one second carry the same
// text, so it cannot serve as a key. The quotes around T keep Qt from reading it as a part of the
// format.
std::string NowText() {
    return QDateTime::currentDateTime().toString("yyyy-MM-dd'T'HH:mm:ss").toStdString();
}

// The shortest text that reads back as the same float; JSON has no NaN or infinity.
std::string JsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    // The value is narrowed to float before it is written, since the shortest text of the double
    // would show digits the figure does not have: a float 0.1 held in a double is
    // 0.10000000149..., and comes out here as 0.1. The shortest form of a float fits the buffer
    // with room to spare.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value));
    return std::string(buf, r.ptr);
}

// A key that is not set gives null rather than 0, so that a missing pressure cannot be mistaken
// for a measured zero.
std::string JsonStoredFloat(const IDataManager& store, const std::string& key) {
    return store.IsSet(key) ? JsonNumber(store.GetFloat(key)) : std::string("null");
}

// Declared ahead because the commands without options use it before its body, which follows in the
// second unnamed namespace. Both are the same namespace within this source, so this is the same
// function.
bool OnlyOptions(const TCliOptions& options, const std::set<std::string>& allowed);

std::string SignalName(int signal) {
    if (signal == SIGINT)
        return "SIGINT";
    if (signal == SIGTERM)
        return "SIGTERM";
    return "signal " + std::to_string(signal);
}

} // namespace

// Returns the text in quotes, ready to be put into a JSON line. Bytes from 0x80 up pass unchanged,
// so Cyrillic texts stay readable, and the output is valid JSON as long as the input is UTF-8.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: where char is signed, the bytes of Cyrillic letters would be
    // negative, fall below 0x20 and be escaped as control characters.
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

void WriteStoreJson(const TPropertiesManager& store, std::ostream& out) {
    TCollectingSetter entries;
    store.CopyTo(&entries);
    // The separator is written before an entry, not after it, so no comma is left hanging at the
    // end. An empty store gives {} on one line; otherwise each entry gets its own line and the
    // brace a line of its own.
    out << "{";
    bool first = true;
    for (const auto& [key, value] : entries.Entries) {
        out << (first ? "\n  " : ",\n  ") << JsonString(key) << ": " << JsonString(value);
        first = false;
    }
    out << (first ? "}" : "\n}") << std::endl;
}

TCliSession::TCliSession(const TCliOptions& options)
    : FOptions(options), FDeviceType(CreateDeviceType(options.DeviceIndex)) {
    // No output file of a command may replace the history the program keeps.
    ProtectFromOutput(THistoryDatabase::DefaultPath());
    // The last resort when neither the option nor the settings name a port. The order is --port,
    // then the remembered port, then this; the settings are not even read when --port is given.
    std::string port = "COM1";
    if (options.Port) {
        port = *options.Port;
    } else {
        TPropertiesManager settings; // the port the window remembered
        LoadAppSettings(settings);
        if (settings.IsSet("Device:COMPort"))
            port = *settings.GetString("Device:COMPort");
    }
    // The default speed depends on the device type, which is why that is created first. The text
    // goes on unchecked, and ApplyDeviceLineSettings deals with it together with the port.
    const std::string baud = options.Baud.value_or(FDeviceType->DefaultBaudText());
    ApplyDeviceLineSettings(FCommunicator, *FDeviceType, port, baud);
    // The name decides, wherever it came from: a remembered SIM in the settings starts the
    // simulated line just as --port SIM does.
    if (port == SimPortName) {
        TSimScenario scenario;
        std::string error;
        if (!SimResolveScenario(options.Scenario, scenario, error)) {
            // A constructor has no exit code to return, so the message is kept here and the
            // simulated line stays unmade. Run does not look at it, so it has to be asked for
            // before Run is called.
            FSetupError = "scenario '" + options.Scenario + "': " + error;
            return;
        }
        FSimLine = std::make_shared<TSimLine>(scenario);
        FCommunicator.SetPortFactory(SimAwarePortFactory(FSimLine));
    }
}

TCliSession::~TCliSession() = default;

void TCliSession::WatchStopSignals() {
    // The handler looks up FStopRunning when the signal comes, so whoever is waiting can put its
    // own way of stopping there. Between two waits the function is empty and nothing is called;
    // the signal is not lost, though, because Received keeps it for StoppedBySignal.
    FStopSignals = std::make_unique<TStopSignals>([this](int) {
        if (FStopRunning)
            FStopRunning();
    });
}

// Gives 0 while no signal has come or none are watched, so callers can test and return it in one
// step. Otherwise it closes the port before saying so, and returns 128 plus the number: 130 for
// signal 2, 143 for signal 15.
int TCliSession::StoppedBySignal() {
    if (!FStopSignals || FStopSignals->Received() == 0)
        return 0;
    FCommunicator.Close();
    const int signal = FStopSignals->Received();
    std::cerr << "baroskan-cli: stopped by " << SignalName(signal) << "; the port is closed"
              << std::endl;
    return ceStoppedBySignal + signal;
}

std::uint8_t TCliSession::ModuleAddress() const {
    // The cast loses nothing, as the parser has held the number within 0 to 255. Without --address
    // the device's default place text gives the address.
    if (FOptions.Address)
        return static_cast<std::uint8_t>(*FOptions.Address);
    return FDeviceType->AddressFromPlaceText(FDeviceType->DefaultPlaceText());
}

// Names are compared one by one and the command's own code is returned as it is. The history
// commands receive the streams, the location and the time as arguments instead of fetching them,
// and need nothing of the port.
int TCliSession::Run() {
    if (FOptions.Command == "ports")
        return RunPorts();
    if (FOptions.Command == "search")
        return RunSearch();
    if (FOptions.Command == "info")
        return RunInfo();
    if (FOptions.Command == "password")
        return RunPassword();
    if (FOptions.Command == "unlock-code")
        return RunUnlockCode();
    if (FOptions.Command == "measure")
        return RunMeasure();
    if (FOptions.Command == "leaktest")
        return RunLeakTest();
    if (FOptions.Command == "verify")
        return RunVerify();
    if (FOptions.Command == "history")
        return RunHistoryCommand(FOptions, CliHistoryLocation(), std::cout, std::cerr);
    if (FOptions.Command == "protocol")
        return RunProtocolCommand(FOptions, CliHistoryLocation(), std::cerr);
    if (FOptions.Command == "standards")
        return RunStandardsCommand(FOptions, CliHistoryLocation(),
                                   CalendarDateOf(CreateSystemClock()->Now()), std::cout,
                                   std::cerr);
    if (FOptions.Command == "arshin-export")
        return RunArshinExportCommand(FOptions, CliHistoryLocation(), CreateSystemClock()->Now(),
                                      std::cout, std::cerr);
    // The parser has refused unknown names already, so this answers for a name that KnownCommands
    // lists and this chain does not.
    std::cerr << "baroskan-cli: unknown command '" << FOptions.Command << "'" << std::endl;
    return ceUsage;
}

int TCliSession::RunPorts() {
    if (!OnlyOptions(FOptions, {}))
        return ceUsage;
    std::vector<std::string> ports;
    TComPortsInfo::GetPortList(ports);
    for (const std::string& name : ports)
        std::cout << name << "\n";
    std::cout.flush();
    return ceOk;
}

int TCliSession::RunSearch() {
    if (!OnlyOptions(FOptions, {}))
        return ceUsage;
    TTestConnectProcess search;
    QEventLoop loop;
    bool portFailed = false;
    search.Start(FDeviceType.get(), &FCommunicator, &FDeviceType->GetTransaction(),
                 [&](TTestConnectProcess&, TProcessEvent event) {
                     // The event is noted as well as the error code, so that a port failure
                     // reported either way ends with the same exit code further down.
                     if (event == evFail)
                         portFailed = true;
                     if (event == evDone || event == evFail)
                         loop.quit();
                 });
    // The search may be over before Start returns. The quit in the callback then came before the
    // loop was running, which has no effect in Qt, and exec would wait for an event that no longer
    // comes.
    if (search.Running())
        loop.exec();
    if (portFailed || search.ErrorCode() == TTestConnectProcess::ecPortNotOpened)
        return Fail(cePortNotOpened, MsgPortNotOpened);
    bool any = false;
    for (const TFoundDevice& candidate : search.Candidates()) {
        // The candidates include addresses at which nothing answered; printing those would tell a
        // script of modules that are not there.
        if (!candidate.Found)
            continue;
        std::cout << int(candidate.Address) << "\t" << candidate.Name << "\n";
        any = true;
    }
    std::cout.flush();
    // An empty result is reported as no reply, so a script can tell it from success by the exit
    // code without counting lines.
    return any ? ceOk : Fail(ceNoReply, MsgNotConnected);
}

// Fills FModuleData afresh and is the first step of every exchange with a module here. On success
// the line is left for the caller to go on with, so closing it is the caller's task, as in
// RunInfo.
int TCliSession::ReadModuleInformation() {
    // Cleared and given its defaults before each reading, so that figures of an earlier module
    // cannot survive in keys this one does not fill.
    FModuleData.Clear();
    InitModuleDataDefaults(FModuleData);
    TGetInfoProcess info(&FModuleData);
    QEventLoop loop;
    // No percentage equals -1, so even a first 0 is shown. Later reports with an unchanged
    // percentage are passed over, which keeps standard error to one line per step.
    int lastPercent = -1;
    info.Start(ModuleAddress(), &FCommunicator, &FDeviceType->GetTransaction(),
               [&](TGetInfoProcess& p, TProcessEvent, const int* percent) {
                   if (percent && *percent != lastPercent) {
                       lastPercent = *percent;
                       std::cerr << "baroskan-cli: " << *percent << "%" << std::endl;
                   }
                   if (!p.Running())
                       loop.quit();
               });
    RunUntilEnded(info, loop);
    // Asked before the error code, because a run broken off by a signal would otherwise be
    // reported as a failure of the module.
    if (const int stopped = StoppedBySignal())
        return stopped;
    switch (info.ErrorCode()) {
    case TGetInfoProcess::ecDone:
        return ceOk;
    case TGetInfoProcess::ecPortNotOpened:
        return Fail(cePortNotOpened, MsgPortNotOpened);
    case TGetInfoProcess::ecNoReply:
        return Fail(ceNoReply, MsgNotConnected);
    // PortLost writes its own message when it says yes, so the general one is used just in the
    // other case and the user sees a single reason.
    case TGetInfoProcess::ecCommError:
        if (PortLost())
            return ceFailure;
        return Fail(ceFailure, MsgReadFailed);
    default:
        return Fail(ceFailure, MsgReadFailed);
    }
}

int TCliSession::RunInfo() {
    if (!OnlyOptions(FOptions, {}))
        return ceUsage;
    const int code = ReadModuleInformation();
    if (code != ceOk)
        return code;
    WriteStoreJson(FModuleData, std::cout);
    FCommunicator.Close();
    return ceOk;
}

// Looks up one numeric option of the command. An option that was not given leaves value as it was
// and counts as success, so callers put the default there first. False means that a message has
// been written and the command should end with the usage code.
bool TCliSession::CommandOption(const std::string& name, double low, double high, double& value,
                                bool integer) {
    for (const auto& [optionName, text] : FOptions.CommandOptions) {
        if (optionName != name)
            continue;
        double parsed = 0;
        const char* end = text.data() + text.size();
        // Reads the number independently of the locale and without skipping blanks: "2,5" stops at
        // the comma and " 3" at once, and both are refused because the whole text must be used up.
        const auto r = std::from_chars(text.data(), end, parsed);
        const bool whole = parsed == std::floor(parsed);
        // The test for a finite number cannot be left to the bounds, since a NaN is neither below
        // low nor above high and would pass. Both bounds are themselves allowed. For a whole
        // number the value counts, not the spelling: "1e1" is taken as 10 and "2.5" is refused.
        if (r.ec != std::errc() || r.ptr != end || !std::isfinite(parsed) || (integer && !whole) ||
            parsed < low || parsed > high) {
            std::cerr << "baroskan-cli: --" << name << " must be "
                      << (integer ? "a whole number" : "a number") << " from " << JsonNumber(low)
                      << " to " << JsonNumber(high) << ", not '" << text << "'" << std::endl;
            return false;
        }
        // The loop goes on after this, so a repeated option is checked each time and the last one
        // stays: "--count 5 --count 8" gives 8, and a bad earlier one still fails.
        value = parsed;
    }
    return true;
}

namespace {

// Every command accepts only its own options: one meant for another command is a mistake the
// script should hear about, not an option silently ignored.
bool OnlyOptions(const TCliOptions& options, const std::set<std::string>& allowed) {
    // The first name outside the allowed set is reported and ends the check. Values are not looked
    // at, so a command still has to check those itself.
    for (const auto& option : options.CommandOptions) {
        if (!allowed.count(option.first)) {
            std::cerr << "baroskan-cli: " << options.Command << " has no option --" << option.first
                      << std::endl;
            return false;
        }
    }
    return true;
}

// What measure --correct asks for: the operation and its new coefficient, as the wizard's
// direct entry writes them (a zero offset in kPa, a slope without unit).
struct TMeasureCorrection {
    // The defaults are placeholders: CorrectionOptions sets both fields from the command line
    // before it hands the structure out.
    std::uint8_t Operation = coSlope;
    float Coefficient = 1.0f;
};

// There are three outcomes. With neither option given the result is true and correction stays
// empty; with both in order it is true and correction is filled; otherwise a message is written
// and the result is false. A caller must check the result first and then whether there is a
// correction.
bool CorrectionOptions(const TCliOptions& options, std::optional<TMeasureCorrection>& correction) {
    // Pointers rather than texts, so that an option given with an empty value differs from one
    // left out. They point into the options and are used within this call alone.
    const std::string* operation = nullptr;
    const std::string* coefficient = nullptr;
    for (const auto& [name, value] : options.CommandOptions) {
        if (name == "correct")
            operation = &value;
        else if (name == "coefficient")
            coefficient = &value;
    }
    if (!operation && !coefficient)
        return true;
    if (!operation || !coefficient) {
        std::cerr << "baroskan-cli: --correct and --coefficient go together" << std::endl;
        return false;
    }
    TMeasureCorrection c;
    if (*operation == "offset") {
        c.Operation = coZeroOffset;
    } else if (*operation == "slope") {
        c.Operation = coSlope;
    } else {
        std::cerr << "baroskan-cli: --correct must be offset or slope, not '" << *operation << "'"
                  << std::endl;
        return false;
    }
    const char* end = coefficient->data() + coefficient->size();
    // Read directly as a float, so a number too large for one, such as 1e50, is refused as out of
    // range here. The texts "inf" and "nan" do parse, which is why finiteness is tested
    // separately.
    const auto r = std::from_chars(coefficient->data(), end, c.Coefficient);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(c.Coefficient)) {
        std::cerr << "baroskan-cli: --coefficient must be a finite number, not '" << *coefficient
                  << "'" << std::endl;
        return false;
    }
    // Assigned at the very end, so a refused coefficient cannot leave a half-filled correction
    // behind.
    correction = c;
    return true;
}

// The module's device type must allow a user correction and offer the operation, as the
// wizard's list of operations does.
bool CorrectionOffered(const IDataGetter& moduleData, std::uint8_t operation) {
    const auto devType =
        static_cast<std::uint8_t>(moduleData.GetUnsigned("Module.GeneralInfo:DevType"));
    if (!LowBitsClear(devType))
        return false;
    std::vector<std::string> operations;
    FillCorrectionOperations(operations, devType);
    // The list of texts supplies the number of offered operations, and CorrectionOperationAt turns
    // a position into the operation. Both get the same device type, so the positions agree.
    for (int i = 0; i < int(operations.size()); ++i)
        if (CorrectionOperationAt(i, devType) == operation)
            return true;
    return false;
}

} // namespace

// The common start of measure and leaktest. The range goes in as typed, or negative for the
// module's current one, and comes out as an index below the number of ranges. When the range or
// the number of ranges is the trouble, the port is closed here before the code is returned.
int TCliSession::ConnectForRange(double& range) {
    const int read = ReadModuleInformation();
    if (read != ceOk)
        return read;
    const std::uint32_t ranges = FModuleData.GetUnsigned("Module.GeneralInfo:RangeNumber");
    // Nothing the caller typed is wrong: the module itself offers nothing to measure on.
    if (ranges == 0) {
        std::cerr << "baroskan-cli: the module reports no measuring ranges (sub-ranges); there is "
                     "nothing to measure on it"
                  << std::endl;
        FCommunicator.Close();
        return ceFailure;
    }
    // A negative range cannot have been typed, as the callers allow 0 and above, so it stands for
    // an option left out.
    if (range < 0)
        range = FModuleData.GetUnsigned("Module.GeneralInfo:CurrRangeIndex");
    // Indexes count from 0: a module with 3 ranges takes 0, 1 and 2, and 3 is refused. The
    // module's own current index goes through the same test.
    if (range >= ranges) {
        std::cerr << "baroskan-cli: --range must be below the module's " << ranges
                  << " ranges, not " << range << std::endl;
        FCommunicator.Close();
        return ceUsage;
    }
    return ceOk;
}

int TCliSession::RunMeasure() {
    if (!OnlyOptions(FOptions, {"range", "unit", "average", "count", "correct", "coefficient",
                                "reconnect-limit"}))
        return ceUsage;
    // These are the defaults that hold when an option is missing; CommandOption overwrites them
    // otherwise. The -1 for range is outside the permitted 0 to 255 and tells ConnectForRange to
    // use the module's current range.
    double unit = 0, average = 1, count = 10, range = -1, reconnectLimit = 0;
    if (!CommandOption("reconnect-limit", 0, MaxReconnectLimitS, reconnectLimit, false) ||
        !CommandOption("unit", 0, 9, unit, true) ||
        !CommandOption("average", 1, 10, average, true) ||
        !CommandOption("count", 1, 1e9, count, true) ||
        !CommandOption("range", 0, 255, range, true))
        return ceUsage;
    std::optional<TMeasureCorrection> correction;
    if (!CorrectionOptions(FOptions, correction))
        return ceUsage;
    // The password first, before anything is sent: as the window's wizard asks for it.
    TPropertiesManager settings;
    if (correction) {
        LoadAppSettings(settings);
        const auto typed = ReadSecretLine(ResString(TextPasswordPrompt) + " ");
        if (!typed || typed->empty())
            return Fail(ceFailure, MsgNoPassword);
        if (!PasswordMatches(UserPasswordRecord(settings), *typed))
            return Fail(ceFailure, MsgWrongPassword);
    }
    WatchStopSignals();
    const int read = ConnectForRange(range);
    if (read != ceOk)
        return read;
    // Asked as soon as the device type is known and before the measurement starts, so an operation
    // the module does not offer is refused with no correction requested of it.
    if (correction && !CorrectionOffered(FModuleData, correction->Operation)) {
        FCommunicator.Close();
        return Fail(ceFailure, MsgCorrectionUnsupported);
    }
    FModuleData.SetUnsigned("ModuleCheck.Config:ModRangeIndex", std::uint32_t(range));
    FModuleData.SetUnsigned("ModuleCheck.Config:PressUnits", std::uint32_t(unit));
    FModuleData.SetInt("ModuleCheck.Config:PressAverage", std::int32_t(average));
    // The additional status is printed just for device types whose three lowest bits are zero, and
    // is null for the others: 0x10 would show it, 0x11 would not.
    const bool hasAddStatus = (FModuleData.GetUnsigned("Module.GeneralInfo:DevType") & 0x07) == 0;

    TCheckProcess check(&FModuleData);
    // The module's constant from the settings; the built-in code when none (or no code) is set.
    check.SetUnlockCode(UnlockCodeSetting(settings, TModCmd128_UnlockDevice::DefaultUnlockCode));
    QEventLoop loop;
    long long readings = 0;
    // The correction is asked for at a sound reading (the process drops it otherwise), taken
    // at the next poll, and over when polling resumes after it or the module refused it.
    enum { csNone, csAsked, csRunning, csDone, csRefused } correctionState = csNone;
    TReconnectBudget reconnect;
    // Whole milliseconds from seconds: 0.5 becomes 500. A limit of 0 stays 0, which
    // AwaitPortReturn takes as not waiting at all.
    reconnect.LimitMs = std::llround(reconnectLimit * 1000.0);
    // One handler serves each start of the measurement. The count of readings and the state of the
    // correction live outside it, so they carry on across a lost port instead of beginning again.
    const TCheckProcess::EventHandler onEvent = [&](TCheckProcess& p, TProcessEvent,
                                                    std::uint32_t& mask, int notice) {
        if (correction && (correctionState == csNone || correctionState == csAsked)) {
            if (notice == TCheckProcess::ntBecameSound) {
                // Operation and coefficient must be in the store before the request, since the
                // process takes them from there. If the module becomes sound again while the state
                // is still csAsked, the request is repeated, as an earlier one may have been
                // dropped.
                FModuleData.SetUnsigned("ModuleCheck.UserCalibr.Data:OperationID",
                                        correction->Operation);
                FModuleData.SetExactFloat("ModuleCheck.UserCalibr.Data:NewCoefficient",
                                          correction->Coefficient);
                p.RequestUserCorrection();
                correctionState = csAsked;
            } else if (correctionState == csAsked && (mask & TCheckProcess::cbProcessStatus) &&
                       StoredText(FModuleData, "ModuleCheck.Data:ProcessStatus") ==
                           ResString(TextCorrectionStatus)) {
                correctionState = csRunning;
            }
        }
        if (notice == TCheckProcess::ntCorrectionFailed) {
            correctionState = csRefused;
            std::cerr << StoredText(FModuleData, "ModuleCheck.UserCalibr.Data:ErrorStatus")
                      << std::endl;
        } else if (correctionState == csRunning && (mask & TCheckProcess::cbChartPoint)) {
            // The first chart point after the correction's status means that polling has resumed,
            // and so that it is over. That same point is then printed as an ordinary reading just
            // below.
            correctionState = csDone;
            std::cerr << "baroskan-cli: the correction is done" << std::endl;
        }
        if (mask & TCheckProcess::cbChartPoint) {
            const IDataManager& s = FModuleData;
            // Ended with endl, not a bare line break, so that a script reading through a pipe gets
            // the line at once and not when a buffer fills.
            std::cout << "{\"time\": " << JsonString(NowText()) << ", \"pressure\": "
                      << JsonStoredFloat(s, "ModuleCheck.Data:CurrentPressure")
                      << ", \"unit\": " << int(unit)
                      << ", \"status\": " << s.GetUnsigned("ModuleCheck.Data:ModuleStatus")
                      << ", \"add_status\": "
                      << (hasAddStatus && s.IsSet("ModuleCheck.Data:ModuleAddStatus")
                              ? std::to_string(s.GetUnsigned("ModuleCheck.Data:ModuleAddStatus"))
                              : std::string("null"))
                      << ", \"state\": "
                      << JsonString(StoredText(s, "ModuleCheck.Data:ProcessStatus")) << "}"
                      << std::endl;
            ++readings;
            // Tells the budget that the line works again, so that a later loss gets the full limit
            // and not the remainder of this one.
            reconnect.Reading();
        }
        // As the stop button does: taken at the next tick, and not before a
        // correction asked for has had its outcome.
        const bool correctionOver =
            !correction || correctionState == csDone || correctionState == csRefused ||
            readings >= static_cast<long long>(count) + CorrectionGraceReadings;
        // Without a correction the stop is asked for at the reading that reaches the count. With
        // one, more lines than the count may be printed: for a count of 10 and no outcome, the
        // wait ends at reading 40. The request does not end the run at once, so the loop is left
        // when Running turns false.
        if (readings >= static_cast<long long>(count) && correctionOver)
            p.RequestStop();
        if (!p.Running())
            loop.quit();
    };
    // A port that vanishes and returns within the limit: the measurement starts again on it,
    // checking first that the module is the same; the readings count on.
    do {
        check.Start(ModuleAddress(), &FCommunicator, &FDeviceType->GetTransaction(), onEvent);
        // Turns the loop until the handler quits it. AwaitPortReturn then decides from the error
        // code whether the same check object is started once more.
        RunUntilEnded(check, loop);
    } while (
        AwaitPortReturn(check.ErrorCode() == TCheckProcess::ecCommError, reconnect, "measurement"));
    FCommunicator.Close();
    // A signal outranks the error code, so a run the user stopped does not end with a message
    // about the module.
    if (const int stopped = StoppedBySignal())
        return stopped;
    if (check.ErrorCode() != TCheckProcess::ecNone)
        return MeasurementFailure(check.ErrorCode());
    // The readings were taken, but the correction the user asked for did not happen. Ending with
    // success would let a script believe that the module had been corrected.
    if (correction && correctionState != csDone && correctionState != csRefused) {
        std::cerr << "baroskan-cli: the correction was not carried out: the module gave no "
                     "sound reading to start it from"
                  << std::endl;
        return ceFailure;
    }
    return correctionState == csRefused ? int(ceFailure) : int(ceOk);
}

// Writes the message itself when the answer is yes, so a caller must not add another. It reads the
// result of the last transaction, so it has to be asked before anything else is exchanged.
bool TCliSession::PortLost() {
    // The exchange that ended the run failed on the port itself (a device unplugged, a
    // pseudo-terminal whose other side went), not on what a module answered.
    const TTransactionResult result = FDeviceType->GetTransaction().Result();
    if (result != trPortError && result != trWriteError)
        return false;
    std::cerr << "baroskan-cli: the port " << FCommunicator.PortName()
              << " was lost during the run (the device was removed or stopped working); the "
                 "port is closed"
              << std::endl;
    return true;
}

// Returns true when the port is open again and the caller should start its run anew. False covers
// no loss of the port, no time left, a signal and a wait in vain; the caller then reports the end
// from its own error code or from the signal.
bool TCliSession::AwaitPortReturn(bool errorIsComm, TReconnectBudget& budget, const char* what) {
    if (!errorIsComm || budget.LimitMs <= 0 || !PortFailure(FDeviceType->GetTransaction().Result()))
        return false;
    const auto now = std::chrono::steady_clock::now();
    // Set at the first loss and kept until a reading comes. A port that returns and goes again
    // without one continues the same countdown, so a flickering adapter cannot stretch the limit
    // without end.
    if (!budget.LostAt)
        budget.LostAt = now;
    // With a limit of 30000 ms and a loss 12 s ago, 18000 ms are left. The steady clock is used
    // because a change of the system time must not lengthen or shorten the wait.
    const std::int64_t leftMs =
        budget.LimitMs -
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *budget.LostAt).count();
    if (leftMs <= 0)
        return false;
    if (FStopSignals && FStopSignals->Received() != 0)
        return false;
    // The worker holds the failed port: closed, the same name (or link) is opened afresh.
    FCommunicator.Close();
    std::cerr << "baroskan-cli: the port " << FCommunicator.PortName()
              << " was lost (the device was removed or stopped working); waiting up to "
              << JsonNumber(double(leftMs) / 1000.0) << " s for it to return" << std::endl;
    // A quarter of a second between tries: a port back is taken up soon, the limit kept closely.
    TPortReturnWait wait(nullptr, nullptr, 250);
    QEventLoop loop;
    bool returned = false;
    wait.Start([this] { return FCommunicator.Open(); }, leftMs,
               [&](TPortReturnWait::TOutcome outcome) {
                   returned = outcome == TPortReturnWait::TOutcome::Returned;
                   loop.quit();
               });
    // While the port is awaited, a stop signal has to end this wait and this loop. The function
    // refers to local variables, so it is emptied again before they go out of scope; a signal
    // coming later would otherwise reach objects that no longer exist.
    FStopRunning = [&] {
        wait.Cancel();
        loop.quit();
    };
    // The wait may have been settled within Start already. Its quit would then have come before
    // exec and been lost, so the loop is entered just while something is still awaited.
    if (wait.Waiting())
        loop.exec();
    FStopRunning = nullptr;
    if (!returned) {
        wait.Cancel();
        return false;
    }
    std::cerr << "baroskan-cli: the port " << FCommunicator.PortName() << " is back; the " << what
              << " goes on" << std::endl;
    return true;
}

// Turns the error code of a finished check into the message and exit code. The port is considered
// for a communication error alone, because for the other codes the last transaction does not
// explain the end.
int TCliSession::MeasurementFailure(std::uint8_t checkErrorCode) {
    if (checkErrorCode == TCheckProcess::ecCommError && PortLost())
        return ceFailure;
    switch (checkErrorCode) {
    case TCheckProcess::ecNoReply:
        return Fail(ceNoReply, MsgNotConnected);
    case TCheckProcess::ecWrongModule:
        return Fail(ceFaultyOrOtherModule, MsgOtherModule);
    default:
        return Fail(ceFailure, MsgReceiveFailed);
    }
}

int TCliSession::RunLeakTest() {
    if (!OnlyOptions(FOptions, {"range", "average", "delay", "time", "limit", "wait-limit"}))
        return ceUsage;
    // For the wait limit, -1 means that the option was left out. It cannot be typed, so it stays
    // distinct from a typed 0, which is refused below.
    double average = 1, delay = 0, time = 2, limit = 0.1, range = -1, waitLimit = -1;
    if (!CommandOption("average", 1, 10, average, true) ||
        !CommandOption("delay", 0, 10, delay, true) || !CommandOption("time", 1, 60, time, true) ||
        !CommandOption("limit", 0, 1e6, limit, false) ||
        !CommandOption("range", 0, 255, range, true) ||
        !CommandOption("wait-limit", 0, 1440, waitLimit, false))
        return ceUsage;
    // CommandOption's bounds include 0, so the limit's own rule, above zero, needs this second
    // test.
    if (!(limit > 0)) {
        std::cerr << "baroskan-cli: " << ResString(2204) << std::endl;
        return ceUsage;
    }
    // Fractions of a minute are allowed (scripts and tests wait seconds), but at least one
    // millisecond: no limit at all is what leaving the option out means.
    const std::int64_t waitLimitMs =
        waitLimit < 0 ? 0 : std::max<std::int64_t>(1, std::llround(waitLimit * 60000.0));
    // The line above has already raised a typed 0 to 1 ms, which would end the test almost at
    // once, so it is turned down here. A limit such as 0.5 has become 30000 ms, and one left out
    // remains 0, no limit.
    if (waitLimit == 0) {
        std::cerr << "baroskan-cli: --wait-limit must be above 0 minutes; leave it out to wait "
                     "without a limit"
                  << std::endl;
        return ceUsage;
    }
    WatchStopSignals();
    const int read = ConnectForRange(range);
    if (read != ceOk)
        return read;
    // The settings go into the store before the process is started on it. The test time and leak
    // limit are read from there once more at the end, when the verdict is worked out again for the
    // exit code.
    FModuleData.SetUnsigned("HermeticityTest.Config:ModRangeIndex", std::uint32_t(range));
    FModuleData.SetInt("HermeticityTest.Config:PressAverage", std::int32_t(average));
    FModuleData.SetInt("HermeticityTest.Config:StartDelay", std::int32_t(delay));
    FModuleData.SetInt("HermeticityTest.Config:TestTime", std::int32_t(time));
    FModuleData.SetFloat("HermeticityTest.Config:LeakLimit", float(limit));

    THermeticityTestProcess test(&FModuleData);
    test.SetWaitLimitMs(waitLimitMs);
    QEventLoop loop;
    std::string lastStatus;
    test.Start(
        ModuleAddress(), &FCommunicator, &FDeviceType->GetTransaction(),
        [&](THermeticityTestProcess& p, TProcessEvent, std::uint32_t& mask, int notice) {
            // The process waits for an operator to confirm the start. There is nobody to ask here,
            // so the confirmation is given as soon as the wait is announced; without it the test
            // would not begin.
            if (notice == THermeticityTestProcess::ntWaitTestStart)
                p.RequestTestStart();
            const IDataManager& s = FModuleData;
            // A wait that goes on (the module's start-up) shows on the terminal as what it is.
            if (mask & THermeticityTestProcess::cmStatus) {
                const std::string status = StoredText(s, "HermeticityTest.Data:ProcessStatus");
                // The status comes with many reports, and comparing it with the last one shown
                // keeps standard error to one line per change. Standard output still gets its
                // object for each report, changed or not.
                if (status != lastStatus) {
                    lastStatus = status;
                    std::cerr << status << std::endl;
                }
            }
            std::cout << "{\"time\": " << JsonString(NowText()) << ", \"left\": "
                      << JsonString(StoredText(s, "HermeticityTest.Data:TimeLeft"))
                      << ", \"start\": " << JsonStoredFloat(s, "HermeticityTest.Data:StartPressure")
                      << ", \"current\": "
                      << JsonStoredFloat(s, "HermeticityTest.Data:CurrentPressure")
                      << ", \"delta\": " << JsonStoredFloat(s, "HermeticityTest.Data:PressureDelta")
                      << ", \"unit\": "
                      << (s.IsSet("HermeticityTest.Data:PressureUnits")
                              ? std::to_string(s.GetUnsigned("HermeticityTest.Data:PressureUnits"))
                              : std::string("null"))
                      << ", \"status\": "
                      << JsonString(StoredText(s, "HermeticityTest.Data:ProcessStatus")) << "}"
                      << std::endl;
            if (!p.Running())
                loop.quit();
        });
    RunUntilEnded(test, loop);
    FCommunicator.Close();
    const std::string status = StoredText(FModuleData, "HermeticityTest.Data:ProcessStatus");
    // The last line of standard output is plain text, not JSON, so a script that parses the lines
    // has to treat it separately. It is printed before the outcome is judged, and so after a stop
    // or a failure too.
    std::cout << status << std::endl;
    // Only a stop leaves the error code at 0; a run that ended otherwise before the stop was
    // taken keeps its own outcome.
    if (test.ErrorCode() == THermeticityTestProcess::ecNone)
        if (const int stopped = StoppedBySignal())
            return stopped;
    switch (test.ErrorCode()) {
    case THermeticityTestProcess::ecDone: {
        // The same judgement from the same stored figures the process wrote its verdict from.
        const TLeakVerdict verdict =
            LeakVerdict(float(FModuleData.GetFloat("HermeticityTest.Data:StartPressure")),
                        float(FModuleData.GetFloat("HermeticityTest.Data:CurrentPressure")),
                        FModuleData.GetInt("HermeticityTest.Config:TestTime"),
                        float(FModuleData.GetFloat("HermeticityTest.Config:LeakLimit")));
        // The verdict carries the number of its text, and 2058 is the one that counts as a leak
        // above the limit. Other verdicts give 0, so a change to the numbering in LeakVerdict has
        // to be followed here.
        return verdict.TextId == 2058 ? int(ceLeakAboveLimit) : int(ceOk);
    }
    case THermeticityTestProcess::ecNoReply:
        return Fail(ceNoReply, MsgNotConnected);
    case THermeticityTestProcess::ecFaulty:
        return Fail(ceFaultyOrOtherModule, MsgFaulty);
    case THermeticityTestProcess::ecRestarted:
        return Fail(ceRestarted, MsgRestarted);
    case THermeticityTestProcess::ecSerialMismatch:
        return Fail(ceOtherModule, MsgOtherModule);
    case THermeticityTestProcess::ecStartPressureUnusable:
        return Fail(ceStartPressureUnusable, MsgStartPressureUnusable);
    case THermeticityTestProcess::ecCommError:
        if (PortLost())
            return ceFailure;
        return Fail(ceFailure, MsgReceiveFailed);
    case THermeticityTestProcess::ecWaitLimit:
        std::cerr << "baroskan-cli: the test had not begun after the wait limit of "
                  << JsonNumber(waitLimit) << " min" << std::endl;
        return ceWaitLimit;
    default:
        return Fail(ceFailure, MsgReceiveFailed);
    }
}

// Asks twice and stores a record made from the password, not the password itself. Nothing is
// written until both entries agree, so each refusal leaves the earlier password in force.
int TCliSession::RunPassword() {
    if (!FOptions.CommandOptions.empty()) {
        std::cerr << "baroskan-cli: password takes no options" << std::endl;
        return ceUsage;
    }
    // A refusal is what the operator typed, as unlock-code's is: a usage error.
    const auto first = ReadSecretLine("baroskan-cli: new password of the user correction: ");
    // No line at all, as when the input has ended, and an empty line are treated alike.
    if (!first || first->empty()) {
        std::cerr << ResString(2207) << std::endl;
        return ceUsage;
    }
    // A NUL byte ends the text wherever it is read as one (the wizard's entry field): such a
    // password could never be typed again.
    if (first->find('\0') != std::string::npos) {
        std::cerr << "baroskan-cli: the password must not hold NUL bytes; it is unchanged"
                  << std::endl;
        return ceUsage;
    }
    const auto second = ReadSecretLine("baroskan-cli: the same password again: ");
    if (!second || *second != *first) {
        std::cerr << "baroskan-cli: the two entries differ; the password is unchanged" << std::endl;
        return ceUsage;
    }
    std::string why;
    // On failure the reason is returned in why and printed, so the user can tell a full disk from
    // a file that may not be written.
    if (!StoreUserPasswordRecord(MakePasswordRecord(*first), &why)) {
        std::cerr << "baroskan-cli: the settings could not be written (" << why
                  << "); the password is unchanged" << std::endl;
        return ceFailure;
    }
    std::cerr << "baroskan-cli: the password is set" << std::endl;
    return ceOk;
}

int TCliSession::RunUnlockCode() {
    if (!FOptions.CommandOptions.empty()) {
        std::cerr << "baroskan-cli: unlock-code takes no options" << std::endl;
        return ceUsage;
    }
    const auto typed = ReadLine("Unlock code of the modules (8 hex digits): ");
    // An ended input becomes an empty text, which is then refused like any other text that is not
    // a code.
    std::string text = typed.value_or(std::string());
    const auto first = text.find_first_not_of(" \t");
    // Blanks and tabs around the code are cut off, as they easily come along when it is pasted. A
    // text of blanks alone must be handled apart, because substr would throw for a start position
    // that was not found.
    text = first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const std::optional<std::uint32_t> code = ParseUnlockCode(text);
    if (!code) {
        std::cerr << "baroskan-cli: the unlock code must be exactly 8 hexadecimal digits "
                     "(0-9, A-F); it is unchanged"
                  << std::endl;
        return ceUsage;
    }
    std::string why;
    if (!StoreUnlockCode(*code, &why)) {
        std::cerr << "baroskan-cli: the settings could not be written (" << why
                  << "); the unlock code is unchanged" << std::endl;
        return ceFailure;
    }
    // The code is shown as stored and not as typed, so the user can compare it with the one
    // intended.
    std::cerr << "baroskan-cli: the unlock code is set to " << UnlockCodeText(*code) << std::endl;
    return ceOk;
}
