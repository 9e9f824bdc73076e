#pragma once

// A verification session driven by hand, free of a window and a line: a module, a plan and runs
// recorded one reading a second, for the tests of the session and of what stores it.

#include "verification/VerificationSession.h"

#include <QtTest>

#include <string>
#include <vector>

namespace SessionDriver {

constexpr double Second = 1.0 / 86400.0;
const double T0 = 46371.5; // 15.12.2026 12:00

inline TVerifyModuleInfo Module(const std::string& serial = "1234", int range = 0) {
    TVerifyModuleInfo m;
    m.Model = "МД Велтон-04";
    m.Kind = "Общепромышленное";
    m.Type = "ДИ";
    m.Serial = serial;
    m.RangeIndex = range;
    return m;
}

// 0..100 kPa, permissible 0.1 kPa (settled: spread <= 0.01), K readings.
inline TVerifySetup Setup(TVerifyStage stage, int points = 2, int k = 2,
                          TVerifyDirection dir = TVerifyDirection::Rising) {
    TVerifySetup setup;
    if (!MakeEvenPlan(0, 100, 0, points, dir, setup.Plan) ||
        !MakePermissibleError(0.1, false, 0, TPermissibleSource::Operator, setup.Plan,
                              setup.Permissible))
        qFatal("setup refused");
    setup.ReadingsPerPoint = k;
    setup.Stage = stage;
    return setup;
}

// A session fed one reading a second.
struct TDriver {
    explicit TDriver(IVerificationArchive* archive) : Session(archive) {
        TVerificationSession::THandlers handlers;
        handlers.PointAsked = [this](const TVerifyPlanPoint& p) { Asked.push_back(p.Nominal); };
        handlers.Finished = [this](const std::string& fault) {
            ++Finishes;
            Fault = fault;
        };
        Session.SetHandlers(handlers);
    }
    void Read(double value, bool sound = true) {
        Now += Second;
        Session.Reading(sound, float(value), Now);
    }
    // A whole run recorded by the operator: each nominal read exactly, its reference the nominal.
    void RunThrough(const TVerifySetup& setup, const TVerifyModuleInfo& module) {
        QVERIFY(Session.Start(setup, module, Now));
        while (const TVerificationRun* run = Session.ActiveRun()) {
            if (run->Finished())
                break;
            const double nominal = run->CurrentPoint().Nominal;
            for (int i = 0; i < setup.ReadingsPerPoint; ++i)
                Read(nominal);
            QVERIFY(Session.Record(nominal, Now));
        }
        Session.End(Now);
    }

    TVerificationSession Session;
    double Now = T0;
    std::vector<double> Asked;
    int Finishes = 0;
    std::string Fault;
};

} // namespace SessionDriver
