#pragma once

#include "process/Clock.h"

#include <QChartView>
#include <QDateTime>
#include <QList>
#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class TMeasuredDataContainer;

// A pressure-over-time line: red, no point marks, no legend, no title, the time axis as
// "HH:mm:ss". A gap (a null point) breaks the line: the next point starts a new segment, drawn by
// a line series of its own with the same pen. A series whose segment went away as points were
// added (the line joined again across a gap) stays on the chart, empty, for the next segment;
// Clear and Assign take such spare series off.
//
// Every point is kept, but only what the plot can show is handed to the chart: the points that
// fall into one pixel column of one segment are reduced to their first, lowest, highest and last
// point, which draws the same pixels as the whole run. A day of points at one a second then
// costs a few thousand drawn points, not 86,400. A gap whose neighbours share a pixel column
// cannot be seen and does not split the line there; wherever the line leaves a pixel column
// across a gap, it is broken. A new point costs work in proportion to the pixel columns, not to
// the points held: while the times ascend, each column's ends are searched from where the last
// point left them and its extremes kept where its run only changed at its ends; otherwise its
// ends are found by bisection and its extremes from a tree. Most of a point's cost is Qt's: the
// time axis moves with every point, and each series then maps its points again and strokes them
// (for the item's shape) before all of them are painted.
class TPressureChart : public QChartView {
    Q_OBJECT

public:
    explicit TPressureChart(QWidget* parent = nullptr);
    ~TPressureChart() override;

    // Appends a point; times are expected in ascending order (the axis spans first to last).
    void AddPoint(TDateTime time, double pressure);
    // Appends a null point: not drawn, it ends the segment before it.
    void AddGap(TDateTime time);
    // Removes every point.
    void Clear();
    // Replaces the points by those of the container in its order, a NaN pressure as a gap.
    void Assign(const TMeasuredDataContainer& data);

    // Points held, gaps included.
    std::size_t Count() const { return FCount; }
    // Largest and smallest pressure of the drawn points; 0 when there is none.
    double MaxY() const { return FTimes.empty() ? 0.0 : FMaxY; }
    double MinY() const { return FTimes.empty() ? 0.0 : FMinY; }

    // What the chart draws: the non-empty segments in time order and their points (x in
    // milliseconds since the epoch, as the time axis takes them).
    int SegmentCount() const { return FSegmentCount; }
    QList<QPointF> SegmentPoints(int segment) const;
    std::size_t DrawnPointCount() const;
    // Name given to the line series (the form's series name); the first segment carries it.
    void SetSeriesName(const QString& name);

    QDateTimeAxis* TimeAxis() const { return FTimeAxis; }
    QValueAxis* ValueAxis() const { return FValueAxis; }

    // Pixel columns the points are reduced to: the plot area's width once the chart is laid
    // out. A positive value fixes it (tests); 0 follows the plot area again.
    void SetColumnCount(int columns);
    int ColumnCount() const;

    // The value axis for a range: ticks on multiples of a step of 1, 2 or 5 times a power of ten
    // (a millionth at the finest), no more than maxTicks of them, and the decimals that step
    // needs, so that every label differs from its neighbours.
    struct TValueScale {
        double Min = 0.0;
        double Max = 1.0;
        int Ticks = 2;
        int Decimals = 0;
    };
    static constexpr double FinestStep = 0.000001;
    static TValueScale ValueScale(double low, double high, int maxTicks);
    // Ticks whose labels in this font fit an axis of this length without being elided; the
    // time axis also keeps its ticks a second apart.
    static int ValueTickLimit(double axisHeight, const QFont& font);
    static int TimeTickLimit(double axisWidth, double spanMs, const QFont& font);

private:
    class TAxisTime;
    // The lowest and the highest of a run of the drawn values, each the earliest of equals, in
    // logarithmic time: a binary tree of indexes over the values, leaves in order.
    class TExtremeTree {
    public:
        void Clear();
        // Takes the last of values, which grew by one.
        void Append(const std::vector<float>& values);
        // Over the indexes [from, to), which must not be empty.
        void Find(const std::vector<float>& values, std::size_t from, std::size_t to,
                  std::size_t& low, std::size_t& high) const;
        // Takes [from, to) into low and high, the extremes of a run that ends at from.
        void Widen(const std::vector<float>& values, std::size_t from, std::size_t to,
                   std::size_t& low, std::size_t& high) const;

    private:
        using Index = std::uint32_t;
        static constexpr Index None = ~Index(0);
        static Index Lower(const std::vector<float>& values, Index a, Index b);
        static Index Higher(const std::vector<float>& values, Index a, Index b);
        std::vector<Index> FLow, FHigh; // node n has children 2n and 2n+1
        std::size_t FCapacity = 0;
        std::size_t FSize = 0;
    };

    // What the axes show for the points held.
    struct TRanges {
        qint64 TimeMin = 0, TimeMax = 0; // milliseconds since the epoch
        int TimeTicks = 2;
        TValueScale Value;
    };
    TRanges Ranges(const TAxisTime& axisTime) const;
    bool MovesAxes(const TRanges& ranges) const;
    void ApplyRanges(const TRanges& ranges);

    // The extremes found for a run of points [From, To).
    struct TRun {
        std::size_t From = 0, To = 0, Low = 0, High = 0;
    };
    template <typename ColumnOf>
    void FindColumnStarts(int columns, double span, const ColumnOf& columnOf);

    void Store(TDateTime time, float value);
    void Forget();
    void Rebuild();
    void UpdateRanges();
    QLineSeries* SegmentSeries(int index);
    void DropSpareSeries();
    void OnPlotAreaChanged();

    // The points with a value; a gap is kept as its time span and as the mark it leaves on the
    // next point.
    std::size_t FCount = 0;
    std::vector<TDateTime> FTimes;
    std::vector<float> FValues;
    std::vector<bool> FGapBefore;
    bool FGapPending = false;
    bool FAscending = true; // no time before the one stored before it
    // The last build: each column's first point (and the end), the grid they were found for,
    // the extremes of each column's run, the points handed to the chart and where each segment
    // starts among them.
    std::vector<std::size_t> FColumnStarts;
    int FStartsColumns = 0;
    TDateTime FStartsFirst = 0.0;
    double FStartsSpan = 0.0;
    std::vector<TRun> FRuns;
    std::vector<QPointF> FDrawn;
    std::vector<std::size_t> FSegmentStarts;
    TExtremeTree FExtremes;
    double FMinY = 0.0;
    double FMaxY = 0.0;
    TDateTime FFirstTime = 0.0;
    TDateTime FLastTime = 0.0;

    QDateTimeAxis* FTimeAxis = nullptr;
    // The time axis' range as it was set: reading it back goes through the local time zone.
    qint64 FTimeMin = 0;
    qint64 FTimeMax = 0;
    QValueAxis* FValueAxis = nullptr;
    std::vector<QLineSeries*> FSeries;
    QString FSeriesName;
    int FSegmentCount = 0;
    int FFixedColumns = 0;
    int FBuiltColumns = 0;
    bool FRebuilding = false;
    bool FUpdateQueued = false;
    // Range changes the axes have taken.
    int FDomainMoves = 0;
};
