// Figures of the measurement chart on a long run: the time to add one point and repaint the
// chart when it already holds 1,000, 10,000, 86,400 (a day at one a second, with gaps) and
// 500,000 points, and the memory the process holds then with the points in the chart and in the
// series container. For comparison, the same with every point in one undivided line series.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_chart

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
constexpr int Samples = 25;

// One reading a second: a slow drift with some wiggle; the module is silent for a minute every
// hour and for single seconds now and then.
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

struct TFigures {
    double Median = 0, Worst = 0;       // wall time
    double CpuMedian = 0, CpuWorst = 0; // this thread's processor time
    long ResidentKiB = 0;
};

// Median and largest of the time to run step and bring the window's pixels up to date.
void Measure(QWidget& view, const std::function<void()>& step, TFigures& f) {
    std::vector<double> ms;
    std::vector<double> cpu;
    QElapsedTimer timer;
    for (int i = 0; i < Samples; ++i) {
        const double cpu0 = ThreadCpuMs();
        timer.start();
        step();
        QCoreApplication::processEvents(); // the scene's queued updates
        view.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(ThreadCpuMs() - cpu0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    f.Median = ms[ms.size() / 2];
    f.Worst = ms.back();
    f.CpuMedian = cpu[cpu.size() / 2];
    f.CpuWorst = cpu.back();
}

TFigures Reduced(int points, TDateTime start) {
    TMeasuredDataContainer data;
    for (int i = 0; i < points - 1; ++i)
        data.Add(
            {start + i * Second, IsGap(i) ? std::numeric_limits<float>::quiet_NaN() : Pressure(i)});
    TPressureChart chart;
    chart.resize(Width, Height);
    chart.show();
    chart.Assign(data);
    QCoreApplication::processEvents();
    chart.repaint();
    int next = points - 1;
    TFigures f;
    Measure(
        chart,
        [&] {
            chart.AddPoint(start + next * Second, Pressure(next));
            ++next;
        },
        f);
    f.ResidentKiB = ResidentKiB();
    return f;
}

// Every point in one QLineSeries (no gaps: a gap would need a series of its own).
TFigures Undivided(int points, TDateTime start) {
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
    QCoreApplication::processEvents();
    view.repaint();
    int next = points - 1;
    TFigures f;
    Measure(
        view,
        [&] {
            series->append(double(t0 + next * 1000LL), Pressure(next));
            x->setRange(QDateTime::fromMSecsSinceEpoch(t0),
                        QDateTime::fromMSecsSinceEpoch(t0 + next * 1000LL));
            ++next;
        },
        f);
    (void)start;
    return f;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TDateTime start = EncodeDateTime({2026, 1, 1, 0, 0, 0, 0});

    // Memory with a day of points, as the window holds them: the series container and the chart.
    {
        TMeasuredDataContainer series;
        TPressureChart chart;
        chart.resize(Width, Height);
        chart.show();
        QCoreApplication::processEvents();
        chart.repaint();
        const long before = ResidentKiB();
        for (int i = 0; i < 86400; ++i) {
            const float p = IsGap(i) ? std::numeric_limits<float>::quiet_NaN() : Pressure(i);
            series.Add({start + i * Second, p});
        }
        chart.Assign(series);
        QCoreApplication::processEvents();
        chart.repaint();
        const long after = ResidentKiB();
        std::printf("Resident memory (VmRSS) with 86,400 points in container and chart: %ld KiB "
                    "(%ld KiB with the empty chart shown); %zu points drawn in %d segments\n\n",
                    after, before, chart.DrawnPointCount(), chart.SegmentCount());
    }
    std::printf("Chart %dx%d, one point added and the chart repainted; median (worst) of %d\n",
                Width, Height, Samples);
    std::printf("(wall time; the processor time of the thread after it)\n");
    std::printf("%10s  %34s  %12s  %34s\n", "points", "reduced per column", "VmRSS",
                "one undivided series");
    for (int points : {1000, 10000, 86400, 500000}) {
        const TFigures reduced = Reduced(points, start);
        // Seconds a point at half a million: left out.
        const TFigures undivided = points <= 86400 ? Undivided(points, start) : TFigures{};
        std::printf("%10d  %6.2f ms (%5.1f) cpu %5.2f (%5.1f)  %8ld KiB  %6.2f ms (%6.1f) cpu "
                    "%6.2f (%6.1f)\n",
                    points, reduced.Median, reduced.Worst, reduced.CpuMedian, reduced.CpuWorst,
                    reduced.ResidentKiB, undivided.Median, undivided.Worst, undivided.CpuMedian,
                    undivided.CpuWorst);
    }

    return 0;
}
