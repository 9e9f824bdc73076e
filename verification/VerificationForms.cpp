/*
 * Turns a verification into bytes for export: one run as a CSV table in a given locale, or the
 * whole verification as a JSON document. Both forms judge nothing themselves; verdicts and
 * variations come from the run when asked. The CSV path formats each value to text and passes it
 * through Line, which quotes fields and ends the row. The JSON path nests objects built by small
 * helpers, with numbers left unformatted under fixed keys. In both, a number that is not finite
 * becomes an empty field or a null, so it cannot be taken for a measured zero.
 */
#include "verification/VerificationForms.h"

#include "module/ModuleData.h"
#include "process/Clock.h"
#include "process/ExportText.h"
#include "resources/StringTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cmath>

namespace {

// String-table ids of the verification's texts.
enum : int {
    // Each value is handed to ResString as it stands, so it must match the table. All are written
    // out, so that adding an entry in the middle does not renumber those after it.
    IdPass = 4000,
    IdFail = 4001,
    IdAsFound = 4002,
    IdAsLeft = 4003,
    IdRising = 4004,
    IdFalling = 4005,
    IdSourceModule = 4006,
    IdSourceOperator = 4007,
    IdSkipped = 4008,
    IdIncomplete = 4009,
    IdModule = 4010,
    IdSerial = 4011,
    IdRange = 4012,
    IdLower = 4013,
    IdUpper = 4014,
    IdUnit = 4015,
    IdStage = 4016,
    IdPermissible = 4017,
    IdPermissibleSource = 4018,
    IdVerdict = 4019,
    IdStatedAccuracy = 4020,
    IdColNumber = 4021,
    IdColPass = 4022,
    IdColNominal = 4023,
    IdColReference = 4024,
    IdColReading = 4025,
    IdColSpread = 4026,
    IdColCount = 4027,
    IdColSettled = 4028,
    IdColError = 4029,
    IdColReduced = 4030,
    IdColResult = 4031,
    IdColTime = 4032,
    IdColVariation = 4033,
    IdColRisingReading = 4034,
    IdColFallingReading = 4035,
    IdColRisingError = 4305,
    IdColFallingError = 4306,
    IdTemperature = 4036,
    IdHumidity = 4037,
    IdAtmospheric = 4038,
    IdOperator = 4039,
    IdYes = 1103,
    IdNo = 1104,
    IdPercent = 1089,
};

QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// A field of a CSV line. Texts from the module or the operator may hold the separator, a quote
// or a line break: such a field is quoted, its quotes doubled, so the line keeps its columns.
QString Field(const QString& text) {
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // The inner quotes are doubled before the outer ones are added, or the outer pair would be
    // doubled too. The text a;"b" becomes "a;""b""".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Takes raw texts and does the quoting itself, so callers must not pass fields through Field
// first. The fields a and b;c give a;"b;c" and a line end; an empty QString still gets its
// separator, which keeps the columns in place.
QString Line(const QStringList& fields) {
    QStringList escaped;
    for (const QString& field : fields)
        escaped.append(Field(field));
    return escaped.join(QLatin1Char(';')) + QStringLiteral("\r\n");
}

// A number of the export; empty when not stated (NAN).
QString Number(double value, const QLocale& locale) {
    // Infinities count as not stated as well. A decimal comma from the locale needs no quoting,
    // since the columns are parted by semicolons.
    return std::isfinite(value) ? NumberExportText(value, locale) : QString();
}

QString YesNo(bool value) {
    return Res(value ? IdYes : IdNo);
}

QString SourceText(TPermissibleSource source) {
    return Res(source == TPermissibleSource::Module ? IdSourceModule : IdSourceOperator);
}

// The unit belongs to the stated figure, not to the absolute limit: a figure of 0.1 in percent
// gets the percent text here, whatever the unit code holds.
QString FigureUnitText(const TPermissibleError& permissible) {
    return permissible.FigureInPercent ? Res(IdPercent)
                                       : Text(UnitText(permissible.FigureUnitCode));
}

QString RunVerdictText(const TVerifyVerdict& verdict) {
    return Text(VerdictWord(verdict));
}

// ISO 8601 local date-time, to the millisecond, without a zone: TDateTime is local time.
QString IsoTime(double time) {
    const TDateTimeParts p = DecodeDateTime(time);
    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order
    // year to millisecond. The widths pad with zeros: 5 March 2024, 7:08:09 and 45 ms give
    // 2024-03-05T07:08:09.045.
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Month, 2, 10, QLatin1Char('0'))
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'))
        .arg(p.Millisecond, 3, 10, QLatin1Char('0'));
}

// JSON has no NaN: a value not stated is null.
QJsonValue JsonNumber(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

const char* StageKey(TVerifyStage stage) {
    return stage == TVerifyStage::AsFound ? "asFound" : "asLeft";
}

QJsonObject JsonPermissible(const TPermissibleError& permissible) {
    QJsonObject o;
    o.insert(QStringLiteral("value"), JsonNumber(permissible.Value));
    o.insert(QStringLiteral("source"), permissible.Source == TPermissibleSource::Module
                                           ? QStringLiteral("module")
                                           : QStringLiteral("operator"));
    o.insert(QStringLiteral("figure"), JsonNumber(permissible.Figure));
    o.insert(QStringLiteral("figureInPercent"), permissible.FigureInPercent);
    o.insert(QStringLiteral("figureUnitCode"), int(permissible.FigureUnitCode));
    // With figureInPercent set this is the percent text, though figureUnitCode is still written,
    // so a reader must look at the flag before using the code.
    o.insert(QStringLiteral("figureUnit"), FigureUnitText(permissible));
    return o;
}

QJsonObject JsonPoint(const TVerifyPointResult& p) {
    QJsonObject o;
    o.insert(QStringLiteral("planIndex"), qint64(p.PlanIndex));
    o.insert(QStringLiteral("nominal"), JsonNumber(p.Nominal));
    o.insert(QStringLiteral("falling"), p.Falling);
    o.insert(QStringLiteral("skipped"), p.Skipped);
    // A point made by Skip keeps zeros in its measured fields, which would read as a faultless
    // result; the lambda gives null for them instead. The nominal is planned rather than measured,
    // so it is written either way.
    const auto measured = [&p](double value) {
        return p.Skipped ? QJsonValue(QJsonValue::Null) : JsonNumber(value);
    };
    o.insert(QStringLiteral("reference"), measured(p.Reference));
    o.insert(QStringLiteral("reading"), measured(p.Reading));
    o.insert(QStringLiteral("spread"), measured(p.Spread));
    o.insert(QStringLiteral("readingCount"), p.ReadingCount);
    o.insert(QStringLiteral("settled"), p.Settled);
    o.insert(QStringLiteral("error"), measured(p.Error));
    o.insert(QStringLiteral("reducedError"), measured(p.ReducedError));
    // Not passed through measured: a point made by Skip has pass false here, so a reader must
    // check skipped first to tell a missing measurement from a failed one.
    o.insert(QStringLiteral("pass"), p.Pass);
    o.insert(QStringLiteral("time"), IsoTime(p.Time));
    return o;
}

QJsonObject JsonRun(const TVerificationRun& run) {
    const TVerifyPlan& plan = run.Plan();
    QJsonObject o;
    o.insert(QStringLiteral("stage"), QLatin1String(StageKey(run.Stage())));
    o.insert(QStringLiteral("stageText"), Text(StageText(run.Stage())));
    o.insert(QStringLiteral("unitCode"), int(plan.UnitCode));
    o.insert(QStringLiteral("unit"), Text(UnitText(plan.UnitCode)));
    o.insert(QStringLiteral("lower"), JsonNumber(plan.Lower));
    o.insert(QStringLiteral("upper"), JsonNumber(plan.Upper));
    o.insert(QStringLiteral("direction"), plan.Direction == TVerifyDirection::Rising
                                              ? QStringLiteral("rising")
                                              : QStringLiteral("risingFalling"));
    o.insert(QStringLiteral("readingsPerPoint"), run.ReadingsPerPoint());
    // A fraction of the permissible value, not a pressure: 0.1 with a permissible error of 0.25
    // allows a spread of 0.025.
    o.insert(QStringLiteral("settleFraction"), JsonNumber(run.SettleFraction()));
    o.insert(QStringLiteral("permissible"), JsonPermissible(run.Permissible()));
    o.insert(QStringLiteral("decimals"), run.Decimals());
    // The plan is written in full beside the points. A run broken off after 3 of 9 points has 3
    // entries in points and 9 in plan, and planIndex ties the two together.
    QJsonArray planPoints;
    for (const TVerifyPlanPoint& p : plan.Points) {
        QJsonObject point;
        point.insert(QStringLiteral("nominal"), JsonNumber(p.Nominal));
        point.insert(QStringLiteral("falling"), p.Falling);
        planPoints.append(point);
    }
    o.insert(QStringLiteral("plan"), planPoints);
    QJsonArray points;
    for (const TVerifyPointResult& p : run.Points())
        points.append(JsonPoint(p));
    o.insert(QStringLiteral("points"), points);
    QJsonArray variations;
    for (const TVerifyVariation& v : run.Variations()) {
        QJsonObject variation;
        variation.insert(QStringLiteral("nominal"), JsonNumber(v.Nominal));
        variation.insert(QStringLiteral("rising"), JsonNumber(v.Rising));
        variation.insert(QStringLiteral("falling"), JsonNumber(v.Falling));
        variation.insert(QStringLiteral("risingError"), JsonNumber(v.RisingError));
        variation.insert(QStringLiteral("fallingError"), JsonNumber(v.FallingError));
        variation.insert(QStringLiteral("variation"), JsonNumber(v.Variation));
        variation.insert(QStringLiteral("pass"), v.Pass);
        variations.append(variation);
    }
    o.insert(QStringLiteral("variations"), variations);
    const TVerifyVerdict verdict = run.Verdict();
    QJsonObject jsonVerdict;
    jsonVerdict.insert(QStringLiteral("complete"), verdict.Complete);
    jsonVerdict.insert(QStringLiteral("pass"), verdict.Pass);
    jsonVerdict.insert(QStringLiteral("text"), RunVerdictText(verdict));
    // Zero-based index into the points array above, as worstVariation is into variations; -1 means
    // there is none.
    jsonVerdict.insert(QStringLiteral("worstPoint"), verdict.WorstPoint);
    jsonVerdict.insert(QStringLiteral("worstVariation"), verdict.WorstVariation);
    jsonVerdict.insert(QStringLiteral("unsettled"), verdict.Unsettled);
    jsonVerdict.insert(QStringLiteral("skipped"), verdict.Skipped);
    o.insert(QStringLiteral("verdict"), jsonVerdict);
    return o;
}

} // namespace

QByteArray VerificationRunCsv(const TVerification& v, const TVerificationRun& run,
                              const QLocale& locale) {
    const TVerifyPlan& plan = run.Plan();
    const TPermissibleError& permissible = run.Permissible();
    const TVerifyVerdict verdict = run.Verdict();
    QString csv;
    // The heading: one "name;value" line each.
    csv += Line({Res(IdModule), Text(v.Module.Type)});
    csv += Line({Res(IdSerial), Text(v.Module.Serial)});
    // Counted from 1 for people: index 0 prints as 1. VerificationJson writes the raw index.
    csv += Line({Res(IdRange), QString::number(v.Module.RangeIndex + 1)});
    csv += Line({Res(IdLower), Number(plan.Lower, locale)});
    csv += Line({Res(IdUpper), Number(plan.Upper, locale)});
    csv += Line({Res(IdUnit), Text(UnitText(plan.UnitCode))});
    csv += Line({Res(IdStage), Text(StageText(run.Stage()))});
    // The only heading line with three fields: the stated figure may be in percent while the
    // pressures are in the unit above, so it carries its own unit.
    csv += Line(
        {Res(IdStatedAccuracy), Number(permissible.Figure, locale), FigureUnitText(permissible)});
    csv += Line({Res(IdPermissible), Number(permissible.Value, locale)});
    csv += Line({Res(IdPermissibleSource), SourceText(permissible.Source)});
    csv += Line({Res(IdTemperature), Number(v.Conditions.Temperature, locale)});
    csv += Line({Res(IdHumidity), Number(v.Conditions.Humidity, locale)});
    csv += Line({Res(IdAtmospheric), Number(v.Conditions.AtmosphericPressure, locale)});
    csv += Line({Res(IdOperator), Text(v.Conditions.Operator)});
    csv += Line({Res(IdVerdict), Text(VerdictLine(verdict))});
    // The points in recording order.
    csv += QStringLiteral("\r\n");
    csv += Line({Res(IdColNumber), Res(IdColPass), Res(IdColNominal), Res(IdColReference),
                 Res(IdColReading), Res(IdColSpread), Res(IdColCount), Res(IdColSettled),
                 Res(IdColError), Res(IdColReduced), Res(IdColResult), Res(IdColTime)});
    const std::vector<TVerifyPointResult>& points = run.Points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TVerifyPointResult& p = points[i];
        // Row number for people, from 1; as points are recorded in plan order, it is also the plan
        // index plus 1.
        const QString number = QString::number(i + 1);
        const QString pass = Res(p.Falling ? IdFalling : IdRising);
        // Seven empty fields stand for reference to reduced error, so the row still has the twelve
        // columns of the header, and its result and time line up. A column added to the header
        // needs a field here and in the full row below.
        if (p.Skipped) {
            csv += Line({number, pass, Number(p.Nominal, locale), QString(), QString(), QString(),
                         QString(), QString(), QString(), QString(), Res(IdSkipped),
                         PointTimeText(p.Time, locale)});
            continue;
        }
        csv += Line({number, pass, Number(p.Nominal, locale), Number(p.Reference, locale),
                     Number(p.Reading, locale), Number(p.Spread, locale),
                     QString::number(p.ReadingCount), YesNo(p.Settled), Number(p.Error, locale),
                     Number(p.ReducedError, locale), Text(VerdictText(p.Pass)),
                     PointTimeText(p.Time, locale)});
    }
    // The variations, when the plan has a falling pass.
    if (plan.Direction == TVerifyDirection::RisingFalling) {
        csv += QStringLiteral("\r\n");
        csv += Line({Res(IdColNominal), Res(IdColRisingReading), Res(IdColFallingReading),
                     Res(IdColVariation), Res(IdColResult), Res(IdColRisingError),
                     Res(IdColFallingError)});
        for (const TVerifyVariation& variation : run.Variations()) {
            // The two errors come after the result, in the header's order. The variation is the
            // difference of these errors, so it need not equal the difference of the two readings
            // in the same row when the references differ.
            csv += Line({Number(variation.Nominal, locale), Number(variation.Rising, locale),
                         Number(variation.Falling, locale), Number(variation.Variation, locale),
                         Text(VerdictText(variation.Pass)), Number(variation.RisingError, locale),
                         Number(variation.FallingError, locale)});
        }
    }
    return csv.toUtf8();
}

QByteArray VerificationJson(const TVerification& v) {
    // QJsonObject keeps its keys sorted by name, so the order of the insert calls does not show in
    // the output. Only the arrays hold an order of their own.
    QJsonObject root;
    root.insert(QStringLiteral("schemaVersion"), VerificationJsonSchemaVersion);
    root.insert(QStringLiteral("started"), IsoTime(v.Started));
    QJsonObject module;
    module.insert(QStringLiteral("model"), Text(v.Module.Model));
    module.insert(QStringLiteral("kind"), Text(v.Module.Kind));
    module.insert(QStringLiteral("type"), Text(v.Module.Type));
    module.insert(QStringLiteral("serial"), Text(v.Module.Serial));
    module.insert(QStringLiteral("name"), Text(v.Module.Name));
    module.insert(QStringLiteral("hardware"), Text(v.Module.Hardware));
    module.insert(QStringLiteral("firmware"), Text(v.Module.Firmware));
    module.insert(QStringLiteral("accuracy"), JsonNumber(v.Module.Accuracy));
    module.insert(QStringLiteral("accuracyUnit"), Text(v.Module.AccuracyUnit));
    module.insert(QStringLiteral("rangeIndex"), v.Module.RangeIndex);
    // insert stores the object as it is at this moment, so it has to be filled first; later
    // changes to module would not reach root. The same holds for conditions and reference.
    root.insert(QStringLiteral("module"), module);
    QJsonObject conditions;
    conditions.insert(QStringLiteral("temperature"), JsonNumber(v.Conditions.Temperature));
    conditions.insert(QStringLiteral("humidity"), JsonNumber(v.Conditions.Humidity));
    conditions.insert(QStringLiteral("atmosphericPressure"),
                      JsonNumber(v.Conditions.AtmosphericPressure));
    conditions.insert(QStringLiteral("operator"), Text(v.Conditions.Operator));
    root.insert(QStringLiteral("conditions"), conditions);
    root.insert(QStringLiteral("organisation"), Text(v.Organisation));
    QJsonObject reference;
    reference.insert(QStringLiteral("name"), Text(v.Reference.Name));
    reference.insert(QStringLiteral("serial"), Text(v.Reference.Serial));
    reference.insert(QStringLiteral("certificate"), Text(v.Reference.Certificate));
    reference.insert(QStringLiteral("uncertainty"), Text(v.Reference.Uncertainty));
    root.insert(QStringLiteral("reference"), reference);
    // Holds none, one or two runs, as found before as left. With a single entry the position says
    // nothing about the stage, so readers should go by its stage key.
    QJsonArray runs;
    if (v.AsFound)
        runs.append(JsonRun(*v.AsFound));
    if (v.AsLeft)
        runs.append(JsonRun(*v.AsLeft));
    root.insert(QStringLiteral("runs"), runs);
    const TVerificationRun* last = FinalRun(v);
    if (last) {
        const TVerifyVerdict verdict = last->Verdict();
        QJsonObject result;
        result.insert(QStringLiteral("stage"), QLatin1String(StageKey(last->Stage())));
        result.insert(QStringLiteral("complete"), verdict.Complete);
        result.insert(QStringLiteral("pass"), verdict.Pass);
        result.insert(QStringLiteral("text"), RunVerdictText(verdict));
        root.insert(QStringLiteral("verdict"), result);
    } else {
        // Written as null rather than left out, so the key is present in every document.
        root.insert(QStringLiteral("verdict"), QJsonValue(QJsonValue::Null));
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
