#pragma once

#include "history/ExportMarks.h"
#include "history/HistoryServer.h"
#include "verification/Verification.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSqlDatabase;
class QSqlError;

// The verification history: every finished verification kept in an SQLite file or, for a
// laboratory's benches that share one, in a PostgreSQL database (schema and migrations in
// history/README.md).

struct THistoryModule { // a module that has verifications
    std::string Serial, Kind, Type, Name;
    int Verifications = 0;
    double LastStarted = 0; // the newest verification's start
};

struct THistoryEntry { // one stored verification, for lists
    qint64 Id = 0;
    std::string Serial, Kind, Type, Name, Operator;
    std::string Bench; // the bench that made it (empty: stored before benches were named)
    double Started = 0;
    int RangeIndex = 0;
    bool HasAsFound = false, HasAsLeft = false;
    bool Complete = false, Pass = false; // the final run's verdict (as left when there is one)
};

// A stored verification as a record, for copying it between histories: what Load gives, its
// record identity, the bench that made it and its exports to the Fund (time, file).
struct THistoryRecord {
    TVerification Verification;
    QString Uid, Bench;
    std::vector<std::pair<double, QString>> Exports;
};

enum class THistoryStatus {
    Ok,
    OpenFailed,  // cannot open, create or read it (no access, a read error, another program's
                 // database, ...): left as it is
    ReadOnly,    // opened but cannot be written
    WriteFailed, // a write failed (disk full, locked beyond the busy time-out, ...)
    Corrupt,     // positively damaged or not a database: moved aside, a new one made (see
                 // MovedAsidePath)
    NewerSchema, // written by a newer program: left untouched, nothing written
    NotFound,    // OpenForReading: there is no history at the path, and nothing was made
    Damaged,     // OpenForReading: damaged or not a database; left as it is
};

// Use an object from the thread that made it. It holds the file only while one of its calls
// runs: between calls this program keeps no handle, lock or journal of the file, so nothing
// else in the program (a file dialog that reads the folder, another object on the same file)
// can take its locks away while another program shares the file. Several objects (and
// programs) may have the same file open at once.
class THistoryDatabase {
public:
    // The schema this program writes (PRAGMA user_version); 1 is the first.
    static constexpr int SchemaVersion = 5;
    // How long a write waits by default for another program holding the file.
    static constexpr int BusyTimeoutMs = 5000;

    // BAROSKAN_HISTORY_FILE when set, else QStandardPaths::AppDataLocation + "/history.sqlite".
    static QString DefaultPath();
    // Where a bench keeps the verifications its shared database could not take until they are
    // sent (history/HistoryWaiting.h): a local history beside DefaultPath(), named
    // "<name>-waiting.sqlite".
    static QString WaitingPath();
    // The history a bench is set to: the setting [History] Database when it names a server,
    // else DefaultPath().
    static QString ConfiguredLocation(const QString& databaseSetting);
    // location: a file's path, or a server's connection (IsHistoryServer, THistoryServer); a
    // connection that does not read is a history that fails to open, saying why.
    explicit THistoryDatabase(const QString& location = DefaultPath());
    ~THistoryDatabase();
    THistoryDatabase(const THistoryDatabase&) = delete;
    THistoryDatabase& operator=(const THistoryDatabase&) = delete;

    // Opens for writing (creating the folder and file, migrating an older schema, WAL, busy
    // time-out). A file that is positively not an SQLite database, or fails its check twice with
    // a reopening between, is renamed "<name>.corrupt-yyyyMMdd-hhmmss" beside it, a new one
    // made, and Open returns true with LastStatus() == Corrupt once; a read error leaves the
    // file alone (OpenFailed). A file that can be read but not written opens with LastStatus()
    // == ReadOnly (lists and Load work, Save fails). false: LastStatus()/LastError() say why
    // (and MovedAsidePath() is set when the file was moved aside but no new one could be made).
    bool Open();
    // Opens an existing history only to read it: nothing is made, migrated, locked for writing
    // or moved, so it works on read-only media, on a full disk and beside a writer that holds
    // the file. No history at the path: NotFound; a damaged file: Damaged.
    bool OpenForReading();
    bool IsOpen() const;
    // How long a write waits for another program holding the file (before Open).
    void SetBusyTimeout(int ms);
    // The bench this program is (the setting [History] Bench; by default the host name): every
    // verification it stores says so, and it changes no verification another bench made.
    void SetBench(const QString& bench);
    QString Bench() const;
    static QString DefaultBench();
    // false: a history that holds verifications only until they reach the shared database,
    // which gives the laboratory's protocol numbers when they arrive; a verification saved here
    // gets none. Before Open.
    void SetGivesProtocolNumbers(bool gives);
    THistoryStatus LastStatus() const;
    QString LastError() const;      // the driver's detail (English, for logs and the CLI)
    QString Path() const;           // the file, or the server's connection without a password
    bool IsShared() const;          // a server's database rather than a local file
    QString MovedAsidePath() const; // after Corrupt

    // Stores the verification with every run it holds, in one transaction: id 0 inserts a new
    // verification (and its module row when new) and sets id; an existing id replaces that
    // verification's conditions, reference, organisation and runs, when this bench made it.
    // false: nothing changed.
    bool Save(const TVerification& v, qint64& id);
    // By serial; false (out untouched) when the history cannot be read or holds rows that do
    // not fit (a time outside the years 1900 to 9999).
    bool Modules(std::vector<THistoryModule>& out);
    // Newest first; "" = all. false as Modules.
    bool Verifications(const std::string& serial, std::vector<THistoryEntry>& out);
    // The same, empty on a failure too: LastStatus() tells it from an empty history.
    std::vector<THistoryModule> Modules();
    std::vector<THistoryEntry> Verifications(const std::string& serial = {});
    bool Load(qint64 id, TVerification& out); // false: no such id (status Ok) or unreadable
    // The verification id with what makes it a record (before version 5 a file has no record
    // identities: it must be opened for writing, which migrates it).
    bool LoadRecord(qint64 id, THistoryRecord& out);
    // What StoreRecord does with a record whose identity is stored here already.
    enum class TPresentRecord {
        Keep,       // left as it is (a copy made before)
        ReplaceOwn, // replaced by the record, as Save replaces, when this bench made it (a
                    // verification that waited while its earlier state reached the server)
    };
    // Stores a record copied from another history, in one transaction, keeping its identity,
    // bench, protocol number (one without a number is given the next here) and exports; one
    // whose identity is stored here already is kept or replaced as present says (stored false
    // when it is kept). id, when given, is set to the record's id here. false, nothing changed:
    // the write failed, the present record is another bench's, or its protocol number is
    // another verification's here (WriteFailed, the number named).
    bool StoreRecord(const THistoryRecord& record, bool& stored,
                     TPresentRecord present = TPresentRecord::Keep, qint64* id = nullptr);
    // Takes the verification out with its runs, facts and exports, in one transaction (a
    // verification sent on from the bench's waiting file). false, nothing changed: there is no
    // such verification (status Ok), another bench made it (WriteFailed), or the write failed.
    bool Remove(qint64 id);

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
    class TConnection;
    enum class TCheck { Sound, Damaged, Failed };

    bool OpenAs(bool reading);
    // Save, or StoreRecord when record is given (stored: whether it was new here).
    bool SaveAs(const TVerification& v, qint64& id, const THistoryRecord* record, bool* stored,
                TPresentRecord present = TPresentRecord::Keep);
    bool OpenServer(bool reading);
    // The status of a failed write: ReadOnly when the engine says it may not write, else
    // WriteFailed.
    THistoryStatus WriteStatus(const QSqlError& error) const;
    // The file's own check on a connection of its own; damage: what it found, or for Failed
    // (the check could not be made: a read error, a lock) the driver's detail, FStatus/FError
    // saying why.
    TCheck Check(QString& damage);
    // Moves the file aside and makes a new history in its place.
    bool Replace(const QString& why);
    bool MoveAside();
    // Version, tables and (for writing) journal, lock and migration, on a connection made for it.
    bool Prepare(bool create);
    bool Migrate(TConnection& c);
    // A connection of a call, checked; failure is the status of a failure.
    bool Ready(TConnection& c, THistoryStatus failure);
    bool Fail(THistoryStatus status, const QString& error);
    // The connection of one call of the register or the export marks (their own files), made
    // and checked as every call's; body runs on it. false after Fail when there is none (or
    // none to write with) or body's result.
    bool OnConnection(bool write, const std::function<bool(QSqlDatabase& db)>& body);
    bool SaveStandardOn(QSqlDatabase& db, TReferenceStandard& standard);
    bool RemoveStandardOn(QSqlDatabase& db, qint64 id);
    bool ExportCandidatesOn(QSqlDatabase& db, const THistoryExportFilter& filter,
                            std::vector<THistoryExportEntry>& entries);
    bool MarkExportedOn(QSqlDatabase& db, const std::vector<THistoryExportMark>& marks,
                        double time);
    void Close();

    QString FPath;
    std::optional<THistoryServer> FServer;
    QString FLocationProblem; // a server's connection that does not read: why
    QString FMovedAside;
    QString FError;
    THistoryStatus FStatus = THistoryStatus::Ok;
    bool FOpen = false;
    bool FReadOnly = false;
    int FVersion = 0; // the schema version the file had when it was opened (after migrating)
    int FBusyTimeoutMs = BusyTimeoutMs;
    QString FBench = DefaultBench();
    bool FGivesNumbers = true;
};
