#include "ui/widgets/PressureChart.h"

#include "process/MeasuredDataContainer.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QGraphicsObject>
#include <QPainter>
#include <QPen>
#include <QScopedValueRollback>
#include <QStyleOptionGraphicsItem>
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
// The time axis runs past the last point by at most this share of the points' span.
constexpr double TimeHeadroom = 0.05;
// Where Qt Charts stacks a series above the grid and the axes.
constexpr qreal SeriesZValue = 5.0;
// Beyond a point's pixel: the pen's half width and the rounding of the raster.
constexpr qreal StrokeMargin = 2.0;

// Tidy distances between time ticks, in milliseconds.
constexpr qint64 TimeUnits[] = {
    1000,     2000,     5000,      10000,     15000,     30000,      60000,      120000,
    300000,   600000,   900000,    1800000,   3600000,   7200000,    10800000,   21600000,
    43200000, 86400000, 172800000, 432000000, 864000000, 1728000000, 4320000000,
};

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

// The line, drawn as Qt Charts draws a line series: the item sits at the plot area's top left,
// a point maps to ((x - minX) * width / spanX, height - (y - minY) * height / spanY), each
// stroke is one drawLine between neighbours of a segment with the series' pen, and the clip is
// the plot area widened by the fractions that keep a line along its edges. Unlike a series it
// paints only the strokes that reach the exposed part of the plot, so that a new point repaints
// a few pixels, not the whole line.
class TPressureChart::TLine : public QGraphicsObject {
public:
    TLine(const TPressureChart& owner, QGraphicsItem* parent)
        : QGraphicsObject(parent), FOwner(owner) {
        setZValue(SeriesZValue);
        setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
        FPen = QPen(QColor(Qt::red));
        FPen.setWidth(1);
    }

    void SetPlotArea(const QRectF& plot) {
        if (plot.topLeft() == pos() && plot.size() == FSize)
            return;
        prepareGeometryChange();
        setPos(plot.topLeft());
        FSize = plot.size();
    }
    QSizeF Size() const { return FSize; }

    QRectF boundingRect() const override {
        return QRectF(QPointF(0, 0), FSize)
            .adjusted(-StrokeMargin, -StrokeMargin, StrokeMargin, StrokeMargin);
    }

    // Axis coordinates to the item's, as the chart's domain maps a series' points.
    struct TMap {
        double MinX = 0, MinY = 0, DeltaX = 0, DeltaY = 0, Height = 0;
        QPointF operator()(const QPointF& p) const {
            return QPointF((p.x() - MinX) * DeltaX, Height - (p.y() - MinY) * DeltaY);
        }
    };
    TMap Map() const {
        TMap m;
        m.MinX = double(FOwner.FTimeMin);
        m.MinY = FOwner.FValueAxis->min();
        const double spanX = double(FOwner.FTimeMax) - m.MinX;
        const double spanY = FOwner.FValueAxis->max() - m.MinY;
        m.DeltaX = spanX > 0 ? FSize.width() / spanX : 0.0;
        m.DeltaY = spanY > 0 ? FSize.height() / spanY : 0.0;
        m.Height = FSize.height();
        return m;
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
        const std::vector<QPointF>& drawn = FOwner.FDrawn;
        if (drawn.size() < 2 || FSize.isEmpty())
            return;
        // Half a pixel more where the plot area does not end on a whole pixel, never so much
        // that a stroke reaches past it.
        QRectF clip(QPointF(0, 0), FSize);
        const qreal x1 = pos().x() - int(pos().x());
        const qreal y1 = pos().y() - int(pos().y());
        const qreal x2 = (clip.width() + 0.5) - int(clip.width() + 0.5);
        const qreal y2 = (clip.height() + 0.5) - int(clip.height() + 0.5);
        clip.adjust(-x1, -y1, std::max(x1, x2), std::max(y1, y2));

        const TMap map = Map();
        // The strokes that can reach the exposed part: while the drawn points ascend in time,
        // from the last point left of it to the first right of it.
        std::size_t from = 0;
        std::size_t to = drawn.size();
        if (FOwner.FAscending && map.DeltaX > 0 && option) {
            const QRectF exposed = option->exposedRect;
            const double left = map.MinX + (exposed.left() - StrokeMargin) / map.DeltaX;
            const double right = map.MinX + (exposed.right() + StrokeMargin) / map.DeltaX;
            auto byX = [](const QPointF& p, double x) { return p.x() < x; };
            const auto first = std::lower_bound(drawn.begin(), drawn.end(), left, byX);
            const auto last = std::lower_bound(first, drawn.end(), right, byX);
            from = std::size_t(std::max<long>(0, long(first - drawn.begin()) - 1));
            to = std::min(drawn.size(), std::size_t(last - drawn.begin()) + 1);
        }
        painter->save();
        painter->setPen(FPen);
        painter->setClipRect(clip, Qt::IntersectClip);
        const std::vector<std::size_t>& starts = FOwner.FSegmentStarts;
        // The segment that holds from, then each stroke whose end does not start a segment.
        auto next = std::upper_bound(starts.begin(), starts.end(), from);
        QPointF previous = map(drawn[from]);
        for (std::size_t i = from + 1; i < to; ++i) {
            const QPointF point = map(drawn[i]);
            if (next != starts.end() && *next == i)
                ++next;
            else
                painter->drawLine(previous, point);
            previous = point;
        }
        painter->restore();
    }

private:
    const TPressureChart& FOwner;
    QPen FPen;
    QSizeF FSize;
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

    FLine = new TLine(*this, c);
    FLine->setParent(this);
    FLine->SetPlotArea(c->plotArea());
    connect(c, &QChart::plotAreaChanged, this,
            [this](const QRectF& plot) { OnPlotAreaChanged(plot); });
}

TPressureChart::~TPressureChart() = default;

void TPressureChart::SetSeriesName(const QString& name) {
    FLine->setObjectName(name);
}

QGraphicsObject* TPressureChart::LineItem() const {
    return FLine;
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
    // The span ends later: the time axis may have to move.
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
    FTimes = {};
    FValues = {};
    FGapBefore.clear();
    FGapBefore.shrink_to_fit();
    FExtremes.Clear();
    FAscending = true;
    FCount = 0;
    FGapPending = false;
    FMinY = FMaxY = 0.0;
    FReduced = 0;
    FTailValid = false;
}

void TPressureChart::Clear() {
    Forget();
    Rebuild();
}

void TPressureChart::Assign(const TMeasuredDataContainer& data) {
    Forget();
    TMeasurePoint point{};
    for (std::size_t i = 0; data.GetPoint(i, point); ++i)
        Store(point.Time, point.Pressure);
    Rebuild();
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

// The plot area changes inside the chart's own layout pass, which a range change starts. The
// line follows it at once, as a series would; the ranges and columns that fit the new area are
// found by one queued rebuild, since rebuilding from here would re-enter the layout and, when
// the labels' widths flip between two ranges, never return.
void TPressureChart::OnPlotAreaChanged(const QRectF& plot) {
    FLine->SetPlotArea(plot);
    FLine->update();
    if (FUpdateQueued)
        return;
    FUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FUpdateQueued = false;
            Rebuild();
        },
        Qt::QueuedConnection);
}

// The axes follow the points: each range is a function of the points held and the plot area
// alone, so that a chart given the same points at once draws the same. The columns split the
// time axis evenly, each one pixel column of the plot. While the axis stays and the times
// ascend, only the points stored since the last build are reduced: they fall into the last
// column or later ones, and the columns before are final. Otherwise every column is reduced
// anew: its ends found by bisection and its extremes from the blocks, so that even this work
// grows with the plot's width and only a block's share of the points held.
void TPressureChart::Rebuild() {
    if (FRebuilding)
        return;
    const QScopedValueRollback<bool> rebuilding(FRebuilding, true);
    const TAxisTime axisTime(FFirstTime, FLastTime);
    const TRanges ranges = Ranges(axisTime);
    TGrid grid;
    grid.Columns = ColumnCount();
    if (!FTimes.empty()) {
        grid.First = FFirstTime + (double(ranges.Time.Min) - axisTime(FFirstTime)) / MsPerDay;
        grid.Span = double(ranges.Time.Max - ranges.Time.Min) / MsPerDay;
    }
    const bool appended = FTailValid && FAscending && grid == FGrid && FReduced <= FTimes.size();
    const std::size_t changedFrom = appended ? (FTailDrawn > 0 ? FTailDrawn - 1 : 0) : 0;
    QRectF changed = appended ? DrawnArea(changedFrom) : QRectF();
    if (appended) {
        ReduceNew(grid, axisTime);
    } else {
        ReduceAll(grid, axisTime);
    }
    FGrid = grid;
    const bool moved = ApplyRanges(ranges);
    if (!appended || moved) {
        FLine->update();
    } else {
        changed |= DrawnArea(changedFrom);
        if (!changed.isEmpty())
            FLine->update(
                changed.adjusted(-StrokeMargin, -StrokeMargin, StrokeMargin, StrokeMargin));
    }
}

void TPressureChart::Take(const TRun& run, const TAxisTime& axisTime) {
    // A gap between two points of one column cannot be seen: only one between columns breaks
    // the line.
    if (FSegmentStarts.empty() || FGapBefore[run.From])
        FSegmentStarts.push_back(FDrawn.size());
    std::array<std::size_t, 4> picks = {run.From, run.Low, run.High, run.To - 1};
    std::sort(picks.begin(), picks.end());
    const auto last = std::unique(picks.begin(), picks.end());
    for (auto it = picks.begin(); it != last; ++it)
        FDrawn.emplace_back(axisTime(FTimes[*it]), double(FValues[*it]));
}

void TPressureChart::ReduceAll(const TGrid& grid, const TAxisTime& axisTime) {
    FDrawn.clear();
    FSegmentStarts.clear();
    FTailValid = false;
    FReduced = FTimes.size();
    if (FTimes.empty())
        return;
    const double scale = grid.Span > 0.0 ? double(grid.Columns) / grid.Span : 0.0;
    auto columnOf = [&](double time) {
        const double c = std::floor((time - grid.First) * scale);
        return c < 0.0 ? 0L : std::min(long(c), long(grid.Columns - 1));
    };
    const std::size_t count = FTimes.size();
    TRun run;
    for (std::size_t from = 0; from < count; from = run.To) {
        run.Column = columnOf(FTimes[from]);
        // The first point past this column.
        const auto end =
            std::partition_point(FTimes.begin() + long(from), FTimes.end(),
                                 [&](double time) { return columnOf(time) <= run.Column; });
        // A clock set back leaves the times unsorted there: a column holds a point at least.
        run.From = from;
        run.To = std::max(from + 1, std::size_t(end - FTimes.begin()));
        FExtremes.Find(FValues, run.From, run.To, run.Low, run.High);
        FTailDrawn = FDrawn.size();
        FTailSegments = FSegmentStarts.size();
        Take(run, axisTime);
    }
    FTail = run;
    FTailValid = FAscending;
}

void TPressureChart::ReduceNew(const TGrid& grid, const TAxisTime& axisTime) {
    const std::size_t count = FTimes.size();
    if (FReduced == count)
        return;
    const double scale = grid.Span > 0.0 ? double(grid.Columns) / grid.Span : 0.0;
    auto columnOf = [&](double time) {
        const double c = std::floor((time - grid.First) * scale);
        return c < 0.0 ? 0L : std::min(long(c), long(grid.Columns - 1));
    };
    // The last column is taken again with what joined it.
    FDrawn.resize(FTailDrawn);
    FSegmentStarts.resize(FTailSegments);
    TRun run = FTail;
    for (std::size_t i = FReduced; i < count; ++i) {
        const long column = columnOf(FTimes[i]);
        if (column != run.Column) {
            Take(run, axisTime);
            run.Column = column;
            run.From = run.Low = run.High = i;
        } else {
            // The earliest of equals stays.
            if (FValues[i] < FValues[run.Low])
                run.Low = i;
            if (FValues[i] > FValues[run.High])
                run.High = i;
        }
        run.To = i + 1;
    }
    FTailDrawn = FDrawn.size();
    FTailSegments = FSegmentStarts.size();
    Take(run, axisTime);
    FTail = run;
    FReduced = count;
}

QRectF TPressureChart::DrawnArea(std::size_t from) const {
    if (from >= FDrawn.size())
        return QRectF();
    const TLine::TMap map = FLine->Map();
    QPointF low = map(FDrawn[from]);
    QPointF high = low;
    for (std::size_t i = from + 1; i < FDrawn.size(); ++i) {
        const QPointF p = map(FDrawn[i]);
        low.setX(std::min(low.x(), p.x()));
        low.setY(std::min(low.y(), p.y()));
        high.setX(std::max(high.x(), p.x()));
        high.setY(std::max(high.y(), p.y()));
    }
    // A single point still covers its pixel.
    return QRectF(low, high).adjusted(-0.5, -0.5, 0.5, 0.5);
}

// ---------------------------------------------------------------------------------------------

TPressureChart::TTimeScale TPressureChart::TimeScale(qint64 firstMs, qint64 lastMs, int maxTicks) {
    TTimeScale scale;
    scale.Ticks = std::max(maxTicks, 2);
    if (lastMs <= firstMs) {
        scale.Min = firstMs - 1000;
        scale.Max = firstMs + 1000;
        scale.Ticks = std::min(scale.Ticks, 3);
        return scale;
    }
    const qint64 span = lastMs - firstMs;
    const qint64 intervals = scale.Ticks - 1;
    // The largest tidy unit that, once in every interval, stays within the headroom.
    qint64 unit = TimeUnits[0];
    for (const qint64 candidate : TimeUnits) {
        if (double(candidate * intervals) <= double(span) * TimeHeadroom)
            unit = candidate;
    }
    const qint64 step = unit * intervals;
    const qint64 interval = (span + step - 1) / step * unit;
    scale.Min = firstMs;
    scale.Max = firstMs + interval * intervals;
    return scale;
}

TPressureChart::TRanges TPressureChart::Ranges(const TAxisTime& axisTime) const {
    TRanges r;
    const QRectF plot = chart()->plotArea();
    const bool laidOut = plot.width() >= 10.0 && plot.height() >= 10.0;
    r.Time.Min = FTimeMin;
    r.Time.Max = FTimeMax;
    r.Time.Ticks = FTimeAxis->tickCount();
    if (FCount > 0) {
        const qint64 from = qint64(axisTime(FFirstTime));
        const qint64 to = qint64(axisTime(FLastTime));
        r.Time = TimeScale(from, to,
                           TimeTickLimit(laidOut ? plot.width() : double(UnlaidColumns),
                                         double(to - from), FTimeAxis->labelsFont()));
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

bool TPressureChart::ApplyRanges(const TRanges& r) {
    bool moved = false;
    if (r.Time.Ticks != FTimeAxis->tickCount())
        FTimeAxis->setTickCount(r.Time.Ticks);
    if (r.Time.Min != FTimeMin || r.Time.Max != FTimeMax) {
        FTimeMin = r.Time.Min;
        FTimeMax = r.Time.Max;
        // In UTC: no local time to be looked up for it; the axis shows local time all the same.
        FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(FTimeMin, Qt::UTC),
                            QDateTime::fromMSecsSinceEpoch(FTimeMax, Qt::UTC));
        moved = true;
    }
    const QString format = QStringLiteral("%.%1f").arg(r.Value.Decimals);
    if (format != FValueAxis->labelFormat())
        FValueAxis->setLabelFormat(format);
    if (r.Value.Ticks != FValueAxis->tickCount())
        FValueAxis->setTickCount(r.Value.Ticks);
    if (r.Value.Min != FValueAxis->min() || r.Value.Max != FValueAxis->max()) {
        FValueAxis->setRange(r.Value.Min, r.Value.Max);
        moved = true;
    }
    return moved;
}

QList<QPointF> TPressureChart::SegmentPoints(int segment) const {
    if (segment < 0 || segment >= SegmentCount())
        return {};
    const std::size_t from = FSegmentStarts[std::size_t(segment)];
    const std::size_t to = std::size_t(segment) + 1 < FSegmentStarts.size()
                               ? FSegmentStarts[std::size_t(segment) + 1]
                               : FDrawn.size();
    return QList<QPointF>(FDrawn.begin() + long(from), FDrawn.begin() + long(to));
}

// ---------------------------------------------------------------------------------------------

void TPressureChart::TExtremeBlocks::Clear() {
    FBlocks.clear();
    FBlocks.shrink_to_fit();
}

void TPressureChart::TExtremeBlocks::Append(const std::deque<float>& values) {
    const std::size_t i = values.size() - 1;
    if (i % BlockSize == 0) {
        FBlocks.push_back({i, i});
        return;
    }
    TBlock& block = FBlocks.back();
    // A later value of the same size is not the earliest.
    if (values[i] < values[block.Low])
        block.Low = i;
    if (values[i] > values[block.High])
        block.High = i;
}

void TPressureChart::TExtremeBlocks::Find(const std::deque<float>& values, std::size_t from,
                                          std::size_t to, std::size_t& low,
                                          std::size_t& high) const {
    low = high = from;
    // Candidates in ascending order of index: a later one wins only when strictly beyond.
    auto take = [&](std::size_t lowCandidate, std::size_t highCandidate) {
        if (values[lowCandidate] < values[low])
            low = lowCandidate;
        if (values[highCandidate] > values[high])
            high = highCandidate;
    };
    // The head up to the first whole block, the whole blocks, then the tail.
    std::size_t i = from;
    for (; i < to && i % BlockSize != 0; ++i)
        take(i, i);
    for (; i + BlockSize <= to; i += BlockSize) {
        const TBlock& block = FBlocks[i / BlockSize];
        take(block.Low, block.High);
    }
    for (; i < to; ++i)
        take(i, i);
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
