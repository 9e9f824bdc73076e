#include "process/MeasuredDataContainer.h"
#include "ui/widgets/PressureChart.h"

#include <QApplication>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QPointer>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Not a namespace-scope constant: its initialisation would race the clock code's own statics.
TDateTime Start() {
    return EncodeDateTime({2020, 6, 26, 14, 5, 9, 0});
}
constexpr double Second = 1.0 / 86400.0;
const float Gap = std::numeric_limits<float>::quiet_NaN();

// A point pattern: "p" a point, "g" a gap; the values count up from 1 at one point a second.
TMeasuredDataContainer Pattern(const QString& pattern) {
    TMeasuredDataContainer data;
    float value = 1.0f;
    for (int i = 0; i < pattern.size(); ++i) {
        const bool gap = pattern.at(i) == QLatin1Char('g');
        data.Add({Start() + i * Second, gap ? Gap : value});
        if (!gap)
            value += 1.0f;
    }
    return data;
}

void AddAll(TPressureChart& chart, const TMeasuredDataContainer& data) {
    TMeasurePoint p{};
    for (std::size_t i = 0; data.GetPoint(i, p); ++i) {
        if (std::isnan(p.Pressure))
            chart.AddGap(p.Time);
        else
            chart.AddPoint(p.Time, p.Pressure);
    }
}

QList<QList<double>> SegmentValues(const TPressureChart& chart) {
    QList<QList<double>> segments;
    for (int s = 0; s < chart.SegmentCount(); ++s) {
        QList<double> values;
        for (const QPointF& p : chart.SegmentPoints(s))
            values << p.y();
        segments << values;
    }
    return segments;
}

// What the axis takes for a local date-time.
double AxisMs(TDateTime time) {
    const TDateTimeParts p = DecodeDateTime(time);
    return double(QDateTime(QDate(p.Year, p.Month, p.Day),
                            QTime(p.Hour, p.Minute, p.Second, p.Millisecond), Qt::LocalTime)
                      .toMSecsSinceEpoch());
}

// A day at one point a second: a slow wave with noise-like wiggle, a few gaps.
TMeasuredDataContainer Day(int points, const QList<int>& gapStarts, int gapLength) {
    TMeasuredDataContainer data;
    for (int i = 0; i < points; ++i) {
        bool gap = false;
        for (int g : gapStarts)
            gap = gap || (i >= g && i < g + gapLength);
        const float value = float(100.0 + 5.0 * std::sin(i / 3000.0) + 0.3 * std::sin(i * 1.7));
        data.Add({Start() + i * Second, gap ? Gap : value});
    }
    return data;
}

// The pixel columns of a chart: laid over its time axis, in local date-times.
struct TColumns {
    int Count = 0;
    double First = 0.0; // where the first column starts
    double Span = 0.0;  // the span of all of them
    long Of(double time) const {
        const double c = std::floor((time - First) * (Span > 0.0 ? Count / Span : 0.0));
        return c < 0.0 ? 0L : std::min(long(c), long(Count - 1));
    }
};

TColumns ColumnsOf(const TPressureChart& chart, const TMeasuredDataContainer& data) {
    TColumns columns;
    columns.Count = chart.ColumnCount();
    TMeasurePoint p{};
    double first = 0.0;
    for (std::size_t i = 0; data.GetPoint(i, p); ++i)
        first = i == 0 ? p.Time : std::min(first, p.Time);
    columns.First = first + (double(chart.TimeAxisMin()) - AxisMs(first)) / 86400000.0;
    columns.Span = double(chart.TimeAxisMax() - chart.TimeAxisMin()) / 86400000.0;
    return columns;
}

// The drawn segments as a plain scan over every point reduces them: per pixel column the first,
// lowest, highest and last point (the earliest of equals), a new segment where a gap lies
// between two columns.
QList<QList<QPointF>> ScannedSegments(const TMeasuredDataContainer& data, const TColumns& columns) {
    QList<QList<QPointF>> segments;
    TMeasurePoint p{};
    QList<TMeasurePoint> run;
    long runColumn = -1;
    bool gap = false;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        int low = 0, high = 0;
        for (int i = 1; i < run.size(); ++i) {
            low = run[i].Pressure < run[low].Pressure ? i : low;
            high = run[i].Pressure > run[high].Pressure ? i : high;
        }
        QList<int> picks{0, low, high, int(run.size()) - 1};
        std::sort(picks.begin(), picks.end());
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (int i : picks)
            segments.last() << QPointF(AxisMs(run[i].Time), double(run[i].Pressure));
        run.clear();
    };
    for (std::size_t i = 0; data.GetPoint(i, p); ++i) {
        if (std::isnan(p.Pressure)) {
            gap = runColumn >= 0;
            continue;
        }
        const long c = columns.Of(p.Time);
        if (c != runColumn) {
            flush();
            if (segments.isEmpty() || gap)
                segments << QList<QPointF>();
            runColumn = c;
        }
        gap = false;
        run << p;
    }
    flush();
    return segments;
}

// Shows the chart at the size and hands it every point at once, as a chart made for them is
// drawn; false when the chart could not be shown.
bool ShowAssigned(TPressureChart& chart, const QSize& size, const TMeasuredDataContainer& data) {
    chart.resize(size);
    chart.show();
    if (!QTest::qWaitForWindowExposed(&chart))
        return false;
    chart.Assign(data);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

QList<QList<QPointF>> DrawnSegments(const TPressureChart& chart) {
    QList<QList<QPointF>> segments;
    for (int s = 0; s < chart.SegmentCount(); ++s)
        segments << chart.SegmentPoints(s);
    return segments;
}

// Counts the value axis range changes that one change of the data causes, the events it queued
// included. A chart that rebuilt itself from its own layout change would count without end: past
// a limit the counter cuts the chart's tie to its plot area, so that the test ends and fails
// instead of overflowing the stack.
class TRangeChangeCounter : public QObject {
public:
    static constexpr int Limit = 200;

    explicit TRangeChangeCounter(TPressureChart& chart) : FChart(chart) {
        connect(chart.ValueAxis(), &QValueAxis::rangeChanged, this, [this] { Count(); });
    }
    // Range changes caused by step and by what it queued.
    int Run(const std::function<void()>& step) {
        FCount = 0;
        step();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return FCount;
    }
    bool Cut() const { return FCut; }

private:
    void Count() {
        if (++FCount > Limit && !FCut) {
            FCut = true;
            disconnect(FChart.chart(), &QChart::plotAreaChanged, &FChart, nullptr);
        }
    }
    TPressureChart& FChart;
    int FCount = 0;
    bool FCut = false;
};

} // namespace

class TestPressureChart : public QObject {
    Q_OBJECT

private slots:
    void looksAsDrawn();
    void drawnAsALineSeries_data();
    void drawnAsALineSeries();
    void backgroundFilledPlainly();
    void gapsEndSegments_data();
    void gapsEndSegments();
    void pointsOnTheTimeAxis();
    void extremesIgnoreGaps();
    void clearForgetsEverything();
    void assignEqualsAdding();
    void dayIsReducedPerPixelColumn();
    void reductionKeepsEveryColumnsExtremes();
    void gapsAtPixelScale_data();
    void gapsAtPixelScale();
    void columnsFollowThePlotArea();
    void layoutDoesNotRebuildAgain_data();
    void layoutDoesNotRebuildAgain();
    void everyStepMatchesAFullScan_data();
    void everyStepMatchesAFullScan();
    void everyStepMatchesAFullScanAsTheGridChanges_data();
    void everyStepMatchesAFullScanAsTheGridChanges();
    void axesMoveOnlyWhenTheirRangeChanges();
    void timeScale_data();
    void timeScale();
    void drawnAsAFreshChart_data();
    void drawnAsAFreshChart();
    void linesJoinAndSplitAsAFreshChart_data();
    void linesJoinAndSplitAsAFreshChart();
    void clockSetBack();
    void valueScale_data();
    void valueScale();
    void timeTicksASecondApart();
    void labelsReadable_data();
    void labelsReadable();
};

void TestPressureChart::looksAsDrawn() {
    TPressureChart chart;
    chart.SetSeriesName(QStringLiteral("lnsrsCheckPressureSeries"));
    chart.SetColumnCount(100000);
    AddAll(chart, Pattern(QStringLiteral("ppgpp")));
    QCOMPARE(chart.SegmentCount(), 2);
    QVERIFY(!chart.chart()->legend()->isVisible());
    QVERIFY(chart.chart()->title().isEmpty());
    QCOMPARE(chart.TimeAxis()->format(), QStringLiteral("HH:mm:ss"));
    // The line is the chart's own item, named as the form names its series.
    QCOMPARE(chart.LineItem()->objectName(), QStringLiteral("lnsrsCheckPressureSeries"));
    QCOMPARE(chart.findChild<QGraphicsObject*>(QStringLiteral("lnsrsCheckPressureSeries")),
             chart.LineItem());
    QCOMPARE(chart.LineItem()->parentItem(), chart.chart());
}

// The line is drawn pixel for pixel as Qt Charts draws a line series with the form's pen (red,
// one pixel, no point marks) on the same axes: every segment, a single point (which draws
// nothing), the steep and the flat, at the sizes the window gives the chart.
void TestPressureChart::drawnAsALineSeries_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("pattern"); // "p" a point, "g" a gap, one a second
    QTest::newRow("window at its least") << QSize(376, 120) << "ppgppppgpgpppppppppp";
    QTest::newRow("measurement tab") << QSize(472, 210) << "pppppgggppppgpppppppppppppppppp";
    QTest::newRow("large") << QSize(1000, 450) << QString(300, QLatin1Char('p')) + "gp";
}

void TestPressureChart::drawnAsALineSeries() {
    QFETCH(QSize, size);
    QFETCH(QString, pattern);
    TMeasuredDataContainer data;
    for (int i = 0; i < pattern.size(); ++i) {
        const float value = float(100.0 + 3.0 * std::sin(i * 0.9) + (i % 7 == 0 ? 4.0 : 0.0));
        data.Add({Start() + i * Second, pattern.at(i) == QLatin1Char('g') ? Gap : value});
    }
    TPressureChart chart;
    QVERIFY(ShowAssigned(chart, size, data));
    QVERIFY(chart.SegmentCount() >= 2);
    const QImage drawn = chart.grab().toImage();
    chart.LineItem()->hide();
    for (int s = 0; s < chart.SegmentCount(); ++s) {
        auto* series = new QLineSeries(&chart);
        chart.chart()->addSeries(series);
        series->attachAxis(chart.TimeAxis());
        series->attachAxis(chart.ValueAxis());
        QPen pen(QColor(Qt::red));
        pen.setWidth(1);
        series->setPen(pen);
        series->setPointsVisible(false);
        series->replace(chart.SegmentPoints(s));
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage series = chart.grab().toImage();
    QCOMPARE(drawn, series);
    // And it is there: red pixels in the plot area.
    int red = 0;
    const QRect plot = chart.chart()->plotArea().toRect();
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            red += drawn.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    QVERIFY(red > plot.width() / 2);
}

// The theme's background is a gradient from white to white; the chart fills it plainly, which is
// far cheaper at every repaint and leaves every pixel as the gradient does.
void TestPressureChart::backgroundFilledPlainly() {
    const QBrush theme = QChart().backgroundBrush();
    QVERIFY(theme.gradient());
    TPressureChart chart;
    QCOMPARE(chart.chart()->backgroundBrush().style(), Qt::SolidPattern);
    QCOMPARE(chart.chart()->backgroundBrush().color(), theme.gradient()->stops().first().second);
    chart.resize(472, 210);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    AddAll(chart, Day(600, {200}, 30));
    QCoreApplication::processEvents();
    const QImage plain = chart.grab().toImage();
    chart.chart()->setBackgroundBrush(theme);
    QCoreApplication::processEvents();
    QCOMPARE(chart.grab().toImage(), plain);
}

void TestPressureChart::gapsEndSegments_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<QList<double>>>("segments");
    using L = QList<double>;
    QTest::newRow("empty") << "" << QList<QList<double>>{};
    QTest::newRow("gap alone") << "g" << QList<QList<double>>{};
    QTest::newRow("one point") << "p" << QList<QList<double>>{L{1}};
    QTest::newRow("no gap") << "ppp" << QList<QList<double>>{L{1, 2, 3}};
    QTest::newRow("gap inside") << "ppgpp" << QList<QList<double>>{L{1, 2}, L{3, 4}};
    QTest::newRow("leading gap") << "gpp" << QList<QList<double>>{L{1, 2}};
    QTest::newRow("trailing gap") << "ppg" << QList<QList<double>>{L{1, 2}};
    QTest::newRow("two gaps in a row") << "pggp" << QList<QList<double>>{L{1}, L{2}};
    QTest::newRow("three segments") << "pgpgp" << QList<QList<double>>{L{1}, L{2}, L{3}};
}

void TestPressureChart::gapsEndSegments() {
    QFETCH(QString, pattern);
    QFETCH(QList<QList<double>>, segments);
    TPressureChart chart;
    chart.SetColumnCount(100000); // a column for every point: nothing is merged
    AddAll(chart, Pattern(pattern));
    QCOMPARE(chart.Count(), std::size_t(pattern.size()));
    QCOMPARE(SegmentValues(chart), segments);
    // Later points join the last segment until the next gap.
    chart.AddPoint(Start() + pattern.size() * Second, 99.0);
    QVERIFY(chart.SegmentCount() >= 1);
    QCOMPARE(chart.SegmentPoints(chart.SegmentCount() - 1).last().y(), 99.0);
}

void TestPressureChart::pointsOnTheTimeAxis() {
    TPressureChart chart;
    chart.SetColumnCount(100000);
    const TDateTime t0 = EncodeDateTime({2021, 3, 28, 23, 59, 58, 0});
    chart.AddPoint(t0, 1.5);
    chart.AddPoint(t0 + 2 * Second, 2.5);
    const QList<QPointF> points = chart.SegmentPoints(0);
    QCOMPARE(points.size(), 2);
    QCOMPARE(points[0].x(), AxisMs(t0));
    QCOMPARE(points[1].x(), AxisMs(t0 + 2 * Second));
    QCOMPARE(chart.TimeAxis()->min().toMSecsSinceEpoch(), qint64(AxisMs(t0)));
    QCOMPARE(chart.TimeAxis()->max().toMSecsSinceEpoch(), qint64(AxisMs(t0 + 2 * Second)));
    QCOMPARE(chart.TimeAxis()->max().toString(QStringLiteral("HH:mm:ss")),
             QStringLiteral("00:00:00"));
    // The value axis holds every point.
    QVERIFY(chart.ValueAxis()->min() < 1.5);
    QVERIFY(chart.ValueAxis()->max() > 2.5);
}

void TestPressureChart::extremesIgnoreGaps() {
    TPressureChart chart;
    QCOMPARE(chart.MaxY(), 0.0);
    QCOMPARE(chart.MinY(), 0.0);
    chart.AddGap(Start());
    QCOMPARE(chart.MaxY(), 0.0);
    chart.AddPoint(Start() + Second, -3.25);
    QCOMPARE(chart.MaxY(), -3.25);
    QCOMPARE(chart.MinY(), -3.25);
    chart.AddPoint(Start() + 2 * Second, 7.5);
    chart.AddGap(Start() + 3 * Second);
    QCOMPARE(chart.MaxY(), 7.5);
    QCOMPARE(chart.MinY(), -3.25);
    // A flat line keeps a value range around it.
    TPressureChart flat;
    flat.AddPoint(Start(), 101.325);
    flat.AddPoint(Start() + Second, 101.325);
    QVERIFY(flat.ValueAxis()->min() < flat.ValueAxis()->max());
    QVERIFY(flat.ValueAxis()->min() < 101.325 && flat.ValueAxis()->max() > 101.325);
}

void TestPressureChart::clearForgetsEverything() {
    TPressureChart chart;
    chart.SetSeriesName(QStringLiteral("lnsrsHermeticityPressureSeries"));
    chart.SetColumnCount(100000);
    AddAll(chart, Pattern(QStringLiteral("pgpgp")));
    QCOMPARE(chart.SegmentCount(), 3);
    chart.Clear();
    QCOMPARE(chart.Count(), std::size_t(0));
    QCOMPARE(chart.SegmentCount(), 0);
    QCOMPARE(chart.DrawnPointCount(), std::size_t(0));
    QCOMPARE(chart.MaxY(), 0.0);
    // The named line stays for the next points.
    QCOMPARE(chart.LineItem()->objectName(), QStringLiteral("lnsrsHermeticityPressureSeries"));
    chart.AddGap(Start());
    chart.AddPoint(Start() + Second, 4.0);
    QCOMPARE(SegmentValues(chart), (QList<QList<double>>{{4.0}}));
    QCOMPARE(chart.MinY(), 4.0);
}

void TestPressureChart::assignEqualsAdding() {
    const TMeasuredDataContainer data = Day(5000, {100, 2500}, 300);
    TPressureChart added;
    TPressureChart assigned;
    added.SetColumnCount(400);
    assigned.SetColumnCount(400);
    AddAll(added, data);
    assigned.AddPoint(Start() - 10 * Second, 1.0); // replaced by Assign
    assigned.Assign(data);
    QCOMPARE(assigned.Count(), data.Count());
    QCOMPARE(assigned.SegmentCount(), 3);
    QCOMPARE(assigned.SegmentCount(), added.SegmentCount());
    for (int s = 0; s < added.SegmentCount(); ++s)
        QCOMPARE(assigned.SegmentPoints(s), added.SegmentPoints(s));
    QCOMPARE(assigned.MaxY(), added.MaxY());
    QCOMPARE(assigned.MinY(), added.MinY());
}

void TestPressureChart::dayIsReducedPerPixelColumn() {
    const int columns = 800;
    TMeasuredDataContainer data = Day(86400, {}, 0);
    // One spike of one second must still be seen.
    data.ReplacePoint(43210, {Start() + 43210 * Second, 250.0f});
    TPressureChart chart;
    chart.SetColumnCount(columns);
    chart.Assign(data);
    QCOMPARE(chart.Count(), std::size_t(86400));
    QCOMPARE(chart.SegmentCount(), 1);
    QVERIFY2(chart.DrawnPointCount() <= std::size_t(4 * columns),
             qPrintable(QString::number(chart.DrawnPointCount())));
    QCOMPARE(chart.MaxY(), 250.0);
    bool spike = false;
    for (const QPointF& p : chart.SegmentPoints(0))
        spike = spike || (p.y() == 250.0 && p.x() == AxisMs(Start() + 43210 * Second));
    QVERIFY(spike);
    // The ends of the line are the first and the last point.
    QCOMPARE(chart.SegmentPoints(0).first().x(), AxisMs(Start()));
    QCOMPARE(chart.SegmentPoints(0).last().x(), AxisMs(Start() + 86399 * Second));
}

void TestPressureChart::reductionKeepsEveryColumnsExtremes() {
    const int columns = 300;
    const int points = 20000;
    const TMeasuredDataContainer data = Day(points, {}, 0);
    TPressureChart chart;
    chart.SetColumnCount(columns);
    chart.Assign(data);
    // The true lowest and highest value of every pixel column, and those drawn there.
    const TColumns grid = ColumnsOf(chart, data);
    auto columnOf = [&](double t) { return int(grid.Of(t)); };
    QVector<double> low(columns, 1e9), high(columns, -1e9);
    TMeasurePoint p{};
    for (std::size_t i = 0; data.GetPoint(i, p); ++i) {
        const int c = columnOf(p.Time);
        low[c] = std::min(low[c], double(p.Pressure));
        high[c] = std::max(high[c], double(p.Pressure));
    }
    QVector<double> drawnLow(columns, 1e9), drawnHigh(columns, -1e9);
    const double ms0 = AxisMs(Start());
    for (const QPointF& d : chart.SegmentPoints(0)) {
        const int c = columnOf(Start() + (d.x() - ms0) / 86400000.0);
        drawnLow[c] = std::min(drawnLow[c], d.y());
        drawnHigh[c] = std::max(drawnHigh[c], d.y());
    }
    QCOMPARE(drawnLow, low);
    QCOMPARE(drawnHigh, high);
    // Drawn points stay in time order.
    const QList<QPointF> drawn = chart.SegmentPoints(0);
    for (int i = 1; i < drawn.size(); ++i)
        QVERIFY(drawn[i - 1].x() < drawn[i].x());
}

void TestPressureChart::gapsAtPixelScale_data() {
    QTest::addColumn<QList<int>>("gapStarts");
    QTest::addColumn<int>("gapLength");
    QTest::addColumn<int>("segments");
    // A day on 800 columns: 108 s a column.
    QTest::newRow("one second inside a column") << QList<int>{50} << 1 << 1;
    QTest::newRow("ten minutes") << QList<int>{40000} << 600 << 2;
    QTest::newRow("two long gaps") << QList<int>{10000, 60000} << 3600 << 3;
    QTest::newRow("gap at the start") << QList<int>{0} << 3600 << 1;
    QTest::newRow("gap at the end") << QList<int>{86400 - 3600} << 3600 << 1;
}

void TestPressureChart::gapsAtPixelScale() {
    QFETCH(QList<int>, gapStarts);
    QFETCH(int, gapLength);
    QFETCH(int, segments);
    TPressureChart chart;
    chart.SetColumnCount(800);
    chart.Assign(Day(86400, gapStarts, gapLength));
    QCOMPARE(chart.SegmentCount(), segments);
    // No drawn point lies inside a gap.
    for (int s = 0; s < chart.SegmentCount(); ++s) {
        for (const QPointF& p : chart.SegmentPoints(s)) {
            const double index = std::round((p.x() - AxisMs(Start())) / 1000.0);
            for (int g : gapStarts)
                QVERIFY(!(index >= g && index < g + gapLength));
        }
    }
}

void TestPressureChart::columnsFollowThePlotArea() {
    TPressureChart chart;
    chart.resize(640, 320);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.Assign(Day(86400, {}, 0));
    QCoreApplication::processEvents();
    const int narrow = chart.ColumnCount();
    QCOMPARE(narrow, int(chart.chart()->plotArea().width() * chart.devicePixelRatioF()));
    QVERIFY(chart.DrawnPointCount() <= std::size_t(4 * narrow));
    chart.resize(1280, 320);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const int wide = chart.ColumnCount();
    QVERIFY(wide > narrow);
    QCOMPARE(wide, int(chart.chart()->plotArea().width() * chart.devicePixelRatioF()));
    // Rebuilt for the wider plot: more columns, more drawn points, still four at most a column.
    QVERIFY(chart.DrawnPointCount() > std::size_t(4 * narrow));
    QVERIFY(chart.DrawnPointCount() <= std::size_t(4 * wide));
}

// A reading that drops from about atmospheric pressure to nearly nothing (the module zeroed), and
// a unit change of a stopped run (the tab assigns the converted points), in both orders, on the
// chart shown at the size it has in the window at its least and at larger sizes. Each step moves
// the value axis once at most, never again through the layout the move changes.
void TestPressureChart::layoutDoesNotRebuildAgain_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("before");     // the reading before the zeroing
    QTest::addColumn<double>("after");      // and after it
    QTest::addColumn<double>("unitFactor"); // the unit change, 0 for none
    QTest::addColumn<bool>("unitFirst");    // the unit changed before the zeroing
    const QList<QSize> sizes = {QSize(376, 120), QSize(472, 210), QSize(700, 450)};
    for (const QSize& size : sizes) {
        const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable("Pa, zeroing while running" + at))
            << size << 101325.4 << 0.3 << 0.0 << false;
        QTest::newRow(qPrintable("kPa, zeroing, stop, unit Pa" + at))
            << size << 101.3254 << 0.0003 << 1000.0 << false;
        QTest::newRow(qPrintable("kPa, unit Pa, zeroing" + at))
            << size << 101.3254 << 0.3 << 1000.0 << true;
        QTest::newRow(qPrintable("kPa, a few ticks" + at))
            << size << 0.205 << 0.195 << 0.0 << false;
    }
}

void TestPressureChart::layoutDoesNotRebuildAgain() {
    QFETCH(QSize, size);
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(double, unitFactor);
    QFETCH(bool, unitFirst);
    TPressureChart chart;
    chart.resize(size);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    TRangeChangeCounter counter(chart);
    TMeasuredDataContainer data;
    int second = 0;
    double factor = 1.0;
    auto add = [&](double level) {
        // A little noise on the reading, as a module gives it.
        const float value = float(level * factor + 0.01 * level * factor * std::sin(second));
        const TDateTime time = Start() + second++ * Second;
        data.Add({time, value});
        return counter.Run([&] { chart.AddPoint(time, value); });
    };
    auto changeUnit = [&] {
        factor *= unitFactor;
        TMeasurePoint p{};
        for (std::size_t i = 0; data.GetPoint(i, p); ++i)
            data.ReplacePoint(i, {p.Time, float(p.Pressure * unitFactor)});
        return counter.Run([&] { chart.Assign(data); });
    };
    int most = 0;
    for (int i = 0; i < 5; ++i)
        most = std::max(most, add(before));
    if (unitFactor > 0.0 && unitFirst)
        most = std::max(most, changeUnit());
    for (int i = 0; i < 5; ++i)
        most = std::max(most, add(after));
    if (unitFactor > 0.0 && !unitFirst)
        most = std::max(most, changeUnit());
    for (int i = 0; i < 3; ++i)
        most = std::max(most, add(after));
    QVERIFY2(!counter.Cut(), "the chart rebuilt itself from its own layout change without end");
    QVERIFY2(most <= 1, qPrintable(QStringLiteral("%1 value range changes in one step").arg(most)));
    // Built for the plot area it ended with.
    QCOMPARE(chart.Count(), std::size_t(second));
    QVERIFY(chart.DrawnPointCount() <= std::size_t(4 * chart.ColumnCount()));
    QVERIFY(chart.ValueAxis()->min() <= chart.MinY());
    QVERIFY(chart.ValueAxis()->max() >= chart.MaxY());
}

// Points added one by one draw, after every one of them, what a scan over all of them draws:
// values that repeat (the extremes are the earliest of equals), gaps inside a column and
// between columns, and more points than a block of the extremes holds, so that runs span blocks.
void TestPressureChart::everyStepMatchesAFullScan_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("levels");   // distinct values: few make many equal ones
    QTest::addColumn<int>("gapEvery"); // 0: no gaps
    QTest::newRow("a point a column") << 70 << 1000 << 1000 << 0;
    QTest::newRow("many a column") << 300 << 16 << 1000 << 0;
    QTest::newRow("equal values") << 200 << 9 << 3 << 0;
    QTest::newRow("gaps") << 260 << 20 << 50 << 7;
    QTest::newRow("gaps, few columns") << 130 << 3 << 5 << 4;
}

void TestPressureChart::everyStepMatchesAFullScan() {
    QFETCH(int, points);
    QFETCH(int, columns);
    QFETCH(int, levels);
    QFETCH(int, gapEvery);
    TPressureChart chart;
    chart.SetColumnCount(columns);
    TMeasuredDataContainer data;
    quint32 seed = 12345;
    for (int i = 0; i < points; ++i) {
        seed = seed * 1103515245u + 12345u;
        const TDateTime time = Start() + i * Second;
        if (gapEvery > 0 && (seed >> 16) % quint32(gapEvery) == 0) {
            data.Add({time, Gap});
            chart.AddGap(time);
        } else {
            const float value = float((seed >> 8) % quint32(levels));
            data.Add({time, value});
            chart.AddPoint(time, value);
        }
        QCOMPARE(DrawnSegments(chart), ScannedSegments(data, ColumnsOf(chart, data)));
    }
    QCOMPARE(chart.Count(), std::size_t(points));
}

// The columns of one point are a good start for the next only while the grid just widens: the
// same steps with whatever else moves the grid in between (a gap before the first point, a
// column count, a long pause, a point at the time of the last, a new start) and with the clock
// set back, after which the times no longer ascend.
void TestPressureChart::everyStepMatchesAFullScanAsTheGridChanges_data() {
    // "p" a point a second after the one before, "g" a gap there, "s" a point at the time of the
    // one before, "w" a point five minutes later, "b" a point 30 seconds before the one before,
    // "e" a gap ten seconds before the first point; "c" the columns change, "a" the points held
    // so far assigned anew, "n" assigned anew with every value turned over, "x" the chart
    // cleared.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("levels"); // distinct values: few make many equal ones
    const QString run(40, QLatin1Char('p'));
    QTest::newRow("steady") << run + run + run << 1000;
    QTest::newRow("steady, equal values") << run + run + run << 3;
    QTest::newRow("same times") << "ppsspppsss" + run + "sspps" + run << 4;
    QTest::newRow("gaps") << "ppgppggpgp" + run + "gpgpgggp" + run << 50;
    QTest::newRow("gap before the first point") << run + "e" + run + "ep" + run << 50;
    QTest::newRow("columns change") << run + "c" + run + "cpcp" + run << 7;
    QTest::newRow("long pauses") << run + "w" + run + "wpwp" + run << 20;
    QTest::newRow("assigned and cleared")
        << run + "a" + run + "n" + run + "x" + run + "a" + run << 5;
    QTest::newRow("clock set back") << run + "b" + run + "bpb" + run << 20;
    QTest::newRow("all of them") << "pgpsp" + run + "ecwgbps" + run + "apcwgsp" + run + "xpe" + run
                                 << 6;
}

void TestPressureChart::everyStepMatchesAFullScanAsTheGridChanges() {
    QFETCH(QString, pattern);
    QFETCH(int, levels);
    const QList<int> columnCounts = {9, 23, 4, 61};
    int columnIndex = 0;
    TPressureChart chart;
    chart.SetColumnCount(columnCounts[0]);
    TMeasuredDataContainer data;
    quint32 seed = 777;
    int second = 0;
    int firstSecond = 0;
    bool ascending = true;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('c')) {
            columnIndex = (columnIndex + 1) % int(columnCounts.size());
            chart.SetColumnCount(columnCounts[columnIndex]);
        } else if (c == QLatin1Char('a')) {
            chart.Assign(data);
        } else if (c == QLatin1Char('n')) {
            TMeasurePoint p{};
            for (std::size_t k = 0; data.GetPoint(k, p); ++k)
                data.ReplacePoint(k, {p.Time, -p.Pressure});
            chart.Assign(data);
        } else if (c == QLatin1Char('x')) {
            chart.Clear();
            data = TMeasuredDataContainer();
        } else if (c == QLatin1Char('g') || c == QLatin1Char('e')) {
            const int at = c == QLatin1Char('e') ? std::min(firstSecond, second) - 10 : ++second;
            firstSecond = std::min(firstSecond, at);
            data.Add({Start() + at * Second, Gap});
            chart.AddGap(Start() + at * Second);
        } else {
            if (c == QLatin1Char('p'))
                ++second;
            else if (c == QLatin1Char('w'))
                second += 300;
            else if (c == QLatin1Char('b'))
                second -= 30;
            seed = seed * 1103515245u + 12345u;
            const float value = float((seed >> 8) % quint32(levels));
            data.Add({Start() + second * Second, value});
            chart.AddPoint(Start() + second * Second, value);
        }
        QCOMPARE(chart.Count(), data.Count());
        const QString step = QStringLiteral("step %1 (%2)").arg(i).arg(c);
        // What came before does not show: a new chart given the same points draws the same.
        TPressureChart fresh;
        fresh.SetColumnCount(columnCounts[columnIndex]);
        fresh.Assign(data);
        QVERIFY2(DrawnSegments(chart) == DrawnSegments(fresh), qPrintable(step));
        // Times out of order have no order of columns a scan could follow.
        if (c == QLatin1Char('x'))
            ascending = true;
        ascending = ascending && c != QLatin1Char('b');
        if (ascending) {
            QVERIFY2(DrawnSegments(chart) == ScannedSegments(data, ColumnsOf(chart, data)),
                     qPrintable(step));
        }
    }
}

// The local clock set back (the end of summer time) gives times out of order: every point is
// still held and drawn from the points given, the axis spans the earliest to the latest.
void TestPressureChart::clockSetBack() {
    TPressureChart chart;
    chart.SetColumnCount(7);
    const QList<int> seconds = {0, 10, 20, 30, 5, 15, 25, 40, 1, 41};
    for (int i = 0; i < seconds.size(); ++i)
        chart.AddPoint(Start() + seconds[i] * Second, double(i));
    QCOMPARE(chart.Count(), std::size_t(seconds.size()));
    QVERIFY(chart.DrawnPointCount() >= 1);
    QVERIFY(chart.DrawnPointCount() <= std::size_t(seconds.size()));
    for (int s = 0; s < chart.SegmentCount(); ++s) {
        for (const QPointF& p : chart.SegmentPoints(s)) {
            const int index = int(p.y());
            QVERIFY(index >= 0 && index < seconds.size());
            QCOMPARE(p.x(), AxisMs(Start() + seconds[index] * Second));
        }
    }
    QCOMPARE(chart.TimeAxis()->min().toMSecsSinceEpoch(), qint64(AxisMs(Start())));
    QVERIFY(chart.TimeAxis()->max().toMSecsSinceEpoch() >= qint64(AxisMs(Start() + 41 * Second)));
}

// A point inside the value range leaves the value axis alone. The time axis starts at the first
// point and ends on a tick at or past the last one, its ticks whole seconds apart: it moves when
// the line reaches its end, not with every point, and never for a point or a gap at a time it
// already holds.
void TestPressureChart::axesMoveOnlyWhenTheirRangeChanges() {
    TPressureChart chart;
    chart.resize(472, 210);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    int valueMoves = 0;
    int timeMoves = 0;
    connect(chart.ValueAxis(), &QValueAxis::rangeChanged, &chart, [&] { ++valueMoves; });
    connect(chart.TimeAxis(), &QDateTimeAxis::rangeChanged, &chart, [&] { ++timeMoves; });
    chart.AddPoint(Start(), 100.0);
    chart.AddPoint(Start() + Second, 110.0);
    QCoreApplication::processEvents();
    valueMoves = timeMoves = 0;
    const int points = 600;
    for (int i = 2; i < points; ++i) {
        const TDateTime time = Start() + i * Second;
        chart.AddPoint(time, 100.0 + i % 3 * 5.0);
        QCoreApplication::sendPostedEvents();
        const qint64 min = chart.TimeAxisMin();
        const qint64 max = chart.TimeAxisMax();
        const qint64 last = qint64(AxisMs(time));
        const int intervals = chart.TimeAxis()->tickCount() - 1;
        QCOMPARE(min, qint64(AxisMs(Start())));
        QVERIFY2(max >= last, qPrintable(QString::number(i)));
        QCOMPARE((max - min) % (intervals * 1000), qint64(0));
        // Past the last point by a twentieth of the span, or a second an interval at the least.
        QVERIFY2(max - last <= std::max<qint64>((last - min) / 20, intervals * 1000),
                 qPrintable(QString::number(i)));
        QCOMPARE(chart.TimeAxis()->min().toMSecsSinceEpoch(), min);
        QCOMPARE(chart.TimeAxis()->max().toMSecsSinceEpoch(), max);
    }
    QCOMPARE(valueMoves, 0);
    QVERIFY2(timeMoves > 0 && timeMoves * 4 < points, qPrintable(QString::number(timeMoves)));
    timeMoves = 0;
    chart.AddPoint(Start() + (points - 1) * Second, 105.0);
    chart.AddGap(Start() + (points - 1) * Second);
    QCOMPARE(timeMoves, 0);
    chart.AddPoint(Start() + points * Second, 130.0);
    QCOMPARE(valueMoves, 1);
    QVERIFY(chart.ValueAxis()->max() >= 130.0);
}

void TestPressureChart::timeScale_data() {
    QTest::addColumn<qint64>("last"); // the first point at 0
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<int>("ticks");
    QTest::newRow("one time") << qint64(0) << 5 << qint64(-1000) << qint64(1000) << 3;
    QTest::newRow("two seconds") << qint64(2000) << 3 << qint64(0) << qint64(2000) << 3;
    QTest::newRow("41 seconds, whole seconds")
        << qint64(41000) << 3 << qint64(0) << qint64(42000) << 3;
    QTest::newRow("an hour, 30 s units")
        << qint64(3600000) << 5 << qint64(0) << qint64(3600000) << 5;
    QTest::newRow("an hour and a second")
        << qint64(3601000) << 5 << qint64(0) << qint64(3720000) << 5;
    QTest::newRow("a day, 15 min units")
        << qint64(86399000) << 5 << qint64(0) << qint64(86400000) << 5;
    QTest::newRow("a week, 2 h units")
        << qint64(7 * 86400000LL + 1) << 4 << qint64(0) << qint64(626400000) << 4;
}

void TestPressureChart::timeScale() {
    QFETCH(qint64, last);
    QFETCH(int, maxTicks);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(int, ticks);
    const qint64 first = 1593180309000; // whatever the first time, the scale starts there
    const TPressureChart::TTimeScale scale =
        TPressureChart::TimeScale(first, first + last, maxTicks);
    QCOMPARE(scale.Min - first, min);
    QCOMPARE(scale.Max - first, max);
    QCOMPARE(scale.Ticks, ticks);
}

// Points added one by one, whether the axes move with them or not, draw what a chart given all
// of them at once draws: no line keeps a shape from before the last point.
void TestPressureChart::drawnAsAFreshChart_data() {
    // "h" and "l" the highest and the lowest value, "p" a point between them, a second after the
    // one before; "s" a point between them at the time of the one before and "b" one five
    // seconds before it (the clock set back), for which neither axis moves; "g" a gap; "j" the
    // values jump up (the value axis moves).
    QTest::addColumn<QString>("pattern");
    QTest::newRow("steady") << "hlpppppppp";
    QTest::newRow("gaps") << "hlpgppggppgp";
    QTest::newRow("same time") << "hlppsspps";
    QTest::newRow("clock set back") << "hlpppppppbpb";
    QTest::newRow("value jumps") << "hlppjppjpp";
    QTest::newRow("all of them") << "hlpsgpjspgpsjspppppbs";
}

void TestPressureChart::drawnAsAFreshChart() {
    QFETCH(QString, pattern);
    TPressureChart added;
    added.resize(472, 210);
    added.show();
    QVERIFY(QTest::qWaitForWindowExposed(&added));
    TMeasuredDataContainer data;
    int second = 0;
    double level = 100.0;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('s') && c != QLatin1Char('b'))
            ++second;
        if (c == QLatin1Char('j'))
            level += 50.0;
        const TDateTime time = Start() + (c == QLatin1Char('b') ? second - 5 : second) * Second;
        float value = float(level + 0.5 * std::sin(i * 1.3));
        if (c == QLatin1Char('h') || c == QLatin1Char('l'))
            value = float(level + (c == QLatin1Char('h') ? 1.0 : -1.0));
        else if (c == QLatin1Char('g'))
            value = Gap;
        data.Add({time, value});
        if (std::isnan(value))
            added.AddGap(time);
        else
            added.AddPoint(time, value);
        // A new chart for each step: the first points it takes move both axes.
        TPressureChart fresh;
        QVERIFY(ShowAssigned(fresh, added.size(), data));
        QVERIFY2(added.grab().toImage() == fresh.grab().toImage(), qPrintable(QString::number(i)));
    }
}

// As the axis moves the columns move, and a gap between two columns comes to lie inside one: the
// line is joined again, and later split again. After every point the chart draws what a new
// chart given the same points draws.
void TestPressureChart::linesJoinAndSplitAsAFreshChart_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("pattern"); // "p" a point, "g" a gap, one a second
    QTest::addColumn<bool>("splitAgain"); // the line splits again after a join
    QTest::newRow("one gap joined") << 4 << "pppgp" + QString(20, QLatin1Char('p')) << false;
    QTest::newRow("gaps joined and split")
        << 6 << QStringLiteral("ppgppppgpppgppppgppppppgpppppgppppppgpppppgpppppppppgppppppp")
        << true;
}

void TestPressureChart::linesJoinAndSplitAsAFreshChart() {
    QFETCH(int, columns);
    QFETCH(QString, pattern);
    QFETCH(bool, splitAgain);
    TPressureChart added;
    added.SetColumnCount(columns);
    added.resize(472, 210);
    added.show();
    QVERIFY(QTest::qWaitForWindowExposed(&added));
    TMeasuredDataContainer data;
    int joins = 0;
    int splitsAfterAJoin = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        const TDateTime time = Start() + i * Second;
        const int segmentsBefore = added.SegmentCount();
        if (pattern.at(i) == QLatin1Char('g')) {
            data.Add({time, Gap});
            added.AddGap(time);
        } else {
            const float value = float(100.0 + 3.0 * std::sin(i * 0.9));
            data.Add({time, value});
            added.AddPoint(time, value);
        }
        if (added.SegmentCount() < segmentsBefore)
            ++joins;
        else if (added.SegmentCount() > segmentsBefore && joins > 0)
            ++splitsAfterAJoin;
        TPressureChart fresh;
        fresh.SetColumnCount(columns);
        QVERIFY(ShowAssigned(fresh, added.size(), data));
        QVERIFY2(DrawnSegments(added) == DrawnSegments(fresh), qPrintable(QString::number(i)));
        QVERIFY2(added.grab().toImage() == fresh.grab().toImage(), qPrintable(QString::number(i)));
    }
    QVERIFY2(joins > 0, "the line was never joined again");
    QVERIFY2(splitsAfterAJoin > 0 || !splitAgain, "the line was never split again after a join");
}

// Ticks on multiples of a round step, no more than allowed, covering the range, and labels with
// the decimals the step needs: every label differs from its neighbours.
void TestPressureChart::valueScale_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::newRow("a few seconds after zeroing, kPa") << 0.1945 << 0.2055 << 4 << 0.01 << 2;
    QTest::newRow("the same with room for two") << 0.1945 << 0.2055 << 2 << 0.5 << 1;
    QTest::newRow("atmosphere in Pa") << 101200.0 << 101450.0 << 4 << 100.0 << 0;
    QTest::newRow("zeroed from atmosphere, Pa") << -5000.0 << 106000.0 << 3 << 200000.0 << 0;
    QTest::newRow("negative") << -12.3 << -11.1 << 5 << 0.5 << 1;
    QTest::newRow("a millionth at the finest") << 1.0000001 << 1.0000002 << 6 << 0.000001 << 6;
    QTest::newRow("empty range") << 3.0 << 3.0 << 4 << 0.000001 << 6;
}

void TestPressureChart::valueScale() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, maxTicks);
    QFETCH(double, step);
    QFETCH(int, decimals);
    const TPressureChart::TValueScale scale = TPressureChart::ValueScale(low, high, maxTicks);
    QVERIFY(scale.Ticks >= 2 && scale.Ticks <= maxTicks);
    QVERIFY(scale.Min <= low && scale.Max >= high);
    QCOMPARE(scale.Decimals, decimals);
    const double actualStep = (scale.Max - scale.Min) / (scale.Ticks - 1);
    QVERIFY2(std::fabs(actualStep - step) < step * 1e-6, qPrintable(QString::number(actualStep)));
    QStringList labels;
    for (int i = 0; i < scale.Ticks; ++i)
        labels << QString::asprintf("%.*f", scale.Decimals, scale.Min + i * actualStep);
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
}

void TestPressureChart::timeTicksASecondApart() {
    const QFont font;
    // A wide axis would take many ticks; a short span allows one a second at most.
    QCOMPARE(TPressureChart::TimeTickLimit(2000.0, 2000.0, font), 3);
    QCOMPARE(TPressureChart::TimeTickLimit(2000.0, 2999.0, font), 3);
    QCOMPARE(TPressureChart::TimeTickLimit(2000.0, 500.0, font), 2);
    QVERIFY(TPressureChart::TimeTickLimit(2000.0, 3600000.0, font) > 3);
    // A narrow axis takes two.
    QCOMPARE(TPressureChart::TimeTickLimit(60.0, 3600000.0, font), 2);
}

// The chart at its size in the window at its least (and larger), shown: after each reading no
// axis label is elided, and neither axis repeats a label.
void TestPressureChart::labelsReadable_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("wiggle");
    QTest::addColumn<int>("seconds");
    for (const QSize& size : {QSize(376, 120), QSize(472, 210), QSize(700, 450)}) {
        const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable("0.195 to 0.205 kPa" + at)) << size << 0.2 << 0.005 << 8;
        QTest::newRow(qPrintable("atmosphere in Pa" + at)) << size << 101325.0 << 40.0 << 8;
        QTest::newRow(qPrintable("a tiny wiggle" + at)) << size << 1.0 << 0.000004 << 4;
        QTest::newRow(qPrintable("two minutes" + at)) << size << 50.0 << 20.0 << 120;
    }
}

void TestPressureChart::labelsReadable() {
    QFETCH(QSize, size);
    QFETCH(double, level);
    QFETCH(double, wiggle);
    QFETCH(int, seconds);
    TPressureChart chart;
    chart.resize(size);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    for (int i = 0; i < seconds; ++i) {
        chart.AddPoint(Start() + i * Second + 0.3 * Second, level + wiggle * std::sin(i * 1.3));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRectF plot = chart.chart()->plotArea();
        QStringList valueLabels, timeLabels;
        for (QGraphicsItem* item : chart.scene()->items()) {
            auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
            if (!text || !text->isVisible() || text->toPlainText().isEmpty())
                continue;
            const QRectF box = text->sceneBoundingRect();
            QVERIFY2(!text->toPlainText().contains(QStringLiteral("...")),
                     qPrintable(QStringLiteral("after %1 s: %2").arg(i).arg(text->toPlainText())));
            if (box.right() <= plot.left() + 1.0)
                valueLabels << text->toPlainText();
            else if (box.top() >= plot.bottom() - 1.0)
                timeLabels << text->toPlainText();
        }
        QVERIFY(valueLabels.size() >= 2);
        QVERIFY(!timeLabels.isEmpty());
        QCOMPARE(QSet<QString>(valueLabels.begin(), valueLabels.end()).size(), valueLabels.size());
        QVERIFY2(QSet<QString>(timeLabels.begin(), timeLabels.end()).size() == timeLabels.size(),
                 qPrintable(timeLabels.join(QLatin1Char(' '))));
    }
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestPressureChart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pressurechart.moc"
