// Every command of the module, over a pseudo-terminal served by baroskan-sim, through the real
// serial port and worker thread, in both framings; and each injected fault's result code.

#include "comm/RSCommBase.h"
#include "module/DeviceTypes.h"
#include "module/ModuleCommands.h"
#include "process/ModuleDataDefaults.h"
#include "sim/SimScenario.h"
#include "support/SimProcess.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtTest>

namespace {

// Each case starts its own simulator process from this JSON, opens the process's path as a serial
// line and sends commands one at a time, waiting for each completion callback before checking
// results. init and cleanup hold the process, TLine holds the device type and the port, and the
// data tables choose what to send and what to expect. Address 2, and address 1 behind the
// controller, have no faults, while address 3 carries them all, each tied to one command. In
// everyCommand the order counts: later reads check what earlier commands wrote, and the reset
// comes last.
const char* LineScenario = R"({
  "name": "line",
  "modules": [
    { "address": 2, "serial": "Л0401", "typeCode": 1, "hardwareMajor": 2, "hardwareMinor": 1,
      "accuracy": 0.25, "devType": "0x20", "name": "Велтон-04", "extendedStatus": "0x1234",
      "ranges": [ { "units": 0, "lrv": -100, "urv": 250 }, { "units": 1, "lrv": 0, "urv": 2.5 } ],
      "pressure": { "level": 0.5 } },
    { "address": 3, "serial": "B3", "devType": "0x20",
      "ranges": [ { "units": 0, "lrv": 0, "urv": 110 } ], "pressure": { "level": 100 } }
  ],
  "controller": { "present": true, "modules": [
    { "address": 1, "serial": "ZKD1", "devType": "0x20", "extendedStatus": "0x0042",
      "ranges": [ { "units": 0, "lrv": 0, "urv": 1000 } ], "pressure": { "level": 0.5 } } ] },
  "faults": [
    { "kind": "silence", "address": 3, "command": 48 },
    { "kind": "badCheckByte", "address": 3, "command": 34 },
    { "kind": "wrongAddress", "address": 3, "command": 35 },
    { "kind": "refuse", "address": 3, "command": 14, "code": 6 },
    { "kind": "splitReply", "address": 3, "command": 0, "pauseMs": 20, "splitAt": 5 },
    { "kind": "splitReply", "address": 3, "command": 1, "pauseMs": 16, "splitAt": 2 },
    { "kind": "garbagePrefix", "address": 3, "command": 140, "garbage": "FF 13" }
  ]
})";


class TLine {
public:
    TLine(const QString& path, int deviceIndex) : FType(CreateDeviceType(deviceIndex)) {
        // The speed comes from the device type itself, so changing the index switches type and
        // speed together.
        ApplyDeviceLineSettings(FComm, *FType, path.toStdString(), FType->DefaultBaudText());
    }
    // Runs one command to its completion; false on a hang.
    bool Run(TModuleCommandBase& command, std::uint8_t address) {
        // Callers fill in the command's own fields before Run, because the address is set and
        // Prepare is called here, just ahead of the send.
        command.Address = address;
        command.Prepare(false);
        bool done = false;
        // A false from RunCommand ends the call at once, without waiting for a callback.
        if (!FComm.RunCommand(&FType->GetTransaction(), &command, [&] { done = true; }))
            return false;
        // True means only that the callback ran. The silence case also gets true here, with
        // trNoReply in Result, so callers check Result separately.
        return WaitFor([&] { return done; });
    }

private:
    // Declared before FComm, so it is destroyed after it: the transaction handed to RunCommand
    // belongs to this object and must outlive the port.
    std::unique_ptr<IModDeviceType> FType;
    TRSCommBase FComm;
};

} // namespace

// Qt Test calls init and cleanup around every data row, not once per function, so the three
// command rows and seven fault rows start ten simulators.
class TestSimLine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyCommand_data();
    void everyCommand();
    void injectedFaults_data();
    void injectedFaults();

private:
    std::unique_ptr<TSimProcess> FSimProcess;
};

// A fresh line for every case: the modules keep what a case wrote to them.
void TestSimLine::init() {
    FSimProcess = std::make_unique<TSimProcess>();
    // A failure here skips the test function for this row, and the message carries what the
    // simulator wrote as its error.
    QVERIFY2(FSimProcess->Start(LineScenario), qPrintable(FSimProcess->ErrorOutput()));
}

void TestSimLine::cleanup() { FSimProcess.reset(); }

void TestSimLine::everyCommand_data() {
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("extendedStatus");
    // The first number is the index for CreateDeviceType, the second the address. Both direct rows
    // reach the module at address 2, so they expect the same serial and status.
    QTest::newRow("direct -04") << 2 << 2 << "Л0401" << 0x1234;
    QTest::newRow("direct -02") << 1 << 2 << "Л0401" << 0x1234;
    QTest::newRow("through the controller") << 0 << 1 << "ZKD1" << 0x0042;
}

void TestSimLine::everyCommand() {
    QFETCH(int, device);
    QFETCH(int, address);
    QFETCH(QString, serial);
    TLine line(FSimProcess->Path(), device);
    const auto a = std::uint8_t(address);

    TModCmd0_ReadInfo info;
    QVERIFY(line.Run(info, a));
    QCOMPARE(int(info.Result), int(trOk));
    QCOMPARE(QString::fromStdString(info.Serial), serial);

    // The module at address 2 also has a range in units 1, so index 0 is made active before the
    // read that expects units code 0.
    TModCmd35_SetActiveRange setRange;
    setRange.RangeIndex = 0;
    QVERIFY(line.Run(setRange, a));
    QCOMPARE(int(setRange.Result), int(trOk));

    TModCmd1_ReadPressure pressure;
    QVERIFY(line.Run(pressure, a));
    QCOMPARE(int(pressure.Result), int(trOk));
    QCOMPARE(int(pressure.UnitsCode), 0);
    QCOMPARE(pressure.Pressure, 0.5f);

    TModCmd14_ReadRangeInfo range;
    range.RangeIndex = 0;
    QVERIFY(line.Run(range, a));
    QCOMPARE(int(range.Result), int(trOk));
    QCOMPARE(int(range.RangeIndex), 0);
    // Checked only for sign, since the upper value differs by row: 250 at address 2, 1000 behind
    // the controller.
    QVERIFY(range.RangeUrv > 0.0f);

    TModCmd34_SetPressureAveraging averaging;
    averaging.Averaging = 1000;
    QVERIFY(line.Run(averaging, a));
    QCOMPARE(int(averaging.Result), int(trOk));

    TModCmd43_SetOffset zero;
    zero.RefPressure = 0.0f;
    QVERIFY(line.Run(zero, a));
    QCOMPARE(int(zero.Result), int(trOk));

    TModCmd48_ReadAddStatus addStatus;
    QVERIFY(line.Run(addStatus, a));
    QCOMPARE(int(addStatus.Result), int(trOk));
    // QTEST takes the expected value from the row's column by name, so this column needs no
    // QFETCH.
    QTEST(int(addStatus.AddStatus), "extendedStatus");

    TModCmd140_ReadEeprom read;
    read.Page = 7;
    read.MemAddress = 10;
    read.Length = 1;
    QVERIFY(line.Run(read, a));
    QCOMPARE(int(read.Result), int(trOk));
    // Equal to the devType that the scenario gives both modules used here.
    QCOMPARE(int(read.GetByte(0)), 0x20);

    // The simulated module's own code, not the program's built-in one.
    TModCmd128_UnlockDevice unlock;
    unlock.UnlockCode = SimDefaultUnlockCode;
    QVERIFY(line.Run(unlock, a));
    QCOMPARE(int(unlock.Result), int(trOk));

    TModCmd129_UserCalibration correction;
    correction.OperationId = 1;
    correction.NewCoefficient = 1.001f;
    QVERIFY(line.Run(correction, a));
    QCOMPARE(int(correction.Result), int(trOk));

    TModCmd141_WriteEeprom write;
    // Four bytes from 120 end at 123, so the slope at 124 to 127 keeps the value the correction
    // gave it.
    write.Page = 0;
    write.MemAddress = 120;
    write.SetLength(4);
    write.SetFloat(0, 0.125f);
    QVERIFY(line.Run(write, a));
    QCOMPARE(int(write.Result), int(trOk));

    // The object still holds page 7 from the earlier read, so all three fields are set again.
    // Eight bytes cover 120 to 127: one float at offset 0, the next at 4.
    read.Page = 0;
    read.MemAddress = 120;
    read.Length = 8;
    QVERIFY(line.Run(read, a));
    QCOMPARE(int(read.Result), int(trOk));
    QCOMPARE(read.GetFloat(0), 0.125f);  // the zero offset just written
    QCOMPARE(read.GetFloat(4), 1.001f);  // the slope the correction set

    TModCmd42_ResetDevice reset;
    QVERIFY(line.Run(reset, a));
    QCOMPARE(int(reset.Result), int(trOk));
    QVERIFY(line.Run(pressure, a));
    QCOMPARE(int(pressure.Result), int(trOk));
    QVERIFY(pressure.DeviceStatus & 0x40); // starting after the reset
}

// Rows are matched to faults by command number alone. The refusal expects the scenario's own code
// 6, the split replies 0, and the replies that are lost or rejected 255.
void TestSimLine::injectedFaults_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("responseCode");
    QTest::newRow("silence") << 48 << int(trNoReply) << 255;
    QTest::newRow("bad check byte") << 34 << int(trBadCheckByte) << 255;
    QTest::newRow("reply from another address") << 35 << int(trBadFrame) << 255;
    QTest::newRow("refusal") << 14 << int(trDeviceError) << 6;
    QTest::newRow("two bursts 20 ms apart") << 0 << int(trOk) << 0;
    QTest::newRow("cut within the header, 16 ms apart") << 1 << int(trOk) << 0;
    QTest::newRow("garbage before the reply") << 140 << int(trBadFrame) << 255;
}

void TestSimLine::injectedFaults() {
    QFETCH(int, command);
    TLine line(FSimProcess->Path(), 2);
    std::unique_ptr<TModuleCommandBase> cmd;
    switch (command) {
    case 0:
        cmd = std::make_unique<TModCmd0_ReadInfo>();
        break;
    case 1:
        cmd = std::make_unique<TModCmd1_ReadPressure>();
        break;
    case 14:
        cmd = std::make_unique<TModCmd14_ReadRangeInfo>();
        break;
    case 34:
        cmd = std::make_unique<TModCmd34_SetPressureAveraging>();
        break;
    case 35:
        cmd = std::make_unique<TModCmd35_SetActiveRange>();
        break;
    case 48:
        cmd = std::make_unique<TModCmd48_ReadAddStatus>();
        break;
    // Handles 140, but also any number without a case, so a new row needs its own case above.
    default: {
        auto read = std::make_unique<TModCmd140_ReadEeprom>();
        read->Page = 7;
        read->MemAddress = 10;
        read->Length = 1;
        cmd = std::move(read);
    }
    }
    QVERIFY(line.Run(*cmd, 3));
    QTEST(int(cmd->Result), "result");
    QTEST(int(cmd->ResponseCode), "responseCode");
    // A result of trOk alone would not show that the two bursts were joined correctly; the serial
    // does. The cast holds because case 0 created exactly this type.
    if (command == 0)
        QCOMPARE(static_cast<TModCmd0_ReadInfo&>(*cmd).Serial, std::string("B3"));
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "tst_simline.moc"
