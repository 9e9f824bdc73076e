#pragma once

#include "history/ExportMarks.h"
#include "verification/Verification.h"

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

// The verification history: every finished verification kept in an SQLite file (schema and
// migrations in history/README.md).

struct THistoryModule { // a module that has verifications
    std::string Serial, Kind, Type, Name;
    int Verifications = 0;
    double LastStarted = 0; // the newest verification's start
};

struct THistoryEntry { // one stored verification, for lists
    qint64 Id = 0;
    std::string Serial, Kind, Type, Name, Operator;
    double Started = 0;
    int RangeIndex = 0;
    bool HasAsFound = false, HasAsLeft = false;
    bool Complete = false, Pass = false; // the final run's verdict (as left when there is one)
};

enum class THistoryStatus {
    Ok,
    OpenFailed,  // cannot open or create the file (folder missing and not creatable, no access)
    ReadOnly,    // opened but cannot be written
    WriteFailed, // a write failed (disk full, locked beyond the busy time-out, ...)
    Corrupt,     // not a database / damaged: moved aside, a new one made (see MovedAsidePath)
    NewerSchema, // written by a newer program: left untouched, nothing written
};

// One connection of its own; use an object from the thread that made it. Several objects (and
// programs) may have the same file open at once.
class THistoryDatabase {
public:
    // The schema this program writes (PRAGMA user_version); 1 is the first.
    static constexpr int SchemaVersion = 4;
    // How long a write waits by default for another program holding the file.
    static constexpr int BusyTimeoutMs = 5000;

    // BAROSKAN_HISTORY_FILE when set, else QStandardPaths::AppDataLocation + "/history.sqlite".
    static QString DefaultPath();
    explicit THistoryDatabase(const QString& path = DefaultPath());
    ~THistoryDatabase();
    THistoryDatabase(const THistoryDatabase&) = delete;
    THistoryDatabase& operator=(const THistoryDatabase&) = delete;

    // Opens (creating the folder and file, migrating an older schema, WAL, busy time-out). A
    // corrupt file is renamed "<name>.corrupt-yyyyMMdd-hhmmss" beside it, a new one made, and
    // Open returns true with LastStatus() == Corrupt once. A file that can be read but not
    // written opens with LastStatus() == ReadOnly (lists and Load work, Save fails). false:
    // LastStatus()/LastError() say why.
    bool Open();
    bool IsOpen() const;
    // How long a write waits for another program holding the file (before Open).
    void SetBusyTimeout(int ms);
    THistoryStatus LastStatus() const;
    QString LastError() const; // the driver's detail (English, for logs and the CLI)
    QString Path() const;
    QString MovedAsidePath() const; // after Corrupt

    // Stores the verification with every run it holds, in one transaction: id 0 inserts a new
    // verification (and its module row when new) and sets id; an existing id replaces that
    // verification's conditions, reference, organisation and runs. false: nothing changed.
    bool Save(const TVerification& v, qint64& id);
    std::vector<THistoryModule> Modules(); // by serial
    std::vector<THistoryEntry>
    Verifications(const std::string& serial = {}); // newest first; "" = all
    bool Load(qint64 id, TVerification& out);      // false: no such id or unreadable

    // The register of reference standards (history/StandardsRegister.cpp), by name, type and
    // serial number.
    std::vector<TReferenceStandard> Standards();
    // Adds the standard (Id 0; its new id is set) or replaces the entry of its Id, in one
    // transaction. false, nothing changed: it has StandardProblems (LastStatus() Ok, LastError()
    // names the first), there is no such entry, or the write failed.
    bool SaveStandard(TReferenceStandard& standard);
    // Takes the entry out of the register; the verifications that used it keep their copy.
    bool RemoveStandard(qint64 id);

    // The Fund's exports (history/ExportMarks.cpp). The verifications an export may take, oldest
    // first, with their last export.
    std::vector<THistoryExportEntry> ExportCandidates(const THistoryExportFilter& filter);
    // Remembers that these verifications went into these files at time (TDateTime), all in one
    // transaction or none.
    bool MarkExported(const std::vector<THistoryExportMark>& marks, double time);

private:
    bool OpenFile();
    bool OpenConnection();
    bool MoveAside();
    bool Migrate();
    bool Fail(THistoryStatus status, const QString& error);
    void Close();

    QString FPath;
    QString FConnection;
    QString FMovedAside;
    QString FError;
    THistoryStatus FStatus = THistoryStatus::Ok;
    bool FOpen = false;
    bool FReadOnly = false;
    int FBusyTimeoutMs = BusyTimeoutMs;
};
