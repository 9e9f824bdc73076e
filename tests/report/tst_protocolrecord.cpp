// The protocol's record, read back from the PDF with pdftotext: its number, the facts of the
// verification, the standards with their numbers and certificates, the correction between the
// runs with its old and new values, the laboratory's conclusion and the next date, and the
// module's identity at the foot of every page.

#include "ProtocolFixture.h"
#include "export/ArshinSample.h"
#include "report/VerificationProtocol.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace protocol_fixture;

namespace {

using Cells = QStringList;

QString Tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The text of each page as `pdftotext -layout` lays it out.
QStringList PdfPages(const QString& pdf) {
    QProcess p;
    p.start(Tool("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The texts on one line, in this order, apart only by blanks.
bool HasLine(const QString& text, const Cells& cells) {
    QStringList escaped;
    for (const QString& cell : cells)
        escaped.append(QRegularExpression::escape(cell));
    const QRegularExpression line(QStringLiteral("(^|\\s)") + escaped.join(QStringLiteral("\\s+")) +
                                      QStringLiteral("(\\s|$)"),
                                  QRegularExpression::MultilineOption);
    return line.match(text).hasMatch();
}

// The two-run verification of the protocol's tests with the record's facts of the export's
// sample: three standards, the slope corrected between the runs.
TVerification Recorded() {
    TVerification v = TwoRunVerification();
    const TVerification sample = arshin_sample::Complete("x", v.Started);
    v.Admin = sample.Admin;
    v.Admin.ProtocolNumber = "0007-2026";
    v.Admin.Corrections[0].RangeIndex = 0;
    v.Admin.Corrections[0].Time = Start() + 45 * Minute;
    // The free-text instrument of older verifications is not stated beside the register's.
    v.Reference = TVerifyReferenceInstrument();
    return v;
}

} // namespace

class TProtocolRecordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyItemOfTheRecord();
    void identityOnEveryPage();
    void unfitByInspection();
    void unfitByTheRuns();
    void noConclusionWhileIncomplete();
    void olderVerificationWithoutTheFacts();
    void zeroOffsetCorrection();

private:
    QStringList Render(const TVerification& v);
    QTemporaryDir FDir;
    int FFiles = 0;
};

void TProtocolRecordTest::initTestCase() {
    QVERIFY(FDir.isValid());
    if (Tool("pdftotext").isEmpty()) {
        if (qEnvironmentVariableIsEmpty("CI"))
            QSKIP("pdftotext (poppler-utils) missing");
        QFAIL("pdftotext (poppler-utils) missing under CI");
    }
}

QStringList TProtocolRecordTest::Render(const TVerification& v) {
    const QString file = FDir.filePath(QStringLiteral("record-%1.pdf").arg(++FFiles));
    QString error;
    if (!WriteVerificationProtocol(v, file, QLocale(QStringLiteral("ru_RU")), error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return PdfPages(file);
}

void TProtocolRecordTest::everyItemOfTheRecord() {
    const QStringList pages = Render(Recorded());
    QVERIFY(!pages.isEmpty());
    // scripts/protocol-image draws the documentation's pages from this one.
    const QString sampleDir = qEnvironmentVariable("BAROSKAN_PROTOCOL_DIR");
    if (!sampleDir.isEmpty()) {
        const QString sample = QDir(sampleDir).filePath(QStringLiteral("protocol.pdf"));
        QFile::remove(sample);
        QVERIFY(QFile::copy(FDir.filePath(QStringLiteral("record-%1.pdf").arg(FFiles)), sample));
    }
    const QString text = pages.join(QLatin1Char('\n'));
    const QList<Cells> lines = {
        {"Номер протокола", "0007-2026"},
        {"Сведения о поверке"},
        {"Регистрационный номер типа СИ", "77777-20"},
        {"Модификация", "Велтон-04-ДИ"},
        {"Владелец", "ООО «Пример-Энерго»"},
        {"Вид поверки", "периодическая"},
        {"Методика поверки", "МП 000-2020 Модули давления цифровые."},
        {"Внешний осмотр", "пригоден"},
        {"Опробование", "пригоден (герметичность в норме)"},
        {"Эталоны и средства поверки"},
        {"Коррекция между этапами поверки"},
        // The slope as the module holds it, before and after, and when.
        {"Наклон, поддиапазон 1: 1 → 0,9977 (15.12.2026 10:45)"},
        {"Заключение по результатам поверки: Годен"},
        {"Модуль давления пригоден к применению"},
        {"Знак поверки: нанесён в паспорт"},
        {"Дата очередной поверки: не позднее 14.12.2027"},
    };
    for (const Cells& line : lines)
        QVERIFY2(HasLine(text, line), qPrintable(line.join(QLatin1Char(' '))));
    // The standards' table: numbers, serials and dates in the PDF; a narrow cell wraps between
    // its words, so the texts are looked for whole in the table the PDF is laid out from.
    for (const char* cell : {"ЭД-2", "3.2.ВЮМ.0023.2019", "31.01.2027", "КД-1",
                             "60661.15.3Р.00535679", "К-778", "14.11.2027", "БАММ-1", "5738-76",
                             "Б-1021", "19.06.2027"})
        QVERIFY2(text.contains(QString::fromUtf8(cell)), cell);
    QTextDocument document;
    document.setHtml(VerificationProtocolHtml(Recorded(), QLocale(QStringLiteral("ru_RU"))));
    const QString plain = document.toPlainText();
    for (const char* cell :
         {"Эталон единицы давления ЭД-2", "эталон единицы величины", "1 разряд",
          "С-ВЮМ/01-02-2026/555", "Калибратор давления КД-1", "СИ, применяемое в качестве эталона",
          "3 разряд", "С-ГП/15-11-2026/123", "Барометр БАММ-1", "СИ утверждённого типа",
          "±0,2 кПа", "С-МА/20-06-2026/77"})
        QVERIFY2(plain.contains(QString::fromUtf8(cell)), cell);
    // The correction stands between the runs.
    const qsizetype correction = text.indexOf(QStringLiteral("Коррекция между этапами поверки"));
    QVERIFY(correction > text.indexOf(QStringLiteral("Результат поверки до коррекции")));
    QVERIFY(correction < text.indexOf(QStringLiteral("Результаты поверки после коррекции")));
    // No free-text instrument beside the register's standards.
    QVERIFY(!text.contains(QStringLiteral("Эталонное средство измерений")));
    QVERIFY(!text.contains(QStringLiteral("Причины непригодности")));
}

void TProtocolRecordTest::identityOnEveryPage() {
    TVerification v = Recorded();
    const QStringList pages = Render(v);
    QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
    for (int i = 0; i < pages.size(); ++i)
        QVERIFY2(HasLine(pages[i], {"Протокол № 0007-2026 · МД-100, зав. № 123456"}),
                 qPrintable(pages[i]));
    // A long one, too: its later pages say whose they are.
    TVerification longer = LongVerification();
    longer.Admin = v.Admin;
    const QStringList many = Render(longer);
    QVERIFY(many.size() > 2);
    for (const QString& page : many)
        QVERIFY(HasLine(page, {"Протокол № 0007-2026 · МД-100, зав. № 123456"}));
}

void TProtocolRecordTest::unfitByInspection() {
    TVerification v = Recorded();
    v.Admin.Inspection = {TCheckOutcome::Unfit, "трещина корпуса"};
    v.Admin.UnfitReasons = "Повреждён корпус модуля";
    const QString text = Render(v).join(QLatin1Char('\n'));
    QVERIFY(HasLine(text, {"Внешний осмотр", "не пригоден (трещина корпуса)"}));
    // The runs passed, the module is unfit all the same, and nothing says otherwise.
    QVERIFY(HasLine(text, {"Результат поверки после коррекции: Годен"}));
    QVERIFY(HasLine(text, {"Заключение по результатам поверки: Не годен"}));
    QVERIFY(HasLine(text, {"Модуль давления не пригоден к применению"}));
    QVERIFY(HasLine(text, {"Причины непригодности: Повреждён корпус модуля"}));
    QVERIFY(!HasLine(text, {"Модуль давления пригоден к применению"}));
    QVERIFY(!text.contains(QStringLiteral("Дата очередной поверки")));
    QVERIFY(!text.contains(QStringLiteral("Знак поверки")));
}

void TProtocolRecordTest::unfitByTheRuns() {
    TVerification v = Recorded();
    v.AsLeft.reset();
    v.AsFound.emplace(MakeRun(5, TVerifyStage::AsFound, 1,
                              {{{0.012}, 0},
                               {{25.043}, 25},
                               {{50.061}, 50},
                               {{75.087}, 75},
                               {{100.234}, 100},
                               {{75.071}, 75},
                               {{50.02}, 50},
                               {{25.0}, 25},
                               {{-0.014}, 0}},
                              Start()));
    v.Admin.UnfitReasons = "Основная погрешность превышает допускаемую";
    const QString text = Render(v).join(QLatin1Char('\n'));
    QVERIFY(HasLine(text, {"Заключение по результатам поверки: Не годен"}));
    QVERIFY(HasLine(text, {"Модуль давления не пригоден к применению"}));
    QVERIFY(HasLine(text, {"Причины непригодности: Основная погрешность превышает допускаемую"}));
    QVERIFY(!text.contains(QStringLiteral("Дата очередной поверки")));
}

void TProtocolRecordTest::noConclusionWhileIncomplete() {
    TVerification v = Recorded();
    v.AsLeft.reset(); // the as-found run skipped a point
    const QString text = Render(v).join(QLatin1Char('\n'));
    QVERIFY(HasLine(text, {"Заключение по результатам поверки: Не завершена"}));
    QVERIFY(!text.contains(QStringLiteral("к применению")));
    QVERIFY(!text.contains(QStringLiteral("Дата очередной поверки")));
}

void TProtocolRecordTest::olderVerificationWithoutTheFacts() {
    // As stored before the record's facts: the free-text instrument, nothing else stated.
    const QStringList pages = Render(TwoRunVerification());
    const QString text = pages.join(QLatin1Char('\n'));
    QVERIFY(HasLine(text, {"Номер протокола", "не указано"}));
    QVERIFY(HasLine(text, {"Владелец", "не указано"}));
    QVERIFY(HasLine(text, {"Вид поверки", "не указано"}));
    QVERIFY(HasLine(text, {"Внешний осмотр", "не указано"}));
    QVERIFY(HasLine(text, {"Эталонное средство измерений"}));
    QVERIFY(HasLine(text, {"Наименование", "Калибратор давления КД-1"}));
    QVERIFY(HasLine(text, {"Свидетельство о поверке", "С-ГП/15-11-2026/123, до 14.11.2027"}));
    QVERIFY(!text.contains(QStringLiteral("Эталоны и средства поверки")));
    QVERIFY(!text.contains(QStringLiteral("Коррекция между этапами поверки")));
    // Runs that pass with no inspection stated: fit, but no next date without an interval.
    QVERIFY(HasLine(text, {"Модуль давления пригоден к применению"}));
    QVERIFY(HasLine(text, {"Знак поверки: не нанесён"}));
    QVERIFY(!text.contains(QStringLiteral("Дата очередной поверки")));
    for (const QString& page : pages)
        QVERIFY(HasLine(page, {"Протокол № не указано · МД-100, зав. № 123456"}));
}

void TProtocolRecordTest::zeroOffsetCorrection() {
    TVerification v = Recorded();
    TVerifyCorrection c;
    c.Coefficient = TCorrectionCoefficient::ZeroOffset;
    c.RangeIndex = 0;
    c.OldValue = double(-0.0125f);
    c.NewValue = double(0.1f);
    c.Time = Start() + 50 * Minute;
    v.Admin.Corrections.push_back(c);
    v.Admin.StickerNumber = "01234567890";
    v.Admin.MarkOnInstrument = true;
    const QString text = Render(v).join(QLatin1Char('\n'));
    QVERIFY(HasLine(text, {"Наклон, поддиапазон 1: 1 → 0,9977 (15.12.2026 10:45)"}));
    QVERIFY(HasLine(text, {"Смещение нуля, кПа, поддиапазон 1: -0,0125 → 0,1 (15.12.2026 10:50)"}));
    QVERIFY(HasLine(text, {"Знак поверки: нанесён в паспорт; нанесён на средство измерений; "
                           "наклейка № 01234567890"}));
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TProtocolRecordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_protocolrecord.moc"
