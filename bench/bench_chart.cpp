// Figures of the measurement chart on a long run: the time to add one point and paint the chart
// when it already holds 1,000, 10,000, 86,400 (a day at one a second) and 500,000 points, on a
// module that never goes silent and on one with gaps, and the memory the process holds with a
// day of points in the chart and in the series container. For comparison, the same with every
// point in one undivided line series.
//
// Each sample adds one point and then runs the event loop until the chart's viewport has been
// painted once (the paint events are counted; a sample with none or with more is reported), so
// that a sample is one point and one paint, as in the window. The samples run on long enough to
// take the time axis' moves in.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_chart [samples per size]

#include "process/Clock.h"
#include "process/MeasuredDataContainer.h"
#include "ui/widgets/PressureChart.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QFile>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr double Second = 1.0 / 86400.0;
constexpr int Width = 1000;
constexpr int Height = 450;
// Event loop passes a paint may take to arrive before the sample is given up.
constexpr int MaxPasses = 100;

// One reading a second: a slow drift with some wiggle; with gaps, the module is silent for a
// minute every hour and for single seconds now and then.
bool IsGap(int i) {
    return i % 3600 >= 1800 && i % 3600 < 1860 ? true : i % 997 == 0;
}
float Pressure(int i) {
    return float(101.3 + 2.0 * std::sin(i / 5000.0) + 0.05 * std::sin(i * 0.7));
}

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // A /proc file reports size 0: read it whole instead of testing for its end.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Processor time of this thread: on a machine busy with other work the wall time also counts
// the waits for a core.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

struct TFigures {
    double Median = 0, Worst = 0;       // wall time
    double CpuMedian = 0, CpuWorst = 0; // this thread's processor time
    int Samples = 0;
    int Unpainted = 0, Repainted = 0; // samples with no paint, with more than one
};

// Runs the event loop until the viewport has been painted once more.
bool Painted(TPaintCounter& paints, int before) {
    for (int pass = 0; pass < MaxPasses && paints.Count == before; ++pass)
        QCoreApplication::processEvents();
    return paints.Count > before;
}

// Median and largest of the time to run step and bring the viewport's pixels up to date.
TFigures Measure(QAbstractScrollArea& view, int samples, const std::function<void()>& step) {
    TPaintCounter paints(view.viewport());
    // Whatever the set-up left pending is painted first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::vector<double> ms;
    std::vector<double> cpu;
    QElapsedTimer timer;
    TFigures f;
    for (int i = 0; i < samples; ++i) {
        const int before = paints.Count;
        const double cpu0 = ThreadCpuMs();
        timer.start();
        step();
        const bool painted = Painted(paints, before);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(ThreadCpuMs() - cpu0);
        // A second paint of the same point would come in the passes after it: outside the timer.
        QCoreApplication::processEvents();
        if (!painted)
            ++f.Unpainted;
        else if (paints.Count > before + 1)
            ++f.Repainted;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    f.Median = ms[ms.size() / 2];
    f.Worst = ms.back();
    f.CpuMedian = cpu[cpu.size() / 2];
    f.CpuWorst = cpu.back();
    f.Samples = samples;
    return f;
}

TFigures Reduced(int points, bool gaps, int samples, TDateTime start) {
    TMeasuredDataContainer data;
    for (int i = 0; i < points - 1; ++i) {
        const bool gap = gaps && IsGap(i);
        data.Add({start + i * Second, gap ? std::numeric_limits<float>::quiet_NaN() : Pressure(i)});
    }
    TPressureChart chart;
    chart.resize(Width, Height);
    chart.show();
    chart.Assign(data);
    int next = points - 1;
    // A sample is one point, with the gaps before it: a gap alone may change no pixel.
    return Measure(chart, samples, [&] {
        for (; gaps && IsGap(next); ++next)
            chart.AddGap(start + next * Second);
        chart.AddPoint(start + next * Second, Pressure(next));
        ++next;
    });
}

// Every point in one QLineSeries whose time axis follows the last point (gapless: a gap would
// need a series of its own).
TFigures Undivided(int points, int samples) {
    QChartView view;
    auto* series = new QLineSeries;
    view.chart()->addSeries(series);
    view.chart()->legend()->hide();
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("HH:mm:ss"));
    auto* y = new QValueAxis;
    view.chart()->addAxis(x, Qt::AlignBottom);
    view.chart()->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    series->setPen(QPen(Qt::red));
    const qint64 t0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    QList<QPointF> initial;
    for (int i = 0; i < points - 1; ++i)
        initial.append(QPointF(double(t0 + i * 1000LL), Pressure(i)));
    series->replace(initial);
    y->setRange(98.0, 104.0);
    view.resize(Width, Height);
    view.show();
    int next = points - 1;
    return Measure(view, samples, [&] {
        series->append(double(t0 + next * 1000LL), Pressure(next));
        x->setRange(QDateTime::fromMSecsSinceEpoch(t0),
                    QDateTime::fromMSecsSinceEpoch(t0 + next * 1000LL));
        ++next;
    });
}

void Print(const char* label, const TFigures& f) {
    std::printf("  %-28s %7.3f ms (%6.2f)  cpu %7.3f (%6.2f)  %6d samples", label, f.Median,
                f.Worst, f.CpuMedian, f.CpuWorst, f.Samples);
    if (f.Unpainted || f.Repainted)
        std::printf("  [%d unpainted, %d painted twice]", f.Unpainted, f.Repainted);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int fixedSamples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 0;
    const TDateTime start = EncodeDateTime({2026, 1, 1, 0, 0, 0, 0});

    // Memory with a day of points, as the window holds them: the series container and the chart.
    {
        TMeasuredDataContainer series;
        TPressureChart chart;
        chart.resize(Width, Height);
        chart.show();
        QCoreApplication::processEvents();
        const long before = ResidentKiB();
        for (int i = 0; i < 86400; ++i) {
            const float p = IsGap(i) ? std::numeric_limits<float>::quiet_NaN() : Pressure(i);
            series.Add({start + i * Second, p});
        }
        chart.Assign(series);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const long after = ResidentKiB();
        std::printf("Resident memory (VmRSS) with 86,400 points in container and chart: %ld KiB "
                    "(%ld KiB with the empty chart shown); %zu points drawn in %d segments\n\n",
                    after, before, chart.DrawnPointCount(), chart.SegmentCount());
    }
    std::printf("Chart %dx%d, one point added and the viewport painted once; median (worst)\n",
                Width, Height);
    std::printf("(wall time; the processor time of the thread after it)\n");
    for (int points : {1000, 10000, 86400, 500000}) {
        // Enough samples to pass at least one move of the time axis (about every twentieth of
        // the span).
        const int samples = fixedSamples > 0 ? fixedSamples : points / 16 + 200;
        std::printf("%d points\n", points);
        Print("chart, gapless", Reduced(points, false, samples, start));
        Print("chart, with gaps", Reduced(points, true, samples, start));
        // Seconds a point at half a million: left out.
        if (points <= 86400)
            Print("one undivided series", Undivided(points, std::min(samples, 50)));
    }
    return 0;
}
