#pragma once

// Verifications to print: a module of 0..100 kPa with 0.1 % accuracy (0.1 kPa permissible)
// found failing at its top point and left passing, and a long one of 21 points both ways.

#include "process/Clock.h"
#include "verification/Verification.h"

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <vector>

namespace protocol_fixture {

constexpr unsigned KPa = 0;
constexpr double Minute = 1.0 / 1440.0;
const double Skip = std::numeric_limits<double>::quiet_NaN();

inline TDateTime Start() {
    return EncodeDateTime({2026, 12, 15, 10, 0, 0, 0});
}

// One point: its readings (one value: that value, steady) and the reference value entered; a
// Skip reference skips the point.
struct TPointInput {
    std::vector<double> Readings;
    double Reference;
};

inline TVerificationRun MakeRun(int points, TVerifyStage stage, int readingsPerPoint,
                                const std::vector<TPointInput>& inputs, TDateTime start) {
    TVerifyPlan plan;
    TPermissibleError permissible;
    if (!MakeEvenPlan(0, 100, KPa, points, TVerifyDirection::RisingFalling, plan) ||
        !PermissibleFromModule(0.1f, 0, 0x10, plan, permissible))
        qFatal("refused");
    TVerificationRun run(plan, permissible, readingsPerPoint, 0.1, stage);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double time = start + double(i + 1) * Minute;
        if (std::isnan(inputs[i].Reference)) {
            if (!run.Skip(time))
                qFatal("not skipped");
            continue;
        }
        // A single value stands for a steady point: it is read as often as the run holds.
        const std::vector<double>& readings = inputs[i].Readings;
        for (int k = 0; k < (readings.size() == 1 ? readingsPerPoint : int(readings.size())); ++k)
            run.AddReading(readings[readings.size() == 1 ? 0 : std::size_t(k)]);
        if (!run.Record(inputs[i].Reference, time))
            qFatal("not recorded");
    }
    return run;
}

// As found: 0, 25, 50, 75, 100 and back, three readings a point; the top point 0.23 kPa high,
// the falling 50 kPa skipped, the falling 25 kPa unsettled, the rising 50 kPa set to a
// reference of 50.02 kPa.
inline TVerificationRun AsFoundRun() {
    return MakeRun(5, TVerifyStage::AsFound, 3,
                   {{{0.012}, 0},
                    {{25.043}, 25},
                    {{50.061}, 50.02},
                    {{75.087}, 75},
                    {{100.234}, 100},
                    {{75.071}, 75},
                    {{}, Skip},
                    {{25.0, 25.021, 25.042}, 25},
                    {{-0.014}, 0}},
                   Start());
}

// As left: every point within 0.04 kPa, variations up to 0.027 kPa (at 50 kPa).
inline TVerificationRun AsLeftRun() {
    return MakeRun(5, TVerifyStage::AsLeft, 5,
                   {{{0.004}, 0},
                    {{25.013}, 25},
                    {{50.018}, 50},
                    {{75.031}, 75},
                    {{100.042}, 100},
                    {{75.012}, 75},
                    {{49.991}, 50},
                    {{24.987}, 25},
                    {{-0.007}, 0}},
                   Start() + 60 * Minute);
}

inline TVerification TwoRunVerification() {
    TVerification v;
    v.Module.Model = "МД Велтон-04";
    v.Module.Kind = "Общепромышленное";
    v.Module.Type = "Избыточного давления";
    v.Module.Serial = "123456";
    v.Module.Name = "МД-100";
    v.Module.Hardware = "1.02";
    v.Module.Firmware = "3.04";
    v.Module.Accuracy = 0.1;
    v.Module.AccuracyUnit = "%";
    v.Module.RangeIndex = 0;
    v.Conditions.Temperature = 21.5;
    v.Conditions.Humidity = std::numeric_limits<double>::quiet_NaN();
    v.Conditions.AtmosphericPressure = 101.3;
    v.Conditions.Operator = "Иванов И. И.";
    v.Organisation = "ООО «Метрология»";
    v.Reference.Name = "Калибратор давления КД-1";
    v.Reference.Serial = "К-778";
    v.Reference.Certificate = "С-ГП/15-11-2026/123, до 14.11.2027";
    v.Reference.Uncertainty = "0,02 %";
    v.Started = Start();
    v.AsFound.emplace(AsFoundRun());
    v.AsLeft.emplace(AsLeftRun());
    return v;
}

// 21 points each way (41 a run), both runs, every point at its nominal plus a small offset.
inline TVerification LongVerification() {
    TVerification v = TwoRunVerification();
    std::vector<TPointInput> inputs;
    for (int i = 0; i < 41; ++i) {
        const int step = i <= 20 ? i : 40 - i;
        const double nominal = step * 5.0;
        inputs.push_back({{nominal + 0.01 * (i % 3)}, nominal});
    }
    v.AsFound.emplace(MakeRun(21, TVerifyStage::AsFound, 1, inputs, Start()));
    v.AsLeft.emplace(MakeRun(21, TVerifyStage::AsLeft, 1, inputs, Start() + 60 * Minute));
    return v;
}

} // namespace protocol_fixture
