/*
 * Runs the history and protocol commands and prepares the history that verify saves to. Each
 * command parses its options into a struct first, so a usage error ends it before a history is
 * opened. The location then decides the way: a file is read or copied from, while a server gets
 * the copies and what waits in a local file. Listings and counts go to out as JSON lines, messages
 * go to err, and the outcome is the returned exit code. For verify, the databases and the archive
 * that calls back into them are handed over together in one struct.
 */
#include "cli/HistoryCommand.h"

#include "cli/CliSession.h"
#include "cli/VerifyCommand.h"
#include "history/HistoryCopy.h"
#include "props/AppSettings.h"
#include "props/PropertiesManager.h"
#include "report/VerificationProtocol.h"
#include "verification/VerificationForms.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace {

// Each option at most once and only the command's own; false with the reason.
bool KnownOnce(const std::string& command,
               const std::vector<std::pair<std::string, std::string>>& given,
               const std::set<std::string>& known, std::string& error) {
    std::set<std::string> seen;
    for (const auto& option : given) {
        if (!known.count(option.first)) {
            error = command + " has no option --" + option.first;
            return false;
        }
        // insert tells in second whether the name was new, so a repeated --pdf is refused instead
        // of the later value quietly replacing the earlier one.
        if (!seen.insert(option.first).second) {
            error = "--" + option.first + " is given more than once";
            return false;
        }
    }
    return true;
}

// An ID as the history gives them: decimal digits only, above 0.
bool ParseId(const std::string& text, qint64& id) {
    // The digits are checked before the conversion because from_chars would take a leading minus;
    // a sign, a blank or a decimal point ends here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    qint64 value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // A number too large for qint64 sets r.ec, so 9223372036854775808 is refused, and so is 0.
    // Leading zeros pass: 007 gives 7. id is written only after this check, so a refused text
    // leaves it as it was.
    if (r.ec != std::errc() || r.ptr != end || value <= 0)
        return false;
    id = value;
    return true;
}

// toStdString gives UTF-8 whatever the locale, so paths and messages reach the streams in one
// encoding.
std::string Text(const QString& text) {
    return text.toStdString();
}

// Opens the history only to read it (nothing made, moved or locked for writing); false with
// the message on err.
bool OpenForReading(THistoryDatabase& history, std::ostream& err) {
    if (history.OpenForReading())
        return true;
    // A missing and a damaged history each get a message that says what to do next; the other
    // statuses share the default and rely on the history's own error text.
    switch (history.LastStatus()) {
    case THistoryStatus::NotFound:
        err << "baroskan-cli: there is no history at " << Text(history.Path())
            << "; nothing was made there (BAROSKAN_HISTORY_FILE names another file)" << std::endl;
        break;
    case THistoryStatus::Damaged:
        err << "baroskan-cli: the history " << Text(history.Path())
            << " cannot be read: " << Text(history.LastError())
            << "; the window or 'verify' moves it aside when they next open it" << std::endl;
        break;
    default:
        err << "baroskan-cli: the history " << Text(history.Path())
            << " cannot be opened: " << Text(history.LastError()) << std::endl;
        break;
    }
    return false;
}

// Tells that the moved-aside file of a damaged history is kept, and where; also when no new
// history could be made in its place.
void WarnMovedAside(const THistoryDatabase& history, std::ostream& err) {
    // An empty path means that nothing was moved, so callers can call this after an open without
    // checking first.
    if (history.MovedAsidePath().isEmpty())
        return;
    err << "baroskan-cli: warning: the history " << Text(history.Path())
        << " was damaged; it is kept as " << Text(history.MovedAsidePath())
        << (history.IsOpen() ? " and a new one is begun" : "") << " (" << Text(history.LastError())
        << ")" << std::endl;
}

// history --copy-to: the local history into a laboratory's server, as one JSON line of counts;
// each verification not copied named on err.
int CopyHistoryTo(const QString& path, const QString& target, std::ostream& out,
                  std::ostream& err) {
    // The source has to be a local file. A server here is a matter of configuration, so it is
    // answered as a usage error.
    if (IsHistoryServer(path)) {
        err << "baroskan-cli: --copy-to copies the bench's own history file, but "
               "BAROSKAN_HISTORY_DATABASE (or [History] Database) names a server"
            << std::endl;
        return ceUsage;
    }
    // Checked before either database object exists, so a missing source ends the command without
    // the target being contacted.
    if (!QFileInfo::exists(path)) {
        err << "baroskan-cli: there is no history at " << Text(path) << " to copy" << std::endl;
        return ceHistoryUnavailable;
    }
    THistoryDatabase from(path), to(target);
    // Only the target stores anything, so the bench is set on it alone, and before the copy
    // begins.
    to.SetBench(CliHistoryBench());
    THistoryCopyCounts counts;
    QString error;
    const bool copied = CopyHistory(from, to, counts, error);
    // The refusals and the counts are written before copied is looked at, so a copy that stopped
    // midway still reports how far it came.
    for (const QString& refused : counts.Refused)
        err << "baroskan-cli: not copied: " << Text(refused) << std::endl;
    out << "{\"copied\":" << counts.Copied << ",\"present\":" << counts.Present
        << ",\"standards\":" << counts.StandardsCopied << ",\"refused\":" << counts.Refused.size()
        << "}" << std::endl;
    if (!copied) {
        err << "baroskan-cli: the copy to " << Text(to.Path()) << " stopped: " << Text(error)
            << "; what was copied stays, and running it again goes on from there" << std::endl;
        return ceHistoryUnavailable;
    }
    // A copy that ran to its end can still have left entries out: 10 copied with 1 refused gives
    // ceFailure, 10 copied with none refused gives ceOk.
    return counts.Refused.isEmpty() ? ceOk : ceFailure;
}

// history --sync: the waiting verifications to the shared history, as one JSON line of counts.
int SyncHistory(const QString& location, std::ostream& out, std::ostream& err) {
    // The opposite condition to the one in CopyHistoryTo: here the configured location must be the
    // server, since the source is the waiting file.
    if (!IsHistoryServer(location)) {
        err << "baroskan-cli: --sync sends the verifications waiting for a shared database, but "
               "BAROSKAN_HISTORY_DATABASE (or [History] Database) names none"
            << std::endl;
        return ceUsage;
    }
    THistoryDatabase shared(location);
    shared.SetBench(CliHistoryBench());
    THistoryCopyCounts counts;
    int waiting = 0;
    const bool sent = SendWaitingHistory(shared, counts, waiting, err);
    // Written whatever the result; waiting is -1 here when the waiting file could not be read.
    out << "{\"sent\":" << counts.Copied << ",\"refused\":" << counts.Refused.size()
        << ",\"waiting\":" << waiting << "}" << std::endl;
    if (sent)
        return ceOk;
    // Separates refusals from a history that could not be reached or read. With 2 refused and 2
    // waiting, what is left is what was refused, so the code is ceFailure. With 0 refused and 3
    // waiting, or with waiting at -1, it is ceHistoryUnavailable.
    return counts.Refused.size() == waiting ? ceFailure : ceHistoryUnavailable;
}

} // namespace

// Copies the waiting file to shared, then reads the waiting file again to learn what is left. The
// number that waits therefore comes from the file and not from subtracting counts, and it stays
// right when the copy stops partway.
bool SendWaitingHistory(THistoryDatabase& shared, THistoryCopyCounts& counts, int& waiting,
                        std::ostream& err) {
    // Set before the first return, so a caller reads 0 when there is no waiting file. counts is
    // not touched on that path, so it has to come in fresh, as both callers here pass it.
    waiting = 0;
    const QString path = THistoryDatabase::WaitingPath();
    // Nothing ever waited: no file is made for it.
    if (!QFileInfo::exists(path))
        return true;
    // The bench name is taken from shared, so SetBench must have been called on it before this
    // function.
    const std::unique_ptr<THistoryDatabase> kept = WaitingHistory(shared.Bench());
    QString error;
    const bool sent = CopyHistory(*kept, shared, counts, error, THistoryCopyMode::Send);
    if (counts.Copied > 0)
        err << "baroskan-cli: " << counts.Copied << " verification(s) that waited in "
            << Text(QDir::toNativeSeparators(path)) << " sent to " << Text(shared.Path())
            << std::endl;
    for (const QString& refused : counts.Refused)
        err << "baroskan-cli: not sent: " << Text(refused) << std::endl;
    std::vector<THistoryEntry> left;
    // The empty filter asks for the entries of every module. IsOpen is tested first because the
    // list can only be trusted from an open file.
    if (!kept->IsOpen() || !kept->Verifications({}, left)) {
        err << "baroskan-cli: the waiting verifications in " << Text(QDir::toNativeSeparators(path))
            << " cannot be read: " << Text(kept->LastError()) << std::endl;
        // Marks the number as unknown. SyncHistory compares it with the number of refusals, which
        // cannot be negative, and so reports the history as unavailable.
        waiting = -1;
        return false;
    }
    waiting = int(left.size());
    // Only for a copy that stopped; entries refused one by one were named above with their own
    // reasons.
    if (!sent)
        err << "baroskan-cli: the shared history " << Text(shared.Path())
            << " cannot take the waiting verifications: " << Text(error) << std::endl;
    std::reverse(left.begin(), left.end());
    for (const THistoryEntry& e : left)
        err << "baroskan-cli: waiting: verification " << e.Id << " of module " << e.Serial
            << " started " << LocalIsoTime(e.Started) << std::endl;
    if (waiting > 0)
        err << "baroskan-cli: " << waiting << " verification(s) wait in "
            << Text(QDir::toNativeSeparators(path))
            << "; 'baroskan-cli history --sync' sends them once the shared history takes them"
            << std::endl;
    // Both parts are needed: a copy can run to its end and still leave refused entries in the
    // file, so sent with 2 waiting gives false.
    return sent && waiting == 0;
}

namespace {

// The environment's value, else the setting's as the window reads it.
QString GivenOrSetting(const char* variable, const char* key) {
    // Trimming makes a variable that holds only blanks count as unset, and the setting is used
    // then.
    const QString given = qEnvironmentVariable(variable).trimmed();
    if (!given.isEmpty())
        return given;
    // The settings are loaded anew on each call, and only when the variable did not decide.
    TPropertiesManager settings;
    LoadAppSettings(settings);
    const std::string* value = settings.GetString(key);
    // A key without a value comes back as a null pointer and is turned into an empty string, so
    // callers need no null check.
    return value ? QString::fromStdString(*value) : QString();
}

} // namespace

// The value is handed on even when it is empty: the choice of the local file is left to
// ConfiguredLocation and not made here.
QString CliHistoryLocation() {
    return THistoryDatabase::ConfiguredLocation(
        GivenOrSetting("BAROSKAN_HISTORY_DATABASE", HistoryDatabaseKey));
}

// The result may be empty when neither source gives a name; each use here passes it straight to
// SetBench.
QString CliHistoryBench() {
    return GivenOrSetting("BAROSKAN_HISTORY_BENCH", HistoryBenchKey);
}

// KnownOnce runs first, so the loop can rely on known names that appear once each. The values
// gather in a local struct that is copied to options at the very end, which keeps the caller's
// struct unchanged on failure.
bool ParseHistoryOptions(const std::vector<std::pair<std::string, std::string>>& given,
                         THistoryOptions& options, std::string& error) {
    if (!KnownOnce("history", given, {"serial", "copy-to", "sync"}, error))
        return false;
    THistoryOptions o;
    for (const auto& [name, value] : given) {
        if (name == "sync") {
            // A flag: its value is not looked at.
            o.Sync = true;
            continue;
        }
        if (name == "copy-to") {
            THistoryServer server;
            QString why;
            // The connection is parsed only to refuse a malformed one before a history is opened.
            // The parsed server is dropped and the text is kept, since THistoryDatabase is built
            // from the text.
            if (!ParseHistoryServer(QString::fromStdString(value), server, why)) {
                error = "--copy-to: " + why.toStdString();
                return false;
            }
            o.CopyTo = value;
            continue;
        }
        if (name == "serial") {
            // An empty Serial stands for every module, so letting an empty value through would
            // list the whole history in place of one module.
            if (value.empty()) {
                error = "--serial needs a serial number";
                return false;
            }
            o.Serial = value;
        }
    }
    // Combinations are checked after the loop, so the order in which the options were given does
    // not matter.
    if (!o.CopyTo.empty() && !o.Serial.empty()) {
        error = "--copy-to copies the whole history: --serial does not go with it";
        return false;
    }
    if (o.Sync && (!o.CopyTo.empty() || !o.Serial.empty())) {
        error = "--sync sends every waiting verification: --serial and --copy-to do not go "
                "with it";
        return false;
    }
    options = o;
    return true;
}

// The ID is examined before the options, so with both a bad ID and an unknown option the message
// is about the ID. options is assigned only when all checks have passed.
bool ParseProtocolOptions(const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& given,
                          TProtocolOptions& options, std::string& error) {
    const std::string needsId =
        "protocol needs the ID of a stored verification (see 'baroskan-cli history')";
    if (arguments.empty()) {
        error = needsId;
        return false;
    }
    if (arguments.size() > 1) {
        error = "protocol takes one verification ID, not " + std::to_string(arguments.size());
        return false;
    }
    TProtocolOptions o;
    if (!ParseId(arguments.front(), o.Id)) {
        error = needsId + ", not " + EchoValue(arguments.front());
        return false;
    }
    if (!KnownOnce("protocol", given, {"pdf", "json"}, error))
        return false;
    for (const auto& [name, value] : given) {
        // The assignment after this check sends each name other than pdf to Json. That holds
        // because KnownOnce lets only pdf and json through; a third option would need a branch of
        // its own.
        if (value.empty()) {
            error = "--" + name + " needs a file name";
            return false;
        }
        (name == "pdf" ? o.Pdf : o.Json) = value;
    }
    if (o.Pdf.empty() && o.Json.empty()) {
        error = "protocol needs --pdf FILE (or --json FILE) to write the verification to";
        return false;
    }
    options = o;
    return true;
}

// The fields are padded with zeros, so a four-digit year gives 23 characters, well within the
// buffer, and snprintf would cut a longer text rather than write past the end. No zone is written,
// as the time is local.
std::string LocalIsoTime(TDateTime time) {
    const TDateTimeParts p = DecodeDateTime(time);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second, p.Millisecond);
    return text;
}

std::string HistoryEntryJson(const THistoryEntry& e, bool bench) {
    std::string stages;
    if (e.HasAsFound)
        stages += "\"asFound\"";
    // The comma is added only when asFound is there already: both stages give two names with a
    // comma between them, asLeft alone gives one name, and neither leaves the array empty.
    if (e.HasAsLeft)
        stages += std::string(stages.empty() ? "" : ", ") + "\"asLeft\"";
    // Text fields go through JsonString, which quotes them, while numbers and booleans are written
    // bare. Without bench the key is left out altogether instead of being written empty.
    return "{\"id\": " + std::to_string(e.Id) + ", \"serial\": " + JsonString(e.Serial) +
           ", \"kind\": " + JsonString(e.Kind) + ", \"type\": " + JsonString(e.Type) +
           ", \"name\": " + JsonString(e.Name) +
           ", \"started\": " + JsonString(LocalIsoTime(e.Started)) +
           ", \"rangeIndex\": " + std::to_string(e.RangeIndex) + ", \"stages\": [" + stages +
           "], \"complete\": " + (e.Complete ? "true" : "false") +
           ", \"pass\": " + (e.Pass ? "true" : "false") +
           ", \"operator\": " + JsonString(e.Operator) +
           (bench ? ", \"bench\": " + JsonString(e.Bench) : std::string()) + "}";
}

// Copying and sending branch off before the history is opened for reading, because each of them
// makes its own database objects from path. Only the plain listing goes on past them.
int RunHistoryCommand(const TCliOptions& options, const QString& path, std::ostream& out,
                      std::ostream& err) {
    THistoryOptions o;
    std::string error;
    if (!ParseHistoryOptions(options.CommandOptions, o, error)) {
        err << "baroskan-cli: " << error << std::endl;
        return ceUsage;
    }
    if (!o.CopyTo.empty())
        return CopyHistoryTo(path, QString::fromStdString(o.CopyTo), out, err);
    if (o.Sync)
        return SyncHistory(path, out, err);
    THistoryDatabase history(path);
    if (!OpenForReading(history, err))
        return ceHistoryUnavailable;
    std::vector<THistoryEntry> entries;
    // An empty Serial lists every module. A history with no matching entry prints nothing and
    // still ends with ceOk.
    if (!history.Verifications(o.Serial, entries)) {
        err << "baroskan-cli: the history " << Text(history.Path())
            << " cannot be read: " << Text(history.LastError()) << std::endl;
        return ceHistoryUnavailable;
    }
    for (const THistoryEntry& entry : entries)
        out << HistoryEntryJson(entry, history.IsShared()) << "\n";
    // The lines end without a flush of their own, so this one sends them all out before the
    // command returns.
    out.flush();
    return ceOk;
}

int RunProtocolCommand(const TCliOptions& options, const QString& path, std::ostream& err) {
    TProtocolOptions o;
    std::string error;
    if (!ParseProtocolOptions(options.CommandArguments, options.CommandOptions, o, error)) {
        err << "baroskan-cli: " << error << std::endl;
        return ceUsage;
    }
    // Before the history is read, as verify checks its files before the run.
    if ((!o.Pdf.empty() && !CanWriteFile("--pdf", o.Pdf, err)) ||
        (!o.Json.empty() && !CanWriteFile("--json", o.Json, err)))
        return ceUsage;
    THistoryDatabase history(path);
    if (!OpenForReading(history, err))
        return ceHistoryUnavailable;
    TVerification v;
    // Load fails both for an ID that is not stored and for a read error. The status tells them
    // apart: Ok means that the reading worked and the ID is absent, which has its own exit code.
    if (!history.Load(o.Id, v)) {
        if (history.LastStatus() == THistoryStatus::Ok) {
            err << "baroskan-cli: the history holds no verification " << o.Id
                << "; 'baroskan-cli history' lists them" << std::endl;
            return ceNoSuchVerification;
        }
        err << "baroskan-cli: verification " << o.Id
            << " cannot be read from the history: " << Text(history.LastError()) << std::endl;
        return ceFailure;
    }
    // The JSON is written first, so when the PDF then fails the JSON file is already there,
    // although the command returns ceFailure.
    if (!o.Json.empty() && !WriteFile("--json", o.Json, VerificationJson(v), err))
        return ceFailure;
    if (!o.Pdf.empty()) {
        QString message;
        if (!WriteVerificationProtocol(v, QString::fromStdString(o.Pdf), QLocale(), message)) {
            err << "baroskan-cli: --pdf: " << Text(message) << std::endl;
            return ceFailure;
        }
    }
    return ceOk;
}

std::unique_ptr<THistoryDatabase> OpenHistoryForSaving(const QString& path, std::ostream& err) {
    auto history = std::make_unique<THistoryDatabase>(path);
    history->SetBench(CliHistoryBench());
    // Warns and gives nullptr, which becomes the empty unique_ptr of the caller's return
    // statement. It reads LastError when it is called, so it belongs directly after the step that
    // failed.
    const auto notSaved = [&](const char* what) {
        err << "baroskan-cli: warning: the history " << Text(history->Path()) << " " << what << ": "
            << Text(history->LastError()) << "; the verification is not saved to it" << std::endl;
        return nullptr;
    };
    if (!history->Open()) {
        // Comes before the other message because an open may move a damaged file aside and still
        // fail; the operator must learn where the old file is in that case too.
        WarnMovedAside(*history, err);
        return notSaved("cannot be opened");
    }
    // Open can succeed on a history that takes no writing. That is no use for saving, so it is
    // treated as a failure and the object is dropped.
    if (history->LastStatus() == THistoryStatus::ReadOnly) {
        // The reason names the file already.
        err << "baroskan-cli: warning: " << Text(history->LastError())
            << "; the verification is not saved to it" << std::endl;
        return nullptr;
    }
    WarnMovedAside(*history, err);
    return history;
}

// The archive's callbacks hold plain pointers to the databases owned by the returned struct.
// Moving the struct moves the unique_ptrs but not the databases, so the pointers stay good as long
// as History and Waiting are kept. Archive is declared last in the struct and so is destroyed
// first. err is captured by reference and has to outlive the archive.
TVerifyHistory OpenVerifyHistory(const QString& location, std::ostream& err) {
    TVerifyHistory h;
    const auto saveFailed = [&err](THistoryDatabase& history) {
        err << "baroskan-cli: warning: the verification could not be saved to the history "
            << Text(QDir::toNativeSeparators(history.Path())) << ": " << Text(history.LastError())
            << std::endl;
    };
    if (!IsHistoryServer(location)) {
        // A file has no waiting file behind it: when it does not open, Archive stays null and the
        // run goes on without saving.
        h.History = OpenHistoryForSaving(location, err);
        if (h.History)
            h.Archive = std::make_unique<THistoryArchive>(
                [history = h.History.get()] { return history; }, saveFailed);
        return h;
    }
    // The object is kept even when the server does not open, because the archive tries it again
    // later. A non-null History therefore does not mean an open one, which is why
    // TVerifyHistory::Open tests IsOpen as well.
    h.History = std::make_unique<THistoryDatabase>(location);
    h.History->SetBench(CliHistoryBench());
    h.Waiting = WaitingHistory(h.History->Bench());
    const QString waitingPath = QDir::toNativeSeparators(h.Waiting->Path());
    // A shared history that opens read-only is handled like one that did not open, since neither
    // can take the verification.
    if (h.History->Open() && h.History->LastStatus() != THistoryStatus::ReadOnly) {
        THistoryCopyCounts counts;
        int waiting = 0;
        // The result is not used: what could not be sent stays in the waiting file and was named
        // on err, and that is no reason to stop the run.
        SendWaitingHistory(*h.History, counts, waiting, err);
    } else {
        err << "baroskan-cli: warning: the shared history " << Text(h.History->Path())
            << " cannot be written now: " << Text(h.History->LastError())
            << "; the verification is kept in " << Text(waitingPath) << " until it can be sent"
            << std::endl;
    }
    // Each save tries the server again: one back during the run takes the verification.
    h.Archive = std::make_unique<THistoryArchive>(
        [shared = h.History.get()] {
            // shared is returned whether or not this attempt succeeds; the waiting file set below
            // is there for the case that it does not.
            if (!shared->IsOpen())
                shared->Open();
            return shared;
        },
        saveFailed);
    h.Archive->SetWaiting(
        [waiting = h.Waiting.get(), &err] {
            if (waiting->IsOpen() || waiting->Open())
                return waiting;
            err << "baroskan-cli: warning: the waiting file " << Text(waiting->Path())
                << " cannot be opened: " << Text(waiting->LastError())
                << "; the verification is not saved" << std::endl;
            // The cast gives both returns the same pointer type, which a lambda without a declared
            // return type requires. Null says that the waiting file cannot take the verification
            // either.
            return static_cast<THistoryDatabase*>(nullptr);
        },
        [&err, shared = h.History.get()](const QString& why, THistoryDatabase& waiting, qint64 id) {
            // No reason: the verification waited already, and goes on waiting whole.
            err << "baroskan-cli: warning: "
                << (why.isEmpty()
                        ? "the verification waits for the shared history " + Text(shared->Path())
                        : "the shared history " + Text(shared->Path()) +
                              " did not take the verification (" + Text(why) + ")")
                << "; it is kept in " << Text(QDir::toNativeSeparators(waiting.Path()))
                << " as verification " << id << " with " << waiting.Verifications().size()
                << " waiting in all; 'baroskan-cli history --sync' sends them once the server "
                   "takes them"
                << std::endl;
        });
    return h;
}
