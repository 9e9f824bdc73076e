#pragma once

// baroskan-cli history and protocol: the stored verifications listed as JSON lines, and one of
// them rendered again as its protocol (or its JSON). Options are checked apart from the history
// file, so that they are tested without one.

#include "cli/CliOptions.h"
#include "history/HistoryArchive.h"
#include "history/HistoryCopy.h"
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
    bool Sync = false;  // the waiting verifications are sent to the shared history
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

// One stored verification as history prints it: a JSON object on one line, without its end;
// with bench, the bench that made it (a laboratory's shared history lists it).
std::string HistoryEntryJson(const THistoryEntry& entry, bool bench = false);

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

// Sends the bench's waiting verifications (THistoryDatabase::WaitingPath()) to the shared
// history, when any wait, saying on err what was sent and naming each that still waits (a
// failure of the waiting file too). counts: what the sending did; waiting: how many still wait.
// false: some still wait, or the waiting file cannot be read.
bool SendWaitingHistory(THistoryDatabase& shared, THistoryCopyCounts& counts, int& waiting,
                        std::ostream& err);

// verify's history: opened before the run, so that a history that will not take the
// verification is said before the operator sets the first pressure; nullptr then (with a
// warning on err), and the run goes on without it.
std::unique_ptr<THistoryDatabase> OpenHistoryForSaving(const QString& path, std::ostream& err);

// verify's history as the session's archive: the history file, or a laboratory's shared
// history with the bench's waiting file behind it, which keeps what the server does not take
// (unreachable at the start, lost during the run, the login refused, a newer schema there).
struct TVerifyHistory {
    std::unique_ptr<THistoryDatabase> History; // the file, or the shared history, open or not
    std::unique_ptr<THistoryDatabase> Waiting; // a shared history's waiting file
    std::unique_ptr<THistoryArchive> Archive;  // null: nothing takes the verification
    // The history open for reading (the register's standards), or null.
    THistoryDatabase* Open() const {
        return History && History->IsOpen() ? History.get() : nullptr;
    }
};
// Opens location as OpenHistoryForSaving does a file; a shared history that cannot be opened
// is said, with where the verification is kept instead, and one that opens is sent what waits.
TVerifyHistory OpenVerifyHistory(const QString& location, std::ostream& err);
