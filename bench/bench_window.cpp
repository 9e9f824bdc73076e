// Figures of the main window itself while it measures, in demo mode on the offscreen platform:
//  1. start-up: the processor time from the start of the process to the window's first paint,
//     and its parts (the application object, the window's construction, showing it);
//  2. the processor time one reading costs the whole process (the timer tick, the exchange with
//     the simulated module on the worker thread, the window's update and its painting), at the
//     start of a run and after a day of readings at one a second, as a share of one core at one
//     reading a second, with the widgets painted per reading; and the resident memory then. A
//     window a day old and a fresh one are measured in the same process, in turns.
// The measurement's timer is ticked by hand as soon as the previous reading has been shown and
// the clock moved a second a tick, so that a day of readings runs in minutes. The module goes
// silent for a minute every hour (a gap in the chart).
// Run: build/bench/bench_window [readings, default 86400]

#include "RunFixture.h"

#include "ui/widgets/PressureChart.h"

#include <QFile>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Processor time of the whole process, every thread.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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

// Counts the paint events of the widgets of one window.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QObject* parent) : QObject(parent) {}
    QWidget* Window = nullptr;
    long Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && Window &&
            static_cast<QWidget*>(watched)->window() == Window)
            ++Paints;
        return false;
    }
};

struct TReadingFigures {
    double CpuMs = 0.0;  // mean processor time of a reading
    double Paints = 0.0; // mean paint events of the window's widgets a reading
};

// One window measuring its simulated module, its readings counted.
struct TMeasuringWindow {
    explicit TMeasuringWindow(const TSimModuleSpec& module) : F(module) {}
    TRunFixture F;
    int Readings = 0;
};

TSimModuleSpec BenchModule() {
    TSimModuleSpec module = TRunFixture::Module();
    module.Pressure.Noise = 0.02;
    module.Pressure.ChangePerMinute = 0.001;
    return module;
}

// Connects the window to its module and starts the measurement; false (said why) when not.
bool StartMeasuring(TRunFixture& f) {
    f.SelectPort(QStringLiteral("SIM"));
    if (!f.SearchAndConnect(0)) {
        std::fprintf(stderr, "the simulated module was not connected\n");
        return false;
    }
    f.ClickTab("tsCheck");
    if (!f.StartMeasuring()) {
        std::fprintf(stderr, "the measurement did not start\n");
        return false;
    }
    return true;
}

// Takes count readings, one a tick.
void Run(TMeasuringWindow& w, int count) {
    for (int i = 0; i < count; ++i) {
        // Silent for the first minute of every hour.
        const int second = w.Readings % 3600;
        if (second == 0 || second == 60) {
            const bool silent = second == 0;
            w.F.WithModule([silent](TSimModule& m) { m.SetFaulty(silent); });
        }
        if (!w.F.Tick(w.F.CheckTimer())) {
            std::fprintf(stderr, "reading %d did not complete\n", w.Readings);
            std::exit(1);
        }
        ++w.Readings;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const double startCpu = ProcessCpuMs();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int day = argc > 1 ? std::max(std::atoi(argv[1]), 2000) : 86400;
    constexpr int WarmUp = 100;
    constexpr int Sample = 1000;
    constexpr int Rounds = 10;

    TBaroskanApplication app(argc, argv);
    const double appCpu = ProcessCpuMs();
    auto* counter = new TPaintCounter(&app);
    app.installEventFilter(counter);

    TMeasuringWindow late(BenchModule());
    const double openCpu = ProcessCpuMs();
    TfrmMain& window = late.F.Open(false);
    const double constructedCpu = ProcessCpuMs();
    counter->Window = &window;
    window.show();
    while (counter->Paints == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double paintedCpu = ProcessCpuMs();
    std::printf("Start-up, processor time to the first paint of the window: %.1f ms from the "
                "process start\n  (before main %.1f ms, the application object %.1f ms, the "
                "window's construction %.1f ms, showing and painting it %.1f ms)\n\n",
                paintedCpu, startCpu, appCpu - startCpu, constructedCpu - openCpu,
                paintedCpu - constructedCpu);

    // A day of readings first. The later sample starts at the same second of the hour as the
    // first, so that neither holds any of the module's silent minute.
    if (!StartMeasuring(late.F))
        return 1;
    Run(late, day + WarmUp);
    const long dayKiB = ResidentKiB();

    // Then a second window, measuring from its start. The two are measured in turns, a tenth of
    // the sample at a time: the machine's speed drifts over minutes when it is shared, and in
    // turns it drifts alike for both.
    TMeasuringWindow early(BenchModule());
    early.F.Open(true);
    if (!StartMeasuring(early.F))
        return 1;
    Run(early, WarmUp);
    const int earlyFrom = early.Readings;
    const int lateFrom = late.Readings;
    auto measure = [&](TMeasuringWindow& w, TReadingFigures& sum) {
        counter->Window = w.F.Window.get();
        const long paints = counter->Paints;
        const double cpu = ProcessCpuMs();
        Run(w, Sample / Rounds);
        sum.CpuMs += (ProcessCpuMs() - cpu) / Sample;
        sum.Paints += double(counter->Paints - paints) / Sample;
    };
    TReadingFigures first, later;
    for (int round = 0; round < Rounds; ++round) {
        measure(early, first);
        measure(late, later);
    }
    auto* chart = late.F.Find<TPressureChart>("chtCheckPressureSeries");

    std::printf("Measurement tab, one reading a tick; mean of %d readings, processor time of "
                "the process\n",
                Sample);
    std::printf("%10s  %12s  %22s  %16s\n", "readings", "cpu/reading", "share of a core at 1 Hz",
                "paints/reading");
    std::printf("%10d  %9.3f ms  %20.3f %%  %16.1f\n", earlyFrom, first.CpuMs, first.CpuMs / 10.0,
                first.Paints);
    std::printf("%10d  %9.3f ms  %20.3f %%  %16.1f\n", lateFrom, later.CpuMs, later.CpuMs / 10.0,
                later.Paints);
    std::printf("ratio late/early %.2f; resident memory (VmRSS) after %d readings, before the "
                "second window: %ld KiB\n",
                later.CpuMs / first.CpuMs, lateFrom, dayKiB);
    std::printf("after %d readings: %zu points held by the chart, %zu drawn in %d segments\n",
                late.Readings, chart ? chart->Count() : 0, chart ? chart->DrawnPointCount() : 0,
                chart ? chart->SegmentCount() : 0);
    return 0;
}
