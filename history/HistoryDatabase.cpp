#include "history/HistoryDatabase.h"

#include "history/VerificationAdminRows.h"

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
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// SQLite's result codes that mean the file is not a (sound) database.
constexpr int SqliteCorrupt = 11, SqliteNotADatabase = 26;
constexpr int SqliteReadOnly = 8;

// The first schema, frozen: a file of version 1 holds exactly these tables. Later versions
// change it only by the steps below.
const char* const SchemaVersion1[] = {
    "CREATE TABLE modules ("
    " id INTEGER PRIMARY KEY,"
    " serial TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " UNIQUE (serial, kind, type))",
    "CREATE TABLE verifications ("
    " id INTEGER PRIMARY KEY,"
    " module_id INTEGER NOT NULL REFERENCES modules(id),"
    " started REAL NOT NULL,"
    " name TEXT NOT NULL,"
    " hardware TEXT NOT NULL,"
    " firmware TEXT NOT NULL,"
    " accuracy REAL,"
    " accuracy_unit TEXT NOT NULL,"
    " range_index INTEGER NOT NULL,"
    " temperature REAL,"
    " humidity REAL,"
    " atmospheric_pressure REAL,"
    " operator TEXT NOT NULL)",
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
    " stage INTEGER NOT NULL CHECK (stage IN (0, 1)),"
    " unit_code INTEGER NOT NULL,"
    " lower REAL NOT NULL,"
    " upper REAL NOT NULL,"
    " direction INTEGER NOT NULL,"
    " readings_per_point INTEGER NOT NULL,"
    " settle_fraction REAL NOT NULL,"
    " permissible REAL NOT NULL,"
    " permissible_source INTEGER NOT NULL,"
    " figure REAL NOT NULL,"
    " figure_in_percent INTEGER NOT NULL,"
    " figure_unit_code INTEGER NOT NULL,"
    " complete INTEGER NOT NULL,"
    " pass INTEGER NOT NULL,"
    " UNIQUE (verification_id, stage))",
    "CREATE TABLE plan_points ("
    " run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " nominal REAL NOT NULL,"
    " falling INTEGER NOT NULL,"
    " PRIMARY KEY (run_id, position))",
    "CREATE TABLE points ("
    " run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " plan_index INTEGER NOT NULL,"
    " nominal REAL NOT NULL,"
    " falling INTEGER NOT NULL,"
    " skipped INTEGER NOT NULL,"
    " reference REAL,"
    " reading REAL,"
    " spread REAL,"
    " reading_count INTEGER NOT NULL,"
    " settled INTEGER NOT NULL,"
    " error REAL,"
    " reduced_error REAL,"
    " pass INTEGER NOT NULL,"
    " time REAL NOT NULL,"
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
    " id INTEGER PRIMARY KEY,"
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
    " old_value REAL NOT NULL,"
    " new_value REAL NOT NULL,"
    " time REAL NOT NULL,"
    " PRIMARY KEY (verification_id, position))",
    "CREATE TABLE arshin_exports ("
    " id INTEGER PRIMARY KEY,"
    " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
    " exported REAL NOT NULL,"
    " file TEXT NOT NULL)",
    "CREATE INDEX arshin_exports_by_verification ON arshin_exports (verification_id)",
};

struct TMigration {
    int Version; // the version the steps lead to
    const char* const* Begin;
    const char* const* End;
    // What the statements cannot do alone, after them; null: nothing.
    QSqlError (*Then)(const QSqlDatabase& db) = nullptr;
};

const TMigration Migrations[] = {
    {1, std::begin(SchemaVersion1), std::end(SchemaVersion1)},
    {2, std::begin(SchemaVersion2), std::end(SchemaVersion2)},
    {3, std::begin(SchemaVersion3), std::end(SchemaVersion3)},
    {4, std::begin(SchemaVersion4), std::end(SchemaVersion4), NumberStoredProtocols},
};
static_assert(sizeof(Migrations) / sizeof(Migrations[0]) == THistoryDatabase::SchemaVersion,
              "one migration step per schema version");

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string StdText(const QVariant& value) {
    const QByteArray utf8 = value.toString().toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// A value not stated (NaN) or not representable is NULL.
QVariant Number(double value) {
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

double NumberOf(const QVariant& value) {
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

QString Detail(const QSqlError& error) {
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return text;
}

int NativeCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended result codes carry the primary one in their low byte.
    return ok ? (code & 0xff) : -1;
}

QAtomicInteger<quint64> ConnectionCounter;

} // namespace

QString THistoryDatabase::DefaultPath() {
    const QByteArray env = qgetenv("BAROSKAN_HISTORY_FILE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/history.sqlite");
}

THistoryDatabase::THistoryDatabase(const QString& path)
    : FPath(path),
      FConnection(
          QStringLiteral("baroskan-history-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1))) {}

THistoryDatabase::~THistoryDatabase() {
    Close();
}

void THistoryDatabase::Close() {
    if (QSqlDatabase::contains(FConnection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(FConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(FConnection);
    }
    FOpen = false;
    FReadOnly = false;
}

void THistoryDatabase::SetBusyTimeout(int ms) {
    FBusyTimeoutMs = std::max(0, ms);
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

QString THistoryDatabase::MovedAsidePath() const {
    return FMovedAside;
}

bool THistoryDatabase::Fail(THistoryStatus status, const QString& error) {
    FStatus = status;
    FError = error;
    return false;
}

bool THistoryDatabase::Open() {
    Close();
    FMovedAside.clear();
    FStatus = THistoryStatus::Ok;
    FError.clear();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("the Qt SQLite driver (QSQLITE) is not installed"));
    const QFileInfo info(FPath);
    if (FPath.isEmpty())
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("no history file name"));
    if (info.isDir())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("%1 is a folder, not a history file").arg(FPath));
    if (!QDir().mkpath(info.absolutePath()))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    // A file that is plainly not SQLite's is set aside before the driver touches it.
    bool corrupt = false;
    if (info.exists() && info.size() > 0) {
        QFile file(FPath);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot read %1: %2").arg(FPath, file.errorString()));
        static const QByteArray header("SQLite format 3\0", 16);
        corrupt = file.read(header.size()) != header;
    }
    if (!corrupt) {
        if (OpenFile())
            return true;
        if (FStatus != THistoryStatus::Corrupt)
            return false;
        Close();
    }
    const QString why = corrupt ? QStringLiteral("not an SQLite database") : FError;
    if (!MoveAside())
        return false;
    if (!OpenFile()) {
        if (FStatus == THistoryStatus::Corrupt) // the new file too: give up
            FStatus = THistoryStatus::OpenFailed;
        return false;
    }
    FStatus = THistoryStatus::Corrupt;
    FError = QStringLiteral("%1 (%2) was moved aside to %3; a new history was started")
                 .arg(FPath, why, FMovedAside);
    return true;
}

bool THistoryDatabase::MoveAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = FPath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = FPath + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(FPath, target))
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("%1 is damaged and cannot be moved aside").arg(FPath));
    // The journal files belong to the damaged file: a new file must not replay them.
    for (const QString& suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFileInfo::exists(FPath + suffix) && !QFile::rename(FPath + suffix, target + suffix))
            QFile::remove(FPath + suffix);
    }
    FMovedAside = target;
    return true;
}

bool THistoryDatabase::OpenFile() {
    // The connection is closed only once no query or handle of it is left.
    if (OpenConnection())
        return true;
    Close();
    return false;
}

bool THistoryDatabase::OpenConnection() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    db.setDatabaseName(FPath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(FBusyTimeoutMs));
    if (!db.open())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot open %1: %2").arg(FPath, Detail(db.lastError())));
    FOpen = true;
    QSqlQuery q(db);
    // Reading the file's check answers "not a database" or "malformed" for a damaged one.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        const QSqlError error = q.lastError();
        const int code = NativeCode(error);
        return Fail(code == SqliteCorrupt || code == SqliteNotADatabase
                        ? THistoryStatus::Corrupt
                        : THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(error)));
    }
    if (q.value(0).toString() != QStringLiteral("ok")) {
        const QString detail = q.value(0).toString();
        return Fail(THistoryStatus::Corrupt,
                    QStringLiteral("%1 is damaged: %2").arg(FPath, detail));
    }
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        const QString detail = Detail(q.lastError());
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, detail));
    }
    const int version = q.value(0).toInt();
    q.finish();
    if (version > SchemaVersion) {
        return Fail(THistoryStatus::NewerSchema,
                    QStringLiteral("%1 has schema version %2, this program knows up to %3; "
                                   "it is left untouched")
                        .arg(FPath)
                        .arg(version)
                        .arg(SchemaVersion));
    }
    // A database of another program at the path is not ours to add tables to. (A history being
    // made by another program at this moment shows no tables until its version is set.)
    if (version == 0) {
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !q.next())
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
        const int tables = q.value(0).toInt();
        q.finish();
        if (tables > 0)
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("%1 is a database of another program, not a history; it "
                                       "is left untouched")
                            .arg(FPath));
    }
    // From here on the file is ours to write. WAL lets one program read while another writes;
    // a file another program holds keeps its mode, which is WAL already.
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(FBusyTimeoutMs));
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    q.finish();
    // Whether it can be written: the file's permissions, then the write lock. SQLite opens a
    // file it may not write read-only without a word, and in WAL mode even takes the lock.
    QSqlError lockError;
    const bool writable = QFileInfo(FPath).isWritable();
    if (writable && !q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        lockError = q.lastError();
    if (!writable || NativeCode(lockError) == SqliteReadOnly) {
        const QString detail = writable ? Detail(lockError) : QStringLiteral("no write access");
        if (version < SchemaVersion)
            return Fail(THistoryStatus::ReadOnly,
                        QStringLiteral("%1 has schema version %2 and cannot be written to "
                                       "update it: %3")
                            .arg(FPath)
                            .arg(version)
                            .arg(detail));
        FReadOnly = true;
        FStatus = THistoryStatus::ReadOnly;
        FError = QStringLiteral("%1 cannot be written: %2").arg(FPath, detail);
        return true;
    }
    if (lockError.isValid())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot lock %1: %2").arg(FPath, Detail(lockError)));
    if (!Migrate()) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString detail = Detail(q.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return Fail(THistoryStatus::WriteFailed,
                    QStringLiteral("cannot update %1: %2").arg(FPath, detail));
    }
    return true;
}

// Inside the open transaction: the version is read again, since another program may have
// migrated the file between our first look and our lock.
bool THistoryDatabase::Migrate() {
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    const int version = q.value(0).toInt();
    q.finish();
    if (version > SchemaVersion)
        return Fail(THistoryStatus::NewerSchema,
                    QStringLiteral("%1 has schema version %2, this program knows up to %3")
                        .arg(FPath)
                        .arg(version)
                        .arg(SchemaVersion));
    for (const TMigration& step : Migrations) {
        if (step.Version <= version)
            continue;
        for (const char* const* statement = step.Begin; statement != step.End; ++statement) {
            if (!q.exec(QString::fromLatin1(*statement)))
                return Fail(THistoryStatus::WriteFailed,
                            QStringLiteral("cannot update %1 to schema version %2: %3")
                                .arg(FPath)
                                .arg(step.Version)
                                .arg(Detail(q.lastError())));
        }
        if (step.Then) {
            const QSqlError error = step.Then(db);
            if (error.isValid())
                return Fail(THistoryStatus::WriteFailed,
                            QStringLiteral("cannot update %1 to schema version %2: %3")
                                .arg(FPath)
                                .arg(step.Version)
                                .arg(Detail(error)));
        }
        if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(step.Version)))
            return Fail(THistoryStatus::WriteFailed,
                        QStringLiteral("cannot update %1: %2").arg(FPath, Detail(q.lastError())));
    }
    return true;
}

namespace {

// Runs prepared statements of one Save, keeping the first failure.
class TWriter {
public:
    explicit TWriter(const QSqlDatabase& db) : FDb(db) {}
    bool Exec(QSqlQuery& q) {
        if (FFailed)
            return false;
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
    void Fail(const QSqlError& error) {
        if (!FFailed && error.isValid()) {
            FFailed = true;
            FError = error;
        }
    }
    void Fail(const QString& text) {
        if (!FFailed) {
            FFailed = true;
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
        const qint64 id = find.value(0).toLongLong();
        QSqlQuery name(db);
        name.prepare(QStringLiteral("UPDATE modules SET name = ? WHERE id = ?"));
        name.addBindValue(Text(m.Name));
        name.addBindValue(id);
        return w.Exec(name) ? id : 0;
    }
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO modules (serial, kind, type, name) VALUES (?, ?, ?, ?)"));
    insert.addBindValue(Text(m.Serial));
    insert.addBindValue(Text(m.Kind));
    insert.addBindValue(Text(m.Type));
    insert.addBindValue(Text(m.Name));
    return w.Exec(insert) ? insert.lastInsertId().toLongLong() : 0;
}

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
    const TVerifyVerdict verdict = run.Verdict();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO runs (verification_id, stage, unit_code, lower, upper, direction,"
        " readings_per_point, settle_fraction, permissible, permissible_source, figure,"
        " figure_in_percent, figure_unit_code, complete, pass)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(verificationId);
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
    const qint64 runId = q.lastInsertId().toLongLong();
    QSqlQuery planPoint(db);
    planPoint.prepare(QStringLiteral(
        "INSERT INTO plan_points (run_id, position, nominal, falling) VALUES (?, ?, ?, ?)"));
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

} // namespace

bool THistoryDatabase::Save(const TVerification& v, qint64& id) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    if (FReadOnly)
        return Fail(THistoryStatus::ReadOnly, QStringLiteral("%1 cannot be written").arg(FPath));
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    TWriter w(db);
    // The write lock first: a deferred transaction could not wait for another writer.
    if (!w.Exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        const QSqlError error = w.Error();
        return Fail(NativeCode(error) == SqliteReadOnly ? THistoryStatus::ReadOnly
                                                        : THistoryStatus::WriteFailed,
                    QStringLiteral("cannot write %1: %2").arg(FPath, Detail(error)));
    }
    qint64 verificationId = id;
    const qint64 moduleId = SaveModule(db, w, v.Module);
    if (!w.Failed()) {
        QSqlQuery q(db);
        if (id == 0) {
            q.prepare(QStringLiteral(
                "INSERT INTO verifications (module_id, started, name, model, hardware, firmware,"
                " accuracy, accuracy_unit, range_index, temperature, humidity,"
                " atmospheric_pressure, operator, organisation, reference_name, reference_serial,"
                " reference_certificate, reference_uncertainty) VALUES (:module_id, :started,"
                " :name, :model, :hardware, :firmware, :accuracy, :accuracy_unit, :range_index,"
                " :temperature, :humidity, :atmospheric_pressure, :operator, :organisation,"
                " :reference_name, :reference_serial, :reference_certificate,"
                " :reference_uncertainty)"));
            BindVerification(q, moduleId, v);
            if (w.Exec(q))
                verificationId = q.lastInsertId().toLongLong();
        } else {
            QSqlQuery previous(db);
            previous.prepare(QStringLiteral("SELECT module_id FROM verifications WHERE id = ?"));
            previous.addBindValue(id);
            qint64 previousModule = 0;
            if (w.Exec(previous) && previous.next())
                previousModule = previous.value(0).toLongLong();
            else
                w.Fail(QStringLiteral("no verification %1 to replace").arg(id));
            previous.finish();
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
            QSqlQuery drop(db);
            drop.prepare(QStringLiteral("DELETE FROM runs WHERE verification_id = ?"));
            drop.addBindValue(id);
            w.Exec(drop);
            // A module left without verifications by the change goes from the lists.
            QSqlQuery orphan(db);
            orphan.prepare(QStringLiteral("DELETE FROM modules WHERE id = ? AND NOT EXISTS"
                                          " (SELECT 1 FROM verifications WHERE module_id = ?)"));
            orphan.addBindValue(previousModule);
            orphan.addBindValue(previousModule);
            w.Exec(orphan);
        }
    }
    if (!w.Failed())
        w.Fail(SaveVerificationAdmin(db, verificationId, v));
    if (v.AsFound && !w.Failed())
        SaveRun(db, w, verificationId, *v.AsFound);
    if (v.AsLeft && !w.Failed())
        SaveRun(db, w, verificationId, *v.AsLeft);
    if (!w.Failed())
        w.Exec(QStringLiteral("COMMIT"));
    if (w.Failed()) {
        const QSqlError error = w.Error();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return Fail(NativeCode(error) == SqliteReadOnly ? THistoryStatus::ReadOnly
                                                        : THistoryStatus::WriteFailed,
                    QStringLiteral("cannot save to %1: %2").arg(FPath, Detail(error)));
    }
    id = verificationId;
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}

std::vector<THistoryModule> THistoryDatabase::Modules() {
    std::vector<THistoryModule> modules;
    if (!FOpen) {
        Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
        return modules;
    }
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT m.serial, m.kind, m.type, m.name, COUNT(v.id), MAX(v.started)"
                           " FROM modules m JOIN verifications v ON v.module_id = m.id"
                           " GROUP BY m.id ORDER BY m.serial, m.kind, m.type"))) {
        Fail(THistoryStatus::OpenFailed,
             QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
        return modules;
    }
    while (q.next()) {
        THistoryModule m;
        m.Serial = StdText(q.value(0));
        m.Kind = StdText(q.value(1));
        m.Type = StdText(q.value(2));
        m.Name = StdText(q.value(3));
        m.Verifications = q.value(4).toInt();
        m.LastStarted = q.value(5).toDouble();
        modules.push_back(std::move(m));
    }
    return modules;
}

std::vector<THistoryEntry> THistoryDatabase::Verifications(const std::string& serial) {
    std::vector<THistoryEntry> entries;
    if (!FOpen) {
        Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
        return entries;
    }
    QSqlQuery q(QSqlDatabase::database(FConnection, false));
    q.setForwardOnly(true);
    // One module's through the serial's index; a condition that may be true for all would
    // keep SQLite from using it.
    const QString where = serial.empty() ? QString() : QStringLiteral(" WHERE m.serial = ?");
    q.prepare(QStringLiteral(
                  "SELECT v.id, m.serial, m.kind, m.type, v.name, v.operator, v.started,"
                  " v.range_index, found.id IS NOT NULL, agreed.id IS NOT NULL,"
                  " COALESCE(agreed.complete, found.complete, 0),"
                  " COALESCE(agreed.pass, found.pass, 0)"
                  " FROM verifications v JOIN modules m ON m.id = v.module_id"
                  " LEFT JOIN runs found ON found.verification_id = v.id AND found.stage = 0"
                  " LEFT JOIN runs agreed ON agreed.verification_id = v.id AND agreed.stage = 1"
                  "%1 ORDER BY v.started DESC, v.id DESC")
                  .arg(where));
    if (!serial.empty())
        q.addBindValue(Text(serial));
    if (!q.exec()) {
        Fail(THistoryStatus::OpenFailed,
             QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
        return entries;
    }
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
        entries.push_back(std::move(e));
    }
    return entries;
}

bool THistoryDatabase::Load(qint64 id, TVerification& out) {
    if (!FOpen)
        return Fail(THistoryStatus::OpenFailed, QStringLiteral("the history is not open"));
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    const auto readFailed = [this](const QSqlQuery& q) {
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    };
    const auto unreadable = [this, id](const QString& why) {
        return Fail(
            THistoryStatus::OpenFailed,
            QStringLiteral("verification %1 in %2 cannot be rebuilt: %3").arg(id).arg(FPath, why));
    };
    // One snapshot for every table, so another program's Save cannot interleave.
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    struct TEnd {
        QSqlDatabase Db;
        ~TEnd() { QSqlQuery(Db).exec(QStringLiteral("COMMIT")); }
    } end{db};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT m.serial, m.kind, m.type, v.name, v.hardware, v.firmware, v.accuracy,"
        " v.accuracy_unit, v.range_index, v.temperature, v.humidity, v.atmospheric_pressure,"
        " v.operator, v.started, v.organisation, v.reference_name, v.reference_serial,"
        " v.reference_certificate, v.reference_uncertainty, v.model"
        " FROM verifications v JOIN modules m ON m.id = v.module_id WHERE v.id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        return readFailed(q);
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
    if (QString why; !LoadVerificationAdmin(db, id, v.Admin, why))
        return unreadable(why);

    QSqlQuery runs(db);
    runs.setForwardOnly(true);
    runs.prepare(QStringLiteral(
        "SELECT id, stage, unit_code, lower, upper, direction, readings_per_point,"
        " settle_fraction, permissible, permissible_source, figure, figure_in_percent,"
        " figure_unit_code FROM runs WHERE verification_id = ? ORDER BY stage"));
    runs.addBindValue(id);
    if (!runs.exec())
        return readFailed(runs);
    QSqlQuery planPoints(db);
    planPoints.setForwardOnly(true);
    planPoints.prepare(QStringLiteral(
        "SELECT nominal, falling FROM plan_points WHERE run_id = ? ORDER BY position"));
    QSqlQuery points(db);
    points.setForwardOnly(true);
    points.prepare(
        QStringLiteral("SELECT plan_index, nominal, falling, skipped, reference, reading, spread,"
                       " reading_count, settled, error, reduced_error, pass, time"
                       " FROM points WHERE run_id = ? ORDER BY position"));
    while (runs.next()) {
        const qint64 runId = runs.value(0).toLongLong();
        const int stageCode = runs.value(1).toInt();
        TVerifyPlan plan;
        const int unitCode = runs.value(2).toInt();
        const int direction = runs.value(5).toInt();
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
        planPoints.finish();
        std::vector<TVerifyPointResult> results;
        points.bindValue(0, runId);
        if (!points.exec())
            return readFailed(points);
        while (points.next()) {
            TVerifyPointResult p;
            const qint64 planIndex = points.value(0).toLongLong();
            if (planIndex < 0)
                return unreadable(QStringLiteral("a point's plan index is negative"));
            p.PlanIndex = std::size_t(planIndex);
            p.Nominal = NumberOf(points.value(1));
            p.Falling = points.value(2).toInt() != 0;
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
            results.push_back(p);
        }
        points.finish();
        const TVerifyStage stage = stageCode == 0 ? TVerifyStage::AsFound : TVerifyStage::AsLeft;
        std::optional<TVerificationRun> run = TVerificationRun::Restore(
            plan, permissible, runs.value(6).toInt(), NumberOf(runs.value(7)), stage, results);
        if (!run)
            return unreadable(QStringLiteral("its points do not fit its plan"));
        (stage == TVerifyStage::AsFound ? v.AsFound : v.AsLeft) = std::move(*run);
    }
    out = std::move(v);
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}
