// baroskan-cli history and protocol: their options and arguments, the lines history prints,
// and both commands and verify's saving run in-process on history files of the test's.

#include "cli/HistoryCommand.h"
#include "history/HistoryEngine.h"
#include "history/HistorySample.h"
#include "support/JsonLines.h"
#include "verification/SessionDriver.h"
#include "verification/VerificationForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sstream>

using TOptionList = std::vector<std::pair<std::string, std::string>>;

namespace {

// Takes names at even positions and their values after them, so a flag needs an empty partner, as
// in {"sync", ""}. Repeated names are kept as separate pairs.
TOptionList Options(const QStringList& flat) {
    TOptionList list;
    for (int i = 0; i + 1 < flat.size(); i += 2)
        list.emplace_back(flat[i].toStdString(), flat[i + 1].toStdString());
    return list;
}

std::vector<std::string> Arguments(const QStringList& given) {
    std::vector<std::string> list;
    for (const QString& a : given)
        list.push_back(a.toStdString());
    return list;
}

// The cast is needed because char may be signed: a byte of a Cyrillic letter would then be
// negative, less than 0x80, and pass for ASCII.
bool Ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sets only what the commands under test are given and leaves the other fields at their defaults,
// without going through the command line's parser.
TCliOptions Command(const std::string& command, const QStringList& arguments,
                    const QStringList& options) {
    TCliOptions o;
    o.Command = command;
    o.CommandArguments = Arguments(arguments);
    o.CommandOptions = Options(options);
    return o;
}

// A history file of the test's with three verifications of two modules.
struct THistoryFixture {
    QTemporaryDir Dir;
    // Initialised from Dir, so it has to be declared after it: members are set up in the order of
    // their declaration.
    QString Path = Dir.filePath("history.sqlite");
    // Set by Fill to the IDs the database gave; they remain 0 until then.
    qint64 First = 0, Second = 0, Third = 0;

    // Saves the three samples a day apart. The database object is local, so the file is closed
    // again before a test hands its path to a command. False means that some step failed, and
    // tests check it before going on.
    bool Fill() {
        THistoryDatabase db(Path);
        if (!db.Open())
            return false;
        TVerification a = HistorySample::Verification("0450017", HistorySample::Start);
        TVerification b = HistorySample::Verification("Б0403", HistorySample::Start + 1, 3);
        b.AsLeft.reset(); // as found only, failing at its skipped point
        // The quotes and the line feed would break a line of JSON if they were not escaped.
        b.Module.Name = "Барометр \"Б\"\n2";
        b.Conditions.Operator.clear();
        TVerification c = HistorySample::Verification("0450017", HistorySample::Start + 2);
        c.AsFound.reset();
        // Evaluated from left to right, so the IDs follow the order of the dates, and the first
        // failed Save stops the rest.
        return db.Save(a, First) && db.Save(b, Second) && db.Save(c, Third);
    }
};

} // namespace

class TestHistoryCommand : public QObject {
    Q_OBJECT

private slots:
    void historyOptions_data();
    void historyOptions();
    void protocolOptions_data();
    void protocolOptions();
    void localIsoTime_data();
    void localIsoTime();
    void historyLists();
    void historyOfOneModule();
    void emptyHistory();
    void historyThatCannotBeOpened();
    void damagedHistoryIsMovedAside();
    void protocolRendersAStoredVerification();
    void protocolOfAnUnknownId();
    void protocolFilesThatCannotBeWritten();
    void verifySavesOrWarns();
    void copyToTheLaboratorysServerTwice();
    void verifyKeepsWhatTheServerDoesNotTake();
};

// For refused rows the serial column is a filler: historyOptions reads it only when the options
// are valid.
void TestHistoryCommand::historyOptions_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("serial");  // when valid
    QTest::addColumn<QString>("message"); // the start of the error
    QTest::newRow("all") << QStringList{} << true << ""
                         << "";
    QTest::newRow("one serial") << QStringList{"serial", "0450017"} << true << "0450017"
                                << "";
    // The serial is text and not a number, so letters outside ASCII have to come through
    // unchanged.
    QTest::newRow("a Cyrillic serial") << QStringList{"serial", "Б0403"} << true << "Б0403"
                                       << "";
    QTest::newRow("empty serial") << QStringList{"serial", ""} << false << ""
                                  << "--serial needs a serial number";
    QTest::newRow("twice") << QStringList{"serial", "1", "serial", "2"} << false << ""
                           << "--serial is given more than once";
    QTest::newRow("verify's option") << QStringList{"range", "1"} << false << ""
                                     << "history has no option --range";
    QTest::newRow("protocol's option") << QStringList{"pdf", "x.pdf"} << false << ""
                                       << "history has no option --pdf";
    QTest::newRow("copy to a server")
        << QStringList{"copy-to", "postgresql://lab@db/baroskan"} << true << ""
        << "";
    QTest::newRow("copy to a file") << QStringList{"copy-to", "/tmp/other.sqlite"} << false << ""
                                    << "--copy-to: a shared history is named postgresql://";
    // The address is otherwise well formed, so it is the password alone that gets it refused.
    // historyOptions also checks that the message does not repeat it.
    QTest::newRow("copy with a password")
        << QStringList{"copy-to", "postgresql://lab:s3cret@db/baroskan"} << false << ""
        << "--copy-to: the shared history's connection holds a password";
    QTest::newRow("copy to no database")
        << QStringList{"copy-to", "postgresql://lab@db"} << false << ""
        << "--copy-to: the shared history's connection names no database";
    // --copy-to and --serial are each valid alone; together they are refused, so that nobody takes
    // a partial copy for a full one.
    QTest::newRow("copy one module's")
        << QStringList{"copy-to", "postgresql://db/b", "serial", "1"} << false << ""
        << "--copy-to copies the whole history";
    QTest::newRow("sync") << QStringList{"sync", ""} << true << ""
                          << "";
    QTest::newRow("sync one module's") << QStringList{"sync", "", "serial", "1"} << false << ""
                                       << "--sync sends every waiting verification";
    // The message is that of --sync although --copy-to comes first, so the outcome does not hang
    // on the order of the options.
    QTest::newRow("sync and copy")
        << QStringList{"copy-to", "postgresql://db/b", "sync", ""} << false << ""
        << "--sync sends every waiting verification";
    QTest::newRow("sync twice") << QStringList{"sync", "", "sync", ""} << false << ""
                                << "--sync is given more than once";
}

void TestHistoryCommand::historyOptions() {
    QFETCH(QStringList, given);
    QFETCH(bool, valid);
    THistoryOptions o;
    // Serves both ways: a refused parse must leave this value alone, and an accepted one without
    // --serial must replace it with an empty serial, which selects all modules.
    o.Serial = "untouched";
    std::string error;
    QCOMPARE(ParseHistoryOptions(Options(given), o, error), valid);
    if (valid) {
        QTEST(QString::fromStdString(o.Serial), "serial");
        QCOMPARE(error, std::string());
    } else {
        QFETCH(QString, message);
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
        QCOMPARE(o.Serial, std::string("untouched"));
        // The messages keep to ASCII, so they stay readable on a console with any usual code page.
        QVERIFY2(Ascii(error), error.c_str());
        QVERIFY2(error.find("s3cret") == std::string::npos, error.c_str());
    }
}

void TestHistoryCommand::protocolOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("message"); // the start of the error
    QTest::newRow("pdf") << QStringList{"7"} << QStringList{"pdf", "p.pdf"} << true << qint64(7)
                         << "p.pdf"
                         << ""
                         << "";
    QTest::newRow("json only") << QStringList{"12"} << QStringList{"json", "v.json"} << true
                               << qint64(12) << ""
                               << "v.json"
                               << "";
    // The largest value of a signed 64-bit integer, 2^63 - 1. The row "ID beyond 64 bits" gives
    // one more, which has to be refused and not wrap round to a negative ID.
    QTest::newRow("both, the largest ID")
        << QStringList{"9223372036854775807"} << QStringList{"json", "v.json", "pdf", "p.pdf"}
        << true << qint64(9223372036854775807LL) << "p.pdf"
        << "v.json"
        << "";
    QTest::newRow("leading zeros")
        << QStringList{"007"} << QStringList{"pdf", "p.pdf"} << true << qint64(7) << "p.pdf"
        << ""
        << "";
    // Fills the columns that protocolOptions does not read for a refused row, so each bad case
    // states only its input and the message.
    const auto bad = [](const char* row, const QStringList& arguments, const QStringList& given,
                        const QString& message) {
        QTest::newRow(row) << arguments << given << false << qint64(0) << ""
                           << "" << message;
    };
    // The common beginning of the messages about a wrong ID. Rows that add more to it also fix the
    // hint and the quoted value.
    const QString needsId = "protocol needs the ID of a stored verification";
    bad("no ID", {}, {"pdf", "p.pdf"}, needsId + " (see 'baroskan-cli history')");
    bad("two IDs", {"1", "2"}, {"pdf", "p.pdf"}, "protocol takes one verification ID, not 2");
    // IDs count from 1, as verifySavesOrWarns shows, so zero can name no record.
    bad("ID zero", {"0"}, {"pdf", "p.pdf"}, needsId + " (see 'baroskan-cli history'), not \"0\"");
    bad("ID text", {"first"}, {"pdf", "p.pdf"}, needsId);
    // A general number reader such as strtoll would accept a sign or a leading blank; here an ID
    // consists of digits only.
    bad("ID with a sign", {"+3"}, {"pdf", "p.pdf"}, needsId);
    bad("ID a fraction", {"3.0"}, {"pdf", "p.pdf"}, needsId);
    bad("ID with blanks", {" 3"}, {"pdf", "p.pdf"}, needsId);
    bad("ID empty", {""}, {"pdf", "p.pdf"}, needsId);
    bad("ID beyond 64 bits", {"9223372036854775808"}, {"pdf", "p.pdf"}, needsId);
    bad("no file", {"3"}, {}, "protocol needs --pdf FILE (or --json FILE)");
    bad("empty pdf", {"3"}, {"pdf", ""}, "--pdf needs a file name");
    bad("empty json", {"3"}, {"json", ""}, "--json needs a file name");
    bad("pdf twice", {"3"}, {"pdf", "a.pdf", "pdf", "b.pdf"}, "--pdf is given more than once");
    bad("history's option", {"3"}, {"serial", "1"}, "protocol has no option --serial");
    bad("verify's option", {"3"}, {"json-out", "v.json"}, "protocol has no option --json-out");
    // Of 300 characters the message quotes the first 40 and puts three dots after the closing
    // quote, so bad input cannot flood the console.
    bad("long garbage is cut", {QString(300, 'x')}, {"pdf", "p.pdf"},
        needsId + " (see 'baroskan-cli history'), not \"" + QString(40, 'x') + "\"...");
}

void TestHistoryCommand::protocolOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, given);
    QFETCH(bool, valid);
    TProtocolOptions o;
    // A value no valid row expects, to show that a refused parse leaves the options untouched.
    o.Id = -5;
    std::string error;
    QCOMPARE(ParseProtocolOptions(Arguments(arguments), Options(given), o, error), valid);
    if (valid) {
        QTEST(o.Id, "id");
        QTEST(QString::fromStdString(o.Pdf), "pdf");
        QTEST(QString::fromStdString(o.Json), "json");
    } else {
        QFETCH(QString, message);
        QVERIFY2(QString::fromStdString(error).startsWith(message), error.c_str());
        QCOMPARE(o.Id, qint64(-5));
        QVERIFY2(Ascii(error), error.c_str());
    }
}

void TestHistoryCommand::localIsoTime_data() {
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("text");
    // Single-digit parts and the 42 milliseconds have to be filled up with zeros to a fixed width.
    QTest::newRow("a morning") << EncodeDateTime({2026, 12, 15, 9, 5, 7, 42})
                               << "2026-12-15T09:05:07.042";
    // A time is a double counting days, which cannot hold such a fraction exactly. Cutting it off
    // could print .998, and rounding it to whole seconds would carry over into the next year.
    QTest::newRow("the last millisecond of a year")
        << EncodeDateTime({2025, 12, 31, 23, 59, 59, 999}) << "2025-12-31T23:59:59.999";
    // Zero is midnight of 1899-12-30, the day these times are counted from.
    QTest::newRow("the epoch") << 0.0 << "1899-12-30T00:00:00.000";
}

void TestHistoryCommand::localIsoTime() {
    QFETCH(double, time);
    QTEST(QString::fromStdString(LocalIsoTime(time)), "text");
}

// Checks the list field by field on the fixture: one verification with both stages and two with a
// single one each.
void TestHistoryCommand::historyLists() {
    THistoryFixture f;
    QVERIFY(f.Fill());
    std::ostringstream out, err;
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), f.Path, out, err), int(ceOk));
    QCOMPARE(err.str(), std::string());
    const QList<QJsonObject> lines = JsonLines(out.str());
    QCOMPARE(lines.size(), 3);
    // Newest first.
    QCOMPARE(lines[0].value("id").toInteger(), f.Third);
    QCOMPARE(lines[1].value("id").toInteger(), f.Second);
    QCOMPARE(lines[2].value("id").toInteger(), f.First);

    const QJsonObject both = lines[2];
    // A Qt JSON object returns its keys sorted, hence the alphabetical list. It is the exact set,
    // so a field added to the output has to be added here. A file on the bench has no "bench" key;
    // the list of a shared history does.
    QCOMPARE(both.keys(), (QStringList{"complete", "id", "kind", "name", "operator", "pass",
                                       "rangeIndex", "serial", "stages", "started", "type"}));
    QCOMPARE(both.value("serial").toString(), QString("0450017"));
    QCOMPARE(both.value("kind").toString(), QString("Модуль Давления Велтон-04"));
    QCOMPARE(both.value("type").toString(), QString("Избыточного давления"));
    QCOMPARE(both.value("name").toString(), QString("МД-100"));
    QCOMPARE(both.value("started").toString(), QString("2026-12-15T10:00:00.000"));
    QCOMPARE(both.value("rangeIndex").toInt(), 1);
    // The stages come in the order they are carried out.
    QCOMPARE(both.value("stages").toArray(), (QJsonArray{"asFound", "asLeft"}));
    // The final run's verdict: as left, which passes, while as found failed.
    QCOMPARE(both.value("complete").toBool(), true);
    QCOMPARE(both.value("pass").toBool(), true);
    QCOMPARE(both.value("operator").toString(), QString("Иванов И. И."));

    const QJsonObject asFound = lines[1];
    QCOMPARE(asFound.value("stages").toArray(), QJsonArray{"asFound"});
    QCOMPARE(asFound.value("complete").toBool(), false);
    QCOMPARE(asFound.value("pass").toBool(), false);
    QCOMPARE(asFound.value("operator").toString(), QString());
    // Quotes and a line break in a stored text stay inside the one line.
    QCOMPARE(asFound.value("name").toString(), QString("Барометр \"Б\"\n2"));
    // One day after the first, as Fill saved it with Start + 1.
    QCOMPARE(asFound.value("started").toString(), QString("2026-12-16T10:00:00.000"));
    QCOMPARE(lines[0].value("stages").toArray(), QJsonArray{"asLeft"});
}

void TestHistoryCommand::historyOfOneModule() {
    THistoryFixture f;
    QVERIFY(f.Fill());
    // The last case is a beginning of a stored serial and must list nothing: serials are compared
    // whole. No match is still a success. The two runs of 0450017 come newest first.
    for (const auto& [serial, ids] :
         {std::pair<QString, QList<qint64>>{"0450017", {f.Third, f.First}},
          {"Б0403", {f.Second}},
          {"045001", {}}}) {
        std::ostringstream out, err;
        QCOMPARE(RunHistoryCommand(Command("history", {}, {"serial", serial}), f.Path, out, err),
                 int(ceOk));
        QList<qint64> listed;
        for (const QJsonObject& line : JsonLines(out.str())) {
            listed << line.value("id").toInteger();
            QCOMPARE(line.value("serial").toString(), serial);
        }
        QCOMPARE(listed, ids);
    }
}

// Tells two cases apart that both have nothing to list: a missing history is an error, an empty
// one a success with no output.
void TestHistoryCommand::emptyHistory() {
    QTemporaryDir dir;
    // Not there: said so, and nothing made (a mistyped path stays a mistake).
    const QString path = dir.filePath("new/history.sqlite");
    std::ostringstream out, err;
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), path, out, err),
             int(ceHistoryUnavailable));
    QCOMPARE(out.str(), std::string());
    QVERIFY2(err.str().rfind("baroskan-cli: there is no history at " + path.toStdString(), 0) == 0,
             err.str().c_str());
    QVERIFY(!QFileInfo::exists(dir.filePath("new")));
    // A history with nothing in it yet lists nothing.
    {
        // Open makes the file, and the end of the block closes it before the command reads it.
        THistoryDatabase made(dir.filePath("history.sqlite"));
        QVERIFY(made.Open());
    }
    std::ostringstream out2, err2;
    QCOMPARE(
        RunHistoryCommand(Command("history", {}, {}), dir.filePath("history.sqlite"), out2, err2),
        int(ceOk));
    QCOMPARE(out2.str(), std::string());
    QCOMPARE(err2.str(), std::string());
}

// Uses a folder as the history's path, which exists and yet cannot be opened as a file.
void TestHistoryCommand::historyThatCannotBeOpened() {
    QTemporaryDir dir;
    std::ostringstream out, err;
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), dir.path(), out, err),
             int(ceHistoryUnavailable));
    QCOMPARE(out.str(), std::string());
    QVERIFY2(err.str().rfind("baroskan-cli: the history " + dir.path().toStdString() +
                                 " cannot be opened: ",
                             0) == 0,
             err.str().c_str());
    const std::string text = err.str();
    // The cause comes from the database layer and might bring line breaks of its own; the user is
    // to see one line.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1);
    // A usage error is told before the history is touched.
    std::ostringstream out2, err2;
    // The path is the same folder as before, so a command that opened the history first would
    // answer ceHistoryUnavailable. ceUsage shows that the options are checked earlier.
    QCOMPARE(RunHistoryCommand(Command("history", {}, {"serial", ""}), dir.path(), out2, err2),
             int(ceUsage));
    QCOMPARE(err2.str(), std::string("baroskan-cli: --serial needs a serial number\n"));
}

// Reading moves nothing: a damaged file is said to be one and left for a writer to set aside.
void TestHistoryCommand::damagedHistoryIsMovedAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Filled with one letter, the file has no SQLite header and cannot be read as a database,
    // although opening it as a file works.
    file.write(QByteArray(4096, 'x'));
    file.close();
    std::ostringstream out, err;
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), path, out, err),
             int(ceHistoryUnavailable));
    QCOMPARE(out.str(), std::string());
    QVERIFY2(err.str().find("baroskan-cli: the history " + path.toStdString() +
                            " cannot be read: ") == 0,
             err.str().c_str());
    // The damaged file still has its name and nothing was put beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"history.sqlite"});
    // verify, which writes, sets it aside and begins a new one.
    std::ostringstream warned;
    // The writer gets a usable history in spite of the damage, and the warning says where the old
    // file went.
    QVERIFY(OpenHistoryForSaving(path, warned));
    // Only the start is compared, since the ending after ".corrupt-" is not fixed here.
    QVERIFY2(warned.str().find("baroskan-cli: warning: the history " + path.toStdString() +
                               " was damaged; it is kept as " + path.toStdString() + ".corrupt-") ==
                 0,
             warned.str().c_str());
}

void TestHistoryCommand::protocolRendersAStoredVerification() {
    THistoryFixture f;
    QVERIFY(f.Fill());
    const QString pdf = f.Dir.filePath("p.pdf"), json = f.Dir.filePath("v.json");
    std::ostringstream err;
    // One call writes both files, since --pdf and --json may be given together.
    QCOMPARE(RunProtocolCommand(
                 Command("protocol", {QString::number(f.First)}, {"pdf", pdf, "json", json}),
                 f.Path, err),
             int(ceOk));
    QCOMPARE(err.str(), std::string());
    THistoryDatabase db(f.Path);
    QVERIFY(db.Open());
    TVerification stored;
    // Loads the same record directly and compares the bytes: the command's JSON has to be just
    // what VerificationJson gives for the stored verification.
    QVERIFY(db.Load(f.First, stored));
    QFile jsonFile(json);
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    QCOMPARE(jsonFile.readAll(), VerificationJson(stored));
    QFile pdfFile(pdf);
    QVERIFY(pdfFile.open(QIODevice::ReadOnly));
    // The signature of a PDF file. It shows that a document was written and says nothing about its
    // pages.
    QVERIFY(pdfFile.read(5) == "%PDF-");
    // Nothing left beside them but the history's own files.
    QCOMPARE(QDir(f.Dir.path())
                 .entryList(QDir::Files | QDir::Hidden)
                 .filter(QRegularExpression("^(?!history\\.sqlite)")),
             (QStringList{"p.pdf", "v.json"}));
}

void TestHistoryCommand::protocolOfAnUnknownId() {
    THistoryFixture f;
    QVERIFY(f.Fill());
    const QString pdf = f.Dir.filePath("p.pdf");
    std::ostringstream err;
    // Third is the last ID given out, so the next number is not in the history.
    QCOMPARE(RunProtocolCommand(Command("protocol", {QString::number(f.Third + 1)}, {"pdf", pdf}),
                                f.Path, err),
             int(ceNoSuchVerification));
    QCOMPARE(err.str(), "baroskan-cli: the history holds no verification " +
                            std::to_string(f.Third + 1) + "; 'baroskan-cli history' lists them\n");
    // The record is looked up before the output is made; otherwise an empty PDF would be left
    // behind.
    QVERIFY(!QFile::exists(pdf));
    std::ostringstream err2;
    // Here the ID does not matter, as the history itself cannot be opened; the code keeps this
    // apart from an unknown ID.
    QCOMPARE(RunProtocolCommand(Command("protocol", {"1"}, {"pdf", pdf}), f.Dir.path(), err2),
             int(ceHistoryUnavailable));
    QVERIFY(!QFile::exists(pdf));
}

void TestHistoryCommand::protocolFilesThatCannotBeWritten() {
    THistoryFixture f;
    QVERIFY(f.Fill());
    const QString id = QString::number(f.First);
    // Either output fails in the same way, and the message names the option whose path has to be
    // corrected.
    for (const char* option : {"pdf", "json"}) {
        const QString path = f.Dir.filePath("no/such/folder/file");
        std::ostringstream err;
        QCOMPARE(RunProtocolCommand(Command("protocol", {id}, {option, path}), f.Path, err),
                 int(ceUsage));
        QVERIFY2(err.str().rfind(std::string("baroskan-cli: --") + option + ": " +
                                     path.toStdString() + " cannot be written: ",
                                 0) == 0,
                 err.str().c_str());
    }
    // A folder where the file should go.
    std::ostringstream err;
    QCOMPARE(RunProtocolCommand(Command("protocol", {id}, {"json", f.Dir.path()}), f.Path, err),
             int(ceUsage));
}

// The fixture is used without Fill, so there is no file yet: opening for saving makes one without
// a warning, whereas the history command refuses a missing file.
void TestHistoryCommand::verifySavesOrWarns() {
    THistoryFixture f;
    std::ostringstream err;
    const std::unique_ptr<THistoryDatabase> history = OpenHistoryForSaving(f.Path, err);
    QVERIFY(history);
    QCOMPARE(err.str(), std::string());
    qint64 id = 0;
    QVERIFY(history->Save(HistorySample::Verification("0450017", HistorySample::Start), id));
    QCOMPARE(id, qint64(1));
    std::ostringstream out, err2;
    // The history opened for saving is still open at this point, so the list is read through a
    // second connection to the same file.
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), f.Path, out, err2), int(ceOk));
    QCOMPARE(JsonLines(out.str()).size(), 1);

    std::ostringstream warned;
    // A history that cannot be opened gives a null pointer and a warning, which leaves it to the
    // caller to go on with the verification unsaved.
    QVERIFY(!OpenHistoryForSaving(f.Dir.path(), warned));
    const std::string text = warned.str();
    QVERIFY2(text.rfind("baroskan-cli: warning: the history " + f.Dir.path().toStdString() +
                            " cannot be opened: ",
                        0) == 0,
             text.c_str());
    QVERIFY2(text.find("; the verification is not saved to it\n") != std::string::npos,
             text.c_str());
}

// history --copy-to on a throwaway server: everything once, the second run nothing more.
void TestHistoryCommand::copyToTheLaboratorysServerTwice() {
    // Chooses the engine that HistoryEngine is to provide, so it has to be set before Missing is
    // asked. The answer is the reason for skipping, or empty when the server can be used.
    qputenv("BAROSKAN_TEST_ENGINE", "postgresql");
    const QString missing = HistoryEngine::Missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    THistoryFixture f;
    QVERIFY(f.Fill());
    const QString server = HistoryEngine::Fresh(QString());
    // The fixture holds three verifications. The first run copies 3 and finds 0 present, the
    // second copies 0 and finds 3, so the copy can be repeated without making duplicates.
    const std::vector<std::string> expected = {
        R"({"copied":3,"present":0,"standards":0,"refused":0})",
        R"({"copied":0,"present":3,"standards":0,"refused":0})"};
    for (const std::string& counts : expected) {
        std::ostringstream out, err;
        QCOMPARE(RunHistoryCommand(Command("history", {}, {"copy-to", server}), f.Path, out, err),
                 int(ceOk));
        QCOMPARE(err.str(), std::string());
        QCOMPARE(out.str(), counts + "\n");
    }
    std::ostringstream out, err;
    // A shared history is listed by the same command, with the server's address in place of a
    // path.
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), server, out, err), int(ceOk));
    QCOMPARE(JsonLines(out.str()).size(), 3);
    // The bench's file is no server to copy from.
    std::ostringstream out2, err2;
    QCOMPARE(RunHistoryCommand(Command("history", {}, {"copy-to", server}), server, out2, err2),
             int(ceUsage));
    QVERIFY2(err2.str().find("names a server") != std::string::npos, err2.str().c_str());
}

// A shared history out of reach: verify's run is kept in the bench's waiting file, said on
// stderr, and history --sync names what waits until the server takes it, then sends it once.
void TestHistoryCommand::verifyKeepsWhatTheServerDoesNotTake() {
    QTemporaryDir dir;
    // Both variables are read by the code under test and must be set before the first call. The
    // waiting file gets its place from the history's: history.sqlite leads to
    // history-waiting.sqlite in the same folder.
    qputenv("BAROSKAN_HISTORY_FILE", dir.filePath("history.sqlite").toLocal8Bit());
    qputenv("BAROSKAN_HISTORY_BENCH", "Стенд 2");
    // Runs on each way out of the test, including the early returns hidden in QVERIFY and QSKIP,
    // so the later tests do not inherit the settings.
    const auto restore = qScopeGuard([] {
        qunsetenv("BAROSKAN_HISTORY_FILE");
        qunsetenv("BAROSKAN_HISTORY_BENCH");
    });
    const QString waitingPath = dir.filePath("history-waiting.sqlite");
    QCOMPARE(THistoryDatabase::WaitingPath(), waitingPath);
    // No server listens in a folder that does not exist.
    const QString away =
        QStringLiteral("postgresql://lab@/baroskan?host=%1").arg(dir.filePath("no-server"));
    // Nothing waits (no waiting file, or an empty one): nothing to send, and the server is not
    // asked.
    for (const bool made : {false, true}) {
        // The first pass has no waiting file, the second an empty one; both have to give the same
        // answer.
        if (made) {
            THistoryDatabase empty(waitingPath);
            QVERIFY(empty.Open());
        }
        std::ostringstream out, err;
        // The server's address leads nowhere, so ceOk is possible only because the command looks
        // at the waiting file first.
        QCOMPARE(RunHistoryCommand(Command("history", {}, {"sync", ""}), away, out, err),
                 int(ceOk));
        QCOMPARE(out.str(), std::string("{\"sent\":0,\"refused\":0,\"waiting\":0}\n"));
        QCOMPARE(err.str(), std::string());
        // Asking what waits must not make the file: it exists only in the pass where the test made
        // it.
        QCOMPARE(QFileInfo::exists(waitingPath), made);
    }
    {
        // Declared before the history, because messages are still written to it while the session
        // runs and it has to outlive what writes them.
        std::ostringstream err;
        TVerifyHistory h = OpenVerifyHistory(away, err);
        // There is an archive although Open() says that the shared history is not open. The
        // session can thus run as usual, with its result kept on the bench.
        QVERIFY(h.Archive);
        QVERIFY(!h.Open());
        QVERIFY2(err.str().find("cannot be written now") != std::string::npos, err.str().c_str());
        QVERIFY2(err.str().find(waitingPath.toStdString()) != std::string::npos, err.str().c_str());
        using namespace SessionDriver;
        TDriver d(h.Archive.get());
        d.RunThrough(Setup(TVerifyStage::AsFound), Module());
        // -1 tells that the verification has no ID in the shared history. The 1 in the message
        // below is its number in the waiting file.
        QCOMPARE(d.Session.StoredId(), std::int64_t(-1));
        QVERIFY2(err.str().find("did not take the verification (") != std::string::npos,
                 err.str().c_str());
        QVERIFY2(err.str().find("as verification 1 with 1 waiting in all") != std::string::npos,
                 err.str().c_str());
    }
    // Still away: the sending fails, names what waits and keeps it.
    {
        std::ostringstream out, err;
        QCOMPARE(RunHistoryCommand(Command("history", {}, {"sync", ""}), away, out, err),
                 int(ceHistoryUnavailable));
        // The counts are printed even though the command fails, and the 1 still waiting shows that
        // nothing was lost in the attempt.
        QCOMPARE(out.str(), std::string("{\"sent\":0,\"refused\":0,\"waiting\":1}\n"));
        QVERIFY2(
            err.str().find("waiting: verification 1 of module 1234 started 2026-12-15T12:00") !=
                std::string::npos,
            err.str().c_str());
    }
    // A connection that does not read (a password in it) is a server out of reach as well: the
    // run waits until the setting is mended, and the password is never repeated.
    {
        std::ostringstream err;
        const TVerifyHistory h =
            OpenVerifyHistory(QStringLiteral("postgresql://lab:s3cret@db/baroskan"), err);
        // Both parts are there in spite of the unusable address, so a run made now would have a
        // place to wait in.
        QVERIFY(h.Archive && h.Waiting);
        QVERIFY2(err.str().find("cannot be written now") != std::string::npos, err.str().c_str());
        QVERIFY2(err.str().find("s3cret") == std::string::npos, err.str().c_str());
    }
    // --sync sends to a shared history only.
    {
        std::ostringstream out, err;
        QCOMPARE(RunHistoryCommand(Command("history", {}, {"sync", ""}),
                                   dir.filePath("history.sqlite"), out, err),
                 int(ceUsage));
        QVERIFY2(err.str().find("names none") != std::string::npos, err.str().c_str());
    }
    // From here on a server is needed. The checks above do without one and have already run when
    // this part is skipped.
    qputenv("BAROSKAN_TEST_ENGINE", "postgresql");
    const QString missing = HistoryEngine::Missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString server = HistoryEngine::Fresh(QString());
    // The first run sends the one verification that waited, the second finds the waiting file
    // empty. A record left there after sending would be sent again.
    for (const std::string counts :
         {R"({"sent":1,"refused":0,"waiting":0})", R"({"sent":0,"refused":0,"waiting":0})"}) {
        std::ostringstream out, err;
        QCOMPARE(RunHistoryCommand(Command("history", {}, {"sync", ""}), server, out, err),
                 int(ceOk));
        QCOMPARE(out.str(), counts + "\n");
    }
    // The shared history's list names the bench.
    std::ostringstream out, err;
    QCOMPARE(RunHistoryCommand(Command("history", {}, {}), server, out, err), int(ceOk));
    const QList<QJsonObject> lines = JsonLines(out.str());
    QCOMPARE(lines.size(), 1);
    // The name comes from BAROSKAN_HISTORY_BENCH as set at the start of the test, so records of
    // several benches can be told apart on one server.
    QCOMPARE(lines[0].value("bench").toString(), QStringLiteral("Стенд 2"));
    QCOMPARE(lines[0].value("serial").toString(), QStringLiteral("1234"));
}

// Unlike the tests of the command line, these render a PDF, so the macro that makes a full
// application object for the linked Qt modules is needed.
QTEST_MAIN(TestHistoryCommand)
#include "tst_historycommand.moc"
