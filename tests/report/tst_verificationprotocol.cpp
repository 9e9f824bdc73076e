/*
 * Checks the printed verification protocol from the outside: a verification is built from the
 * fixture or point by point, written as a PDF, and read back as text with the poppler tools. The
 * expected lines and table rows are then looked for page by page or in the joined text. Tests that
 * need no page layout go through PlainText, which takes the protocol's HTML instead. The PDF tests
 * mostly share Render, which gives each document its own file in one temporary folder. Qt Test
 * calls initTestCase before the others, so that is where the tools are looked for.
 */
#include "ProtocolFixture.h"
#include "report/VerificationProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace protocol_fixture;

namespace {

using Cells = QStringList;

// The poppler tools read the PDF back. On a developer's machine without them the PDF tests are
// skipped; under CI (CI set) their absence is a failure.
QString Tool(const char* name) {
    // The result is empty when the program is not on the PATH; initTestCase relies on that to
    // detect a missing tool.
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A timeout, a crash and a non-zero exit code all give an empty string, so a caller sees a failed
// tool as one that printed nothing and has to check for that itself.
QString RunTool(const char* name, const QStringList& args) {
    QProcess p;
    p.start(Tool(name), args);
    // The exit status comes before the exit code because the code means nothing after a crash. The
    // wait is limited to 60 seconds, so a hanging tool fails the test instead of blocking it.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page, as `pdftotext -layout` lays it out (pages end with a form feed).
QStringList PdfPages(const QString& pdf) {
    // Splitting an empty output still gives one empty piece. The step below removes it, so a
    // failed pdftotext ends as an empty list, which the callers test with isEmpty().
    QStringList pages = RunTool("pdftotext", {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    // The form feed after the last page leaves an empty piece behind it: "A\fB\f" splits into "A",
    // "B" and "". Without this step the page count would be one too high and the "Страница 1 из 2"
    // checks would look for 3.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Numbers are written in the tests with a comma; the locale's separator replaces it.
QString InLocale(QString text, const QLocale& locale) {
    // Every comma in the text is replaced, not just those inside numbers, so only texts whose
    // commas are all decimal separators may be passed. Labels such as "Температура, °C" are
    // therefore kept out of it.
    return text.replace(QLatin1Char(','), locale.decimalPoint());
}

// The texts on one line, in this order, apart only by blanks.
bool HasLine(const QString& text, const Cells& cells) {
    // The cells are escaped because they hold characters with a meaning in a pattern, such as "+",
    // "(", "*" and ".". Blanks inside a cell are escaped as well, so they must match exactly; only
    // the gaps between cells may vary in width.
    QStringList escaped;
    for (const QString& cell : cells)
        escaped.append(QRegularExpression::escape(cell));
    // The blank or line edge asked for at both ends keeps a cell from matching inside a longer
    // number: "0,1" is not found in "10,1" or in "0,12".
    const QRegularExpression line(QStringLiteral("(^|\\s)") + escaped.join(QStringLiteral("\\s+")) +
                                      QStringLiteral("(\\s|$)"),
                                  QRegularExpression::MultilineOption);
    return line.match(text).hasMatch();
}

// A row of a points table: the line holds these cells and nothing else.
bool HasRow(const QString& text, const Cells& cells) {
    // Anchoring at both ends of the line makes this stricter than HasLine: a variation printed in
    // a rising row, where none is expected, makes the row fail to match.
    QStringList escaped;
    for (const QString& cell : cells)
        escaped.append(QRegularExpression::escape(cell));
    const QRegularExpression row(QStringLiteral("^\\s*") + escaped.join(QStringLiteral("\\s+")) +
                                     QStringLiteral("\\s*$"),
                                 QRegularExpression::MultilineOption);
    return row.match(text).hasMatch();
}

QString WithoutBlanks(QString text) {
    // Takes out line breaks and form feeds along with spaces, so a text that was wrapped in a cell
    // compares equal to the same text in one piece.
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// Parses the protocol's HTML the way Qt's rich text does and returns what a reader would see, with
// markup resolved and entities decoded. No PDF is written and no poppler tool is run.
QString PlainText(const TVerification& v, const QLocale& locale) {
    QTextDocument document;
    document.setHtml(VerificationProtocolHtml(v, locale));
    return document.toPlainText();
}

// The rows of the two-run fixture's tables, numbers with a comma; an empty variation cell is
// left out.
const QList<Cells> AsFoundRows = {
    {"1", "↑", "0,00", "0,00", "0,01", "+0,01", "+0,01", "0,1", "Годен"},
    {"2", "↑", "25,00", "25,00", "25,04", "+0,04", "+0,04", "0,1", "Годен"},
    {"3", "↑", "50,00", "50,02", "50,06", "+0,04", "+0,04", "0,1", "Годен"},
    {"4", "↑", "75,00", "75,00", "75,09", "+0,09", "+0,09", "0,1", "Годен"},
    {"5", "↑", "100,00", "100,00", "100,23", "+0,23", "+0,23", "0,1", "Не годен"},
    {"6", "↓", "75,00", "75,00", "75,07", "+0,07", "+0,07", "0,1", "0,02", "Годен"},
    {"7", "↓", "50,00", "—", "—", "—", "—", "0,1", "—", "пропущена"},
    {"8", "↓", "25,00", "25,00", "25,02*", "+0,02", "+0,02", "0,1", "0,02", "Годен"},
    {"9", "↓", "0,00", "0,00", "-0,01", "-0,01", "-0,01", "0,1", "0,03", "Годен"},
};
// The numbers follow from AsLeftRun, rounded to two decimals. Row 7 reads 49.991 against 50, an
// error of -0.009 printed as -0,01; its variation is 50.018 - 49.991 = 0.027, printed as 0,03. An
// error that rounds to zero has no sign: 0.004 in row 1 is "0,00".
const QList<Cells> AsLeftRows = {
    {"1", "↑", "0,00", "0,00", "0,00", "0,00", "0,00", "0,1", "Годен"},
    {"2", "↑", "25,00", "25,00", "25,01", "+0,01", "+0,01", "0,1", "Годен"},
    {"3", "↑", "50,00", "50,00", "50,02", "+0,02", "+0,02", "0,1", "Годен"},
    {"4", "↑", "75,00", "75,00", "75,03", "+0,03", "+0,03", "0,1", "Годен"},
    {"5", "↑", "100,00", "100,00", "100,04", "+0,04", "+0,04", "0,1", "Годен"},
    {"6", "↓", "75,00", "75,00", "75,01", "+0,01", "+0,01", "0,1", "0,02", "Годен"},
    {"7", "↓", "50,00", "50,00", "49,99", "-0,01", "-0,01", "0,1", "0,03", "Годен"},
    {"8", "↓", "25,00", "25,00", "24,99", "-0,01", "-0,01", "0,1", "0,03", "Годен"},
    {"9", "↓", "0,00", "0,00", "-0,01", "-0,01", "-0,01", "0,1", "0,01", "Годен"},
};

// Names the text of the verification that a hostileTexts row replaces. It travels through the data
// table as an int, which needs no metatype declaration.
enum class TField { ModuleName, ModuleKind, Operator, Organisation, ReferenceName };

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the slot of the same name. The tests share only the folder and the file
// counter and name kept by Render, so none depends on the result of another.
class TVerificationProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void twoRunProtocol_data();
    void twoRunProtocol();
    void fontIsEmbedded();
    void longProtocolSpansNumberedPages();
    void hostileTexts_data();
    void hostileTexts();
    void decimalsFollowThePermissibleError_data();
    void decimalsFollowThePermissibleError();
    void notStatedTexts();
    void verdictOfTheVerification_data();
    void verdictOfTheVerification();
    void unwritablePath_data();
    void unwritablePath();
    void printedRowsAgreeWithTheirVerdicts_data();
    void printedRowsAgreeWithTheirVerdicts();

private:
    // Writes v as a PDF in the test's folder and reads its pages back.
    QStringList Render(const TVerification& v, const QLocale& locale);

    // Removed with all its files when the test object is destroyed; a PDF that has to outlive the
    // run must be copied out.
    QTemporaryDir FDir;
    // Counts the files Render has named, so that a data row never reads the PDF of an earlier one.
    int FFiles = 0;
    // Path of the latest Render call. It is set before the writing starts, so it also names a file
    // whose writing failed.
    QString FLastFile;
};

// A QSKIP or QFAIL here ends the whole test class, so without the tools the tests that look only
// at the HTML do not run either.
void TVerificationProtocolTest::initTestCase() {
    QVERIFY(FDir.isValid());
    if (Tool("pdftotext").isEmpty() || Tool("pdffonts").isEmpty()) {
        // CI set to an empty value counts as not set. QSKIP leaves the function, so the QFAIL
        // below is reached only under CI.
        if (qEnvironmentVariableIsEmpty("CI"))
            QSKIP("pdftotext or pdffonts (poppler-utils) missing");
        QFAIL("pdftotext or pdffonts (poppler-utils) missing under CI");
    }
}

// An empty list means that the protocol was refused or that pdftotext failed. The writer's message
// appears only as a warning in the log, so a test has to check the list before it relies on it.
QStringList TVerificationProtocolTest::Render(const TVerification& v, const QLocale& locale) {
    const QString file = FDir.filePath(QStringLiteral("protocol-%1.pdf").arg(++FFiles));
    FLastFile = file;
    QString error;
    if (!WriteVerificationProtocol(v, file, locale, error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return PdfPages(file);
}

void TVerificationProtocolTest::twoRunProtocol_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("ru_RU: comma") << "ru_RU";
    QTest::newRow("C: point") << "C";
}

void TVerificationProtocolTest::twoRunProtocol() {
    QFETCH(QString, locale);
    const QLocale l(locale);
    const QStringList pages = Render(TwoRunVerification(), l);
    QVERIFY(!pages.isEmpty());
    // The pages are joined so that the checks below do not depend on where a page break falls.
    const QString text = pages.join(QLatin1Char('\n'));
    // scripts/protocol-image draws the documentation's pages from this one.
    const QString sampleDir = qEnvironmentVariable("BAROSKAN_PROTOCOL_DIR");
    // Only the row with the decimal comma leaves a sample; otherwise the row with the point, which
    // runs later, would replace it.
    if (!sampleDir.isEmpty() && l.decimalPoint() == QStringLiteral(",")) {
        const QString sample = QDir(sampleDir).filePath(QStringLiteral("protocol.pdf"));
        // QFile::copy does not overwrite an existing file, so an earlier sample has to go first.
        // The result is ignored because there may be none.
        QFile::remove(sample);
        QVERIFY(QFile::copy(FLastFile, sample));
    }

    // Only numbers formatted by the protocol go through InLocale. The reference's "0,02 %" and the
    // module's "1.02" are stored as text and stay as typed in both locales. The 1 after "в точках"
    // is a count of unsettled points, here the falling 25 kPa, and not a point's number.
    const QList<Cells> lines = {
        {"Протокол поверки"},
        {"Организация", "ООО «Метрология»"},
        {"Дата и время поверки", "15.12.2026 10:00"},
        {"Поверяемое средство измерений"},
        {"Модель", "МД Велтон-04"},
        {"Исполнение", "Общепромышленное"},
        {"Тип", "Избыточного давления"},
        {"Наименование", "МД-100"},
        {"Заводской номер", "123456"},
        {"Версия аппаратной части", "1.02"},
        {"Версия встроенного ПО", "3.04"},
        {"Поддиапазон", InLocale("1: от 0,00 до 100,00 кПа", l)},
        {"Заявленная точность", InLocale("0,1 %", l)},
        {"Эталонное средство измерений"},
        {"Наименование", "Калибратор давления КД-1"},
        {"Заводской номер", "К-778"},
        {"Свидетельство о поверке", "С-ГП/15-11-2026/123, до 14.11.2027"},
        {"Погрешность (неопределённость)", "0,02 %"},
        {"Условия поверки"},
        {"Температура, °C", InLocale("21,5", l)},
        {"Влажность, %", "не указано"},
        {"Атмосферное давление, кПа", InLocale("101,3", l)},
        {"Результаты поверки до коррекции"},
        {"Ход поверки: прямой и обратный; отсчётов в точке: 3"},
        {InLocale("Допускаемая погрешность: ±0,1 кПа (0,1 %; по точности модуля)", l)},
        {"* — показание не установилось"},
        {"Результат поверки до коррекции: Не завершена (показания не установились в точках: 1)"},
        {InLocale("Наибольшая погрешность +0,23 кПа в точке 100,00 кПа (прямой ход)", l)},
        {"Результаты поверки после коррекции"},
        {"Ход поверки: прямой и обратный; отсчётов в точке: 5"},
        {"Результат поверки после коррекции: Годен"},
        {InLocale("Наибольшая погрешность +0,04 кПа в точке 100,00 кПа (прямой ход)", l)},
        {InLocale("Наибольшая вариация 0,03 кПа в точке 50,00 кПа", l)},
        {"Заключение по результатам поверки: Годен"},
        {"Поверитель ____________________ / Иванов И. И. /"},
        {"Дата: 15.12.2026"},
    };
    for (const Cells& line : lines)
        QVERIFY2(HasLine(text, line), qPrintable(line.join(QLatin1Char(' '))));

    // Each run's rows in its own part of the protocol.
    const qsizetype asLeftAt = text.indexOf(QStringLiteral("Результаты поверки после коррекции"));
    // With the heading missing, asLeftAt would be -1 and left(-1) would return the whole text, so
    // rows of the second run could be taken for rows of the first.
    QVERIFY(asLeftAt > 0);
    const QString asFound = text.left(asLeftAt);
    const QString asLeft = text.mid(asLeftAt);
    for (const auto& [part, rows] :
         {std::pair(asFound, AsFoundRows), std::pair(asLeft, AsLeftRows)}) {
        // Each row is copied because its cells are rewritten for the locale; the shared constants
        // must keep their commas for the next data row.
        for (Cells row : rows) {
            for (QString& cell : row)
                cell = InLocale(cell, l);
            QVERIFY2(HasRow(part, row), qPrintable(row.join(QLatin1Char(' '))));
        }
    }
    // The other separator appears in no number.
    const QString other = l.decimalPoint() == QStringLiteral(",") ? QStringLiteral("100.00")
                                                                  : QStringLiteral("100,00");
    // One figure is enough to look for: 100 kPa is the top nominal in both tables, so it is
    // certain to be printed. A search for any number with the other separator would trip over the
    // texts that keep theirs, such as "0,02 %".
    QVERIFY(!text.contains(other));

    // The total printed on each page must equal the number of pages read back, so a page lost or
    // added at the end shows up on every page.
    for (int i = 0; i < pages.size(); ++i) {
        QVERIFY2(
            HasLine(pages[i], {QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size())}),
            qPrintable(QString::number(i + 1)));
    }
}

// Writes its own file instead of calling Render, because the PDF is handed to pdffonts and its
// text is not needed.
void TVerificationProtocolTest::fontIsEmbedded() {
    const QString file = FDir.filePath(QStringLiteral("fonts.pdf"));
    QString error;
    QVERIFY2(WriteVerificationProtocol(TwoRunVerification(), file, QLocale(QStringLiteral("ru_RU")),
                                       error),
             qPrintable(error));
    // name, type (two words or more), encoding, then "emb sub uni" yes/no and the object id.
    const QStringList lines = RunTool("pdffonts", {file}).split(QLatin1Char('\n'));
    // The type and the encoding have a varying number of words, so the pattern is held by the
    // right end of the line: three yes/no columns and the two numbers of the object id. The first
    // yes/no, capture 2, is "emb". The header and the dashes under it do not match and are passed
    // over.
    const QRegularExpression font(
        QStringLiteral("^(\\S+)\\s.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    int fonts = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = font.match(line);
        if (!m.hasMatch())
            continue;
        ++fonts;
        // A substring is compared because an embedded subset carries a prefix before the font's
        // name, and a bold face a suffix after it.
        QVERIFY2(m.captured(1).contains(QStringLiteral("DejaVuSans")), qPrintable(line));
        QCOMPARE(m.captured(2), QStringLiteral("yes"));
    }
    // If pdffonts failed or listed nothing, the loop would have checked nothing and the test would
    // pass.
    QVERIFY(fonts > 0);
}

void TVerificationProtocolTest::longProtocolSpansNumberedPages() {
    const QStringList pages = Render(LongVerification(), QLocale(QStringLiteral("ru_RU")));
    QVERIFY2(pages.size() > 1, qPrintable(QString::number(pages.size())));
    // Matches a row by its number, arrow and nominal value. The nominals are multiples of 5 kPa,
    // so all of them end in ",00".
    const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+[↑↓]\\s+\\d+,00\\s"),
                                 QRegularExpression::MultilineOption);
    int rows = 0;
    for (int i = 0; i < pages.size(); ++i) {
        const QString& page = pages[i];
        QVERIFY2(HasLine(page, {QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size())}),
                 qPrintable(page));
        int onPage = 0;
        for (QRegularExpressionMatchIterator it = row.globalMatch(page); it.hasNext(); it.next())
            ++onPage;
        // A page with rows of a table carries the table's header row.
        if (onPage > 0)
            QVERIFY2(page.contains(QStringLiteral("Номинал,")), qPrintable(page));
        rows += onPage;
    }
    // A run has 21 rising points and 20 falling ones, as the top point is measured once: 41. The
    // exact count also shows that no row is lost or printed twice at a page break.
    QCOMPARE(rows, 2 * 41);
    // The last rising point and the last falling one of each run; a single reading a point
    // shows no spread, so none counts as settled.
    const QString text = pages.join(QLatin1Char('\n'));
    // Input 20 is the top point: its offset is 0.01 * (20 % 3) = 0.02, hence 100,02. A rising
    // point has no variation cell.
    QVERIFY(
        HasRow(text, {"21", "↑", "100,00", "100,00", "100,02*", "+0,02", "+0,02", "0,1", "Годен"}));
    // Input 40 is back at zero with the offset 0.01 * (40 % 3) = 0.01. The rising zero, input 0,
    // had no offset, so the variation is 0,01 as well.
    QVERIFY(HasRow(text,
                   {"41", "↓", "0,00", "0,00", "0,01*", "+0,01", "+0,01", "0,1", "0,01", "Годен"}));
}

void TVerificationProtocolTest::hostileTexts_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    // The "&amp;" inside must come out as these five characters: text that is not escaped would
    // show a bare "&", and text escaped twice would show too much.
    const QString markup =
        QStringLiteral("<b>Жирный</b> & \"кавычки\" 'апостроф' <br/> &amp; <!--");
    QString longName;
    for (int i = 0; i < 40; ++i)
        longName += QStringLiteral("Длинноенаименование%1 ").arg(i);
    // Finding the last word proves that the tail was not cut off. The words are parted by single
    // blanks and none follows the last, because HTML folds a run of blanks into one and the
    // comparison would fail.
    longName += QStringLiteral("конец");
    QTest::newRow("module name: markup") << int(TField::ModuleName) << markup;
    QTest::newRow("module kind: table tags")
        << int(TField::ModuleKind) << QStringLiteral("</td></tr></table><h1>X</h1>");
    // "%1" and "%2" would be replaced if the name were inserted first and the result passed
    // through another QString::arg.
    QTest::newRow("operator: placeholders")
        << int(TField::Operator) << QStringLiteral("%1 %2 Петров <Ив.> & сын");
    QTest::newRow("organisation: quotes")
        << int(TField::Organisation) << QStringLiteral("ООО \"Рога & Копыта\" <Главная>");
    QTest::newRow("reference: script")
        << int(TField::ReferenceName) << QStringLiteral("<script>alert('x')</script>");
    // The last two rows are about wrapping: many words that can be parted at blanks, then 300
    // letters without a blank, which have to be broken inside the word.
    QTest::newRow("module name: very long") << int(TField::ModuleName) << longName;
    QTest::newRow("organisation: one long word")
        << int(TField::Organisation) << QString(300, QChar(0x416));
}

void TVerificationProtocolTest::hostileTexts() {
    QFETCH(int, field);
    QFETCH(QString, text);
    TVerification v = TwoRunVerification();
    const std::string value = text.toStdString();
    switch (TField(field)) {
    case TField::ModuleName:
        v.Module.Name = value;
        break;
    case TField::ModuleKind:
        v.Module.Kind = value;
        break;
    case TField::Operator:
        v.Conditions.Operator = value;
        break;
    case TField::Organisation:
        v.Organisation = value;
        break;
    case TField::ReferenceName:
        v.Reference.Name = value;
        break;
    }
    const QLocale ru(QStringLiteral("ru_RU"));
    // The layout reads the text as text, not as markup.
    QVERIFY2(PlainText(v, ru).contains(text), qPrintable(PlainText(v, ru)));
    const QStringList pages = Render(v, ru);
    QVERIFY(!pages.isEmpty());
    const QString all = pages.join(QLatin1Char('\n'));
    // A long text wraps: its characters come in order, the line breaks aside.
    QVERIFY2(WithoutBlanks(all).contains(WithoutBlanks(text)), qPrintable(all));
    // The rest of the protocol is all there.
    QVERIFY(all.contains(QStringLiteral("Заключение по результатам поверки: Годен")));
    // A row of the second table is still whole, so the odd text neither closed a table early nor
    // swallowed what follows it.
    QVERIFY(
        HasRow(all, {"5", "↑", "100,00", "100,00", "100,04", "+0,04", "+0,04", "0,1", "Годен"}));
}

void TVerificationProtocolTest::decimalsFollowThePermissibleError_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    // Taken as a percentage of the span or as kPa, depending on inPercent.
    QTest::addColumn<double>("figure");
    QTest::addColumn<bool>("inPercent");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("permissible");
    // The last digit steps by a tenth of the permissible error or less; the permissible error
    // is printed as stated.
    QTest::newRow("0.1 kPa: 2") << 0.0 << 100.0 << 0.1 << true << "ru_RU"
                                << "1: от 0,00 до 100,00 кПа"
                                << "±0,1 кПа";
    QTest::newRow("0.05 kPa: 3") << 0.0 << 100.0 << 0.05 << true << "ru_RU"
                                 << "1: от 0,000 до 100,000 кПа"
                                 << "±0,05 кПа";
    QTest::newRow("0.25 kPa: 2") << 0.0 << 100.0 << 0.25 << true << "C"
                                 << "1: от 0.00 до 100.00 кПа"
                                 << "±0.25 кПа";
    // 0.05 % of 250 kPa is 0.125 kPa. Steps of 0.01 would already be finer than a tenth of it, but
    // the limit itself needs three decimals, so the range is expected with three too.
    QTest::newRow("0.125 kPa: 3, not 0.13") << 0.0 << 250.0 << 0.05 << true << "ru_RU"
                                            << "1: от 0,000 до 250,000 кПа"
                                            << "±0,125 кПа";
    QTest::newRow("10 kPa: 0") << 0.0 << 1000.0 << 1.0 << true << "ru_RU"
                               << "1: от 0 до 1000 кПа"
                               << "±10 кПа";
    // The percentage is of the span, not of the upper end: 0.1 % of the 200 kPa from -100 to 100
    // is 0.2 kPa.
    QTest::newRow("negative lower") << -100.0 << 100.0 << 0.1 << true << "ru_RU"
                                    << "1: от -100,00 до 100,00 кПа"
                                    << "±0,2 кПа";
    QTest::newRow("absolute 0.003 kPa: 4") << 0.0 << 10.0 << 0.003 << false << "C"
                                           << "1: от 0.0000 до 10.0000 кПа"
                                           << "±0.003 кПа";
    // The expected text stops after the percentage because only the beginning is compared. A 0.3
    // that had passed through a float would be about 0.30000001.
    QTest::newRow("0.3 % typed: 0.3, not its float") << 0.0 << 100.0 << 0.3 << true << "C"
                                                     << "1: от 0.00 до 100.00 кПа"
                                                     << "±0.3 кПа (0.3 %";
    // A float reading at 1e6 steps by 0.0625; the limit's own digits are printed all the same,
    // so that a value printed equal to it is one that passes.
    QTest::newRow("the limit's digits over a float's resolution")
        << 0.0 << 1e6 << 1e-4 << false << "ru_RU"
        << "1: от 0,0000 до 1000000,0000 кПа"
        << "±0,0001 кПа";
}

void TVerificationProtocolTest::decimalsFollowThePermissibleError() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, figure);
    QFETCH(bool, inPercent);
    QFETCH(QString, locale);
    QFETCH(QString, range);
    QFETCH(QString, permissible);
    TVerifyPlan plan;
    TPermissibleError limit;
    QVERIFY(MakeEvenPlan(lower, upper, KPa, 3, TVerifyDirection::Rising, plan));
    QVERIFY(
        MakePermissibleError(figure, inPercent, KPa, TPermissibleSource::Operator, plan, limit));
    TVerification v = TwoRunVerification();
    // The fixture's second run has a limit line of its own, ±0,1 kPa, which could satisfy the
    // search in place of the line under test.
    v.AsLeft.reset();
    // The run stays without readings: the range and the permissible error come from the plan and
    // the limit alone.
    v.AsFound.emplace(plan, limit, 1, 0.1, TVerifyStage::AsFound);
    const QString text = PlainText(v, QLocale(locale));
    QVERIFY2(text.contains(range), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Допускаемая погрешность: ") + permissible),
             qPrintable(text));
}

void TVerificationProtocolTest::notStatedTexts() {
    TVerification v = TwoRunVerification();
    v.Organisation.clear();
    // Zero stands for a start that is not stated, as it does for the accuracy below; the
    // conditions use NaN, since 0 °C is a real temperature.
    v.Started = 0;
    v.Module.Name.clear();
    v.Module.Accuracy = 0;
    v.Reference = TVerifyReferenceInstrument();
    v.Conditions.Temperature = NAN;
    v.Conditions.AtmosphericPressure = NAN;
    const QStringList lines =
        PlainText(v, QLocale(QStringLiteral("ru_RU"))).split(QLatin1Char('\n'));
    // A table's cells come one a line: each label is followed by its value.
    const auto valueOf = [&lines](const QString& label, int occurrence) {
        // Occurrences count from 0. "Наименование" and "Заводской номер" each appear twice, first
        // for the module and then for the reference instrument. The counter moves only on a
        // matching label, because && evaluates its right side only then.
        int seen = 0;
        for (int i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].trimmed() == label && seen++ == occurrence)
                return lines[i + 1].trimmed();
        }
        // Returned in place of a value, so that a failing QCOMPARE names the label that was not
        // found.
        return QStringLiteral("(no %1)").arg(label);
    };
    const QString none = QStringLiteral("не указано");
    QCOMPARE(valueOf(QStringLiteral("Организация"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Дата и время поверки"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Наименование"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Заявленная точность"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Наименование"), 1), none);
    QCOMPARE(valueOf(QStringLiteral("Заводской номер"), 1), none);
    QCOMPARE(valueOf(QStringLiteral("Свидетельство о поверке"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Погрешность (неопределённость)"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Температура, °C"), 0), none);
    // Not cleared above: the fixture's humidity is NaN from the start.
    QCOMPARE(valueOf(QStringLiteral("Влажность, %"), 0), none);
    QCOMPARE(valueOf(QStringLiteral("Атмосферное давление, кПа"), 0), none);
    // What is stated stays.
    QCOMPARE(valueOf(QStringLiteral("Заводской номер"), 0), QStringLiteral("123456"));
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Дата: не указано")));
}

void TVerificationProtocolTest::verdictOfTheVerification_data() {
    QTest::addColumn<bool>("asFound");
    QTest::addColumn<bool>("asLeft");
    QTest::addColumn<bool>("asLeftComplete");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("worst");
    // The top point is 0.23 kPa off against 0.1 permitted, yet the verdict is not "Не годен": a
    // run with a skipped point is not complete, and that comes first.
    QTest::newRow("as found only: a point skipped")
        << true << false << true << "Не завершена"
        << "Наибольшая погрешность +0,23 кПа в точке 100,00 кПа (прямой ход)";
    QTest::newRow("as left passes") << true << true << true << "Годен"
                                    << "Наибольшая погрешность +0,04 кПа в точке 100,00 кПа "
                                       "(прямой ход)";
    // This run stops after four of its nine points, so its worst error is the 0.031 kPa at 75 kPa.
    // The as-found run does not take over, although its error is larger.
    QTest::newRow("as left not complete") << true << true << false << "Не завершена"
                                          << "Наибольшая погрешность +0,03 кПа в точке 75,00 кПа "
                                             "(прямой ход)";
    QTest::newRow("no run") << false << false << true << "Нет результатов поверки"
                            << "";
}

void TVerificationProtocolTest::verdictOfTheVerification() {
    QFETCH(bool, asFound);
    QFETCH(bool, asLeft);
    QFETCH(bool, asLeftComplete);
    QFETCH(QString, verdict);
    QFETCH(QString, worst);
    TVerification v = TwoRunVerification();
    if (!asFound)
        v.AsFound.reset();
    if (!asLeft)
        v.AsLeft.reset();
    if (asLeft && !asLeftComplete) {
        v.AsLeft.emplace(MakeRun(5, TVerifyStage::AsLeft, 1,
                                 {{{0.004}, 0}, {{25.013}, 25}, {{50.018}, 50}, {{75.031}, 75}},
                                 Start()));
    }
    const QString text = PlainText(v, QLocale(QStringLiteral("ru_RU")));
    // The verdict is searched for together with the text before it, so "Годен" cannot be satisfied
    // by a run's own result. The position found is then where the search for the worst point
    // starts, which leaves out the same sentence printed earlier under a run.
    const qsizetype at =
        text.indexOf(QStringLiteral("Заключение по результатам поверки: ") + verdict);
    QVERIFY2(at >= 0, qPrintable(text));
    // The worst point follows the verdict.
    if (!worst.isEmpty())
        QVERIFY2(text.indexOf(worst, at) > at, qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Поверитель ____________________ / Иванов И. И. /")));
}

void TVerificationProtocolTest::unwritablePath_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << "missing/protocol.pdf";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("below a file") << "file.txt/protocol.pdf";
}

void TVerificationProtocolTest::unwritablePath() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QFile plain(dir.filePath(QStringLiteral("file.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Hidden entries are listed too, so that a temporary file with a leading dot would be noticed.
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString path = dir.filePath(relative);
    QString error;
    QVERIFY(!WriteVerificationProtocol(TwoRunVerification(), path, QLocale::c(), error));
    QVERIFY2(error.contains(path), qPrintable(error));
    // Asks for a file and not for mere existence, because in the "a folder" row the path does
    // exist, as a folder.
    QVERIFY(!QFileInfo(path).isFile());
    // Nothing left behind, no temporary file either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             before);
    // The listing above shows only the top level, so a file left inside the folder has to be
    // looked for separately.
    QVERIFY(QDir(dir.filePath(QStringLiteral("folder"))).isEmpty());
}

// Runs whose errors and variations lie at, just inside and just beyond their limits, printed
// and read back row by row: a row whose error and variation are printed equal to or below the
// printed limit says "Годен", and one with either printed above it "Не годен".
void TVerificationProtocolTest::printedRowsAgreeWithTheirVerdicts_data() {
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QList<double>>("shares"); // of the limit: each point's error
    QTest::addColumn<double>("fallingShift");  // of the falling references, in limits
    QTest::addColumn<QString>("locale");
    const QList<double> edges{0.0, 0.98, 1.0, -1.0, 1.0001, 1.004};
    // With the limit of 0.06 kPa and three decimals, a share of 1.004 is 0.06024, printed as 0,060
    // and so passing, while 1.02 is 0.0612, printed as 0,061 and failing.
    const QList<double> beyond{1.0, 1.004, 1.02, -1.004, 0.5};
    QTest::newRow("0.125 of 250, at the edges") << 250.0 << 0.125 << edges << 0.0 << "ru_RU";
    QTest::newRow("0.125 of 250, beyond") << 250.0 << 0.125 << beyond << 0.0 << "C";
    QTest::newRow("0.1 of 100") << 100.0 << 0.1 << edges << 0.0 << "ru_RU";
    QTest::newRow("0.06 of 60") << 60.0 << 0.06 << beyond << 0.0 << "ru_RU";
    // No reading has an error here, but the falling references lie 1.17 * 0.06 = 0.0702 kPa above
    // their nominals. The two readings at one nominal are thus further apart than the limit, and
    // the row's verdict must still agree with the variation it prints.
    QTest::newRow("0.06 of 60, references apart")
        << 60.0 << 0.06 << QList<double>{0.0, 0.0, 0.0, 0.0, 0.0} << 1.17 << "ru_RU";
    QTest::newRow("0.25 of 1600") << 1600.0 << 0.25 << edges << 0.0 << "C";
    // The points run 0, 50, 100, 50, 0, so the falling 50 with -0.5 meets the rising 50 with +0.5:
    // a whole limit apart, 0.05 kPa, though each error is only half of it. In the next row the
    // zero points are 1.01 limits apart.
    QTest::newRow("0.05 of 100, variation at the limit")
        << 100.0 << 0.05 << QList<double>{0.5, 0.5, 0.5, -0.5, -0.5} << 0.0 << "ru_RU";
    QTest::newRow("0.05 of 100, variation beyond")
        << 100.0 << 0.05 << QList<double>{0.51, 0.5, 0.5, -0.5, -0.5} << 0.0 << "ru_RU";
    QTest::newRow("0.3 of 100, typed") << 100.0 << 0.3 << beyond << 0.5 << "ru_RU";
}

void TVerificationProtocolTest::printedRowsAgreeWithTheirVerdicts() {
    QFETCH(double, upper);
    QFETCH(double, limit);
    QFETCH(QList<double>, shares);
    QFETCH(double, fallingShift);
    QFETCH(QString, locale);
    const QLocale l(locale);
    TVerifyPlan plan;
    TPermissibleError permissible;
    QVERIFY(MakeEvenPlan(0, upper, KPa, 3, TVerifyDirection::RisingFalling, plan));
    QVERIFY(
        MakePermissibleError(limit, false, KPa, TPermissibleSource::Operator, plan, permissible));
    TVerificationRun run(plan, permissible, 1, 0.1, TVerifyStage::AsFound);
    for (std::size_t i = 0; i < plan.Points.size(); ++i) {
        const TVerifyPlanPoint& point = plan.Points[i];
        // The index wraps round, so a list of shares may be shorter than the plan.
        const double share = shares[qsizetype(i % std::size_t(shares.size()))];
        const double reference = point.Nominal + (point.Falling ? fallingShift * limit : 0.0);
        // The module's float of the reading, as a verification takes it.
        run.AddReading(FloatAsDecimal(float(reference + share * limit)));
        QVERIFY(run.Record(reference, Start() + double(i) * Minute));
    }
    TVerification v = TwoRunVerification();
    v.AsLeft.reset();
    v.AsFound = run;
    const QStringList pages = Render(v, l);
    QVERIFY(!pages.isEmpty());
    const auto number = [&l](QString cell, bool& ok) {
        // Brings a cell to a bare magnitude: the mark of an unsettled reading and the plus sign
        // are dropped, and the absolute value lets a negative error be compared with the limit.
        cell.remove(QLatin1Char('*'));
        if (cell.startsWith(QLatin1Char('+')))
            cell.remove(0, 1);
        return std::fabs(l.toDouble(cell, &ok));
    };
    // "1 ↑ nominal reference reading error reduced limit [variation] verdict".
    const QRegularExpression rowStart(QStringLiteral("^\\s*\\d+\\s+[↑↓]\\s"));
    int rows = 0;
    for (const QString& line : pages.join(QLatin1Char('\n')).split(QLatin1Char('\n'))) {
        if (!rowStart.match(line).hasMatch())
            continue;
        QStringList cells =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // Splitting at blanks makes two cells of "Не годен". Dropping the second leaves one
        // verdict cell in either case, and the small letter tells it from the passing "Годен".
        const bool fails = cells.endsWith(QStringLiteral("годен")) &&
                           cells.at(cells.size() - 2) == QStringLiteral("Не");
        if (fails)
            cells.removeLast();
        const QString verdict = cells.takeLast();
        // Without the verdict a row has eight cells, or nine with a variation: cell 5 is the
        // error, cell 7 the limit and cell 8 the variation.
        QVERIFY2(cells.size() == 8 || cells.size() == 9, qPrintable(line));
        bool ok = false, okLimit = false;
        const double error = number(cells[5], ok);
        const double printedLimit = number(cells[7], okLimit);
        QVERIFY2(ok && okLimit, qPrintable(line));
        // Compares the numbers as printed, not those of the run, since a reader of the protocol
        // has only these to judge by.
        bool within = error <= printedLimit;
        if (cells.size() == 9) {
            bool okVariation = false;
            const double variation = number(cells[8], okVariation);
            within = within && variation <= printedLimit;
            QVERIFY2(okVariation, qPrintable(line));
        }
        QVERIFY2(fails != within, qPrintable(line));
        // A row that does not fail must say so outright; another word, such as the one for a
        // skipped point, is not accepted.
        QVERIFY2(fails || verdict == QStringLiteral("Годен"), qPrintable(line));
        ++rows;
    }
    // Each of the five points must have been read back; without this a changed row layout would
    // match nothing and the test would pass.
    QCOMPARE(rows, int(plan.Points.size()));
}

// The application object has to be a QGuiApplication or derived from it, as the PDF is refused
// without one. QTEST_MAIN provides it when the test is built with Qt Gui.
QTEST_MAIN(TVerificationProtocolTest)
#include "tst_verificationprotocol.moc"
