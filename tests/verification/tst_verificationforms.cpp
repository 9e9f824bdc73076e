/*
 * Holds the CSV and JSON forms of a verification against golden texts, including an unfinished run
 * and texts that need quoting or escaping. Two helpers drive real runs from plan and limit through
 * readings to recorded or skipped points, and Sample() wraps the as-found one in a record with
 * fixed details, so figures and times repeat exactly. Tests that need a second stage add the
 * as-left run themselves. The default locale is the state they share: CSV numbers and dates follow
 * it unless a locale is passed, so a scope object sets and resets it. Changed fixture data must
 * also be carried into golden texts and line indexes.
 */
#include "process/Clock.h"
#include "verification/VerificationForms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Values = std::vector<double>;

// The unit code of the plans here; the golden JSON shows it as unitCode 0 beside the unit кПа.
constexpr unsigned KPa = 0;
// TDateTime counts in days, so a minute is 1/1440: Start() + 30 * Minute prints as 10:30:00.
constexpr double Minute = 1.0 / 1440.0;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A fixed moment in place of the clock, so that the golden texts can spell out the times: the
// first point, recorded a minute later, reads 10:01:00.
TDateTime Start() {
    return EncodeDateTime({2026, 12, 15, 10, 0, 0, 0});
}

// The locale of the operator for the length of a test.
class TLocaleScope {
public:
    // The default locale is global to the process and is what a plain QLocale() returns, so the
    // object has to outlive the calls that format numbers.
    explicit TLocaleScope(const QString& name) { QLocale::setDefault(QLocale(name)); }
    // Goes back to the C locale, not to the one found before, so scopes should not be nested. It
    // also runs when a QCOMPARE fails, because that returns from the test function; the next test
    // starts from C either way.
    ~TLocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// As found: 0..100 kPa, 0, 50, 100 both ways, 0.1 % from the module (0.1 kPa), K = 3. Every
// point within the limit, but the variation at 50 kPa is 0.17 kPa; the first point unsettled.
TVerificationRun AsFoundRun() {
    TVerifyPlan plan;
    TPermissibleError permissible;
    // Three even points with a falling pass make five: 0, 50, 100, 50, 0, the top once. The limit
    // is 0.1 % of the 100 kPa span, that is 0.1 kPa. A refusal means the fixture itself is wrong,
    // so qFatal ends the program instead of failing one test.
    if (!MakeEvenPlan(0, 100, KPa, 3, TVerifyDirection::RisingFalling, plan) ||
        !PermissibleFromModule(0.1f, 0, 0x10, plan, permissible))
        qFatal("refused");
    // Three readings are asked for at a point and the settle fraction is 0.1; both come back in
    // the JSON as readingsPerPoint and settleFraction.
    TVerificationRun run(plan, permissible, 3, 0.1, TVerifyStage::AsFound);
    // One row for a plan point, in plan order. The first spreads over 0.03 - 0.01 = 0.02 and the
    // fourth has two readings of the three asked for; the golden texts count both as unsettled. At
    // 50 kPa the errors 0.08 and -0.09 keep within 0.1, but 50.08 - 49.91 = 0.17 does not, and
    // that alone fails the run.
    const std::vector<Values> readings = {
        {0.01, 0.02, 0.03}, {50.08, 50.08, 50.08}, {100, 100, 100}, {49.91, 49.91}, {0, 0, 0}};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        for (const double value : readings[i])
            run.AddReading(value);
        // Record() closes the point and moves the run on, so the nominal is read while the point
        // is still current, and the next readings go to the next point. The reference equals the
        // nominal, which makes an error simply reading minus nominal.
        if (!run.Record(run.CurrentPoint().Nominal, Start() + double(i + 1) * Minute))
            qFatal("not recorded");
    }
    return run;
}

// As left: the operator's 0.2 kPa, 0 and 100 rising, the top point skipped.
TVerificationRun AsLeftRun() {
    TVerifyPlan plan;
    TPermissibleError permissible;
    // The list is typed top first; the plan sorts it, so 0 is measured before 100. The 0.2 is
    // absolute and already in the plan's unit, so the limit is 0.2 kPa.
    if (!MakeListPlan(0, 100, KPa, {100, 0}, TVerifyDirection::Rising, plan) ||
        !MakePermissibleError(0.2, false, KPa, TPermissibleSource::Operator, plan, permissible))
        qFatal("refused");
    TVerificationRun run(plan, permissible, 5, 0.1, TVerifyStage::AsLeft);
    // One reading of the five asked for, which leaves the point unsettled in the golden texts.
    run.AddReading(0.05);
    // The reference 0.125 differs from the nominal 0, so this point shows which of them an error
    // is taken from: 0.05 - 0.125 = -0.075. Skip() then uses up the top point, and the run stays
    // incomplete although no point is left.
    if (!run.Record(0.125, Start() + 30 * Minute) || !run.Skip(Start() + 31 * Minute))
        qFatal("not recorded");
    return run;
}

// Builds the record the tests start from, returned by value so that a test can change its own
// copy. Humidity and the module's model are left unset: the first comes out as a blank CSV field
// and a JSON null, the second as an empty JSON string.
TVerification Sample() {
    TVerification v;
    v.Module.Kind = "Модуль Давления Велтон-04";
    v.Module.Type = "Избыточного давления";
    v.Module.Serial = "123456";
    v.Module.Name = "МД-100";
    v.Module.Hardware = "1.2";
    v.Module.Firmware = "3.4";
    v.Module.Accuracy = 0.1;
    v.Module.AccuracyUnit = "%";
    // Counted from 0 here and in the JSON, while the CSV prints the sub-range as 1.
    v.Module.RangeIndex = 0;
    v.Conditions.Temperature = 21.5;
    v.Conditions.AtmosphericPressure = 101.3;
    v.Conditions.Operator = "Иванов И. И.";
    // The quotation marks make the JSON writer escape them; the CSV of a run does not print the
    // organisation.
    v.Organisation = "ООО \"Поверка\"";
    v.Reference.Name = "Калибратор давления КД-1";
    v.Reference.Serial = "К-0042";
    v.Reference.Certificate = "С-ГСХ/15-12-2026/123, до 14.12.2027";
    // This is text and not a number, so its decimal comma reaches the JSON as written.
    v.Reference.Uncertainty = "0,02 %";
    v.Started = Start();
    // Stages are optional, and the as-left one stays empty until a test emplaces it.
    v.AsFound.emplace(AsFoundRun());
    return v;
}

// The lines of a CSV text, each without its CR LF, respecting quoted line breaks.
QStringList CsvLines(const QString& csv) {
    QStringList lines;
    QString line;
    // True after an odd number of quote marks. A doubled quote inside a field flips it twice, so
    // that escape needs no case of its own.
    bool quoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const QChar c = csv[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        // A CR LF ends a line only outside quotes, so a quoted serial with a break in it stays in
        // one piece. The size test has to come before csv[i + 1], which would run past the end on
        // a final CR.
        if (!quoted && c == QLatin1Char('\r') && i + 1 < csv.size() &&
            csv[i + 1] == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            // Steps over the LF, or it would open the next line.
            ++i;
            continue;
        }
        line.append(c);
    }
    // A text that ends in CR LF leaves nothing here and gets no extra empty line. Blank lines
    // within the text were appended above as empty strings and count in the indexes the tests use.
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

// QtTest finds the slots by name: one ending in _data fills a table, and its partner then runs
// once for each row. The two names of a pair have to change together, or QFETCH finds no data.
class TVerificationFormsTest : public QObject {
    Q_OBJECT

private slots:
    void texts();
    void csvGolden_data();
    void csvGolden();
    void csvOfAnIncompleteRun();
    void jsonGolden();
    void hostileTexts_data();
    void hostileTexts();
};

// VerdictText() knows two outcomes. The third wording, for a run that is not complete, is checked
// with the as-left run further down.
void TVerificationFormsTest::texts() {
    QCOMPARE(VerdictText(true), std::string("Годен"));
    QCOMPARE(VerdictText(false), std::string("Не годен"));
    QCOMPARE(StageText(TVerifyStage::AsFound), std::string("до коррекции"));
    QCOMPARE(StageText(TVerifyStage::AsLeft), std::string("после коррекции"));
}

// Both rows describe the same run and differ by locale: ru_RU writes a decimal comma and
// 15.12.2026, C a decimal point and 15/12/2026. Labels stay Russian and the separator a semicolon
// in both. The reduced error is the error in percent of the span, so over 0..100 the two columns
// are equal.
void TVerificationFormsTest::csvGolden_data() {
    QTest::addColumn<QString>("locale");
    // Bytes rather than a QString, so that the encoding and the CR LF endings are compared too.
    QTest::addColumn<QByteArray>("expected");
    // clang-format off
    QTest::newRow("ru_RU") << "ru_RU" << QByteArray(
        "Модуль;Избыточного давления\r\n"
        "Заводской номер;123456\r\n"
        "Поддиапазон;1\r\n"
        "Нижний предел;0,000000e+00\r\n"
        "Верхний предел;1,000000e+02\r\n"
        "Единица;кПа\r\n"
        "Этап;до коррекции\r\n"
        "Заявленная точность;1,000000e-01;%\r\n"
        "Допускаемая погрешность;1,000000e-01\r\n"
        "Источник допускаемой погрешности;по точности модуля\r\n"
        "Температура, °C;2,150000e+01\r\n"
        "Влажность, %;\r\n"
        "Атмосферное давление, кПа;1,013000e+02\r\n"
        "Поверитель;Иванов И. И.\r\n"
        "Заключение;Не годен (показания не установились в точках: 2)\r\n"
        "\r\n"
        "№;Ход;Номинал;Эталон;Показание;Размах;Отсчётов;Установилось;Погрешность;"
            "Приведённая погрешность, %;Результат;Дата / Время\r\n"
        "1;прямой ход;0,000000e+00;0,000000e+00;2,000000e-02;2,000000e-02;3;Нет;2,000000e-02;"
            "2,000000e-02;Годен;15.12.2026 10:01:00\r\n"
        "2;прямой ход;5,000000e+01;5,000000e+01;5,008000e+01;0,000000e+00;3;Да;8,000000e-02;"
            "8,000000e-02;Годен;15.12.2026 10:02:00\r\n"
        "3;прямой ход;1,000000e+02;1,000000e+02;1,000000e+02;0,000000e+00;3;Да;0,000000e+00;"
            "0,000000e+00;Годен;15.12.2026 10:03:00\r\n"
        "4;обратный ход;5,000000e+01;5,000000e+01;4,991000e+01;0,000000e+00;2;Нет;-9,000000e-02;"
            "-9,000000e-02;Годен;15.12.2026 10:04:00\r\n"
        "5;обратный ход;0,000000e+00;0,000000e+00;0,000000e+00;0,000000e+00;3;Да;0,000000e+00;"
            "0,000000e+00;Годен;15.12.2026 10:05:00\r\n"
        "\r\n"
        "Номинал;Показание, прямой ход;Показание, обратный ход;Вариация;Результат;"
            "Погрешность, прямой ход;Погрешность, обратный ход\r\n"
        "0,000000e+00;2,000000e-02;0,000000e+00;2,000000e-02;Годен;2,000000e-02;0,000000e+00\r\n"
        "5,000000e+01;5,008000e+01;4,991000e+01;1,700000e-01;Не годен;8,000000e-02;"
            "-9,000000e-02\r\n");
    // The variation table has two rows for three nominals: 100 kPa is measured once, so there is
    // no falling reading to set against the rising one.
    QTest::newRow("C") << "C" << QByteArray(
        "Модуль;Избыточного давления\r\n"
        "Заводской номер;123456\r\n"
        "Поддиапазон;1\r\n"
        "Нижний предел;0.000000e+00\r\n"
        "Верхний предел;1.000000e+02\r\n"
        "Единица;кПа\r\n"
        "Этап;до коррекции\r\n"
        "Заявленная точность;1.000000e-01;%\r\n"
        "Допускаемая погрешность;1.000000e-01\r\n"
        "Источник допускаемой погрешности;по точности модуля\r\n"
        "Температура, °C;2.150000e+01\r\n"
        "Влажность, %;\r\n"
        "Атмосферное давление, кПа;1.013000e+02\r\n"
        "Поверитель;Иванов И. И.\r\n"
        "Заключение;Не годен (показания не установились в точках: 2)\r\n"
        "\r\n"
        "№;Ход;Номинал;Эталон;Показание;Размах;Отсчётов;Установилось;Погрешность;"
            "Приведённая погрешность, %;Результат;Дата / Время\r\n"
        "1;прямой ход;0.000000e+00;0.000000e+00;2.000000e-02;2.000000e-02;3;Нет;2.000000e-02;"
            "2.000000e-02;Годен;15/12/2026 10:01:00\r\n"
        "2;прямой ход;5.000000e+01;5.000000e+01;5.008000e+01;0.000000e+00;3;Да;8.000000e-02;"
            "8.000000e-02;Годен;15/12/2026 10:02:00\r\n"
        "3;прямой ход;1.000000e+02;1.000000e+02;1.000000e+02;0.000000e+00;3;Да;0.000000e+00;"
            "0.000000e+00;Годен;15/12/2026 10:03:00\r\n"
        "4;обратный ход;5.000000e+01;5.000000e+01;4.991000e+01;0.000000e+00;2;Нет;-9.000000e-02;"
            "-9.000000e-02;Годен;15/12/2026 10:04:00\r\n"
        "5;обратный ход;0.000000e+00;0.000000e+00;0.000000e+00;0.000000e+00;3;Да;0.000000e+00;"
            "0.000000e+00;Годен;15/12/2026 10:05:00\r\n"
        "\r\n"
        "Номинал;Показание, прямой ход;Показание, обратный ход;Вариация;Результат;"
            "Погрешность, прямой ход;Погрешность, обратный ход\r\n"
        "0.000000e+00;2.000000e-02;0.000000e+00;2.000000e-02;Годен;2.000000e-02;0.000000e+00\r\n"
        "5.000000e+01;5.008000e+01;4.991000e+01;1.700000e-01;Не годен;8.000000e-02;"
            "-9.000000e-02\r\n");
    // clang-format on
}

void TVerificationFormsTest::csvGolden() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, expected);
    // Needed before the first call below, which passes no locale and falls back on the default.
    const TLocaleScope scope(locale);
    const TVerification v = Sample();
    const QByteArray csv = VerificationRunCsv(v, *v.AsFound);
    // QCOMPARE leaves the function at the first mismatch, so a failure shows one line and not the
    // whole text. If the lines in common all agree, the texts can differ only in length, and the
    // comparison of the counts fails.
    if (csv != expected) {
        const QList<QByteArray> actualLines = csv.split('\n');
        const QList<QByteArray> expectedLines = expected.split('\n');
        for (qsizetype i = 0; i < std::min(actualLines.size(), expectedLines.size()); ++i)
            QCOMPARE(actualLines[i], expectedLines[i]);
        QCOMPARE(actualLines.size(), expectedLines.size());
    }
    // The locale passed wins over the default one.
    QCOMPARE(VerificationRunCsv(v, *v.AsFound, QLocale(locale)), expected);
}

// Covers a run with an unsettled point and a skipped one. The indexes follow from the layout: 0 to
// 14 the heading, 15 a blank line, 16 the column titles, 17 and 18 the points.
void TVerificationFormsTest::csvOfAnIncompleteRun() {
    const TLocaleScope scope(QStringLiteral("ru_RU"));
    TVerification v = Sample();
    v.AsLeft.emplace(AsLeftRun());
    const QStringList lines =
        CsvLines(QString::fromUtf8(VerificationRunCsv(v, *v.AsLeft, QLocale())));
    // value() gives an empty string past the end, so a form that came out too short fails the
    // comparison instead of overrunning the list.
    QCOMPARE(lines.value(6), QStringLiteral("Этап;после коррекции"));
    // The figure is printed with its own unit: кПа for the operator's absolute 0.2, where the
    // module's accuracy had %.
    QCOMPARE(lines.value(7), QStringLiteral("Заявленная точность;2,000000e-01;кПа"));
    QCOMPARE(lines.value(9), QStringLiteral("Источник допускаемой погрешности;задана оператором"));
    // The number that closes the verdict line is a count of points, not the number of a point: the
    // as-found run has points 1 and 4 unsettled and prints 2.
    QCOMPARE(lines.value(14),
             QStringLiteral("Заключение;Не завершена (показания не установились в точках: 1)"));
    // The error is 0.05 - 0.125 = -0.075, and over a span of 100 the reduced error is -0.075 %.
    // The point passes its limit of 0.2 even though it is unsettled; the two are reported apart.
    QCOMPARE(lines.value(17),
             QStringLiteral("1;прямой ход;0,000000e+00;1,250000e-01;5,000000e-02;0,000000e+00;1;"
                            "Нет;-7,500000e-02;-7,500000e-02;Годен;15.12.2026 10:30:00"));
    // A skipped point keeps its place and nominal, nothing measured.
    QCOMPARE(lines.value(18), QStringLiteral("2;прямой ход;1,000000e+02;;;;;;;;пропущена;"
                                             "15.12.2026 10:31:00"));
    // Rising only: no table of variations.
    QCOMPARE(lines.size(), 19);
}

// Compares the document in pieces: the outer object without its runs, then the runs one by one. Qt
// parses the text and writes it again with sorted keys and its own spacing, so the key order and
// layout of VerificationJson() are not tested here.
void TVerificationFormsTest::jsonGolden() {
    const TLocaleScope scope(QStringLiteral("ru_RU")); // JSON numbers ignore the locale
    TVerification v = Sample();
    v.AsLeft.emplace(AsLeftRun());
    const QByteArray json = VerificationJson(v);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // On a parse error fromJson() returns a null document, and the comparisons below would fail
    // without telling why.
    QCOMPARE(error.error, QJsonParseError::NoError);
    // clang-format off
    const QByteArray expected =
        "{\n"
        "    \"conditions\": {\n"
        "        \"atmosphericPressure\": 101.3,\n"
        "        \"humidity\": null,\n"
        "        \"operator\": \"Иванов И. И.\",\n"
        "        \"temperature\": 21.5\n"
        "    },\n"
        "    \"module\": {\n"
        "        \"accuracy\": 0.1,\n"
        "        \"accuracyUnit\": \"%\",\n"
        "        \"firmware\": \"3.4\",\n"
        "        \"hardware\": \"1.2\",\n"
        "        \"kind\": \"Модуль Давления Велтон-04\",\n"
        "        \"model\": \"\",\n"
        "        \"name\": \"МД-100\",\n"
        "        \"rangeIndex\": 0,\n"
        "        \"serial\": \"123456\",\n"
        "        \"type\": \"Избыточного давления\"\n"
        "    },\n"
        "    \"organisation\": \"ООО \\\"Поверка\\\"\",\n"
        "    \"reference\": {\n"
        "        \"certificate\": \"С-ГСХ/15-12-2026/123, до 14.12.2027\",\n"
        "        \"name\": \"Калибратор давления КД-1\",\n"
        "        \"serial\": \"К-0042\",\n"
        "        \"uncertainty\": \"0,02 %\"\n"
        "    },\n"
        "    \"runs\": [\n"
        "    ],\n"
        "    \"schemaVersion\": 3,\n"
        "    \"started\": \"2026-12-15T10:00:00.000\",\n"
        "    \"verdict\": {\n"
        "        \"complete\": false,\n"
        "        \"pass\": false,\n"
        "        \"stage\": \"asLeft\",\n"
        "        \"text\": \"Не завершена\"\n"
        "    }\n"
        "}\n";
    // clang-format on
    QJsonObject withoutRuns = doc.object();
    // Changes a copy; doc keeps the runs for the comparisons that follow.
    withoutRuns.insert(QStringLiteral("runs"), QJsonArray());
    // The record's verdict is that of the as-left run, the later stage: not complete and so not
    // passed, although the as-found run is complete.
    QCOMPARE(QJsonDocument(withoutRuns).toJson(QJsonDocument::Indented), expected);
    const QJsonArray runs = doc.object().value(QStringLiteral("runs")).toArray();
    QCOMPARE(runs.size(), 2);
    // worstPoint and worstVariation are indexes from 0: point 3 has the largest error by size,
    // -0.09, and variation 1 is the 0.17 at 50 kPa. Errors are written free of binary noise: 50.08
    // - 50 in doubles is not exactly 0.08, yet the text has 0.08.
    const QByteArray asFound = QJsonDocument(runs[0].toObject()).toJson(QJsonDocument::Compact);
    // clang-format off
    QCOMPARE(asFound, QByteArray(
        "{\"decimals\":2,\"direction\":\"risingFalling\",\"lower\":0,"
        "\"permissible\":{\"figure\":0.1,\"figureInPercent\":true,\"figureUnit\":\"%\","
            "\"figureUnitCode\":0,\"source\":\"module\",\"value\":0.1},"
        "\"plan\":[{\"falling\":false,\"nominal\":0},{\"falling\":false,\"nominal\":50},"
            "{\"falling\":false,\"nominal\":100},{\"falling\":true,\"nominal\":50},"
            "{\"falling\":true,\"nominal\":0}],"
        "\"points\":["
        "{\"error\":0.02,\"falling\":false,\"nominal\":0,\"pass\":true,"
            "\"planIndex\":0,\"reading\":0.02,\"readingCount\":3,"
            "\"reducedError\":0.02,\"reference\":0,\"settled\":false,"
            "\"skipped\":false,\"spread\":0.02,"
            "\"time\":\"2026-12-15T10:01:00.000\"},"
        "{\"error\":0.08,\"falling\":false,\"nominal\":50,\"pass\":true,"
            "\"planIndex\":1,\"reading\":50.08,\"readingCount\":3,"
            "\"reducedError\":0.08,\"reference\":50,\"settled\":true,"
            "\"skipped\":false,\"spread\":0,\"time\":\"2026-12-15T10:02:00.000\"},"
        "{\"error\":0,\"falling\":false,\"nominal\":100,\"pass\":true,\"planIndex\":2,"
            "\"reading\":100,\"readingCount\":3,\"reducedError\":0,\"reference\":100,"
            "\"settled\":true,\"skipped\":false,\"spread\":0,"
            "\"time\":\"2026-12-15T10:03:00.000\"},"
        "{\"error\":-0.09,\"falling\":true,\"nominal\":50,\"pass\":true,"
            "\"planIndex\":3,\"reading\":49.91,\"readingCount\":2,"
            "\"reducedError\":-0.09,\"reference\":50,\"settled\":false,"
            "\"skipped\":false,\"spread\":0,\"time\":\"2026-12-15T10:04:00.000\"},"
        "{\"error\":0,\"falling\":true,\"nominal\":0,\"pass\":true,\"planIndex\":4,"
            "\"reading\":0,\"readingCount\":3,\"reducedError\":0,\"reference\":0,"
            "\"settled\":true,\"skipped\":false,\"spread\":0,"
            "\"time\":\"2026-12-15T10:05:00.000\"}],"
        "\"readingsPerPoint\":3,\"settleFraction\":0.1,\"stage\":\"asFound\","
        "\"stageText\":\"до коррекции\",\"unit\":\"кПа\",\"unitCode\":0,\"upper\":100,"
        "\"variations\":["
        "{\"falling\":0,\"fallingError\":0,\"nominal\":0,\"pass\":true,\"rising\":0.02,"
            "\"risingError\":0.02,\"variation\":0.02},"
        "{\"falling\":49.91,\"fallingError\":-0.09,\"nominal\":50,\"pass\":false,"
            "\"rising\":50.08,\"risingError\":0.08,\"variation\":0.17}],"
        "\"verdict\":{\"complete\":true,\"pass\":false,\"skipped\":0,\"text\":\"Не годен\","
            "\"unsettled\":2,\"worstPoint\":3,\"worstVariation\":1}}"));
    const QByteArray asLeft =
        QJsonDocument(runs[1].toObject()).toJson(QJsonDocument::Compact);
    // With no variations the array is empty and worstVariation is -1. What would have been
    // measured at the skipped point is null, with readingCount 0. That point is not settled
    // either, but unsettled counts the first point alone. The error -0.075 keeps its third digit
    // although decimals is 2.
    QCOMPARE(asLeft, QByteArray(
        "{\"decimals\":2,\"direction\":\"rising\",\"lower\":0,"
        "\"permissible\":{\"figure\":0.2,\"figureInPercent\":false,\"figureUnit\":\"кПа\","
            "\"figureUnitCode\":0,\"source\":\"operator\",\"value\":0.2},"
        "\"plan\":[{\"falling\":false,\"nominal\":0},{\"falling\":false,\"nominal\":100}],"
        "\"points\":["
        "{\"error\":-0.075,\"falling\":false,\"nominal\":0,\"pass\":true,\"planIndex\":0,"
            "\"reading\":0.05,\"readingCount\":1,\"reducedError\":-0.075,\"reference\":0.125,"
            "\"settled\":false,\"skipped\":false,\"spread\":0,"
            "\"time\":\"2026-12-15T10:30:00.000\"},"
        "{\"error\":null,\"falling\":false,\"nominal\":100,\"pass\":false,\"planIndex\":1,"
            "\"reading\":null,\"readingCount\":0,\"reducedError\":null,\"reference\":null,"
            "\"settled\":false,\"skipped\":true,\"spread\":null,"
            "\"time\":\"2026-12-15T10:31:00.000\"}],"
        "\"readingsPerPoint\":5,\"settleFraction\":0.1,\"stage\":\"asLeft\","
        "\"stageText\":\"после коррекции\",\"unit\":\"кПа\",\"unitCode\":0,\"upper\":100,"
        "\"variations\":[],"
        "\"verdict\":{\"complete\":false,\"pass\":false,\"skipped\":1,"
            "\"text\":\"Не завершена\",\"unsettled\":1,\"worstPoint\":0,"
            "\"worstVariation\":-1}}"));
    // clang-format on
    // Without runs the verdict is null.
    TVerification empty;
    const QJsonObject none = QJsonDocument::fromJson(VerificationJson(empty)).object();
    // isNull() is false for a missing key, which reads as undefined, so the key itself has to be
    // there.
    QVERIFY(none.value(QStringLiteral("verdict")).isNull());
    QCOMPARE(none.value(QStringLiteral("runs")).toArray().size(), 0);
    QCOMPARE(none.value(QStringLiteral("schemaVersion")).toInt(), 3);
    // An unset text is an empty string and not null: QJsonValue(QString()) has the string type.
    QCOMPARE(none.value(QStringLiteral("organisation")), QJsonValue(QString()));
    const QJsonObject noReference = none.value(QStringLiteral("reference")).toObject();
    // keys() comes sorted, so the list is alphabetical. An unset reference still writes its four
    // keys.
    QCOMPARE(noReference.keys(),
             QStringList({QStringLiteral("certificate"), QStringLiteral("name"),
                          QStringLiteral("serial"), QStringLiteral("uncertainty")}));
    for (const QJsonValue& text : noReference)
        QCOMPARE(text, QJsonValue(QString()));
}

// A row gives the raw bytes of two texts and the CSV lines expected for them. A field that holds a
// semicolon, a quote or a line break is put in quotes; the others stay bare.
void TVerificationFormsTest::hostileTexts_data() {
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("operatorName");
    QTest::addColumn<QString>("serialLine");
    QTest::addColumn<QString>("operatorLine");
    QTest::newRow("separator") << QByteArray("12;34") << QByteArray("А;Б")
                               << "Заводской номер;\"12;34\""
                               << "Поверитель;\"А;Б\"";
    // Inner quotes are doubled and an outer pair is added, so the serial ends up with three marks
    // on either side of the 1.
    QTest::newRow("quotes") << QByteArray("\"1\"") << QByteArray("Иванов \"мл.\"")
                            << "Заводской номер;\"\"\"1\"\"\""
                            << "Поверитель;\"Иванов \"\"мл.\"\"\"";
    // The break stays as it was, CR LF or a lone LF, and the quotes keep it inside the field.
    QTest::newRow("line breaks") << QByteArray("1\r\n2") << QByteArray("a\nb")
                                 << "Заводской номер;\"1\r\n2\""
                                 << "Поверитель;\"a\nb\"";
    // The separator stays after the label, so the line keeps its two columns.
    QTest::newRow("empty") << QByteArray() << QByteArray() << "Заводской номер;"
                           << "Поверитель;";
    // Each byte that cannot be decoded becomes one U+FFFD: two for ff fe, one for c3, a lead byte
    // with nothing after it.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe") << QByteArray("\xc3")
                               << "Заводской номер;\uFFFD\uFFFD"
                               << "Поверитель;\uFFFD";
    // The literal is split because \0 followed by 34 would be read as a single octal escape. The
    // length 5 is given since a C string would end at the zero byte.
    QTest::newRow("a zero byte") << QByteArray("12\0"
                                               "34",
                                               5)
                                 << QByteArray("x")
                                 << QStringLiteral("Заводской номер;12") + QChar(0) +
                                        QStringLiteral("34")
                                 << "Поверитель;x";
}

void TVerificationFormsTest::hostileTexts() {
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, operatorName);
    QFETCH(QString, serialLine);
    QFETCH(QString, operatorLine);
    TVerification v = Sample();
    // toStdString() copies by length, so the zero byte and what follows it survive.
    v.Module.Serial = serial.toStdString();
    v.Conditions.Operator = operatorName.toStdString();
    // The CSV of a run prints neither of these two; they take the same texts into the JSON checks
    // below.
    v.Organisation = operatorName.toStdString();
    v.Reference.Certificate = serial.toStdString();
    // JSON has no form for infinity or NaN. Both come out like a value that was not measured:
    // blank in the CSV, null in the JSON.
    v.Conditions.Temperature = std::numeric_limits<double>::infinity();
    v.Conditions.AtmosphericPressure = NaN;
    // The CSV keeps its lines and columns.
    const QStringList lines =
        CsvLines(QString::fromUtf8(VerificationRunCsv(v, *v.AsFound, QLocale::c())));
    // 15 heading lines, a blank, titles with five points, a blank, titles with two variations: 15
    // + 1 + 6 + 1 + 3 = 26. This check has to precede lines[], which must not be given an index
    // past the end.
    QCOMPARE(lines.size(), 26);
    QCOMPARE(lines[1], serialLine);
    QCOMPARE(lines[13], operatorLine);
    QCOMPARE(lines[10], QStringLiteral("Температура, °C;"));
    QCOMPARE(lines[12], QStringLiteral("Атмосферное давление, кПа;"));
    // Odd texts and unusable conditions leave the verdict as it was.
    QCOMPARE(lines[14],
             QStringLiteral("Заключение;Не годен (показания не установились в точках: 2)"));
    // The JSON stays valid and holds the texts as read.
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(VerificationJson(v), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The expected text is decoded with fromUtf8() too, so bytes that are not UTF-8 are U+FFFD on
    // both sides.
    QCOMPARE(root.value(QStringLiteral("module")).toObject().value(QStringLiteral("serial")),
             QJsonValue(QString::fromUtf8(serial)));
    const QJsonObject conditions = root.value(QStringLiteral("conditions")).toObject();
    QCOMPARE(conditions.value(QStringLiteral("operator")),
             QJsonValue(QString::fromUtf8(operatorName)));
    QCOMPARE(root.value(QStringLiteral("organisation")),
             QJsonValue(QString::fromUtf8(operatorName)));
    QCOMPARE(
        root.value(QStringLiteral("reference")).toObject().value(QStringLiteral("certificate")),
        QJsonValue(QString::fromUtf8(serial)));
    QVERIFY(conditions.value(QStringLiteral("temperature")).isNull());
    QVERIFY(conditions.value(QStringLiteral("atmosphericPressure")).isNull());
}

// Makes a main() without an application object, as the forms need no event loop. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_APPLESS_MAIN(TVerificationFormsTest)
#include "tst_verificationforms.moc"
