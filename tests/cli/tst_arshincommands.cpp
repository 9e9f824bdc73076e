// baroskan-cli's commands of the record: standards (list, add), verify's options for the record's
// facts and how they join the settings and the register (a standard past its date refused),
// and arshin-export on history files of the test's, its files validated with xmllint.

#include "cli/ArshinExportCommand.h"
#include "cli/StandardsCommand.h"
#include "cli/VerifyAdminOptions.h"
#include "cli/VerifyCommand.h"
#include "export/ArshinSample.h"
#include "history/HistoryDatabase.h"
#include "props/PropertiesManager.h"
#include "support/JsonLines.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>

using namespace arshin_sample;
using TOptionList = std::vector<std::pair<std::string, std::string>>;

namespace {

// Pairs up a flat list: the name stands at an even position and its value right after it, so
// {"out", "x", "id", "3"} becomes (out, x), (id, 3). Repeated names stay as separate pairs in the
// given order, which the tests of options given twice need. A flag is written with an empty value,
// as in {"again", ""}, because the loop drops a last name that has no partner.
TOptionList Options(const QStringList& flat) {
    TOptionList list;
    for (int i = 0; i + 1 < flat.size(); i += 2)
        list.emplace_back(flat[i].toStdString(), flat[i + 1].toStdString());
    return list;
}

// Goes through UTF-8, the encoding toStdString gives, so Cyrillic arguments reach the parsers as
// multi-byte text.
std::vector<std::string> Arguments(const QStringList& given) {
    std::vector<std::string> list;
    for (const QString& a : given)
        list.push_back(a.toStdString());
    return list;
}

// Builds what the parser would hand to a command and fills in three fields only. The tests that
// run commands therefore don't depend on ParseCliArguments, which commandLine checks by itself.
TCliOptions Command(const std::string& command, const QStringList& arguments,
                    const QStringList& options) {
    TCliOptions o;
    o.Command = command;
    o.CommandArguments = Arguments(arguments);
    o.CommandOptions = Options(options);
    return o;
}

// A fixed day in place of the clock's, so the results don't change with time. It is the boundary
// the dates below are set around: a standard valid until 2026-12-15 still counts on this day, one
// until 2026-12-14 does not.
const TCalendarDate Today = Date(2026, 12, 15);

// Searches PATH and gives an empty string when the tool is not found; initTestCase decides by that
// whether the tests can run.
QString Xmllint() {
    return QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

// Returns xmllint's own exit code, 0 when the file fits the schema. A tool that does not start,
// runs longer than a minute or crashes gives -1, so it cannot pass for a valid file.
int Validate(const QString& file) {
    QProcess p;
    // The schema's path is joined by the preprocessor from adjacent literals, so
    // BAROSKAN_ARSHIN_DATA has to be defined by the build as a quoted string.
    p.start(Xmllint(), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                        QStringLiteral(BAROSKAN_ARSHIN_DATA "/arshin-import.xsd"), file});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// What one command run in-process left behind. The two streams are kept apart because the tests
// read Out as JSON lines and search Err for messages.
struct TRun {
    // Differs from the codes the tests expect of a command that ran.
    int Code = -1;
    std::string Out, Err;
};

} // namespace

// Lets a date travel through a test table: addColumn and QFETCH in
// verifyRefusesAStandardPastItsDate need the type known to Qt's meta-type system. The macro has to
// stand outside any namespace and before that use.
Q_DECLARE_METATYPE(TCalendarDate)

class TestArshinCommands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the others and then runs the tests in the order they are
    // declared. A slot ending in _data fills the table for the test of the same name, which then
    // runs once for each row.
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void standardsOptions_data();
    void standardsOptions();
    void standardsListedAndAdded();
    void standardsOfAHistoryThatCannotBeOpened();
    void verifyAdminOptions_data();
    void verifyAdminOptions();
    void verifyAdminFromSettingsAndRegister();
    void verifyRefusesAStandardPastItsDate_data();
    void verifyRefusesAStandardPastItsDate();
    void exportOptions_data();
    void exportOptions();
    void exportWritesValidFilesOnce();
    void exportOfLackingVerifications();
    void exportSplitsAtMaxBytes();
    void exportOfChosenIds();

private:
    // Runs the command on the history FHistory names, so a test sets that path first.
    TRun Standards(const QStringList& arguments, const QStringList& options);
    TRun Export(const QStringList& options);
    // One folder for the whole class, deleted with the object. The tests share it, so each picks
    // file and folder names of its own; a reused name would bring in another test's records.
    QTemporaryDir FDir;
    // The history the next Standards or Export call works on. A test that leaves it alone would
    // work on the file of the test before it.
    QString FHistory;
    int FRuns = 0;
};

// A skip or a failure here stops the whole class, including the tests that do not call xmllint.
void TestArshinCommands::initTestCase() {
    QVERIFY(FDir.isValid());
    if (Xmllint().isEmpty()) {
        // On a developer's machine a missing tool only skips the tests. Where CI is set it is a
        // failure, because a skipped run there could be taken for a passed one. An empty CI
        // variable counts as not set.
        if (qEnvironmentVariableIsEmpty("CI"))
            QSKIP("xmllint (libxml2-utils) missing");
        QFAIL("xmllint (libxml2-utils) missing under CI");
    }
}

// Hands Today to the command, which is what makes the "valid" field of the printed standards
// predictable.
TRun TestArshinCommands::Standards(const QStringList& arguments, const QStringList& options) {
    std::ostringstream out, err;
    TRun run;
    run.Code = RunStandardsCommand(Command("standards", arguments, options), FHistory, Today, out,
                                   err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// Passes a fixed moment instead of the clock's. Times count in days, so Start + 5 is five days
// after the first sample and later than the samples saved here, which go no further than Start +
// 2.
TRun TestArshinCommands::Export(const QStringList& options) {
    std::ostringstream out, err;
    TRun run;
    run.Code = RunArshinExportCommand(Command("arshin-export", {}, options), FHistory,
                                      HistorySample::Start + 5, out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// The "options" column holds how many options the command receives, not their text. Rows with an
// error fill the remaining columns only to complete the row, since commandLine stops after
// comparing the error.
void TestArshinCommands::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("renders");
    QTest::newRow("standards") << QStringList{"standards"} << "" << QStringList{} << 0 << false;
    // "add" is an argument of the command while --name and --category are options with their
    // values, which makes one argument and two options.
    QTest::newRow("standards add")
        << QStringList{"standards", "add", "--name", "Барометр", "--category", "type"} << ""
        << QStringList{"add"} << 2 << false;
    // Four options: id, again, id and out. --again takes no value, so the --id after it has to be
    // read as an option of its own, and both IDs are kept.
    QTest::newRow("arshin-export, ids and again")
        << QStringList{"arshin-export", "--id", "3", "--again", "--id", "5", "--out", "x"} << ""
        << QStringList{} << 4 << true;
    QTest::newRow("arshin-export takes no argument")
        << QStringList{"arshin-export", "3"} << "unexpected argument '3'" << QStringList{} << 0
        << true;
    // A flag refuses a value joined to it with "=", instead of dropping the value without a word.
    QTest::newRow("again takes no value")
        << QStringList{"arshin-export", "--again=yes"} << "option --again takes no value"
        << QStringList{} << 0 << true;
}

// Compares the whole error text, not only its start as the option tests below do.
void TestArshinCommands::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const TCliParseResult r = ParseCliArguments(Arguments(args));
    QCOMPARE(QString::fromStdString(r.Error), error);
    // After a parse that failed as expected, the parsed options say nothing worth comparing.
    if (!error.isEmpty())
        return;
    QFETCH(QStringList, arguments);
    QCOMPARE(r.Options.CommandArguments, Arguments(arguments));
    // QTEST compares with the named column of the current row, so it needs no QFETCH before it.
    QTEST(int(r.Options.CommandOptions.size()), "options");
    QTEST(CliRendersProtocol(r.Options), "renders");
}

// Each refused row changes one thing in an accepted set, so the message it gets can come from that
// change alone.
void TestArshinCommands::standardsOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("message"); // empty: accepted
    // The rows below edit this list by position: the value of name is at 1, category and its value
    // at 4 and 5, the number at 7, serial and its value at 8 and 9, the date at 13. Moving a pair
    // here means changing those indices.
    const QStringList complete = {"name",        "Барометр",       "type",        "БАММ-1",
                                  "category",    "type",           "number",      "5738-76",
                                  "serial",      "Б-1021",         "certificate", "С-МА/77",
                                  "valid-until", "2027-06-19"};
    QTest::newRow("the list") << QStringList{} << QStringList{} << "";
    QTest::newRow("add") << QStringList{"add"} << complete << "";
    // The category decides whether a serial number is required: "standard" is accepted without
    // one, while the same gap under "type" is refused further down.
    QTest::newRow("add, a standard of a unit without serial")
        << QStringList{"add"}
        << QStringList{"name", "Эталон", "type", "ЭД-2", "category", "standard", "number",
                       "3.2.ВЮМ.0023.2019", "certificate", "С-1", "valid-until", "2027-01-31"}
        << "";
    QTest::newRow("the list with an option") << QStringList{} << QStringList{"name", "x"}
                                             << "standards lists the register without options";
    QTest::newRow("another argument") << QStringList{"remove"} << QStringList{}
                                      << "standards takes nothing (the list) or 'add'";
    QTest::newRow("two arguments") << QStringList{"add", "add"} << complete
                                   << "standards takes nothing (the list) or 'add'";
    QStringList noCategory = complete;
    // Takes out the name and its value together. Removing one of them would shift the rest, and
    // Options would pair values with the wrong names.
    noCategory.remove(4, 2);
    QTest::newRow("no category") << QStringList{"add"} << noCategory
                                 << "standards add needs --category";
    QStringList badCategory = complete;
    badCategory[5] = "etalon";
    QTest::newRow("unknown category") << QStringList{"add"} << badCategory
                                      << "--category must be standard";
    QStringList badDate = complete;
    badDate[13] = "19.06.2027";
    QTest::newRow("Russian date") << QStringList{"add"} << badDate
                                  << "--valid-until must be a date YYYY-MM-DD";
    QStringList noSuchDay = complete;
    // The form is right but 2027 is not a leap year, so the date has to be checked against the
    // calendar and not only for its digits and hyphens.
    noSuchDay[13] = "2027-02-29";
    QTest::newRow("no such day") << QStringList{"add"} << noSuchDay
                                 << "--valid-until must be a date YYYY-MM-DD";
    QStringList noSerial = complete;
    // Positions 8 and 9 are serial and its value. The option parser itself has nothing against the
    // gap; the message comes from the check of the standard as a whole, hence its different
    // beginning.
    noSerial.remove(8, 2);
    QTest::newRow("type without serial") << QStringList{"add"} << noSerial
                                         << "the standard is not added: Не указан заводской номер";
    QStringList latin = complete;
    // The category has to change along with the number, since the number in the next line is one
    // of an instrument used as a standard.
    latin[5] = "instrument";
    // The P after the 3 is a Latin letter. standardsListedAndAdded gives the same number with the
    // Cyrillic letter of the same look and has it accepted.
    latin[7] = "60661.15.3P.00535679";
    QTest::newRow("Latin rank")
        << QStringList{"add"} << latin
        << "the standard is not added: В номере СИ, применяемого в качестве эталона";
    QStringList twice = complete;
    // The second value differs from the first, so neither "the first wins" nor "the last wins"
    // would do: the repetition itself is the mistake.
    twice << "name"
          << "again";
    QTest::newRow("twice") << QStringList{"add"} << twice << "--name is given more than once";
    QStringList broken = complete;
    // A value is held to one line, so a line feed within a word is refused although the text is
    // valid UTF-8.
    broken[1] = "Баро\nметр";
    QTest::newRow("line break") << QStringList{"add"} << broken
                                << "--name must be one line of UTF-8 text";
    QStringList foreign = complete;
    // The required options are all there, so the refusal can only be about the extra name.
    foreign << "owner"
            << "x";
    QTest::newRow("unknown option") << QStringList{"add"} << foreign
                                    << "standards add has no option --owner";
}

// An empty message in the row means the options are accepted; otherwise the message is the start
// of the expected error, which leaves the rest of its wording free.
void TestArshinCommands::standardsOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, given);
    QFETCH(QString, message);
    TStandardsOptions o;
    std::string error;
    const bool ok = ParseStandardsOptions(Arguments(arguments), Options(given), o, error);
    QCOMPARE(ok, message.isEmpty());
    if (!ok)
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
}

// Walks one register through its life: an empty list, two entries, a refused third. The steps
// build on each other and cannot be reordered.
void TestArshinCommands::standardsListedAndAdded() {
    FHistory = FDir.filePath(QStringLiteral("standards.sqlite"));
    TRun run = Standards({}, {});
    QCOMPARE(run.Code, int(ceOk));
    // A register with nothing in it is a success with no output, not an error.
    QCOMPARE(run.Out, std::string());
    // The date is one day before Today. Adding such a standard is allowed and only marks it as not
    // valid; it is ApplyVerifyAdmin that refuses to use it in a verification.
    run = Standards({"add"}, {"name", "Калибратор давления", "type", "КД-1", "category",
                              "instrument", "number", "60661.15.3Р.00535679", "serial", "К-778",
                              "rank", "3 разряд", "certificate", "С-ГП/123", "valid-until",
                              "2026-12-14"});
    QCOMPARE(run.Code, int(ceOk));
    QList<QJsonObject> lines = JsonLines(run.Out);
    // Adding prints the entry it made as one JSON line, in which the caller finds the new ID.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0]["id"].toInt(), 1);
    QCOMPARE(lines[0]["category"].toString(), QStringLiteral("instrument"));
    // Past its date on the day.
    QCOMPARE(lines[0]["valid"].toBool(), false);
    run = Standards({"add"}, {"name", "Барометр", "type", "БАММ-1", "category", "type", "number",
                              "5738-76", "serial", "Б-1021", "certificate", "С-МА/77",
                              "valid-until", "2027-06-19"});
    QCOMPARE(run.Code, int(ceOk));
    run = Standards({}, {});
    QCOMPARE(run.Code, int(ceOk));
    lines = JsonLines(run.Out);
    QCOMPARE(lines.size(), 2);
    // The barometer was added second and is listed first, so the list does not follow the order of
    // adding. The checks read the lines by position and depend on this.
    QCOMPARE(lines[0]["name"].toString(), QStringLiteral("Барометр"));
    QCOMPARE(lines[0]["number"].toString(), QStringLiteral("5738-76"));
    QCOMPARE(lines[0]["serial"].toString(), QStringLiteral("Б-1021"));
    QCOMPARE(lines[0]["certificate"].toString(), QStringLiteral("С-МА/77"));
    QCOMPARE(lines[0]["validUntil"].toString(), QStringLiteral("2027-06-19"));
    // 2027-06-19 lies after Today, against the 2026-12-14 of the first entry.
    QCOMPARE(lines[0]["valid"].toBool(), true);
    QCOMPARE(lines[1]["rank"].toString(), QStringLiteral("3 разряд"));
    // A refused entry changes nothing.
    run = Standards({"add"}, {"name", "Барометр", "category", "type"});
    // The entry lacks its number, certificate and date, among others, and is refused as a usage
    // error.
    QCOMPARE(run.Code, int(ceUsage));
    QCOMPARE(JsonLines(Standards({}, {}).Out).size(), 2);
}

// A folder exists but cannot be opened as a database file, which gives the failure without
// changing any permissions.
void TestArshinCommands::standardsOfAHistoryThatCannotBeOpened() {
    FHistory = FDir.path(); // a folder
    const TRun run = Standards({}, {});
    QCOMPARE(run.Code, int(ceHistoryUnavailable));
    // Standard output stays empty on failure, so a program reading JSON lines gets nothing half
    // done; the reason goes to the error stream.
    QVERIFY(run.Out.empty());
    QVERIFY(!run.Err.empty());
}

// One option to a row. Values sit on both sides of each rule, so a limit that moves shows up as a
// row that fails.
void TestArshinCommands::verifyAdminOptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message"); // empty: accepted
    // Shortens the rows. The message is read as UTF-8 while the tag and the option's name are
    // plain ASCII, for which Latin-1 is enough.
    const auto row = [](const char* tag, const char* name, const QString& value,
                        const char* message) {
        QTest::newRow(tag) << QString::fromLatin1(name) << value << QString::fromUtf8(message);
    };
    row("owner", "owner", "ООО «Пример»", "");
    // A value of blanks alone counts as empty.
    row("owner, empty", "owner", " ", "--owner must be one line of text");
    row("owner, two lines", "owner", "ООО\nПример", "--owner must be one line of text");
    // The letter is Cyrillic and takes two bytes in UTF-8, so the 513 characters reach the parser
    // as 1026 bytes.
    row("owner, 513 characters", "owner", QString(513, QChar(0x0416)),
        "--owner must be one line of text");
    row("primary", "verification-type", "primary", "");
    row("periodic", "verification-type", "periodic", "");
    row("first", "verification-type", "first", "--verification-type must be primary or periodic");
    // A blank after a comma is allowed and an empty item is not. A repeated ID is refused as well,
    // so that no standard is listed twice in one verification.
    row("standards", "standards", "1,2, 3", "");
    row("standards, twice", "standards", "1,1", "--standards lists 1 twice");
    row("standards, zero", "standards", "0", "--standards needs the register's IDs");
    row("standards, empty item", "standards", "1,,2", "--standards needs the register's IDs");
    row("inspection fit", "inspection", "fit", "");
    row("inspection with a note", "inspection", "unfit:трещина корпуса", "");
    row("inspection, other word", "inspection", "good", "--inspection must be fit or unfit");
    // The note follows a colon. "fit" alone is accepted, but a colon with nothing after it is
    // refused as an unfinished note.
    row("inspection, empty note", "inspection", "fit:", "--inspection must be one line of text");
    row("testing", "testing", "fit:герметичен", "");
    row("sticker", "sticker", "01234567890", "");
    row("sticker, ten digits", "sticker", "0123456789", "--sticker must be the sticker's 11 digits");
    // Eleven characters like a proper number, yet not all of them digits, so the length alone does
    // not decide.
    row("sticker, letters", "sticker", "00А-1234567", "--sticker must be the sticker's 11 digits");
    row("mark both", "mark", "both", "");
    row("mark, other", "mark", "label", "--mark must be passport, instrument, both or none");
    row("reasons", "unfit-reasons", "Погрешность превышает допускаемую", "");
    row("type number", "type-number", "77777-20", "");
    row("type number, 33 characters", "type-number", QString(33, QLatin1Char('7')),
        "--type-number must be one line of text");
    row("modification", "modification", "Велтон-04-ДИ", "");
    row("method", "method", "МИ 2124-90", "");
    // Both ends of the range are tried from outside, with 0 and 241, and 1.5 shows that a number
    // has to be used up to its last character.
    row("interval", "interval", "12", "");
    row("interval, zero", "interval", "0", "--interval must be whole months from 1 to 240");
    row("interval, 241", "interval", "241", "--interval must be whole months from 1 to 240");
    row("interval, fraction", "interval", "1.5", "--interval must be whole months from 1 to 240");
}

void TestArshinCommands::verifyAdminOptions() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, message);
    // Recognises the option by its name alone. It has to hold for the refused rows too, because a
    // bad value is the parser's business.
    QVERIFY(IsVerifyAdminOption(name.toStdString()));
    // Through verify's own parser, as the command line gives it.
    TVerifyOptions options;
    std::string error;
    const bool ok =
        ParseVerifyOptions({{name.toStdString(), value.toStdString()}}, options, error);
    QCOMPARE(ok, message.isEmpty());
    if (!ok)
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
}

// Follows the administrative facts through both steps: ParseVerifyOptions turns text into options,
// then ApplyVerifyAdmin joins them with the settings and the register. An option beats the
// setting, and a fact without an option comes from the settings.
void TestArshinCommands::verifyAdminFromSettingsAndRegister() {
    TPropertiesManager settings;
    settings.SetString("Verification:MarkCipher", "АБВ");
    // The entry is found by this name, which equals the kind passed to ApplyVerifyAdmin below. Its
    // type number, modification, method and interval then serve as that kind's defaults.
    settings.SetString("VerificationKinds.Kind1:Name", "МД Велтон-04");
    settings.SetString("VerificationKinds.Kind1:TypeNumber", "77777-20");
    settings.SetString("VerificationKinds.Kind1:Modification", "Велтон-04-ДИ");
    settings.SetString("VerificationKinds.Kind1:Method", "МП 000-2020");
    settings.SetString("VerificationKinds.Kind1:Interval", "12");
    TVerifyOptions options;
    std::string error;
    // The IDs are given as 3,1 on purpose, so that the order checked at the end can come only from
    // the option.
    QVERIFY2(ParseVerifyOptions(Options({"owner", "ООО «Пример»", "verification-type", "periodic",
                                         "standards", "3,1", "inspection", "fit", "testing",
                                         "unfit:не держит давление", "mark", "passport",
                                         "interval", "24"}),
                                options, error),
             error.c_str());
    TReferenceStandard first = Barometer(), third = InstrumentAsStandard();
    // The samples do not come from a database, so they get their IDs by hand; the option refers to
    // standards by these numbers.
    first.Id = 1;
    third.Id = 3;
    TVerificationAdmin admin;
    QVERIFY2(ApplyVerifyAdmin(options.Admin, settings, "МД Велтон-04", {first, third}, Today,
                              admin, error),
             error.c_str());
    QCOMPARE(admin.MarkCipher, std::string("АБВ"));
    QCOMPARE(admin.TypeNumber, std::string("77777-20"));
    QCOMPARE(admin.MethodTitle, std::string("МП 000-2020"));
    QCOMPARE(admin.IntervalMonths, 24); // the option over the settings
    QCOMPARE(admin.Owner, std::string("ООО «Пример»"));
    QCOMPARE(int(admin.Kind), int(TVerificationKind::Periodic));
    // "unfit:не держит давление" is split at the colon into the outcome and the note.
    QCOMPARE(int(admin.Testing.Outcome), int(TCheckOutcome::Unfit));
    QCOMPARE(admin.Testing.Note, std::string("не держит давление"));
    // "passport" sets one of two independent flags and leaves the other off.
    QVERIFY(admin.MarkInPassport && !admin.MarkOnInstrument);
    QCOMPARE(admin.Standards.size(), std::size_t(2));
    // The standards keep the order of the option, 3 and then 1, although the register was passed
    // as 1 and 3.
    QCOMPARE(admin.Standards[0].Id, std::int64_t(3));
    QCOMPARE(admin.Standards[1].Id, std::int64_t(1));
    // A cipher edited by hand into one the Fund does not take is left out.
    settings.SetString("Verification:MarkCipher", "ABC");
    // The call succeeds: a bad cipher in the settings does not stop a verification. admin still
    // held the good cipher from the call above, so an empty one shows that it was overwritten.
    QVERIFY(ApplyVerifyAdmin({}, settings, "МД Велтон-04", {}, Today, admin, error));
    QCOMPARE(admin.MarkCipher, std::string());
    // A standard the register does not hold.
    TVerifyAdminOptions unknown;
    // The register passed below holds only ID 1.
    unknown.Standards = {7};
    // A mark to recognise the old content by: a call that fails must leave the caller's record as
    // it was and not half filled.
    admin.Owner = "untouched";
    QVERIFY(!ApplyVerifyAdmin(unknown, settings, "МД Велтон-04", {first}, Today, admin, error));
    // rfind with position 0 looks at the beginning only, which makes it a test for a prefix.
    QVERIFY2(error.rfind("--standards: the register holds no standard 7", 0) == 0, error.c_str());
    QCOMPARE(admin.Owner, std::string("untouched"));
}

// The last day is inclusive. With Today at 2026-12-15, a standard valid until that day is accepted
// and one until the 14th is refused.
void TestArshinCommands::verifyRefusesAStandardPastItsDate_data() {
    QTest::addColumn<TCalendarDate>("until");
    QTest::addColumn<bool>("refused");
    QTest::newRow("valid through the day") << Date(2026, 12, 15) << false;
    QTest::newRow("ran out the day before") << Date(2026, 12, 14) << true;
    QTest::newRow("ran out a year ago") << Date(2025, 12, 1) << true;
    // An unset date counts as run out, not as valid without limit.
    QTest::newRow("no date") << TCalendarDate() << true;
}

void TestArshinCommands::verifyRefusesAStandardPastItsDate() {
    QFETCH(TCalendarDate, until);
    QFETCH(bool, refused);
    TReferenceStandard s = Barometer();
    s.Id = 5;
    s.ValidUntil = until;
    TVerifyAdminOptions o;
    o.Standards = {5};
    TPropertiesManager settings;
    TVerificationAdmin admin;
    std::string error;
    // ApplyVerifyAdmin returns true when it accepts, so its answer is turned round to compare with
    // "refused".
    QCOMPARE(!ApplyVerifyAdmin(o, settings, "МД Велтон-04", {s}, Today, admin, error), refused);
    if (refused) {
        // The message names the standard.
        QVERIFY2(QString::fromStdString(error).startsWith(
                     QStringLiteral("Поверка эталона «Барометр БАММ-1, зав. № Б-1021» "
                                    "действительна до ")),
                 error.c_str());
        // admin started out empty, so the refused standard must not have been put into it before
        // the date was checked.
        QVERIFY(admin.Standards.empty());
    }
}

void TestArshinCommands::exportOptions_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("folder only") << QStringList{"out", "x"} << "";
    // --id may be repeated to name several verifications, whereas --from given twice is refused
    // below.
    QTest::newRow("days and ids") << QStringList{"from", "2026-12-01", "to", "2026-12-31", "id",
                                                 "3", "id", "4", "out", "x"}
                                  << "";
    QTest::newRow("again") << QStringList{"again", "", "out", "x"} << "";
    QTest::newRow("no folder") << QStringList{"again", ""} << "arshin-export needs --out FOLDER";
    QTest::newRow("empty folder") << QStringList{"out", ""} << "--out needs the folder";
    QTest::newRow("Russian date") << QStringList{"from", "01.12.2026", "out", "x"}
                                  << "--from must be a date YYYY-MM-DD";
    // Each date is good by itself; the mistake shows only when the two are compared.
    QTest::newRow("to before from")
        << QStringList{"from", "2026-12-02", "to", "2026-12-01", "out", "x"}
        << "--to is before --from";
    QTest::newRow("id zero") << QStringList{"id", "0", "out", "x"} << "--id needs the ID";
    // A reader that stops at the first non-digit would take this for 3 and export the wrong
    // verification.
    QTest::newRow("id not a number") << QStringList{"id", "3a", "out", "x"} << "--id needs the ID";
    QTest::newRow("from twice") << QStringList{"from", "2026-12-01", "from", "2026-12-02", "out",
                                               "x"}
                                << "--from is given more than once";
    // Too small and too large get the same message, which names the kind of value wanted.
    // exportSplitsAtMaxBytes gives 100000, which is accepted.
    QTest::newRow("max bytes too small") << QStringList{"max-bytes", "9999", "out", "x"}
                                         << "--max-bytes must be a whole number of bytes";
    QTest::newRow("max bytes above the Fund's")
        << QStringList{"max-bytes", "5000001", "out", "x"}
        << "--max-bytes must be a whole number of bytes";
    QTest::newRow("verify's option") << QStringList{"pdf", "p.pdf", "out", "x"}
                                     << "arshin-export has no option --pdf";
}

// Only the text of the options is judged here. That the folder exists is found out by the run
// itself, as exportWritesValidFilesOnce shows with a missing one.
void TestArshinCommands::exportOptions() {
    QFETCH(QStringList, given);
    QFETCH(QString, message);
    TArshinCliOptions o;
    std::string error;
    const bool ok = ParseArshinExportOptions(Options(given), o, error);
    QCOMPARE(ok, message.isEmpty());
    if (!ok)
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
}

// An exported verification is remembered in the history: the first run writes both, the second
// finds nothing left, and --again takes them up anew.
void TestArshinCommands::exportWritesValidFilesOnce() {
    FHistory = FDir.filePath(QStringLiteral("export-once.sqlite"));
    const QString out = FDir.filePath(QStringLiteral("once"));
    // The folder has to be made beforehand, since the export does not create it: the run into
    // "missing" at the end is a usage error.
    QVERIFY(QDir().mkpath(out));
    {
        // The block closes this connection before the command opens the same file for itself.
        THistoryDatabase db(FHistory);
        QVERIFY(db.Open());
        qint64 id = 0;
        QVERIFY(db.Save(Complete("0450017", HistorySample::Start), id));
        // Reset so that the second Save is not handed the ID of the first.
        id = 0;
        QVERIFY(db.Save(Complete("0450018", HistorySample::Start + 1, false), id));
    }
    TRun run = Export({"out", out});
    QVERIFY2(run.Code == ceOk, run.Err.c_str());
    QList<QJsonObject> lines = JsonLines(run.Out);
    QCOMPARE(lines.size(), 1);
    // Two results go into one file, and its line names the verifications it holds.
    QCOMPARE(lines[0]["results"].toInt(), 2);
    QCOMPARE(lines[0]["ids"].toArray(), QJsonArray({1, 2}));
    const QString file = lines[0]["file"].toString();
    QVERIFY(QFileInfo(file).dir() == QDir(out));
    QCOMPARE(Validate(file), 0);
    // Nothing left to export, unless asked again.
    run = Export({"out", out});
    QCOMPARE(run.Code, int(ceOk));
    QVERIFY(run.Out.empty());
    QVERIFY2(run.Err.find("no verification to export") != std::string::npos, run.Err.c_str());
    // The samples are a day apart, on 15 and 16 December. Both ends of the range are inclusive, so
    // from and to on the 16th select verification 2 alone.
    run = Export({"again", "", "from", "2026-12-16", "to", "2026-12-16", "out", out});
    QCOMPARE(run.Code, int(ceOk));
    lines = JsonLines(run.Out);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0]["ids"].toArray(), QJsonArray({2}));
    // Exporting again writes another file and leaves the first one in place.
    QVERIFY(lines[0]["file"].toString() != file);
    QCOMPARE(Validate(lines[0]["file"].toString()), 0);
    // A folder that is not there.
    run = Export({"again", "", "out", FDir.filePath(QStringLiteral("missing"))});
    QCOMPARE(run.Code, int(ceUsage));
}

// One incomplete verification holds back the whole export. The second record is complete, yet it
// is not written either.
void TestArshinCommands::exportOfLackingVerifications() {
    FHistory = FDir.filePath(QStringLiteral("export-lacking.sqlite"));
    const QString out = FDir.filePath(QStringLiteral("lacking"));
    QVERIFY(QDir().mkpath(out));
    {
        THistoryDatabase db(FHistory);
        QVERIFY(db.Open());
        TVerification v = Complete("0450017", HistorySample::Start);
        // NaN stands for a reading that was not taken. With the owner cleared as well, the record
        // lacks two facts, one of each sort.
        v.Conditions.Humidity = NAN;
        v.Admin.Owner.clear();
        qint64 id = 0;
        QVERIFY(db.Save(v, id));
        id = 0;
        QVERIFY(db.Save(Complete("0450018", HistorySample::Start + 1), id));
    }
    const TRun run = Export({"out", out});
    // A code of its own tells records that need filling in apart from a mistake in the command
    // line.
    QCOMPARE(run.Code, int(ceExportIncomplete));
    QVERIFY(run.Out.empty());
    // Both gaps come in a single message, so they can be filled in one go, and the protocol's
    // number and the serial say which record is meant.
    QVERIFY2(run.Err.find("протокол № 0001-2026, зав. № 0450017: не указано: Владелец; не "
                          "указано: Влажность, %") != std::string::npos,
             run.Err.c_str());
    // The complete verification is not mentioned, since there is nothing to mend in it.
    QVERIFY(run.Err.find("0450018") == std::string::npos);
    // No file is left behind from an export that was given up.
    QVERIFY(QDir(out).isEmpty());
}

// A result stays whole when the export is split; the limit decides only how many of them share a
// file.
void TestArshinCommands::exportSplitsAtMaxBytes() {
    FHistory = FDir.filePath(QStringLiteral("export-split.sqlite"));
    const QString out = FDir.filePath(QStringLiteral("split"));
    QVERIFY(QDir().mkpath(out));
    {
        THistoryDatabase db(FHistory);
        QVERIFY(db.Open());
        for (int i = 0; i < 3; ++i) {
            qint64 id = 0;
            QVERIFY(db.Save(Complete("S" + std::to_string(i), HistorySample::Start + i), id));
        }
    }
    // Each result with its protocol is well above 30000 bytes and below 100000.
    const TRun run = Export({"max-bytes", "100000", "out", out});
    QVERIFY2(run.Code == ceOk, run.Err.c_str());
    const QList<QJsonObject> lines = JsonLines(run.Out);
    // Three files for three results: at this limit no file takes a second one.
    QCOMPARE(lines.size(), 3);
    for (const QJsonObject& line : lines) {
        QCOMPARE(line["results"].toInt(), 1);
        // The limit holds for the finished file as it lies on the disk, not just for the results
        // in it.
        QVERIFY(QFileInfo(line["file"].toString()).size() <= 100000);
        // Each part has to be a complete document of its own that fits the schema, not a slice of
        // a larger one.
        QCOMPARE(Validate(line["file"].toString()), 0);
    }
}

// Naming verifications by ID is stricter than exporting whatever is left: an ID already exported
// or not known is reported instead of being passed over.
void TestArshinCommands::exportOfChosenIds() {
    FHistory = FDir.filePath(QStringLiteral("export-ids.sqlite"));
    const QString out = FDir.filePath(QStringLiteral("ids"));
    QVERIFY(QDir().mkpath(out));
    {
        THistoryDatabase db(FHistory);
        QVERIFY(db.Open());
        for (int i = 0; i < 3; ++i) {
            qint64 id = 0;
            QVERIFY(db.Save(Complete("S" + std::to_string(i), HistorySample::Start + i), id));
        }
    }
    TRun run = Export({"id", "3", "id", "1", "out", out});
    QVERIFY2(run.Code == ceOk, run.Err.c_str());
    // The results follow the order in which the IDs were asked for, 3 before 1.
    QCOMPARE(JsonLines(run.Out)[0]["ids"].toArray(), QJsonArray({3, 1}));
    // Exported before: refused without --again, and nothing written.
    const int files = QDir(out).entryList(QDir::Files).size();
    run = Export({"id", "1", "out", out});
    // Without --id the exported records are simply left out and the run still ends with ceOk. A
    // verification asked for by its ID cannot be left out unnoticed, so here it is a usage error,
    // and the message points to --again.
    QCOMPARE(run.Code, int(ceUsage));
    QVERIFY(run.Err.find("--again") != std::string::npos);
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), files);
    run = Export({"id", "9", "out", out});
    // An unknown ID has its own code, apart from the usage error for one already exported.
    QCOMPARE(run.Code, int(ceNoSuchVerification));
    run = Export({"id", "1", "again", "", "out", out});
    QCOMPARE(run.Code, int(ceOk));
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), files + 1);
}

// Written out instead of using a QTEST macro, so that the kind of application object is fixed
// here. It is made before the test object and so outlives it, and the tests' result becomes the
// exit code of the program.
int main(int argc, char** argv) {
    // arshin-export renders each protocol.
    QGuiApplication app(argc, argv);
    TestArshinCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_arshincommands.moc"
