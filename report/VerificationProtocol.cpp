/*
 * Builds the printed protocol of a pressure module's verification and turns it into a PDF. One
 * TVerification is read section by section into a single HTML string, with numbers, dates and
 * signs formatted by small helpers so that the tables and the verdicts agree. The HTML is then
 * laid out by QTextDocument at the PDF writer's resolution and painted page by page, with a footer
 * drawn outside the document's flow. Nothing is changed in the verification, and no file is
 * touched until the whole PDF exists in memory.
 */
#include "report/VerificationProtocol.h"

#include "module/ModuleData.h"
#include "process/Clock.h"
#include "props/OutputFile.h"
#include "resources/StringTable.h"
#include "verification/VerificationConclusion.h"
#include "verification/VerificationForms.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace {

// String-table ids of the protocol's texts; the verification's shared ones first.
enum : int {
    // These numbers are keys into the string table, so a changed value prints a different text.
    // Several of the texts are templates whose %1, %2 are filled here, and their placeholders must
    // match the number and order of the arguments given.
    IdPass = 4000,
    IdFail = 4001,
    IdRisingPass = 4004,
    IdFallingPass = 4005,
    IdSourceModule = 4006,
    IdSourceOperator = 4007,
    IdSkipped = 4008,
    IdIncomplete = 4009,
    IdSerial = 4011,
    IdRange = 4012,
    IdStatedAccuracy = 4020,
    IdColNumber = 4021,
    IdColPass = 4022,
    IdColReduced = 4030,
    IdColResult = 4031,
    IdTemperature = 4036,
    IdHumidity = 4037,
    IdAtmospheric = 4038,
    IdUp = 4079,
    IdDown = 4080,
    IdPercent = 1089,
    IdTitle = 4200,
    IdOrganisation = 4201,
    IdModuleHeading = 4202,
    IdModel = 4203,
    IdType = 4204,
    IdName = 4205,
    IdHardware = 4206,
    IdFirmware = 4207,
    IdRangeValue = 4208,
    IdReferenceHeading = 4209,
    IdCertificate = 4210,
    IdUncertainty = 4211,
    IdConditionsHeading = 4212,
    IdNotStated = 4213,
    IdStarted = 4214,
    IdRunHeading = 4215,
    IdRunPlan = 4216,
    IdRising = 4217,
    IdRisingFalling = 4218,
    IdPermissibleLine = 4219,
    IdColNominal = 4220,
    IdColReference = 4221,
    IdColReading = 4222,
    IdColError = 4223,
    IdColPermissible = 4224,
    IdColVariation = 4225,
    IdRunVerdict = 4226,
    IdWorstPoint = 4227,
    IdWorstVariation = 4228,
    IdVerdict = 4229,
    IdNoRun = 4230,
    IdSignature = 4231,
    IdDate = 4232,
    IdPage = 4233,
    IdUnsettledNote = 4234,
    IdExecution = 4307,
};

// The font of the whole protocol: it must hold Cyrillic, and the PDF embeds it.
const char* const ProtocolFontFamily = "DejaVu Sans";
// The default size of the document; the run and standards tables override it with 8pt in their own
// style attribute.
constexpr double BodyPointSize = 9.5;
constexpr double FooterPointSize = 8;
// The upper bound for the decimals that ReducedDecimals works out, so that a very wide span cannot
// ask for an endless tail of digits.
constexpr int MaxDecimals = 9;

// Returns the text raw. Callers fill its placeholders first and escape the finished sentence
// afterwards, so that inserted names are escaped along with it.
QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

// Every text goes into the HTML escaped: the module's name, the operator and the organisation
// are typed or read from the module and may hold markup characters.
QString Esc(const QString& text) {
    // Apply it exactly once to a text: a second pass turns "&amp;" into "&amp;amp;", which prints
    // as "&amp;" instead of "&". Helpers below therefore differ on purpose in whether they escape
    // their argument or expect it escaped.
    return text.toHtmlEscaped();
}

QString Esc(const std::string& text) {
    return Esc(QString::fromStdString(text));
}

// The result is already escaped on both branches, so it goes straight into Row as the value.
QString Stated(const std::string& text) {
    return text.empty() ? Esc(Res(IdNotStated)) : Esc(text);
}

// The decimals of a run's pressures: those its verdicts are judged in, so that no printed
// value contradicts its verdict.
int PressureDecimals(const TVerificationRun& run) {
    return run.Decimals();
}

// The decimals of reduced errors (percent of the span): the pressures' step in percent.
int ReducedDecimals(const TVerificationRun& run, int pressureDecimals) {
    // The absolute value lets a plan whose limits are given in descending order still yield a
    // positive span.
    const double span = std::fabs(run.Plan().Upper - run.Plan().Lower);
    // A zero, NaN or infinite span has no meaningful percentage step, and dividing by it would
    // spoil the logarithm below; the pressures' own decimals stand in.
    if (!(span > 0) || !std::isfinite(span))
        return pressureDecimals;
    // One unit of the last pressure digit as a percentage of the span: with 1 decimal and a span
    // of 250 it is 0.1 / 250 * 100 = 0.04.
    const double step = std::pow(10.0, -pressureDecimals) / span * 100;
    // The smallest number of decimals whose step is no coarser than that: 0.04 gives 1.398,
    // rounded up to 2. The 1e-9 keeps an exact power of ten from being pushed up by floating-point
    // noise, so 0.01 gives 2 and not 3. The lower clamp matters for steps above 1 percent: no
    // decimals over a span of 10 gives a step of 10 and a raw result of -1, which becomes 0.
    return std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, MaxDecimals);
}

// The permissible error as stated: its own decimals (0.125, not 0.13), which the run's
// decimals are never fewer than.
int PermissibleDecimals(const TVerificationRun& run, int) {
    return LimitDecimals(run.Permissible().Value);
}

// Holds one adjusted copy of the locale and is passed by reference to the sections, so that all of
// them write numbers alike. Its results are plain text and still need escaping.
class TNumbers {
public:
    explicit TNumbers(const QLocale& locale) : FLocale(locale) {
        // Digit grouping would split a value at a (non-breaking) blank; tables read better without.
        FLocale.setNumberOptions(FLocale.numberOptions() | QLocale::OmitGroupSeparator);
    }

    // A fixed number of decimals with the locale's separator; "—" for a value not stated. A
    // value that rounds to zero is written without a sign.
    QString Fixed(double value, int decimals) const {
        if (!std::isfinite(value))
            return QStringLiteral("—");
        // Rounded as the verdict rounds, so that the digits printed are those it was judged on.
        value = RoundDecimal(value, decimals);
        if (value == 0)
            value = 0; // no "-0"
        return FLocale.toString(value, 'f', decimals);
    }

    // An error: a positive value carries its sign too.
    QString Signed(double value, int decimals) const {
        // The sign is decided on the rounded value, not the raw one: 0.004 at two decimals prints
        // as "0.00" without a plus. A negative value already has its sign from Fixed.
        const QString text = Fixed(value, decimals);
        if (std::isfinite(value) && RoundDecimal(value, decimals) > 0)
            return FLocale.positiveSign() + text;
        return text;
    }

    // A figure as stated (an accuracy, a condition): its shortest form.
    QString Shortest(double value) const {
        if (!std::isfinite(value))
            return QStringLiteral("—");
        // The fewest digits that still read back as the same double, so 0.05 stays 0.05 and gains
        // no trailing zeros that would suggest a precision nobody stated.
        return FLocale.toString(value, 'g', QLocale::FloatingPointShortest);
    }

private:
    QLocale FLocale;
};

// "dd.MM.yyyy" and, withTime, " hh:mm": the Russian way whatever the locale. A time not set
// (the epoch or before) is not stated.
QString DateText(double time, bool withTime) {
    // Written as a negated comparison so that NaN is caught here as well; the second test catches
    // positive infinity.
    if (!(time > 0) || !std::isfinite(time))
        return Res(IdNotStated);
    const TDateTimeParts p = DecodeDateTime(time);
    // Day and month are padded with zeros to two digits and the year to four, so the 5th of March
    // 2024 reads "05.03.2024".
    QString text = QStringLiteral("%1.%2.%3")
                       .arg(p.Day, 2, 10, QLatin1Char('0'))
                       .arg(p.Month, 2, 10, QLatin1Char('0'))
                       .arg(p.Year, 4, 10, QLatin1Char('0'));
    if (withTime) {
        text += QStringLiteral(" %1:%2")
                    .arg(p.Hour, 2, 10, QLatin1Char('0'))
                    .arg(p.Minute, 2, 10, QLatin1Char('0'));
    }
    return text;
}

// The label is escaped here but the value is not, because some values arrive from Stated already
// escaped. A raw value must pass through Esc first.
QString Row(const QString& label, const QString& escapedValue) {
    return QStringLiteral("<tr><td width=\"38%\">%1</td><td>%2</td></tr>\n")
        .arg(Esc(label), escapedValue);
}

// The rows are inserted as they are and must be finished HTML from Row.
QString FieldTable(const QString& rows) {
    return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">\n") + rows +
           QStringLiteral("</table>\n");
}

// Escapes its text itself, so callers hand over plain text. The page break is a style property
// that QTextDocument honours when it paginates.
QString Heading(const QString& text, bool newPage = false) {
    return QStringLiteral("<h3%1>%2</h3>\n")
        .arg(newPage ? QStringLiteral(" style=\"page-break-before: always;\"") : QString(),
             Esc(text));
}

// Takes plain text and escapes all of it; a line that needs markup inside, such as a bold one, is
// therefore put together by its caller instead.
QString Paragraph(const QString& text) {
    return QStringLiteral("<p>%1</p>\n").arg(Esc(text));
}

QString UnitName(const TVerificationRun& run) {
    return QString::fromStdString(UnitText(run.Plan().UnitCode));
}

// The module's identity as it was recorded with the verification. The range's limits are not part
// of that record but come from a run's plan, so they appear only when there is a run.
QString ModuleSection(const TVerification& v, const TNumbers& numbers) {
    const TVerifyModuleInfo& m = v.Module;
    QString rows;
    rows += Row(Res(IdModel), Stated(m.Model));
    rows += Row(Res(IdExecution), Stated(m.Kind));
    rows += Row(Res(IdType), Stated(m.Type));
    rows += Row(Res(IdName), Stated(m.Name));
    rows += Row(Res(IdSerial), Stated(m.Serial));
    rows += Row(Res(IdHardware), Stated(m.Hardware));
    rows += Row(Res(IdFirmware), Stated(m.Firmware));
    // The index counts from zero while people count ranges from one: index 0 prints as 1. Without
    // a run this bare number is all the row shows.
    QString range = QString::number(m.RangeIndex + 1);
    if (const TVerificationRun* run = FinalRun(v)) {
        const int decimals = PressureDecimals(*run);
        range = Res(IdRangeValue)
                    .arg(range, numbers.Fixed(run->Plan().Lower, decimals),
                         numbers.Fixed(run->Plan().Upper, decimals), UnitName(*run));
    }
    rows += Row(Res(IdRange), Esc(range));
    // Zero or a negative accuracy counts as not stated, as does a value that is not finite; no
    // instrument has an error limit of nothing.
    const bool accuracyStated = std::isfinite(m.Accuracy) && m.Accuracy > 0;
    rows += Row(Res(IdStatedAccuracy), accuracyStated
                                           ? Esc(numbers.Shortest(m.Accuracy) + QLatin1Char(' ') +
                                                 QString::fromStdString(m.AccuracyUnit))
                                           : Esc(Res(IdNotStated)));
    return Heading(Res(IdModuleHeading)) + FieldTable(rows);
}

QString ReferenceSection(const TVerification& v) {
    const TVerifyReferenceInstrument& r = v.Reference;
    QString rows;
    rows += Row(Res(IdName), Stated(r.Name));
    rows += Row(Res(IdSerial), Stated(r.Serial));
    rows += Row(Res(IdCertificate), Stated(r.Certificate));
    rows += Row(Res(IdUncertainty), Stated(r.Uncertainty));
    return Heading(Res(IdReferenceHeading)) + FieldTable(rows);
}

QString ConditionsSection(const TVerification& v, const TNumbers& numbers) {
    // Unlike the accuracy above, zero and negative values are real readings here (a temperature of
    // 0 or -5), so only a value that is not finite means not stated.
    const auto condition = [&numbers](double value) {
        return Esc(std::isfinite(value) ? numbers.Shortest(value) : Res(IdNotStated));
    };
    const TVerifyConditions& c = v.Conditions;
    QString rows;
    rows += Row(Res(IdTemperature), condition(c.Temperature));
    rows += Row(Res(IdHumidity), condition(c.Humidity));
    rows += Row(Res(IdAtmospheric), condition(c.AtmosphericPressure));
    return Heading(Res(IdConditionsHeading)) + FieldTable(rows);
}

// Expects escaped content, which lets callers append marks or leave the cell empty. Figures are
// aligned right so that their digits line up, words are centred.
QString Cell(const QString& escaped, bool right = true) {
    return right ? QStringLiteral("<td align=\"right\">%1</td>").arg(escaped)
                 : QStringLiteral("<td align=\"center\">%1</td>").arg(escaped);
}

// Escapes its text, unlike Cell. The width is a percentage of the table.
QString HeaderCell(const QString& text, int widthPercent) {
    return QStringLiteral("<th width=\"%1%\">%2</th>").arg(widthPercent).arg(Esc(text));
}

// The worst point's line: the point with the largest error against the permissible one.
QString WorstLines(const TVerificationRun& run, const TNumbers& numbers) {
    const TVerifyVerdict verdict = run.Verdict();
    const int decimals = PressureDecimals(run);
    const QString unit = UnitName(run);
    QString lines;
    const auto& points = run.Points();
    // An index that is negative or past the end means there is no such point, and the line is left
    // out. The same guard below drops the variation line, as for a run that has no variations.
    if (verdict.WorstPoint >= 0 && std::size_t(verdict.WorstPoint) < points.size()) {
        const TVerifyPointResult& p = points[std::size_t(verdict.WorstPoint)];
        lines += Paragraph(Res(IdWorstPoint)
                               .arg(numbers.Signed(p.Error, decimals), unit,
                                    numbers.Fixed(p.Nominal, decimals),
                                    Res(p.Falling ? IdFallingPass : IdRisingPass)));
    }
    const std::vector<TVerifyVariation> variations = run.Variations();
    if (verdict.WorstVariation >= 0 && std::size_t(verdict.WorstVariation) < variations.size()) {
        const TVerifyVariation& w = variations[std::size_t(verdict.WorstVariation)];
        // A variation is printed without a plus sign, while the error above carries one: an error
        // has a direction, a variation is the size of a difference.
        lines += Paragraph(Res(IdWorstVariation)
                               .arg(numbers.Fixed(w.Variation, decimals), unit,
                                    numbers.Fixed(w.Nominal, decimals)));
    }
    return lines;
}

// The variation at a nominal measured both ways is shown on its falling point's row, the
// second of the two readings it is made of.
const TVerifyVariation* VariationOf(const TVerifyPointResult& p,
                                    const std::vector<TVerifyVariation>& variations) {
    // A rising row never shows the variation, even when its nominal was also measured falling;
    // otherwise the same figure would be printed and judged twice.
    if (!p.Falling || p.Skipped)
        return nullptr;
    for (const TVerifyVariation& variation : variations) {
        // The nominals are compared exactly, which works only while both carry the identical
        // double; one recomputed with a difference in its last bit would find nothing and leave
        // the cell blank.
        if (variation.Nominal == p.Nominal)
            return &variation;
    }
    return nullptr;
}

// A run after the first starts a page of its own, so that its heading stays with its table.
QString RunSection(const TVerificationRun& run, const TNumbers& numbers, bool newPage) {
    // The plan supplies the unit and direction, the permissible error its figure and source. The
    // three counts of decimals below are separate because a pressure, a percentage and a stated
    // limit each need their own.
    const TVerifyPlan& plan = run.Plan();
    const TPermissibleError& permissible = run.Permissible();
    const int decimals = PressureDecimals(run);
    const int reducedDecimals = ReducedDecimals(run, decimals);
    const int limitDecimals = PermissibleDecimals(run, decimals);
    const QString unit = UnitName(run);
    QString html =
        Heading(Res(IdRunHeading).arg(QString::fromStdString(StageText(run.Stage()))), newPage);
    html += Paragraph(Res(IdRunPlan).arg(
        Res(plan.Direction == TVerifyDirection::Rising ? IdRising : IdRisingFalling),
        QString::number(run.ReadingsPerPoint())));
    // The permissible error is printed twice: as a value in the run's pressure unit, and as the
    // figure it was stated by, which may be a percentage or have another unit. This picks the unit
    // of the second.
    const QString figureUnit = permissible.FigureInPercent
                                   ? Res(IdPercent)
                                   : QString::fromStdString(UnitText(permissible.FigureUnitCode));
    html += Paragraph(
        Res(IdPermissibleLine)
            .arg(numbers.Fixed(permissible.Value, limitDecimals), unit,
                 numbers.Shortest(permissible.Figure) + QLatin1Char(' ') + figureUnit,
                 Res(permissible.Source == TPermissibleSource::Module ? IdSourceModule
                                                                      : IdSourceOperator)));

    // The header row repeats on every page the table runs onto.
    html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "style=\"border-collapse: collapse; font-size: 8pt;\">\n<thead><tr>");
    // Ten columns whose widths add up to 100. The rows below must write their cells in this order
    // and number, the skipped rows included.
    html +=
        HeaderCell(Res(IdColNumber), 4) + HeaderCell(Res(IdColPass), 5) +
        HeaderCell(Res(IdColNominal).arg(unit), 10) + HeaderCell(Res(IdColReference).arg(unit), 9) +
        HeaderCell(Res(IdColReading).arg(unit), 11) + HeaderCell(Res(IdColError).arg(unit), 15) +
        HeaderCell(Res(IdColReduced), 14) + HeaderCell(Res(IdColPermissible).arg(unit), 9) +
        HeaderCell(Res(IdColVariation).arg(unit), 11) + HeaderCell(Res(IdColResult), 12);
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    const std::vector<TVerifyVariation> variations = run.Variations();
    // The limit is the same for the whole run, so it is formatted and escaped once and reused by
    // measured and skipped rows alike.
    const QString limit = Esc(numbers.Fixed(permissible.Value, limitDecimals));
    bool anyUnsettled = false;
    const auto& points = run.Points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TVerifyPointResult& p = points[i];
        html += QStringLiteral("<tr>");
        html += Cell(QString::number(i + 1));
        html += Cell(Esc(Res(p.Falling ? IdDown : IdUp)), false);
        html += Cell(Esc(numbers.Fixed(p.Nominal, decimals)));
        // A skipped point keeps its place, number and nominal, so that the table still shows the
        // full plan. It has no measured values to format: four dashes stand for reference,
        // reading, error and reduced error, then come the limit, a dash for the variation and the
        // word for skipped.
        if (p.Skipped) {
            const QString none = QStringLiteral("—");
            html += Cell(none) + Cell(none) + Cell(none) + Cell(none) + Cell(limit) + Cell(none);
            html += Cell(Esc(Res(IdSkipped)), false);
            html += QStringLiteral("</tr>\n");
            continue;
        }
        QString reading = Esc(numbers.Fixed(p.Reading, decimals));
        // A reading taken before the pressure counted as settled is marked with an asterisk. The
        // flag brings the explaining note under the table, so the note appears only when some row
        // carries the mark.
        if (!p.Settled) {
            reading += QLatin1Char('*');
            anyUnsettled = true;
        }
        const TVerifyVariation* variation = VariationOf(p, variations);
        // A falling row answers for its variation too: an error within the limit still prints as
        // failed when the variation at that nominal did not pass. A row without a variation is
        // judged on its error alone.
        const bool pass = p.Pass && (!variation || variation->Pass);
        html += Cell(Esc(numbers.Fixed(p.Reference, decimals)));
        html += Cell(reading);
        html += Cell(Esc(numbers.Signed(p.Error, decimals)));
        html += Cell(Esc(numbers.Signed(p.ReducedError, reducedDecimals)));
        html += Cell(limit);
        // An empty cell says that no variation belongs to this row, whereas the dash in a skipped
        // row says that a value was not measured.
        html += Cell(variation ? Esc(numbers.Fixed(variation->Variation, decimals)) : QString());
        html += Cell(Esc(Res(pass ? IdPass : IdFail)), false);
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody></table>\n");
    if (anyUnsettled)
        html += Paragraph(Res(IdUnsettledNote));
    html += QStringLiteral("<p><b>%1</b></p>\n")
                .arg(Esc(Res(IdRunVerdict)
                             .arg(QString::fromStdString(StageText(run.Stage())),
                                  QString::fromStdString(VerdictLine(run.Verdict())))));
    html += WorstLines(run, numbers);
    return html;
}

// ---------------------------------------------------------------------------------------------
// The record's administrative part: the protocol's number, what the verification followed, the
// standards used, the corrections between the runs, the laboratory's conclusion.

enum : int {
    IdProtocolNumber = 4520,
    IdAdminHeading = 4521,
    IdTypeNumber = 4522,
    IdModification = 4523,
    IdOwner = 4524,
    IdKindOfVerification = 4525,
    IdPrimary = 4526,
    IdPeriodic = 4527,
    IdMethod = 4528,
    IdInspection = 4529,
    IdTesting = 4530,
    IdCheckFit = 4531,
    IdCheckUnfit = 4532,
    IdStandardsHeading = 4533,
    IdColStandard = 4534,
    IdColRegNumber = 4535,
    IdColRank = 4536,
    IdColCertificate = 4537,
    IdColValidUntil = 4538,
    IdCorrectionsHeading = 4539,
    IdCorrectionLine = 4540,
    IdCoefficientFirst = 4541, // 4541..4544: zero offset, slope, and their rollbacks
    IdFitForUse = 4545,
    IdUnfitForUse = 4546,
    IdUnfitReasons = 4547,
    IdNextVerification = 4548,
    IdMark = 4549,
    IdMarkPassport = 4550,
    IdMarkInstrument = 4551,
    IdMarkSticker = 4552,
    IdMarkNone = 4553,
    IdPageIdentity = 4554,
    IdCategoryFirst = 4555, // 4555..4557: the standards' categories
};

// Returns plain text because it serves two outputs: the HTML, where the caller escapes it, and the
// page footer, which is painted directly and would show an escaped "&" as "&amp;".
QString ProtocolNumber(const TVerification& v) {
    return v.Admin.ProtocolNumber.empty() ? Res(IdNotStated)
                                          : QString::fromStdString(v.Admin.ProtocolNumber);
}

// Plain text, escaped by the caller. The note follows in brackets only if something remains after
// trimming, so a note of blanks does not leave an empty pair.
QString CheckText(const TCheckResult& check) {
    if (check.Outcome == TCheckOutcome::NotStated)
        return Res(IdNotStated);
    const QString outcome = Res(check.Outcome == TCheckOutcome::Fit ? IdCheckFit : IdCheckUnfit);
    const QString note = QString::fromStdString(TrimBlanks(check.Note));
    return note.isEmpty() ? outcome : QStringLiteral("%1 (%2)").arg(outcome, note);
}

QString AdminSection(const TVerification& v) {
    const TVerificationAdmin& a = v.Admin;
    // Starts as not stated and is replaced only for the two known kinds, so any other value still
    // prints something truthful.
    QString kind = Res(IdNotStated);
    if (a.Kind == TVerificationKind::Primary)
        kind = Res(IdPrimary);
    else if (a.Kind == TVerificationKind::Periodic)
        kind = Res(IdPeriodic);
    QString rows;
    rows += Row(Res(IdTypeNumber), Stated(a.TypeNumber));
    rows += Row(Res(IdModification), Stated(a.Modification));
    rows += Row(Res(IdOwner), Stated(a.Owner));
    rows += Row(Res(IdKindOfVerification), Esc(kind));
    rows += Row(Res(IdMethod), Stated(a.MethodTitle));
    rows += Row(Res(IdInspection), Esc(CheckText(a.Inspection)));
    rows += Row(Res(IdTesting), Esc(CheckText(a.Testing)));
    return Heading(Res(IdAdminHeading)) + FieldTable(rows);
}

QString StandardsSection(const TVerification& v) {
    const std::vector<TReferenceStandard>& standards = v.Admin.Standards;
    QString html = Heading(Res(IdStandardsHeading));
    html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                           "style=\"border-collapse: collapse; font-size: 8pt;\">\n<thead><tr>");
    html += HeaderCell(Res(IdColStandard), 22) + HeaderCell(Res(IdColRegNumber), 22) +
            HeaderCell(Res(IdSerial), 11) + HeaderCell(Res(IdColRank), 11) +
            HeaderCell(Res(IdColCertificate), 17) + HeaderCell(Res(IdColValidUntil), 17);
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    // Expects escaped content like Cell, but leaves the text aligned left, since these columns
    // hold names and numbers of documents, not figures to compare.
    const auto cell = [](const QString& escaped) {
        return QStringLiteral("<td>%1</td>").arg(escaped);
    };
    for (const TReferenceStandard& s : standards) {
        // Joining with a blank and then trimming covers a missing part: a name without a type does
        // not keep the trailing blank.
        const QString name = Esc(QString::fromStdString(TrimBlanks(s.Name + " " + s.Type)));
        // The two halves are escaped separately and the line break is added between them
        // afterwards; escaping the whole would print the tag as text. The category's value is
        // added to the first id, so the enumeration and the string table must keep the same order.
        const QString number =
            Esc(Res(IdCategoryFirst + int(s.Category))) + QStringLiteral("<br/>") + Esc(s.Number);
        html +=
            QStringLiteral("<tr>") + cell(name) + cell(number) +
            cell(Esc(s.Serial.empty() ? QStringLiteral("—") : QString::fromStdString(s.Serial))) +
            cell(Esc(s.Rank.empty() ? QStringLiteral("—") : QString::fromStdString(s.Rank))) +
            cell(Esc(s.Certificate)) +
            cell(Esc(QString::fromStdString(RussianDateText(s.ValidUntil)))) +
            QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody></table>\n");
    return html;
}

// A coefficient as the module holds it, a single-precision float: its shortest decimal form, so
// that old and new values differ in print exactly when they differ in the module.
QString CoefficientText(double value, const QLocale& locale) {
    // Dashes out a value that is not finite before the conversion, which would otherwise print it
    // as a word such as "nan" or "inf".
    if (!std::isfinite(value))
        return QStringLiteral("—");
    char text[32];
    // The cast to float is what makes the text short: the float nearest 0.1 prints as 0.1, while
    // the same value held as a double would print as 0.10000000149011612. No terminator is
    // written, so the length comes from the returned pointer.
    const auto result = std::to_chars(text, text + sizeof text, float(value));
    QString s = QString::fromLatin1(text, int(result.ptr - text));
    // to_chars ignores the locale, so its point and its leading minus are replaced by the locale's
    // own. Only the first character is treated as the sign; the minus of an exponent, as in 1e-05,
    // stays.
    s.replace(QLatin1Char('.'), locale.decimalPoint());
    if (s.startsWith(QLatin1Char('-')))
        s.replace(0, 1, locale.negativeSign());
    return s;
}

QString CorrectionsSection(const TVerification& v, const QLocale& locale) {
    QString html = Heading(Res(IdCorrectionsHeading));
    for (const TVerifyCorrection& c : v.Admin.Corrections) {
        // The text of the coefficient is found by adding its enumeration value to the first id, so
        // a new coefficient needs its string at the matching place. The range is again counted
        // from one.
        html += Paragraph(Res(IdCorrectionLine)
                              .arg(Res(IdCoefficientFirst + int(c.Coefficient)),
                                   QString::number(c.RangeIndex + 1),
                                   CoefficientText(c.OldValue, locale),
                                   CoefficientText(c.NewValue, locale), DateText(c.Time, true)));
    }
    return html;
}

// The laboratory's words: fit or unfit for use, the reasons, the mark and the next date. Nothing
// while the runs are incomplete and no inspection decided.
QString ConclusionSection(const TVerification& v) {
    const TVerifyConclusion conclusion = Conclusion(v);
    if (!conclusion.Decided)
        return QString();
    const TVerificationAdmin& a = v.Admin;
    QString html = QStringLiteral("<p><b>%1</b></p>\n")
                       .arg(Esc(Res(conclusion.Fit ? IdFitForUse : IdUnfitForUse)));
    // An unfit module gets its reasons and nothing more: the early return keeps the marks and the
    // date of the next verification out of such a protocol.
    if (!conclusion.Fit) {
        const std::string reasons = TrimBlanks(a.UnfitReasons);
        html += Paragraph(
            Res(IdUnfitReasons)
                .arg(reasons.empty() ? Res(IdNotStated) : QString::fromStdString(reasons)));
        return html;
    }
    // The marks do not exclude each other; those that apply are joined with semicolons, and a
    // separate text is used when there are none.
    QStringList marks;
    if (a.MarkInPassport)
        marks << Res(IdMarkPassport);
    if (a.MarkOnInstrument)
        marks << Res(IdMarkInstrument);
    if (!TrimBlanks(a.StickerNumber).empty())
        marks << Res(IdMarkSticker).arg(QString::fromStdString(TrimBlanks(a.StickerNumber)));
    html += Paragraph(
        Res(IdMark).arg(marks.isEmpty() ? Res(IdMarkNone) : marks.join(QStringLiteral("; "))));
    // The date is worked out by ValidUntil, and the line is left out when it yields none.
    if (const std::optional<TCalendarDate> until = ValidUntil(v))
        html +=
            Paragraph(Res(IdNextVerification).arg(QString::fromStdString(RussianDateText(*until))));
    return html;
}

// The line at the foot of every page that names the protocol and the module, so that a page
// apart from the others still says whose it is.
QString PageIdentity(const TVerification& v) {
    // The type stands in when the module has no name of its own.
    const std::string name = v.Module.Name.empty() ? v.Module.Type : v.Module.Name;
    return Res(IdPageIdentity)
        .arg(ProtocolNumber(v), QString::fromStdString(name),
             QString::fromStdString(v.Module.Serial));
}

} // namespace

// Puts the sections in the order in which the work was done: identities and conditions, the run as
// found, the corrections, the run as left, then the verdict and conclusion. The result is one
// complete HTML document and can be used without a PDF or a painter.
QString VerificationProtocolHtml(const TVerification& v, const QLocale& locale) {
    const TNumbers numbers(locale);
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n");
    html += QStringLiteral("<h2 align=\"center\">%1</h2>\n").arg(Esc(Res(IdTitle)));
    html += FieldTable(Row(Res(IdProtocolNumber), Esc(ProtocolNumber(v))) +
                       Row(Res(IdOrganisation), Stated(v.Organisation)) +
                       Row(Res(IdStarted), Esc(DateText(v.Started, true))));
    html += ModuleSection(v, numbers);
    html += AdminSection(v);
    if (!v.Admin.Standards.empty())
        html += StandardsSection(v);
    // The reference instrument as free text: older verifications, or an instrument beside the
    // register's standards.
    const TVerifyReferenceInstrument& r = v.Reference;
    // With no standards listed the section is printed even if all its fields are empty, so that
    // the protocol says "not stated" openly. Beside standards it appears only when at least one
    // field is filled.
    if (v.Admin.Standards.empty() || !r.Name.empty() || !r.Serial.empty() ||
        !r.Certificate.empty() || !r.Uncertainty.empty())
        html += ReferenceSection(v);
    html += ConditionsSection(v, numbers);
    if (v.AsFound)
        html += RunSection(*v.AsFound, numbers, false);
    if (!v.Admin.Corrections.empty())
        html += CorrectionsSection(v, locale);
    // Breaks the page only when a run as found was printed before it; as the only run it follows
    // the preceding sections directly.
    if (v.AsLeft)
        html += RunSection(*v.AsLeft, numbers, v.AsFound.has_value());
    // The overall verdict rests on the run that FinalRun picks, not on both. Its worst lines are
    // repeated under the verdict although its own section has them, so the end of the protocol can
    // be read alone.
    const TVerificationRun* last = FinalRun(v);
    QString verdict = last ? QString::fromStdString(VerdictLine(last->Verdict())) : Res(IdNoRun);
    // An inspection that found the module unfit decides whatever the runs gave.
    if (const TVerifyConclusion c = Conclusion(v); c.Decided && !c.Fit)
        verdict = Res(IdFail);
    html += QStringLiteral("<h3>%1</h3>\n").arg(Esc(Res(IdVerdict).arg(verdict)));
    if (last)
        html += WorstLines(*last, numbers);
    html += ConclusionSection(v);
    html += QStringLiteral("<p><br/>%1</p>\n")
                .arg(Esc(Res(IdSignature).arg(QString::fromStdString(v.Conditions.Operator))));
    // The date beside the signature is the day the verification started, not the day of printing,
    // so printing the protocol again gives the same date.
    html += Paragraph(Res(IdDate).arg(DateText(v.Started, false)));
    html += QStringLiteral("</body></html>\n");
    return html;
}

// Renders into pdf and returns false with a reason in error. Without a QGuiApplication pdf is left
// as it was; after that check it is cleared, and a failure may leave it empty or incomplete, so
// its content counts only when the result is true.
bool RenderVerificationProtocol(const TVerification& v, const QLocale& locale, QByteArray& pdf,
                                QString& error) {
    // Fonts come from the platform integration, which only a QGuiApplication brings up.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        error = QStringLiteral("rendering a PDF needs a QGuiApplication");
        return false;
    }
    pdf.clear();
    QBuffer file(&pdf);
    file.open(QIODevice::WriteOnly);
    QPdfWriter writer(&file);
    // The margins are left, top, right and bottom; the wide left one leaves room for binding. On
    // A4 this leaves an area of 180 by 275 mm.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 12, 10, 10), QPageLayout::Millimeter));
    // The layout and the resolution must both be set before the width and height are read below,
    // because those are given in device dots that depend on them.
    writer.setResolution(300);
    writer.setTitle(Res(IdTitle));
    writer.setCreator(QStringLiteral("Baroskan"));

    QFont font(QString::fromLatin1(ProtocolFontFamily));
    // If the family is not installed, the hint steers the substitute towards another sans-serif
    // font.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(BodyPointSize);
    QFont footerFont(font);
    footerFont.setPointSizeF(FooterPointSize);

    QPainter painter;
    // Starting the painter also opens the first page, which is why the loop below asks for a new
    // page only from the second one on.
    if (!painter.begin(&writer)) {
        error = QStringLiteral("the PDF could not be started");
        return false;
    }
    const QRectF page(0, 0, writer.width(), writer.height());
    // The font is set before measuring because the painter's metrics belong to its current font
    // and to the PDF's resolution. The strip is two line heights; the text sits at its bottom, so
    // the upper part separates it from the body.
    painter.setFont(footerFont);
    const double footerHeight = painter.fontMetrics().height() * 2.0;

    QTextDocument document;
    // Makes the document measure its fonts at the writer's 300 dots per inch. With the screen's
    // resolution the text would come out far too small for a page size given in the writer's dots.
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(font);
    // The page layout already has the margins; the document's own default margin would be added to
    // them.
    document.setDocumentMargin(0);
    document.setHtml(VerificationProtocolHtml(v, locale));
    // The footer's strip is taken off before pagination, so the document never flows into it. The
    // page count is valid only after this size is set.
    const QSizeF body(page.width(), page.height() - footerHeight);
    document.setPageSize(body);
    const int pages = document.pageCount();

    QAbstractTextDocumentLayout::PaintContext context;
    // The default text colour follows the application's palette and would be light under a dark
    // theme; a printed page needs black.
    context.palette.setColor(QPalette::Text, Qt::black);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.save();
        // The document is one tall column, and page i is the slice starting at i times the body
        // height. Moving the painter up by that amount brings the slice to the top of the page.
        // The clip is set after the move and so is in document coordinates: for a body 3000 dots
        // high, page index 2 shows 6000 to 9000.
        painter.translate(0, -i * body.height());
        context.clip = QRectF(0, i * body.height(), body.width(), body.height());
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        // Undoes the shift and the clip; the footer lies outside the clipped body and is placed in
        // page coordinates.
        painter.restore();
        painter.setFont(footerFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, body.height(), page.width(), footerHeight),
                         Qt::AlignRight | Qt::AlignBottom,
                         Res(IdPage).arg(QString::number(i + 1), QString::number(pages)));
        // The identity shares the bottom line with the page number but is confined to the left
        // three quarters, which leaves the right end to the number.
        painter.drawText(QRectF(0, body.height(), page.width() * 0.75, footerHeight),
                         Qt::AlignLeft | Qt::AlignBottom, PageIdentity(v));
    }
    // The PDF's closing parts are written when painting ends, so the bytes are complete only after
    // this succeeds.
    if (!painter.end()) {
        error = QStringLiteral("the PDF could not be finished");
        return false;
    }
    return true;
}

bool WriteVerificationProtocol(const TVerification& v, const QString& fileName,
                               const QLocale& locale, QString& error) {
    // Laid out in memory first, then written whole (or not at all) by the one writer of the
    // program's files: an existing protocol stays as it was when anything fails.
    QByteArray pdf;
    if (!RenderVerificationProtocol(v, locale, pdf, error)) {
        // Both values go into one call, so a file name that happens to contain "%2" is not taken
        // for a placeholder. The old error text is read before the new one replaces it.
        error = QStringLiteral("cannot write %1: %2").arg(fileName, error);
        return false;
    }
    return WriteOutputFile(fileName, pdf, error);
}
