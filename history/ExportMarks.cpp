// The marks of the Fund's exports: an export offers the verifications not exported yet (unless
// asked for all) and, once its files are written, remembers where each verification went.

#include "history/ExportMarks.h"

#include "history/HistoryDatabase.h"
#include "history/HistorySqlText.h"
#include "history/VerificationAdminRows.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace history_sql;

namespace {

constexpr int SqliteReadOnly = 8;

} // namespace

// The list alone doesn't tell "nothing to export" from a failure: the bool of ExportCandidatesOn
// is dropped here, so a caller that gets an empty list has to look at the history's status.
std::vector<THistoryExportEntry>
THistoryDatabase::ExportCandidates(const THistoryExportFilter& filter) {
    std::vector<THistoryExportEntry> entries;
    if (FOpen && FVersion == 0) { // an empty file: nothing written yet
        FStatus = THistoryStatus::Ok;
        FError.clear();
        return entries;
    }
    // Version 0 has returned above, so this refuses versions 1 to 3 before a query names tables or
    // columns they may not have. A history that is not open passes both checks and is left to
    // OnConnection.
    if (FOpen && FVersion < 4) {
        Fail(THistoryStatus::OpenFailed,
             QStringLiteral("%1 has schema version %2 and was not migrated: it holds no "
                            "record's facts to export")
                 .arg(FPath)
                 .arg(FVersion));
        return entries;
    }
    OnConnection(false, [&](QSqlDatabase& db) { return ExportCandidatesOn(db, filter, entries); });
    return entries;
}

bool THistoryDatabase::ExportCandidatesOn(QSqlDatabase& db, const THistoryExportFilter& filter,
                                          std::vector<THistoryExportEntry>& entries) {
    // The start is inclusive and the end exclusive, so adjoining periods share no verification:
    // one started exactly at To belongs to the next period.
    QString where = QStringLiteral(" WHERE v.started >= :from");
    if (filter.To > 0)
        where += QStringLiteral(" AND v.started < :to");
    if (!filter.Again)
        where += QStringLiteral(
            " AND NOT EXISTS (SELECT 1 FROM arshin_exports x WHERE x.verification_id = v.id)");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The order of the columns fixes the indexes 0 to 14 read below. The run of stage 1 goes
    // before that of stage 0: found.pass 0 with agreed.pass 1 gives 1, without a stage 1 run it
    // gives 0, and with no run at all both flags are 0. Both subselects sort alike, id breaking
    // ties, so the time and the file come from the same mark. A second run of the same stage would
    // list its verification twice.
    q.prepare(
        QStringLiteral(
            "SELECT v.id, m.serial, m.kind, m.type, v.name, v.operator, v.started,"
            " v.protocol_year, v.protocol_seq,"
            " COALESCE(agreed.complete, found.complete, 0), COALESCE(agreed.pass, found.pass, 0),"
            " (SELECT e.exported FROM arshin_exports e WHERE e.verification_id = v.id"
            "  ORDER BY e.exported DESC, e.id DESC LIMIT 1),"
            " (SELECT e.file FROM arshin_exports e WHERE e.verification_id = v.id"
            "  ORDER BY e.exported DESC, e.id DESC LIMIT 1),"
            " v.inspection, v.testing"
            " FROM verifications v JOIN modules m ON m.id = v.module_id"
            " LEFT JOIN runs found ON found.verification_id = v.id AND found.stage = 0"
            " LEFT JOIN runs agreed ON agreed.verification_id = v.id AND agreed.stage = 1"
            "%1 ORDER BY v.started, v.id")
            .arg(where));
    q.bindValue(QStringLiteral(":from"), filter.From);
    // Bound under the same condition that put :to into the text; the two must change together.
    if (filter.To > 0)
        q.bindValue(QStringLiteral(":to"), filter.To);
    if (!q.exec())
        return Fail(THistoryStatus::OpenFailed,
                    QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
    while (q.next()) {
        THistoryExportEntry e;
        e.Id = q.value(0).toLongLong();
        e.Serial = StdText(q.value(1));
        e.Kind = StdText(q.value(2));
        e.Type = StdText(q.value(3));
        e.Name = StdText(q.value(4));
        e.Operator = StdText(q.value(5));
        e.Started = q.value(6).toDouble();
        // A number needs both its year and its sequence; with either one null it stays empty.
        if (!q.value(7).isNull() && !q.value(8).isNull())
            e.ProtocolNumber =
                ProtocolNumberText(q.value(7).toInt(), q.value(8).toInt()).toStdString();
        e.Complete = q.value(9).toBool();
        e.Pass = q.value(10).toBool();
        e.LastExported = q.value(11).isNull() ? 0 : q.value(11).toDouble();
        e.LastFile = q.value(12).toString();
        // Outcome code 2: unfit (history/README.md).
        e.FoundUnfit = q.value(13).toInt() == 2 || q.value(14).toInt() == 2;
        entries.push_back(std::move(e));
    }
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}

bool THistoryDatabase::MarkExported(const std::vector<THistoryExportMark>& marks, double time) {
    return OnConnection(true, [&](QSqlDatabase& db) { return MarkExportedOn(db, marks, time); });
}

// One transaction holds all the marks: if the third of five fails, the first two are rolled back
// too. An empty list commits nothing and succeeds.
bool THistoryDatabase::MarkExportedOn(QSqlDatabase& db,
                                      const std::vector<THistoryExportMark>& marks, double time) {
    // The error is passed in, read before the rollback, so that the rollback cannot replace the
    // cause being reported.
    const auto failed = [this, &db](const QSqlError& error) {
        db.rollback();
        return Fail(WriteStatus(error),
                    QStringLiteral("cannot save to %1: %2").arg(FPath, Detail(error)));
    };
    if (!db.transaction())
        return failed(db.lastError());
    QSqlQuery q(db);
    // Each export adds a row and leaves earlier ones standing; ExportCandidatesOn picks the latest
    // by time, then id.
    q.prepare(QStringLiteral(
        "INSERT INTO arshin_exports (verification_id, exported, file) VALUES (?, ?, ?)"));
    for (const THistoryExportMark& mark : marks) {
        q.bindValue(0, mark.Id);
        q.bindValue(1, time);
        q.bindValue(2, mark.File);
        if (!q.exec())
            return failed(q.lastError());
    }
    // Releases the statement, so that none is still active on the connection at the commit.
    q.finish();
    if (!db.commit())
        return failed(db.lastError());
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}
