// The register of reference standards: one table of the history, kept by the window's register
// dialog and `baroskan-cli standards`. A verification keeps a copy of the entries it used, so
// that an entry changed or removed later leaves the old records as they were.

#include "history/HistoryDatabase.h"

#include "history/HistorySqlText.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace history_sql;

namespace {

constexpr int SqliteReadOnly = 8;

TReferenceStandard StandardOf(const QSqlQuery& q, bool& usable) {
    TReferenceStandard s;
    s.Id = q.value(0).toLongLong();
    s.Name = StdText(q.value(1));
    s.Type = StdText(q.value(2));
    bool ok = false;
    const int category = q.value(3).toInt(&ok);
    usable = ok && category >= 0 && category < StandardCategoryCount;
    s.Category = usable ? TStandardCategory(category) : TStandardCategory::ApprovedType;
    s.Number = StdText(q.value(4));
    s.Serial = StdText(q.value(5));
    s.Rank = StdText(q.value(6));
    s.Certificate = StdText(q.value(7));
    // A date that does not read stays "not stated": such an entry is never valid for a new
    // verification, and the register shows it for mending.
    s.ValidUntil = ParseIsoDate(StdText(q.value(8))).value_or(TCalendarDate());
    return s;
}

void BindStandard(QSqlQuery& q, const TReferenceStandard& s) {
    q.bindValue(QStringLiteral(":name"), Text(TrimBlanks(s.Name)));
    q.bindValue(QStringLiteral(":type"), Text(TrimBlanks(s.Type)));
    q.bindValue(QStringLiteral(":category"), int(s.Category));
    q.bindValue(QStringLiteral(":number"), Text(TrimBlanks(s.Number)));
    q.bindValue(QStringLiteral(":serial"), Text(TrimBlanks(s.Serial)));
    q.bindValue(QStringLiteral(":rank"), Text(TrimBlanks(s.Rank)));
    q.bindValue(QStringLiteral(":certificate"), Text(TrimBlanks(s.Certificate)));
    q.bindValue(QStringLiteral(":valid_until"), QString::fromStdString(IsoDateText(s.ValidUntil)));
}

} // namespace

std::vector<TReferenceStandard> THistoryDatabase::Standards() {
    std::vector<TReferenceStandard> standards;
    // A file before version 4 (read where it cannot be migrated) has no register.
    if (FOpen && FVersion < 4) {
        FStatus = THistoryStatus::Ok;
        FError.clear();
        return standards;
    }
    OnConnection(false, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, name, type, category, number, serial, rank,"
                                   " certificate, valid_until FROM standards"
                                   " ORDER BY name, type, serial, id")))
            return Fail(THistoryStatus::OpenFailed,
                        QStringLiteral("cannot read %1: %2").arg(FPath, Detail(q.lastError())));
        while (q.next()) {
            bool usable = false;
            TReferenceStandard s = StandardOf(q, usable);
            // An entry of an unknown category cannot be named in an upload: it is left out.
            if (usable)
                standards.push_back(std::move(s));
        }
        FStatus = THistoryStatus::Ok;
        FError.clear();
        return true;
    });
    return standards;
}

bool THistoryDatabase::SaveStandard(TReferenceStandard& standard) {
    if (!StandardProblems(standard).empty())
        return Fail(THistoryStatus::Ok,
                    QStringLiteral("the standard is incomplete or malformed; nothing is stored"));
    return OnConnection(true, [&](QSqlDatabase& db) { return SaveStandardOn(db, standard); });
}

bool THistoryDatabase::SaveStandardOn(QSqlDatabase& db, TReferenceStandard& standard) {
    QSqlQuery q(db);
    if (standard.Id == 0) {
        q.prepare(InsertingId(
            db,
            QStringLiteral(
                "INSERT INTO standards (name, type, category, number, serial, rank, certificate,"
                " valid_until) VALUES (:name, :type, :category, :number, :serial, :rank,"
                " :certificate, :valid_until)")));
    } else {
        q.prepare(QStringLiteral(
            "UPDATE standards SET name = :name, type = :type, category = :category,"
            " number = :number, serial = :serial, rank = :rank, certificate = :certificate,"
            " valid_until = :valid_until WHERE id = :id"));
        q.bindValue(QStringLiteral(":id"), qint64(standard.Id));
    }
    BindStandard(q, standard);
    ServerTexts(q);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        return Fail(WriteStatus(error),
                    QStringLiteral("cannot save to %1: %2").arg(FPath, Detail(error)));
    }
    if (standard.Id != 0 && q.numRowsAffected() == 0)
        return Fail(THistoryStatus::Ok,
                    QStringLiteral("no standard %1 in %2").arg(standard.Id).arg(FPath));
    if (standard.Id == 0)
        standard.Id = InsertedId(q);
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}

bool THistoryDatabase::RemoveStandard(qint64 id) {
    return OnConnection(true, [&](QSqlDatabase& db) { return RemoveStandardOn(db, id); });
}

bool THistoryDatabase::RemoveStandardOn(QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM standards WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        return Fail(WriteStatus(error),
                    QStringLiteral("cannot save to %1: %2").arg(FPath, Detail(error)));
    }
    if (q.numRowsAffected() == 0)
        return Fail(THistoryStatus::Ok, QStringLiteral("no standard %1 in %2").arg(id).arg(FPath));
    FStatus = THistoryStatus::Ok;
    FError.clear();
    return true;
}
