// The barometer reading that proposes a verification's atmospheric pressure: on which lines it
// applies, what a reply is worth, and that it never puts a second command on a busy line.

#include "comm/RSCommBase.h"
#include "process/BarometerReading.h"
#include "support/ProcessHarness.h"
#include "support/SimReadingLog.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The gauge module at 2 and the barometric one at 3, which reads a steady level.
TSimScenario Line(const std::function<void(TSimModuleSpec&)>& barometer) {
    // Builds the scenario for one line. The callback may change the barometric module before it is
    // copied into the scenario; a null callback leaves that module out, so nothing answers at
    // address 3.
    TSimModuleSpec gauge;
    gauge.Address = 2;
    gauge.Serial = "G";
    gauge.DevType = 0x20;
    gauge.Ranges = {TSimRangeSpec{}};
    TSimModuleSpec baro;
    baro.Address = 3;
    baro.Serial = "B";
    baro.TypeCode = 1;
    baro.DevType = 0xA0;
    TSimRangeSpec kPa;
    kPa.UnitsCode = 0;
    kPa.Lrv = 60.0f;
    kPa.Urv = 110.0f;
    baro.Ranges = {kPa};
    // The level is given in kPa whatever unit the module's range uses, so one expected value
    // serves rows with different units.
    baro.Pressure.Level = 99.62;
    TSimScenario s;
    s.Modules = {gauge};
    if (barometer) {
        barometer(baro);
        s.Modules.push_back(baro);
    }
    return s;
}

} // namespace

// Lets a whole scenario travel through a QTest column and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TSimScenario)

class TestBarometerReading : public QObject {
    Q_OBJECT

private slots:
    void applies_data();
    void applies();
    void reading_data();
    void reading();
    void judgeRefusesWhatIsNoPressure_data();
    void judgeRefusesWhatIsNoPressure();
    void neverASecondCommand();
};

// The reading is offered for just one combination: device type 2 connected to a module other than
// the barometric one. At address 3 the connected module would be asked for its own pressure.
void TestBarometerReading::applies_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("applies");
    QTest::newRow("-04, module at 2") << 2 << 2 << true;
    QTest::newRow("-04, the barometric module itself") << 2 << 3 << false;
    QTest::newRow("-02") << 1 << 2 << false;
    QTest::newRow("controller, internal") << 0 << 1 << false;
    QTest::newRow("controller, external") << 0 << 2 << false;
}

void TestBarometerReading::applies() {
    QFETCH(int, device);
    QFETCH(int, address);
    QFETCH(bool, applies);
    const std::unique_ptr<IModDeviceType> type = CreateDeviceType(device);
    QCOMPARE(TBarometerReading::Applies(type.get(), std::uint8_t(address)), applies);
    // No device type chosen yet counts as not applicable, without a crash.
    QVERIFY(!TBarometerReading::Applies(nullptr, 2));
}

void TestBarometerReading::reading_data() {
    QTest::addColumn<TSimScenario>("scenario");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<double>("kPa");

    QTest::newRow("in kPa") << Line([](TSimModuleSpec&) {}) << true << 99.62;
    // The reply carries about 747.2 mm Hg for the same 99.62 kPa, so this row fails if the unit
    // code of the reply is ignored.
    QTest::newRow("in mm Hg, converted") << Line([](TSimModuleSpec& m) {
        TSimRangeSpec mmHg;
        mmHg.UnitsCode = 8;
        mmHg.Lrv = 450.0f;
        mmHg.Urv = 825.0f;
        m.Ranges = {mmHg};
    }) << true << 99.62;
    QTest::newRow("unreliable") << Line([](TSimModuleSpec& m) { m.Unreliable = true; }) << false
                                << 0.0;
    QTest::newRow("faulty") << Line([](TSimModuleSpec& m) { m.Faulty = true; }) << false << 0.0;
    // One starting reading is enough, since the whole exchange consists of a single reading and is
    // not repeated.
    QTest::newRow("starting") << Line([](TSimModuleSpec& m) { m.StartingReadingsAtStart = 1; })
                              << false << 0.0;
    QTest::newRow("no barometric module") << Line(nullptr) << false << 0.0;
    TSimScenario refused = Line([](TSimModuleSpec&) {});
    TSimFault refuse;
    refuse.Kind = TSimFaultKind::Refuse;
    // The fault is tied to address 3, so it hits the barometric module and would leave the gauge
    // at 2 alone.
    refuse.Address = 3;
    refuse.Code = 64;
    refused.Faults = {refuse};
    QTest::newRow("refused") << refused << false << 0.0;
    TSimScenario damaged = Line([](TSimModuleSpec&) {});
    TSimFault bad;
    bad.Kind = TSimFaultKind::BadCheckByte;
    bad.Address = 3;
    damaged.Faults = {bad};
    QTest::newRow("damaged reply") << damaged << false << 0.0;
}

void TestBarometerReading::reading() {
    QFETCH(TSimScenario, scenario);
    QFETCH(bool, sound);
    QFETCH(double, kPa);
    // The harness is set up for the gauge at 2, yet the request has to go to 3: the reading brings
    // its own address.
    TProcessHarness h(scenario, 2);
    std::vector<int> requests;
    LogPressureReadings(*h.Line, requests);
    QVERIFY(h.Comm.Open());

    TBarometerReading reading;
    int calls = 0;
    TBarometerReading::TResult got;
    // Start only sends the command. Running stays true until Settle lets the reply, or its
    // failure, come through, and the callback then fires once in both cases.
    QVERIFY(reading.Start(&h.Comm, h.Transaction(), [&](const TBarometerReading::TResult& r) {
        ++calls;
        got = r;
    }));
    QVERIFY(reading.Running());
    QVERIFY(h.Settle());
    QVERIFY(!reading.Running());
    QCOMPARE(calls, 1);
    QCOMPARE(got.Sound, sound);
    // The tolerance of 0.005 kPa absorbs float rounding and the unit conversion. For an unsound
    // result the pressure is left unchecked, as callers have to look at Sound first.
    if (sound)
        QVERIFY2(std::fabs(got.PressureKPa - kPa) < 0.005,
                 qPrintable(QString::number(got.PressureKPa)));
    // One reading at the barometric module's place, nothing else (the damaged reply included).
    QCOMPARE(requests, std::vector<int>{3});
    // The line stays as it was: open, for the connected module's next command.
    QVERIFY(h.Comm.IsOpen());
}

void TestBarometerReading::judgeRefusesWhatIsNoPressure_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("unit");
    QTest::addColumn<float>("pressure");
    QTest::addColumn<bool>("sound");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("sound") << int(trOk) << 0 << 0 << 0 << 101.3f << true;
    // Only some status bits spoil a reading. Bit 0x01 is not one of them, so the value is still
    // accepted.
    QTest::newRow("status bits the reading does not depend on")
        << int(trOk) << 0 << 0x01 << 0 << 101.3f << true;
    // The refused rows from here to the unknown unit keep a plausible 101.3, which proves that the
    // result code or unit decides and not the number.
    QTest::newRow("no reply") << int(trNoReply) << 255 << 0 << 0 << 101.3f << false;
    QTest::newRow("refused") << int(trDeviceError) << 6 << 0 << 0 << 101.3f << false;
    QTest::newRow("short data") << int(trBadReplyData) << 0 << 0 << 0 << 101.3f << false;
    QTest::newRow("unknown unit") << int(trOk) << 0 << 0 << 10 << 101.3f << false;
    QTest::newRow("not a number") << int(trOk) << 0 << 0 << 0 << nan << false;
    QTest::newRow("infinite") << int(trOk) << 0 << 0 << 0 << inf << false;
    // 3.0e38 is a finite float, but unit 1 is MPa and the conversion multiplies by 1000. 3.0e41 no
    // longer fits a float, so finiteness must also hold after the conversion.
    QTest::newRow("beyond a float in kPa") << int(trOk) << 0 << 0 << 1 << 3.0e38f << false;
}

void TestBarometerReading::judgeRefusesWhatIsNoPressure() {
    QFETCH(int, result);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(int, unit);
    QFETCH(float, pressure);
    QFETCH(bool, sound);
    // Judge needs no line: it works from the fields of a finished command, which are filled in by
    // hand here. That reaches replies the simulated module would not produce.
    TModCmd1_ReadPressure command;
    command.Result = TTransactionResult(result);
    command.ResponseCode = std::uint8_t(code);
    command.DeviceStatus = std::uint8_t(status);
    command.UnitsCode = std::uint8_t(unit);
    command.Pressure = pressure;
    const TBarometerReading::TResult judged = TBarometerReading::Judge(command);
    QCOMPARE(judged.Sound, sound);
    // A value already in kPa must pass unchanged, hence the exact comparison with the float
    // widened to double.
    if (sound)
        QCOMPARE(judged.PressureKPa, double(pressure));
}

void TestBarometerReading::neverASecondCommand() {
    TProcessHarness h(Line([](TSimModuleSpec&) {}), 2);
    std::vector<int> requests;
    LogPressureReadings(*h.Line, requests);
    TBarometerReading first, second;
    int calls = 0;
    // Both readings share this counter, so it also shows that a refused Start never calls back.
    const auto count = [&calls](const TBarometerReading::TResult&) { ++calls; };

    // A closed line is not opened for it: the reading is a by-product of a connection.
    QVERIFY(!first.Start(&h.Comm, h.Transaction(), count));
    QVERIFY(!h.Comm.IsOpen());
    QVERIFY(!first.Start(nullptr, h.Transaction(), count));
    QVERIFY(h.Comm.Open());
    // The line is open by now, so the missing transaction is the sole reason left for refusing.
    QVERIFY(!first.Start(&h.Comm, nullptr, count));

    // While one command is outstanding, neither another reading nor a repeat is sent.
    QVERIFY(first.Start(&h.Comm, h.Transaction(), count));
    // The second object has nothing running of its own. It must refuse because the line is busy,
    // which its own state cannot tell it.
    QVERIFY(!second.Start(&h.Comm, h.Transaction(), count));
    QVERIFY(!first.Start(&h.Comm, h.Transaction(), count));
    QVERIFY(h.Settle());
    QCOMPARE(calls, 1);
    QCOMPARE(requests, std::vector<int>{3});

    // Once the line is free again, the next one goes.
    QVERIFY(second.Start(&h.Comm, h.Transaction(), count));
    QVERIFY(h.Settle());
    QCOMPARE(calls, 2);
    QCOMPARE(requests, (std::vector<int>{3, 3}));
}

QTEST_GUILESS_MAIN(TestBarometerReading)
#include "tst_barometerreading.moc"
