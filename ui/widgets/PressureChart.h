#pragma once

#include "process/Clock.h"

#include <QChartView>
#include <QDateTime>
#include <QList>
#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class QDateTimeAxis;
class QGraphicsObject;
class QValueAxis;
class TMeasuredDataContainer;

// A pressure-over-time line: red, no point marks, no legend, no title, the time axis as
// "HH:mm:ss". A gap (a null point) breaks the line: the next point starts a new segment.
//
// Every point is kept, but only what the plot can show is drawn: the points that fall into one
// pixel column of one segment are reduced to their first, lowest, highest and last point, which
// draws the same pixels as the whole run. A day of points at one a second then costs a few
// thousand drawn points, not 86,400. A gap whose neighbours share a pixel column cannot be seen
// and does not split the line there; wherever the line leaves a pixel column across a gap, it is
// broken.
//
// The axes, their labels and the grid are Qt Charts'; the line is drawn by an item of the chart's
// own, exactly as a line series draws it (same mapping, clip, pen and strokes), because a series
// is mapped and stroked whole again whenever the time axis moves. The time axis therefore does
// not follow every point: it ends a little past the last one, at the first point's time plus a
// whole number of tick intervals, each a whole number of tidy units (a second, a minute, ...),
// and moves only when the line reaches its end, about every twentieth of the span. The pixel
// columns are laid over the axis, so that between two moves a new point changes only the last
// column: only that column's points are reduced again and only its few pixels are painted.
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
    int SegmentCount() const { return int(FSegmentStarts.size()); }
    QList<QPointF> SegmentPoints(int segment) const;
    std::size_t DrawnPointCount() const { return FDrawn.size(); }
    // The form's name of the line series; the item that draws the line carries it as its object
    // name.
    void SetSeriesName(const QString& name);
    // The item that draws the line (a child of the chart, at the plot area's top left).
    QGraphicsObject* LineItem() const;

    QDateTimeAxis* TimeAxis() const { return FTimeAxis; }
    QValueAxis* ValueAxis() const { return FValueAxis; }
    // The time axis' range as it was set, in milliseconds since the epoch.
    qint64 TimeAxisMin() const { return FTimeMin; }
    qint64 TimeAxisMax() const { return FTimeMax; }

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
    // The time axis for points from firstMs to lastMs (milliseconds): it starts at the first
    // point and ends on the last tick at or after the last point, the ticks (no more than
    // maxTicks) a whole number of tidy units apart, a unit being no more than a twentieth of the
    // span spread over the tick intervals. A single time gets a second either side.
    struct TTimeScale {
        qint64 Min = 0;
        qint64 Max = 0;
        int Ticks = 2;
    };
    static TTimeScale TimeScale(qint64 firstMs, qint64 lastMs, int maxTicks);
    // Ticks whose labels in this font fit an axis of this length without being elided; the
    // time axis also keeps its ticks a second apart.
    static int ValueTickLimit(double axisHeight, const QFont& font);
    static int TimeTickLimit(double axisWidth, double spanMs, const QFont& font);

private:
    class TAxisTime;
    class TLine;
    // The lowest and the highest of a run of the drawn values, each the earliest of equals: the
    // extremes of every block of a fixed number of values, the values of a run's partial blocks
    // at its ends scanned. A value is taken in constant time, never by building anything anew
    // (a tree rebuilt as it doubles would hold up the one point that doubles it).
    class TExtremeBlocks {
    public:
        void Clear();
        // Takes the last of values, which grew by one.
        void Append(const std::deque<float>& values);
        // Over the indexes [from, to), which must not be empty.
        void Find(const std::deque<float>& values, std::size_t from, std::size_t to,
                  std::size_t& low, std::size_t& high) const;

    private:
        static constexpr std::size_t BlockSize = 256;
        struct TBlock {
            std::size_t Low = 0, High = 0;
        };
        std::vector<TBlock> FBlocks;
    };

    // What the axes show for the points held.
    struct TRanges {
        TTimeScale Time;
        TValueScale Value;
    };
    TRanges Ranges(const TAxisTime& axisTime) const;
    // Sets what differs; true when a range moved.
    bool ApplyRanges(const TRanges& ranges);

    // The pixel columns the points were reduced to: their number and the span they are laid
    // over (local date-times).
    struct TGrid {
        int Columns = 0;
        TDateTime First = 0.0;
        double Span = 0.0;
        bool operator==(const TGrid& o) const {
            return Columns == o.Columns && First == o.First && Span == o.Span;
        }
    };
    // A column's run of stored points [From, To) and its extremes.
    struct TRun {
        long Column = -1;
        std::size_t From = 0, To = 0, Low = 0, High = 0;
    };

    void Store(TDateTime time, float value);
    void Forget();
    void Rebuild();
    // Reduces every column anew; while the times ascend, the last column can then be taken up
    // from where it stopped.
    void ReduceAll(const TGrid& grid, const TAxisTime& axisTime);
    // Reduces the points stored since the last build into the last column and those after it.
    void ReduceNew(const TGrid& grid, const TAxisTime& axisTime);
    void Take(const TRun& run, const TAxisTime& axisTime);
    // The region of the plot the drawn points from index from on cover, in the line item's
    // coordinates.
    QRectF DrawnArea(std::size_t from) const;
    void OnPlotAreaChanged(const QRectF& plot);

    // The points with a value; a gap is kept as its time span and as the mark it leaves on the
    // next point.
    std::size_t FCount = 0;
    // In blocks (deques): a vector that doubles copies every point held at once, which held up
    // the one point that made it double for many milliseconds at half a million.
    std::deque<TDateTime> FTimes;
    std::deque<float> FValues;
    std::vector<bool> FGapBefore;
    bool FGapPending = false;
    bool FAscending = true; // no time before the one stored before it
    TExtremeBlocks FExtremes;
    double FMinY = 0.0;
    double FMaxY = 0.0;
    TDateTime FFirstTime = 0.0;
    TDateTime FLastTime = 0.0;

    // The last build: the grid, the points drawn and where each segment starts among them, and
    // the last column's run with where its drawn points start, for the points that follow.
    TGrid FGrid;
    std::size_t FReduced = 0; // stored points the build took
    bool FTailValid = false;
    TRun FTail;
    std::size_t FTailDrawn = 0;
    std::size_t FTailSegments = 0;
    std::vector<QPointF> FDrawn;
    std::vector<std::size_t> FSegmentStarts;

    QDateTimeAxis* FTimeAxis = nullptr;
    // The time axis' range as it was set: reading it back goes through the local time zone.
    qint64 FTimeMin = 0;
    qint64 FTimeMax = 0;
    QValueAxis* FValueAxis = nullptr;
    TLine* FLine = nullptr;
    int FFixedColumns = 0;
    bool FRebuilding = false;
    bool FUpdateQueued = false;
};
