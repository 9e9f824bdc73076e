/*
 * Turns the program's arguments into a TCliOptions and holds the help text that describes them.
 * ParseCliArguments walks the arguments once from left to right: options of the line and the
 * device are checked and stored at once, while those after the command name are stored as texts
 * for the command to judge. The first mistake ends the walk with a message in Error, and the
 * options gathered by then are incomplete, so a caller must look at Error before it uses them.
 * CliRendersProtocol then answers from the parsed result whether a protocol will be drawn. No
 * device or history is touched here.
 */
#include "cli/CliOptions.h"

#include "cli/VerifyAdminOptions.h"

#include <cstdlib>

// The position in this list is the device index itself: ParseCliArguments stores it as
// DeviceIndex, and TCliSession hands that to CreateDeviceType. Reordering the names would
// therefore select other devices without any error, and would also change what the default index 2
// means.
const std::vector<std::string>& CliDeviceNames() {
    // Built at the first call and kept until the program ends, so the reference returned stays
    // good for callers that hold it.
    static const std::vector<std::string> names{"controller", "velton02", "velton04"};
    return names;
}

namespace {

// Reads a whole decimal number and leaves value untouched on failure. Leading blanks and a plus
// sign pass, as strtol skips them, so " 7" and "+7" both give 7, while "7x", "0x10" and "1.5" are
// refused because characters remain after the digits.
bool ParseInt(const std::string& text, int& value) {
    // An empty text has to be caught here: strtol would stop at its terminating zero at once, the
    // test for leftover characters would pass, and the result would be a valid-looking 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The leftover test also covers a text without digits, as strtol then leaves end at the start.
    // The bounds keep the later cast to int from losing bits where long is wider: 4294967297 would
    // otherwise come out as 1.
    if (*end != '\0' || v < -2147483647L || v > 2147483647L)
        return false;
    value = static_cast<int>(v);
    return true;
}

// A name has to stand here to be accepted and needs a branch in TCliSession::Run to do something.
// Added here alone, it parses and then ends in Run's unknown command message with the usage code.
const std::vector<std::string>& KnownCommands() {
    static const std::vector<std::string> commands{
        "ports",    "search",      "info",    "measure",  "leaktest",  "verify",
        "password", "unlock-code", "history", "protocol", "standards", "arshin-export"};
    return commands;
}

// Command options that are switches: they take no value, so the next argument stays an
// argument of its own.
bool IsCommandFlag(const std::string& name) {
    // The parser has to know switches before the command sees them, since this decides whether the
    // next argument is swallowed. Were "falling" absent here, "verify --falling --points 5" would
    // store "--points" as the value of falling and then stumble over the 5. A new switch of any
    // command belongs in this list.
    return name == "falling" || name == "as-left" || name == "again" || name == "sync";
}

} // namespace

// The position of the command name matters. The options handled by name below work on either side
// of it, but a command's own options are recognised after it alone: "measure --count 3" is
// understood, "--count 3 measure" ends as an unknown option.
TCliParseResult ParseCliArguments(const std::vector<std::string>& arguments) {
    TCliParseResult r;
    TCliOptions& o = r.Options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A copy, because the name is cut off at the equals sign below and the caller's list must
        // stay as it is. From there on arg holds the name alone, which is also what the error
        // messages quote.
        std::string arg = arguments[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            // The first equals sign divides name and value, so a value may contain more of them:
            // "--out=a=b" gives the name "--out" and the value "a=b". Arguments that do not begin
            // with two dashes are left whole, so a file or port name with an equals sign is not
            // torn apart.
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                // Kept apart from the value because "--port=" has a value, an empty one. Judged by
                // the text alone it would look like an option without a value, and the next
                // argument would be taken in its place.
                hasInlineValue = true;
            }
        }
        // Gives the value of the current option from either spelling, "--port=SIM" or "--port
        // SIM". It captures the loop index by reference and moves it on in the second case, so it
        // may be called once per option: a second call would eat another argument. On failure the
        // message is already in r.Error and the caller just returns r.
        const auto takeValue = [&](std::string& out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= arguments.size()) {
                r.Error = "option " + arg + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, a leading dash included. That is
            // what lets "--temperature -5" through; the price is that "--port --trace" names a
            // port called "--trace".
            out = arguments[++i];
            return true;
        };
        // These names are compared before the branch for command options, so they keep their
        // meaning after the command too: "measure --port SIM" sets the line's port. A command can
        // therefore have no option of its own called port, baud, address, device, scenario, trace
        // or help.
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a mistake later in the line is still reported. The
            // flag's effect in this function is at the end, where it excuses a missing command.
            o.Help = true;
        } else if (arg == "--trace") {
            o.Trace = true;
        } else if (arg == "--device") {
            std::string v;
            if (!takeValue(v))
                return r;
            const auto& names = CliDeviceNames();
            // The default index 2 has to be wiped before the search; otherwise an unknown name
            // would leave it in place and quietly select velton04. Names are compared exactly, so
            // "velton02" gives 1 and "Velton02" is refused. When the option is repeated, the last
            // one counts.
            o.DeviceIndex = -1;
            for (std::size_t k = 0; k < names.size(); ++k)
                if (names[k] == v)
                    o.DeviceIndex = int(k);
            if (o.DeviceIndex < 0) {
                r.Error = "unknown device '" + v + "' (controller, velton02 or velton04)";
                return r;
            }
        } else if (arg == "--port") {
            std::string v;
            if (!takeValue(v))
                return r;
            // An empty name is refused because Port would then count as given: TCliSession would
            // take the empty text instead of the port remembered in the settings. A script whose
            // variable is unset hears of it here.
            if (v.empty()) {
                r.Error = "--port needs a port name or path";
                return r;
            }
            o.Port = v;
        } else if (arg == "--baud") {
            std::string v;
            if (!takeValue(v))
                return r;
            // Stored without a check, since which speeds exist depends on the device, and --device
            // may still follow. While it is not given, TCliSession uses the default speed of the
            // chosen device.
            o.Baud = v;
        } else if (arg == "--address") {
            std::string v;
            int a = 0;
            if (!takeValue(v))
                return r;
            // The bounds are those of one byte, to which TCliSession::ModuleAddress narrows the
            // number. Without them 256 would become address 0 and talk to a different module than
            // the one asked for.
            if (!ParseInt(v, a) || a < 0 || a > 255) {
                r.Error = "--address needs a number from 0 to 255, not '" + v + "'";
                return r;
            }
            o.Address = a;
        } else if (arg == "--scenario") {
            // Written straight into the option, as a failing takeValue leaves its target alone and
            // the default "demo" stays. Whether the scenario exists is found out by the session's
            // constructor, and just when the port is the simulated one.
            if (!takeValue(o.Scenario))
                return r;
        } else if (arg.rfind("--", 0) == 0 && !o.Command.empty()) {
            // Options of the command itself; the command checks names and values.
            const std::string name = arg.substr(2);
            // An unknown name counts as an option with a value, because the parser does not know
            // what the command accepts. So "measure --foo" fails here for want of a value, while
            // "measure --foo 1" gets through and is refused by the command's own check of names.
            if (IsCommandFlag(name)) {
                // A value on a switch is refused rather than dropped: "--falling=no" would
                // otherwise turn falling on, the opposite of what was typed.
                if (hasInlineValue) {
                    r.Error = "option " + arg + " takes no value";
                    return r;
                }
                o.CommandOptions.emplace_back(name, std::string());
                continue;
            }
            std::string v;
            if (!takeValue(v))
                return r;
            // Appended, not replaced: repeated options stay as separate entries in the order
            // typed, so "--id 3 --id 5" reaches the command as two. What a repetition means is up
            // to the reader of the list; TCliSession::CommandOption, for one, lets the last value
            // win.
            o.CommandOptions.emplace_back(name, v);
        } else if (arg.rfind("-", 0) == 0) {
            // Two kinds of argument end here: those with a single dash other than -h, and those
            // with two dashes that come before the command. It stands ahead of the branches for
            // plain arguments, so "protocol -5" is an unknown option and not an ID.
            r.Error = "unknown option " + arg;
            return r;
        } else if (o.Command.empty()) {
            // The first plain argument becomes the command, and from here on the branch for
            // command options is open. An unknown name is stored as well, but the error returned
            // just below keeps it from being run.
            o.Command = arg;
            bool known = false;
            for (const auto& c : KnownCommands())
                known = known || c == arg;
            if (!known) {
                r.Error = "unknown command '" + arg + "'";
                return r;
            }
        } else if (o.Command == "protocol" || o.Command == "standards") {
            // Its ID, or standards' "add"; the command checks how many and what they are.
            o.CommandArguments.push_back(arg);
        } else {
            // Reached by a second plain argument of a command that takes none, such as "measure
            // 5". Refusing it catches a forgotten option name, which would otherwise leave the
            // command running with its defaults.
            r.Error = "unexpected argument '" + arg + "'";
            return r;
        }
    }
    // Checked after the loop because the command may be the last argument. "baroskan-cli --help"
    // passes with an empty Command, so a caller has to deal with Help before it runs anything.
    if (!o.Help && o.Command.empty())
        r.Error = "no command given";
    return r;
}

// Works on the parsed options without opening anything, so it can be asked before the application
// object is chosen. It has to stay in step with the commands: one that draws a protocol while this
// says false would run without the window system it needs.
bool CliRendersProtocol(const TCliOptions& options) {
    // Every result of the Fund's files carries its protocol.
    if (options.Command == "arshin-export")
        return true;
    // For any other command a "pdf" option does not count, as the parser stores unknown names too
    // and leaves it to the command to refuse them.
    if (options.Command != "verify" && options.Command != "protocol")
        return false;
    // The presence of the option decides, not its value: "protocol 7 --pdf a.pdf" gives true,
    // "protocol 7 --json a.json" gives false and so needs no window system.
    for (const auto& option : options.CommandOptions)
        if (option.first == "pdf")
            return true;
    return false;
}

// The limits, defaults and exit codes in this text are typed by hand and nothing ties them to the
// code. A change to the bounds in TCliSession's CommandOption calls, to MaxReconnectLimitS or to
// TCliExit has to be repeated here; for instance, "averaged 1..10" mirrors the bounds 1 and 10 in
// RunMeasure.
std::string CliHelpText() {
    // Raw literals, so line breaks, blanks and quotation marks appear as they stand and nothing is
    // escaped. A closing parenthesis directly followed by a double quote would end the literal, so
    // the text must avoid that pair. It comes in two pieces so that the text of
    // VerifyAdminHelpText falls between verify and history.
    return R"(Usage: baroskan-cli [--device controller|velton02|velton04] [--port NAME|PATH]
                    [--baud TEXT] [--address N] [--scenario NAME|FILE] [--trace] COMMAND

Talks to a pressure module of the RANVIK-Velton series the way the program's window does.

Commands (ports, search, info and password take no options of their own; history and
protocol do not use the port):
  ports    the serial ports of the system, one name per line, sorted
  search   the modules that answer: one line each, its address, a tab, its place text
  info     reads the module information and prints the module data store as one JSON
           object (keys in the store's order, values as the stored texts); progress
           percentages go to stderr
  measure  [--range R] [--unit U] [--average A] [--count K] [--reconnect-limit S]
           [--correct offset|slope --coefficient C]
           reads the module information, then measures as the measurement tab does and
           prints one JSON object per reading: {"time", "pressure" (number or null),
           "unit", "status", "add_status" (number or null), "state"}; stops after K
           readings. R: the module's range index counted from 0 (default: its current
           range), U: unit code 0..9 (default 0, kPa), A: readings averaged 1..10
           (default 1), K: 1 or more (default 10). With --correct it first asks for the
           password of the user correction (as the window does), and at the first sound
           reading sets the range's zero offset (C in kPa) or slope (C) as the correction
           wizard's direct entry does; the module judges C. The outcome goes to stderr,
           a refusal exits with 4. A module with a family code is unlocked first with the
           code set by unlock-code
  leaktest [--range R] [--average A] [--delay D] [--time T] [--limit L] [--wait-limit W]
           reads the module information, then runs the leak test, confirming its start as
           soon as it waits for it; prints one JSON object per report {"time", "left",
           "start", "current", "delta" (numbers or null), "unit", "status"} and the final
           status text as its last line; each new status text also goes to stderr, one
           line each. D: start delay 0..10 min (default 0), T: test time 1..60 min
           (default 2), L: permitted leak in %/min, above 0 (default 0.1), W: the longest
           the module's start-up and the first reading may take before the test begins,
           in minutes above 0 up to 1440, fractions allowed (default: no limit)

  verify   [--range R] [--points N | --at P1,P2,...] [--falling] [--readings K]
           [--permissible E[%|UNIT]] [--settle-limit S] [--as-left] [--json-out FILE]
           [--pdf FILE] [--operator NAME] [--temperature C] [--humidity PCT]
           [--atmospheric KPA] [--reconnect-limit S]
           [--controller PROFILE (--controller-port PORT | --controller-host HOST:PORT)]
           reads the module information, measures as measure does (one reading a second,
           in the range's unit) and verifies range R (default: the module's current
           range) point by point, by the window's rules. For each point it prints a
           request {"point" (1-based), "of", "nominal", "falling", "unit"} and reads the
           reference value as one line from stdin once the pressure is set (an empty line:
           the nominal; a decimal comma is accepted). A line that is no number, or a value
           outside the range widened by a tenth of its span or more than a tenth of the
           span from the nominal, is refused on stderr and the point is asked again. From
           that line on it waits until the last K readings settle (their spread within a
           tenth of the permissible error; with K = 1 nothing counts as settled), at most
           S seconds (default 60, fractions allowed, up to 3600: the point is recorded at
           the last reading before S), and then prints the point's result {"point",
           "nominal", "falling", "skipped", "reference", "reading" (mean of the last K
           readings, each the value the module sent), "spread", "readings", "settled",
           "error" (reading - reference), "reducedError" (% of the span), "permissible",
           "pass", "unit"}; a point that has not settled by then is recorded with
           "settled": false, one without any sound reading is skipped. A faulty, starting
           or unreliable reading records nothing and drops the readings gathered. A run
           that ends with a recorded point, however it ends, closes with its verdict line
           {"verdict" ("Годен", "Не годен", or "Не завершена" while a point is skipped or
           missing), "pass", "complete", "stage" ("asFound" or "asLeft"), "stageText",
           "points", "planPoints", "failedPoints", "skippedPoints", "unsettledPoints",
           "worstPoint", "variations" [{"nominal", "rising", "falling" (the readings),
           "risingError", "fallingError", "variation" (the difference of the two errors),
           "pass"}], "permissible", "unit"}. An error or a variation passes when, rounded
           half away from zero to the decimals of the run's figures (enough for a tenth of
           the permissible error, never fewer than the limit's own), it is at most the
           permissible error. N: 2..21 points spread evenly from the lower to the upper
           limit (default 5); --at: 1..21 different nominals in the range's unit, each
           within the range; --falling: back down through the same nominals as well (the
           top once); K: readings averaged per point 1..30 (default 5); E: the permissible
           error, above 0, in % of the span, in a unit (kPa, MPa, Pa, bar, mbar, kgf/m2,
           kgf/cm2, mmH2O, mmHg, psi, or the window's unit names) or bare in the range's
           unit (default: the module's own accuracy); --as-left: the run after a
           correction ("as found" otherwise). An as-left run joins the as-found run stored
           for the same module and range within the last day, as the window's does; a run
           of a stage the stored verification holds already begins a new one. FILE: the
           verification as JSON (schema version 3), written only when every point has been
           taken and one recorded, replacing the file whole. On --port SIM the simulated
           line is set to each nominal as it is asked for, and vented at the end, as the
           window's demo mode does.
           --controller: the laboratory's pressure controller (pace, cpc, 6270a or ppc4)
           on a serial port or at HOST:PORT over TCP sets each point and is its reference:
           stdin is not read, each request only says which point is being set, its
           readings count once the controller reports the pressure in limits, and the
           point is recorded by itself as they settle, against the mean of what the
           controller measured over the same readings. The controller's *IDN? is the
           reference instrument unless the settings name one. Its line is vented at the
           end of the run however it ended (exit code 16 when that is not confirmed).
           --pdf: the protocol of the verification (A4, Russian), written like the JSON
           only when every point has been taken; a file that cannot be created is a usage
           error before anything is sent. NAME: who verifies, one line of at most 100
           characters (default: the operator the window remembered, [Verification]
           Operator in the settings). The conditions, a decimal comma accepted: C the
           temperature in degrees Celsius from -50 to 60, PCT the relative humidity from
           0 to 100 %, KPA the atmospheric pressure from 50 to 120 kPa (the window's
           limits). The organisation and the reference instrument come from the settings
           ([Verification] Organisation, ReferenceName, ReferenceSerial,
           ReferenceCertificate, ReferenceUncertainty). Every run that ends with a recorded
           point, an incomplete one too, is saved to the history; a history that cannot be
           opened or written gives a warning on stderr, and the run, its files and its exit
           code go on as without it. A laboratory's shared database that cannot take it
           (out of reach, the login refused) has it kept in history-waiting.sqlite beside
           the history file until it is sent (see history --sync)
)" + VerifyAdminHelpText() +
           R"(
  history  [--serial S]
           the stored verifications, newest first, one JSON object per line: {"id",
           "serial", "kind", "type", "name", "started" (local time as in the JSON:
           2026-12-15T10:01:00.000), "rangeIndex" (from 0), "stages" (["asFound",
           "asLeft"] as made), "complete", "pass" (the final run's: as left when there is
           one), "operator", and from a laboratory's shared database "bench" (the bench
           that made it)}; S: only the module with this serial number. An empty history
           prints nothing; a path where no history is, a damaged file or one that cannot
           be read is an error (12), and nothing is made or moved there. history and
           protocol only read: they work on read-only media, on a full disk and while
           another program writes
  history  --copy-to postgresql://[user@]host[:port]/database
           copies the bench's history file (verifications, the register of standards,
           the export marks) into a laboratory's shared database, as one JSON line
           {"copied", "present", "standards", "refused"}; run again, it stores nothing
           twice. A verification whose protocol number the database gives another is
           not copied and named on stderr (exit 4); a database that cannot be reached or
           written stops the copy (12), and a second run goes on from there
  history  --sync
           sends the verifications the shared database could not take (kept meanwhile in
           history-waiting.sqlite beside the history file) to it, as one JSON line {"sent",
           "refused", "waiting"}; each that still waits is named on stderr. A verification
           sent replaces the earlier state of its record there, never stands beside it.
           Nothing waits: {"sent": 0, ...}. The database out of reach: 12; one refused
           (its record is another bench's, its number another's): 4; verify sends them too
           when it starts
  protocol ID [--pdf FILE] [--json FILE]
           renders the stored verification ID (as history lists it) again: --pdf its
           protocol, --json its JSON; at least one of them. A file that cannot be created
           is a usage error
  standards [add --name TEXT --type TEXT --category standard|instrument|type
           --number TEXT [--serial TEXT] [--rank TEXT] --certificate TEXT
           --valid-until YYYY-MM-DD]
           the register of reference standards kept in the history, one JSON object per
           line: {"id", "name", "type", "category", "number", "serial", "rank",
           "certificate", "validUntil" (YYYY-MM-DD), "valid" (its verification is valid
           today)}; add stores one entry and prints it. The category says how the Fund
           knows it: standard, a standard of a unit by its registration number
           (3.2.ВЮМ.0023.2019); instrument, an instrument used as a standard by its number
           (60661.15.3Р.00535679, the rank's Р in Cyrillic); type, an instrument of an
           approved type by the type's number in the register (88888-21) and its serial
           number. An entry that lacks something is refused with the window's message
  arshin-export [--from DATE] [--to DATE] [--id N ...] [--again] --out FOLDER
           [--max-bytes B]
           writes the stored verifications for the Fund's («Аршин») bulk upload: XML
           files of at most B bytes (default and at most 5000000) named
           arshin-<date>-<time>_001.xml, ..., each a complete application of whole
           results, each result with its PDF protocol; prints one JSON object per file
           {"file", "results", "ids"}. DATE: YYYY-MM-DD, the days of the verifications
           (both inclusive); --id: only these (each --id once per verification). Only
           the verifications not exported yet are taken, unless --again; the history
           remembers which went into which file. When a verification lacks what the Fund
           needs (the conditions, the owner, the standards, ...), nothing is written and
           stderr says what each lacks (exit 15)

  Output files (--json-out, --pdf, --json) are written whole or not at all: an earlier
  file under the name stays as it was when writing fails (a full disk: exit 4). A device
  or FIFO is written to as such (a FIFO that no program reads is refused); the history
  and the settings file are never written over (a usage error).

  The history is the file named by BAROSKAN_HISTORY_FILE, else history.sqlite in the
  program's data folder (~/.local/share/Baroskan on Linux), shared with the window. A
  laboratory's shared database is named by BAROSKAN_HISTORY_DATABASE (else the settings'
  [History] Database), postgresql://[user@]host[:port]/database, the password never in it
  (~/.pgpass or PGPASSWORD); the bench stores as BAROSKAN_HISTORY_BENCH (else [History]
  Bench, else the host name).

  --reconnect-limit S (measure, verify): a port that vanishes during the run (a USB
  adapter pulled out) is waited for up to S seconds (0 to 86400, fractions allowed;
  default 0: not at all), under the same name or link (a /dev/serial/by-id path as
  given), and reopened when it returns: the run goes on, after checking that the module
  on it is the same one; the readings printed so far stand, the time of the next one
  shows the gap, and verify keeps its recorded points and goes on with the point it was
  at (its readings start over). The time counts from the loss until a reading comes
  again; beyond it, the port-lost exit (4). Each wait and return is said on stderr.

  measure, leaktest and verify stop on SIGINT or SIGTERM as the window's stop button does
  (within about a second), close the port and exit with 130 or 143; a second signal ends
  the program at once.

Options:
  --device   the kind of device wired to the port (default velton04)
  --port     a system port name (COM3, ttyUSB0) or a path (/dev/pts/5,
             /dev/serial/by-id/...); SIM is the built-in simulated line. Default: the
             port the program remembered in its settings
  --baud     the speed as its text (default: the device's default speed; a speed the
             device does not offer gives its fallback)
  --address  the module address (default: the device's default module place)
  --scenario the simulated line's scenario for --port SIM: a built-in name or a JSON file
             of at most 16 MiB (default demo)
  --trace    every frame sent (>) and received (<) in hex on stderr
  --help     this text

  password asks twice, without echo, for a new password of the user correction and stores
           it in the program's settings as a salted hash (never as text); an empty
           entry, two different ones or one with a NUL byte are refused (64)
  unlock-code
           asks for the unlock code that the modules of the series expect before a user
           correction (command 128), eight hexadecimal digits, and stores it in the
           program's settings (the window and measure --correct send it); without it the
           program's built-in code is sent. Reads one line when stdin is not a terminal;
           anything but eight hex digits is a usage error (64)

Exit codes:
  0  success (leaktest: the system is tight; verify: the module passed)
  2  the port cannot be opened
  3  the module does not answer
  4  any other communication or module failure (also: the port was lost during the
     run and did not return within --reconnect-limit, the module reports no ranges);
     verify: the --json-out or --pdf file could not be written; protocol: the file
     could not be written, or the stored verification could not be read; password,
     unlock-code: the settings could not be written (also a settings file that is not
     UTF-8 text, left as it was)
  5  leaktest: the leak is above the limit; verify: the module failed the verification
     (a point or a variation beyond the permissible error)
  6  measure, verify: another module is on the line; leaktest: the module is faulty
  7  leaktest: the module restarted during the test
  8  leaktest: another module is on the line
  9  leaktest: the start pressure is 0 or not finite (a gauge module open to the air);
     the test is refused when it would begin
  10 leaktest: the module's start-up and the first reading outlasted --wait-limit
  11 verify: stdin ended before a point had its reference, or was closed from the
     start; the port is closed
  12 history, protocol, standards, arshin-export: no history at the path, or it cannot
     be opened or read (verify only warns)
  13 protocol, arshin-export: the history holds no verification with that ID
  14 verify: the run went through its plan with a point skipped ("Не завершена")
  15 arshin-export: a verification lacks facts the Fund needs; nothing is written
  16 verify: the pressure controller could not be connected or set up, failed during
     the run (no answer, a lost line, the pressure not reached in time), or did not
     confirm the vent at the end; the message says which
  64 a usage error (verify: also points outside the range, or no --permissible for a
     module whose accuracy gives none; verify, protocol: an output file that cannot be
     created, or that is the history or the settings file; password: refused entries)
  130, 143  measure, leaktest, verify: stopped by SIGINT or SIGTERM; the port is closed
)";
}
