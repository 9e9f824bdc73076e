// The history's record of a verification's administrative facts: kept and read back whole,
// protocol numbers unique per year, the migration from the schema before them that keeps every
// verification, the register of reference standards, stored facts that cannot be the program's
// refused, and the marks of the Fund's exports.

#include "HistoryEngine.h"
#include "HistorySample.h"
#include "export/ArshinSample.h"
#include "history/HistoryArchive.h"
#include "history/HistoryCopy.h"
#include "history/HistoryDatabase.h"
#include "verification/VerificationForms.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <set>

using namespace arshin_sample;
using HistorySample::Start;

namespace {

// A history file's rows behind the history's back, to compare what a migration kept.
class TRawFile : public THistoryRaw {
public:
    using THistoryRaw::THistoryRaw;

    // Each row of the tables as one text, in rowid order, of the columns each table has now,
    // or, given what an earlier call returned, of the columns it had then.
    QStringList Rows(const QStringList& tables, const QStringList* earlier = nullptr) {
        // The result describes itself: each table gives a line such as "points columns:id,run",
        // then one line per row such as "points:1|4". A list returned by one call can therefore be
        // handed to a later call as earlier, which takes the column names from those header lines.
        QStringList rows;
        for (const QString& table : tables) {
            QStringList columns;
            if (earlier) {
                // The table's full name and the word columns are both matched from the start of
                // the line, so "points columns:" takes neither the header of plan_points nor a
                // data row, which begins "points:".
                const QString head = table + QStringLiteral(" columns:");
                for (const QString& row : *earlier)
                    if (row.startsWith(head))
                        columns = row.mid(head.size()).split(QLatin1Char(','));
            } else {
                QSqlQuery info(Db());
                info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
                while (info.next())
                    columns << info.value(1).toString();
            }
            // The header is written in both modes, so two results can be compared line by line:
            // the same tables give the same headers at the same places.
            rows << table + QStringLiteral(" columns:") + columns.join(QLatin1Char(','));
            QSqlQuery q(Db());
            // Columns are selected by name, so ones that a migration adds or moves make no
            // difference. One that it dropped makes the statement fail, and the program ends here
            // instead of comparing less than was held.
            if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                            .arg(columns.join(QLatin1Char(',')), table)))
                qFatal("%s", qPrintable(q.lastError().text()));
            while (q.next()) {
                // A null is written out as NULL, since toString() would turn it into an empty text
                // and hide a change between the two.
                QStringList values;
                for (int i = 0; i < columns.size(); ++i)
                    values << (q.value(i).isNull() ? QStringLiteral("NULL")
                                                   : q.value(i).toString());
                rows << table + QLatin1Char(':') + values.join(QLatin1Char('|'));
            }
        }
        return rows;
    }
};

// The facts compared one by one, so that a failure names the one that differs.
void CompareAdmin(const TVerificationAdmin& a, const TVerificationAdmin& b) {
    // A failing QCOMPARE returns from this function only: the failure is recorded, but the calling
    // test runs on. The protocol number is not compared here, because the history assigns it;
    // tests check it on its own.
    QCOMPARE(a.MarkCipher, b.MarkCipher);
    QCOMPARE(a.TypeNumber, b.TypeNumber);
    QCOMPARE(a.Modification, b.Modification);
    QCOMPARE(a.MethodTitle, b.MethodTitle);
    QCOMPARE(a.IntervalMonths, b.IntervalMonths);
    QCOMPARE(a.Owner, b.Owner);
    // Enumerations are compared as int, so that a failure prints the two values.
    QCOMPARE(int(a.Kind), int(b.Kind));
    QCOMPARE(int(a.Inspection.Outcome), int(b.Inspection.Outcome));
    QCOMPARE(a.Inspection.Note, b.Inspection.Note);
    QCOMPARE(int(a.Testing.Outcome), int(b.Testing.Outcome));
    QCOMPARE(a.Testing.Note, b.Testing.Note);
    QCOMPARE(a.StickerNumber, b.StickerNumber);
    QCOMPARE(a.MarkInPassport, b.MarkInPassport);
    QCOMPARE(a.MarkOnInstrument, b.MarkOnInstrument);
    QCOMPARE(a.UnfitReasons, b.UnfitReasons);
    // The sizes must be compared before the loop. QCOMPARE leaves the function when they differ,
    // which keeps b.Standards[i] within bounds.
    QCOMPARE(a.Standards.size(), b.Standards.size());
    for (std::size_t i = 0; i < a.Standards.size(); ++i) {
        const TReferenceStandard &x = a.Standards[i], &y = b.Standards[i];
        // The register's id counts as part of the fact: a standard with the same text that points
        // at another entry, or at none, is a difference.
        QCOMPARE(x.Id, y.Id);
        QCOMPARE(x.Name, y.Name);
        QCOMPARE(x.Type, y.Type);
        QCOMPARE(int(x.Category), int(y.Category));
        QCOMPARE(x.Number, y.Number);
        QCOMPARE(x.Serial, y.Serial);
        QCOMPARE(x.Rank, y.Rank);
        QCOMPARE(x.Certificate, y.Certificate);
        QVERIFY(x.ValidUntil == y.ValidUntil);
    }
    QCOMPARE(a.Corrections.size(), b.Corrections.size());
    for (std::size_t i = 0; i < a.Corrections.size(); ++i) {
        const TVerifyCorrection &x = a.Corrections[i], &y = b.Corrections[i];
        QCOMPARE(int(x.Coefficient), int(y.Coefficient));
        QCOMPARE(x.RangeIndex, y.RangeIndex);
        // QCOMPARE allows floating-point numbers a tiny relative difference, so these values are
        // compared closely but not bit for bit.
        QCOMPARE(x.OldValue, y.OldValue);
        QCOMPARE(x.NewValue, y.NewValue);
        QCOMPARE(x.Time, y.Time);
    }
}

} // namespace

// Every test opens histories under file names of its own, since one temporary folder serves the
// whole run. On a server Location() empties the same database at each call, so a test may call it
// once only: a second call would wipe what the first one holds. A test that needs two histories
// takes File() for the other, which stays a local SQLite file on either engine.
class THistoryAdminTest : public QObject {
    Q_OBJECT

private slots:
    // Qt calls init() before each test function and each data row, and a skip raised here skips
    // that test as well.
    void init() { HISTORY_ENGINE_INIT(); }
    void factsKeptWhole();
    void replacingKeepsTheNumberAndTheFacts();
    void protocolNumbersPerYear();
    void twoProgramsNumberApart();
    // Qt pairs a slot with the one of the same name ending in _data: the data slot fills a table,
    // and the test then runs once per row. Renaming one of them without the other breaks the pair.
    void migrationKeepsEveryVerification_data();
    void migrationKeepsEveryVerification();
    void registerKeepsStandards();
    void registerRefusesIncompleteEntries();
    void removedStandardStaysInItsVerifications();
    void validityOfTheRegister();
    void storedFactsThatDoNotFit_data();
    void storedFactsThatDoNotFit();
    void exportMarks();
    void unfitByInspectionListed();
    void readOnlyHistory();
    void copyingABenchsHistoryStoresNothingTwice();
    void aCopiedProtocolNumberTakenIsNotRenumbered();
    void sendingWhatWaitedStoresEachOnce();
    void asLeftJoinsOnlyItsOwnBenchsVerification();

private:
    // Gives a path only; nothing is created until a history or a copy is made there.
    QString File(const QString& name) const { return FDir.filePath(name); }
    // A history with nothing stored yet, on the engine this run tests.
    QString Location(const QString& name) const { return HistoryEngine::Fresh(File(name)); }
    // Lives as long as the test object and deletes its folder with it. Files of one test are still
    // there when the next one runs, so names must not be reused.
    QTemporaryDir FDir;
};

// Sets facts beyond those of the sample, saves, loads by the new id and compares twice: fact by
// fact, so that a failure names the one that differs, then as JSON, which covers the runs and
// their figures too.
void THistoryAdminTest::factsKeptWhole() {
    THistoryDatabase db(Location(QStringLiteral("facts.sqlite")));
    QVERIFY(db.Open());
    TVerification v = Complete("0450017", Start);
    v.Admin.StickerNumber = "01234567890";
    v.Admin.Kind = TVerificationKind::Primary;
    v.Admin.Inspection = {TCheckOutcome::Unfit, "трещина корпуса"};
    v.Admin.UnfitReasons = "Корпус повреждён";
    v.Admin.MarkOnInstrument = true;
    TVerifyCorrection rollback;
    rollback.Coefficient = TCorrectionCoefficient::ZeroOffsetRollback;
    rollback.RangeIndex = 0;
    // -0.125 is -1/8, which a binary floating-point number holds exactly, so a difference after
    // loading cannot come from the literal's rounding.
    rollback.OldValue = -0.125;
    rollback.NewValue = 0;
    rollback.Time = Start + 0.02;
    v.Admin.Corrections.push_back(rollback);
    qint64 id = 0;
    QVERIFY2(db.Save(v, id), qPrintable(db.LastError()));
    TVerification loaded;
    QVERIFY2(db.Load(id, loaded), qPrintable(db.LastError()));
    // The first verification of an empty history, started on 15.12.2026, takes number 1 of the
    // year 2026.
    QCOMPARE(loaded.Admin.ProtocolNumber, std::string("0001-2026"));
    CompareAdmin(loaded.Admin, v.Admin);
    QCOMPARE(VerificationJson(loaded), VerificationJson(v));
}

// Save() uses the id in both directions: 0 stores a new verification and returns its id, while the
// id of a stored one replaces that record. The second save below passes the id that the first one
// filled in.
void THistoryAdminTest::replacingKeepsTheNumberAndTheFacts() {
    THistoryDatabase db(Location(QStringLiteral("replace.sqlite")));
    QVERIFY(db.Open());
    TVerification v = Complete("0450017", Start);
    qint64 id = 0;
    QVERIFY(db.Save(v, id));
    // Stated afresh: fewer standards, another owner, no correction.
    v.Admin.Standards.pop_back();
    v.Admin.Owner = "Физическое лицо";
    v.Admin.Corrections.clear();
    // The number given here must be ignored on replacing: the record loads with 0001-2026, the one
    // it got when it was first stored.
    v.Admin.ProtocolNumber = "9999-2026"; // the history's numbers are its own
    QVERIFY(db.Save(v, id));
    TVerification loaded;
    QVERIFY(db.Load(id, loaded));
    QCOMPARE(loaded.Admin.ProtocolNumber, std::string("0001-2026"));
    QCOMPARE(loaded.Admin.Standards.size(), std::size_t(2));
    QCOMPARE(loaded.Admin.Owner, std::string("Физическое лицо"));
    QVERIFY(loaded.Admin.Corrections.empty());
    THistoryRaw raw(db.Path());
    // Counted in the table itself, because rows left over from the first save may not show through
    // Load(). The sample states three standards and one was taken off, so leftovers would give
    // more than 2.
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM verification_standards")).toInt(), 2);
}

void THistoryAdminTest::protocolNumbersPerYear() {
    THistoryDatabase db(Location(QStringLiteral("numbers.sqlite")));
    QVERIFY(db.Open());
    // 15.12.2026 and on: the 17th day is 1 January 2027.
    std::vector<std::string> numbers;
    // The order mixes the years on purpose. Days 0 and 1 take 0001 and 0002 of 2026, day 17 begins
    // 2027 at 0001, day 2 goes back to 17.12.2026 and takes 0003-2026, and day 18 takes 0002-2027.
    // The year comes from the verification's start, and each year counts on by itself.
    for (int day : {0, 1, 17, 2, 18}) {
        qint64 id = 0;
        QVERIFY(db.Save(Complete(std::to_string(day), Start + day), id));
        TVerification v;
        QVERIFY(db.Load(id, v));
        numbers.push_back(v.Admin.ProtocolNumber);
    }
    QCOMPARE(numbers, std::vector<std::string>(
                          {"0001-2026", "0002-2026", "0001-2027", "0003-2026", "0002-2027"}));
    // Nothing has been exported yet, so the default filter lists these verifications, and the
    // export list must carry their numbers as well.
    for (const THistoryExportEntry& e : db.ExportCandidates({}))
        QVERIFY(!e.ProtocolNumber.empty());
}

// Two writer processes save into one history at the same time. A number that is read and then
// stored without the write being guarded against the other process would be given out twice.
void THistoryAdminTest::twoProgramsNumberApart() {
    const QString path = Location(QStringLiteral("shared.sqlite"));
    // Each writer saves one verification a day from 15.12.2026: days 0 to 16 fall in 2026 and days
    // 17 to 24 in 2027. Both together need 34 numbers of 2026 and 16 of 2027, which makes 50
    // different ones.
    constexpr int N = 25;
    QProcess first, second;
    first.start(QStringLiteral(BAROSKAN_HISTORY_WRITER),
                {QStringLiteral("save"), path, QStringLiteral("A"), QString::number(N)});
    second.start(QStringLiteral(BAROSKAN_HISTORY_WRITER),
                 {QStringLiteral("save"), path, QStringLiteral("B"), QString::number(N)});
    // Both processes were started before the first wait, so their saves overlap. Waiting for the
    // first before starting the second would test nothing shared.
    QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
    // The writer exits with 1 when opening or a single save fails, so a save that gave up because
    // the other program held the lock is seen here.
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    std::set<std::string> numbers;
    for (const THistoryExportEntry& e : db.ExportCandidates({}))
        numbers.insert(e.ProtocolNumber);
    // A set keeps one copy of equal numbers, so a number given twice makes it smaller than 50.
    QCOMPARE(numbers.size(), std::size_t(2 * N));
    // Checked apart from the size: a single missing number would count as one more distinct value
    // and leave the size at 50.
    QVERIFY(!numbers.count(std::string()));
}

void THistoryAdminTest::migrationKeepsEveryVerification_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("version");
    // Figures as the sample makes them now: the version 2 file's readings were averaged before
    // the module's float was read as the decimal it states, so its figures are compared with
    // what the file held, not with the sample.
    QTest::addColumn<bool>("sampleFigures");
    // Both written by the program at their version: 18 of the history's sample verifications,
    // 15.12.2026 and one a day after (the last two in 2027). Version 2 goes through version 3.
    QTest::newRow("version 3") << QStringLiteral("history-v3.sqlite") << 3 << true;
    QTest::newRow("version 2") << QStringLiteral("history-v2.sqlite") << 2 << false;
}

// Opening the history is what migrates it. The tables are read raw before and after, outside the
// history's own code, and then the verifications are loaded through it, so that both the stored
// rows and their reading are checked.
void THistoryAdminTest::migrationKeepsEveryVerification() {
    HISTORY_FILE_ONLY();
    QFETCH(QString, fixture);
    QFETCH(int, version);
    QFETCH(bool, sampleFigures);
    // The version is part of the name because QFile::copy does not overwrite: the second data row
    // would fail on the first one's file.
    const QString path = File(QStringLiteral("migrated-v%1.sqlite").arg(version));
    QVERIFY(QFile::copy(QStringLiteral(BAROSKAN_HISTORY_DATA "/") + fixture, path));
    // A copy takes over the permissions of its source. Where the fixtures are read-only, the copy
    // could be neither updated below nor migrated without this.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A model family the file holds stays (the sample states none).
    const std::string model = "МД Велтон-04";
    // Stays 0 for version 2, where no model is written; no entry then matches it further down.
    qint64 withModel = 0;
    // Every row of the tables the file had, every column it had, as it was.
    const QStringList Tables = {QStringLiteral("modules"), QStringLiteral("verifications"),
                                QStringLiteral("runs"), QStringLiteral("plan_points"),
                                QStringLiteral("points")};
    QStringList held;
    {
        TRawFile raw(path);
        QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(), version);
        if (version >= 3) {
            withModel = raw.Value(QStringLiteral("SELECT MIN(id) FROM verifications")).toLongLong();
            QVERIFY(raw.Exec(QStringLiteral("UPDATE verifications SET model = '%1' WHERE id = %2")
                                 .arg(QString::fromStdString(model))
                                 .arg(withModel)));
        }
        // Read after the model was written, so that the model belongs to what the migration has to
        // keep. The raw connection closes at the end of this block, before the history opens the
        // file.
        held = raw.Rows(Tables);
    }
    THistoryDatabase db(path);
    QVERIFY2(db.Open(), qPrintable(db.LastError()));
    QCOMPARE(db.LastStatus(), THistoryStatus::Ok);
    {
        TRawFile raw(path);
        // The version in the file must be the one this program writes; otherwise the next opening
        // would find an old schema again.
        QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(),
                 THistoryDatabase::SchemaVersion);
        // Passing held limits the reading to the columns the file had before, so columns that the
        // migration added are not taken for changes.
        const QStringList now = raw.Rows(Tables, &held);
        // Compared before the loop, so that a lost or added row is reported as such and held[i]
        // stays within bounds.
        QCOMPARE(now.size(), held.size());
        for (qsizetype i = 0; i < now.size(); ++i)
            QCOMPARE(now[i], held[i]);
    }
    const std::vector<THistoryEntry> entries = db.Verifications();
    QCOMPARE(entries.size(), std::size_t(18));
    std::set<std::string> numbers;
    for (const THistoryEntry& e : entries) {
        TVerification v;
        QVERIFY2(db.Load(e.Id, v), qPrintable(db.LastError()));
        // Every run and figure as before; the new facts not stated.
        TVerification before = HistorySample::Verification(e.Serial, e.Started);
        if (e.Id == withModel)
            before.Module.Model = model;
        // For the version 2 file the figures were already compared raw above, so only the serial
        // is left to check against the sample.
        if (sampleFigures)
            QCOMPARE(VerificationJson(v), VerificationJson(before));
        else
            QCOMPARE(v.Module.Serial, before.Module.Serial);
        QVERIFY(v.Admin.Standards.empty());
        QCOMPARE(int(v.Admin.Kind), int(TVerificationKind::NotStated));
        // Old verifications had no protocol number; the migration has to give them one, although
        // their other administrative facts stay unstated.
        QVERIFY(!v.Admin.ProtocolNumber.empty());
        numbers.insert(v.Admin.ProtocolNumber);
    }
    // Numbered in the order they were made, each year from 1.
    QCOMPARE(numbers.size(), std::size_t(18));
    // The 18 split into 17 in 2026, numbered 0001 to 0017, and one on 01.01.2027, numbered 0001 of
    // that year.
    QVERIFY(numbers.count("0001-2026") && numbers.count("0017-2026"));
    QVERIFY(numbers.count("0001-2027") && !numbers.count("0002-2027"));
    QVERIFY(db.Standards().empty());
    QCOMPARE(db.ExportCandidates({}).size(), std::size_t(18));
    // A new verification continues the numbers.
    qint64 id = 0;
    // One and a half days after the start is 16.12.2026 22:00. The new verification therefore
    // takes 0018-2026, the next of its own year, although the history already holds a number of
    // 2027.
    QVERIFY(db.Save(Complete("new", Start + 1.5), id));
    TVerification v;
    QVERIFY(db.Load(id, v));
    QCOMPARE(v.Admin.ProtocolNumber, std::string("0018-2026"));
    // Opened again: nothing changes.
    THistoryDatabase again(path);
    // The second opening finds the current version. Migrating again would show as a changed count:
    // 18 from the file and the one just saved make 19.
    QVERIFY(again.Open());
    QCOMPARE(again.Verifications().size(), std::size_t(19));
}

void THistoryAdminTest::registerKeepsStandards() {
    THistoryDatabase db(Location(QStringLiteral("register.sqlite")));
    QVERIFY(db.Open());
    TReferenceStandard a = Barometer(), b = InstrumentAsStandard(), c = UnitStandard();
    // The loop goes through pointers because SaveStandard() writes the new id back into the entry;
    // a loop over copies would lose it, and the comparisons below need it.
    for (TReferenceStandard* s : {&a, &b, &c}) {
        QVERIFY2(db.SaveStandard(*s), qPrintable(db.LastError()));
        QVERIFY(s->Id > 0);
    }
    std::vector<TReferenceStandard> listed = db.Standards();
    QCOMPARE(listed.size(), std::size_t(3));
    // By name: Барометр, Калибратор, Эталон.
    QCOMPARE(listed[0].Id, a.Id);
    QCOMPARE(listed[1].Id, b.Id);
    QCOMPARE(listed[2].Id, c.Id);
    // The lists are wrapped in two otherwise default records so that CompareAdmin() can compare
    // them field by field, ids included.
    TVerificationAdmin got, want;
    got.Standards = listed;
    want.Standards = {a, b, c};
    CompareAdmin(got, want);
    // A renewed certificate replaces the entry.
    b.Certificate = "С-ГП/01-12-2027/9";
    // b carries the id of its entry, so saving replaces that entry. The count stays 3, and the
    // entry stays second because its name did not change.
    b.ValidUntil = Date(2028, 11, 30);
    QVERIFY(db.SaveStandard(b));
    listed = db.Standards();
    QCOMPARE(listed.size(), std::size_t(3));
    QCOMPARE(listed[1].Certificate, b.Certificate);
    QVERIFY(listed[1].ValidUntil == b.ValidUntil);
    // An entry that is not there is not made.
    TReferenceStandard ghost = Barometer();
    // An id other than 0 states that the entry exists. When it does not, the save fails rather
    // than adding a fourth entry, so an entry removed elsewhere does not come back by being
    // edited.
    ghost.Id = 999;
    QVERIFY(!db.SaveStandard(ghost));
    QCOMPARE(db.Standards().size(), std::size_t(3));
    QVERIFY(!db.RemoveStandard(999));
    QVERIFY(db.RemoveStandard(a.Id));
    QCOMPARE(db.Standards().size(), std::size_t(2));
}

void THistoryAdminTest::registerRefusesIncompleteEntries() {
    THistoryDatabase db(Location(QStringLiteral("incomplete.sqlite")));
    QVERIFY(db.Open());
    TReferenceStandard s = Barometer();
    s.Serial.clear();
    QVERIFY(!db.SaveStandard(s));
    // A refused entry must not get an id, or the caller would take it for a stored one.
    QCOMPARE(s.Id, std::int64_t(0));
    s = InstrumentAsStandard();
    // Only the number differs from an entry that registerKeepsStandards() stores, so the refusal
    // shows that its form is checked, not just its presence.
    s.Number = "60661.15.3P.00535679";
    QVERIFY(!db.SaveStandard(s));
    QVERIFY(db.Standards().empty());
}

void THistoryAdminTest::removedStandardStaysInItsVerifications() {
    THistoryDatabase db(Location(QStringLiteral("removed.sqlite")));
    QVERIFY(db.Open());
    TReferenceStandard s = Barometer();
    QVERIFY(db.SaveStandard(s));
    TVerification v = Complete("0450017", Start);
    // The verification keeps a copy of the standard as it is now, together with the id that links
    // it to the register.
    v.Admin.Standards = {s};
    qint64 id = 0;
    QVERIFY(db.Save(v, id));
    // The register changes; the record does not.
    s.Certificate = "renewed";
    QVERIFY(db.SaveStandard(s));
    QVERIFY(db.RemoveStandard(s.Id));
    TVerification loaded;
    QVERIFY2(db.Load(id, loaded), qPrintable(db.LastError()));
    QCOMPARE(loaded.Admin.Standards.size(), std::size_t(1));
    QCOMPARE(loaded.Admin.Standards[0].Certificate, Barometer().Certificate);
    // Removing the entry clears the link and leaves the copy: id 0 means that no register entry
    // stands behind it, while the certificate is still the one in force when the verification was
    // made.
    QCOMPARE(loaded.Admin.Standards[0].Id, std::int64_t(0));
}

void THistoryAdminTest::validityOfTheRegister() {
    THistoryDatabase db(Location(QStringLiteral("validity.sqlite")));
    QVERIFY(db.Open());
    TReferenceStandard s = Barometer(); // valid until 19.06.2027
    QVERIFY(db.SaveStandard(s));
    const TReferenceStandard listed = db.Standards().at(0);
    // The last day itself still counts as valid; validity ends with the day after.
    QVERIFY(StandardValidOn(listed, Date(2027, 6, 19)));
    QVERIFY(!StandardValidOn(listed, Date(2027, 6, 20)));
    // A date that no longer reads (a hand-edited file) leaves the entry never valid.
    THistoryRaw raw(db.Path());
    // Written past the history, which would not store a date in this form. There is no WHERE
    // because the register holds a single entry.
    QVERIFY(raw.Exec(QStringLiteral("UPDATE standards SET valid_until = '19.06.2027'")));
    const std::vector<TReferenceStandard> broken = db.Standards();
    QCOMPARE(broken.size(), std::size_t(1));
    // The entry stays in the list with an invalid date, so it can be seen and corrected. An
    // unknown category, below, drops the entry from the list instead.
    QVERIFY(!broken[0].ValidUntil.Valid());
    QVERIFY(!StandardValidOn(broken[0], Date(2026, 1, 1)));
    // An entry of a category the program does not know is not offered.
    QVERIFY(raw.Exec(QStringLiteral("UPDATE standards SET category = 7")));
    QVERIFY(db.Standards().empty());
}

// Each row damages one stored value, and the UPDATE needs no WHERE because the test stores a
// single verification. The rows on standards and corrections rely on the sample stating at least
// one of each: an UPDATE that hits nothing would leave the record loadable and the test failing.
void THistoryAdminTest::storedFactsThatDoNotFit_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("an unknown kind of verification")
        << "UPDATE verifications SET verification_kind = 3";
    QTest::newRow("an unknown inspection outcome") << "UPDATE verifications SET inspection = -1";
    QTest::newRow("an unknown test outcome") << "UPDATE verifications SET testing = 9";
    // One past the limit of 240, so a check that is off by one is noticed.
    QTest::newRow("an interval beyond 240 months")
        << "UPDATE verifications SET interval_months = 241";
    QTest::newRow("a mark neither yes nor no") << "UPDATE verifications SET mark_in_passport = 2";
    QTest::newRow("a protocol number of year 0") << "UPDATE verifications SET protocol_year = 0";
    QTest::newRow("a standard's unknown category")
        << "UPDATE verification_standards SET category = 3";
    QTest::newRow("a standard's validity not a date")
        << "UPDATE verification_standards SET valid_until = 'tomorrow'";
    QTest::newRow("a correction's unknown coefficient") << "UPDATE corrections SET coefficient = 4";
    QTest::newRow("a correction's negative range") << "UPDATE corrections SET range_index = -1";
    // 9e999 is beyond the range of a double, so SQLite stores it as infinity.
    QTest::newRow("a correction's value not finite") << "UPDATE corrections SET new_value = 9e999";
    // SQLite's integer columns keep a text that does not convert to a number as text, so such a
    // value can really be met in a file.
    QTest::newRow("text where a number belongs")
        << "UPDATE verifications SET verification_kind = 'periodic'";
}

void THistoryAdminTest::storedFactsThatDoNotFit() {
    QFETCH(QString, sql);
    const QString path = Location(QStringLiteral("misfit-%1.sqlite").arg(QTest::currentDataTag()));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    qint64 id = 0;
    QVERIFY(db.Save(Complete("1", Start), id));
    {
        THistoryRaw raw(path);
        if (raw.Server()) {
            // A server's column takes no text for a number, and writes infinity out.
            if (sql.contains(QStringLiteral("'periodic'")))
                QSKIP("a server's integer column refuses a text; nothing to read back");
            // The negative form has to be replaced first: replacing 9e999 before it would turn
            // -9e999 into a minus sign before a quoted text. PostgreSQL reads infinity from the
            // quoted word.
            sql.replace(QStringLiteral("-9e999"), QStringLiteral("'-Infinity'"))
                .replace(QStringLiteral("9e999"), QStringLiteral("'Infinity'"));
        }
        QVERIFY(raw.Exec(sql));
    }
    TVerification v;
    // A mark to show that a failed Load() leaves the caller's verification as it was, rather than
    // half filled.
    v.Admin.Owner = "untouched";
    QVERIFY(!db.Load(id, v));
    // The error has to name the verification's id, so that the user can tell which record is
    // damaged.
    QVERIFY2(db.LastError().contains(QString::number(id)), qPrintable(db.LastError()));
    QCOMPARE(v.Admin.Owner, std::string("untouched"));
    // The lists still show it, so that it can be found.
    QCOMPARE(db.Verifications().size(), std::size_t(1));
}

void THistoryAdminTest::exportMarks() {
    THistoryDatabase db(Location(QStringLiteral("marks.sqlite")));
    QVERIFY(db.Open());
    std::vector<qint64> ids;
    for (int day = 0; day < 4; ++day) {
        qint64 id = 0;
        QVERIFY(db.Save(Complete(std::to_string(day), Start + day), id));
        ids.push_back(id);
    }
    // The second verification is exported twice and the third once, the latter in the same call as
    // the repeat, so that one call marks several verifications with one file.
    QVERIFY(db.MarkExported({{ids[1], QStringLiteral("/a/first_001.xml")}}, Start + 10));
    QVERIFY(db.MarkExported({{ids[1], QStringLiteral("/a/again_001.xml")},
                             {ids[2], QStringLiteral("/a/again_001.xml")}},
                            Start + 11));
    std::vector<THistoryExportEntry> open = db.ExportCandidates({});
    // The default filter lists what has not been exported, oldest first: the second and third are
    // marked, which leaves the first and the fourth.
    QCOMPARE(open.size(), std::size_t(2));
    QCOMPARE(open[0].Id, ids[0]);
    QCOMPARE(open[1].Id, ids[3]);
    // 0 stands for never exported.
    QCOMPARE(open[0].LastExported, 0.0);
    THistoryExportFilter all;
    all.Again = true;
    const std::vector<THistoryExportEntry> every = db.ExportCandidates(all);
    QCOMPARE(every.size(), std::size_t(4));
    // Of the two marks on this verification the later counts, both for the time, Start + 11, and
    // for the file.
    QCOMPARE(every[1].LastExported, Start + 11);
    QCOMPARE(every[1].LastFile, QStringLiteral("/a/again_001.xml"));
    QCOMPARE(every[1].ProtocolNumber, std::string("0002-2026"));
    QVERIFY(every[1].Complete && every[1].Pass);
    QVERIFY(!every[1].FoundUnfit);
    // Days: from inclusive, to exclusive.
    THistoryExportFilter days;
    // Day 1 is included and day 3 is not, which leaves days 1 and 2. Both are already exported, so
    // without Again the list would be empty.
    days.From = Start + 1;
    days.To = Start + 3;
    days.Again = true;
    const std::vector<THistoryExportEntry> inDays = db.ExportCandidates(days);
    QCOMPARE(inDays.size(), std::size_t(2));
    QCOMPARE(inDays[0].Id, ids[1]);
    QCOMPARE(inDays[1].Id, ids[2]);
    // A mark of a verification that is not there leaves none of the others.
    QVERIFY(
        !db.MarkExported({{ids[0], QStringLiteral("x")}, {9999, QStringLiteral("x")}}, Start + 12));
    // The marks of one call are stored together or not at all. Had the valid one been kept, the
    // first verification would be gone from this list and 1 would remain.
    QCOMPARE(db.ExportCandidates({}).size(), std::size_t(2));
}

void THistoryAdminTest::unfitByInspectionListed() {
    THistoryDatabase db(Location(QStringLiteral("unfit.sqlite")));
    QVERIFY(db.Open());
    TVerification v = Complete("1", Start);
    v.Admin.Testing = {TCheckOutcome::Unfit, "не держит давление"};
    qint64 id = 0;
    QVERIFY(db.Save(v, id));
    const std::vector<THistoryExportEntry> listed = db.ExportCandidates({});
    QCOMPARE(listed.size(), std::size_t(1));
    // The runs passed; the record's conclusion is unfit.
    QVERIFY(listed[0].Complete && listed[0].Pass);
    // A caller that looks at Pass alone would report this instrument as fit; FoundUnfit carries
    // the conclusion drawn from the inspection and the testing.
    QVERIFY(listed[0].FoundUnfit);
}

// A history that cannot be written still opens and lists; only the writes fail, and the status
// tells the reason.
void THistoryAdminTest::readOnlyHistory() {
    HISTORY_FILE_ONLY();
    const QString path = File(QStringLiteral("readonly.sqlite"));
    {
        THistoryDatabase db(path);
        QVERIFY(db.Open());
        qint64 id = 0;
        QVERIFY(db.Save(Complete("1", Start), id));
    }
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    if (db.LastStatus() != THistoryStatus::ReadOnly)
        QSKIP("this process writes where the permissions say it may not (root)");
    TReferenceStandard s = Barometer();
    QVERIFY(!db.SaveStandard(s));
    QCOMPARE(db.LastStatus(), THistoryStatus::ReadOnly);
    QVERIFY(!db.MarkExported({{1, QStringLiteral("x")}}, Start));
    QCOMPARE(db.LastStatus(), THistoryStatus::ReadOnly);
    // Still a candidate, since the refused mark was not stored.
    QCOMPARE(db.ExportCandidates({}).size(), std::size_t(1));
}

// A bench's own file moved into the laboratory's history (the engine of this run): every
// verification with its facts, number, bench and exports, the register; a second copy adds
// nothing.
void THistoryAdminTest::copyingABenchsHistoryStoresNothingTwice() {
    const QString source = File(QStringLiteral("bench-own.sqlite"));
    std::vector<qint64> ids;
    {
        THistoryDatabase bench(source);
        bench.SetBench(QStringLiteral("Стенд 3"));
        QVERIFY(bench.Open());
        TReferenceStandard barometer = Barometer(), unit = UnitStandard();
        // Saving fills in the ids, so the verifications below name the register's entry and not
        // just a copy of its text.
        QVERIFY(bench.SaveStandard(barometer) && bench.SaveStandard(unit));
        for (int day = 0; day < 3; ++day) {
            TVerification v = Complete(std::to_string(day), Start + day);
            v.Admin.Standards = {barometer};
            qint64 id = 0;
            QVERIFY(bench.Save(v, id));
            ids.push_back(id);
        }
        QVERIFY(bench.MarkExported({{ids[1], QStringLiteral("/a/first_001.xml")}}, Start + 10));
    }
    const QString target = Location(QStringLiteral("laboratory.sqlite"));
    {
        // Another bench's verification is there before.
        THistoryDatabase other(target);
        other.SetBench(QStringLiteral("Стенд 1"));
        QVERIFY(other.Open());
        qint64 id = 0;
        // 40 days on is 24.01.2027, so this verification takes 0001-2027 and does not collide with
        // the bench's 0001 to 0003 of 2026. A collision would be refused, as the next test shows.
        QVERIFY(other.Save(Complete("77", Start + 40), id));
    }
    // The second run must recognise what the first one stored: 3 copied and 0 present turn into 0
    // copied and 3 present. New objects are used in each run, so nothing remembered in memory can
    // help.
    for (int run = 0; run < 2; ++run) {
        THistoryDatabase from(source), to(target);
        THistoryCopyCounts counts;
        QString error;
        QVERIFY2(CopyHistory(from, to, counts, error), qPrintable(error));
        QCOMPARE(counts.Copied, run == 0 ? 3 : 0);
        QCOMPARE(counts.Present, run == 0 ? 0 : 3);
        QCOMPARE(counts.StandardsCopied, run == 0 ? 2 : 0);
        QVERIFY(counts.Refused.isEmpty());
    }
    THistoryDatabase from(source), to(target);
    QVERIFY(from.Open() && to.Open());
    const std::vector<THistoryEntry> copied = to.Verifications();
    QCOMPARE(copied.size(), std::size_t(4));
    QCOMPARE(to.Standards().size(), std::size_t(2));
    THistoryExportFilter all;
    all.Again = true;
    const std::vector<THistoryExportEntry> marks = to.ExportCandidates(all);
    QCOMPARE(marks.size(), std::size_t(4));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The list is ordered by start, newest first: serial 77, then days 2, 1 and 0. Counting
        // from the end gives day 0 for i = 0 and never reaches serial 77 at the front. Ids would
        // not do for this, since 77 was stored first.
        const THistoryEntry& e = copied[copied.size() - 1 - i]; // oldest last in the list
        QCOMPARE(e.Bench, std::string("Стенд 3"));
        TVerification original, copy;
        QVERIFY(from.Load(ids[i], original));
        QVERIFY2(to.Load(e.Id, copy), qPrintable(to.LastError()));
        // The same record: figures, facts, protocol number, the standard it used.
        QCOMPARE(VerificationJson(copy), VerificationJson(original));
        QCOMPARE(copy.Admin.ProtocolNumber, original.Admin.ProtocolNumber);
        QCOMPARE(copy.Admin.Standards.size(), std::size_t(1));
        // The copied standard is linked to an entry of the target's own register, not left as bare
        // text.
        QVERIFY(copy.Admin.Standards[0].Id > 0);
        QCOMPARE(copy.Admin.Corrections.size(), original.Admin.Corrections.size());
        // Found by id, because the export list runs in the opposite order to the list of
        // verifications.
        const auto mark =
            std::find_if(marks.begin(), marks.end(), [&e](const auto& m) { return m.Id == e.Id; });
        QVERIFY(mark != marks.end());
        QCOMPARE(mark->LastFile, i == 1 ? QStringLiteral("/a/first_001.xml") : QString());
    }
    THistoryRaw raw(to.Path());
    // Counted after both runs: the single export mark went over once and was not added again by
    // the second copy.
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM arshin_exports")).toInt(), 1);
}

// Two benches that numbered their protocols alone: the second's numbers taken in the laboratory's
// history are not given new ones behind the laboratory's back. That verification is named and
// left in its file; the others go over.
void THistoryAdminTest::aCopiedProtocolNumberTakenIsNotRenumbered() {
    const QString target = Location(QStringLiteral("numbers-taken.sqlite"));
    {
        THistoryDatabase lab(target);
        QVERIFY(lab.Open());
        qint64 id = 0;
        QVERIFY(lab.Save(Complete("1", Start), id)); // 0001-2026
    }
    const QString source = File(QStringLiteral("second-bench.sqlite"));
    {
        THistoryDatabase bench(source);
        QVERIFY(bench.Open());
        qint64 id = 0;
        QVERIFY(bench.Save(Complete("2", Start), id));          // 0001-2026
        // The id is set back to 0 within the call, as it still holds the first verification's.
        // Without that the save would replace serial 2 instead of adding serial 3.
        QVERIFY(bench.Save(Complete("3", Start + 20), id = 0)); // 0001-2027
    }
    THistoryDatabase from(source), to(target);
    THistoryCopyCounts counts;
    QString error;
    QVERIFY2(CopyHistory(from, to, counts, error), qPrintable(error));
    QCOMPARE(counts.Copied, 1);
    // Serial 2 is refused because the laboratory's serial 1 already holds 0001-2026. Serial 3 goes
    // over, as 0001-2027 is free there.
    QCOMPARE(counts.Refused.size(), 1);
    QVERIFY2(counts.Refused[0].contains(QStringLiteral("0001-2026")) &&
                 counts.Refused[0].contains(QStringLiteral("module 2")),
             qPrintable(counts.Refused[0]));
    const std::vector<THistoryEntry> entries = to.Verifications();
    QCOMPARE(entries.size(), std::size_t(2));
    std::set<std::string> serials;
    for (const THistoryEntry& e : entries)
        serials.insert(e.Serial);
    QCOMPARE(serials, (std::set<std::string>{"1", "3"}));
    // Copying takes nothing out of the source, whether a verification was copied or refused.
    QCOMPARE(from.Verifications().size(), std::size_t(2));
}

// A bench's waiting file sent to the shared history: a new verification is numbered there, a
// later state of one the server holds replaces it, a standard names the shared register's entry,
// another bench's record is refused and goes on waiting; each leaves the file once it is there.
void THistoryAdminTest::sendingWhatWaitedStoresEachOnce() {
    const QString bench = QStringLiteral("Стенд 3");
    const QString target = Location(QStringLiteral("sending-target.sqlite"));
    TReferenceStandard barometer = Barometer();
    qint64 ours = 0, theirs = 0;
    THistoryRecord oursRecord, theirsRecord;
    {
        THistoryDatabase lab(target);
        lab.SetBench(QStringLiteral("Стенд 1"));
        QVERIFY(lab.Open() && lab.SaveStandard(barometer));
        QVERIFY(lab.Save(Complete("1", Start), theirs)); // 0001-2026
        // The bench can be changed on an open history and applies to the saves that follow, so one
        // connection plays both benches here.
        lab.SetBench(bench);
        TVerification asFound = Complete("2", Start + 1);
        // Stored without its as-left run, so that a later state exists to be sent from the waiting
        // file.
        asFound.AsLeft.reset();
        QVERIFY(lab.Save(asFound, ours)); // 0002-2026
        // Loaded as records, not just verifications: a record also carries the bench and what lets
        // the target recognise it as the same one.
        QVERIFY(lab.LoadRecord(ours, oursRecord) && lab.LoadRecord(theirs, theirsRecord));
    }
    THistoryDatabase waiting(File(QStringLiteral("sending-waiting.sqlite")));
    waiting.SetBench(bench);
    // Set before the first save. Numbers given in the waiting file could clash with those the
    // shared history hands out in the meantime, so they are left empty until the record arrives
    // there.
    waiting.SetGivesProtocolNumbers(false);
    QVERIFY(waiting.Open());
    TVerification fresh = Complete("3", Start + 2);
    TReferenceStandard copied = barometer;
    copied.Id = 0; // the waiting file has no register
    fresh.Admin.Standards = {copied};
    fresh.Admin.ProtocolNumber.clear();
    qint64 freshId = 0;
    QVERIFY(waiting.Save(fresh, freshId));
    TVerification loaded;
    QVERIFY(waiting.Load(freshId, loaded));
    QCOMPARE(loaded.Admin.ProtocolNumber, std::string()); // the shared history numbers it
    // Starts from the stored record, so that sending finds the one it replaces. The new
    // verification comes from the sample without the server's number, which is therefore put back
    // from the stored one.
    THistoryRecord later = oursRecord;
    later.Verification = Complete("2", Start + 1); // its as-left run added
    later.Verification.Admin.ProtocolNumber = oursRecord.Verification.Admin.ProtocolNumber;
    THistoryRecord foreign = theirsRecord;
    // The waiting file holds this record under our bench, but the server has the same record under
    // another. The server's word counts, so the refusal comes on sending and not on storing it
    // here.
    foreign.Bench = bench;
    for (const THistoryRecord* record : {&later, &foreign}) {
        bool stored = false;
        QVERIFY(waiting.StoreRecord(*record, stored, THistoryDatabase::TPresentRecord::ReplaceOwn));
        QVERIFY(stored);
    }
    THistoryDatabase shared(target);
    shared.SetBench(bench);
    // The first run moves serials 2 and 3 over and out of the waiting file. The second finds only
    // the refused serial 1, refuses it again and leaves it waiting.
    for (int run = 0; run < 2; ++run) {
        THistoryCopyCounts counts;
        QString error;
        QVERIFY2(CopyHistory(waiting, shared, counts, error, THistoryCopyMode::Send),
                 qPrintable(error));
        QCOMPARE(counts.Copied, run == 0 ? 2 : 0);
        QCOMPARE(counts.Refused.size(), 1);
        QVERIFY2(counts.Refused[0].contains(QStringLiteral("Стенд 1")),
                 qPrintable(counts.Refused[0]));
        const std::vector<THistoryEntry> left = waiting.Verifications();
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left[0].Serial, std::string("1"));
    }
    const std::vector<THistoryEntry> entries = shared.Verifications();
    QCOMPARE(entries.size(), std::size_t(3));
    TVerification replaced, arrived, untouched;
    QVERIFY(shared.Load(ours, replaced) && shared.Load(theirs, untouched));
    QCOMPARE(VerificationJson(replaced), VerificationJson(later.Verification));
    QCOMPARE(replaced.Admin.ProtocolNumber, std::string("0002-2026"));
    QCOMPARE(VerificationJson(untouched), VerificationJson(theirsRecord.Verification));
    // Looked up by serial, since the shared history gives the record an id of its own that the
    // waiting file does not know.
    const auto freshEntry = std::find_if(entries.begin(), entries.end(),
                                         [](const THistoryEntry& e) { return e.Serial == "3"; });
    QVERIFY(freshEntry != entries.end());
    QCOMPARE(freshEntry->Bench, bench.toStdString());
    QVERIFY(shared.Load(freshEntry->Id, arrived));
    // Numbered on arrival, after the two that the shared history had already given out.
    QCOMPARE(arrived.Admin.ProtocolNumber, std::string("0003-2026"));
    QCOMPARE(arrived.Admin.Standards.size(), std::size_t(1));
    // It was sent with id 0 and has come to name the register's entry, matched by what the
    // standard states about itself.
    QCOMPARE(arrived.Admin.Standards[0].Id, barometer.Id);

    // Only a bench's own verification is taken out, and only one that is there.
    const qint64 refused = waiting.Verifications()[0].Id;
    THistoryDatabase other(File(QStringLiteral("sending-waiting.sqlite")));
    other.SetBench(QStringLiteral("Стенд 1"));
    QVERIFY(other.Open());
    QVERIFY(!other.Remove(refused + 100));
    // Remove() returns false both when there is nothing to remove and when it is refused. The
    // status tells them apart: Ok here, WriteFailed for another bench's record below.
    QCOMPARE(other.LastStatus(), THistoryStatus::Ok);
    QVERIFY(waiting.Remove(refused));
    QVERIFY(waiting.Verifications().empty());
    QVERIFY(!shared.Remove(theirs));
    QCOMPARE(shared.LastStatus(), THistoryStatus::WriteFailed);
    QCOMPARE(shared.Verifications().size(), std::size_t(3));
}

// In a laboratory's history another bench's verification of the same module is that bench's to
// complete: this bench's as-left run joins the newest one it made itself, or begins a new one.
void THistoryAdminTest::asLeftJoinsOnlyItsOwnBenchsVerification() {
    const QString location = Location(QStringLiteral("benches-join.sqlite"));
    THistoryDatabase first(location), second(location);
    first.SetBench(QStringLiteral("Стенд 1"));
    second.SetBench(QStringLiteral("Стенд 2"));
    QVERIFY(first.Open() && second.Open());
    // Bench 2 makes the older verification and bench 1 the newer one of the same module. Taking
    // simply the newest would give bench 2 the record of bench 1, which is the mistake this order
    // brings out.
    TVerification older = Complete("7", Start), newer = Complete("7", Start + 1);
    older.AsLeft.reset();
    newer.AsLeft.reset();
    qint64 ownId = 0, otherId = 0;
    QVERIFY(second.Save(older, ownId));
    QVERIFY(first.Save(newer, otherId));
    for (THistoryDatabase* bench : {&first, &second}) {
        THistoryArchive archive([bench] { return bench; }, nullptr);
        std::int64_t id = 0;
        TVerification found;
        QVERIFY(archive.Newest(newer.Module, id, found));
        QCOMPARE(id, bench == &first ? otherId : ownId);
    }
    THistoryDatabase third(location);
    third.SetBench(QStringLiteral("Стенд 3"));
    QVERIFY(third.Open());
    THistoryArchive archive([&third] { return &third; }, nullptr);
    std::int64_t id = 0;
    TVerification found;
    // Verifications of this module exist, but none made by this bench, so nothing is found and its
    // as-left run would begin a new verification.
    QVERIFY(!archive.Newest(newer.Module, id, found));
}

// Runs the tests under a QCoreApplication, without a display. Fresh() needs the application for
// its name, from which it makes the name of the server's database.
QTEST_GUILESS_MAIN(THistoryAdminTest)
#include "tst_historyadmin.moc"
