// The wall time of an unattended verification: baroskan-cli verify with a five-point rising and
// falling plan, the simulated laboratory controller (PACE) setting every point, both served by
// baroskan-sim on pseudo-terminals of their own, printed beside its floor. A point cannot be
// recorded before two things the simulation takes whatever the program does:
// - the controller's settling (its first-order approach from the last point to within its
//   in-limits band, plus the dwell it holds there before it says so), then K readings at the
//   module's reading period;
// - the module's own response: the simulator applies each change of the controller's target to
//   the module at once, and the module follows it through a time constant of its own (the verify
//   scenario's, longer than the controller's). Its K readings are only settled once they differ
//   by no more than the run's settling limit (the settle fraction of the permissible error), so
//   the first of them cannot come before the module's remaining approach over K - 1 periods has
//   fallen below that limit. The floor takes this without the module's noise, so that it stays
//   a bound the program cannot beat.
// The point's floor is the later of the two; the run's floor their sum over the plan. The
// measurement's start-up (a reading period for each of its set-up steps before the first reading)
// and its stop at the next period are the program's own and are not in the floor. The goal is
// at most 1.2 times the floor.
// Run: build/bench/bench_verify_controller [K]   (K readings per point, default 5)

#include "controller/LabSimProcess.h"
#include "support/CliRun.h"

#include "sim/SimLabController.h"
#include "sim/SimScenario.h"
#include "verification/PermissibleError.h"
#include "verification/VerificationPlan.h"
#include "verification/VerificationRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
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

// When the first of K readings of a module following a step with time constant tauMs can come,
// counted from the step, for the K readings (a reading period apart) to differ by no more than
// limit.
double ModuleFirstReadingS(double tauMs, double step, int k, double limit) {
    if (tauMs <= 0 || step <= 0)
        return 0.0;
    const double tau = tauMs / 1000.0;
    const double span = step * (1.0 - std::exp(-(k - 1) * ReadingPeriodS / tau));
    return span > limit ? tau * std::log(span / limit) : 0.0;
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
    TSimScenario scenario;
    if (!SimBuiltInScenario("verify", scenario) || scenario.Modules.empty() ||
        !scenario.Modules.front().Source) {
        std::fprintf(stderr, "no verify scenario with a module following the pressure\n");
        return 1;
    }
    const TSimModuleSpec& module = scenario.Modules.front();
    TPermissibleError permissible;
    if (!PermissibleFromModule(module.Accuracy, module.AccuracyUnits, module.DevType, plan,
                               permissible)) {
        std::fprintf(stderr, "no permissible error\n");
        return 1;
    }
    // The CLI's settling limit: the default settle fraction of the permissible error.
    const double spreadLimit = VerifyDefaultSettleFraction * permissible.Value;
    const double moduleTauMs = module.Source->TimeConstantMs;
    double floorS = 0, settlingS = 0, moduleLaterS = 0;
    double last = controller.InitialKPa;
    for (const TVerifyPlanPoint& point : plan.Points) {
        const double settle = SettlingS(controller, last, point.Nominal);
        settlingS += settle;
        const double byController = settle + readings * ReadingPeriodS;
        const double byModule = ModuleFirstReadingS(moduleTauMs, std::fabs(point.Nominal - last),
                                                    readings, spreadLimit) +
                                (readings - 1) * ReadingPeriodS;
        floorS += std::max(byController, byModule);
        moduleLaterS += std::max(0.0, byModule - byController);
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
    std::printf("  module's response (beyond) %.1f s  (tau %.0f ms, settled within %.3f kPa)\n",
                moduleLaterS, moduleTauMs, spreadLimit);
    std::printf(
        "  floor                      %.1f s  (per point the later of settling + K x %.1f s "
        "and the module's settled K readings)\n",
        floorS, ReadingPeriodS);
    std::printf("  wall time                  %.1f s  = %.2f x floor (goal <= 1.20)\n", wallS,
                wallS / floorS);
    return 0;
}
