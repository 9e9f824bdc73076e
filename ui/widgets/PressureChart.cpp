#include "ui/widgets/PressureChart.h"

#include "process/MeasuredDataContainer.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPen>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Days from 1899-12-30 to the epoch of the time axis, 1970-01-01.
constexpr double EpochDays = 25569.0;
constexpr double MsPerDay = 86400000.0;
// Pixel columns assumed before the chart has been laid out.
constexpr int UnlaidColumns = 1000;
constexpr int UnlaidRows = 300;
constexpr int MaxValueTicks = 6;
constexpr int MaxTimeTicks = 5;
// Room around a label beyond its text: the text item's margins and the axis' padding.
constexpr double LabelRoom = 10.0;

// The time axis takes milliseconds since the epoch and shows them in local time; the points
// carry local date-times. The offset from UTC is found once for the span's two ends and used for
// every point between them when both agree, else (a daylight saving change inside the span) per
// point.
} // namespace

class TPressureChart::TAxisTime {
public:
    TAxisTime(TDateTime first, TDateTime last) {
        const qint64 a = Offset(first);
        const qint64 b = Offset(last);
        FUniform = a == b;
        FOffsetMs = a;
    }
    double operator()(TDateTime time) const {
        return double(LocalMs(time) - (FUniform ? FOffsetMs : Offset(time)));
    }

private:
    static qint64 LocalMs(TDateTime time) {
        return qint64(std::llround((time - EpochDays) * MsPerDay));
    }
    // Milliseconds by which the local time is ahead of UTC at this local time.
    static qint64 Offset(TDateTime time) {
        const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(LocalMs(time), Qt::UTC);
        const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
        return local.isValid() ? qint64(local.offsetFromUtc()) * 1000 : 0;
    }
    bool FUniform = true;
    qint64 FOffsetMs = 0;
};

TPressureChart::TPressureChart(QWidget* parent) : QChartView(parent) {
    QChart* c = chart();
    c->legend()->hide();
    c->setTitle(QString());
    c->setAnimationOptions(QChart::NoAnimation);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->setBackgroundRoundness(0);
    // The theme fills the background with a gradient from one colour to the same colour: a plain
    // fill of that colour gives the same pixels at a fraction of the cost, on every repaint.
    if (const QGradient* gradient = c->backgroundBrush().gradient()) {
        const QGradientStops stops = gradient->stops();
        const bool plain = !stops.isEmpty() &&
                           std::all_of(stops.begin(), stops.end(), [&](const QGradientStop& stop) {
                               return stop.second == stops.front().second;
                           });
        if (plain)
            c->setBackgroundBrush(stops.front().second);
    }

    // The tabs give the chart little room: small labels, few of them, so none is elided.
    QFont labels = font();
    labels.setPointSizeF(std::max(labels.pointSizeF() - 1.5, 6.0));
    FTimeAxis = new QDateTimeAxis(this);
    FTimeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    FTimeAxis->setTickCount(4);
    FTimeAxis->setLabelsFont(labels);
    FValueAxis = new QValueAxis(this);
    FValueAxis->setTickCount(4);
    FValueAxis->setLabelsFont(labels);
    c->addAxis(FTimeAxis, Qt::AlignBottom);
    c->addAxis(FValueAxis, Qt::AlignLeft);
    FTimeMin = QDateTime::currentMSecsSinceEpoch();
    FTimeMax = FTimeMin + 60000;
    FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(FTimeMin, Qt::UTC),
                        QDateTime::fromMSecsSinceEpoch(FTimeMax, Qt::UTC));
    FValueAxis->setRange(0.0, 1.0);

    SegmentSeries(0);
    connect(FTimeAxis, &QDateTimeAxis::rangeChanged, this, [this] { ++FDomainMoves; });
    connect(FValueAxis, &QValueAxis::rangeChanged, this, [this] { ++FDomainMoves; });
    connect(c, &QChart::plotAreaChanged, this, [this](const QRectF&) { OnPlotAreaChanged(); });
}

TPressureChart::~TPressureChart() = default;

QLineSeries* TPressureChart::SegmentSeries(int index) {
    while (int(FSeries.size()) <= index) {
        auto* series = new QLineSeries(this);
        chart()->addSeries(series);
        series->attachAxis(FTimeAxis);
        series->attachAxis(FValueAxis);
        // After addSeries: the chart's theme sets its own pen there.
        QPen pen(QColor(Qt::red));
        pen.setWidth(1);
        series->setPen(pen);
        series->setPointsVisible(false);
        if (FSeries.empty())
            series->setObjectName(FSeriesName);
        FSeries.push_back(series);
    }
    return FSeries[std::size_t(index)];
}

void TPressureChart::SetSeriesName(const QString& name) {
    FSeriesName = name;
    if (!FSeries.empty())
        FSeries.front()->setObjectName(name);
}

void TPressureChart::AddPoint(TDateTime time, double pressure) {
    const float value = static_cast<float>(pressure);
    if (std::isnan(value)) {
        AddGap(time);
        return;
    }
    Store(time, value);
    Rebuild();
}

void TPressureChart::AddGap(TDateTime time) {
    Store(time, std::numeric_limits<float>::quiet_NaN());
    // The span ends later: every column is a little wider.
    Rebuild();
}

void TPressureChart::Store(TDateTime time, float value) {
    if (FCount == 0) {
        FFirstTime = FLastTime = time;
    } else {
        FFirstTime = std::min(FFirstTime, time);
        FLastTime = std::max(FLastTime, time);
    }
    ++FCount;
    if (std::isnan(value)) {
        FGapPending = !FTimes.empty();
        return;
    }
    if (!FTimes.empty() && time < FTimes.back())
        FAscending = false;
    FTimes.push_back(time);
    FValues.push_back(value);
    FGapBefore.push_back(FGapPending);
    FGapPending = false;
    FExtremes.Append(FValues);
    if (FTimes.size() == 1) {
        FMinY = FMaxY = value;
    } else {
        FMinY = std::min(FMinY, double(value));
        FMaxY = std::max(FMaxY, double(value));
    }
}

void TPressureChart::Forget() {
    FTimes.clear();
    FValues.clear();
    FGapBefore.clear();
    FTimes.shrink_to_fit();
    FValues.shrink_to_fit();
    FGapBefore.shrink_to_fit();
    FExtremes.Clear();
    FAscending = true;
    FStartsColumns = 0;
    FRuns.clear();
    FCount = 0;
    FGapPending = false;
    FMinY = FMaxY = 0.0;
}

void TPressureChart::Clear() {
    Forget();
    Rebuild();
    DropSpareSeries();
}

void TPressureChart::Assign(const TMeasuredDataContainer& data) {
    Forget();
    TMeasurePoint point{};
    for (std::size_t i = 0; data.GetPoint(i, point); ++i)
        Store(point.Time, point.Pressure);
    Rebuild();
    DropSpareSeries();
}

// The first series stays (it carries the form's name); later unused ones go.
void TPressureChart::DropSpareSeries() {
    const std::size_t keep = std::max<std::size_t>(std::size_t(FSegmentCount), 1);
    while (FSeries.size() > keep) {
        QLineSeries* series = FSeries.back();
        FSeries.pop_back();
        chart()->removeSeries(series);
        delete series;
    }
}

void TPressureChart::SetColumnCount(int columns) {
    FFixedColumns = std::max(columns, 0);
    Rebuild();
}

int TPressureChart::ColumnCount() const {
    if (FFixedColumns > 0)
        return FFixedColumns;
    const double width = chart()->plotArea().width() * devicePixelRatioF();
    return width >= 10.0 ? int(width) : UnlaidColumns;
}

// The plot area changes inside the chart's own layout pass, which a rebuild's range change
// starts: rebuilding from here would re-enter the layout and, when the labels' widths flip
// between two ranges, never return. One queued update takes the plot area the layout settled on.
void TPressureChart::OnPlotAreaChanged() {
    if (FUpdateQueued)
        return;
    FUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FUpdateQueued = false;
            if (FFixedColumns == 0 && FCount > 0 && ColumnCount() != FBuiltColumns)
                Rebuild();
            else
                UpdateRanges(); // the ticks that fit the new plot area
        },
        Qt::QueuedConnection);
}

// The columns split the span from the first to the last point evenly, each one pixel column of
// the plot; as the span grows every boundary moves. A column's points are a run of the stored
// points (times ascend): its ends are found by bisection and its extremes by the tree, so that
// the work per point grows with the plot's width, not with the points held.
//
// While the times ascend, a new point only moves each boundary a little to the right: each one is
// searched from where the last build left it, and a column whose run only gained or lost points at
// its ends keeps the extremes found for it before wherever they are still inside the run.
void TPressureChart::Rebuild() {
    if (FRebuilding)
        return;
    const QScopedValueRollback<bool> rebuilding(FRebuilding, true);
    const int columns = ColumnCount();
    FBuiltColumns = columns;
    FDrawn.clear();
    FSegmentStarts.clear();
    const TAxisTime axisTime(FFirstTime, FLastTime);

    if (!FTimes.empty()) {
        const double first = FFirstTime;
        const double span = FLastTime - first;
        const double scale = span > 0.0 ? double(columns) / span : 0.0;
        auto columnOf = [&](double time) {
            const double c = std::floor((time - first) * scale);
            return c < 0.0 ? 0L : std::min(long(c), long(columns - 1));
        };
        auto take = [&](std::size_t from, std::size_t to, std::size_t low, std::size_t high) {
            // A gap between two points of one column cannot be seen: only one between columns
            // breaks the line.
            if (FSegmentStarts.empty() || FGapBefore[from])
                FSegmentStarts.push_back(FDrawn.size());
            std::array<std::size_t, 4> picks = {from, low, high, to - 1};
            std::sort(picks.begin(), picks.end());
            const auto last = std::unique(picks.begin(), picks.end());
            for (auto it = picks.begin(); it != last; ++it)
                FDrawn.emplace_back(axisTime(FTimes[*it]), double(FValues[*it]));
        };
        const std::size_t count = FTimes.size();
        if (FAscending) {
            FindColumnStarts(columns, span, columnOf);
            if (FRuns.size() != std::size_t(columns))
                FRuns.assign(std::size_t(columns), TRun{});
            for (std::size_t c = 0; c < std::size_t(columns); ++c) {
                const std::size_t from = FColumnStarts[c];
                const std::size_t to = FColumnStarts[c + 1];
                if (from == to)
                    continue;
                TRun& run = FRuns[c];
                if (run.From != from || run.To != to) {
                    if (run.From <= from && from < run.To && run.To <= to && run.Low >= from &&
                        run.High >= from) {
                        FExtremes.Widen(FValues, run.To, to, run.Low, run.High);
                    } else {
                        FExtremes.Find(FValues, from, to, run.Low, run.High);
                    }
                    run.From = from;
                    run.To = to;
                }
                take(from, to, run.Low, run.High);
            }
        } else {
            std::size_t from = 0;
            while (from < count) {
                const long column = columnOf(FTimes[from]);
                // The first point past this column.
                const auto end =
                    std::partition_point(FTimes.begin() + long(from), FTimes.end(),
                                         [&](double time) { return columnOf(time) <= column; });
                // A clock set back leaves the times unsorted there: a column holds a point at
                // least.
                const std::size_t to = std::max(from + 1, std::size_t(end - FTimes.begin()));
                std::size_t low = from, high = from;
                FExtremes.Find(FValues, from, to, low, high);
                take(from, to, low, high);
                from = to;
            }
        }
    }
    FSegmentStarts.push_back(FDrawn.size());
    const std::size_t segmentCount = FSegmentStarts.size() - 1;

    FSegmentCount = int(segmentCount);
    // Qt draws a series again (maps and strokes every point of it) when its points are replaced
    // and again for every series when an axis moves, which nearly every new point does. When the
    // axes are about to move, the series take their points quietly and are drawn once, by the
    // move; a move that Qt does not take (its own comparison of the ranges is coarser than
    // ours) leaves them to be told after all.
    const TRanges ranges = Ranges(axisTime);
    const bool axesMove = MovesAxes(ranges);
    std::vector<QLineSeries*> quiet;
    for (std::size_t i = 0; i < segmentCount; ++i) {
        QLineSeries* series = SegmentSeries(int(i));
        const QPointF* begin = FDrawn.data() + FSegmentStarts[i];
        const QPointF* end = FDrawn.data() + FSegmentStarts[i + 1];
        // Replacing a series strokes its whole path again: only where a point moved. Qt's own
        // comparison of points is relative and would take a millisecond on the time axis for
        // none.
        const QList<QPointF> held = series->points();
        if (std::equal(begin, end, held.begin(), held.end(),
                       [](const QPointF& a, const QPointF& b) {
                           return a.x() == b.x() && a.y() == b.y();
                       }))
            continue;
        const QList<QPointF> points(begin, end);
        if (axesMove) {
            const QSignalBlocker blocker(series);
            series->replace(points);
            quiet.push_back(series);
        } else {
            series->replace(points);
        }
    }
    // A series without a segment stays on the chart, empty, for the next one: taking a series
    // off the chart and putting one on lays the whole chart out again, and as the columns move,
    // a gap close to a column boundary is seen at one point and not at the next.
    for (std::size_t i = segmentCount; i < FSeries.size(); ++i) {
        if (FSeries[i]->count() > 0)
            FSeries[i]->clear();
    }
    const int domainMoves = FDomainMoves;
    ApplyRanges(ranges);
    if (FDomainMoves == domainMoves) {
        for (QLineSeries* series : quiet)
            series->replace(series->points());
    }
}

// The first point of every column and the end of the last, the times ascending. The columns of
// the last build are still a good start when they were laid over the same first time and a span
// no longer than now, and the span was not empty: every boundary has then stayed or moved later.
template <typename ColumnOf>
void TPressureChart::FindColumnStarts(int columns, double span, const ColumnOf& columnOf) {
    const std::size_t count = FTimes.size();
    const bool moved = FStartsColumns == columns && FStartsFirst == FFirstTime &&
                       FStartsSpan > 0.0 && span >= FStartsSpan;
    if (!moved)
        FColumnStarts.assign(std::size_t(columns) + 1, 0);
    FStartsColumns = columns;
    FStartsFirst = FFirstTime;
    FStartsSpan = span;
    for (std::size_t c = 1; c < std::size_t(columns); ++c) {
        const long column = long(c);
        auto before = [&](double time) { return columnOf(time) < column; };
        std::size_t start = std::max(FColumnStarts[c], FColumnStarts[c - 1]);
        // A boundary moves by a point or two at a new point: a few steps, else bisection.
        for (int step = 0; moved && step < 8 && start < count && before(FTimes[start]); ++step)
            ++start;
        if (start < count && before(FTimes[start]))
            start = std::size_t(
                std::partition_point(FTimes.begin() + long(start), FTimes.end(), before) -
                FTimes.begin());
        FColumnStarts[c] = start;
    }
    FColumnStarts[0] = 0;
    FColumnStarts[std::size_t(columns)] = count;
}

// ---------------------------------------------------------------------------------------------

void TPressureChart::TExtremeTree::Clear() {
    FLow.clear();
    FHigh.clear();
    FLow.shrink_to_fit();
    FHigh.shrink_to_fit();
    FCapacity = 0;
    FSize = 0;
}

void TPressureChart::TExtremeTree::Append(const std::vector<float>& values) {
    if (FSize == FCapacity) {
        // Twice the room, the tree built again over what it holds: constant work per point
        // taken over all points.
        FCapacity = std::max<std::size_t>(FCapacity * 2, 64);
        FLow.assign(2 * FCapacity, None);
        FHigh.assign(2 * FCapacity, None);
        for (std::size_t i = 0; i < FSize; ++i)
            FLow[FCapacity + i] = FHigh[FCapacity + i] = Index(i);
        for (std::size_t node = FCapacity - 1; node >= 1; --node) {
            FLow[node] = Lower(values, FLow[2 * node], FLow[2 * node + 1]);
            FHigh[node] = Higher(values, FHigh[2 * node], FHigh[2 * node + 1]);
        }
    }
    const std::size_t leaf = FCapacity + FSize;
    FLow[leaf] = FHigh[leaf] = Index(FSize);
    ++FSize;
    for (std::size_t node = leaf / 2; node >= 1; node /= 2) {
        FLow[node] = Lower(values, FLow[2 * node], FLow[2 * node + 1]);
        FHigh[node] = Higher(values, FHigh[2 * node], FHigh[2 * node + 1]);
    }
}

void TPressureChart::TExtremeTree::Find(const std::vector<float>& values, std::size_t from,
                                        std::size_t to, std::size_t& low, std::size_t& high) const {
    Index lowIndex = None;
    Index highIndex = None;
    for (std::size_t l = from + FCapacity, r = to + FCapacity; l < r; l /= 2, r /= 2) {
        if (l & 1) {
            lowIndex = Lower(values, lowIndex, FLow[l]);
            highIndex = Higher(values, highIndex, FHigh[l]);
            ++l;
        }
        if (r & 1) {
            --r;
            lowIndex = Lower(values, lowIndex, FLow[r]);
            highIndex = Higher(values, highIndex, FHigh[r]);
        }
    }
    low = lowIndex;
    high = highIndex;
}

void TPressureChart::TExtremeTree::Widen(const std::vector<float>& values, std::size_t from,
                                         std::size_t to, std::size_t& low,
                                         std::size_t& high) const {
    if (from >= to)
        return;
    std::size_t moreLow = from, moreHigh = from;
    Find(values, from, to, moreLow, moreHigh);
    low = Lower(values, Index(low), Index(moreLow));
    high = Higher(values, Index(high), Index(moreHigh));
}

// The lower of two points, the earlier one of two equal; None stands for no point.
TPressureChart::TExtremeTree::Index
TPressureChart::TExtremeTree::Lower(const std::vector<float>& values, Index a, Index b) {
    if (a == None)
        return b;
    if (b == None)
        return a;
    if (values[b] < values[a] || (values[b] == values[a] && b < a))
        return b;
    return a;
}

TPressureChart::TExtremeTree::Index
TPressureChart::TExtremeTree::Higher(const std::vector<float>& values, Index a, Index b) {
    if (a == None)
        return b;
    if (b == None)
        return a;
    if (values[b] > values[a] || (values[b] == values[a] && b < a))
        return b;
    return a;
}

TPressureChart::TValueScale TPressureChart::ValueScale(double low, double high, int maxTicks) {
    maxTicks = std::max(maxTicks, 2);
    if (!std::isfinite(low) || !std::isfinite(high))
        return TValueScale{};
    if (!(high > low))
        high = low + FinestStep;
    // Steps of 1, 2 or 5 times a power of ten, from a little finer than the span asks for
    // upwards: the first that spans the range in few enough ticks.
    const double raw = (high - low) / double(maxTicks - 1);
    int exponent = int(std::floor(std::log10(raw))) - 1;
    for (;; ++exponent) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            const double step = mantissa * std::pow(10.0, exponent);
            if (step < FinestStep * (1.0 - 1e-9))
                continue;
            const double first = std::floor(low / step);
            double last = std::ceil(high / step);
            if (last <= first)
                last = first + 1.0;
            const int ticks = int(std::llround(last - first)) + 1;
            if (ticks > maxTicks)
                continue;
            TValueScale scale;
            scale.Min = first * step;
            scale.Max = last * step;
            scale.Ticks = ticks;
            scale.Decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
            return scale;
        }
    }
}

int TPressureChart::ValueTickLimit(double axisHeight, const QFont& font) {
    const double label = QFontMetricsF(font).height() + LabelRoom;
    return std::clamp(int(axisHeight / label), 2, MaxValueTicks);
}

int TPressureChart::TimeTickLimit(double axisWidth, double spanMs, const QFont& font) {
    const double label =
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("00:00:00")) + 2.0 * LabelRoom;
    const int fit = int(axisWidth / label);
    // Ticks a second apart at least, or two of them would show the same time.
    const double seconds = std::floor(spanMs / 1000.0) + 1.0;
    return std::clamp(int(std::min(double(fit), seconds)), 2, MaxTimeTicks);
}

TPressureChart::TRanges TPressureChart::Ranges(const TAxisTime& axisTime) const {
    TRanges r;
    const QRectF plot = chart()->plotArea();
    const bool laidOut = plot.width() >= 10.0 && plot.height() >= 10.0;
    r.TimeTicks = FTimeAxis->tickCount();
    r.TimeMin = FTimeMin;
    r.TimeMax = FTimeMax;
    if (FCount > 0) {
        double from = axisTime(FFirstTime);
        double to = axisTime(FLastTime);
        if (to <= from) {
            from -= 1000.0;
            to += 1000.0;
        }
        r.TimeMin = qint64(from);
        r.TimeMax = qint64(to);
        r.TimeTicks = TimeTickLimit(laidOut ? plot.width() : double(UnlaidColumns), to - from,
                                    FTimeAxis->labelsFont());
    }
    double low = 0.0;
    double high = 1.0;
    if (!FTimes.empty()) {
        // A flat line still gets a band around it.
        const double pad =
            FMaxY > FMinY ? (FMaxY - FMinY) * 0.05 : std::max(std::fabs(FMaxY) * 0.001, FinestStep);
        low = FMinY - pad;
        high = FMaxY + pad;
    }
    // Ticks on round numbers, so that each label states its tick's value exactly; no more of
    // them than the axis has room for, or Qt elides every label to "...".
    r.Value = ValueScale(
        low, high,
        ValueTickLimit(laidOut ? plot.height() : double(UnlaidRows), FValueAxis->labelsFont()));
    return r;
}

bool TPressureChart::MovesAxes(const TRanges& r) const {
    return r.TimeMin != FTimeMin || r.TimeMax != FTimeMax || r.Value.Min != FValueAxis->min() ||
           r.Value.Max != FValueAxis->max();
}

void TPressureChart::ApplyRanges(const TRanges& r) {
    if (r.TimeTicks != FTimeAxis->tickCount())
        FTimeAxis->setTickCount(r.TimeTicks);
    if (r.TimeMin != FTimeMin || r.TimeMax != FTimeMax) {
        FTimeMin = r.TimeMin;
        FTimeMax = r.TimeMax;
        // In UTC: no local time to be looked up for it; the axis shows local time all the same.
        FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(FTimeMin, Qt::UTC),
                            QDateTime::fromMSecsSinceEpoch(FTimeMax, Qt::UTC));
    }
    const QString format = QStringLiteral("%.%1f").arg(r.Value.Decimals);
    if (format != FValueAxis->labelFormat())
        FValueAxis->setLabelFormat(format);
    if (r.Value.Ticks != FValueAxis->tickCount())
        FValueAxis->setTickCount(r.Value.Ticks);
    if (r.Value.Min != FValueAxis->min() || r.Value.Max != FValueAxis->max())
        FValueAxis->setRange(r.Value.Min, r.Value.Max);
}

void TPressureChart::UpdateRanges() {
    ApplyRanges(Ranges(TAxisTime(FFirstTime, FLastTime)));
}

QList<QPointF> TPressureChart::SegmentPoints(int segment) const {
    if (segment < 0 || segment >= FSegmentCount)
        return {};
    return FSeries[std::size_t(segment)]->points();
}

std::size_t TPressureChart::DrawnPointCount() const {
    std::size_t count = 0;
    for (int i = 0; i < FSegmentCount; ++i)
        count += std::size_t(FSeries[std::size_t(i)]->count());
    return count;
}
