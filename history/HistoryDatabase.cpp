/*
 * Stores verifications with their modules, runs, points and export marks in an SQL database,
 * either an SQLite file or a PostgreSQL server, and reads them back. Opening checks a file, moves
 * a damaged one aside where it may write, and migrates the schema; what stays afterwards is no
 * connection but the state in FOpen, FReadOnly and FVersion, which later calls test. A call then
 * makes its own TConnection and lets Ready compare the schema version with the one found at
 * opening. Saving and removing go through a TWriter inside one transaction, so a change takes
 * effect whole or is rolled back. Failures come back as false, with the reason in LastStatus and
 * LastError.
 */
#include "history/HistoryDatabase.h"

#include "history/HistorySqlText.h"
#include "history/VerificationAdminRows.h"
#include "props/OutputFile.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace history_sql;

namespace {

// SQLite's result codes that mean the file is not a (sound) database.
constexpr int SqliteCorrupt = 11, SqliteNotADatabase = 26;
// Kept apart from the codes around it: it turns a failed write into the status ReadOnly, and in
// Prepare it lets a current history be opened for reading when the write lock is refused.
constexpr int SqliteReadOnly = 8;
// What a file system that takes nothing (read-only, full, failing) answers.
constexpr int SqliteIoErr = 10, SqliteFull = 13, SqliteCantOpen = 14;

// The first schema, frozen: a file of version 1 holds exactly these tables. Later versions
// change it only by the steps below.
const char* const SchemaVersion1[] = {
    "CREATE TABLE modules ("
    " id {id},"
    " serial TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " UNIQUE (serial, kind, type))",
    "CREATE TABLE verifications ("
    " id {id},"
    " module_id INTEGER NOT NULL REFERENCES modules(id),"
    " started {real} NOT NULL,"
    " name TEXT NOT NULL,"
    " hardware TEXT NOT NULL,"
    " firmware TEXT NOT NULL,"
    " accuracy {real},"
    " accuracy_unit TEXT NOT NULL,"
    " range_index INTEGER NOT NULL,"
    " temperature {real},"
    " humidity {real},"
    " atmospheric_pressure {real},"
    " operator TEXT NOT NULL)",
    "CREATE TABLE runs ("
    " id {id},"
    " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
    " stage INTEGER NOT NULL CHECK (stage IN (0, 1)),"
    " unit_code INTEGER NOT NULL,"
    " lower {real} NOT NULL,"
    " upper {real} NOT NULL,"
    " direction INTEGER NOT NULL,"
    " readings_per_point INTEGER NOT NULL,"
    " settle_fraction {real} NOT NULL,"
    " permissible {real} NOT NULL,"
    " permissible_source INTEGER NOT NULL,"
    " figure {real} NOT NULL,"
    " figure_in_percent INTEGER NOT NULL,"
    " figure_unit_code INTEGER NOT NULL,"
    " complete INTEGER NOT NULL,"
    " pass INTEGER NOT NULL,"
    " UNIQUE (verification_id, stage))",
    "CREATE TABLE plan_points ("
    " run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " nominal {real} NOT NULL,"
    " falling INTEGER NOT NULL,"
    " PRIMARY KEY (run_id, position))",
    "CREATE TABLE points ("
    " run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " plan_index INTEGER NOT NULL,"
    " nominal {real} NOT NULL,"
    " falling INTEGER NOT NULL,"
    " skipped INTEGER NOT NULL,"
    " reference {real},"
    " reading {real},"
    " spread {real},"
    " reading_count INTEGER NOT NULL,"
    " settled INTEGER NOT NULL,"
    " error {real},"
    " reduced_error {real},"
    " pass INTEGER NOT NULL,"
    " time {real} NOT NULL,"
    " PRIMARY KEY (run_id, position))",
};

// Version 2: who verified and with which reference instrument; lists by module and date.
const char* const SchemaVersion2[] = {
    "ALTER TABLE verifications ADD COLUMN organisation TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN reference_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN reference_serial TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN reference_certificate TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN reference_uncertainty TEXT NOT NULL DEFAULT ''",
    "CREATE INDEX verifications_by_module ON verifications (module_id, started)",
    "CREATE INDEX verifications_by_start ON verifications (started)",
};

// Version 3: the module's model family, which the execution ("kind") was taken for before.
const char* const SchemaVersion3[] = {
    "ALTER TABLE verifications ADD COLUMN model TEXT NOT NULL DEFAULT ''",
};

// Version 4: the administrative facts of a verification and its protocol number, the register
// of reference standards with each verification's copy of those it used, the corrections made
// between the runs, and the marks of the Fund's exports.
const char* const SchemaVersion4[] = {
    "ALTER TABLE verifications ADD COLUMN protocol_year INTEGER",
    "ALTER TABLE verifications ADD COLUMN protocol_seq INTEGER",
    "CREATE UNIQUE INDEX verifications_by_protocol ON verifications (protocol_year, protocol_seq)",
    "ALTER TABLE verifications ADD COLUMN mark_cipher TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN owner TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN verification_kind INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE verifications ADD COLUMN type_number TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN modification TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN method_title TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN interval_months INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE verifications ADD COLUMN inspection INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE verifications ADD COLUMN inspection_note TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN testing INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE verifications ADD COLUMN testing_note TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN sticker_number TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN mark_in_passport INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE verifications ADD COLUMN mark_on_instrument INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE verifications ADD COLUMN unfit_reasons TEXT NOT NULL DEFAULT ''",
    "CREATE TABLE standards ("
    " id {id},"
    " name TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " category INTEGER NOT NULL,"
    " number TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " rank TEXT NOT NULL,"
    " certificate TEXT NOT NULL,"
    " valid_until TEXT NOT NULL)",
    "CREATE TABLE verification_standards ("
    " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " standard_id INTEGER REFERENCES standards(id) ON DELETE SET NULL,"
    " name TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " category INTEGER NOT NULL,"
    " number TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " rank TEXT NOT NULL,"
    " certificate TEXT NOT NULL,"
    " valid_until TEXT NOT NULL,"
    " PRIMARY KEY (verification_id, position))",
    "CREATE TABLE corrections ("
    " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " range_index INTEGER NOT NULL,"
    " coefficient INTEGER NOT NULL,"
    " old_value {real} NOT NULL,"
    " new_value {real} NOT NULL,"
    " time {real} NOT NULL,"
    " PRIMARY KEY (verification_id, position))",
    "CREATE TABLE arshin_exports ("
    " id {id},"
    " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
    " exported {real} NOT NULL,"
    " file TEXT NOT NULL)",
    "CREATE INDEX arshin_exports_by_verification ON arshin_exports (verification_id)",
};

// Version 5: benches that share one history. Which bench made a verification (only that bench
// changes it), and a record identity that stays the same wherever the verification is copied,
// so that a copy or a delayed sending never stores it twice.
const char* const SchemaVersion5[] = {
    "ALTER TABLE verifications ADD COLUMN bench TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE verifications ADD COLUMN record_uid TEXT",
    "CREATE UNIQUE INDEX verifications_by_record ON verifications (record_uid)",
};

// Every verification stored before version 5 gets its record identity.
QSqlError IdentifyStoredRecords(const QSqlDatabase& db) {
    // The ids are collected before the first update, so that the updates do not change the rows,
    // or the condition record_uid IS NULL, under a query that is still being read.
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("SELECT id FROM verifications WHERE record_uid IS NULL")))
        return rows.lastError();
    std::vector<qint64> ids;
    while (rows.next())
        ids.push_back(rows.value(0).toLongLong());
    rows.finish();
    // Prepared once and run with a new pair of values for each id. The unique index on record_uid
    // stands already, so a repeated identity would fail the update and with it the whole
    // migration.
    QSqlQuery assign(db);
    assign.prepare(QStringLiteral("UPDATE verifications SET record_uid = ? WHERE id = ?"));
    for (const qint64 id : ids) {
        assign.bindValue(0, NewRecordUid());
        assign.bindValue(1, id);
        if (!assign.exec())
            return assign.lastError();
    }
    // A default QSqlError is not valid, which Migrate takes as success.
    return QSqlError();
}

// One step between two schema versions: the statements from Begin up to but not including End,
// then the function Then. Migrate runs both inside its caller's transaction and writes Version
// after them.
struct TMigration {
    int Version; // the version the steps lead to
    const char* const* Begin;
    const char* const* End;
    // What the statements cannot do alone, after them; null: nothing.
    QSqlError (*Then)(const QSqlDatabase& db) = nullptr;
};

// Migrate walks this table from top to bottom, so the versions must ascend. A change of the schema
// is a new row at the end: editing an old step would not reach the databases that have passed it.
// Steps 4 and 5 build unique indexes over columns that are still NULL in the stored rows; both
// engines let NULLs repeat in such an index, so the functions that follow can fill the values in
// afterwards.
const TMigration Migrations[] = {
    {1, std::begin(SchemaVersion1), std::end(SchemaVersion1)},
    {2, std::begin(SchemaVersion2), std::end(SchemaVersion2)},
    {3, std::begin(SchemaVersion3), std::end(SchemaVersion3)},
    {4, std::begin(SchemaVersion4), std::end(SchemaVersion4), NumberStoredProtocols},
    {5, std::begin(SchemaVersion5), std::end(SchemaVersion5), IdentifyStoredRecords},
};
// This compares only the number of rows with the version constant; the order of the rows and the
// numbers in them are not checked here.
static_assert(sizeof(Migrations) / sizeof(Migrations[0]) == THistoryDatabase::SchemaVersion,
              "one migration step per schema version");

// The one schema in either engine's words. Where they differ: a row's own id (SQLite's rowid
// alias; PostgreSQL's identity column) and a double (SQLite's REAL is 8 bytes, PostgreSQL's only
// 4: a stored figure must come back exactly).
QString SchemaStatement(const char* statement, bool server) {
    // A statement without a placeholder passes unchanged. As an example, " lower {real} NOT NULL"
    // becomes " lower DOUBLE PRECISION NOT NULL" on a server and " lower REAL NOT NULL" in a file.
    QString text = QString::fromLatin1(statement);
    text.replace(QStringLiteral("{id}"),
                 server ? QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                        : QStringLiteral("INTEGER PRIMARY KEY"));
    text.replace(QStringLiteral("{real}"),
                 server ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"));
    return text;
}

// A server's database has no version number of its own: this table holds it (one row).
constexpr char ServerVersionTable[] = "history_schema";
// The advisory lock that the benches' migrations of one database take in turn (any fixed
// number; "Baroskan" in ASCII).
constexpr qint64 ServerMigrationLock = 0x4261726f736b616e;

// The schema version: SQLite's user_version, a server's version table (0 while it has none).
bool ReadSchemaVersion(const QSqlDatabase& db, int& version, QSqlError& error) {
    QSqlQuery q(db);
    if (!IsServer(db)) {
        // A new SQLite database answers 0 here, the same as a server without a version table, so 0
        // means "no schema yet" for both engines.
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            error = q.lastError();
            return false;
        }
        version = q.value(0).toInt();
        return true;
    }
    // The catalogue is asked before the table itself, because a SELECT from a table that does not
    // exist is an error on PostgreSQL, and a reader may well meet a database that has none.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables"
                               " WHERE table_schema = current_schema() AND table_name = '%1'")
                    .arg(QLatin1String(ServerVersionTable))) ||
        !q.next()) {
        error = q.lastError();
        return false;
    }
    if (q.value(0).toInt() == 0) {
        version = 0;
        return true;
    }
    q.finish();
    // MAX over no rows is NULL, which COALESCE turns into 0. That case does occur: Prepare creates
    // the version table empty, and Migrate reads it before the first step has written a number.
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM %1")
                    .arg(QLatin1String(ServerVersionTable))) ||
        !q.next()) {
        error = q.lastError();
        return false;
    }
    version = q.value(0).toInt();
    return true;
}

bool WriteSchemaVersion(const QSqlDatabase& db, int version, QSqlError& error) {
    QSqlQuery q(db);
    const bool written =
        IsServer(db)
            ? q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(ServerVersionTable))) &&
                  q.exec(QStringLiteral("INSERT INTO %1 (version) VALUES (%2)")
                             .arg(QLatin1String(ServerVersionTable))
                             .arg(version))
            : q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    if (!written)
        error = q.lastError();
    return written;
}

// The tables the database holds (on a server, those of its schema on the search path), the
// version table aside.
bool TableNames(const QSqlDatabase& db, std::set<QString>& tables, QSqlError& error) {
    // The names are added to what the set holds already, so the caller hands in an empty one.
    QSqlQuery q(db);
    const bool read =
        IsServer(db)
            ? q.exec(QStringLiteral("SELECT table_name FROM information_schema.tables"
                                    " WHERE table_schema = current_schema()"))
            : q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (!read) {
        error = q.lastError();
        return false;
    }
    while (q.next())
        tables.insert(q.value(0).toString());
    // Without this a server database with an empty version table would look to Prepare like
    // version 0 with tables in it, and be refused as another program's. Erasing a name that is not
    // there does nothing.
    tables.erase(QString::fromLatin1(ServerVersionTable));
    return true;
}

// Numbers the connections of this process. Qt finds a connection by its name, and adding a second
// one under the same name replaces the first, so two histories or two threads must not share a
// name. Relaxed ordering is enough, since only the difference of the numbers matters.
QAtomicInteger<quint64> ConnectionCounter;

// A stored time the program can have written: from 1 January 1900 to the end of the year 9999
// (days since 30 December 1899). Anything else is a damaged or foreign row, which printed as a
// date would be nonsense.
constexpr double FirstStoredTime = 2.0, EndOfStoredTimes = 2958466.0;

bool StoredTimeFits(double time) {
    return std::isfinite(time) && time >= FirstStoredTime && time < EndOfStoredTimes;
}

// The tables a history of any version holds.
const char* const HistoryTables[] = {"modules", "verifications", "runs", "plan_points", "points"};

// None stands for an empty file, which may become a new history. NotSqlite is a verdict on the
// content and can lead to the file being moved aside; Unreadable is no such verdict, so OpenAs
// leaves the file alone.
enum class THeader { None, Sqlite, NotSqlite, Unreadable };

// What the file's first bytes say; a read that fails says nothing about the file.
THeader ReadHeader(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return THeader::Unreadable;
    }
    // The length is given because the signature ends in a zero byte: 15 characters and the zero
    // make 16. Built from the text alone, the array would stop before the zero and match a file
    // that lacks it.
    static const QByteArray sqlite("SQLite format 3\0", 16);
    const QByteArray bytes = file.read(sqlite.size());
    // Tested before the empty case: a read that failed may also bring no bytes, and the file would
    // then be taken for an empty one and get a schema.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return THeader::Unreadable;
    }
    if (bytes.isEmpty())
        return THeader::None;
    // A file shorter than 16 bytes gives a shorter array, which is unequal and so counts as
    // NotSqlite.
    return bytes == sqlite ? THeader::Sqlite : THeader::NotSqlite;
}

} // namespace

// One connection for the length of one call. SQLite's locks are POSIX record locks, which the
// operating system drops for the whole process as soon as any handle of the file in it is
// closed, whoever opened it; a connection kept open between calls would lose them to a file
// dialog that reads the folder, and another program would then take itself for the last one
// and delete the journal under it. The file is opened by a URI that names the mode, so that a
// call never makes a file that has gone (mode "rw") and a reader never writes (mode "ro").
class THistoryDatabase::TConnection {
public:
    // The values index the table of mode names in Connect, so the order here and there must agree.
    enum TMode { Create, Write, Read };

    // Opens at once; the caller must ask IsOpen before using Db. For a server the mode has no
    // effect: that nothing is written through a history opened for reading rests on the callers'
    // tests of FReadOnly.
    TConnection(const THistoryDatabase& owner, TMode mode)
        : FName(QStringLiteral("baroskan-history-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1))),
          FPath(owner.FServer ? QString() : QFileInfo(owner.FPath).absoluteFilePath()),
          FBusyTimeoutMs(owner.FBusyTimeoutMs) {
        if (owner.FServer) {
            ConnectServer(*owner.FServer);
            return;
        }
        Connect(mode, false);
        // SQLite may report a file as open before it has read any of it, so a reader goes on to a
        // first real read. The writing modes skip this and meet such a failure in their first
        // statement.
        if (mode != Read || !FOpen)
            return;
        // Reading a WAL file takes its shared index beside it, which SQLite cannot make on
        // read-only media or a full disk. With no journal there is nothing beyond the file
        // itself: it is then read as it lies, without the index and without locks.
        QSqlError error = Probe();
        // When the journal beside the file holds bytes the error stands: changes committed there
        // are not in the file yet, and a connection that reads the file alone would silently miss
        // them.
        if (error.isValid() && Unmappable(NativeCode(error)) && !HasJournal()) {
            // The second connection uses the same name, so the first must be taken out of Qt's
            // list before it is added.
            Disconnect();
            Connect(mode, true);
            if (FOpen)
                error = Probe();
        }
        // The driver may still call the connection open although it cannot read. FOpen is put
        // right here, and the error is kept because the probe's query, which held it, is gone.
        if (error.isValid()) {
            FOpen = false;
            FError = error;
        }
    }
    ~TConnection() { Disconnect(); }
    // The destructor removes the connection by its name, so a copy would pull it away from under
    // the object it was copied from.
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    bool IsOpen() const { return FOpen; }
    QSqlDatabase& Db() { return FDb; }
    // FError holds what went wrong after the driver had opened the connection; when it is empty,
    // the failure is the opening itself and the driver's own error tells it.
    QSqlError OpenError() const { return FError.isValid() ? FError : FDb.lastError(); }

private:
    // A server's connection: libpq takes the password from ~/.pgpass or PGPASSWORD itself. A
    // server that does not answer is given up after the connect time-out rather than waited
    // for; a lock another bench holds is waited for as long as a file's busy time-out.
    void ConnectServer(const THistoryServer& server) {
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FName);
        FDb.setDatabaseName(server.Database);
        FDb.setUserName(server.User);
        FDb.setHostName(server.Host);
        // A port of 0 or less means that none was given, and the driver's default applies.
        if (server.Port > 0)
            FDb.setPort(server.Port);
        // The driver passes these to libpq as they are: only checked values go in.
        QString options =
            QStringLiteral("connect_timeout=%1").arg(std::max(2, (FBusyTimeoutMs + 999) / 1000));
        if (!server.SslMode.isEmpty())
            options += QStringLiteral(";sslmode=") + server.SslMode;
        // The connect time-out in these options is in whole seconds, rounded up and never below 2.
        // A busy time-out of 2500 ms gives (2500 + 999) / 1000 = 3, and one of 0 ms gives 0, which
        // max raises to 2.
        FDb.setConnectOptions(options);
        FOpen = FDb.open();
        // FError stays empty here, so OpenError passes on the driver's own message.
        if (!FOpen)
            return;
        // Both settings belong to the session and are lost with it. As a connection lasts for one
        // call, they are made anew each time.
        QSqlQuery q(FDb);
        // Notices ("already exists, skipping") are no errors and would only be logged.
        if (!q.exec(QStringLiteral("SET client_min_messages = warning")) ||
            // 0 would be no limit at all on a server: the shortest wait stands for it.
            !q.exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(1, FBusyTimeoutMs)))) {
            FError = q.lastError();
            FOpen = false;
        }
    }
    // With asItLies the URI also says immutable=1: SQLite then takes the file as one that nobody
    // changes, so it uses no locks and looks for no journal. The constructor asks for this only
    // after it has found no journal with content.
    void Connect(TMode mode, bool asItLies) {
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        // Indexed by TMode: Create is 0 and gives "rwc", the one mode that may make a file; Write
        // gives "rw" and Read gives "ro".
        const char* modes[] = {"rwc", "rw", "ro"};
        // Going through QUrl encodes characters of the path that mean something in a URI. A folder
        // name with a "#" or a "?" would otherwise end the path early and the mode would be lost.
        // The option QSQLITE_OPEN_URI below is what makes SQLite read the name as a URI at all.
        QUrl uri = QUrl::fromLocalFile(FPath);
        uri.setQuery(QStringLiteral("mode=%1%2")
                         .arg(QLatin1String(modes[mode]),
                              asItLies ? QStringLiteral("&immutable=1") : QString()));
        FDb.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        QString options =
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(FBusyTimeoutMs);
        if (mode == Read)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        FDb.setConnectOptions(options);
        FOpen = FDb.open();
        // SQLite leaves foreign keys off for each new connection, and the switch has no effect
        // inside a transaction, so it is set here before any begins. Without it ON DELETE CASCADE
        // would not act: Remove and a replacing SaveAs would leave runs and points behind that
        // belong to nothing.
        if (FOpen && mode != Read)
            QSqlQuery(FDb).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    // The order matters: Qt removes a connection cleanly only when no handle or query uses it any
    // more, so FDb is emptied first. For the same reason callers declare their queries after the
    // TConnection, which destroys them before it.
    void Disconnect() {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FName);
    }
    // The first read, which needs the shared index.
    QSqlError Probe() {
        QSqlQuery q(FDb);
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) ? QSqlError()
                                                                            : q.lastError();
    }
    // The errors that a missing shared index can cause. Others, such as a damaged file, are not
    // tried again in the lockless way and reach the caller as they are.
    static bool Unmappable(int code) {
        return code == SqliteCantOpen || code == SqliteIoErr || code == SqliteFull;
    }
    // An empty journal file counts as none, since it holds no change that the main file lacks.
    bool HasJournal() const {
        const QFileInfo wal(FPath + QStringLiteral("-wal"));
        return wal.exists() && wal.size() > 0;
    }

    QString FName;
    // Absolute, so that the URI does not depend on the working directory; empty for a server.
    QString FPath;
    int FBusyTimeoutMs;
    QSqlDatabase FDb;
    QSqlError FError;
    bool FOpen = false;
};

// An environment variable that is set but empty counts as not set. The folder of the path need not
// exist, since OpenAs makes it when it opens for writing.
QString THistoryDatabase::DefaultPath() {
    const QByteArray env = qgetenv("BAROSKAN_HISTORY_FILE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/history.sqlite");
}

QString THistoryDatabase::WaitingPath() {
    const QFileInfo local(DefaultPath());
    const QString suffix = local.suffix();
    return local.dir().filePath(local.completeBaseName() + QStringLiteral("-waiting") +
                                (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

// A setting of nothing but spaces counts as empty and gives the default file. The result may be a
// path or a server's address; the constructor tells them apart.
QString THistoryDatabase::ConfiguredLocation(const QString& databaseSetting) {
    const QString setting = databaseSetting.trimmed();
    return setting.isEmpty() ? DefaultPath() : setting;
}

// Opens nothing yet. For a server FPath is not a file name but the text that messages use, and the
// connection data are in FServer.
THistoryDatabase::THistoryDatabase(const QString& location) : FPath(location) {
    if (IsHistoryServer(location)) {
        THistoryServer server;
        // A constructor cannot answer with false, so the problem is kept in FLocationProblem and
        // reported by each later opening. FServer then stays empty, which is why IsShared and
        // OpenAs look at both.
        if (ParseHistoryServer(location, server, FLocationProblem)) {
            FServer = server;
            FPath = server.Text();
        } else {
            // Messages name it without what may be secret (a password, its parameters).
            const QUrl url(location);
            FPath =
                url.isValid()
                    ? url.adjusted(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
                          .toString()
                    : QStringLiteral("(a malformed connection)");
        }
        return;
    }
    // No export of the program may replace the history it keeps.
    ProtectFromOutput(location);
}

THistoryDatabase::~THistoryDatabase() = default;

// There is no connection to close, since none outlives a call; only the state that opening found
// is forgotten. The last status and message stay readable, and location, bench and time-out are
// kept for opening again.
void THistoryDatabase::Close() {
    FOpen = false;
    FReadOnly = false;
    FVersion = 0;
}

// A negative value becomes 0, which means no waiting for a lock in SQLite; ConnectServer turns the
// 0 into 1 ms, the shortest limit a server has. The value is read when a connection is made, so it
// applies from the next call on.
void THistoryDatabase::SetBusyTimeout(int ms) {
    FBusyTimeoutMs = std::max(0, ms);
}

QString THistoryDatabase::DefaultBench() {
    return QSysInfo::machineHostName();
}

// A blank name falls back to the name of the machine. The name decides what this program may
// change: ChangedVerification lets any bench change a row whose bench is empty, and otherwise
// wants an exact match with FBench.
void THistoryDatabase::SetBench(const QString& bench) {
    FBench = bench.trimmed().isEmpty() ? DefaultBench() : bench.trimmed();
}

// Stored for SaveAs, which hands it to SaveVerificationAdmin; verifications already stored are not
// touched.
void THistoryDatabase::SetGivesProtocolNumbers(bool gives) {
    FGivesNumbers = gives;
}

QString THistoryDatabase::Bench() const {
    return FBench;
}

bool THistoryDatabase::IsOpen() const {
    return FOpen;
}

THistoryStatus THistoryDatabase::LastStatus() const {
    return FStatus;
}

QString THistoryDatabase::LastError() const {
    return FError;
}

QString THistoryDatabase::Path() const {
    return FPath;
}

// A server's address that could not be parsed counts as shared too, although FServer is empty
// then: it was written as a server and is no local file.
bool THistoryDatabase::IsShared() const {
    return FServer.has_value() || !FLocationProblem.isEmpty();
}

// Separates a place that refuses writing from any other failure of a write. The two engines report
// this in different forms, a five-character SQLSTATE as text and a number, hence the two
// comparisons.
THistoryStatus THistoryDatabase::WriteStatus(const QSqlError& error) const {
    // SQLSTATE 25006: a read-only transaction (a standby server, a read-only login's default).
    const bool readOnly = FServer ? error.nativeErrorCode() == QStringLiteral("25006")
                                  : NativeCode(error) == SqliteReadOnly;
    return readOnly ? THistoryStatus::ReadOnly : THistoryStatus::WriteFailed;
}

// Empty unless the last opening moved a damaged file away; OpenAs clears it at its start.
QString THistoryDatabase::MovedAsidePath() const {
    return FMovedAside;
}

// Returns false so that a caller can report and leave in one statement. The status may be Ok: Load
// and Remove use that for "there is no such verification", where the database itself answered
// well.
bool THistoryDatabase::Fail(THistoryStatus status, const QString& error) {
    FStatus = status;
    FError = error;
    return false;
}

bool THistoryDatabase::Open() {
    return OpenAs(false);
}

bool THistoryDatabase::OpenForReading() {
    return OpenAs(true);
}

// Settles what lies at the location, then lets Prepare read or make the schema. True does not mean
// that all is as expected: the status may then be ReadOnly, when writing was asked for but only
// reading is possible, or Corrupt, when a damaged file was moved aside and a new history begun.
// Callers that write should look at LastStatus as well.
bool THistoryDatabase::OpenAs(bool reading) {
    // State from an earlier opening goes first, so that each failure below leaves the history
    // closed.
    Close();
    FMovedAside.clear();
    FStatus = THistoryStatus::Ok;
    FError.clear();
    if (!FLocationProblem.isEmpty())
        return Fail(THistoryStatus::OpenFailed, FLocationProblem);
    if (FServer)
        return OpenServer(reading);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("the Qt SQLite driver (QSQLITE) is not installed"));
    if (FPath.isEmpty())
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("no history file name"));
    const QFileInfo info(FPath);
    if (info.isDir())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("%1 is a folder, not a history file").arg(FPath));
    const bool exists = info.exists();
    // Opening for reading makes neither a file nor a folder and answers NotFound. Opening for
    // writing makes the missing folders first, since SQLite creates a file but not the folder
    // around it.
    if (!exists) {
        if (reading)
            return Fail(THistoryStatus::NotFound,
                        QStringLiteral("there is no history at %1").arg(FPath));
        if (!QDir().mkpath(info.absolutePath()))
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    }
    QString error;
    // A missing file is treated like an empty one: there is nothing to check, and Prepare makes
    // the schema.
    const THeader header = exists ? ReadHeader(FPath, error) : THeader::None;
    if (header == THeader::Unreadable)
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2; it is left as it is").arg(FPath, error));
    // The journal files go with the file: a folder that takes no new file holds a history
    // that can only be read.
    const bool folderWritable = QFileInfo(info.absolutePath()).isWritable();
    // A file that does not exist cannot be asked whether it is writable, so for a new one the
    // folder alone decides.
    const bool writable = !reading && folderWritable && (!exists || info.isWritable());
    if (!exists && !writable)
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot create %1: the folder cannot be written").arg(FPath));
    // From here on this flag picks the mode of the connections that Check and Prepare make.
    FReadOnly = !writable;
    if (header == THeader::NotSqlite) {
        const QString why = QStringLiteral("not an SQLite database");
        // A file is moved aside only when it was opened for writing and can be written. A reader
        // reports Damaged, and a writer without access reports OpenFailed; both leave the file in
        // place.
        if (!writable)
            return Fail(
                reading ? THistoryStatus::Damaged : THistoryStatus::OpenFailed,
                QStringLiteral("%1 is %2, so no history; it is left as it is").arg(FPath, why));
        return Replace(why);
    }
    QString writeError;
    // An empty file skips the checks. Opened for reading it stays at version 0, and the lists then
    // answer empty rather than failing.
    if (header != THeader::None) {
        // A damaged page may be a passing read fault rather than the file's: it counts only
        // when a fresh connection finds it again.
        QString damage;
        TCheck check = Check(damage);
        // The last answer counts. Damaged followed by Sound passes as sound; Damaged followed by
        // Failed is checked a third time; only a Damaged that comes back on a fresh connection
        // leads to Replace.
        if (check == TCheck::Damaged)
            check = Check(damage);
        // A check that could not be made may have met a passing fault: once more, fresh.
        if (check == TCheck::Failed)
            check = Check(damage);
        // Both texts are put away before the next Check, which overwrites damage and, if it fails
        // as well, FError. With FReadOnly set, that Check opens the file with mode "ro".
        if (check == TCheck::Failed && !FReadOnly) {
            // Where it cannot be written (a full disk) it may still be read.
            writeError = QStringLiteral("%1 cannot be written: %2").arg(FPath, damage);
            const QString failure = FError;
            FReadOnly = true;
            FStatus = THistoryStatus::Ok;
            check = Check(damage);
            // Anything but Sound brings back the first failure. Even a Damaged found here does not
            // move the file, because it could not be opened for writing just before.
            if (check != TCheck::Sound) {
                FStatus = THistoryStatus::OpenFailed;
                FError = failure;
                return false;
            }
        }
        // Reached when the history was being opened read-only from the start; Check has set the
        // status and the message already.
        if (check == TCheck::Failed)
            return false;
        if (check == TCheck::Damaged) {
            if (!writable)
                return Fail(
                    reading ? THistoryStatus::Damaged : THistoryStatus::OpenFailed,
                    QStringLiteral("%1 is damaged (%2); it is left as it is").arg(FPath, damage));
            return Replace(damage);
        }
        // Sound: whatever a passing fault said on the way is no longer the file's state.
        FStatus = THistoryStatus::Ok;
        FError.clear();
    }
    // An empty file at the path is made into a history in the same way as a missing one.
    if (!Prepare(!exists || header == THeader::None))
        return false;
    // Writing was asked for and only reading is possible: the call still succeeds, but says so.
    // When Prepare itself found the write lock refused it has set ReadOnly with a closer reason,
    // and the test for Ok keeps that message.
    if (!reading && FReadOnly && FStatus == THistoryStatus::Ok) {
        FStatus = THistoryStatus::ReadOnly;
        FError = writeError.isEmpty()
                     ? QStringLiteral("%1 cannot be written: no write access").arg(FPath)
                     : writeError;
    }
    return true;
}

// A server keeps its own files: nothing to check, move or make but the schema.
bool THistoryDatabase::OpenServer(bool reading) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("the Qt PostgreSQL driver (QPSQL) is not installed"));
    // The argument of Prepare only chooses between SQLite's opening modes, so it does not matter
    // for a server. The missing tables are made by Migrate there as well.
    FReadOnly = reading;
    return Prepare(false);
}

// Makes its own connection, so that a repeated call really reads afresh. In damage it returns the
// reason for Damaged and Failed alike, but it sets status and message only for Failed: what a
// damaged file means is decided in OpenAs, which knows whether it may be replaced.
THistoryDatabase::TCheck THistoryDatabase::Check(QString& damage) {
    TConnection c(*this, FReadOnly ? TConnection::Read : TConnection::Write);
    if (!c.IsOpen()) {
        damage = Detail(c.OpenError());
        Fail(THistoryStatus::OpenFailed,
             QStringLiteral("cannot open %1: %2; it is left as it is").arg(FPath, damage));
        return TCheck::Failed;
    }
    QSqlQuery q(c.Db());
    // Reading the file's check answers "not a database" or "malformed" for a damaged one; a
    // read error of the disk is no verdict on the file.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        // Only these two codes are a verdict on the content. Any other, such as a lock or a read
        // error, must not lead to Replace, or a healthy history would be moved aside for a passing
        // trouble.
        const QSqlError error = q.lastError();
        const int code = NativeCode(error);
        if (code == SqliteCorrupt || code == SqliteNotADatabase) {
            damage = Detail(error);
            return TCheck::Damaged;
        }
        damage = Detail(error);
        Fail(THistoryStatus::OpenFailed,
             QStringLiteral("cannot read %1: %2; it is left as it is").arg(FPath, damage));
        return TCheck::Failed;
    }
    const QString verdict = q.value(0).toString();
    if (verdict != QStringLiteral("ok")) {
        damage = verdict;
        return TCheck::Damaged;
    }
    return TCheck::Sound;
}

// Returns true with the status Corrupt when the new history stands, so that the caller can tell
// the user where the old file went. The file is moved first, because the new one takes its place
// under the same path.
bool THistoryDatabase::Replace(const QString& why) {
    if (!MoveAside())
        return false;
    const QString moved =
        QStringLiteral("%1 (%2) was moved aside to %3 at %4")
            .arg(FPath, why, FMovedAside,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Prepare puts its own reason in FError, which is worked into the longer message here. The
    // damaged file is then under its new name already and is not moved back.
    if (!Prepare(true)) {
        FStatus = THistoryStatus::OpenFailed;
        FError =
            QStringLiteral("%1, but no new history could be made there: %2").arg(moved, FError);
        return false;
    }
    FStatus = THistoryStatus::Corrupt;
    FError = moved + QStringLiteral("; a new history was started");
    return true;
}

bool THistoryDatabase::MoveAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = FPath + QStringLiteral(".corrupt-") + stamp;
    // The stamp counts whole seconds, so a second damaged file within the same second would meet a
    // taken name; it gets -2 at the end, the next one -3. An existing copy is thus not
    // overwritten.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = FPath + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    // The database file goes first. If it cannot be moved, its journal files have not been touched
    // and still fit it.
    if (!QFile::rename(FPath, target))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("%1 is damaged and cannot be moved aside").arg(FPath));
    // The journal files belong to the damaged file: a new file must not replay them.
    for (const QString& suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        // SQLite finds a journal by the name of the database plus the suffix, so the files keep
        // belonging together under the new name. One that cannot be renamed is deleted.
        if (QFileInfo::exists(FPath + suffix) && !QFile::rename(FPath + suffix, target + suffix))
            QFile::remove(FPath + suffix);
    }
    FMovedAside = target;
    return true;
}

// Ends in one of three ways with true: opened for reading with the schema as it was found, opened
// for writing with the schema brought up to SchemaVersion, or, for an SQLite file that refuses the
// write lock, opened read-only after all. In the other cases FOpen stays false.
bool THistoryDatabase::Prepare(bool create) {
    TConnection c(*this, FReadOnly ? TConnection::Read
                         : create  ? TConnection::Create
                                   : TConnection::Write);
    if (!c.IsOpen())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot open %1: %2").arg(FPath, Detail(c.OpenError())));
    QSqlDatabase& db = c.Db();
    QSqlQuery q(db);
    int version = 0;
    std::set<QString> tables;
    if (QSqlError error; !ReadSchemaVersion(db, version, error) || !TableNames(db, tables, error))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(error)));
    // Comes before anything is written: a schema made by a newer program may hold tables and rules
    // that the steps here do not know.
    if (version > SchemaVersion) {
        return Fail(THistoryStatus::NewerSchema,
                    QStringLiteral("%1 has schema version %2, this program knows up to %3; "
                                   "it is left untouched")
                        .arg(FPath)
                        .arg(version)
                        .arg(SchemaVersion));
    }
    // A database of another program at the path is not ours to add tables to, nor to read as a
    // history, whatever its version number says. (A history being made by another program at
    // this moment shows no tables until its version is set.)
    const bool ours = std::all_of(
        std::begin(HistoryTables), std::end(HistoryTables),
        [&tables](const char* name) { return tables.count(QString::fromLatin1(name)) > 0; });
    // Passes a database with version 0 and no tables, where a history can be made, and one with a
    // version above 0 that has all five tables. Further tables beside the five do no harm. Version
    // 0 with tables, even with these very names, is refused.
    if ((version == 0 && !tables.empty()) || (version > 0 && !ours))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("%1 is a database of another program, not a history; it "
                                   "is left untouched")
                        .arg(FPath));
    // The version as found, which may be older than SchemaVersion. A history opened for reading
    // keeps it, and Load and Verifications choose their columns by it; the writing path sets it
    // anew after the commit.
    FVersion = version;
    if (FReadOnly) {
        FOpen = true;
        return true;
    }
    // The advisory lock belongs to the transaction, so COMMIT or ROLLBACK gives it back without a
    // statement of its own. The version table is created only after the lock is held, so two
    // benches do not try to create it at the same moment.
    if (FServer) {
        // Benches that start at once migrate one after the other: the second finds the
        // schema made (Migrate reads the version again under the lock).
        if (!q.exec(QStringLiteral("BEGIN")) ||
            !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(ServerMigrationLock)) ||
            !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (version INTEGER NOT NULL)")
                        .arg(QLatin1String(ServerVersionTable)))) {
            const QString detail = Detail(q.lastError());
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot lock %1: %2").arg(FPath, detail));
        }
    } else {
        // From here on the file is ours to write. WAL lets one program read while another
        // writes; a file another program holds keeps its mode, which is WAL already.
        q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        q.finish();
        // Whether it can be written after all: SQLite opens a file it may not write read-only
        // without a word, and in WAL mode even takes the lock.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            const QSqlError lockError = q.lastError();
            // A lock held by another program, or any other error, ends the opening here; only the
            // code for a read-only database goes on to the two cases below.
            if (NativeCode(lockError) != SqliteReadOnly)
                return Fail(THistoryStatus::OpenFailed,
                            QStringLiteral("cannot lock %1: %2").arg(FPath, Detail(lockError)));
            // An older schema could be brought up to date only by writing, so the opening fails.
            // With the current schema nothing needs to be written, and the history opens for
            // reading instead.
            if (version < SchemaVersion)
                return Fail(THistoryStatus::ReadOnly,
                            QStringLiteral("%1 has schema version %2 and cannot be written to "
                                           "update it: %3")
                                .arg(FPath)
                                .arg(version)
                                .arg(Detail(lockError)));
            FReadOnly = true;
            FOpen = true;
            FStatus = THistoryStatus::ReadOnly;
            FError = QStringLiteral("%1 cannot be written: %2").arg(FPath, Detail(lockError));
            return true;
        }
    }
    // Runs also when the version is current: no step applies then, and the transaction commits
    // without a change. For a file it has still shown that the write lock can be had.
    if (!Migrate(c)) {
        // Tables, columns and the version number all go back, in both engines, so a migration that
        // stops halfway leaves the database at the version it had.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString detail = Detail(q.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return Fail(THistoryStatus::WriteFailed,
                    QStringLiteral("cannot update %1: %2").arg(FPath, detail));
    }
    // Set only after the commit, so a failed update leaves FOpen false and the object closed.
    FVersion = SchemaVersion;
    FOpen = true;
    return true;
}

// Lends body a connection that ends with the call, so neither the database handle nor a query on
// it may be kept. The body reports its own status. The mode follows how the history was opened,
// not the argument: a reading body on a writable history gets a writing connection, and write only
// decides whether a read-only history is refused and which status a failure gets.
bool THistoryDatabase::OnConnection(bool write, const std::function<bool(QSqlDatabase& db)>& body) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    if (write && FReadOnly)
        return Fail(THistoryStatus::ReadOnly, QStringLiteral("%1 cannot be written").arg(FPath));
    TConnection c(*this, FReadOnly ? TConnection::Read : TConnection::Write);
    if (!Ready(c, write ? THistoryStatus::WriteFailed : THistoryStatus::OpenFailed))
        return false;
    return body(c.Db());
}

// The file as it was opened: still there (a call never makes it anew), and still of the
// version it had; another program may have moved it aside or migrated it since.
bool THistoryDatabase::Ready(TConnection& c, THistoryStatus failure) {
    if (!c.IsOpen())
        return Fail(failure,
                    QStringLiteral("cannot open %1: %2").arg(FPath, Detail(c.OpenError())));
    // The versions must be equal, not just recent enough. If the history was opened at version 5
    // and an empty database now lies at the path, this reads 0 and refuses, before a statement
    // meets tables that are not there.
    int version = 0;
    if (QSqlError error; !ReadSchemaVersion(c.Db(), version, error))
        return Fail(failure, QStringLiteral("cannot read %1: %2").arg(FPath, Detail(error)));
    if (version != FVersion)
        return Fail(failure, QStringLiteral("%1 has changed since it was opened: its schema "
                                            "version is %2, not %3")
                                 .arg(FPath)
                                 .arg(version)
                                 .arg(FVersion));
    return true;
}

// Inside the open transaction: the version is read again, since another program may have
// migrated the file between our first look and our lock.
bool THistoryDatabase::Migrate(TConnection& c) {
    // The caller has begun the transaction and holds the lock; on false it rolls back, so no step
    // cleans up after itself here.
    QSqlQuery q(c.Db());
    int version = 0;
    if (QSqlError error; !ReadSchemaVersion(c.Db(), version, error))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(error)));
    if (version > SchemaVersion)
        return Fail(THistoryStatus::NewerSchema,
                    QStringLiteral("%1 has schema version %2, this program knows up to %3")
                        .arg(FPath)
                        .arg(version)
                        .arg(SchemaVersion));
    const bool server = FServer.has_value();
    // A database at version 3 skips the first three steps and runs 4 and 5. A new one, at 0, runs
    // all five, so a fresh history and an old one that was updated end with the same tables.
    for (const TMigration& step : Migrations) {
        if (step.Version <= version)
            continue;
        for (const char* const* statement = step.Begin; statement != step.End; ++statement) {
            if (!q.exec(SchemaStatement(*statement, server)))
                return Fail(THistoryStatus::WriteFailed,
                            QStringLiteral("cannot update %1 to schema version %2: %3")
                                .arg(FPath)
                                .arg(step.Version)
                                .arg(Detail(q.lastError())));
        }
        // Comes after the statements of the step, since it fills in columns which they have just
        // added.
        if (step.Then) {
            const QSqlError error = step.Then(c.Db());
            if (error.isValid())
                return Fail(THistoryStatus::WriteFailed,
                            QStringLiteral("cannot update %1 to schema version %2: %3")
                                .arg(FPath)
                                .arg(step.Version)
                                .arg(Detail(error)));
        }
        // Written after each step but committed with the whole, so other programs see the old
        // version or the final one and none in between.
        if (QSqlError error; !WriteSchemaVersion(c.Db(), step.Version, error))
            return Fail(THistoryStatus::WriteFailed,
                        QStringLiteral("cannot update %1: %2").arg(FPath, Detail(error)));
    }
    return true;
}

namespace {

// Runs prepared statements of one Save, keeping the first failure.
class TWriter {
public:
    // Keeps a handle of the connection, so a writer must be gone before its TConnection ends;
    // callers declare it after the connection.
    explicit TWriter(const QSqlDatabase& db) : FDb(db) {}
    // Once something has failed, later calls do nothing and return false. A caller can therefore
    // write a row of steps without testing each, and ask Failed once before the commit. The error
    // kept is the first, which is the cause; what follows it would only be its consequence.
    bool Exec(QSqlQuery& q) {
        if (FFailed)
            return false;
        ServerTexts(q);
        if (!q.exec()) {
            FFailed = true;
            FError = q.lastError();
        }
        return !FFailed;
    }
    bool Exec(const QString& sql) {
        QSqlQuery q(FDb);
        if (FFailed)
            return false;
        if (!q.exec(sql)) {
            FFailed = true;
            FError = q.lastError();
        }
        return !FFailed;
    }
    // An error that is not valid means success and changes nothing, so the result of a function
    // that returns a QSqlError can be passed in directly.
    void Fail(const QSqlError& error) {
        if (!FFailed && error.isValid()) {
            FFailed = true;
            FError = error;
        }
    }
    void Fail(const QString& text) {
        if (!FFailed) {
            FFailed = true;
            // The type UnknownError marks a failure that the program stated itself rather than the
            // database. Remove uses it to tell a missing verification from a query that failed.
            FError = QSqlError(text, QString(), QSqlError::UnknownError);
        }
    }
    bool Failed() const { return FFailed; }
    const QSqlError& Error() const { return FError; }

private:
    QSqlDatabase FDb;
    bool FFailed = false;
    QSqlError FError;
};

// Finds the module by serial, kind and type, the same three that the table holds unique, or adds
// it; returns its id, or 0 with w failed. Looking first and inserting after is sound only because
// SaveAs holds the write lock: two savers could otherwise both find nothing.
qint64 SaveModule(const QSqlDatabase& db, TWriter& w, const TVerifyModuleInfo& m) {
    QSqlQuery find(db);
    find.prepare(
        QStringLiteral("SELECT id FROM modules WHERE serial = ? AND kind = ? AND type = ?"));
    find.addBindValue(Text(m.Serial));
    find.addBindValue(Text(m.Kind));
    find.addBindValue(Text(m.Type));
    if (!w.Exec(find))
        return 0;
    if (find.next()) {
        // The name is not part of the identity, so a known module takes the newest one. The name
        // it had at an earlier verification is not lost, since each verification keeps its own
        // copy.
        const qint64 id = find.value(0).toLongLong();
        QSqlQuery name(db);
        name.prepare(QStringLiteral("UPDATE modules SET name = ? WHERE id = ?"));
        name.addBindValue(Text(m.Name));
        name.addBindValue(id);
        return w.Exec(name) ? id : 0;
    }
    QSqlQuery insert(db);
    insert.prepare(InsertingId(
        db, QStringLiteral("INSERT INTO modules (serial, kind, type, name) VALUES (?, ?, ?, ?)")));
    insert.addBindValue(Text(m.Serial));
    insert.addBindValue(Text(m.Kind));
    insert.addBindValue(Text(m.Type));
    insert.addBindValue(Text(m.Name));
    return w.Exec(insert) ? InsertedId(insert) : 0;
}

// Binds the values that the INSERT and the UPDATE of SaveAs have in common. They are bound by name
// because the two statements list them differently; a column added here must have its placeholder
// in both. Bench and record_uid are bound by the INSERT alone, so replacing a verification keeps
// its maker and its identity.
void BindVerification(QSqlQuery& q, qint64 moduleId, const TVerification& v) {
    q.bindValue(QStringLiteral(":module_id"), moduleId);
    q.bindValue(QStringLiteral(":started"), v.Started);
    q.bindValue(QStringLiteral(":name"), Text(v.Module.Name));
    q.bindValue(QStringLiteral(":model"), Text(v.Module.Model));
    q.bindValue(QStringLiteral(":hardware"), Text(v.Module.Hardware));
    q.bindValue(QStringLiteral(":firmware"), Text(v.Module.Firmware));
    q.bindValue(QStringLiteral(":accuracy"), Number(v.Module.Accuracy));
    q.bindValue(QStringLiteral(":accuracy_unit"), Text(v.Module.AccuracyUnit));
    q.bindValue(QStringLiteral(":range_index"), v.Module.RangeIndex);
    q.bindValue(QStringLiteral(":temperature"), Number(v.Conditions.Temperature));
    q.bindValue(QStringLiteral(":humidity"), Number(v.Conditions.Humidity));
    q.bindValue(QStringLiteral(":atmospheric_pressure"), Number(v.Conditions.AtmosphericPressure));
    q.bindValue(QStringLiteral(":operator"), Text(v.Conditions.Operator));
    q.bindValue(QStringLiteral(":organisation"), Text(v.Organisation));
    q.bindValue(QStringLiteral(":reference_name"), Text(v.Reference.Name));
    q.bindValue(QStringLiteral(":reference_serial"), Text(v.Reference.Serial));
    q.bindValue(QStringLiteral(":reference_certificate"), Text(v.Reference.Certificate));
    q.bindValue(QStringLiteral(":reference_uncertainty"), Text(v.Reference.Uncertainty));
}

void SaveRun(const QSqlDatabase& db, TWriter& w, qint64 verificationId,
             const TVerificationRun& run) {
    const TVerifyPlan& plan = run.Plan();
    const TPermissibleError& permissible = run.Permissible();
    // The verdict is computed and stored beside the points, so that Verifications can list results
    // without rebuilding the runs.
    const TVerifyVerdict verdict = run.Verdict();
    QSqlQuery q(db);
    q.prepare(InsertingId(
        db, QStringLiteral(
                "INSERT INTO runs (verification_id, stage, unit_code, lower, upper, direction,"
                " readings_per_point, settle_fraction, permissible, permissible_source, figure,"
                " figure_in_percent, figure_unit_code, complete, pass)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
    q.addBindValue(verificationId);
    // The codes here are the file format: 0 and 1 must agree with the CHECK in the schema, with
    // the joins in Verifications and with the decoding in Load. The same holds for the direction
    // and the source below.
    q.addBindValue(run.Stage() == TVerifyStage::AsFound ? 0 : 1);
    q.addBindValue(plan.UnitCode);
    q.addBindValue(plan.Lower);
    q.addBindValue(plan.Upper);
    q.addBindValue(plan.Direction == TVerifyDirection::Rising ? 0 : 1);
    q.addBindValue(run.ReadingsPerPoint());
    q.addBindValue(run.SettleFraction());
    q.addBindValue(permissible.Value);
    q.addBindValue(permissible.Source == TPermissibleSource::Module ? 0 : 1);
    q.addBindValue(permissible.Figure);
    q.addBindValue(permissible.FigureInPercent ? 1 : 0);
    q.addBindValue(permissible.FigureUnitCode);
    q.addBindValue(verdict.Complete ? 1 : 0);
    q.addBindValue(verdict.Pass ? 1 : 0);
    if (!w.Exec(q))
        return;
    // Both tables below refer to the run by this id, so the run has to be stored first.
    const qint64 runId = InsertedId(q);
    QSqlQuery planPoint(db);
    planPoint.prepare(QStringLiteral(
        "INSERT INTO plan_points (run_id, position, nominal, falling) VALUES (?, ?, ?, ?)"));
    // The position keeps the order of the plan, as rows of a table have none; Load sorts by it.
    // The statement is prepared once, and its values are bound by place, counted from 0.
    for (std::size_t i = 0; i < plan.Points.size(); ++i) {
        planPoint.bindValue(0, runId);
        planPoint.bindValue(1, qint64(i));
        planPoint.bindValue(2, plan.Points[i].Nominal);
        planPoint.bindValue(3, plan.Points[i].Falling ? 1 : 0);
        if (!w.Exec(planPoint))
            return;
    }
    QSqlQuery point(db);
    point.prepare(QStringLiteral(
        "INSERT INTO points (run_id, position, plan_index, nominal, falling, skipped, reference,"
        " reading, spread, reading_count, settled, error, reduced_error, pass, time)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Here position is the place in the list of results, while plan_index is the plan point that a
    // result belongs to. They are stored separately, as one does not give the other.
    const std::vector<TVerifyPointResult>& points = run.Points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TVerifyPointResult& p = points[i];
        // A skipped point measured nothing: its values are NULL rather than zeros.
        const auto measured = [&p](double value) {
            return p.Skipped ? QVariant(QMetaType(QMetaType::Double)) : Number(value);
        };
        point.bindValue(0, runId);
        point.bindValue(1, qint64(i));
        point.bindValue(2, qint64(p.PlanIndex));
        point.bindValue(3, p.Nominal);
        point.bindValue(4, p.Falling ? 1 : 0);
        point.bindValue(5, p.Skipped ? 1 : 0);
        point.bindValue(6, measured(p.Reference));
        point.bindValue(7, measured(p.Reading));
        point.bindValue(8, measured(p.Spread));
        // The count and the flags are stored for a skipped point too, since their columns do not
        // allow NULL; skipped tells a reader how to take them.
        point.bindValue(9, p.ReadingCount);
        point.bindValue(10, p.Settled ? 1 : 0);
        point.bindValue(11, measured(p.Error));
        point.bindValue(12, measured(p.ReducedError));
        point.bindValue(13, p.Pass ? 1 : 0);
        point.bindValue(14, p.Time);
        if (!w.Exec(point))
            return;
    }
}

// The module of the stored verification id that is to change (be replaced or removed), 0 with
// w failed when there is no such verification (found false) or another bench made it: that
// bench's record is its own to change; one stored before benches were named is the history's
// own bench's.
qint64 ChangedVerification(const QSqlDatabase& db, TWriter& w, qint64 id, const QString& bench,
                           bool& found) {
    QSqlQuery row(db);
    row.prepare(QStringLiteral("SELECT module_id, bench FROM verifications WHERE id = ?"));
    row.addBindValue(id);
    // False also when the query itself failed. The first error stays in w then, and the text added
    // below is ignored, so the real cause is what the caller reports.
    found = w.Exec(row) && row.next();
    if (!found) {
        w.Fail(QStringLiteral("no verification %1").arg(id));
        return 0;
    }
    const qint64 moduleId = row.value(0).toLongLong();
    const QString madeBy = row.value(1).toString();
    // Closes the read before the same connection changes the row.
    row.finish();
    // With a row made by "A" and this bench named "B", w fails, the statements that follow do
    // nothing and the caller rolls back. The module id is returned all the same, which is harmless
    // as w has failed.
    if (!madeBy.isEmpty() && madeBy != bench)
        w.Fail(QStringLiteral("verification %1 was stored by the bench %2; this bench (%3) "
                              "changes only its own")
                   .arg(id)
                   .arg(madeBy, bench));
    return moduleId;
}

// A module left without verifications by a change goes from the lists.
void DropModuleIfUnused(const QSqlDatabase& db, TWriter& w, qint64 moduleId) {
    // Must run after the verification has been deleted or given its new module, or the search
    // would still find it. The test and the deletion are one statement, and a module that still
    // has verifications is left alone. With w failed nothing is run, so an id of 0 does no harm.
    QSqlQuery orphan(db);
    orphan.prepare(QStringLiteral("DELETE FROM modules WHERE id = ? AND NOT EXISTS"
                                  " (SELECT 1 FROM verifications WHERE module_id = ?)"));
    orphan.addBindValue(moduleId);
    orphan.addBindValue(moduleId);
    w.Exec(orphan);
}

} // namespace

// An id of 0 stores a new verification and any other replaces the one with that id. On success id
// holds the stored row's id. Without a record the row gets this bench's name and a new identity.
bool THistoryDatabase::Save(const TVerification& v, qint64& id) {
    return SaveAs(v, id, nullptr, nullptr);
}

// Stores a verification that brings its identity and its maker with it, at most once. On success
// stored tells whether anything was written, and id, if it is not null, gets the row's id in
// either case, also that of a record which was there before.
bool THistoryDatabase::StoreRecord(const THistoryRecord& record, bool& stored,
                                   TPresentRecord present, qint64* id) {
    // A history opened for writing has been migrated, so an older version here means that it was
    // opened for reading. When it is not open at all the call goes on, and SaveAs gives the proper
    // message.
    if (FOpen && FVersion < 5)
        return Fail(THistoryStatus::ReadOnly,
                    QStringLiteral("%1 has schema version %2 and keeps no record identities")
                        .arg(FPath)
                        .arg(FVersion));
    // Without an identity a second sending could not be recognised, and the record would be stored
    // again.
    if (record.Uid.isEmpty())
        return Fail(THistoryStatus::WriteFailed, QStringLiteral("the record has no identity"));
    qint64 storedId = 0;
    if (!SaveAs(record.Verification, storedId, &record, &stored, present))
        return false;
    if (id)
        *id = storedId;
    return true;
}

// Deletes one row and leaves the rest to the foreign keys: runs with their plan points and points,
// the copies of standards, the corrections and the export marks go by ON DELETE CASCADE. Another
// bench's verification is refused.
bool THistoryDatabase::Remove(qint64 id) {
    return OnConnection(true, [&](QSqlDatabase& db) {
        TWriter w(db);
        if (!w.Exec(FServer ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
            const QSqlError error = w.Error();
            return Fail(WriteStatus(error),
                        QStringLiteral("cannot write %1: %2").arg(FPath, Detail(error)));
        }
        // The steps need no tests between them, since w skips whatever follows a failure.
        bool found = false;
        const qint64 moduleId = ChangedVerification(db, w, id, FBench, found);
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM verifications WHERE id = ?"));
        drop.addBindValue(id);
        w.Exec(drop);
        DropModuleIfUnused(db, w, moduleId);
        // The commit goes through w as well, so a commit that fails ends in the same rollback and
        // message as any other step.
        if (!w.Failed())
            w.Exec(QStringLiteral("COMMIT"));
        if (w.Failed()) {
            const QSqlError error = w.Error();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            // A missing verification is no fault of the database: the answer is false with the
            // status Ok. The type of the error is tested too, because found is also false when the
            // lookup itself failed, and that must be reported as a failure.
            if (!found && error.type() == QSqlError::UnknownError)
                return Fail(THistoryStatus::Ok,
                            QStringLiteral("no verification %1 in %2").arg(id).arg(FPath));
            return Fail(WriteStatus(error),
                        QStringLiteral("cannot save to %1: %2").arg(FPath, Detail(error)));
        }
        FStatus = THistoryStatus::Ok;
        FError.clear();
        return true;
    });
}

// Reads the verification through Load and then, on a second connection, what only a record has:
// identity, maker and export marks. If another program removes the verification between the two,
// the second finds no row and the call fails. The argument out is set at the end, so a failure
// leaves it as it was.
bool THistoryDatabase::LoadRecord(qint64 id, THistoryRecord& out) {
    if (FOpen && FVersion < 5)
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("%1 has schema version %2 and keeps no record identities")
                        .arg(FPath)
                        .arg(FVersion));
    THistoryRecord r;
    if (!Load(id, r.Verification))
        return false;
    return OnConnection(false, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT record_uid, bench FROM verifications WHERE id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
        r.Uid = q.value(0).toString();
        r.Bench = q.value(1).toString();
        q.finish();
        QSqlQuery marks(db);
        // Sorted by id, so that the marks come back in the order in which they were stored.
        marks.prepare(QStringLiteral("SELECT exported, file FROM arshin_exports"
                                     " WHERE verification_id = ? ORDER BY id"));
        marks.addBindValue(id);
        if (!marks.exec())
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot read %1: %2").arg(FPath, Detail(marks.lastError())));
        while (marks.next())
            r.Exports.emplace_back(marks.value(0).toDouble(), marks.value(1).toString());
        out = std::move(r);
        FStatus = THistoryStatus::Ok;
        FError.clear();
        return true;
    });
}

// Does the work of Save and StoreRecord. A record of null means a verification made here, with id
// choosing between adding and replacing; with a record, its identity decides that, and stored must
// then not be null. All tables are written in one transaction, and stored is set only once the
// outcome is certain.
bool THistoryDatabase::SaveAs(const TVerification& v, qint64& id, const THistoryRecord* record,
                              bool* stored, TPresentRecord present) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    if (FReadOnly)
        return Fail(THistoryStatus::ReadOnly, QStringLiteral("%1 cannot be written").arg(FPath));
    TConnection c(*this, TConnection::Write);
    if (!Ready(c, THistoryStatus::WriteFailed))
        return false;
    const QSqlDatabase& db = c.Db();
    TWriter w(db);
    // The write lock first: a deferred transaction could not wait for another writer. On a
    // server the benches' saves take turns the same way (readers are not held up), so that a
    // new module row and the year's next protocol number are each given once.
    const bool begun =
        FServer ? w.Exec(QStringLiteral("BEGIN")) &&
                      w.Exec(QStringLiteral("LOCK TABLE verifications IN SHARE ROW EXCLUSIVE MODE"))
                : w.Exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!begun) {
        // Needed on a server when BEGIN went through and only the table lock was refused. Where no
        // transaction was begun, the failed ROLLBACK is ignored.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        const QSqlError error = w.Error();
        return Fail(WriteStatus(error),
                    QStringLiteral("cannot write %1: %2").arg(FPath, Detail(error)));
    }
    if (record) {
        // A record stored here already (an earlier copy, a sending that was cut short after
        // its commit) is not stored again.
        QSqlQuery held(db);
        // Looked up after the lock is taken, so no other program can store the same identity
        // between this question and the insert.
        held.prepare(QStringLiteral("SELECT id FROM verifications WHERE record_uid = ?"));
        held.addBindValue(record->Uid);
        if (w.Exec(held) && held.next()) {
            const qint64 heldId = held.value(0).toLongLong();
            held.finish();
            // Nothing is written: the rollback only gives the lock back. The call still succeeds,
            // with stored false and the id of the row that is there, so a sender can treat the
            // record as delivered.
            if (present == TPresentRecord::Keep) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                *stored = false;
                id = heldId;
                FStatus = THistoryStatus::Ok;
                FError.clear();
                return true;
            }
            // From here the call is a replacement of the row that is held, under the same rules as
            // one asked for by id.
            id = heldId;
        }
        held.finish();
    }
    // Fixed before the insert, while id still tells the two cases apart; the export marks below
    // depend on it.
    const bool replacing = id != 0;
    qint64 verificationId = id;
    const qint64 moduleId = SaveModule(db, w, v.Module);
    if (!w.Failed()) {
        QSqlQuery q(db);
        if (id == 0) {
            q.prepare(InsertingId(
                db,
                QStringLiteral(
                    "INSERT INTO verifications (module_id, started, name, model, hardware, "
                    "firmware,"
                    " accuracy, accuracy_unit, range_index, temperature, humidity,"
                    " atmospheric_pressure, operator, organisation, reference_name, "
                    "reference_serial,"
                    " reference_certificate, reference_uncertainty, bench, record_uid) VALUES "
                    "(:module_id,"
                    " :started,"
                    " :name, :model, :hardware, :firmware, :accuracy, :accuracy_unit, :range_index,"
                    " :temperature, :humidity, :atmospheric_pressure, :operator, :organisation,"
                    " :reference_name, :reference_serial, :reference_certificate,"
                    " :reference_uncertainty, :bench, :record_uid)")));
            BindVerification(q, moduleId, v);
            // A record keeps the bench that made it, wherever it is copied; only one that names
            // none is put down to this bench.
            q.bindValue(QStringLiteral(":bench"),
                        record && !record->Bench.isEmpty() ? record->Bench : FBench);
            q.bindValue(QStringLiteral(":record_uid"), record ? record->Uid : NewRecordUid());
            if (w.Exec(q))
                verificationId = InsertedId(q);
        } else {
            bool found = false;
            // Fails w when the row is missing or was made by another bench, also for a record
            // found by its identity. The module it had is remembered, because the UPDATE may move
            // the verification to a different one.
            const qint64 previousModule = ChangedVerification(db, w, id, FBench, found);
            q.prepare(QStringLiteral(
                "UPDATE verifications SET module_id = :module_id, started = :started,"
                " name = :name, model = :model, hardware = :hardware, firmware = :firmware,"
                " accuracy = :accuracy, accuracy_unit = :accuracy_unit,"
                " range_index = :range_index, temperature = :temperature,"
                " humidity = :humidity, atmospheric_pressure = :atmospheric_pressure,"
                " operator = :operator, organisation = :organisation,"
                " reference_name = :reference_name, reference_serial = :reference_serial,"
                " reference_certificate = :reference_certificate,"
                " reference_uncertainty = :reference_uncertainty WHERE id = :id"));
            BindVerification(q, moduleId, v);
            q.bindValue(QStringLiteral(":id"), id);
            w.Exec(q);
            // The old runs go with their points and SaveRun writes the new ones further down. They
            // could not stand side by side: a verification may have one run for each stage.
            QSqlQuery drop(db);
            drop.prepare(QStringLiteral("DELETE FROM runs WHERE verification_id = ?"));
            drop.addBindValue(id);
            w.Exec(drop);
            // After the UPDATE, so that the old module counts as unused if this was its last
            // verification. If the module has not changed, the search finds this verification and
            // the module stays.
            DropModuleIfUnused(db, w, previousModule);
        }
    }
    if (!w.Failed())
        w.Fail(SaveVerificationAdmin(db, verificationId, v, record != nullptr, FGivesNumbers));
    // A replaced record keeps the exports this history holds of it.
    if (record && !replacing && !w.Failed()) {
        // Only for a record that is new here, so that replacing does not add its marks a second
        // time.
        QSqlQuery mark(db);
        mark.prepare(QStringLiteral(
            "INSERT INTO arshin_exports (verification_id, exported, file) VALUES (?, ?, ?)"));
        for (const auto& [exported, file] : record->Exports) {
            mark.bindValue(0, verificationId);
            mark.bindValue(1, exported);
            mark.bindValue(2, file);
            if (!w.Exec(mark))
                break;
        }
    }
    // Either run may be absent, and a verification without any is stored too. One of the two
    // stages is enough for the lists.
    if (v.AsFound && !w.Failed())
        SaveRun(db, w, verificationId, *v.AsFound);
    if (v.AsLeft && !w.Failed())
        SaveRun(db, w, verificationId, *v.AsLeft);
    if (!w.Failed())
        w.Exec(QStringLiteral("COMMIT"));
    if (w.Failed()) {
        const QSqlError error = w.Error();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return Fail(WriteStatus(error),
                    QStringLiteral("cannot save to %1: %2").arg(FPath, Detail(error)));
    }
    // Only now, after the commit, does the caller learn the new id; a rolled-back insert does not
    // give out the id of a row that is not there.
    id = verificationId;
    if (stored)
        *stored = true;
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}

// Fills out only on success, so a list that the caller already shows survives a failed reading.
bool THistoryDatabase::Modules(std::vector<THistoryModule>& out) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    std::vector<THistoryModule> modules;
    // At version 0 there are no tables to ask, and the query below would fail instead of finding
    // nothing.
    if (FVersion == 0) { // an empty file: no history written yet
        out = modules;
        return true;
    }
    TConnection c(*this, FReadOnly ? TConnection::Read : TConnection::Write);
    if (!Ready(c, THistoryStatus::OpenFailed))
        return false;
    QSqlQuery q(c.Db());
    q.setForwardOnly(true);
    // The join leaves out a module without verifications. The other columns of modules need not be
    // in GROUP BY, since the id is the primary key and fixes them.
    if (!q.exec(
            QStringLiteral("SELECT m.serial, m.kind, m.type, m.name, COUNT(v.id), MAX(v.started)"
                           " FROM modules m JOIN verifications v ON v.module_id = m.id"
                           " GROUP BY m.id ORDER BY m.serial, m.kind, m.type")))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    while (q.next()) {
        THistoryModule m;
        m.Serial = StdText(q.value(0));
        m.Kind = StdText(q.value(1));
        m.Type = StdText(q.value(2));
        m.Name = StdText(q.value(3));
        m.Verifications = q.value(4).toInt();
        m.LastStarted = q.value(5).toDouble();
        // Only the latest start of each module is tested here, as the query brings no other. One
        // module that fails the test fails the whole list.
        if (!StoredTimeFits(m.LastStarted))
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("module %1 in %2 has a verification whose start (%3) "
                                       "lies outside the years 1900 to 9999")
                            .arg(Text(m.Serial), FPath, q.value(5).toString()));
        modules.push_back(std::move(m));
    }
    // The loop ends in the same way after the last row and after an error in the middle. Without
    // this test a list cut short would pass for a complete one.
    if (q.lastError().isValid())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    out = std::move(modules);
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}

// A failure gives an empty list, the same as a history with nothing in it; LastStatus and
// LastError tell the two apart.
std::vector<THistoryModule> THistoryDatabase::Modules() {
    std::vector<THistoryModule> modules;
    Modules(modules);
    return modules;
}

std::vector<THistoryEntry> THistoryDatabase::Verifications(const std::string& serial) {
    std::vector<THistoryEntry> entries;
    Verifications(serial, entries);
    return entries;
}

// An empty serial lists the verifications of all modules. The newest come first, and of two with
// the same start the one with the higher id does.
bool THistoryDatabase::Verifications(const std::string& serial, std::vector<THistoryEntry>& out) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    std::vector<THistoryEntry> entries;
    if (FVersion == 0) {
        out = entries;
        return true;
    }
    TConnection c(*this, FReadOnly ? TConnection::Read : TConnection::Write);
    if (!Ready(c, THistoryStatus::OpenFailed))
        return false;
    QSqlQuery q(c.Db());
    q.setForwardOnly(true);
    // One module's through the serial's index; a condition that may be true for all would
    // keep SQLite from using it.
    const QString where = serial.empty() ? QString() : QStringLiteral(" WHERE m.serial = ?");
    // Each stage has at most one run for a verification, so the two outer joins never repeat a
    // row. The result comes from stage 1 if that run exists and from stage 0 otherwise: a pass of
    // 0 at stage 0 and of 1 at stage 1 lists as 1, and with no run at all both figures are 0. A
    // schema before version 5 has no bench column, and an empty text takes its place so that the
    // column numbers hold.
    const bool prepared = q.prepare(
        QStringLiteral(
            "SELECT v.id, m.serial, m.kind, m.type, v.name, v.operator, v.started,"
            " v.range_index, found.id IS NOT NULL, agreed.id IS NOT NULL,"
            " COALESCE(agreed.complete, found.complete, 0),"
            " COALESCE(agreed.pass, found.pass, 0), %2"
            " FROM verifications v JOIN modules m ON m.id = v.module_id"
            " LEFT JOIN runs found ON found.verification_id = v.id AND found.stage = 0"
            " LEFT JOIN runs agreed ON agreed.verification_id = v.id AND agreed.stage = 1"
            "%1 ORDER BY v.started DESC, v.id DESC")
            .arg(where, FVersion >= 5 ? QStringLiteral("v.bench") : QStringLiteral("''")));
    // The statement has a placeholder only when a serial was given, so the value is bound under
    // the same condition.
    if (prepared && !serial.empty())
        q.addBindValue(Text(serial));
    // A statement that cannot even be prepared (a table gone) says why there, not in exec.
    if (!prepared || !q.exec())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    while (q.next()) {
        THistoryEntry e;
        e.Id = q.value(0).toLongLong();
        e.Serial = StdText(q.value(1));
        e.Kind = StdText(q.value(2));
        e.Type = StdText(q.value(3));
        e.Name = StdText(q.value(4));
        e.Operator = StdText(q.value(5));
        e.Started = q.value(6).toDouble();
        e.RangeIndex = q.value(7).toInt();
        e.HasAsFound = q.value(8).toBool();
        e.HasAsLeft = q.value(9).toBool();
        e.Complete = q.value(10).toBool();
        e.Pass = q.value(11).toBool();
        e.Bench = StdText(q.value(12));
        // One row with an impossible start fails the whole list and is named in the message,
        // rather than being left out silently.
        if (!StoredTimeFits(e.Started))
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("verification %1 in %2 has a start (%3) outside the "
                                       "years 1900 to 9999")
                            .arg(e.Id)
                            .arg(FPath, q.value(6).toString()));
        entries.push_back(std::move(e));
    }
    if (q.lastError().isValid())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    out = std::move(entries);
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}

// Rebuilds one verification from its rows. False with the status Ok means that there is none with
// this id; false with OpenFailed means that it could not be read or that its rows make no sense.
// Values are tested before they become enumerations, indexes or dates, and out is set only when
// everything has been rebuilt.
bool THistoryDatabase::Load(qint64 id, TVerification& out) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    if (FVersion == 0)
        return Fail(THistoryStatus::Ok,
                    QStringLiteral("no verification %1 in %2").arg(id).arg(FPath));
    TConnection c(*this, FReadOnly ? TConnection::Read : TConnection::Write);
    if (!Ready(c, THistoryStatus::OpenFailed))
        return false;
    const QSqlDatabase& db = c.Db();
    const auto readFailed = [this](const QSqlQuery& q) {
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    };
    // For rows that were read without error but hold values from which no verification can be
    // made; readFailed is for errors of the database.
    const auto unreadable = [this, id](const QString& why) {
        return Fail(
            THistoryStatus::OpenFailed,
            QStringLiteral("verification %1 in %2 cannot be rebuilt: %3").arg(id).arg(FPath, why));
    };
    // One snapshot for every table, so another program's Save cannot interleave (a server
    // gives each statement a snapshot of its own unless told otherwise).
    QSqlQuery(db).exec(FServer ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                               : QStringLiteral("BEGIN"));
    // Ends the transaction on every way out of the function. It is declared before the queries and
    // after the connection, so it is destroyed after the first and before the second: the queries
    // are closed, then COMMIT runs, then the connection goes.
    struct TEnd {
        QSqlDatabase Db;
        ~TEnd() { QSqlQuery(Db).exec(QStringLiteral("COMMIT")); }
    } end{db};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A file of an older version, read where it cannot be migrated, lacks the columns its
    // migration would add: they are empty, as the migration would make them.
    const QString details = FVersion >= 2
                                ? QStringLiteral("v.organisation, v.reference_name,"
                                                 " v.reference_serial, v.reference_certificate,"
                                                 " v.reference_uncertainty")
                                : QStringLiteral("'', '', '', '', ''");
    const QString model = FVersion >= 3 ? QStringLiteral("v.model") : QStringLiteral("''");
    // The columns are read by number below. The first insert stands for five columns, 14 to 18,
    // and the second for column 19; the empty texts used for older versions are just as many, so
    // the numbers fit every version.
    const bool prepared =
        q.prepare(QStringLiteral(
                      "SELECT m.serial, m.kind, m.type, v.name, v.hardware, v.firmware, v.accuracy,"
                      " v.accuracy_unit, v.range_index, v.temperature, v.humidity,"
                      " v.atmospheric_pressure, v.operator, v.started, %1, %2"
                      " FROM verifications v JOIN modules m ON m.id = v.module_id WHERE v.id = ?")
                      .arg(details, model));
    if (!prepared)
        return readFailed(q);
    q.addBindValue(id);
    if (!q.exec())
        return readFailed(q);
    // The query worked and found nothing, hence the status Ok.
    if (!q.next())
        return Fail(THistoryStatus::Ok,
                    QStringLiteral("no verification %1 in %2").arg(id).arg(FPath));
    TVerification v;
    v.Module.Serial = StdText(q.value(0));
    v.Module.Kind = StdText(q.value(1));
    v.Module.Type = StdText(q.value(2));
    v.Module.Name = StdText(q.value(3));
    v.Module.Hardware = StdText(q.value(4));
    v.Module.Firmware = StdText(q.value(5));
    v.Module.Accuracy = NumberOf(q.value(6));
    v.Module.AccuracyUnit = StdText(q.value(7));
    v.Module.RangeIndex = q.value(8).toInt();
    v.Conditions.Temperature = NumberOf(q.value(9));
    v.Conditions.Humidity = NumberOf(q.value(10));
    v.Conditions.AtmosphericPressure = NumberOf(q.value(11));
    v.Conditions.Operator = StdText(q.value(12));
    v.Started = q.value(13).toDouble();
    v.Organisation = StdText(q.value(14));
    v.Reference.Name = StdText(q.value(15));
    v.Reference.Serial = StdText(q.value(16));
    v.Reference.Certificate = StdText(q.value(17));
    v.Reference.Uncertainty = StdText(q.value(18));
    v.Module.Model = StdText(q.value(19));
    q.finish();
    if (!StoredTimeFits(v.Started))
        return unreadable(QStringLiteral("its start (%1) lies outside the years 1900 to 9999")
                              .arg(v.Started, 0, 'g', 17));
    // Before version 4 a verification held no record's facts: they are not stated.
    if (QString why; FVersion >= 4 && !LoadVerificationAdmin(db, id, v.Admin, why))
        return unreadable(why);

    // A second query object, since the runs stay open while the points of each are read.
    QSqlQuery runs(db);
    // The plan points and points are read while the runs are: a server's connection has one
    // result streaming at a time, so there the runs are fetched whole first.
    runs.setForwardOnly(!FServer);
    const bool runsPrepared = runs.prepare(QStringLiteral(
        "SELECT id, stage, unit_code, lower, upper, direction, readings_per_point,"
        " settle_fraction, permissible, permissible_source, figure, figure_in_percent,"
        " figure_unit_code FROM runs WHERE verification_id = ? ORDER BY stage"));
    if (!runsPrepared)
        return readFailed(runs);
    runs.addBindValue(id);
    if (!runs.exec())
        return readFailed(runs);
    QSqlQuery planPoints(db);
    planPoints.setForwardOnly(true);
    // Prepared once before the loop and run again for each run with its id; the same goes for the
    // query of the points.
    if (!planPoints.prepare(QStringLiteral(
            "SELECT nominal, falling FROM plan_points WHERE run_id = ? ORDER BY position")))
        return readFailed(planPoints);
    QSqlQuery points(db);
    points.setForwardOnly(true);
    if (!points.prepare(QStringLiteral(
            "SELECT plan_index, nominal, falling, skipped, reference, reading, spread,"
            " reading_count, settled, error, reduced_error, pass, time"
            " FROM points WHERE run_id = ? ORDER BY position")))
        return readFailed(points);
    while (runs.next()) {
        const qint64 runId = runs.value(0).toLongLong();
        const int stageCode = runs.value(1).toInt();
        TVerifyPlan plan;
        const int unitCode = runs.value(2).toInt();
        const int direction = runs.value(5).toInt();
        // Tested while the codes are still signed integers. Without this an unknown direction such
        // as 2 would pass as RisingFalling below, and a stage of 2 would overwrite the run of
        // stage 1.
        if (stageCode < 0 || stageCode > 1 || unitCode < 0 || unitCode > 9 || direction < 0 ||
            direction > 1)
            return unreadable(QStringLiteral("a run's stage, unit or direction is unknown"));
        plan.UnitCode = unsigned(unitCode);
        plan.Lower = NumberOf(runs.value(3));
        plan.Upper = NumberOf(runs.value(4));
        plan.Direction =
            direction == 0 ? TVerifyDirection::Rising : TVerifyDirection::RisingFalling;
        TPermissibleError permissible;
        permissible.Value = NumberOf(runs.value(8));
        permissible.Source =
            runs.value(9).toInt() == 0 ? TPermissibleSource::Module : TPermissibleSource::Operator;
        permissible.Figure = NumberOf(runs.value(10));
        permissible.FigureInPercent = runs.value(11).toInt() != 0;
        permissible.FigureUnitCode = unsigned(runs.value(12).toInt());
        // One comparison covers both ends of the unit code, because it is unsigned by now: a
        // stored -1 has become 4294967295, which is above 9. An infinite value or a NaN among the
        // limits would spoil whatever is reckoned with them.
        if (!std::isfinite(plan.Lower) || !std::isfinite(plan.Upper) ||
            !std::isfinite(permissible.Value) || permissible.FigureUnitCode > 9)
            return unreadable(QStringLiteral("a run's limits or permissible error are unusable"));
        planPoints.bindValue(0, runId);
        if (!planPoints.exec())
            return readFailed(planPoints);
        while (planPoints.next()) {
            TVerifyPlanPoint p;
            p.Nominal = NumberOf(planPoints.value(0));
            p.Falling = planPoints.value(1).toInt() != 0;
            plan.Points.push_back(p);
        }
        // Ends the result before the query is run again for the next run and, on a server, before
        // the points are read over the same connection.
        planPoints.finish();
        std::vector<TVerifyPointResult> results;
        points.bindValue(0, runId);
        if (!points.exec())
            return readFailed(points);
        while (points.next()) {
            TVerifyPointResult p;
            const qint64 planIndex = points.value(0).toLongLong();
            // Tested before the conversion, since a negative number would turn into a huge
            // unsigned index. Whether the index fits the plan is not tested here.
            if (planIndex < 0)
                return unreadable(QStringLiteral("a point's plan index is negative"));
            p.PlanIndex = std::size_t(planIndex);
            p.Nominal = NumberOf(points.value(1));
            p.Falling = points.value(2).toInt() != 0;
            // Has to be set before measured is used below, as the function reads it from p to
            // choose between a zero and the stored value.
            p.Skipped = points.value(3).toInt() != 0;
            // A skipped point holds zeros, as the run made it.
            const auto measured = [&p, &points](int column) {
                return p.Skipped ? 0.0 : NumberOf(points.value(column));
            };
            p.Reference = measured(4);
            p.Reading = measured(5);
            p.Spread = measured(6);
            p.ReadingCount = points.value(7).toInt();
            p.Settled = points.value(8).toInt() != 0;
            p.Error = measured(9);
            p.ReducedError = measured(10);
            p.Pass = points.value(11).toInt() != 0;
            p.Time = points.value(12).toDouble();
            // A point's time gets the same test as the start of the verification. It is also
            // tested for skipped points, whose time is stored like any other.
            if (!StoredTimeFits(p.Time))
                return unreadable(
                    QStringLiteral("a point's time (%1) lies outside the years 1900 to 9999")
                        .arg(p.Time, 0, 'g', 17));
            results.push_back(p);
        }
        points.finish();
        const TVerifyStage stage = stageCode == 0 ? TVerifyStage::AsFound : TVerifyStage::AsLeft;
        // The run is put together again from its plan, limits, settings and points. The columns
        // complete and pass of the run are not read for it; the lists alone use them. An empty
        // result means that the parts were refused.
        std::optional<TVerificationRun> run = TVerificationRun::Restore(
            plan, permissible, runs.value(6).toInt(), NumberOf(runs.value(7)), stage, results);
        if (!run)
            return unreadable(QStringLiteral("its points do not fit its plan"));
        (stage == TVerifyStage::AsFound ? v.AsFound : v.AsLeft) = std::move(*run);
    }
    // Reached only when all runs have been rebuilt, so the caller does not get a verification with
    // a part missing.
    out = std::move(v);
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}
