// The Fund's («Аршин») export: every file it writes validated with xmllint against the format's
// schema (a copy in data/), a fit and an unfit module with several standards, a batch split at
// a lowered size limit into whole applications, the history's marks and --again, and a table of
// missing or malformed facts, each refused with its message and no file written.

#include "ArshinSample.h"
#include "export/ArshinExport.h"
#include "history/HistoryDatabase.h"
#include "process/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>
#include <map>

using namespace arshin_sample;

namespace {

// Builds sample verifications, stores them in a temporary SQLite history, exports them by id and
// checks the result from three sides: the returned outcome, the written XML and the export marks
// left in the history. A test creates a TFixture, calls Open, stores what Complete returns, often
// after changing one fact, and passes the ids to ExportToArshin. Validate judges a file with
// xmllint, and Results flattens it into path and text pairs for comparison. Refused exports must
// leave the folder empty and the verifications unmarked.
const QString Schema = QStringLiteral(BAROSKAN_ARSHIN_DATA "/arshin-import.xsd");
// Only the sticker test expects an exported file to pass this one as well.
const QString StrictSchema = QStringLiteral(BAROSKAN_ARSHIN_DATA "/arshin-import-2022-strict.xsd");
// A fixed time lets the stored export mark be compared exactly. It lies after the latest sample
// stored here, which starts at Start + 1.
const double Now = HistorySample::Start + 3;

// Empty when the tool is not on the path; initTestCase stops the run in that case, so Validate can
// use the result unchecked.
QString Xmllint() {
    return QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

// xmllint's verdict on the file: its exit code (0 valid, 3 invalid) and what it said.
int Validate(const QString& file, const QString& schema, QString* said = nullptr) {
    QProcess p;
    // With --noout xmllint does not echo the document, leaving just its verdict.
    p.start(Xmllint(), {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, file});
    // A tool that cannot start, crashes or takes over a minute gives -1, which matches neither
    // expected code. The said text is then left untouched.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (said)
        *said = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

// The texts of one result's elements by their path below it ("miInfo/singleMI/mitypeNumber");
// a repeated element's texts joined by "|". Attributes as "path@name".
using TResultTexts = std::map<QString, QString>;

// Reads the file as a stream and keeps the names of the open elements as a stack. An unopened
// file, a foreign namespace or broken XML all give an empty vector, which the callers' count, text
// or serial checks then catch.
std::vector<TResultTexts> Results(const QString& file) {
    QFile f(file);
    std::vector<TResultTexts> results;
    if (!f.open(QIODevice::ReadOnly))
        return results;
    QXmlStreamReader xml(&f);
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.namespaceUri() != QLatin1String(ArshinNamespace))
                return {};
            // The result element starts a new map but is not put on the path, so keys begin with
            // its children.
            if (xml.name() == QLatin1String("result")) {
                results.emplace_back();
                path.clear();
                continue;
            }
            // Skips the elements that enclose the results, such as the application root, before
            // the first result is met.
            if (results.empty())
                continue;
            path << xml.name().toString();
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                // An attribute without a prefix has no namespace in XML, so this also demands that
                // attributes are written with the prefix.
                if (a.namespaceUri() != QLatin1String(ArshinNamespace))
                    return {};
                results
                    .back()[path.join(QLatin1Char('/')) + QLatin1Char('@') + a.name().toString()] =
                    a.value().toString();
            }
        } else if (xml.isEndElement()) {
            // The path is already empty at the closing tags of result and of the root, as neither
            // was pushed.
            if (!path.isEmpty())
                path.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace() && !results.empty()) {
            // A key appears only once text is met, so an empty element looks the same as an absent
            // one. Two elements with texts A and B on one path give "A|B".
            QString& text = results.back()[path.join(QLatin1Char('/'))];
            text += (text.isEmpty() ? QString() : QStringLiteral("|")) + xml.text().toString();
        }
    }
    // Malformed or cut-off XML drops the results read so far, so a broken file cannot pass on its
    // first part.
    if (xml.hasError())
        return {};
    return results;
}

// Returns bare names without the folder; callers join the folder themselves when they compare full
// paths.
QStringList Files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Member order matters: both paths are built from Dir, and History from HistoryPath. Destruction
// runs the other way, so the history goes before its temporary folder is removed.
struct TFixture {
    QTemporaryDir Dir;
    QString HistoryPath = Dir.filePath(QStringLiteral("history.sqlite"));
    QString Out = Dir.filePath(QStringLiteral("out"));
    THistoryDatabase History{HistoryPath};

    // Must succeed before anything is stored or exported, since it creates the output folder and
    // opens the history.
    bool Open() { return QDir().mkpath(Out) && History.Open(); }
    qint64 Store(const TVerification& v) {
        qint64 id = 0;
        // QVERIFY returns without a value and cannot be used in a function that returns an id, so
        // a failed save is logged and its LastError shown.
        if (!History.Save(v, id))
            qWarning("not saved: %s", qPrintable(History.LastError()));
        return id;
    }
    TArshinExportSettings Settings(qint64 limit = ArshinFileLimitBytes) const {
        TArshinExportSettings s;
        s.Folder = Out;
        s.LimitBytes = limit;
        // Set explicitly so that the expected decimal commas, as in "21,5 °C", do not depend on
        // the machine's locale.
        s.Locale = QLocale(QStringLiteral("ru_RU"));
        s.Now = Now;
        return s;
    }
    std::vector<qint64> NotExported() {
        std::vector<qint64> ids;
        // The default filter leaves out verifications already marked as exported.
        for (const THistoryExportEntry& e : History.ExportCandidates({}))
            ids.push_back(e.Id);
        return ids;
    }
};

} // namespace

using TChange = std::function<void(TVerification&)>;
// Lets QFETCH and addColumn carry the function as test data. The macro must stand at global scope,
// hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(TChange)

class TArshinExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sampleOfTheFormatValidates();
    void fitAndUnfitModules();
    void fitWithStickerValidatesUnderTheStrictSchema();
    void splitAtTheSizeLimit();
    void splitPlan_data();
    void splitPlan();
    void exportedOnlyOnceUnlessAskedAgain();
    void missingOrMalformedFacts_data();
    void missingOrMalformedFacts();
    void oneResultAboveTheLimit();
    void unwritableFolder();
    void textsEscaped();
};

void TArshinExportTest::initTestCase() {
    if (Xmllint().isEmpty()) {
        // A developer without the tool gets the whole test skipped; under CI the same gap is a
        // failure, so it cannot go unnoticed.
        if (qEnvironmentVariableIsEmpty("CI"))
            QSKIP("xmllint (libxml2-utils) missing");
        QFAIL("xmllint (libxml2-utils) missing under CI");
    }
}

void TArshinExportTest::sampleOfTheFormatValidates() {
    // The schema and its sample agree, so that a refusal below is the export's fault.
    QCOMPARE(Validate(QStringLiteral(BAROSKAN_ARSHIN_DATA "/sample.xml"), Schema), 0);
    // Comparing with 3 exactly, and not just with nonzero, tells a rejected document from a run of
    // xmllint that failed and gave -1.
    QCOMPARE(Validate(QStringLiteral(BAROSKAN_ARSHIN_DATA "/sample.xml"), StrictSchema), 3);
}

void TArshinExportTest::fitAndUnfitModules() {
    TFixture f;
    QVERIFY(f.Open());
    const qint64 fit = f.Store(Complete("0450017", HistorySample::Start));
    // The false builds a failing as-left run and states the reasons, so one file holds both kinds
    // of result.
    const qint64 unfit = f.Store(Complete("0450018", HistorySample::Start + 0.1, false));
    const TArshinExportOutcome outcome = ExportToArshin(f.History, {fit, unfit}, f.Settings());
    QCOMPARE(outcome.Status, TArshinExportOutcome::Written);
    QCOMPARE(outcome.Files.size(), 1);
    QCOMPARE(outcome.Results, 2);
    // Marking in the history is reported apart from the status, with its own error text.
    QVERIFY2(outcome.Marked, qPrintable(outcome.MarkError));
    const QString file = outcome.Files.first();
    // Numbering is present and starts at 001 even when one file is enough.
    QVERIFY(file.endsWith(QStringLiteral("_001.xml")));
    QString said;
    QVERIFY2(Validate(file, Schema, &said) == 0, qPrintable(said));

    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The raw bytes are checked because the XML reader resolves the declaration and the prefix
    // away, and Results would not show them.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(bytes.contains("<gost:application xmlns:gost=\"urn://fgis-arshin.gost.ru/"
                           "module-verifications/import/2020-06-19\">"));

    const std::vector<TResultTexts> results = Results(file);
    QCOMPARE(results.size(), std::size_t(2));
    const TResultTexts& a = results[0];
    // at() throws on a missing key, so the key must repeat the element names in the file letter
    // for letter.
    QCOMPARE(a.at("miInfo/singleMI/mitypeNumber"), QStringLiteral("77777-20"));
    QCOMPARE(a.at("miInfo/singleMI/manufactureNum"), QStringLiteral("0450017"));
    QCOMPARE(a.at("miInfo/singleMI/modification"), QStringLiteral("Велтон-04-ДИ"));
    QCOMPARE(a.at("signCipher"), QStringLiteral("АБВ"));
    QCOMPARE(a.at("miOwner"), QStringLiteral("ООО «Пример-Энерго»"));
    QCOMPARE(a.at("vrfDate"), QStringLiteral("2026-12-15"));
    // Twelve months on, less a day.
    QCOMPARE(a.at("validDate"), QStringLiteral("2027-12-14"));
    QCOMPARE(a.at("type"), QStringLiteral("2"));
    QCOMPARE(a.at("calibration"), QStringLiteral("false"));
    QCOMPARE(a.at("applicable/signPass"), QStringLiteral("true"));
    QCOMPARE(a.at("applicable/signMi"), QStringLiteral("false"));
    QVERIFY(!a.count("applicable/stickerNum"));
    QVERIFY(!a.count("inapplicable/reasons"));
    QCOMPARE(a.at("docTitle"),
             QStringLiteral("МП 000-2020 Модули давления цифровые. Методика поверки"));
    QCOMPARE(a.at("metrologist"), QStringLiteral("Иванов И. И."));
    // Each standard's category has its own element: the unit standard goes to uve, the instrument
    // used as a standard to mieta, and the approved type to mis/mi with its type and serial
    // numbers.
    QCOMPARE(a.at("means/uve/number"), QStringLiteral("3.2.ВЮМ.0023.2019"));
    QCOMPARE(a.at("means/mieta/number"), QStringLiteral("60661.15.3Р.00535679"));
    QCOMPARE(a.at("means/mis/mi/typeNum"), QStringLiteral("5738-76"));
    QCOMPARE(a.at("means/mis/mi/manufactureNum"), QStringLiteral("Б-1021"));
    QCOMPARE(a.at("conditions/temperature"), QStringLiteral("21,5 °C"));
    QCOMPARE(a.at("conditions/pressure"), QStringLiteral("101,325 кПа"));
    QCOMPARE(a.at("conditions/hymidity"), QStringLiteral("45,25 %"));
    // Protocol numbers follow the order of saving: the first stored gets 0001, the second 0002
    // below.
    QCOMPARE(a.at("additional_info"), QStringLiteral("Протокол № 0001-2026"));
    QCOMPARE(a.at("protocol@mimetype"), QStringLiteral("application/pdf"));
    QCOMPARE(a.at("protocol@filename"), QStringLiteral("protocol-0001-2026.pdf"));
    // With this option a stray character makes the decoded array empty, so the check for the PDF
    // header fails instead of passing over damaged content.
    const QByteArray pdf = QByteArray::fromBase64(a.at("protocol/content").toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(pdf.startsWith("%PDF-"));
    QVERIFY(!a.at("protocol/content").contains(QLatin1Char('\n')));

    const TResultTexts& b = results[1];
    QCOMPARE(b.at("miInfo/singleMI/manufactureNum"), QStringLiteral("0450018"));
    QCOMPARE(b.at("inapplicable/reasons"),
             QStringLiteral("Основная погрешность превышает допускаемую"));
    // An unfit module has reasons in place of a validity date and the applicable block.
    QVERIFY(!b.count("validDate"));
    QVERIFY(!b.count("applicable/signPass"));
    QCOMPARE(b.at("additional_info"), QStringLiteral("Протокол № 0002-2026"));

    // The history remembers both, with the file.
    QVERIFY(f.NotExported().empty());
    THistoryExportFilter again;
    // Without this flag the query would return nothing, since both have just been marked.
    again.Again = true;
    const std::vector<THistoryExportEntry> all = f.History.ExportCandidates(again);
    QCOMPARE(all.size(), std::size_t(2));
    for (const THistoryExportEntry& e : all) {
        QCOMPARE(e.LastExported, Now);
        // The history keeps the path with the platform's separators, so the expected one is
        // converted too. Both entries name the same file.
        QCOMPARE(e.LastFile, QDir::toNativeSeparators(file));
    }
}

void TArshinExportTest::fitWithStickerValidatesUnderTheStrictSchema() {
    TFixture f;
    QVERIFY(f.Open());
    TVerification v = Complete("0450017", HistorySample::Start);
    // Eleven digits, as the sticker check requires; the leading zero must survive, so the number
    // is handled as text.
    v.Admin.StickerNumber = "01234567890";
    v.Admin.MarkOnInstrument = true;
    const TArshinExportOutcome outcome = ExportToArshin(f.History, {f.Store(v)}, f.Settings());
    QCOMPARE(outcome.Status, TArshinExportOutcome::Written);
    QCOMPARE(Validate(outcome.Files.first(), Schema), 0);
    QCOMPARE(Validate(outcome.Files.first(), StrictSchema), 0);
    const std::vector<TResultTexts> results = Results(outcome.Files.first());
    QCOMPARE(results.at(0).at("applicable/stickerNum"), QStringLiteral("01234567890"));
    QCOMPARE(results.at(0).at("applicable/signMi"), QStringLiteral("true"));
}

void TArshinExportTest::splitAtTheSizeLimit() {
    TFixture f;
    QVERIFY(f.Open());
    std::vector<qint64> ids;
    // Fit and unfit alternate (S0, S2 and S4 are fit), so the split meets both kinds of result,
    // which need not be equal in size.
    for (int i = 0; i < 5; ++i)
        ids.push_back(f.Store(
            Complete("S" + std::to_string(i), HistorySample::Start + i * 0.01, i % 2 == 0)));
    // One result's size, so that two and no more fit a file.
    TVerification first;
    QVERIFY(f.History.Load(ids[0], first));
    const qint64 frame = ArshinApplicationStart().size() + ArshinApplicationEnd().size();
    const TArshinExportOutcome one = ExportToArshin(f.History, {ids[0]}, f.Settings());
    QCOMPARE(one.Status, TArshinExportOutcome::Written);
    // A file with one result is the frame plus that result, so taking the frame off leaves the
    // result's own size.
    const qint64 single = QFileInfo(one.Files.first()).size() - frame;
    // Clears the measuring file so that the later count of three sees the split files alone. This
    // first result is already marked, yet it is exported again because its id is given explicitly.
    QDir(f.Out).removeRecursively();
    QVERIFY(QDir().mkpath(f.Out));
    // With a frame of 10 and a result of 100 the limit would be 260: two results need 210 and fit,
    // three need 310 and do not. The spare half absorbs differences in size.
    const qint64 limit = frame + 2 * single + single / 2;

    THistoryExportFilter again;
    again.Again = true;
    const TArshinExportOutcome outcome = ExportToArshin(f.History, ids, f.Settings(limit));
    QCOMPARE(outcome.Status, TArshinExportOutcome::Written);
    QCOMPARE(outcome.Files.size(), 3);
    QCOMPARE(Files(f.Out).size(), 3);
    std::vector<qint64> seen;
    QStringList serials;
    for (int i = 0; i < outcome.Files.size(); ++i) {
        const QString& file = outcome.Files[i];
        // The number is padded with zeros to three digits, so i = 0 gives "_001.xml".
        QVERIFY(file.endsWith(QStringLiteral("_%1.xml").arg(i + 1, 3, 10, QLatin1Char('0'))));
        QVERIFY2(QFileInfo(file).size() <= limit, qPrintable(file));
        QString said;
        QVERIFY2(Validate(file, Schema, &said) == 0, qPrintable(said));
        for (const TResultTexts& r : Results(file))
            serials << r.at("miInfo/singleMI/manufactureNum");
        // FileIds runs parallel to Files: entry i lists the ids written to file i.
        for (const qint64 id : outcome.FileIds[std::size_t(i)])
            seen.push_back(id);
    }
    // Every result whole, once, in order.
    QCOMPARE(serials, QStringList({"S0", "S1", "S2", "S3", "S4"}));
    QCOMPARE(seen, ids);
    // Two in the first file and one in the last leave two of the five for the middle one.
    QCOMPARE(outcome.FileIds[0].size(), std::size_t(2));
    QCOMPARE(outcome.FileIds[2].size(), std::size_t(1));
}

using TSizes = std::vector<qint64>;
using TPlan = std::vector<std::vector<std::size_t>>;
// The aliases name the types for test data columns. A plan lists, file by file, the positions in
// sizes that go into it.
Q_DECLARE_METATYPE(TSizes)
Q_DECLARE_METATYPE(TPlan)

void TArshinExportTest::splitPlan_data() {
    QTest::addColumn<TSizes>("sizes");
    QTest::addColumn<qint64>("room"); // the limit less the application around the results
    QTest::addColumn<int>("maxResults");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<TPlan>("plan");
    // 10 + 20 + 30 is exactly 60, which shows that a file may fill its room completely.
    QTest::newRow("all in one") << TSizes{10, 20, 30} << qint64(60) << 5000 << true
                                << TPlan{{0, 1, 2}};
    // After 10 + 20 = 30 the next 30 would make 60, one over 59, so it opens a second file.
    QTest::newRow("one byte short")
        << TSizes{10, 20, 30} << qint64(59) << 5000 << true << TPlan{{0, 1}, {2}};
    QTest::newRow("each alone") << TSizes{50, 50, 50} << qint64(50) << 5000 << true
                                << TPlan{{0}, {1}, {2}};
    // Room is plentiful here, so the cap of two results per file alone decides the split.
    QTest::newRow("by count") << TSizes{1, 1, 1, 1, 1} << qint64(1000) << 2 << true
                              << TPlan{{0, 1}, {2, 3}, {4}};
    // Nothing to split counts as success with no files, not as an error.
    QTest::newRow("no results") << TSizes{} << qint64(10) << 5000 << true << TPlan{};
    // 61 exceeds the room even in a file of its own, so the whole plan fails, and the position
    // reported must be 1.
    QTest::newRow("one too large") << TSizes{10, 61, 10} << qint64(60) << 5000 << false << TPlan{};
}

void TArshinExportTest::splitPlan() {
    QFETCH(TSizes, sizes);
    QFETCH(qint64, room);
    QFETCH(int, maxResults);
    QFETCH(bool, fits);
    QFETCH(TPlan, plan);
    const qint64 frame = ArshinApplicationStart().size() + ArshinApplicationEnd().size();
    TPlan files;
    // 99 is no position in any row, so finding 1 afterwards shows that the function really set it.
    std::size_t tooLarge = 99;
    // The function takes the full file limit and allows for the frame itself, so the frame is
    // added to the row's room.
    QCOMPARE(ArshinSplit(sizes, frame + room, maxResults, files, tooLarge), fits);
    if (fits)
        QVERIFY(files == plan);
    else
        QCOMPARE(tooLarge, std::size_t(1));
}

void TArshinExportTest::exportedOnlyOnceUnlessAskedAgain() {
    TFixture f;
    QVERIFY(f.Open());
    const qint64 a = f.Store(Complete("A1", HistorySample::Start));
    const qint64 b = f.Store(Complete("B1", HistorySample::Start + 1));
    QCOMPARE(f.NotExported(), std::vector<qint64>({a, b}));
    // A day's range takes the first only.
    THistoryExportFilter day;
    // The window reaches half a day to either side of the first start; the second verification, a
    // full day later, falls outside.
    day.From = HistorySample::Start - 0.5;
    day.To = HistorySample::Start + 0.5;
    QCOMPARE(f.History.ExportCandidates(day).size(), std::size_t(1));
    QCOMPARE(ExportToArshin(f.History, {a}, f.Settings()).Status, TArshinExportOutcome::Written);
    QCOMPARE(f.NotExported(), std::vector<qint64>({b}));
    QVERIFY(f.History.ExportCandidates(day).empty());
    // Again lifts only the filter on marks; the dates still apply, so the count stays at one.
    day.Again = true;
    QCOMPARE(f.History.ExportCandidates(day).size(), std::size_t(1));
    // Again: new files beside the first, which stay as they were.
    const QStringList before = Files(f.Out);
    const TArshinExportOutcome again = ExportToArshin(f.History, {a, b}, f.Settings());
    QCOMPARE(again.Status, TArshinExportOutcome::Written);
    // Both results fit in one file, so exactly one name is added, although the first was exported
    // before.
    QCOMPARE(Files(f.Out).size(), before.size() + 1);
    for (const QString& name : before)
        QVERIFY(!again.Files.contains(QDir(f.Out).filePath(name)));
    QVERIFY(f.NotExported().empty());
    // A history that cannot be read from is said, not passed over.
    QCOMPARE(ExportToArshin(f.History, {9999}, f.Settings()).Status,
             TArshinExportOutcome::Unreadable);
}

void TArshinExportTest::missingOrMalformedFacts_data() {
    QTest::addColumn<TChange>("change");
    QTest::addColumn<QStringList>("lacks");
    // The helper turns each lambda and message list into the exact column types, as test data does
    // not accept other types for a column.
    const auto row = [](const char* name, TChange change, QStringList lacks) {
        QTest::newRow(name) << change << lacks;
    };
    // NAN is how a condition is marked as not stated.
    row("temperature not stated", [](TVerification& v) { v.Conditions.Temperature = NAN; },
        {"не указано: Температура, °C"});
    row("atmospheric pressure not stated",
        [](TVerification& v) { v.Conditions.AtmosphericPressure = NAN; },
        {"не указано: Атмосферное давление, кПа"});
    row("humidity not stated", [](TVerification& v) { v.Conditions.Humidity = NAN; },
        {"не указано: Влажность, %"});
    // Three gaps in one verification must all be reported, in this fixed order, since the lists
    // are compared element by element.
    row("no conditions at all",
        [](TVerification& v) {
            v.Conditions.Temperature = v.Conditions.Humidity = v.Conditions.AtmosphericPressure =
                NAN;
        },
        {"не указано: Температура, °C", "не указано: Атмосферное давление, кПа",
         "не указано: Влажность, %"});
    row("no cipher", [](TVerification& v) { v.Admin.MarkCipher.clear(); },
        {"не указано: Шифр знака поверки"});
    // These letters are Latin, though they look like Russian ones; the next row uses Russian
    // letters and fails by length alone.
    row("Latin cipher", [](TVerification& v) { v.Admin.MarkCipher = "ABC"; },
        {"шифр знака поверки «ABC»: нужны от одной до трёх заглавных русских букв"});
    row("four letters", [](TVerification& v) { v.Admin.MarkCipher = "АБВГ"; },
        {"шифр знака поверки «АБВГ»: нужны от одной до трёх заглавных русских букв"});
    // Text of nothing but spaces counts as missing, the same as empty text.
    row("no owner", [](TVerification& v) { v.Admin.Owner = "  "; }, {"не указано: Владелец"});
    // One character over the limit of 512. The letter takes two bytes in UTF-8, so the text is
    // 1026 bytes long while the message speaks of characters.
    row("owner of 513 characters",
        [](TVerification& v) { v.Admin.Owner = QString(513, QChar(0x0416)).toStdString(); },
        {"Владелец: длиннее 512 символов"});
    row("kind not stated", [](TVerification& v) { v.Admin.Kind = TVerificationKind::NotStated; },
        {"не указано: Вид поверки"});
    row("no type number", [](TVerification& v) { v.Admin.TypeNumber.clear(); },
        {"не указано: Регистрационный номер типа СИ"});
    row("type number of 33 characters",
        [](TVerification& v) { v.Admin.TypeNumber = std::string(33, '7'); },
        {"Регистрационный номер типа СИ: длиннее 32 символов"});
    row("no modification", [](TVerification& v) { v.Admin.Modification.clear(); },
        {"не указано: Модификация"});
    row("no serial number", [](TVerification& v) { v.Module.Serial.clear(); },
        {"не указано: Заводской номер"});
    row("no method", [](TVerification& v) { v.Admin.MethodTitle.clear(); },
        {"не указано: Методика поверки"});
    row("method of 129 characters",
        [](TVerification& v) { v.Admin.MethodTitle = QString(129, QChar(0x042F)).toStdString(); },
        {"Методика поверки: длиннее 128 символов"});
    row("no standards", [](TVerification& v) { v.Admin.Standards.clear(); },
        {"не указано: Эталоны и средства поверки"});
    // The sample is verified on 15.12.2026, so a standard valid until the day before is the
    // nearest date that must be refused. Index 2 is the barometer.
    row("a standard past its date",
        [](TVerification& v) { v.Admin.Standards[2].ValidUntil = Date(2026, 12, 14); },
        {"эталон «Барометр БАММ-1, зав. № Б-1021»: его поверка действительна до 14.12.2026, "
         "раньше дня поверки"});
    // Differs from the sample's number in one letter: the P here is Latin, the sample's is
    // Russian.
    row("a standard's Latin rank",
        [](TVerification& v) { v.Admin.Standards[1].Number = "60661.15.3P.00535679"; },
        {"В номере СИ, применяемого в качестве эталона, есть латинская буква: разряд пишется "
         "русской буквой «Р»."});
    // An empty value resets the outcome along with its note, and that reads as not stated.
    row("external inspection not stated", [](TVerification& v) { v.Admin.Inspection = {}; },
        {"не указано: Внешний осмотр"});
    row("functional test not stated", [](TVerification& v) { v.Admin.Testing = {}; },
        {"не указано: Опробование"});
    // Zero months means no interval; a fit module needs one to work out its validity date.
    row("no interval for a fit module", [](TVerification& v) { v.Admin.IntervalMonths = 0; },
        {"не указано: Межповерочный интервал, мес."});
    row("sticker not 11 digits", [](TVerification& v) { v.Admin.StickerNumber = "00А-12"; },
        {"номер наклейки «00А-12»: нужны 11 цифр"});
    row("unfit without reasons",
        [](TVerification& v) {
            // The as-left run still passes, so the inspection alone makes the module unfit and the
            // reasons become required.
            v.Admin.Inspection = {TCheckOutcome::Unfit, "трещина корпуса"};
            v.Admin.UnfitReasons.clear();
        },
        {"не указано: Причины непригодности"});
    row("incomplete",
        [](TVerification& v) {
            v.AsLeft.reset(); // the as-found run has a skipped point
        },
        {"поверка не завершена"});
    // The operator's name is kept with the conditions, not with the other administrative facts,
    // but is held to a length limit in the same way.
    row("operator of 129 characters",
        [](TVerification& v) { v.Conditions.Operator = QString(129, QChar(0x0418)).toStdString(); },
        {"Поверитель: длиннее 128 символов"});
}

void TArshinExportTest::missingOrMalformedFacts() {
    QFETCH(TChange, change);
    QFETCH(QStringList, lacks);
    TFixture f;
    QVERIFY(f.Open());
    TVerification v = Complete("0450017", HistorySample::Start);
    // The unchanged sample must have no gaps, so that whatever is reported below comes from the
    // row's change.
    QVERIFY(ArshinGaps(v).isEmpty());
    change(v);
    QCOMPARE(ArshinGaps(v), lacks);
    // With a complete one beside it, the whole export is refused and names the one.
    const qint64 good = f.Store(Complete("0450099", HistorySample::Start));
    const qint64 bad = f.Store(v);
    const TArshinExportOutcome outcome = ExportToArshin(f.History, {good, bad}, f.Settings());
    QCOMPARE(outcome.Status, TArshinExportOutcome::Lacking);
    // One entry per verification, not per gap: its messages are joined with "; " after the
    // protocol and serial numbers. The changed one is stored second, hence 0002.
    QCOMPARE(outcome.Lacks.size(), 1);
    QCOMPARE(outcome.Lacks.first(),
             QStringLiteral("протокол № 0002-2026, зав. № %1: %2")
                 .arg(QString::fromStdString(v.Module.Serial), lacks.join(QStringLiteral("; "))));
    QVERIFY(outcome.Files.isEmpty());
    QVERIFY(Files(f.Out).isEmpty());
    // The complete one stays unmarked too, so it can go out once the other is corrected.
    QCOMPARE(f.NotExported(), std::vector<qint64>({good, bad}));
}

void TArshinExportTest::oneResultAboveTheLimit() {
    TFixture f;
    QVERIFY(f.Open());
    const qint64 id = f.Store(Complete("0450017", HistorySample::Start));
    // 20000 bytes is less than this single result takes with its attached protocol, and a result
    // is not divided between files.
    const TArshinExportOutcome outcome = ExportToArshin(f.History, {id}, f.Settings(20000));
    QCOMPARE(outcome.Status, TArshinExportOutcome::TooLarge);
    QCOMPARE(outcome.Lacks,
             QStringList{"протокол № 0001-2026: одна поверка больше предела файла (20000 байт)"});
    QVERIFY(Files(f.Out).isEmpty());
    // A refusal for size leaves the verification waiting for export.
    QCOMPARE(f.NotExported(), std::vector<qint64>({id}));
}

void TArshinExportTest::unwritableFolder() {
    TFixture f;
    QVERIFY(f.Open());
    const qint64 id = f.Store(Complete("0450017", HistorySample::Start));
    // A file where the folder should be: nothing can be created in it, even by root.
    TArshinExportSettings settings = f.Settings();
    settings.Folder = f.Dir.filePath(QStringLiteral("not-a-folder"));
    QFile plain(settings.Folder);
    // Opening for writing creates the empty file that blocks the folder's path.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const TArshinExportOutcome outcome = ExportToArshin(f.History, {id}, settings);
    QCOMPARE(outcome.Status, TArshinExportOutcome::WriteFailed);
    QVERIFY(!outcome.Error.isEmpty());
    QVERIFY(outcome.Files.isEmpty());
    // The mark must not be set when writing fails, or the verification would drop out of the next
    // export.
    QCOMPARE(f.NotExported(), std::vector<qint64>({id}));
}

void TArshinExportTest::textsEscaped() {
    TFixture f;
    QVERIFY(f.Open());
    // Markup characters go into the serial here and into two free texts below, to cover more than
    // one element.
    TVerification v = Complete("<0450017&>", HistorySample::Start);
    v.Admin.Owner = "ООО \"A&B\" <Филиал>";
    v.Admin.MethodTitle = "МИ 2124-90 & \"ГОСТ\"";
    const TArshinExportOutcome outcome = ExportToArshin(f.History, {f.Store(v)}, f.Settings());
    QCOMPARE(outcome.Status, TArshinExportOutcome::Written);
    QString said;
    QVERIFY2(Validate(outcome.Files.first(), Schema, &said) == 0, qPrintable(said));
    const std::vector<TResultTexts> results = Results(outcome.Files.first());
    // Reading back the exact original shows that the text was escaped once; escaped twice, the &
    // would come back as &amp;.
    QCOMPARE(results.at(0).at("miOwner"), QStringLiteral("ООО \"A&B\" <Филиал>"));
    QCOMPARE(results.at(0).at("miInfo/singleMI/manufactureNum"), QStringLiteral("<0450017&>"));
}

int main(int argc, char** argv) {
    // The protocols attached to the results are rendered as PDF.
    QGuiApplication app(argc, argv);
    // Created after the application object and so destroyed before it, which keeps the application
    // alive for all rendering.
    TArshinExportTest test;
    // The number of failed tests becomes the exit code, so zero means that none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_arshinexport.moc"
