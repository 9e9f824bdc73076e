#include "HistoryEngine.h"
#include "HistorySample.h"
#include "history/HistoryDatabase.h"
#include "support/Faults.h"
#include "verification/VerificationForms.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

// Columns of a data table travel as QVariant, so addColumn and QFETCH need these two types known
// to Qt's meta-type system. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TVerification)
Q_DECLARE_METATYPE(THistoryStatus)

namespace {

// Stands for a value that was not stated. NaN is unequal to itself, so a test has to ask
// std::isnan or compare the JSON text, not use ==.
const double NaN = std::numeric_limits<double>::quiet_NaN();
using HistorySample::Minute;
using HistorySample::Start;

using TRawFile = THistoryRaw;

// A missing file, a folder and an unreadable file all give empty bytes, the same as an empty file.
// Comparisons of "before" and "after" for such paths therefore hold as empty against empty, and
// the tests check existence or status besides.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content, so shorter bytes leave no tail of the old file. A short write counts
// as a failure, which is why callers wrap it in QVERIFY.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The other program of the sharing tests: its exit code and what it printed.
struct THelperRun {
    // Stays -1 when the program could not be started or did not end in time; Helper sets -2 for a
    // crash. Both differ from the 0 that the tests ask for.
    int ExitCode = -1;
    QStringList Lines;
    QString Err;
};

// Runs the program to its end before it returns, so a test can alternate between its own calls and
// the other program's without either overlapping the other.
THelperRun Helper(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(BAROSKAN_HISTORY_WRITER), args);
    THelperRun r;
    // Also false when the program never started. The second wait after kill lets the process end
    // before QProcess is destroyed; the result then keeps its -1 and no lines.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // After a crash exitCode() means nothing, so the exit status is asked first.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    // The newline after the last line would give one empty piece more: "W2\nW1\n" has to become
    // exactly two lines for the comparisons with a QStringList.
    r.Lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// What the files of a folder hold, to see that nothing was made, moved or written.
QMap<QString, QByteArray> FolderContents(const QString& folder) {
    // Goes one level deep. A subfolder is entered by its name with empty bytes, since a folder
    // cannot be opened for reading, so a folder that was made still shows up as a new key. The map
    // orders by name, so the order of the listing plays no part.
    QMap<QString, QByteArray> contents;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        contents.insert(name, ReadAll(QDir(folder).filePath(name)));
    return contents;
}

// Whether this process can write where the permissions say it may not (root in CI).
bool PermissionsIgnored(const QString& folder) {
    // Found out by trying, because the permission bits say nothing for a user who may override
    // them. The probe is removed again so that the folder is as empty as before.
    QFile probe(folder + QStringLiteral("/probe"));
    const bool written = probe.open(QIODevice::WriteOnly);
    probe.close();
    probe.remove();
    return written;
}

// The first schema as version 1 of the program wrote it, frozen here, with one module verified
// as found (id 3): 0, 50, 100 kPa rising, 0.1 % from the module, the middle point skipped.
bool MakeVersion1File(const QString& path) {
    TRawFile raw(path);
    // Holds the columns of version 1 alone: no organisation and no reference instrument, which
    // migrationFromVersion1 expects to come back empty. The figures agree with each other: the
    // first error is 0.03 - 0.001 = 0.029, the last 100.05 - 100 = 0.05, and over the span of 100
    // the reduced errors in percent are the same numbers. Do not bring it in line with a later
    // schema.
    const char* const ddl[] = {
        "CREATE TABLE modules (id INTEGER PRIMARY KEY, serial TEXT NOT NULL,"
        " kind TEXT NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL,"
        " UNIQUE (serial, kind, type))",
        "CREATE TABLE verifications (id INTEGER PRIMARY KEY,"
        " module_id INTEGER NOT NULL REFERENCES modules(id), started REAL NOT NULL,"
        " name TEXT NOT NULL, hardware TEXT NOT NULL, firmware TEXT NOT NULL,"
        " accuracy REAL, accuracy_unit TEXT NOT NULL, range_index INTEGER NOT NULL,"
        " temperature REAL, humidity REAL, atmospheric_pressure REAL,"
        " operator TEXT NOT NULL)",
        "CREATE TABLE runs (id INTEGER PRIMARY KEY,"
        " verification_id INTEGER NOT NULL REFERENCES verifications(id) ON DELETE CASCADE,"
        " stage INTEGER NOT NULL CHECK (stage IN (0, 1)), unit_code INTEGER NOT NULL,"
        " lower REAL NOT NULL, upper REAL NOT NULL, direction INTEGER NOT NULL,"
        " readings_per_point INTEGER NOT NULL, settle_fraction REAL NOT NULL,"
        " permissible REAL NOT NULL, permissible_source INTEGER NOT NULL,"
        " figure REAL NOT NULL, figure_in_percent INTEGER NOT NULL,"
        " figure_unit_code INTEGER NOT NULL, complete INTEGER NOT NULL,"
        " pass INTEGER NOT NULL, UNIQUE (verification_id, stage))",
        "CREATE TABLE plan_points (run_id INTEGER NOT NULL REFERENCES runs(id)"
        " ON DELETE CASCADE, position INTEGER NOT NULL, nominal REAL NOT NULL,"
        " falling INTEGER NOT NULL, PRIMARY KEY (run_id, position))",
        "CREATE TABLE points (run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
        " position INTEGER NOT NULL, plan_index INTEGER NOT NULL, nominal REAL NOT NULL,"
        " falling INTEGER NOT NULL, skipped INTEGER NOT NULL, reference REAL, reading REAL,"
        " spread REAL, reading_count INTEGER NOT NULL, settled INTEGER NOT NULL,"
        " error REAL, reduced_error REAL, pass INTEGER NOT NULL, time REAL NOT NULL,"
        " PRIMARY KEY (run_id, position))",
        // A module verified as found, 0, 50, 100 kPa rising, 0.1 % from the module, the
        // middle point skipped.
        "INSERT INTO modules VALUES (7, '0450017', 'Модуль Давления Велтон-04',"
        " 'Избыточного давления', 'МД-100')",
        "INSERT INTO verifications VALUES (3, 7, 46371.5, 'МД-100', '1.2', '3.4', 0.1, '%',"
        " 0, 20.5, NULL, 99.5, 'Иванов')",
        "INSERT INTO runs VALUES (11, 3, 0, 0, 0, 100, 0, 5, 0.1, 0.1, 0, 0.1, 1, 0, 0, 0)",
        "INSERT INTO plan_points VALUES (11, 0, 0, 0), (11, 1, 50, 0), (11, 2, 100, 0)",
        "INSERT INTO points VALUES"
        " (11, 0, 0, 0, 0, 0, 0.001, 0.03, 0.01, 5, 1, 0.029, 0.029, 1, 46371.51),"
        " (11, 1, 1, 50, 0, 1, NULL, NULL, NULL, 0, 0, NULL, NULL, 0, 46371.52),"
        " (11, 2, 2, 100, 0, 0, 100, 100.05, 0.02, 5, 1, 0.05, 0.05, 1, 46371.53)",
        "PRAGMA user_version = 1",
    };
    // The version is set by the last statement, so a file counts as version 1 when all its tables
    // and rows are there. A refused statement ends the work with a half-made file behind it, so
    // callers must check the result. The texts are UTF-8 because of the Russian names.
    for (const char* statement : ddl)
        if (!raw.Exec(QString::fromUtf8(statement)))
            return false;
    return true;
}

} // namespace

// Qt Test calls each private slot as a test; a slot whose name ends in _data fills the table over
// which its namesake runs row by row. A test must not count on what another one left, since each
// can be started alone from the command line.
class THistoryDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void defaultPath();
    void roundTrip_data();
    void roundTrip();
    void saveAgainReplaces();
    void replacingAMissingIdChangesNothing();
    void aFailedSaveChangesNothing_data();
    void aFailedSaveChangesNothing();
    void lockedBeyondTheBusyTimeOut();
    void listings();
    void migrationFromVersion1();
    void newerSchemaLeftUntouched();
    void malformedFiles_data();
    void malformedFiles();
    void storedRowsThatDoNotFit_data();
    void storedRowsThatDoNotFit();
    void notOpen();
    void twoProgramsWriteAtOnce();
    void severalBenchesSaveAndListAtOnce();
    void aBenchChangesOnlyItsOwn();
    void aFolderReadInThisProgramKeepsTheFileShared();
    void readingChangesNothing_data();
    void readingChangesNothing();
    void readingBesideAWriterThatHoldsTheLock();
    void failedQueriesAreNoEmptyLists();
    void storedTimesOutsideTheYears_data();
    void storedTimesOutsideTheYears();
    void passingFaultsLeaveTheFileAlone_data();
    void passingFaultsLeaveTheFileAlone();
    void movedAsideWhereNoNewFileCanBeMade();
    void pathsThatLookLikeURIs_data();
    void pathsThatLookLikeURIs();

private:
    // One folder for the whole run, removed with the test object. What a test writes here is still
    // there for the later ones, so each test, and each row of a table, uses a file name of its
    // own.
    QTemporaryDir FDir;
    // Gives a path and makes nothing there. It is for tests that build the file by hand or expect
    // that none appears.
    QString File(const QString& name) const { return FDir.filePath(name); }
    // A history with nothing stored yet, on the engine this run tests.
    QString Location(const QString& name) const { return HistoryEngine::Fresh(File(name)); }
};

// Called before each test function, and before each row of a data-driven one.
void THistoryDatabaseTest::init() {
    HISTORY_ENGINE_INIT();
}

// The variable is looked up at each call: once it is unset, the same function gives the built-in
// path. Nothing is opened, so the folder named here need not exist.
void THistoryDatabaseTest::defaultPath() {
    qputenv("BAROSKAN_HISTORY_FILE", "/somewhere/else.sqlite");
    QCOMPARE(THistoryDatabase::DefaultPath(), QStringLiteral("/somewhere/else.sqlite"));
    QCOMPARE(THistoryDatabase().Path(), QStringLiteral("/somewhere/else.sqlite"));
    qunsetenv("BAROSKAN_HISTORY_FILE");
    QVERIFY(THistoryDatabase::DefaultPath().endsWith(QStringLiteral("/history.sqlite")));
}

// Each row starts from the same sample and changes one side of it, so a failing row points at that
// side: values not stated, odd texts, a missing run or an unfinished one.
void THistoryDatabaseTest::roundTrip_data() {
    QTest::addColumn<TVerification>("verification");
    const TVerification sample = HistorySample::Verification("0450017", Start);
    QTest::newRow("two runs, a skipped point") << sample;
    TVerification notStated = sample;
    notStated.Conditions.Temperature = NaN;
    notStated.Conditions.Humidity = NaN;
    // Infinity goes with the NaN values because JSON has no literal for either, and roundTrip
    // compares the JSON texts.
    notStated.Conditions.AtmosphericPressure = std::numeric_limits<double>::infinity();
    notStated.Module.Accuracy = NaN;
    QTest::newRow("conditions not stated") << notStated;
    // Texts that would break out of a statement if they were spliced into it instead of bound:
    // quotes, semicolons, comment marks and line ends. They have to come back as plain text, with
    // the tables still there.
    TVerification hostile = sample;
    hostile.Module.Serial = "'); DROP TABLE runs;--";
    hostile.Module.Kind = "\"quoted\" kind; with ';'";
    hostile.Module.Name = "line\r\nbreaks\nand\ttabs";
    hostile.Conditions.Operator = "Robert'); DELETE FROM verifications; --";
    // The length is given because the text holds a zero byte: 4 + 1 + 4 = 9. Without it the string
    // would stop at "zero" and the row would test nothing of the kind.
    hostile.Organisation = std::string("zero\0byte", 9);
    // FF and FE occur nowhere in UTF-8, and C3 opens a pair that is not finished. Such bytes
    // cannot pass through QString unchanged, so roundTrip asks for the same bytes back just for
    // texts that are valid.
    hostile.Reference.Name = "\xff\xfe not UTF-8 \xc3";
    // Marks of QString::arg, printf and bound parameters, each of which would be filled in if the
    // text took part in building a statement.
    hostile.Reference.Serial = "%1 %s :id ? ?";
    // Longer than SQLite's usual page of 4096 bytes, so the value has to spill into overflow
    // pages.
    hostile.Reference.Certificate = std::string(5000, 'x');
    hostile.Reference.Uncertainty = "±5 Па";
    QTest::newRow("hostile texts") << hostile;
    TVerification asFoundOnly = sample;
    asFoundOnly.AsLeft.reset();
    QTest::newRow("as found only") << asFoundOnly;
    TVerification unfinished = sample;
    // The run starts with more than 17 points recorded, and each Repeat must lower their number
    // for the loop below to end. Stopping at 17 leaves the run short of its plan, so an unfinished
    // run is stored and read back.
    unfinished.AsLeft.emplace(
        HistorySample::Run(TVerifyStage::AsLeft, 21, true, 0.01, -1, Start + Minute));
    while (unfinished.AsLeft->Points().size() > 17)
        unfinished.AsLeft->Repeat();
    QTest::newRow("21 points both ways, unfinished") << unfinished;
    TVerification none = sample;
    // A verification without a single run can be saved too, and must come back with neither.
    none.AsFound.reset();
    none.AsLeft.reset();
    QTest::newRow("no run") << none;
}

// Saves with one object and loads with another opened after the first is gone, so what is compared
// can only come from the storage and not from anything the first object remembered.
void THistoryDatabaseTest::roundTrip() {
    QFETCH(TVerification, verification);
    // The tag of the row goes into the name, so rows do not find each other's verifications and
    // the listing at the end can expect exactly one.
    const QString path =
        Location(QStringLiteral("roundtrip-%1.sqlite").arg(QTest::currentDataTag()));
    qint64 id = 0;
    {
        THistoryDatabase db(path);
        QVERIFY2(db.Open(), qPrintable(db.LastError()));
        QCOMPARE(db.LastStatus(), THistoryStatus::Ok);
        QVERIFY2(db.Save(verification, id), qPrintable(db.LastError()));
        QVERIFY(id > 0);
    }
    THistoryDatabase db(path); // another program's view
    QVERIFY(db.Open());
    TVerification loaded;
    QVERIFY2(db.Load(id, loaded), qPrintable(db.LastError()));
    // A server's text holds no U+0000: it keeps U+FFFD in its place.
    if (HistoryEngine::OnServer()) {
        std::string& organisation = verification.Organisation;
        // EF BF BD is U+FFFD in UTF-8. Three bytes take the place of one, so "zero\0byte" grows
        // from 9 to 11 bytes. The search may start from the beginning each time: the replacement
        // holds no zero byte, so the loop ends.
        for (std::size_t at; (at = organisation.find('\0')) != std::string::npos;)
            organisation.replace(at, 1, "\xEF\xBF\xBD");
    }
    QCOMPARE(QString::fromUtf8(VerificationJson(loaded)),
             QString::fromUtf8(VerificationJson(verification)));
    // What the JSON does not show as it is: the recorded values to the last bit.
    QCOMPARE(loaded.AsFound.has_value(), verification.AsFound.has_value());
    QCOMPARE(loaded.AsLeft.has_value(), verification.AsLeft.has_value());
    // Pointers to the two optional members let one body check both runs. QCOMPARE leaves the
    // function when it fails, so by now both sides have the run or both lack it, and dereferencing
    // the loaded one is valid.
    for (const auto run : {&TVerification::AsFound, &TVerification::AsLeft}) {
        if (!(verification.*run))
            continue;
        const TVerificationRun& a = *(loaded.*run);
        const TVerificationRun& b = *(verification.*run);
        QCOMPARE(a.Points().size(), b.Points().size());
        for (std::size_t i = 0; i < a.Points().size(); ++i) {
            QCOMPARE(a.Points()[i].Reading, b.Points()[i].Reading);
            QCOMPARE(a.Points()[i].Reference, b.Points()[i].Reference);
            QCOMPARE(a.Points()[i].Time, b.Points()[i].Time);
            QCOMPARE(a.Points()[i].Skipped, b.Points()[i].Skipped);
        }
        // Whether a run is finished depends on its plan and its points together, so this catches a
        // plan that came back with another number of points.
        QCOMPARE(a.Finished(), b.Finished());
        QCOMPARE(a.Permissible().FigureUnitCode, b.Permissible().FigureUnitCode);
    }
    QCOMPARE(loaded.Started, verification.Started);
    // Texts that are valid UTF-8 come back byte for byte.
    if (QString::fromStdString(verification.Organisation).toStdString() ==
        verification.Organisation)
        QCOMPARE(loaded.Organisation, verification.Organisation);
    // Compares two truth values, not two texts: the serial must come back unchanged exactly when
    // it survives the way through QString. For the serials of the present rows both sides are
    // true.
    QCOMPARE(loaded.Module.Serial == verification.Module.Serial,
             QString::fromStdString(verification.Module.Serial).toStdString() ==
                 verification.Module.Serial);
    // The tables are all still there.
    const std::vector<THistoryEntry> entries = db.Verifications();
    // One entry also shows that the statements hidden in the hostile texts were stored and not
    // run.
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].Id, id);
}

// Save uses its id both ways: 0 stores a new verification and brings back its id, any other value
// replaces the verification of that id and keeps the number. The raw counts then show that nothing
// of the replaced save is left.
void THistoryDatabaseTest::saveAgainReplaces() {
    const QString path = Location(QStringLiteral("replace.sqlite"));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    TVerification v = HistorySample::Verification("0450017", Start);
    v.AsLeft.reset();
    qint64 other = 0, id = 0;
    // A neighbour of another module. Its rows are part of the counts below, so a replacement that
    // deleted too much would show as well as one that deleted too little.
    QVERIFY(db.Save(HistorySample::Verification("0450018", Start - 1), other));
    QVERIFY(db.Save(v, id));
    QVERIFY(id != other);
    // As left made later, the conditions and who verified corrected.
    v.AsLeft.emplace(HistorySample::Run(TVerifyStage::AsLeft, 5, false, 0.01, -1, Start));
    v.Conditions.Temperature = 22.75;
    v.Conditions.Operator = "Петров П. П.";
    v.Organisation = "ФБУ";
    v.Reference.Serial = "К-0043";
    // Kept apart because Save gets id by reference and could change it.
    const qint64 before = id;
    QVERIFY2(db.Save(v, id), qPrintable(db.LastError()));
    QCOMPARE(id, before);
    TVerification loaded;
    QVERIFY(db.Load(id, loaded));
    QCOMPARE(VerificationJson(loaded), VerificationJson(v));
    // No run, point or plan point left of the first save.
    TRawFile raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM verifications")).toInt(), 2);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM runs")).toInt(), 4);
    // Nine points as found and five as left for each of two verifications make 28. The first save
    // of v had as found only, so if its rows had stayed there would be 9 more, 37.
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM points")).toInt(), 9 + 5 + 9 + 5);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM plan_points")).toInt(), 9 + 5 + 9 + 5);
    // Another module now: the first one's row goes with its last verification.
    v.Module.Serial = "0450019";
    // Replacing may move a verification to another module. Serial 0450017 then has no verification
    // left and must vanish from the list and from the table, while 0450018 stays.
    QVERIFY(db.Save(v, id));
    QCOMPARE(id, before);
    const std::vector<THistoryModule> modules = db.Modules();
    QCOMPARE(modules.size(), std::size_t(2));
    QCOMPARE(modules[0].Serial, std::string("0450018"));
    QCOMPARE(modules[1].Serial, std::string("0450019"));
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM modules")).toInt(), 2);
}

void THistoryDatabaseTest::replacingAMissingIdChangesNothing() {
    const QString path = Location(QStringLiteral("missing-id.sqlite"));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    qint64 id = 0;
    QVERIFY(db.Save(HistorySample::Verification("1", Start), id));
    // One verification is stored, so an id 41 higher belongs to none. A number that is not 0 asks
    // for a replacement, and Save must refuse it instead of storing a new verification.
    qint64 missing = id + 41;
    QVERIFY(!db.Save(HistorySample::Verification("2", Start), missing));
    // A failed save leaves the caller's id as it was, so the caller does not take it for the id of
    // something stored.
    QCOMPARE(missing, id + 41);
    QCOMPARE(db.LastStatus(), THistoryStatus::WriteFailed);
    QVERIFY2(db.LastError().contains(QString::number(id + 41)), qPrintable(db.LastError()));
    QCOMPARE(db.Verifications().size(), std::size_t(1));
    // The refused verification names module "2"; a second row here would mean that the failed save
    // left part of its work.
    QCOMPARE(db.Modules().size(), std::size_t(1));
    TRawFile raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM runs")).toInt(), 2);
    TVerification loaded;
    QVERIFY(!db.Load(missing, loaded));
    QVERIFY(!db.LastError().isEmpty());
    // The next save works: the failed one left no transaction open.
    QVERIFY(db.Save(HistorySample::Verification("3", Start), missing = 0));
}

// A write refused half-way (as by a full disk) leaves the file as it was.
void THistoryDatabaseTest::aFailedSaveChangesNothing_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("a new verification") << false;
    QTest::newRow("replacing one") << true;
}

// Refuses one insert in the middle of a save and checks that the save as a whole is undone, for a
// new verification and for one that replaces an older one.
void THistoryDatabaseTest::aFailedSaveChangesNothing() {
    QFETCH(bool, replace);
    // The bool becomes 0 or 1 in the name, so the rows use failing-0.sqlite and failing-1.sqlite.
    const QString path = Location(QStringLiteral("failing-%1.sqlite").arg(replace));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    qint64 first = 0;
    const TVerification original = HistorySample::Verification("1", Start);
    QVERIFY(db.Save(original, first));
    {
        // The trigger belongs to the stored schema, so it also meets the connection of db although
        // another one made it. Positions count from 0, so the fourth point of a run is refused,
        // when earlier rows of the same save are already written and need undoing. PostgreSQL
        // wants the body as a function made beforehand; SQLite takes it inside the trigger.
        TRawFile raw(path);
        if (raw.Server())
            QVERIFY(raw.Exec(QStringLiteral(
                        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN"
                        " IF NEW.position = 3 THEN RAISE EXCEPTION 'database or disk is full';"
                        " END IF; RETURN NEW; END $$ LANGUAGE plpgsql")) &&
                    raw.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON points"
                                            " FOR EACH ROW EXECUTE FUNCTION refuse()")));
        else
            QVERIFY(raw.Exec(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON points WHEN NEW.position = 3"
                               " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")));
    }
    TVerification changed = HistorySample::Verification("2", Start + 1);
    changed.Conditions.Operator = "changed";
    // When replacing, the id names the stored verification, whose old rows must be back after the
    // failure; otherwise 0 must stay 0.
    qint64 id = replace ? first : 0;
    QVERIFY(!db.Save(changed, id));
    QCOMPARE(id, replace ? first : 0);
    QCOMPARE(db.LastStatus(), THistoryStatus::WriteFailed);
    QVERIFY2(db.LastError().contains(QStringLiteral("disk is full")), qPrintable(db.LastError()));
    const std::vector<THistoryEntry> entries = db.Verifications();
    QCOMPARE(entries.size(), std::size_t(1));
    // The refused save carried serial "2", so a "1" here tells the old state from the new.
    QCOMPARE(entries[0].Serial, std::string("1"));
    QCOMPARE(db.Modules().size(), std::size_t(1));
    TVerification loaded;
    QVERIFY(db.Load(first, loaded));
    QCOMPARE(VerificationJson(loaded), VerificationJson(original));
    {
        TRawFile raw(path);
        // PostgreSQL names a trigger together with its table, SQLite by its name alone, so neither
        // form would do for both.
        QVERIFY(raw.Exec(raw.Server() ? QStringLiteral("DROP TRIGGER refuse ON points")
                                      : QStringLiteral("DROP TRIGGER refuse")));
    }
    // The very save that was refused goes through now, so the failure left neither an open
    // transaction nor rows in the way.
    QVERIFY2(db.Save(changed, id), qPrintable(db.LastError()));
}

// Another program holding the write lock longer than the busy time-out: the save fails with
// nothing changed, and the next one after the lock is released works.
void THistoryDatabaseTest::lockedBeyondTheBusyTimeOut() {
    const QString path = Location(QStringLiteral("locked.sqlite"));
    THistoryDatabase db(path);
    // Set before Open. With no time to wait, the save gives up while the lock is held instead of
    // slowing the test down.
    db.SetBusyTimeout(0);
    QVERIFY(db.Open());
    qint64 id = 0;
    QVERIFY(db.Save(HistorySample::Verification("1", Start), id));
    {
        TRawFile other(path);
        // Takes the write lock at once, before any statement writes, so the failure of the save
        // comes from the lock and not from changed rows.
        QVERIFY(other.BeginWrite());
        qint64 second = 0;
        QVERIFY(!db.Save(HistorySample::Verification("2", Start), second));
        QCOMPARE(second, qint64(0));
        QCOMPARE(db.LastStatus(), THistoryStatus::WriteFailed);
        QVERIFY2(db.LastError().contains(other.Server() ? QStringLiteral("lock timeout")
                                                        : QStringLiteral("locked")),
                 qPrintable(db.LastError()));
        // Reading goes on beside the writer.
        QCOMPARE(db.Verifications().size(), std::size_t(1));
        // Ends the other program's transaction, and with it the lock, without having changed
        // anything.
        QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
    }
    // The assignment yields id itself, so this one call asks for a new verification and also gives
    // Save the place for its id.
    QVERIFY(db.Save(HistorySample::Verification("2", Start), id = 0));
    QCOMPARE(db.Verifications().size(), std::size_t(2));
}

// Saves six verifications out of the order of their starts and checks both lists against an order
// worked out by hand.
void THistoryDatabaseTest::listings() {
    THistoryDatabase db(Location(QStringLiteral("lists.sqlite")));
    QVERIFY(db.Open());
    QVERIFY(db.Modules().empty());
    QVERIFY(db.Verifications().empty());
    struct TSaved {
        std::string Serial;
        double Started;
        bool AsFound, AsLeft;
        qint64 Id = 0;
    };
    // The starts lie 2, 1, 5, 3, 4 and 5 after Start, in the order of saving. The third and the
    // sixth share a start and a serial, so their order in a list depends on which was saved later.
    std::vector<TSaved> saved = {{"200", Start + 2, true, true},  {"100", Start + 1, true, false},
                                 {"200", Start + 5, true, false}, {"300", Start + 3, false, true},
                                 {"100", Start + 4, true, true},  {"200", Start + 5, true, true}};
    // Taken by reference because Save writes the new id into it, and the checks below look the ids
    // up by place.
    for (TSaved& s : saved) {
        TVerification v = HistorySample::Verification(s.Serial, s.Started);
        if (!s.AsFound)
            v.AsFound.reset();
        if (!s.AsLeft)
            v.AsLeft.reset();
        v.Conditions.Operator = "op " + s.Serial;
        QVERIFY(db.Save(v, s.Id));
    }
    const std::vector<THistoryModule> modules = db.Modules();
    QCOMPARE(modules.size(), std::size_t(3));
    // Modules come in the order of their serials, not of saving: "100" holds places 1 and 4 of the
    // saved list, "200" places 0, 2 and 5, "300" place 3.
    const std::vector<std::pair<std::string, int>> counts = {{"100", 2}, {"200", 3}, {"300", 1}};
    // The latest start of each module: 4 for "100", the larger of 1 and 4; 5 for "200"; 3 for
    // "300", which has a single one.
    const std::vector<double> last = {Start + 4, Start + 5, Start + 3};
    for (std::size_t i = 0; i < modules.size(); ++i) {
        QCOMPARE(modules[i].Serial, counts[i].first);
        QCOMPARE(modules[i].Verifications, counts[i].second);
        QCOMPARE(modules[i].LastStarted, last[i]);
        QCOMPARE(modules[i].Kind, std::string("Модуль Давления Велтон-04"));
        QCOMPARE(modules[i].Type, std::string("Избыточного давления"));
        QCOMPARE(modules[i].Name, std::string("МД-100"));
    }
    // All, newest first; the same start: the later saved first.
    const std::vector<THistoryEntry> all = db.Verifications();
    // Places in the saved list. Start + 5 comes twice, so 5 goes before 2; then 4 with Start + 4,
    // 3 with Start + 3, 0 with Start + 2 and 1 with Start + 1.
    const std::vector<std::size_t> order = {5, 2, 4, 3, 0, 1};
    QCOMPARE(all.size(), order.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TSaved& s = saved[order[i]];
        const THistoryEntry& e = all[i];
        QCOMPARE(e.Id, s.Id);
        QCOMPARE(e.Serial, s.Serial);
        QCOMPARE(e.Started, s.Started);
        QCOMPARE(e.HasAsFound, s.AsFound);
        QCOMPARE(e.HasAsLeft, s.AsLeft);
        QCOMPARE(e.Operator, "op " + s.Serial);
        QCOMPARE(e.RangeIndex, 1);
        QCOMPARE(e.Name, std::string("МД-100"));
        QCOMPARE(e.Kind, std::string("Модуль Давления Велтон-04"));
        // The sample's as left passes; its as found is complete but for the skipped point.
        QCOMPARE(e.Complete, s.AsLeft);
        // The entry speaks for the as left run where there is one. Places 1 and 2 have as found
        // only and so neither pass nor count as complete; place 3 has as left alone and does both.
        QCOMPARE(e.Pass, s.AsLeft);
    }
    // The filter by serial keeps the order of the full list, including the later saved first among
    // equal starts.
    const std::vector<THistoryEntry> of200 = db.Verifications("200");
    QCOMPARE(of200.size(), std::size_t(3));
    QCOMPARE(of200[0].Id, saved[5].Id);
    QCOMPARE(of200[1].Id, saved[2].Id);
    QCOMPARE(of200[2].Id, saved[0].Id);
    QVERIFY(db.Verifications("400").empty());
    // Spliced into the statement this would match every row. As a bound text it is just a serial
    // that nobody has.
    QVERIFY(db.Verifications("' OR 1=1 --").empty());
}

// The first schema as version 1 of the program wrote it, frozen here: the migration must
// bring such a file forward whatever the code's schema has become.
void THistoryDatabaseTest::migrationFromVersion1() {
    HISTORY_FILE_ONLY();
    const QString path = File(QStringLiteral("version1.sqlite"));
    QVERIFY(MakeVersion1File(path));
    THistoryDatabase db(path);
    // Open itself brings the file forward; no separate call is needed before it can be read and
    // written.
    QVERIFY2(db.Open(), qPrintable(db.LastError()));
    QCOMPARE(db.LastStatus(), THistoryStatus::Ok);
    {
        // Read through a connection of its own, since the version and the journal mode are both
        // kept in the file and must hold for whoever opens it next.
        TRawFile raw(path);
        QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(),
                 THistoryDatabase::SchemaVersion);
        QCOMPARE(raw.Value(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
    }
    const std::vector<THistoryEntry> entries = db.Verifications("0450017");
    QCOMPARE(entries.size(), std::size_t(1));
    // The id written by hand survives, so an id noted down before the migration still finds its
    // verification.
    QCOMPARE(entries[0].Id, qint64(3));
    QCOMPARE(entries[0].Started, 46371.5);
    QVERIFY(entries[0].HasAsFound);
    QVERIFY(!entries[0].HasAsLeft);
    // The middle point was skipped, so the run is stored as not complete.
    QVERIFY(!entries[0].Complete);
    TVerification v;
    QVERIFY2(db.Load(3, v), qPrintable(db.LastError()));
    QCOMPARE(v.Module.Serial, std::string("0450017"));
    QCOMPARE(v.Conditions.Temperature, 20.5);
    // A NULL in the table stands for a value that was not stated and becomes NaN on loading.
    QVERIFY(std::isnan(v.Conditions.Humidity));
    QCOMPARE(v.Conditions.Operator, std::string("Иванов"));
    // Columns that version 1 did not have come back as empty texts, not as a failure to load.
    QCOMPARE(v.Organisation, std::string());
    QCOMPARE(v.Reference.Name, std::string());
    QVERIFY(v.AsFound && !v.AsLeft);
    QCOMPARE(v.AsFound->Plan().Points.size(), std::size_t(3));
    QCOMPARE(v.AsFound->Points().size(), std::size_t(3));
    QVERIFY(v.AsFound->Points()[1].Skipped);
    // The skipped point has NULL as its reading, and loading gives 0. Skipped has to be asked
    // before a reading is used.
    QCOMPARE(v.AsFound->Points()[1].Reading, 0.0);
    QCOMPARE(v.AsFound->Points()[2].Reading, 100.05);
    QCOMPARE(v.AsFound->Permissible().Value, 0.1);
    QVERIFY(!v.AsFound->Verdict().Complete);
    // Written as the new version: the new members are kept.
    v.Organisation = "ФБУ";
    // Replaces the migrated verification under its old id, which shows that rows brought forward
    // can be rewritten like new ones.
    qint64 id = 3;
    QVERIFY2(db.Save(v, id), qPrintable(db.LastError()));
    TVerification again;
    QVERIFY(db.Load(3, again));
    QCOMPARE(again.Organisation, std::string("ФБУ"));
    // Opening the migrated file again changes nothing.
    THistoryDatabase second(path);
    // The first object is still open here, so a second one can open the file beside it.
    QVERIFY(second.Open());
    QCOMPARE(second.Verifications().size(), std::size_t(1));
}

void THistoryDatabaseTest::newerSchemaLeftUntouched() {
    const QString path = Location(QStringLiteral("newer.sqlite"));
    {
        TRawFile raw(path);
        QVERIFY(raw.Exec(QStringLiteral("CREATE TABLE future (x INTEGER)")));
        QVERIFY(raw.Exec(QStringLiteral("INSERT INTO future VALUES (1)")));
        // The version is set after the strange table is made, so the file looks like one of a
        // later program that knows tables this one does not.
        QVERIFY(raw.SetSchemaVersion(99));
    }
    const QByteArray before = ReadAll(path);
    // The listing would show a copy moved aside or a journal left beside the file, which the
    // comparison of the bytes alone would miss.
    const QStringList filesBefore = QDir(FDir.path()).entryList(QDir::Files);
    THistoryDatabase db(path);
    QVERIFY(!db.Open());
    QVERIFY(!db.IsOpen());
    QCOMPARE(db.LastStatus(), THistoryStatus::NewerSchema);
    QVERIFY2(db.LastError().contains(QStringLiteral("99")), qPrintable(db.LastError()));
    qint64 id = 0;
    // After a refused Open the object can still be called: a save fails and keeps the id, a list
    // is empty, and none of it touches the file.
    QVERIFY(!db.Save(HistorySample::Verification("1", Start), id));
    QCOMPARE(id, qint64(0));
    QVERIFY(db.Verifications().empty());
    QCOMPARE(ReadAll(path), before);
    QCOMPARE(QDir(FDir.path()).entryList(QDir::Files), filesBefore);
    // Opened after the comparisons of the bytes and the folder, so that whatever this connection
    // does to the files does not count against Open.
    TRawFile raw(path);
    QCOMPARE(raw.SchemaVersion(), 99);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM future")).toInt(), 1);
    // A value that is not valid means the query failed, so Open did not add its own tables to the
    // newer file.
    QVERIFY(!raw.Value(QStringLiteral("SELECT COUNT(*) FROM verifications")).isValid());
}

void THistoryDatabaseTest::malformedFiles_data() {
    // Corrupt goes together with opens = true: the bad file has been set aside and a fresh history
    // is open in its place, while the status tells the caller what happened. With OpenFailed the
    // file is left where it is. errorHolds is a piece that the message must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<THistoryStatus>("status");
    QTest::addColumn<QString>("errorHolds");
    QTest::newRow("empty file") << "empty" << true << THistoryStatus::Ok << "";
    QTest::newRow("random bytes") << "random" << true << THistoryStatus::Corrupt << "moved aside";
    QTest::newRow("a text file") << "text" << true << THistoryStatus::Corrupt << "moved aside";
    QTest::newRow("a truncated database")
        << "truncated" << true << THistoryStatus::Corrupt << "moved aside";
    QTest::newRow("a damaged page")
        << "damaged" << true << THistoryStatus::Corrupt << "moved aside";
    QTest::newRow("only the header")
        << "header" << true << THistoryStatus::Corrupt << "moved aside";
    QTest::newRow("zeros") << "zeros" << true << THistoryStatus::Corrupt << "moved aside";
    QTest::newRow("another program's database")
        << "foreign" << false << THistoryStatus::OpenFailed << "another program";
    QTest::newRow("a folder at the path")
        << "folder" << false << THistoryStatus::OpenFailed << "folder";
    QTest::newRow("a missing folder") << "missing folder" << true << THistoryStatus::Ok << "";
    QTest::newRow("an unwritable folder")
        << "unwritable folder" << false << THistoryStatus::OpenFailed << "cannot";
    QTest::newRow("a read-only file")
        << "read-only" << true << THistoryStatus::ReadOnly << "cannot be written";
}

void THistoryDatabaseTest::malformedFiles() {
    HISTORY_FILE_ONLY();
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QFETCH(THistoryStatus, status);
    QFETCH(QString, errorHolds);
    // Has a folder of its own because some kinds change permissions, leave files moved aside or
    // put a folder at the path.
    QTemporaryDir dir;
    // Not const: two of the kinds below put another path here. The lambda holds it by reference,
    // so it works on whatever path is current when it is called.
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // A good file of two verifications to damage.
    const auto good = [&path]() {
        // Ends the program on a failure because QVERIFY inside a lambda would leave just the
        // lambda, and the test would go on to damage a file that was not made.
        THistoryDatabase db(path);
        qint64 a = 0, b = 0;
        if (!db.Open() || !db.Save(HistorySample::Verification("1", Start, 21), a) ||
            !db.Save(HistorySample::Verification("2", Start, 21), b))
            qFatal("cannot make a history");
        TRawFile raw(path);
        // Brings the pages from the journal into the main file and empties the journal. Otherwise
        // the main file could be short of the data, and whole pages in the journal could cover up
        // the damage done to it.
        raw.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };
    if (kind == QLatin1String("empty")) {
        QVERIFY(WriteAll(path, QByteArray()));
    } else if (kind == QLatin1String("random")) {
        QByteArray bytes;
        quint32 x = 12345;
        for (int i = 0; i < 8192; ++i) {
            // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
            // arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such
            // a generator repeat after a short while.
            x = x * 1103515245u + 12345u;
            bytes.append(char(x >> 24));
        }
        QVERIFY(WriteAll(path, bytes));
    } else if (kind == QLatin1String("text")) {
        QVERIFY(WriteAll(path, "[General]\nProtocolPath=/home/operator\n"));
    } else if (kind == QLatin1String("truncated")) {
        good();
        QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.size() > 4096);
        // The extra 100 bytes put the cut inside a page. A file of 40960 bytes, ten pages of 4096,
        // is cut to 20580: five whole pages and the first 100 bytes of a sixth.
        bytes.truncate(bytes.size() / 2 + 100);
        QVERIFY(WriteAll(path, bytes));
    } else if (kind == QLatin1String("damaged")) {
        good();
        QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.size() > 3 * 4096);
        // With pages of 4096 bytes this overwrites the second and the third and leaves the first.
        // The file still begins like an SQLite database, so the damage is found by a check of the
        // content and not by a look at the header.
        for (int i = 4096; i < 3 * 4096; ++i)
            bytes[i] = char(0xA5 ^ (i & 0xff));
        QVERIFY(WriteAll(path, bytes));
    } else if (kind == QLatin1String("header")) {
        // The length is given because of the zero bytes inside: 16 bytes of SQLite's magic text
        // with its closing zero, 2 for the page size (hex 1000, 4096) and 2 for the write and read
        // versions. The full header has 100 bytes, so the file breaks off inside it.
        QVERIFY(WriteAll(path, QByteArray("SQLite format 3\0\x10\0\1\1", 20)));
    } else if (kind == QLatin1String("zeros")) {
        QVERIFY(WriteAll(path, QByteArray(8192, '\0')));
    } else if (kind == QLatin1String("foreign")) {
        // The table has a name that the history uses too, but other columns, and no version is
        // set. Open must neither build its schema around it nor move the file aside, for it is
        // whole and belongs to someone else.
        TRawFile raw(path);
        QVERIFY(raw.Exec(QStringLiteral("CREATE TABLE modules (name TEXT)")));
        QVERIFY(raw.Exec(QStringLiteral("INSERT INTO modules VALUES ('keep me')")));
    } else if (kind == QLatin1String("folder")) {
        // Makes a folder whose name is that of the history file.
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("missing folder")) {
        // Three levels are missing, and Open is expected to make them all along with the file.
        path = dir.filePath(QStringLiteral("a/b/c/history.sqlite"));
    } else if (kind == QLatin1String("unwritable folder")) {
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        // The folder can be entered and listed, but no file can be made in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (PermissionsIgnored(folder)) {
            // QSKIP returns from the test, so the write permission is put back first; the lines at
            // the end that do it for the normal way are not reached.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user writes whatever the permissions say (root)");
        }
        path = folder + QStringLiteral("/history.sqlite");
    } else if (kind == QLatin1String("read-only")) {
        good();
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QFile probe(path);
        // Append keeps the content: opening for writing alone would truncate the file for a user
        // whom the permissions do not stop.
        if (probe.open(QIODevice::WriteOnly | QIODevice::Append))
            QSKIP("this user writes whatever the permissions say (root)");
    }
    // Taken after all the preparation and before Open, so any difference later is the doing of
    // THistoryDatabase.
    const QByteArray before = ReadAll(path);
    THistoryDatabase db(path);
    const bool opened = db.Open();
    QCOMPARE(opened, opens);
    QCOMPARE(db.IsOpen(), opens);
    QCOMPARE(db.LastStatus(), status);
    QVERIFY2(db.LastError().contains(errorHolds), qPrintable(db.LastError()));
    if (status != THistoryStatus::Ok)
        QVERIFY(db.LastError().contains(path));
    if (status == THistoryStatus::Corrupt) {
        // Set aside with the date, the old bytes kept; the new file works.
        const QString moved = db.MovedAsidePath();
        // The path is escaped because its dots would match any character, and anchored so that
        // nothing may follow the time. The form is history.sqlite.corrupt- with eight digits for
        // the date and six for the time.
        QVERIFY(QRegularExpression(
                    QRegularExpression::anchoredPattern(QRegularExpression::escape(path) +
                                                        QStringLiteral("\\.corrupt-\\d{8}-\\d{6}")))
                    .match(moved)
                    .hasMatch());
        // Setting aside must not alter a byte, since these may be all that is left to rescue the
        // data from.
        QCOMPARE(ReadAll(moved), before);
        QVERIFY(db.LastError().contains(moved));
        qint64 id = 0;
        QVERIFY2(db.Save(HistorySample::Verification("3", Start), id), qPrintable(db.LastError()));
        QCOMPARE(db.LastStatus(), THistoryStatus::Ok); // once
        // The new file starts empty: the two verifications of the damaged one are not carried
        // over.
        QCOMPARE(db.Verifications().size(), std::size_t(1));
    } else if (status == THistoryStatus::ReadOnly) {
        // What was there can be read; a save is refused without harm.
        QCOMPARE(db.Verifications().size(), std::size_t(2));
        TVerification v;
        // Not only the list works on such a file; a whole verification with its runs can be
        // loaded.
        QVERIFY(db.Load(db.Verifications()[0].Id, v));
        qint64 id = 0;
        QVERIFY(!db.Save(HistorySample::Verification("3", Start), id));
        QCOMPARE(id, qint64(0));
        QCOMPARE(db.LastStatus(), THistoryStatus::ReadOnly);
        QCOMPARE(ReadAll(path), before);
    } else if (opens) {
        qint64 id = 0;
        QVERIFY(db.Save(HistorySample::Verification("3", Start), id));
        QVERIFY(db.MovedAsidePath().isEmpty());
    } else {
        QVERIFY(!db.IsOpen());
        // For a folder at the path and for the unwritable folder both sides are empty bytes. For
        // the other program's database this shows that its content was kept.
        QCOMPARE(ReadAll(path), before);
        qint64 id = 0;
        QVERIFY(!db.Save(HistorySample::Verification("3", Start), id));
        QVERIFY(db.Modules().empty());
        // Without the write permission the files in this folder could not be removed with the
        // temporary directory.
        if (kind == QLatin1String("unwritable folder"))
            QFile::setPermissions(QFileInfo(path).absolutePath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Rows that a damaged or foreign writer left: Load refuses them with a reason, never a wrong
// verification.
void THistoryDatabaseTest::storedRowsThatDoNotFit_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("a point's plan index out of range")
        << "UPDATE points SET plan_index = 99 WHERE position = 1";
    // Turns the order round without a clash of keys: positions 0, 1, 2 become 100, 99, 98, which
    // no other row of the run holds. The plan stays as it was, so the points no longer follow it.
    QTest::newRow("points out of order") << "UPDATE points SET position = 100 - position";
    // As found has nine plan points, at 0 to 8, and loses its last one; as left has five, at 0 to
    // 4, and is not touched. A recorded point then has no plan point to belong to.
    QTest::newRow("a plan point lost") << "DELETE FROM plan_points WHERE position = 8";
    // NULL is right for a skipped point, as the version 1 rows show, but a point that was not
    // skipped must have its reading.
    QTest::newRow("a recorded reading lost")
        << "UPDATE points SET reading = NULL WHERE skipped = 0 AND position = 0";
    QTest::newRow("an unknown stage") << "UPDATE runs SET stage = 5 WHERE stage = 1";
    QTest::newRow("an unknown unit") << "UPDATE runs SET unit_code = 10";
    QTest::newRow("an unknown direction") << "UPDATE runs SET direction = 2";
    // Too large for a double, so SQLite takes the literal as infinity.
    QTest::newRow("a limit not finite") << "UPDATE runs SET upper = 9e999";
    QTest::newRow("a permissible error not finite") << "UPDATE runs SET permissible = -9e999";
    QTest::newRow("a negative plan index") << "UPDATE points SET plan_index = -1";
}

// Spoils a verification that was stored well, one statement per row, and checks that Load refuses
// the whole and leaves the caller's object alone.
void THistoryDatabaseTest::storedRowsThatDoNotFit() {
    QFETCH(QString, sql);
    const QString path = Location(QStringLiteral("misfit-%1.sqlite").arg(QTest::currentDataTag()));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    qint64 id = 0;
    QVERIFY(db.Save(HistorySample::Verification("1", Start), id));
    {
        TRawFile raw(path);
        // The rows the checks of the schema would refuse are another program's doing.
        QVERIFY(raw.Server()
                    ? raw.Exec(QStringLiteral("ALTER TABLE runs DROP CONSTRAINT runs_stage_check"))
                    : raw.Exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")));
        // A server's double has no literal beyond its range: its infinity is written out.
        if (raw.Server())
            sql.replace(QStringLiteral("-9e999"), QStringLiteral("'-Infinity'"))
                .replace(QStringLiteral("9e999"), QStringLiteral("'Infinity'"));
        QVERIFY(raw.Exec(sql));
    }
    // Marked beforehand, so that a Load that fills the object step by step and fails on the way
    // would be noticed.
    TVerification v;
    v.Conditions.Operator = "untouched";
    QVERIFY(!db.Load(id, v));
    QVERIFY2(db.LastError().contains(QString::number(id)), qPrintable(db.LastError()));
    QCOMPARE(v.Conditions.Operator, std::string("untouched"));
    QVERIFY(!v.AsFound);
}

// The constructor takes a path and does nothing with it: without Open each call fails or gives an
// empty list, and no file appears.
void THistoryDatabaseTest::notOpen() {
    THistoryDatabase db(File(QStringLiteral("never.sqlite")));
    QVERIFY(!db.IsOpen());
    qint64 id = 0;
    QVERIFY(!db.Save(HistorySample::Verification("1", Start), id));
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    QVERIFY(db.Modules().empty());
    QVERIFY(db.Verifications().empty());
    TVerification v;
    QVERIFY(!db.Load(1, v));
    QVERIFY(!QFileInfo::exists(db.Path()));
}

// Both programs start on a history with nothing stored yet, so they can meet while the schema is
// being made as well as while saving.
void THistoryDatabaseTest::twoProgramsWriteAtOnce() {
    const QString path = Location(QStringLiteral("shared.sqlite"));
    constexpr int N = 40;
    QProcess first, second;
    const QStringList firstArgs = {QStringLiteral("save"), path, QStringLiteral("A"),
                                   QString::number(N)};
    const QStringList secondArgs = {QStringLiteral("save"), path, QStringLiteral("B"),
                                    QString::number(N)};
    first.start(QStringLiteral(BAROSKAN_HISTORY_WRITER), firstArgs);
    // Started before the first is waited for, otherwise the two would run one after the other.
    second.start(QStringLiteral(BAROSKAN_HISTORY_WRITER), secondArgs);
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    const std::vector<THistoryEntry> entries = db.Verifications();
    QCOMPARE(entries.size(), std::size_t(2 * N));
    std::set<std::string> serials;
    for (const THistoryEntry& e : entries) {
        serials.insert(e.Serial);
        TVerification v;
        QVERIFY2(db.Load(e.Id, v), qPrintable(db.LastError()));
        QVERIFY(v.AsFound && v.AsLeft);
        // Nine and five points are the full runs of the sample, so no save was read or stored in
        // part.
        QCOMPARE(v.AsFound->Points().size(), std::size_t(9));
        QCOMPARE(v.AsLeft->Points().size(), std::size_t(5));
        // The sample depends on the serial and the start, so the expected verification can be
        // built again here without the other program handing it over.
        QCOMPARE(VerificationJson(v),
                 VerificationJson(HistorySample::Verification(e.Serial, e.Started)));
    }
    // A set drops repeats. Eighty entries with eighty serials means that none was stored twice in
    // the place of a lost one.
    QCOMPARE(serials.size(), std::size_t(2 * N));
    QCOMPARE(db.Modules().size(), std::size_t(2 * N));
}

// A laboratory's benches saving and listing at the same moment: every verification lands
// once, whole, with an id and a protocol number of its own and the bench that made it.
void THistoryDatabaseTest::severalBenchesSaveAndListAtOnce() {
    const QString location = Location(QStringLiteral("benches.sqlite"));
    {
        // The object ends with the block, so this program holds nothing open while the benches
        // work.
        THistoryDatabase db(location); // the schema made before the benches start
        QVERIFY2(db.Open(), qPrintable(db.LastError()));
    }
    // Four benches with twelve verifications each make 48 entries.
    constexpr int Benches = 4, N = 12;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int b = 0; b < Benches; ++b) {
        // Gives A, B, C and D. The letter starts each serial of that bench and ends its name,
        // which is how the check below finds out which bench an entry ought to name.
        const QString prefix = QString(QChar('A' + b));
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->start(QStringLiteral(BAROSKAN_HISTORY_WRITER),
                               {QStringLiteral("save"), location, prefix, QString::number(N),
                                QStringLiteral("стенд ") + prefix});
    }
    // Two more programs read while the four write. Their exit codes are checked with the others,
    // so a list that fails beside a writer fails the test.
    for (int l = 0; l < 2; ++l) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->start(QStringLiteral(BAROSKAN_HISTORY_WRITER),
                               {QStringLiteral("list"), location, QStringLiteral("15")});
    }
    for (const auto& p : programs) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
    }
    THistoryDatabase db(location);
    QVERIFY(db.Open());
    const std::vector<THistoryEntry> entries = db.Verifications();
    QCOMPARE(entries.size(), std::size_t(Benches * N));
    std::set<qint64> ids;
    std::set<std::string> serials;
    for (const THistoryEntry& e : entries) {
        ids.insert(e.Id);
        serials.insert(e.Serial);
        // A serial that starts with B must name the bench "стенд B". A mix-up between programs
        // saving at the same time would show here.
        QCOMPARE(QString::fromStdString(e.Bench),
                 QStringLiteral("стенд ") + QString::fromStdString(e.Serial.substr(0, 1)));
        TVerification v;
        QVERIFY2(db.Load(e.Id, v), qPrintable(db.LastError()));
        QCOMPARE(VerificationJson(v),
                 VerificationJson(HistorySample::Verification(e.Serial, e.Started)));
    }
    // As many different ids and serials as entries: no two programs were given the same id.
    QCOMPARE(ids.size(), entries.size());
    QCOMPARE(serials.size(), entries.size());
    std::set<std::string> numbers;
    for (const THistoryExportEntry& e : db.ExportCandidates({}))
        numbers.insert(e.ProtocolNumber);
    QCOMPARE(numbers.size(), entries.size());
    // Needed beside the count: 47 proper numbers and one empty one would also make 48 different
    // texts.
    QVERIFY(!numbers.count(std::string()));
}

// A bench stores what it measured; another bench's verification is that bench's record.
void THistoryDatabaseTest::aBenchChangesOnlyItsOwn() {
    const QString location = Location(QStringLiteral("own.sqlite"));
    // Two objects on one history stand for two benches. The names are set before Open.
    THistoryDatabase first(location), second(location);
    first.SetBench(QStringLiteral("Стенд 1"));
    second.SetBench(QStringLiteral("Стенд 2"));
    QVERIFY(first.Open() && second.Open());
    const TVerification original = HistorySample::Verification("0450017", Start);
    qint64 id = 0;
    QVERIFY(first.Save(original, id));
    TVerification changed = original;
    changed.Conditions.Operator = "Петров П. П.";
    // A copy, so that id still names the first bench's verification for the save further down,
    // whatever the refused call does.
    qint64 theirs = id;
    QVERIFY(!second.Save(changed, theirs));
    QCOMPARE(theirs, id);
    QCOMPARE(second.LastStatus(), THistoryStatus::WriteFailed);
    // The message names the owner and the bench that was refused, so an operator can see whose
    // record it is.
    QVERIFY2(second.LastError().contains(QStringLiteral("Стенд 1")) &&
                 second.LastError().contains(QStringLiteral("Стенд 2")),
             qPrintable(second.LastError()));
    TVerification loaded;
    // The refusal is about changing: another bench can read the verification, and finds it as it
    // was stored.
    QVERIFY(second.Load(id, loaded));
    QCOMPARE(VerificationJson(loaded), VerificationJson(original));
    // Its own it stores and changes; the first bench changes its own as before.
    qint64 own = 0;
    QVERIFY(second.Save(changed, own));
    // The first call put an id into own, so this one replaces what it stored, and two entries are
    // expected below, not three.
    QVERIFY(second.Save(changed, own));
    QVERIFY2(first.Save(changed, id), qPrintable(first.LastError()));
    const std::vector<THistoryEntry> entries = first.Verifications();
    QCOMPARE(entries.size(), std::size_t(2));
    // Both start at the same time, so the one saved as new later comes first. The first bench
    // replaced its own after that, but kept the id, so it did not move to the front.
    QCOMPARE(entries[0].Bench, std::string("Стенд 2"));
    QCOMPARE(entries[0].Operator, std::string("Петров П. П."));
    QCOMPARE(entries[1].Bench, std::string("Стенд 1"));
}

// A file dialog that shows the history's folder opens and reads each file to tell its type,
// and closing that handle drops every lock this program's SQLite holds on the file. A program
// that kept its connection between calls was then taken by the other for gone: the other
// deleted the journal it still wrote to, and its saves were lost to everyone else. Two
// programs here save and read in turn around such a look at the folder; in the end the file
// holds every verification and SQLite's full check finds nothing.
void THistoryDatabaseTest::aFolderReadInThisProgramKeepsTheFileShared() {
    HISTORY_FILE_ONLY();
    const QString path = File(QStringLiteral("shared-folder.sqlite"));
    // Does what a file dialog does: opens the database, its journal and its shared index, reads a
    // few bytes and closes them. The closing is what matters, since POSIX drops a process's locks
    // on a file when any of its handles to it closes. A file that is not there is passed over.
    const auto lookAtTheFolder = [&path] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile file(path + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly))
                file.read(64);
        }
    };
    // On a failure the error text takes the place of the lines, so the comparison fails with the
    // reason printed.
    const auto listed = [&path] {
        const THelperRun r = Helper({QStringLiteral("list"), path});
        return r.ExitCode == 0 ? r.Lines : QStringList{r.Err};
    };
    // Held by pointer so that the object can be ended in the middle of the test, before the last
    // check.
    auto db = std::make_unique<THistoryDatabase>(path);
    QVERIFY(db->Open());
    qint64 id = 0;
    QVERIFY(db->Save(HistorySample::Verification("W1", Start), id));
    lookAtTheFolder();
    QCOMPARE(listed(), QStringList{"W1"});
    QVERIFY(db->Save(HistorySample::Verification("W2", Start + 1), id = 0));
    lookAtTheFolder();
    QCOMPARE(listed(), (QStringList{"W2", "W1"}));
    // The other program writes between two saves of this one, after a look that could have dropped
    // this program's locks. If it took this program for gone, W3 below would be lost to others.
    const THelperRun saved = Helper({QStringLiteral("save"), path, QStringLiteral("O"), "1"});
    QVERIFY2(saved.ExitCode == 0, qPrintable(saved.Err));
    lookAtTheFolder();
    QVERIFY(db->Save(HistorySample::Verification("W3", Start + 2), id = 0));
    QCOMPARE(listed(), (QStringList{"W3", "W2", "O0", "W1"})); // O0 started with W1, saved later
    db.reset();                                                // this program ends
    const THelperRun check = Helper({QStringLiteral("check"), path});
    // W1, W2, O0 and W3 make four. The count comes from the other program after this one has
    // closed, so it is what the file holds.
    QCOMPARE(check.Lines, (QStringList{"ok", "verifications 4"}));
}

// Opening to read makes, moves, migrates and writes nothing, whatever is at the path. (A reader
// of a WAL file may leave SQLite's shared index and an empty journal beside it, as SQLite's
// readers do where they may: the next writer takes them over.)
void THistoryDatabaseTest::readingChangesNothing_data() {
    // The same kinds of file as in malformedFiles, but with other outcomes: a damaged file is
    // reported as Damaged and stays where it is instead of being moved aside, and a missing file
    // or folder is NotFound instead of being made. verifications is the number that the list must
    // hold.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<THistoryStatus>("status");
    QTest::addColumn<int>("verifications");
    QTest::addColumn<QString>("errorHolds");
    QTest::newRow("a history") << "good" << true << THistoryStatus::Ok << 2 << "";
    QTest::newRow("no file") << "missing" << false << THistoryStatus::NotFound << 0
                             << "there is no history at";
    QTest::newRow("no folder") << "missing folder" << false << THistoryStatus::NotFound << 0
                               << "there is no history at";
    QTest::newRow("an empty file") << "empty" << true << THistoryStatus::Ok << 0 << "";
    QTest::newRow("random bytes") << "random" << false << THistoryStatus::Damaged << 0
                                  << "not an SQLite database";
    QTest::newRow("a damaged page")
        << "damaged" << false << THistoryStatus::Damaged << 0 << "left as it is";
    QTest::newRow("another program's database, no version")
        << "foreign" << false << THistoryStatus::OpenFailed << 0 << "another program";
    QTest::newRow("another program's database numbered version 2")
        << "foreign 2" << false << THistoryStatus::OpenFailed << 0 << "another program";
    QTest::newRow("a newer schema") << "newer" << false << THistoryStatus::NewerSchema << 0 << "99";
    // Opening for writing would bring this file forward; a reader has to understand the old tables
    // as they stand.
    QTest::newRow("the first schema, not migrated")
        << "version 1" << true << THistoryStatus::Ok << 1 << "";
    QTest::newRow("a folder at the path")
        << "folder" << false << THistoryStatus::OpenFailed << 0 << "folder";
}

void THistoryDatabaseTest::readingChangesNothing() {
    HISTORY_FILE_ONLY();
    QFETCH(QString, kind);
    QFETCH(bool, opens);
    QFETCH(THistoryStatus, status);
    QFETCH(int, verifications);
    QFETCH(QString, errorHolds);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    // Empties the journal into the main file, so the bytes damaged below are those that a reader
    // would use.
    const auto checkpointed = [&path] {
        TRawFile raw(path);
        raw.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };
    if (kind == QLatin1String("good") || kind == QLatin1String("damaged")) {
        THistoryDatabase db(path);
        qint64 a = 0, b = 0;
        QVERIFY(db.Open() && db.Save(HistorySample::Verification("1", Start, 21), a) &&
                db.Save(HistorySample::Verification("2", Start, 21), b));
        checkpointed();
        if (kind == QLatin1String("damaged")) {
            QByteArray bytes = ReadAll(path);
            // The same damage as in malformedFiles: the first page stays good, so the file still
            // passes for an SQLite database at a first look.
            for (int i = 4096; i < 3 * 4096; ++i)
                bytes[i] = char(0xA5 ^ (i & 0xff));
            QVERIFY(WriteAll(path, bytes));
        }
    } else if (kind == QLatin1String("missing folder")) {
        path = dir.filePath(QStringLiteral("no/such/history.sqlite"));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(WriteAll(path, QByteArray()));
    } else if (kind == QLatin1String("random")) {
        QVERIFY(WriteAll(path, QByteArray(8192, 'x')));
    } else if (kind == QLatin1String("foreign") || kind == QLatin1String("foreign 2")) {
        TRawFile raw(path);
        QVERIFY(raw.Exec(QStringLiteral("CREATE TABLE modules (name TEXT)")));
        QVERIFY(raw.Exec(QStringLiteral("INSERT INTO modules VALUES ('keep me')")));
        // A version number that the program could have written is not enough: the tables under it
        // have to be those of a history.
        if (kind == QLatin1String("foreign 2"))
            QVERIFY(raw.Exec(QStringLiteral("PRAGMA user_version = 2")));
    } else if (kind == QLatin1String("newer")) {
        TRawFile raw(path);
        QVERIFY(raw.Exec(QStringLiteral("CREATE TABLE future (x)")));
        QVERIFY(raw.Exec(QStringLiteral("PRAGMA user_version = 99")));
    } else if (kind == QLatin1String("version 1")) {
        QVERIFY(MakeVersion1File(path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    // Taken after the preparing connections have closed, so that files which they make or remove
    // are not laid to the reader's account.
    const QMap<QString, QByteArray> before = FolderContents(dir.path());
    THistoryDatabase db(path);
    QCOMPARE(db.OpenForReading(), opens);
    QCOMPARE(db.IsOpen(), opens);
    QCOMPARE(db.LastStatus(), status);
    QVERIFY2(db.LastError().contains(errorHolds), qPrintable(db.LastError()));
    if (opens) {
        std::vector<THistoryEntry> entries;
        // This form of the list returns whether it worked, so an empty result in the row of the
        // empty file is known to be a true answer and not a failed query.
        QVERIFY2(db.Verifications({}, entries), qPrintable(db.LastError()));
        QCOMPARE(int(entries.size()), verifications);
        for (const THistoryEntry& e : entries) {
            TVerification v;
            QVERIFY2(db.Load(e.Id, v), qPrintable(db.LastError()));
            QVERIFY(v.AsFound);
        }
        std::vector<THistoryModule> modules;
        QVERIFY(db.Modules(modules));
        qint64 id = 0;
        // Refused for each kind that opens, also where the file permissions would allow writing:
        // the way of opening decides.
        QVERIFY(!db.Save(HistorySample::Verification("3", Start), id));
        QCOMPARE(db.LastStatus(), THistoryStatus::ReadOnly);
    }
    QMap<QString, QByteArray> after = FolderContents(dir.path());
    // The journal and the index are overlooked under two conditions: there was no journal before,
    // and the one now there is empty. A journal with content would mean that something was
    // written, so it stays in the comparison and fails it.
    if (!before.contains(QStringLiteral("history.sqlite-wal")) &&
        after.value(QStringLiteral("history.sqlite-wal")).isEmpty()) {
        after.remove(QStringLiteral("history.sqlite-wal"));
        after.remove(QStringLiteral("history.sqlite-shm"));
    }
    QCOMPARE(after, before);
}

// Another program in the middle of its save holds the write lock: reading goes on beside it,
// at once, and sees what was committed.
void THistoryDatabaseTest::readingBesideAWriterThatHoldsTheLock() {
    const QString path = Location(QStringLiteral("held.sqlite"));
    {
        THistoryDatabase db(path);
        qint64 id = 0;
        QVERIFY(db.Open() && db.Save(HistorySample::Verification("1", Start), id));
    }
    TRawFile other(path);
    QVERIFY(other.BeginWrite());
    // Deletes the points without committing. A reader that saw this would get runs without their
    // points.
    QVERIFY(other.Exec(QStringLiteral("DELETE FROM points")));
    THistoryDatabase reader(path);
    // With no time to wait, any need for the writer's lock would show as a failure instead of a
    // delay.
    reader.SetBusyTimeout(0);
    QVERIFY2(reader.OpenForReading(), qPrintable(reader.LastError()));
    std::vector<THistoryEntry> entries;
    QVERIFY2(reader.Verifications({}, entries), qPrintable(reader.LastError()));
    QCOMPARE(entries.size(), std::size_t(1));
    TVerification v;
    QVERIFY2(reader.Load(entries[0].Id, v), qPrintable(reader.LastError()));
    // All nine points are there although the other connection has deleted them: the reader sees
    // the last commit.
    QCOMPARE(v.AsFound->Points().size(), std::size_t(9));
    QVERIFY(other.Exec(QStringLiteral("ROLLBACK")));
}

// A query that fails says so; it never passes for an empty history.
void THistoryDatabaseTest::failedQueriesAreNoEmptyLists() {
    const QString path = Location(QStringLiteral("query-fails.sqlite"));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    qint64 id = 0;
    QVERIFY(db.Save(HistorySample::Verification("1", Start), id));
    {
        TRawFile raw(path);
        // The rename comes from a second connection while db stays open, so the failure appears in
        // the queries and not in Open.
        QVERIFY(raw.Exec(QStringLiteral("ALTER TABLE runs RENAME TO gone")));
    }
    // One entry stands in the list beforehand. If a failed query cleared the list, the caller
    // would take it for an empty history.
    std::vector<THistoryEntry> entries{THistoryEntry()};
    QVERIFY(!db.Verifications({}, entries));
    QCOMPARE(entries.size(), std::size_t(1)); // untouched
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    QVERIFY2(db.LastError().contains(QStringLiteral("runs")), qPrintable(db.LastError()));
    std::vector<THistoryModule> modules;
    {
        TRawFile raw(path);
        QVERIFY(raw.Exec(QStringLiteral("ALTER TABLE gone RENAME TO runs")));
        // The table of runs is put back first, so the next failure can come from the renamed
        // column alone.
        QVERIFY(raw.Exec(QStringLiteral("ALTER TABLE modules RENAME COLUMN serial TO s")));
    }
    QVERIFY(!db.Modules(modules));
    QVERIFY(!db.LastError().isEmpty());
    // The form that returns the list has nothing but an empty one to give on a failure, so its
    // caller has to look at LastStatus to tell the two apart.
    QVERIFY(db.Verifications().empty());
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
}

void THistoryDatabaseTest::storedTimesOutsideTheYears_data() {
    QTest::addColumn<QString>("sql"); // %1: the verification to spoil
    QTest::addColumn<bool>("listed");
    // The two-argument arg fills both marks in one pass, so "%1" put in for %1 stays a mark for
    // later: the first row becomes "SET started = 0 WHERE id = %1", and the test fills in the id
    // when it knows it.
    const QString start = QStringLiteral("UPDATE verifications SET started = %2 WHERE id = %1");
    QTest::newRow("a start on 30 December 1899") << start.arg("%1", "0") << false;
    // Times are days counted from 30 December 1899, so 2 is the start of 1900 and 1.99 is a
    // quarter of an hour before it.
    QTest::newRow("a start before 1900") << start.arg("%1", "1.99") << false;
    // Day 2958465 is 31 December 9999, so this is the first moment past the last year allowed.
    QTest::newRow("a start in the year 10000") << start.arg("%1", "2958466") << false;
    QTest::newRow("a start far beyond") << start.arg("%1", "1e15") << false;
    QTest::newRow("a negative start") << start.arg("%1", "-693594") << false;
    // SQLite keeps a text in a REAL column when it cannot be turned into a number, so such a row
    // can exist in a file.
    QTest::newRow("a start that is text") << start.arg("%1", "'soon'") << false;
    // The lists do not use the times of points, so they still work here; Load reads them and has
    // to refuse.
    QTest::newRow("a point's time in the year 10000")
        << QStringLiteral("UPDATE points SET time = 2958466.5 WHERE position = 1 AND run_id IN"
                          " (SELECT id FROM runs WHERE verification_id = %1)")
        << true;
}

// Times outside the years 1900 to 9999 are no times of this program: refused when read, with
// the verification named, and left in the file.
void THistoryDatabaseTest::storedTimesOutsideTheYears() {
    QFETCH(QString, sql);
    QFETCH(bool, listed);
    const QString path = Location(QStringLiteral("times-%1.sqlite").arg(QTest::currentDataTag()));
    THistoryDatabase db(path);
    QVERIFY(db.Open());
    // Two verifications of which one is spoiled, to see how far the refusal reaches.
    qint64 good = 0, bad = 0;
    QVERIFY(db.Save(HistorySample::Verification("1", Start), good));
    QVERIFY(db.Save(HistorySample::Verification("2", Start), bad));
    {
        TRawFile raw(path);
        // A server's column takes no text for a number.
        if (raw.Server() && sql.contains(QLatin1Char('\'')))
            QSKIP("a server's double column refuses a text; nothing to read back");
        QVERIFY(raw.Exec(sql.arg(bad)));
    }
    std::vector<THistoryEntry> entries;
    // One bad start fails the whole list, and the list of modules too, since that gives the latest
    // start of each. An entry is not left out in silence.
    QCOMPARE(db.Verifications({}, entries), listed);
    std::vector<THistoryModule> modules;
    QCOMPARE(db.Modules(modules), listed);
    if (!listed)
        QVERIFY2(db.LastError().contains(QStringLiteral("1900 to 9999")),
                 qPrintable(db.LastError()));
    TVerification v;
    QVERIFY(!db.Load(bad, v));
    QVERIFY2(db.LastError().contains(QString::number(bad)) &&
                 db.LastError().contains(QStringLiteral("1900 to 9999")),
             qPrintable(db.LastError()));
    // The good neighbour can still be loaded by its id, even when the lists fail.
    QVERIFY(db.Load(good, v));
    TRawFile raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT COUNT(*) FROM verifications")).toInt(), 2);
}

// A read that fails once, or bytes that come back wrong once, say nothing about the file: it
// stays where it is, untouched, and opens when the fault has passed. Only a file that fails
// its check again on a fresh connection is moved aside.
void THistoryDatabaseTest::passingFaultsLeaveTheFileAlone_data() {
    // Settings for the fault library. As the rows use them, READ names what goes wrong, READ_SKIP
    // how many reads pass before it and READ_COUNT how many are hit; without a count the fault
    // stays for the whole of Open.
    QTest::addColumn<QByteArrayList>("fault");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<THistoryStatus>("status");
    QTest::addColumn<QString>("errorHolds");
    QTest::newRow("EIO reading the first bytes")
        << QByteArrayList{"BAROSKAN_FAULT_READ=EIO", "BAROSKAN_FAULT_READ_COUNT=1"} << false
        << THistoryStatus::OpenFailed << "left as it is";
    // The very first read passes and a single one after it fails. The file is checked again and
    // opens, while the row above fails at the first bytes and ends with a closed history.
    QTest::newRow("EIO once in the check")
        << QByteArrayList{"BAROSKAN_FAULT_READ=EIO", "BAROSKAN_FAULT_READ_SKIP=1",
                          "BAROSKAN_FAULT_READ_COUNT=1"}
        << true << THistoryStatus::Ok << "";
    QTest::newRow("EIO all along") << QByteArrayList{"BAROSKAN_FAULT_READ=EIO"} << false
                                   << THistoryStatus::OpenFailed << "left as it is";
    QTest::newRow("EIO in every read after the first bytes")
        << QByteArrayList{"BAROSKAN_FAULT_READ=EIO", "BAROSKAN_FAULT_READ_SKIP=1"} << false
        << THistoryStatus::OpenFailed << "left as it is";
    // Wrong bytes without an error from the system look just like damage. The second check reads
    // the right ones, so the file must not have been moved aside by then.
    QTest::newRow("the first page garbled once")
        << QByteArrayList{"BAROSKAN_FAULT_READ=GARBLE", "BAROSKAN_FAULT_READ_SKIP=1",
                          "BAROSKAN_FAULT_READ_COUNT=2"}
        << true << THistoryStatus::Ok << "";
}

void THistoryDatabaseTest::passingFaultsLeaveTheFileAlone() {
    HISTORY_FILE_ONLY();
    QFETCH(QByteArrayList, fault);
    QFETCH(bool, opens);
    QFETCH(THistoryStatus, status);
    QFETCH(QString, errorHolds);
    if (!TFault::Available())
        QSKIP("the fault injection library is not preloaded into this test");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        // Made and closed before any fault is set, so the file on disk is known to be whole.
        THistoryDatabase db(path);
        qint64 a = 0, b = 0;
        QVERIFY(db.Open() && db.Save(HistorySample::Verification("1", Start, 21), a) &&
                db.Save(HistorySample::Verification("2", Start, 21), b));
    }
    const QMap<QString, QByteArray> before = FolderContents(dir.path());
    THistoryDatabase db(path);
    bool opened = false;
    {
        // Lives for this block, so the fault covers Open and nothing of the comparisons or the
        // second Open below.
        const TFault injected(path, fault);
        opened = db.Open();
    }
    QCOMPARE(opened, opens);
    QCOMPARE(db.LastStatus(), status);
    QVERIFY2(db.LastError().contains(errorHolds), qPrintable(db.LastError()));
    QVERIFY(db.MovedAsidePath().isEmpty());
    // Compared just where Open failed: an open history may have SQLite's own files beside it.
    if (!opens)
        QCOMPARE(FolderContents(dir.path()), before);
    // The same object is opened again, so a failed Open must leave it fit for another try.
    QVERIFY(db.Open());
    QCOMPARE(db.LastStatus(), THistoryStatus::Ok);
    QCOMPARE(db.Verifications().size(), std::size_t(2));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}), QStringList());
}

// A damaged file is moved aside, and no new one can be made in its place (a full disk): the
// message says where the old bytes went and when, not only that the disk is full.
void THistoryDatabaseTest::movedAsideWhereNoNewFileCanBeMade() {
    HISTORY_FILE_ONLY();
    if (!TFault::Available())
        QSKIP("the fault injection library is not preloaded into this test");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QVERIFY(WriteAll(path, QByteArray(8192, 'x')));
    THistoryDatabase db(path);
    bool opened = false;
    {
        // Set on the folder instead of the file, since the new history and the files beside it
        // have other names or do not exist yet. Moving the old file aside is a rename and writes
        // no content, so it still works when writes fail.
        const TFault full(dir.path(), {"BAROSKAN_FAULT_WRITE=ENOSPC"});
        opened = db.Open();
    }
    QVERIFY(!opened);
    QCOMPARE(db.LastStatus(), THistoryStatus::OpenFailed);
    // The path is known although Open failed. Without it the caller could not tell where the old
    // bytes went, as there is no file at the usual path any more.
    const QString moved = db.MovedAsidePath();
    QVERIFY(moved.startsWith(path + QStringLiteral(".corrupt-")));
    QCOMPARE(ReadAll(moved), QByteArray(8192, 'x'));
    QVERIFY2(db.LastError().contains(QStringLiteral("moved aside to ") + moved + " at ") &&
                 db.LastError().contains(QStringLiteral("no new history")),
             qPrintable(db.LastError()));
}

// The file is opened by a URI that names its mode: whatever its folder's name holds, the path
// stays a path (a "?mode=rwc" in a name must not let a reader make a file).
void THistoryDatabaseTest::pathsThatLookLikeURIs_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("blanks") << "Мои документы/история поверок";
    // Put into a URI as it is, the question mark would end the path: the file would be "a" and the
    // rest would be settings.
    QTest::newRow("a query") << "a?mode=rwc&immutable=1";
    // In a URI a "#" starts a fragment, which would cut the path off after "b".
    QTest::newRow("a fragment") << "b#x";
    // Shows that percent signs are escaped as well. Decoded once too often, the name would become
    // "c?mode=rwc" with a blank at the end, another folder.
    QTest::newRow("percent signs") << "c%3Fmode%3Drwc%20";
    QTest::newRow("a scheme") << "file:d";
}

void THistoryDatabaseTest::pathsThatLookLikeURIs() {
    HISTORY_FILE_ONLY();
    QFETCH(QString, folder);
    QTemporaryDir dir;
    // The folder is made beforehand, so a file in the wrong place is the fault of how the path was
    // read and not of a missing folder.
    QVERIFY(QDir(dir.path()).mkpath(folder));
    const QString path = QDir(dir.path()).filePath(folder + QStringLiteral("/h.sqlite"));
    qint64 id = 0;
    {
        THistoryDatabase db(path);
        QVERIFY2(db.Open(), qPrintable(db.LastError()));
        QVERIFY2(db.Save(HistorySample::Verification("1", Start), id), qPrintable(db.LastError()));
    }
    THistoryDatabase reader(path);
    QVERIFY2(reader.OpenForReading(), qPrintable(reader.LastError()));
    TVerification v;
    QVERIFY2(reader.Load(id, v), qPrintable(reader.LastError()));
    // Nothing anywhere but the one file (and SQLite's files beside it).
    QStringList made;
    // Searches the whole tree, since a path cut short would put its file higher up, such as one
    // called "a" beside the folder meant.
    for (QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        made << QDir(dir.path()).relativeFilePath(it.next());
    made.sort();
    // Exactly one database, under its full name. The loop below lets other files pass if their
    // names go on from it, as those of the journal and the index do.
    QCOMPARE(made.filter(QRegularExpression("h\\.sqlite$")), QStringList{folder + "/h.sqlite"});
    for (const QString& name : made)
        QVERIFY2(name.startsWith(folder + "/h.sqlite"), qPrintable(name));
    // The reader is sent to a name that is not there in the same folder. If a "mode=rwc" from the
    // folder's name took effect, the file would be made and the opening would succeed.
    THistoryDatabase missing(QDir(dir.path()).filePath(folder + QStringLiteral("/none.sqlite")));
    QVERIFY(!missing.OpenForReading());
    QCOMPARE(missing.LastStatus(), THistoryStatus::NotFound);
    QVERIFY(!QFileInfo::exists(missing.Path()));
}

// Makes a QCoreApplication without a GUI, so the tests run where there is no display. The moc file
// has to be included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(THistoryDatabaseTest)
#include "tst_historydatabase.moc"
