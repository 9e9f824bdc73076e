// The simulated line "SIM" as a pressure source: the window and the CLI apply a pressure to it
// (from their own thread, under the line's lock) at the line's scenario clock.

#include "tests/sim/SimTestUtil.h"

#include "comm/SimBytePort.h"
#include "sim/SimScenario.h"

#include <QtTest>

#include <cmath>

namespace {

TSimScenario SourceLine(double timeConstantMs) {
    TSimScenario s;
    TSimModuleSpec m;
    m.Address = 2;
    m.Ranges = {TestRange(0, 0.0f, 100.0f)};
    TSimSourceModel source;
    source.TimeConstantMs = timeConstantMs;
    m.Source = source;
    s.Modules = {m};
    return s;
}

// One reading of the module at 2 through an opening of the line.
float ReadOnce(TSimLine& line) {
    TLineSettings settings;
    settings.PortName = SimPortName;
    const std::unique_ptr<IBytePort> port = line.OpenPort(settings);
    const TBytes request = Hex("02 02 01 00 01"); // command 1 to address 2
    if (!port || port->Write(request.data(), request.size()) != std::int64_t(request.size()))
        return NAN;
    TBytes reply(12);
    std::size_t got = 0;
    while (got < reply.size()) {
        const std::int64_t n = port->ReadSome(reply.data() + got, reply.size() - got, 200);
        if (n <= 0)
            return NAN;
        got += std::size_t(n);
    }
    return ReplyFloat(reply, 1);
}

} // namespace

class TstSimLineSource : public QObject {
    Q_OBJECT

private slots:
    void appliesAtTheScenarioClock_data();
    void appliesAtTheScenarioClock();
};

// The step starts at the scenario clock's present time, not the line's own.
void TstSimLineSource::appliesAtTheScenarioClock_data() {
    QTest::addColumn<double>("kPa");
    QTest::addColumn<int>("taken");
    QTest::addColumn<double>("atOneTau");
    QTest::newRow("80 kPa") << 80.0 << 1 << 80.0 * (1.0 - std::exp(-1.0));
    QTest::newRow("NaN") << double(NAN) << 0 << 0.0;
    QTest::newRow("beyond the limit") << 2.0e6 << 0 << 0.0;
}

void TstSimLineSource::appliesAtTheScenarioClock() {
    QFETCH(double, kPa);
    QFETCH(int, taken);
    QFETCH(double, atOneTau);
    auto line = std::make_shared<TSimLine>(SourceLine(1000.0));
    line->SetVirtualTime(true);
    std::int64_t scenarioMs = 50000;
    line->SetScenarioClock([&scenarioMs] { return scenarioMs; });
    QCOMPARE(line->ApplyPressure(kPa), taken);
    QCOMPARE(ReadOnce(*line), 0.0f);
    scenarioMs += 1000;
    QVERIFY(std::fabs(ReadOnce(*line) - atOneTau) < 1e-4);
    line->WithSimulator(
        [&](TSimulator& sim) { QCOMPARE(sim.LineModule(2)->TargetPressure(), taken ? kPa : 0.0); });
}

QTEST_GUILESS_MAIN(TstSimLineSource)
#include "tst_simlinesource.moc"
