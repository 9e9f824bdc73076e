/*
 * Turns the options of the arshin-export command into files of stored verifications and reports
 * them as lines of JSON, with errors and warnings going to the error stream. The options are
 * parsed whole before the disk is looked at, then the output folder is checked, and only then is
 * the history opened. The history offers candidates for the chosen days, and the IDs given by the
 * user, or else all candidates, go to ExportToArshin in one call. Its outcome decides the exit
 * code, and file lines are printed only when the files were written.
 */
#include "cli/ArshinExportCommand.h"

#include "cli/CliSession.h"
#include "cli/VerifyCommand.h"
#include "export/ArshinExport.h"
#include "history/HistoryDatabase.h"
#include "process/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <set>

namespace {

std::string Text(const QString& text) {
    return text.toStdString();
}

bool ParsePositive(const std::string& text, qint64& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end && value > 0;
}

// Midnight at the start of the day, in the date-time number the history filter takes.
double StartOf(const TCalendarDate& day) {
    return EncodeDateTime({day.Year, day.Month, day.Day, 0, 0, 0, 0});
}

} // namespace

// Fills options only when everything given is valid; on false they are untouched and error holds
// the message without the program's prefix, which the caller adds.
bool ParseArshinExportOptions(const std::vector<std::pair<std::string, std::string>>& given,
                              TArshinCliOptions& options, std::string& error) {
    // A name added here also needs a branch in the chain below, or it would be accepted and
    // ignored.
    static const std::set<std::string> known{"from", "to", "id", "again", "out", "max-bytes"};
    TArshinCliOptions o;
    std::set<std::string> seen;
    for (const auto& [name, value] : given) {
        if (!known.count(name)) {
            error = "arshin-export has no option --" + name;
            return false;
        }
        // --id may be given for each verification; the others once.
        if (name != "id" && !seen.insert(name).second) {
            error = "--" + name + " is given more than once";
            return false;
        }
        if (name == "from" || name == "to") {
            const std::optional<TCalendarDate> day = ParseIsoDate(value);
            if (!day) {
                error = "--" + name + " must be a date YYYY-MM-DD, not " + EchoValue(value);
                return false;
            }
            (name == "from" ? o.From : o.To) = day;
        } else if (name == "id") {
            qint64 id = 0;
            if (!ParsePositive(value, id)) {
                error = "--id needs the ID of a stored verification (see 'baroskan-cli "
                        "history'), not " +
                        EchoValue(value);
                return false;
            }
            // A repeated ID is dropped and the order of first mention kept: 7, 3, 7 becomes 7, 3.
            if (std::find(o.Ids.begin(), o.Ids.end(), id) == o.Ids.end())
                o.Ids.push_back(id);
        } else if (name == "again") {
            // The option is a bare switch: its value is not looked at.
            o.Again = true;
        } else if (name == "out") {
            if (value.empty()) {
                error = "--out needs the folder the files go into";
                return false;
            }
            o.Out = value;
        } else if (name == "max-bytes") {
            if (!ParsePositive(value, o.MaxBytes) || o.MaxBytes < ArshinMinFileBytes ||
                o.MaxBytes > ArshinFileLimitBytes) {
                error = "--max-bytes must be a whole number of bytes from " +
                        std::to_string(ArshinMinFileBytes) + " to " +
                        std::to_string(ArshinFileLimitBytes);
                return false;
            }
        }
    }
    if (o.Out.empty()) {
        error = "arshin-export needs --out FOLDER for its files";
        return false;
    }
    // Equal dates pass and select that single day.
    if (o.From && o.To && *o.To < *o.From) {
        error = "--to is before --from";
        return false;
    }
    options = o;
    return true;
}

int RunArshinExportCommand(const TCliOptions& options, const QString& path, double now,
                           std::ostream& out, std::ostream& err) {
    TArshinCliOptions o;
    std::string error;
    if (!ParseArshinExportOptions(options.CommandOptions, o, error)) {
        err << "baroskan-cli: " << error << std::endl;
        return ceUsage;
    }
    // The folder has to exist already, as it is not created here.
    const QFileInfo folder(QString::fromStdString(o.Out));
    if (!folder.isDir() || !folder.isWritable()) {
        err << "baroskan-cli: --out: " << o.Out << " is not a folder that can be written"
            << std::endl;
        return ceUsage;
    }
    THistoryDatabase history(path);
    if (!history.Open()) {
        err << "baroskan-cli: the history " << Text(history.Path())
            << " cannot be opened: " << Text(history.LastError()) << std::endl;
        return ceHistoryUnavailable;
    }
    // Zero stands for a date that was not given. The upper bound is the midnight after the --to
    // day, so that its hours are covered: --to 2024-03-31 gives the start of 1 April.
    THistoryExportFilter filter;
    filter.From = o.From ? StartOf(*o.From) : 0;
    filter.To = o.To ? StartOf(AddDays(*o.To, 1)) : 0;
    filter.Again = o.Again;
    const std::vector<THistoryExportEntry> candidates = history.ExportCandidates(filter);
    // A history that can only be read is enough to list candidates; whether the export could be
    // marked in it is dealt with at the end.
    if (history.LastStatus() != THistoryStatus::Ok &&
        history.LastStatus() != THistoryStatus::ReadOnly) {
        err << "baroskan-cli: the history " << Text(history.Path())
            << " cannot be read: " << Text(history.LastError()) << std::endl;
        return ceHistoryUnavailable;
    }
    std::vector<qint64> ids;
    if (o.Ids.empty()) {
        for (const THistoryExportEntry& e : candidates)
            ids.push_back(e.Id);
    } else {
        // Each one asked for must be on offer: a verification exported before needs --again.
        THistoryExportFilter all = filter;
        // Same days, but with those exported before included, so that an ID missing from the
        // candidates can be told apart: already exported, or not there at all.
        all.Again = true;
        const std::vector<THistoryExportEntry> every = history.ExportCandidates(all);
        // The first ID that cannot be taken ends the command before any file is written.
        for (const qint64 id : o.Ids) {
            const auto has = [id](const std::vector<THistoryExportEntry>& list) {
                return std::any_of(list.begin(), list.end(),
                                   [id](const THistoryExportEntry& e) { return e.Id == id; });
            };
            if (has(candidates)) {
                ids.push_back(id);
            } else if (has(every)) {
                err << "baroskan-cli: verification " << id
                    << " was exported before; --again exports it once more" << std::endl;
                return ceUsage;
            } else {
                err << "baroskan-cli: the history holds no verification " << id
                    << (o.From || o.To ? " in the days of --from and --to" : "")
                    << "; 'baroskan-cli history' lists them" << std::endl;
                return ceNoSuchVerification;
            }
        }
    }
    // Reached only when no --id was given, since each ID asked for has either been added or ended
    // the command. Having nothing to export counts as success.
    if (ids.empty()) {
        err << "baroskan-cli: no verification to export"
            << (o.Again ? "" : " (those exported before need --again)") << std::endl;
        return ceOk;
    }
    TArshinExportSettings settings;
    settings.Folder = folder.absoluteFilePath();
    settings.LimitBytes = o.MaxBytes > 0 ? o.MaxBytes : ArshinFileLimitBytes;
    settings.Locale = QLocale();
    settings.Now = now;
    const TArshinExportOutcome outcome = ExportToArshin(history, ids, settings);
    // Only Written goes on to the listing below; every other case returns.
    switch (outcome.Status) {
    case TArshinExportOutcome::Written:
        break;
    case TArshinExportOutcome::Lacking:
    case TArshinExportOutcome::TooLarge:
        err << "baroskan-cli: nothing is exported; each verification must first have what it "
               "lacks:"
            << std::endl;
        for (const QString& line : outcome.Lacks)
            err << "baroskan-cli:   " << Text(line) << std::endl;
        return ceExportIncomplete;
    case TArshinExportOutcome::Unreadable:
        for (const QString& line : outcome.Lacks)
            err << "baroskan-cli: " << Text(line) << std::endl;
        err << "baroskan-cli: nothing is exported: " << Text(outcome.Error) << std::endl;
        return ceFailure;
    case TArshinExportOutcome::WriteFailed:
        err << "baroskan-cli: nothing is exported: " << Text(outcome.Error) << std::endl;
        return ceFailure;
    case TArshinExportOutcome::NothingChosen:
        return ceOk;
    }
    // FileIds runs parallel to Files. A file holding verifications 3 and 7 is reported with
    // results 2 and ids [3, 7].
    for (int f = 0; f < outcome.Files.size(); ++f) {
        std::string list;
        for (const qint64 id : outcome.FileIds[std::size_t(f)])
            list += (list.empty() ? "" : ", ") + std::to_string(id);
        out << "{\"file\": " << JsonString(Text(QDir::toNativeSeparators(outcome.Files[f])))
            << ", \"results\": " << outcome.FileIds[std::size_t(f)].size() << ", \"ids\": [" << list
            << "]}\n";
    }
    // Flushed first so that the file lines come out ahead of the warning when both streams share a
    // terminal.
    out.flush();
    // The exit code is a failure although the files stay in place and have been listed, because
    // without the mark the same verifications would be exported again.
    if (!outcome.Marked) {
        err << "baroskan-cli: warning: the files are written, but the history could not mark the "
               "verifications as exported: "
            << Text(outcome.MarkError) << "; the next export offers them again" << std::endl;
        return ceFailure;
    }
    return ceOk;
}
