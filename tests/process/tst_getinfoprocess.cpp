// The information reading over the simulated line: command order, progress, every key, check
// byte failures, stop and failure paths.

#include "module/ModuleData.h"
#include "process/GetInfoProcess.h"
#include "props/GeneralError.h"
#include "support/ProcessHarness.h"

#include <QtTest>

namespace {

// A -04 module at address 2 with two ranges and known contents.
TSimModuleSpec TwoRangeModule() {
    // Tests take this by value and alter their own copy, as checksumFailures does with
    // CorruptCells, so a value changed here moves the expected texts in several tests at once.
    TSimModuleSpec m;
    m.Address = 2;
    m.Serial = "Д0412"; // Cyrillic: Windows-1251 on the line
    m.TypeCode = 1;
    m.HardwareMajor = 2;
    m.HardwareMinor = 5;
    m.FirmwareMajor = 1;
    m.FirmwareMinor = 3;
    m.Accuracy = 0.25f;
    // The store keeps this as decimal text, so storesEveryKey expects "32" for 0x20.
    m.DevType = 0x20;
    m.AccuracyUnits = 0;
    m.Name = "МД-04";
    m.TemperatureClass = "C3";
    // Order is seconds, minutes, hours, day, month, two-digit year: these six read back as ss 5,
    // mm 4, hh 3, DD 3, MM 7, YY 19.
    m.CalibrationTime = {5, 4, 3, 3, 7, 19};
    m.OverloadCount = 12;
    // A negative count shows that the sign survives the line and the store: the expected text is
    // "-1".
    m.CalibratorOverloadCount = -1;
    m.CalibratorOverloadTime = {1, 2, 3, 4, 5, 20};
    TSimRangeSpec r0;
    r0.UnitsCode = 0;
    r0.Urv = 100.0f;
    r0.Lrv = -100.0f;
    r0.Zero = 0.5f;
    r0.Gain = 1.25f;
    r0.FactoryZero = 0.25f;
    r0.FactoryGain = 1.0f;
    r0.UserCorrectionCount = 3;
    r0.UserCorrectionTime = {10, 20, 8, 15, 12, 26};
    // The second range starts as a copy, so its zero, gains and correction time equal those of the
    // first; a test that must tell the ranges apart has to use the fields changed below.
    TSimRangeSpec r1 = r0;
    r1.UnitsCode = 1;
    r1.Urv = 2.5f;
    r1.Lrv = 0.0f;
    r1.UserCorrectionCount = 0;
    m.Ranges = {r0, r1};
    m.CurrentRange = 1;
    return m;
}

// One request as the simulator saw it. A field the command does not carry stays -1, on the
// expected side too, so TRead{0} matches an identification request that has neither page nor
// address.
struct TRead {
    int Command;
    int Page = -1;
    int Address = -1;
    int Length = -1;
    bool operator==(const TRead& o) const {
        return Command == o.Command && Page == o.Page && Address == o.Address && Length == o.Length;
    }
};

struct TReport {
    int Event;
    int Percent; // -1: none
};

// Joins the process under test to a simulated line and records both sides: the requests that reach
// the simulator and the reports handed to the callback. Tests call Start(), let the harness
// settle, then compare the two lists and the store.
class TInfoRun {
public:
    // H has to be built before Info, which takes the address of its store; the declaration order
    // of the members ensures that. The log callback can push into Requests because all members
    // exist once the constructor body runs.
    explicit TInfoRun(const TSimScenario& scenario) : H(scenario, 2), Info(&H.Store) {
        H.WithSimulator([this](TSimulator& sim) {
            sim.SetFrameLog([this](TSimDirection d, const std::vector<std::uint8_t>& f) {
                // Replies are left out of the list. The size check also covers f[4], the highest
                // index that the command 14 branch reads.
                if (d != TSimDirection::Request || f.size() < 5)
                    return;
                TRead r{f[2]};
                // The command is byte 2; for 140 the page, address and length follow in bytes 4 to
                // 6. A shorter 140 frame is still recorded, but with -1 in these fields, so it
                // cannot match an expected read.
                if (f[2] == 140 && f.size() >= 8) {
                    r.Page = f[4];
                    r.Address = f[5];
                    r.Length = f[6];
                } else if (f[2] == 14) {
                    r.Page = f[4]; // the range index
                }
                Requests.push_back(r);
            });
        });
    }
    void Start() {
        // Address 2 has to agree with the Address in TwoRangeModule(), or the simulated module
        // would not be the one asked.
        Info.Start(2, &H.Comm, H.Transaction(),
                   [this](TGetInfoProcess& p, TProcessEvent e, const int* percent) {
                       // Running() is sampled inside the callback, because reading it after the
                       // run could not show whether the process had already ended when it sent its
                       // last report.
                       RunningAtReport.push_back(p.Running());
                       // A null percent becomes -1, which keeps "no progress given" apart from a
                       // real 0 %.
                       Reports.push_back({int(e), percent ? *percent : -1});
                       if (OnReport)
                           OnReport(p);
                   });
    }
    // A missing key gives the marker "<absent>", so a test can tell it from a key that holds an
    // empty text.
    std::string Text(const std::string& key) {
        const std::string* v = H.Store.GetString(key);
        return v ? *v : std::string("<absent>");
    }

    // Declared ahead of Info, so the store and the communicator that Info points to are built
    // earlier and destroyed later than Info.
    TProcessHarness H;
    TGetInfoProcess Info;
    std::vector<TRead> Requests;
    std::vector<TReport> Reports;
    std::vector<bool> RunningAtReport;
    // Called after the report has been appended, so a handler can count on Reports.size()
    // including the current one; stopDuringGeneralCells depends on this.
    std::function<void(TGetInfoProcess&)> OnReport;
};

TSimScenario WithModule(const TSimModuleSpec& m) {
    TSimScenario s;
    s.Modules = {m};
    return s;
}

} // namespace

// QTest calls the slots one by one, and a slot ending in _data feeds the rows of its namesake.
// Every test builds its own run or harness, so none relies on what an earlier one left behind.
class TestGetInfoProcess : public QObject {
    Q_OBJECT

private slots:
    void twoRangeModuleReadsInOrder();
    void storesEveryKey();
    void checksumFailures();
    void coefficientsKeepTheirBits();
    void zeroRanges();
    void stopDuringGeneralCells();
    void failureOnFirstCommand_data();
    void failureOnFirstCommand();
    void portThatDoesNotOpen();
    void startWhileRunningAndDisconnect();
    void missingCollaborators();
};

void TestGetInfoProcess::twoRangeModuleReadsInOrder() {
    TInfoRun run(WithModule(TwoRangeModule()));
    run.Start();
    QVERIFY(run.H.Settle());

    // The list is built in line order: identification first, then the general cells of page 7 in
    // table order, then six requests for each range.
    std::vector<TRead> expected{{0}};
    for (const TModuleCell& c : kGeneralCells)
        expected.push_back({140, 7, c.Address, c.ReadLength()});
    // Range index 1 is read before 0. For each, command 14 comes first, then four coefficient
    // cells, then the nine-byte correction record; cells 144 and 165 take 5 bytes, the other two
    // coefficients 4.
    for (int range : {1, 0}) {
        expected.push_back({14, range});
        for (int address : {120, 124, 144, 165})
            expected.push_back({140, range, address, (address == 144 || address == 165) ? 5 : 4});
        expected.push_back({140, range, 156, 9});
    }
    // A literal on purpose: 1 identification + 13 general cells + 2 ranges × 6 = 26. If
    // kGeneralCells grows, this line fails first, and the percentages below must be worked out
    // again.
    QCOMPARE(expected.size(), std::size_t(26));
    QCOMPARE(run.Requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(run.Requests[i] == expected[i], qPrintable(QString("request %1").arg(i)));
    // The lengths the general cells ask for: 5 for the two protected overload counters.
    QCOMPARE(run.Requests[12].Length, 5);
    // Request 0 is the identification, so 12 and 13 are the last two of the 13 general cells.
    QCOMPARE(run.Requests[13].Length, 5);

    // Event 1 at 0 %, then one report per reply with count × 100 ÷ 26, the last as event 2.
    QCOMPARE(run.Reports.size(), std::size_t(27));
    QCOMPARE(run.Reports.front().Event, int(evStart));
    QCOMPARE(run.Reports.front().Percent, 0);
    // Integer division drops the fraction: reply 1 gives 100 / 26 = 3, and reply 25 gives 2500 /
    // 26 = 96, so 100 appears only with the final event.
    for (int n = 1; n <= 25; ++n) {
        QCOMPARE(run.Reports[std::size_t(n)].Event, int(evContinue));
        QCOMPARE(run.Reports[std::size_t(n)].Percent, n * 100 / 26);
    }
    QCOMPARE(run.Reports[1].Percent, 3);
    QCOMPARE(run.Reports[2].Percent, 7);
    QCOMPARE(run.Reports[3].Percent, 11);
    QCOMPARE(run.Reports.back().Event, int(evDone));
    QCOMPARE(run.Reports.back().Percent, 100);
    // The process must have cleared its running state before it sends the last report, so a
    // handler may act on the end at once.
    QCOMPARE(run.RunningAtReport.back(), false);
    QCOMPARE(int(run.Info.ErrorCode()), int(TGetInfoProcess::ecDone));
    QVERIFY(run.H.Comm.IsOpen()); // connected: the port stays open
}

void TestGetInfoProcess::storesEveryKey() {
    TInfoRun run(WithModule(TwoRangeModule()));
    run.Start();
    QVERIFY(run.H.Settle());
    // Range keys count from 1 while pages count from 0: Module.Range1 holds r0 and Module.Range2
    // holds r1. Floats are stored with six decimals and an exponent, so 0.25 becomes
    // "2.500000e-01".
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Module.GeneralInfo:Serial", "Д0412"},
        {"Module.GeneralInfo:RangeNumber", "2"},
        {"Module.GeneralInfo:ModType", "1"},
        {"Module.GeneralInfo:HardRev_Major", "2"},
        {"Module.GeneralInfo:HardRev_Minor", "5"},
        {"Module.GeneralInfo:SoftRev_Major", "1"},
        {"Module.GeneralInfo:SoftRev_Minor", "3"},
        {"Module.GeneralInfo:Accuracy", "2.500000e-01"},
        {"Module.GeneralInfo:DevType", "32"},
        {"Module.GeneralInfo:Name", "МД-04"},
        {"Module.GeneralInfo:CalibrationTimeDate_ss", "5"},
        {"Module.GeneralInfo:CalibrationTimeDate_mm", "4"},
        {"Module.GeneralInfo:CalibrationTimeDate_hh", "3"},
        {"Module.GeneralInfo:CalibrationTimeDate_DD", "3"},
        {"Module.GeneralInfo:CalibrationTimeDate_MM", "7"},
        {"Module.GeneralInfo:CalibrationTimeDate_YY", "19"},
        {"Module.GeneralInfo:CalibratorOverCnt", "-1"},
        {"Module.GeneralInfo:CalibratorOverTimeDate_YY", "20"},
        {"Module.GeneralInfo:CurrRangeIndex", "1"},
        {"Module.GeneralInfo:TemperatureClass", "C3"},
        {"Module.GeneralInfo:ModuleOverCntCopy1", "12"},
        {"Module.GeneralInfo:ModuleOverCntCopy1_ValidFlag", "1"},
        {"Module.GeneralInfo:ModuleOverCntCopy2", "12"},
        {"Module.GeneralInfo:ModuleOverCntCopy2_ValidFlag", "1"},
        {"Module.Range1:RangeUnits", "0"},
        {"Module.Range1:RangeUrv", "1.000000e+02"},
        {"Module.Range1:RangeLrv", "-1.000000e+02"},
        {"Module.Range1:Zero", "5.000000e-01"},
        {"Module.Range1:Gain", "1.250000e+00"},
        {"Module.Range1:FactoryGain", "1.000000e+00"},
        {"Module.Range1:FactoryGain_ValidFlag", "1"},
        {"Module.Range1:FactoryZero", "2.500000e-01"},
        {"Module.Range1:FactoryZero_ValidFlag", "1"},
        {"Module.Range1:UserCalibrationCount", "3"},
        {"Module.Range1:UserCalibrationTimeDate_ss", "10"},
        {"Module.Range1:UserCalibrationTimeDate_YY", "26"},
        {"Module.Range1:UserCalibrationInfo_ValidFlag", "1"},
        {"Module.Range2:RangeUnits", "1"},
        {"Module.Range2:RangeUrv", "2.500000e+00"},
        {"Module.Range2:UserCalibrationCount", "0"},
    };
    for (const auto& [key, value] : expected)
        QCOMPARE(run.Text(key), value);
}

void TestGetInfoProcess::checksumFailures() {
    TSimModuleSpec m = TwoRangeModule();
    // Range 1 is page 0: its factory gain and its correction record; one overload copy.
    m.CorruptCells = {{0, 144}, {0, 156}, {7, 80}};
    TInfoRun run(WithModule(m));
    run.Start();
    QVERIFY(run.H.Settle());
    QCOMPARE(int(run.Info.ErrorCode()), int(TGetInfoProcess::ecDone)); // the reading goes on
    // The real factory gain is also 1, so the form of the text matters: "1.0" is the substitute
    // for a failed cell, while a cell that was read gives "1.000000e+00".
    QCOMPARE(run.Text("Module.Range1:FactoryGain"), std::string("1.0"));
    QCOMPARE(run.Text("Module.Range1:FactoryGain_ValidFlag"), std::string("0"));
    QCOMPARE(run.Text("Module.Range1:FactoryZero_ValidFlag"), std::string("1"));
    // The module holds count 3 and a non-zero time, so the zeros here and below prove that the
    // whole record was replaced, not just flagged.
    QCOMPARE(run.Text("Module.Range1:UserCalibrationCount"), std::string("0"));
    for (const char* suffix : {"_ss", "_mm", "_hh", "_DD", "_MM", "_YY"})
        QCOMPARE(run.Text(std::string("Module.Range1:UserCalibrationTimeDate") + suffix),
                 std::string("0"));
    QCOMPARE(run.Text("Module.Range1:UserCalibrationInfo_ValidFlag"), std::string("0"));
    // Same cell address on page 1, which was not corrupted: a failed check byte must affect its
    // own page only.
    QCOMPARE(run.Text("Module.Range2:FactoryGain_ValidFlag"), std::string("1"));
    QCOMPARE(run.Text("Module.GeneralInfo:ModuleOverCntCopy1"), std::string("0"));
    QCOMPARE(run.Text("Module.GeneralInfo:ModuleOverCntCopy1_ValidFlag"), std::string("0"));
    // The second overload copy keeps its 12, so one bad copy does not spoil the other.
    QCOMPARE(run.Text("Module.GeneralInfo:ModuleOverCntCopy2"), std::string("12"));
}

// A coefficient whose seven-digit text gives another float keeps its exact bits beside the
// text; a cell that failed its check byte keeps none.
void TestGetInfoProcess::coefficientsKeepTheirBits() {
    TSimModuleSpec m = TwoRangeModule();
    // The neighbour of 1 in float. Its stored text is "1.000000e+00", which reads back as exactly
    // 1, so the difference survives only in the _Bits key.
    m.Ranges[0].Gain = 1.00000012f;        // 0x3F800001
    m.Ranges[0].FactoryGain = 0.99999994f; // 0x3F7FFFFF
    m.Ranges[0].Zero = 1.23456788f;        // 0x3F9E0652
    // The text "-1.000000e-01" taken as a double is not the value that -0.1f widens to, and the
    // bits are expected for this cell as well.
    m.Ranges[1].FactoryZero = -0.1f;       // 0xBDCCCCCD
    m.CorruptCells = {{1, 144}};           // range 2's factory slope
    TInfoRun run(WithModule(m));
    run.Start();
    QVERIFY(run.H.Settle());
    QCOMPARE(int(run.Info.ErrorCode()), int(TGetInfoProcess::ecDone));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Module.Range1:Gain", "1.000000e+00"},
        {"Module.Range1:Gain_Bits", "0x3F800001"},
        {"Module.Range1:FactoryGain", "9.999999e-01"},
        {"Module.Range1:FactoryGain_Bits", "0x3F7FFFFF"},
        {"Module.Range1:Zero", "1.234568e+00"},
        {"Module.Range1:Zero_Bits", "0x3F9E0652"},
        {"Module.Range2:FactoryZero", "-1.000000e-01"},
        {"Module.Range2:FactoryZero_Bits", "0xBDCCCCCD"},
        {"Module.Range2:FactoryGain", "1.0"},
        {"Module.Range2:FactoryGain_ValidFlag", "0"},
        {"Module.Range2:FactoryGain_Bits", "<absent>"},
    };
    for (const auto& [key, value] : expected)
        QCOMPARE(run.Text(key), value);
    QCOMPARE(run.H.Store.GetExactFloat("Module.Range1:Gain"), 1.00000012f);
    // QCOMPARE on floating-point numbers is fuzzy and would accept 1.0 on the line above; this
    // exact inequality is what proves the last bit was kept.
    QVERIFY(run.H.Store.GetExactFloat("Module.Range1:Gain") != 1.0f);
}

void TestGetInfoProcess::zeroRanges() {
    TSimModuleSpec m = TwoRangeModule();
    m.Ranges.clear();
    // With no ranges left, index 1 from TwoRangeModule() would point past the list.
    m.CurrentRange = 0;
    TInfoRun run(WithModule(m));
    run.Start();
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Requests.size(), std::size_t(14)); // identification and the general cells
    QCOMPARE(run.Reports.back().Event, int(evDone));
    // The total has to follow the number of ranges: 14 × 100 / 14 = 100, whereas a fixed 26 would
    // end at 53.
    QCOMPARE(run.Reports.back().Percent, 100);
    QCOMPARE(run.Text("Module.GeneralInfo:RangeNumber"), std::string("0"));
}

void TestGetInfoProcess::stopDuringGeneralCells() {
    TInfoRun run(WithModule(TwoRangeModule()));
    // The third report (the first general cell stored) comes with the second cell's read
    // outstanding.
    run.OnReport = [&run](TGetInfoProcess& p) {
        // Report 1 is the start, report 2 the identification reply, report 3 the first general
        // cell.
        if (run.Reports.size() == 3)
            p.RequestStop();
    };
    run.Start();
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Reports.back().Event, int(evStop));
    // Its reply arrived but was not stored: 2 replies (info and one cell) of 26.
    QCOMPARE(run.Reports.back().Percent, 2 * 100 / 26);
    // The second cell's request was already on the line when the stop was asked for, so three
    // requests were sent although two replies count.
    QCOMPARE(run.Requests.size(), std::size_t(3));
    QCOMPARE(run.Text("Module.GeneralInfo:DevType"), std::string("32"));
    QCOMPARE(run.Text("Module.GeneralInfo:Name"), std::string("<absent>"));
    QVERIFY(!run.Info.Running());
    // A stopped reading closes the port, unlike a finished one, which leaves it open.
    QVERIFY(!run.H.Comm.IsOpen());
}

void TestGetInfoProcess::failureOnFirstCommand_data() {
    // The code column matters for the refused row; the other rows pass 0. Silence must be told
    // apart from a damaged or misaddressed reply, which share one error code.
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("silence") << int(TSimFaultKind::Silence) << 0 << int(TGetInfoProcess::ecNoReply);
    QTest::newRow("bad check byte")
        << int(TSimFaultKind::BadCheckByte) << 0 << int(TGetInfoProcess::ecCommError);
    QTest::newRow("other address")
        << int(TSimFaultKind::WrongAddress) << 0 << int(TGetInfoProcess::ecCommError);
    QTest::newRow("refused") << int(TSimFaultKind::Refuse) << 6 << int(TGetInfoProcess::ecRefused);
}

void TestGetInfoProcess::failureOnFirstCommand() {
    QFETCH(int, faultKind);
    QFETCH(int, code);
    TSimScenario s = WithModule(TwoRangeModule());
    TSimFault f;
    f.Kind = TSimFaultKind(faultKind);
    f.Command = 0;
    f.Code = std::uint8_t(code);
    s.Faults = {f};
    TInfoRun run(s);
    run.Start();
    QVERIFY(run.H.Settle());
    // Just the start and the failure: no reply was accepted, so the percentage is still 0.
    QCOMPARE(run.Reports.size(), std::size_t(2));
    QCOMPARE(run.Reports.back().Event, int(evFail));
    QCOMPARE(run.Reports.back().Percent, 0);
    QCOMPARE(run.RunningAtReport.back(), false);
    QTEST(int(run.Info.ErrorCode()), "errorCode");
    QVERIFY(!run.H.Comm.IsOpen());
}

void TestGetInfoProcess::portThatDoesNotOpen() {
    TInfoRun run(WithModule(TwoRangeModule()));
    run.H.Comm.SetPortName("/dev/baroskan-no-such-port");
    run.Start();
    // No settling is needed: the open is tried inside Start(), which sends a single failure report
    // without a percentage and no start event before it.
    QCOMPARE(run.Reports.size(), std::size_t(1));
    QCOMPARE(run.Reports[0].Event, int(evFail));
    QCOMPARE(run.Reports[0].Percent, -1);
    QCOMPARE(int(run.Info.ErrorCode()), int(TGetInfoProcess::ecPortNotOpened));
    QVERIFY(!run.Info.Running());
    QVERIFY(!run.H.Store.IsSet("Module.GeneralInfo:Serial"));
}

void TestGetInfoProcess::startWhileRunningAndDisconnect() {
    TInfoRun run(WithModule(TwoRangeModule()));
    run.Start();
    run.Start(); // ignored
    QVERIFY(run.H.Settle());
    // A second reading started alongside the first would have raised this count above 26.
    QCOMPARE(run.Requests.size(), std::size_t(26));
    run.Info.Disconnect();
    QVERIFY(!run.H.Comm.IsOpen());
    QCOMPARE(run.Reports.back().Event, int(evDisconnected));
    QCOMPARE(run.Reports.back().Percent, -1);
    // A second connection rewrites every key from the start.
    run.Requests.clear();
    run.Start();
    QVERIFY(run.H.Settle());
    QCOMPARE(run.Requests.size(), std::size_t(26));
}

void TestGetInfoProcess::missingCollaborators() {
    // Returns the exception's text, or an empty string when nothing was thrown, so a missing check
    // shows up as a failed comparison.
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EGeneralError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QCOMPARE(message([] { TGetInfoProcess p(nullptr); }),
             QString("Не инициализирован объект менеджера данных для процесса."));
    // An empty scenario is enough, since the calls below throw before anything is exchanged.
    TProcessHarness h(TSimScenario{}, 2);
    TGetInfoProcess p(&h.Store);
    QCOMPARE(message([&] { p.Start(2, nullptr, h.Transaction(), nullptr); }),
             QString("Не инициализирован объект коммуникатора COM-порта."));
    QCOMPARE(message([&] { p.Start(2, &h.Comm, nullptr, nullptr); }),
             QString("Не инициализирован объект транзакции."));
    // The Start() just above was given a communicator but threw over the transaction; Disconnect()
    // still finds none, so a rejected Start() keeps nothing.
    QCOMPARE(message([&] { p.Disconnect(); }),
             QString("Не инициализирован объект коммуникатора COM-порта."));
}

QTEST_GUILESS_MAIN(TestGetInfoProcess)
#include "tst_getinfoprocess.moc"
