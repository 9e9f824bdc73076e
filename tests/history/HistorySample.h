#pragma once

#include "verification/Verification.h"

#include <cmath>
#include <string>

// Verifications for the history's tests and bench, made through the run as the window makes them.

namespace HistorySample {

constexpr double Minute = 1.0 / 1440.0;
constexpr double Start = 46371.4166666667; // 15/12/2026 10:00

// points evenly from 0 to 100 kPa (rising then falling when bothWays), each reading off by
// offset; skipAt (plan index) is skipped, -1 none.
inline TVerificationRun Run(TVerifyStage stage, int points, bool bothWays, double offset,
                            int skipAt, double started) {
    TVerifyPlan plan;
    TPermissibleError permissible;
    MakeEvenPlan(0, 100, 0, points,
                 bothWays ? TVerifyDirection::RisingFalling : TVerifyDirection::Rising, plan);
    if (stage == TVerifyStage::AsFound)
        PermissibleFromModule(0.1f, 0, 0x10, plan, permissible);
    else
        MakePermissibleError(150, false, 2, TPermissibleSource::Operator, plan, permissible);
    TVerificationRun run(plan, permissible, 3, 0.25, stage);
    for (int i = 0; !run.Finished(); ++i) {
        const double time = started + (i + 1) * Minute;
        if (i == skipAt) {
            run.Skip(time);
            continue;
        }
        const double nominal = run.CurrentPoint().Nominal;
        run.AddReading(nominal + offset - 0.003);
        run.AddReading(nominal + offset);
        run.AddReading(nominal + offset + 0.001 * i);
        run.Record(nominal + 0.0007 * i, time);
    }
    return run;
}

// As found failing at a skipped point, as left passing; texts as given.
inline TVerification Verification(const std::string& serial, double started, int points = 5) {
    TVerification v;
    v.Module.Kind = "Модуль Давления Велтон-04";
    v.Module.Type = "Избыточного давления";
    v.Module.Serial = serial;
    v.Module.Name = "МД-100";
    v.Module.Hardware = "1.2";
    v.Module.Firmware = "3.4";
    v.Module.Accuracy = 0.1;
    v.Module.AccuracyUnit = "%";
    v.Module.RangeIndex = 1;
    v.Conditions.Temperature = 21.5;
    v.Conditions.Humidity = 45.25;
    v.Conditions.AtmosphericPressure = 101.325;
    v.Conditions.Operator = "Иванов И. И.";
    v.Organisation = "ООО \"Поверка\"";
    v.Reference.Name = "КД-1";
    v.Reference.Serial = "К-0042";
    v.Reference.Certificate = "№ 123 до 14.12.2027";
    v.Reference.Uncertainty = "0,02 %";
    v.Started = started;
    v.AsFound.emplace(Run(TVerifyStage::AsFound, points, true, 0.3, 2, started));
    v.AsLeft.emplace(Run(TVerifyStage::AsLeft, points, false, 0.01, -1, started + 30 * Minute));
    return v;
}

} // namespace HistorySample
