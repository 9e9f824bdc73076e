// The wall time of an unattended verification: baroskan-cli verify with a five-point rising and
// falling plan, the simulated laboratory controller (PACE) setting every point, both served by
// baroskan-sim on pseudo-terminals of their own, printed beside its floor: for each point the
// simulated controller's settling (its first-order approach from the last point to within its
// in-limits band, plus the dwell it holds there before it says so) and K readings at the
// module's reading period. The goal is at most 1.2 times the floor.
// Run: build/bench/bench_verify_controller [K]   (K readings per point, default 5)

#include "controller/LabSimProcess.h"
#include "support/CliRun.h"

#include "sim/SimLabController.h"
#include "verification/VerificationPlan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The module's reading period: the measurement's one-second timer.
const double ReadingPeriodS = 1.0;

// How long the simulated controller takes from one pressure to be reported in limits at the
// next: the first-order approach to within the band, then the dwell.
double SettlingS(const TSimLabControllerSetup& c, double fromKPa, double toKPa) {
    const double step = std::fabs(toKPa - fromKPa);
    const double approachMs =
        step > c.InLimitsKPa ? c.TimeConstantMs * std::log(step / c.InLimitsKPa) : 0.0;
    return (approachMs + c.DwellMs) / 1000.0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int readings = argc > 1 ? std::atoi(argv[1]) : 5;
    if (readings < 1 || readings > 30) {
        std::fprintf(stderr, "usage: bench_verify_controller [readings 1..30]\n");
        return 64;
    }
    // The verify scenario's module: 0..100 kPa, the plan's nominals as the CLI makes them.
    TVerifyPlan plan;
    if (!MakeEvenPlan(0.0, 100.0, 0, 5, TVerifyDirection::RisingFalling, plan)) {
        std::fprintf(stderr, "no plan\n");
        return 1;
    }
    const TSimLabControllerSetup controller = SimDefaultLabController(TSimLabProfile::Pace);
    double floorS = 0, settlingS = 0;
    double last = controller.InitialKPa;
    for (const TVerifyPlanPoint& point : plan.Points) {
        const double settle = SettlingS(controller, last, point.Nominal);
        settlingS += settle;
        floorS += settle + readings * ReadingPeriodS;
        last = point.Nominal;
    }

    TLabSimProcess sim;
    if (!sim.Start(QStringLiteral("verify"), {"--controller", "pace"})) {
        std::fprintf(stderr, "baroskan-sim did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    QProcessEnvironment env = CliEnvironment(dir.filePath("settings.ini"));
    env.insert("BAROSKAN_HISTORY_FILE", dir.filePath("history.sqlite"));
    const QStringList args{"--port",
                           sim.ModulePath(),
                           "verify",
                           "--points",
                           "5",
                           "--falling",
                           "--readings",
                           QString::number(readings),
                           "--controller",
                           "pace",
                           "--controller-port",
                           sim.ControllerPath()};
    QElapsedTimer wall;
    wall.start();
    const TCliRun run = RunCliIn(env, args, QByteArray(), 900000);
    const double wallS = double(wall.elapsed()) / 1000.0;
    int recorded = 0;
    for (const QString& line : run.Out.split('\n', Qt::SkipEmptyParts))
        recorded += line.contains(QLatin1String("\"reference\"")) ? 1 : 0;
    // Exit 5: the verify scenario's module fails as found, as it should; the run is complete.
    if (run.ExitCode != 0 && run.ExitCode != 5) {
        std::fprintf(stderr, "baroskan-cli verify ended with %d:\n%s\n", run.ExitCode,
                     qPrintable(run.Err));
        return 1;
    }
    std::printf("unattended verification, %zu points (5 rising and falling), K = %d readings\n",
                plan.Points.size(), readings);
    std::printf("  points recorded            %d\n", recorded);
    std::printf(
        "  simulated settling (sum)   %.1f s  (tau %.0f ms, band %.3f kPa, dwell %.0f ms)\n",
        settlingS, controller.TimeConstantMs, controller.InLimitsKPa, controller.DwellMs);
    std::printf("  floor                      %.1f s  (settling + K x %.1f s per point)\n", floorS,
                ReadingPeriodS);
    std::printf("  wall time                  %.1f s  = %.2f x floor (goal <= 1.20)\n", wallS,
                wallS / floorS);
    return 0;
}
