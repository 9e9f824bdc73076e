#pragma once

// baroskan-cli history and protocol: the stored verifications listed as JSON lines, and one of
// them rendered again as its protocol (or its JSON). Options are checked apart from the history
// file, so that they are tested without one.

#include "cli/CliOptions.h"
#include "history/HistoryDatabase.h"
#include "process/Clock.h"

#include <QtGlobal>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct THistoryOptions {
    std::string Serial; // empty: every module
    std::string CopyTo; // a server's connection: the local history is copied there
};

// Checks history's options; false with the reason in error (one English line without the
// program's prefix), options untouched.
bool ParseHistoryOptions(const std::vector<std::pair<std::string, std::string>>& given,
                         THistoryOptions& options, std::string& error);

struct TProtocolOptions {
    qint64 Id = 0;    // the stored verification, as history lists it
    std::string Pdf;  // empty: no protocol
    std::string Json; // empty: no JSON
};

// Checks protocol's arguments (the one ID) and options (at least one of --pdf and --json).
bool ParseProtocolOptions(const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& given,
                          TProtocolOptions& options, std::string& error);

// A local time as the verification's JSON writes it: "2026-12-15T10:01:00.000".
std::string LocalIsoTime(TDateTime time);

// One stored verification as history prints it: a JSON object on one line, without its end.
std::string HistoryEntryJson(const THistoryEntry& entry);

// The history the CLI works on: BAROSKAN_HISTORY_DATABASE when set (a server's connection, or
// a file), else the settings' [History] Database as the window takes it, else the local file
// (THistoryDatabase::DefaultPath()).
QString CliHistoryLocation();
// The bench the CLI stores as: BAROSKAN_HISTORY_BENCH when set, else the settings' [History]
// Bench, else the host name.
QString CliHistoryBench();

// The commands, on the history at path (THistoryDatabase::DefaultPath() in the program): JSON
// lines on out, the program's English lines on err; the exit code.
int RunHistoryCommand(const TCliOptions& options, const QString& path, std::ostream& out,
                      std::ostream& err);
// Renders the PDF with the system's locale; needs a QGuiApplication when --pdf is given.
int RunProtocolCommand(const TCliOptions& options, const QString& path, std::ostream& err);

// verify's history: opened before the run, so that a history that will not take the
// verification is said before the operator sets the first pressure; nullptr then (with a
// warning on err), and the run goes on without it.
std::unique_ptr<THistoryDatabase> OpenHistoryForSaving(const QString& path, std::ostream& err);
