#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asked for. Parsing never exits the program: errors come back as a
// message, and the caller exits with the usage code.
struct TCliOptions {
    int DeviceIndex = 2; // velton04
    std::optional<std::string> Port;
    std::optional<std::string> Baud;
    std::optional<int> Address;
    std::string Scenario = "demo"; // simulated line of --port SIM
    bool Trace = false;
    bool Help = false;
    std::string Command;
    // Options of the measuring commands, as given (validated by those commands); a switch
    // (--falling, --as-left) comes with an empty value.
    std::vector<std::pair<std::string, std::string>> CommandOptions;
    // Arguments of the command that are no options (protocol's ID), as given.
    std::vector<std::string> CommandArguments;
};

struct TCliParseResult {
    TCliOptions Options;
    std::string Error; // empty when the command line was understood
};

TCliParseResult ParseCliArguments(const std::vector<std::string>& arguments);

// Whether the command renders a protocol (protocol --pdf, verify --pdf, arshin-export): only
// then does the program need a window system, an offscreen one on a server.
bool CliRendersProtocol(const TCliOptions& options);

// Device names of --device, in the order of the device list.
const std::vector<std::string>& CliDeviceNames();

std::string CliHelpText();

// --reconnect-limit of measure and verify: the longest wait, in seconds, for a lost port's
// return (a day; 0, the default, waits not at all).
inline constexpr double MaxReconnectLimitS = 86400;

// Exit codes: a contract for scripts.
enum TCliExit : int {
    ceOk = 0,
    cePortNotOpened = 2,
    ceNoReply = 3,
    ceFailure = 4,
    ceLeakAboveLimit = 5,
    ceVerificationFailed = 5,
    ceFaultyOrOtherModule = 6,
    ceRestarted = 7,
    ceOtherModule = 8,
    ceStartPressureUnusable = 9,
    ceWaitLimit = 10,
    ceInputEnded = 11,             // verify: stdin ended before the last point had its reference
    ceHistoryUnavailable = 12,     // history, protocol: the history cannot be opened or read
    ceNoSuchVerification = 13,     // protocol: the history holds no verification of that ID
    ceVerificationIncomplete = 14, // verify: the run ended with a plan point skipped
    ceExportIncomplete = 15,       // arshin-export: a verification lacks facts; nothing written
    ceControllerFailed = 16,       // verify: the pressure controller failed, or its vent
                                   // was not confirmed
    ceUsage = 64,
    // Stopped by a signal: this plus its number, as a shell reports a signal (130 for SIGINT,
    // 143 for SIGTERM).
    ceStoppedBySignal = 128,
};
