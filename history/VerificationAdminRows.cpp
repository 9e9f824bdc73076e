/*
 * Writes a verification's administrative facts to the history and reads them back, and hands out
 * protocol numbers counted separately for each year. Saving settles the number first, then updates
 * the verification's own row, and last deletes and reinserts its standards and corrections under
 * their list positions. Loading follows the same tables, orders the lists by position and refuses
 * the whole record when a stored code, date or number is outside what it accepts. The writing
 * paths run through one step runner that stops at the first failure, so an invalid QSqlError at
 * the end means that no statement failed.
 */
#include "history/VerificationAdminRows.h"

#include "history/HistorySqlText.h"

#include <QDate>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

using namespace history_sql;

namespace {

// Runs the statements of one save, keeping the first failure.
class TSteps {
public:
    // After one failure nothing more is run. A caller may therefore ignore the result, go on to
    // its next statement and return Error() at the end, which still names the original cause and
    // not a consequence of it.
    bool Exec(QSqlQuery& q) {
        if (FError.isValid())
            return false;
        ServerTexts(q);
        if (!q.exec())
            FError = q.lastError();
        return !FError.isValid();
    }
    // Invalid, in the sense of QSqlError::isValid(), as long as every statement has succeeded.
    const QSqlError& Error() const { return FError; }

private:
    QSqlError FError;
};

// The year that the protocol number counts in comes from the start time. A start that gives no
// valid date falls back to today's year, so a number can still be formed.
int YearOf(const TVerification& v) {
    const TCalendarDate date = CalendarDateOf(v.Started);
    return date.Valid() ? date.Year : QDate::currentDate().year();
}

// The next free number of a year, and that year's numbers given to the verification id.
void AssignProtocolNumber(const QSqlDatabase& db, TSteps& steps, qint64 id, int year) {
    // The highest number in use decides, so gaps are not filled: with 1, 2 and 5 taken the next is
    // 6. In a year without numbers MAX is NULL, COALESCE turns it into 0 and the first number is
    // 1.
    QSqlQuery next(db);
    next.prepare(QStringLiteral(
        "SELECT COALESCE(MAX(protocol_seq), 0) + 1 FROM verifications WHERE protocol_year = ?"));
    next.addBindValue(year);
    if (!steps.Exec(next) || !next.next())
        return;
    const qint64 number = next.value(0).toLongLong();
    // The value is already copied out, so the SELECT can be closed before the same table is
    // updated.
    next.finish();
    QSqlQuery assign(db);
    assign.prepare(QStringLiteral(
        "UPDATE verifications SET protocol_year = ?, protocol_seq = ? WHERE id = ?"));
    assign.addBindValue(year);
    assign.addBindValue(number);
    assign.addBindValue(id);
    steps.Exec(assign);
}

// Reads an integer code from 0 to last, both included. On false, code may already hold the
// rejected value, so callers must give up on the record and not use it.
bool Code(const QVariant& value, int last, int& code) {
    bool ok = false;
    code = value.toInt(&ok);
    return ok && code >= 0 && code <= last;
}

// Accepts just 0 and 1, the values that saving writes. Any other number is refused instead of
// being taken as true, and flag is then left untouched.
bool Flag(const QVariant& value, bool& flag) {
    int code = 0;
    if (!Code(value, 1, code))
        return false;
    flag = code == 1;
    return true;
}

} // namespace

// Four digits is the least width, not a limit: 7 in 2026 gives "0007-2026" and 12345 gives
// "12345-2026".
QString ProtocolNumberText(int year, int number) {
    return QStringLiteral("%1-%2").arg(number, 4, 10, QLatin1Char('0')).arg(year);
}

namespace {

// "0007-2026" as its year and number; false for any other text.
bool ParseProtocolNumber(const std::string& text, int& year, int& number) {
    const QString t = QString::fromStdString(text);
    const int dash = t.indexOf(QLatin1Char('-'));
    bool numberOk = false, yearOk = false;
    // Without a dash, indexOf gives -1 and left(-1) returns the whole text. That does no harm
    // here, because the test of dash > 0 below refuses such a text.
    number = t.left(dash).toInt(&numberOk);
    year = t.mid(dash + 1).toInt(&yearOk);
    // Formatting the parsed values again must give the same text. This refuses other spellings of
    // the same number, such as "7-2026" or "00007-2026", which would come back from the history
    // changed.
    return dash > 0 && numberOk && yearOk && number >= 1 && year >= 1900 && year <= 9999 &&
           ProtocolNumberText(year, number) == t;
}

} // namespace

// Runs several dependent statements and does not roll back by itself: on an error the earlier ones
// have already been executed, so the caller's transaction has to undo them.
QSqlError SaveVerificationAdmin(const QSqlDatabase& db, qint64 id, const TVerification& v,
                                bool keepNumber, bool giveNumber) {
    TSteps steps;
    const TVerificationAdmin& a = v.Admin;
    int keptYear = 0, keptNumber = 0;
    // A stated number that does not parse is no error. The step is skipped, and the record gets a
    // new number below if giveNumber allows it.
    if (keepNumber && ParseProtocolNumber(a.ProtocolNumber, keptYear, keptNumber)) {
        QSqlQuery kept(db);
        kept.prepare(QStringLiteral(
            "UPDATE verifications SET protocol_year = ?, protocol_seq = ? WHERE id = ?"));
        kept.addBindValue(keptYear);
        kept.addBindValue(keptNumber);
        kept.addBindValue(id);
        if (!steps.Exec(kept))
            return QSqlError(
                QStringLiteral("the protocol number %1 is another verification's here: %2")
                    .arg(QString::fromStdString(a.ProtocolNumber), Detail(steps.Error())),
                QString(), QSqlError::TransactionError);
    }
    // This reads the row after the step above, so a number just kept counts as present and is not
    // replaced. A verification saved again keeps its number for the same reason, even if its start
    // now falls in another year.
    if (giveNumber) {
        QSqlQuery numbered(db);
        numbered.prepare(QStringLiteral("SELECT protocol_seq FROM verifications WHERE id = ?"));
        numbered.addBindValue(id);
        if (!steps.Exec(numbered))
            return steps.Error();
        const bool hasNumber = numbered.next() && !numbered.value(0).isNull();
        numbered.finish();
        if (!hasNumber)
            AssignProtocolNumber(db, steps, id, YearOf(v));
    }

    QSqlQuery facts(db);
    facts.prepare(QStringLiteral(
        "UPDATE verifications SET mark_cipher = :mark_cipher, owner = :owner,"
        " verification_kind = :verification_kind, type_number = :type_number,"
        " modification = :modification, method_title = :method_title,"
        " interval_months = :interval_months, inspection = :inspection,"
        " inspection_note = :inspection_note, testing = :testing, testing_note = :testing_note,"
        " sticker_number = :sticker_number, mark_in_passport = :mark_in_passport,"
        " mark_on_instrument = :mark_on_instrument, unfit_reasons = :unfit_reasons"
        " WHERE id = :id"));
    facts.bindValue(QStringLiteral(":mark_cipher"), Text(a.MarkCipher));
    facts.bindValue(QStringLiteral(":owner"), Text(a.Owner));
    facts.bindValue(QStringLiteral(":verification_kind"), int(a.Kind));
    facts.bindValue(QStringLiteral(":type_number"), Text(a.TypeNumber));
    facts.bindValue(QStringLiteral(":modification"), Text(a.Modification));
    facts.bindValue(QStringLiteral(":method_title"), Text(a.MethodTitle));
    facts.bindValue(QStringLiteral(":interval_months"), a.IntervalMonths);
    facts.bindValue(QStringLiteral(":inspection"), int(a.Inspection.Outcome));
    facts.bindValue(QStringLiteral(":inspection_note"), Text(a.Inspection.Note));
    facts.bindValue(QStringLiteral(":testing"), int(a.Testing.Outcome));
    facts.bindValue(QStringLiteral(":testing_note"), Text(a.Testing.Note));
    facts.bindValue(QStringLiteral(":sticker_number"), Text(a.StickerNumber));
    facts.bindValue(QStringLiteral(":mark_in_passport"), a.MarkInPassport ? 1 : 0);
    facts.bindValue(QStringLiteral(":mark_on_instrument"), a.MarkOnInstrument ? 1 : 0);
    facts.bindValue(QStringLiteral(":unfit_reasons"), Text(a.UnfitReasons));
    facts.bindValue(QStringLiteral(":id"), id);
    // The result is not tested: if this update fails, the deletions below are skipped and the
    // first insert, or the final return, reports the error.
    steps.Exec(facts);

    // The lists are replaced as a whole, so entries removed since the last save do not linger and
    // positions start again from 0. A table name cannot be a bound value, so it is put into the
    // text from these two fixed names.
    for (const char* table : {"verification_standards", "corrections"}) {
        QSqlQuery drop(db);
        drop.prepare(
            QStringLiteral("DELETE FROM %1 WHERE verification_id = ?").arg(QLatin1String(table)));
        drop.addBindValue(id);
        steps.Exec(drop);
    }
    // Prepared once and run for each standard. Every pass binds all eleven places again, so
    // nothing is carried over from the previous entry.
    QSqlQuery standard(db);
    standard.prepare(QStringLiteral(
        "INSERT INTO verification_standards (verification_id, position, standard_id, name, type,"
        " category, number, serial, rank, certificate, valid_until)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (std::size_t i = 0; i < a.Standards.size(); ++i) {
        const TReferenceStandard& s = a.Standards[i];
        standard.bindValue(0, id);
        // The place in the list is stored because loading sorts by it; without it the order of the
        // rows would not be certain.
        standard.bindValue(1, qint64(i));
        // The copy stays when the register's entry is gone.
        standard.bindValue(2, s.Id > 0 ? QVariant(qint64(s.Id))
                                       : QVariant(QMetaType(QMetaType::LongLong)));
        standard.bindValue(3, Text(s.Name));
        standard.bindValue(4, Text(s.Type));
        standard.bindValue(5, int(s.Category));
        standard.bindValue(6, Text(s.Number));
        standard.bindValue(7, Text(s.Serial));
        standard.bindValue(8, Text(s.Rank));
        standard.bindValue(9, Text(s.Certificate));
        standard.bindValue(10, QString::fromStdString(IsoDateText(s.ValidUntil)));
        if (!steps.Exec(standard))
            return steps.Error();
    }
    QSqlQuery correction(db);
    correction.prepare(QStringLiteral(
        "INSERT INTO corrections (verification_id, position, range_index, coefficient,"
        " old_value, new_value, time) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (std::size_t i = 0; i < a.Corrections.size(); ++i) {
        const TVerifyCorrection& c = a.Corrections[i];
        correction.bindValue(0, id);
        correction.bindValue(1, qint64(i));
        correction.bindValue(2, c.RangeIndex);
        correction.bindValue(3, int(c.Coefficient));
        correction.bindValue(4, Number(c.OldValue));
        correction.bindValue(5, Number(c.NewValue));
        correction.bindValue(6, c.Time);
        if (!steps.Exec(correction))
            return steps.Error();
    }
    // With both lists empty, this is where a failed update or deletion from above comes to light.
    return steps.Error();
}

bool LoadVerificationAdmin(const QSqlDatabase& db, qint64 id, TVerificationAdmin& out,
                           QString& error) {
    const auto readFailed = [&error](const QSqlQuery& q) {
        error = Detail(q.lastError());
        return false;
    };
    const auto unusable = [&error](const QString& why) {
        error = why;
        return false;
    };
    // Everything is gathered in a local object and moved to out at the very end, so a failed load
    // leaves the caller's facts as they were.
    TVerificationAdmin a;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT protocol_year, protocol_seq, mark_cipher, owner, verification_kind, type_number,"
        " modification, method_title, interval_months, inspection, inspection_note, testing,"
        " testing_note, sticker_number, mark_in_passport, mark_on_instrument, unfit_reasons"
        " FROM verifications WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        return readFailed(q);
    if (!q.next())
        return unusable(QStringLiteral("no verification %1").arg(id));
    // Both columns must be filled for a number to exist. If either is NULL the verification counts
    // as unnumbered, which is not an error.
    if (!q.value(0).isNull() && !q.value(1).isNull()) {
        const int year = q.value(0).toInt(), number = q.value(1).toInt();
        // These are the limits the parser of protocol numbers applies, so a text formed here can
        // be read again when the record is copied with its number kept.
        if (year < 1900 || year > 9999 || number < 1)
            return unusable(QStringLiteral("its protocol number is out of range"));
        a.ProtocolNumber = ProtocolNumberText(year, number).toStdString();
    }
    a.MarkCipher = StdText(q.value(2));
    a.Owner = StdText(q.value(3));
    int kind = 0, inspection = 0, testing = 0;
    // The codes are checked before they are cast, since a cast alone would let an unknown number
    // into the enumerations.
    if (!Code(q.value(4), 2, kind) || !Code(q.value(9), 2, inspection) ||
        !Code(q.value(11), 2, testing))
        return unusable(QStringLiteral("the kind of verification or an inspection's outcome is "
                                       "unknown"));
    a.Kind = TVerificationKind(kind);
    a.Inspection.Outcome = TCheckOutcome(inspection);
    a.Testing.Outcome = TCheckOutcome(testing);
    a.TypeNumber = StdText(q.value(5));
    a.Modification = StdText(q.value(6));
    a.MethodTitle = StdText(q.value(7));
    // The allowed range includes both 0 and MaxIntervalMonths. The value goes straight into the
    // local object, which is dropped on failure.
    if (!Code(q.value(8), MaxIntervalMonths, a.IntervalMonths))
        return unusable(QStringLiteral("the interval between verifications is out of range"));
    a.Inspection.Note = StdText(q.value(10));
    a.Testing.Note = StdText(q.value(12));
    a.StickerNumber = StdText(q.value(13));
    if (!Flag(q.value(14), a.MarkInPassport) || !Flag(q.value(15), a.MarkOnInstrument))
        return unusable(QStringLiteral("where the mark was put is unknown"));
    a.UnfitReasons = StdText(q.value(16));
    q.finish();

    QSqlQuery standards(db);
    standards.setForwardOnly(true);
    standards.prepare(QStringLiteral(
        "SELECT standard_id, name, type, category, number, serial, rank, certificate, valid_until"
        " FROM verification_standards WHERE verification_id = ? ORDER BY position"));
    standards.addBindValue(id);
    if (!standards.exec())
        return readFailed(standards);
    while (standards.next()) {
        TReferenceStandard s;
        s.Id = standards.value(0).isNull() ? 0 : standards.value(0).toLongLong();
        s.Name = StdText(standards.value(1));
        s.Type = StdText(standards.value(2));
        int category = 0;
        // The limit is inclusive, hence the count less one. One unknown category refuses the whole
        // verification, whereas the register's list just leaves such an entry out.
        if (!Code(standards.value(3), StandardCategoryCount - 1, category))
            return unusable(QStringLiteral("a standard's category is unknown"));
        s.Category = TStandardCategory(category);
        s.Number = StdText(standards.value(4));
        s.Serial = StdText(standards.value(5));
        s.Rank = StdText(standards.value(6));
        s.Certificate = StdText(standards.value(7));
        // Stricter than the register, which keeps an entry whose date does not read: here the
        // record is refused.
        const std::optional<TCalendarDate> until = ParseIsoDate(StdText(standards.value(8)));
        if (!until)
            return unusable(QStringLiteral("a standard's validity is not a date"));
        s.ValidUntil = *until;
        a.Standards.push_back(std::move(s));
    }
    standards.finish();

    QSqlQuery corrections(db);
    corrections.setForwardOnly(true);
    corrections.prepare(
        QStringLiteral("SELECT range_index, coefficient, old_value, new_value, time"
                       " FROM corrections WHERE verification_id = ? ORDER BY position"));
    corrections.addBindValue(id);
    if (!corrections.exec())
        return readFailed(corrections);
    while (corrections.next()) {
        TVerifyCorrection c;
        int coefficient = 0;
        bool rangeOk = false;
        c.RangeIndex = corrections.value(0).toInt(&rangeOk);
        // The range index is only checked for being a number and not negative; how many ranges the
        // module has is not known here. The coefficient must be 0 to 3.
        if (!rangeOk || c.RangeIndex < 0 || !Code(corrections.value(1), 3, coefficient))
            return unusable(QStringLiteral("a correction's range or coefficient is unknown"));
        c.Coefficient = TCorrectionCoefficient(coefficient);
        c.OldValue = NumberOf(corrections.value(2));
        c.NewValue = NumberOf(corrections.value(3));
        c.Time = NumberOf(corrections.value(4));
        // An infinity or NaN in any of the three numbers refuses the record, so users of a loaded
        // correction can calculate with finite values.
        if (!std::isfinite(c.OldValue) || !std::isfinite(c.NewValue) || !std::isfinite(c.Time))
            return unusable(QStringLiteral("a correction's values are unusable"));
        a.Corrections.push_back(c);
    }
    out = std::move(a);
    return true;
}

// Only rows without a number are selected, so a second run changes nothing already given. Rows are
// taken by start time, then by id, and the earlier of two verifications in a year gets the lower
// number.
QSqlError NumberStoredProtocols(const QSqlDatabase& db) {
    TSteps steps;
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    rows.prepare(QStringLiteral("SELECT id, started FROM verifications"
                                " WHERE protocol_seq IS NULL ORDER BY started, id"));
    if (!steps.Exec(rows))
        return steps.Error();
    // The rows are collected first and the SELECT closed, so that the updates do not change the
    // table while it is still being read.
    std::vector<std::pair<qint64, double>> unnumbered;
    while (rows.next())
        unnumbered.emplace_back(rows.value(0).toLongLong(), rows.value(1).toDouble());
    rows.finish();
    for (const auto& [id, started] : unnumbered) {
        TVerification v;
        v.Started = started;
        // Each call looks up the highest number again and so sees the one given just before. After
        // a failure the remaining calls do nothing, and the first error is returned.
        AssignProtocolNumber(db, steps, id, YearOf(v));
    }
    return steps.Error();
}
