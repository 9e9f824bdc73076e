#include "ui/widgets/PressureChart.h"

#include "process/MeasuredDataContainer.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPen>
#include <QScopedValueRollback>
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
class TAxisTime {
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

} // namespace

TPressureChart::TPressureChart(QWidget* parent) : QChartView(parent) {
    QChart* c = chart();
    c->legend()->hide();
    c->setTitle(QString());
    c->setAnimationOptions(QChart::NoAnimation);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->setBackgroundRoundness(0);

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
    const QDateTime now = QDateTime::currentDateTime();
    FTimeAxis->setRange(now, now.addSecs(60));
    FValueAxis->setRange(0.0, 1.0);

    SegmentSeries(0);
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
    FTimes.push_back(time);
    FValues.push_back(value);
    if (FValueCount == 0) {
        FMinY = FMaxY = value;
    } else {
        FMinY = std::min(FMinY, double(value));
        FMaxY = std::max(FMaxY, double(value));
    }
    ++FValueCount;
    Rebuild();
}

void TPressureChart::AddGap(TDateTime time) {
    FTimes.push_back(time);
    FValues.push_back(std::numeric_limits<float>::quiet_NaN());
    Rebuild();
}

void TPressureChart::Clear() {
    FTimes.clear();
    FValues.clear();
    FTimes.shrink_to_fit();
    FValues.shrink_to_fit();
    FValueCount = 0;
    FMinY = FMaxY = 0.0;
    Rebuild();
}

void TPressureChart::Assign(const TMeasuredDataContainer& data) {
    FTimes.clear();
    FValues.clear();
    FTimes.reserve(data.Count());
    FValues.reserve(data.Count());
    FValueCount = 0;
    FMinY = FMaxY = 0.0;
    TMeasurePoint point{};
    for (std::size_t i = 0; data.GetPoint(i, point); ++i) {
        FTimes.push_back(point.Time);
        FValues.push_back(point.Pressure);
        if (std::isnan(point.Pressure))
            continue;
        if (FValueCount == 0) {
            FMinY = FMaxY = point.Pressure;
        } else {
            FMinY = std::min(FMinY, double(point.Pressure));
            FMaxY = std::max(FMaxY, double(point.Pressure));
        }
        ++FValueCount;
    }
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
            if (FFixedColumns == 0 && !FTimes.empty() && ColumnCount() != FBuiltColumns)
                Rebuild();
            else
                UpdateRanges(); // the ticks that fit the new plot area
        },
        Qt::QueuedConnection);
}

void TPressureChart::Rebuild() {
    if (FRebuilding)
        return;
    const QScopedValueRollback<bool> rebuilding(FRebuilding, true);
    const int columns = ColumnCount();
    FBuiltColumns = columns;
    std::vector<QList<QPointF>> segments;

    if (!FTimes.empty()) {
        const auto [minIt, maxIt] = std::minmax_element(FTimes.begin(), FTimes.end());
        const double first = *minIt;
        const double span = *maxIt - first;
        const double scale = span > 0.0 ? double(columns) / span : 0.0;
        const TAxisTime axisTime(first, *maxIt);
        auto columnOf = [&](double time) {
            const double c = std::floor((time - first) * scale);
            return c < 0.0 ? 0L : std::min(long(c), long(columns - 1));
        };

        // The points of one segment inside one pixel column, as indexes.
        struct TColumn {
            long Column = -1;
            std::size_t First = 0, Low = 0, High = 0, Last = 0;
        } col;
        bool open = false;
        bool gapPending = false;
        QList<QPointF> current;
        auto flush = [&]() {
            std::array<std::size_t, 4> picks = {col.First, col.Low, col.High, col.Last};
            std::sort(picks.begin(), picks.end());
            const auto end = std::unique(picks.begin(), picks.end());
            for (auto it = picks.begin(); it != end; ++it)
                current.append(QPointF(axisTime(FTimes[*it]), double(FValues[*it])));
        };

        for (std::size_t i = 0; i < FTimes.size(); ++i) {
            const float value = FValues[i];
            if (std::isnan(value)) {
                gapPending = open;
                continue;
            }
            const long c = columnOf(FTimes[i]);
            if (open && c == col.Column) {
                if (value < FValues[col.Low])
                    col.Low = i;
                if (value > FValues[col.High])
                    col.High = i;
                col.Last = i;
            } else {
                if (open) {
                    flush();
                    if (gapPending) {
                        segments.push_back(std::move(current));
                        current = QList<QPointF>();
                    }
                }
                col = TColumn{c, i, i, i, i};
                open = true;
            }
            gapPending = false;
        }
        if (open) {
            flush();
            segments.push_back(std::move(current));
        }
    }

    FSegmentCount = int(segments.size());
    for (int i = 0; i < FSegmentCount; ++i)
        SegmentSeries(i)->replace(segments[std::size_t(i)]);
    // The first series stays (it carries the form's name); later unused ones go.
    const std::size_t keep = std::max<std::size_t>(segments.size(), 1);
    if (segments.empty())
        FSeries.front()->clear();
    while (FSeries.size() > keep) {
        QLineSeries* series = FSeries.back();
        FSeries.pop_back();
        chart()->removeSeries(series);
        delete series;
    }
    UpdateRanges();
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

void TPressureChart::UpdateRanges() {
    const QRectF plot = chart()->plotArea();
    const bool laidOut = plot.width() >= 10.0 && plot.height() >= 10.0;
    if (!FTimes.empty()) {
        const TDateTime firstTime = FTimes.front();
        const TDateTime lastTime = FTimes.back();
        const TAxisTime axisTime(firstTime, lastTime);
        double from = axisTime(firstTime);
        double to = axisTime(lastTime);
        if (to <= from) {
            from -= 1000.0;
            to += 1000.0;
        }
        const QDateTime min = QDateTime::fromMSecsSinceEpoch(qint64(from));
        const QDateTime max = QDateTime::fromMSecsSinceEpoch(qint64(to));
        const int ticks = TimeTickLimit(laidOut ? plot.width() : double(UnlaidColumns), to - from,
                                        FTimeAxis->labelsFont());
        if (ticks != FTimeAxis->tickCount())
            FTimeAxis->setTickCount(ticks);
        if (min != FTimeAxis->min() || max != FTimeAxis->max())
            FTimeAxis->setRange(min, max);
    }
    double low = 0.0;
    double high = 1.0;
    if (FValueCount > 0) {
        // A flat line still gets a band around it.
        const double pad =
            FMaxY > FMinY ? (FMaxY - FMinY) * 0.05 : std::max(std::fabs(FMaxY) * 0.001, FinestStep);
        low = FMinY - pad;
        high = FMaxY + pad;
    }
    // Ticks on round numbers, so that each label states its tick's value exactly; no more of
    // them than the axis has room for, or Qt elides every label to "...".
    const TValueScale scale = ValueScale(
        low, high,
        ValueTickLimit(laidOut ? plot.height() : double(UnlaidRows), FValueAxis->labelsFont()));
    const QString format = QStringLiteral("%.%1f").arg(scale.Decimals);
    if (format != FValueAxis->labelFormat())
        FValueAxis->setLabelFormat(format);
    if (scale.Ticks != FValueAxis->tickCount())
        FValueAxis->setTickCount(scale.Ticks);
    if (scale.Min != FValueAxis->min() || scale.Max != FValueAxis->max())
        FValueAxis->setRange(scale.Min, scale.Max);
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
