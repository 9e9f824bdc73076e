/*
 * Draws error lines per nominal and a stepped limit band on a shared date axis and error axis.
 * Show discards the previous series and axes, finds the extent of the new data, creates the axes
 * and then adds the band and the lines. It keeps the first and last time in FFirst and FLast, from
 * which ScaleDates recomputes the date ticks whenever the widget is resized. DateScale does the
 * tick arithmetic, and AxisMs converts times for both the axis and the points.
 */
#include "ui/dialogs/DriftChart.h"

#include "module/ModuleData.h"
#include "ui/UiText.h"
#include "ui/widgets/PressureChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const int TextErrorAxis = 4146;
const int TextNominal = 4147;
const int TextJoined = 4148;
const int TextLimitBand = 4650;

const int LabelPointSize = 7;
const int MaxDateTicks = 5;
const int MaxErrorTicks = 6;
// Room around a date label beyond its text.
const double DateLabelRoom = 24.0;

QDateTime ToDateTime(double value) {
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day),
                     QTime(p.Hour, p.Minute, p.Second, p.Millisecond));
}

} // namespace

TDriftChart::TDriftChart(QWidget* parent) : QChartView(parent) {
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::NoFocus);
    QChart* c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->setMargins(QMargins(2, 2, 2, 2));
    c->legend()->setAlignment(Qt::AlignRight);
    QFont small = c->legend()->font();
    small.setPointSize(LabelPointSize);
    c->legend()->setFont(small);
}

qint64 TDriftChart::AxisMs(double time) {
    return ToDateTime(time).toMSecsSinceEpoch();
}

TDriftChart::TDateScale TDriftChart::DateScale(double first, double last, int maxTicks) {
    TDateScale scale;
    // At least two ticks, so the division by maxTicks - 1 below is never by zero.
    maxTicks = std::max(maxTicks, 2);
    // Show passes infinite times when the lines have no points and there are no limits; the
    // default scale is returned then.
    if (!std::isfinite(first) || !std::isfinite(last))
        return scale;
    last = std::max(first, last);
    // The last noon at or before the first time.
    scale.Min = std::floor(first - 0.5) + 0.5;
    // The small tolerance keeps a rounding error from adding a day when the last time falls on a
    // noon. Example with at most 5 ticks: times 100.25 to 107.0 give Min 99.5, 8 days, a step of 2
    // and 4 intervals, so Max is 107.5 with 5 ticks.
    const double days = std::max(1.0, std::ceil(last - scale.Min - 1e-9));
    const double step = std::ceil(days / double(maxTicks - 1));
    const double intervals = std::max(1.0, std::ceil(days / step));
    scale.Max = scale.Min + intervals * step;
    scale.Ticks = int(intervals) + 1;
    return scale;
}

void TDriftChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    // The widget can be resized before anything is shown or after an empty drift, when there is no
    // date axis.
    if (FDates)
        ScaleDates();
}

// As many dates as fit the chart's width, each whole.
void TDriftChart::ScaleDates() {
    const double label =
        QFontMetricsF(FDates->labelsFont()).horizontalAdvance(QStringLiteral("00.00.0000")) +
        DateLabelRoom;
    // About four fifths of the width is counted as room for labels: at a width of 400 and 80 per
    // label, 4 ticks fit.
    const int ticks = std::clamp(int(width() * 0.8 / label), 2, MaxDateTicks);
    const TDateScale dates = DateScale(FFirst, FLast, ticks);
    if (FDates->tickCount() != dates.Ticks)
        FDates->setTickCount(dates.Ticks);
    FDates->setRange(QDateTime::fromMSecsSinceEpoch(AxisMs(dates.Min)),
                     QDateTime::fromMSecsSinceEpoch(AxisMs(dates.Max)));
}

void TDriftChart::Show(const TVerificationDrift& drift) {
    QChart* c = chart();
    // Removing the series deletes them, the band included, so FBand must be cleared. The axes are
    // different: removeAxis hands ownership back, so they are deleted here.
    c->removeAllSeries();
    FBand = nullptr;
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    FDates = nullptr;
    FErrors = nullptr;
    if (drift.Lines.empty() && drift.Limits.empty())
        return;
    const QString unit = Utf8(UnitText(drift.UnitCode));

    // The error limits start at 0 rather than at infinity, which keeps zero in the range even if
    // all errors have the same sign.
    double first = INFINITY, last = -INFINITY, low = 0.0, high = 0.0;
    for (const TDriftLine& line : drift.Lines) {
        for (const TDriftPoint& p : line.Points) {
            first = std::min(first, p.Time);
            last = std::max(last, p.Time);
            low = std::min(low, p.Error);
            high = std::max(high, p.Error);
        }
    }
    for (const TDriftLimit& limit : drift.Limits) {
        first = std::min(first, limit.Time);
        last = std::max(last, limit.Time);
        low = std::min(low, -limit.Value);
        high = std::max(high, limit.Value);
    }

    QFont labels = c->legend()->font();
    labels.setPointSize(LabelPointSize);
    FDates = new QDateTimeAxis;
    FDates->setFormat(QStringLiteral("dd.MM.yyyy"));
    FDates->setLabelsFont(labels);
    FErrors = new QValueAxis;
    FErrors->setLabelsFont(labels);
    FErrors->setTitleFont(labels);
    FErrors->setTitleText(Res(TextJoined).arg(Res(TextErrorAxis), unit));
    c->addAxis(FDates, Qt::AlignBottom);
    c->addAxis(FErrors, Qt::AlignLeft);

    // Must be set before ScaleDates, which reads them here and again on each resize.
    FFirst = first;
    FLast = last;
    ScaleDates();
    const qint64 minMs = AxisMs(DateScale(first, last, 2).Min);
    const qint64 maxMs = AxisMs(DateScale(first, last, 2).Max);

    // The band first, under the lines: each verification's limit up to the next one, over the
    // widest date range the axis can take (that of two ticks), whatever the width.
    if (!drift.Limits.empty()) {
        auto* upper = new QLineSeries;
        auto* lower = new QLineSeries;
        double x = double(minMs);
        // Each limit adds two points at the same height, and the next one starts at the x where
        // this one ended, which draws a vertical step. The first limit is extended back to minMs.
        // The limits must be in time order, or the outline would run backwards.
        for (std::size_t i = 0; i < drift.Limits.size(); ++i) {
            const double value = drift.Limits[i].Value;
            const double to = i + 1 < drift.Limits.size() ? double(AxisMs(drift.Limits[i + 1].Time))
                                                          : double(maxMs);
            upper->append(x, value);
            upper->append(to, value);
            lower->append(x, -value);
            lower->append(to, -value);
            x = to;
        }
        FBand = new QAreaSeries(upper, lower);
        // The area series does not own its two edge lines; as its children they are deleted
        // together with it.
        upper->setParent(FBand);
        lower->setParent(FBand);
        FBand->setName(Res(TextLimitBand));
        QColor fill(Qt::darkGreen);
        fill.setAlpha(40);
        FBand->setBrush(fill);
        QPen edge(QColor(Qt::darkGreen));
        edge.setWidthF(1.0);
        edge.setStyle(Qt::DashLine);
        FBand->setPen(edge);
        // A series must belong to the chart before axes can be attached to it, here and for the
        // lines below.
        c->addSeries(FBand);
        FBand->attachAxis(FDates);
        FBand->attachAxis(FErrors);
    }
    for (const TDriftLine& line : drift.Lines) {
        auto* series = new QLineSeries;
        series->setName(Res(TextNominal).arg(QString::fromStdString(line.Name), unit));
        series->setPointsVisible(true);
        for (const TDriftPoint& p : line.Points)
            series->append(double(AxisMs(p.Time)), p.Error);
        c->addSeries(series);
        series->attachAxis(FDates);
        series->attachAxis(FErrors);
    }

    // Round ticks around everything drawn, zero among them.
    const double pad = std::max((high - low) * 0.05, TPressureChart::FinestStep);
    // The padding is 5% of the span but at least FinestStep, so data that is zero throughout still
    // gets an axis of some height. For errors from -0.4 to 0.6 the 5% is 0.05.
    const TPressureChart::TValueScale errors =
        TPressureChart::ValueScale(low - pad, high + pad, MaxErrorTicks);
    FErrors->setTickCount(errors.Ticks);
    // Builds a printf format from the scale's decimals: 2 gives "%.2f".
    FErrors->setLabelFormat(QStringLiteral("%.%1f").arg(errors.Decimals));
    FErrors->setRange(errors.Min, errors.Max);
}
