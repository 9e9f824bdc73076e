// The device search over the simulated line, for each device type.

#include "comm/RSCommBase.h"
#include "process/TestConnectProcess.h"
#include "props/GeneralError.h"
#include "resources/StringTable.h"
#include "support/ProcessHarness.h"

#include <QtTest>

namespace {

// Gives a simulated module one default range, which is enough for these tests; they differ only in
// address and serial number.
TSimModuleSpec Module(std::uint8_t address, const char* serial) {
    TSimModuleSpec m;
    m.Address = address;
    m.Serial = serial;
    m.DevType = 0x20;
    m.Ranges = {TSimRangeSpec{}};
    return m;
}

// The request frames the line received, as (module address, command) pairs.
struct TRequestLog {
    std::vector<std::pair<int, int>> Requests;
    // The callback holds a pointer to this log, so the log must stay where it is for as long as
    // frames arrive. Attach it before the search starts, or the first requests are missed.
    void Attach(TProcessHarness& h) {
        h.WithSimulator([this](TSimulator& sim) {
            sim.SetFrameLog([this](TSimDirection d, const std::vector<std::uint8_t>& f) {
                // Replies are left out, and so are frames too short for the bytes read below.
                if (d != TSimDirection::Request || f.size() < 4)
                    return;
                // A frame with 0x00 and 0xAC in these places wraps a request for a module, whose
                // address and command then stand at bytes 5 and 6; hence the length of at least 7.
                // Logging the inner pair lets the same expectations serve modules with and without
                // a controller.
                if (f[1] == 0x00 && f[2] == 0xAC && f.size() >= 7)
                    Requests.emplace_back(f[5], f[6]); // through the controller
                else
                    Requests.emplace_back(f[1], f[2]);
            });
        });
    }
};

} // namespace

// Each searching test describes a line in a scenario, builds a harness on it, starts the search
// and calls Settle to let it run to its end. The found list, the events and the logged requests
// are looked at after that.
class TestTestConnectProcess : public QObject {
    Q_OBJECT

private slots:
    void search_data();
    void search();
    void refusalCountsAsFound();
    void badCheckByteIsNotFound();
    void portThatDoesNotOpen();
    void openPortIsUsedAndClosed();
    void missingCollaborators();
};

// Every place is asked for a pressure; a module that answers is asked for its identification
// at once, and the place carries its serial number.
void TestTestConnectProcess::search_data() {
    // Device 0 has its modules behind the controller, while 1 and 2 have them directly on the
    // line.
    QTest::addColumn<int>("device");
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QStringList>("found");
    // With command 1 for the pressure and 0 for the identification, 21 means the pressure at
    // address 2 and 20 its identification. The coding is unambiguous as long as commands stay
    // below 10.
    QTest::addColumn<QList<int>>("requests"); // address * 10 + command, in order

    const QString abs = QString::fromStdString(ResString(1002));
    const QString baro = QString::fromStdString(ResString(1003));
    const QString external = QString::fromStdString(ResString(1000));
    const QString internal = QString::fromStdString(ResString(1001));
    // Address 2 answers 21 and is asked 20 at once, before address 3 gets 31 and then 30. An
    // absent module leaves a single entry, as in the next row, where 21 is followed directly by
    // 31.
    QTest::newRow("-04 both") << 2 << QList<int>{2, 3} << QStringList{abs, baro}
                              << QList<int>{21, 20, 31, 30};
    QTest::newRow("-04 barometric only")
        << 2 << QList<int>{3} << QStringList{baro} << QList<int>{21, 31, 30};
    QTest::newRow("-04 none") << 2 << QList<int>{} << QStringList{} << QList<int>{21, 31};
    QTest::newRow("-02") << 1 << QList<int>{2} << QStringList{external} << QList<int>{21, 20};
    QTest::newRow("-02 absent") << 1 << QList<int>{} << QStringList{} << QList<int>{21};
    QTest::newRow("controller both")
        << 0 << QList<int>{1, 2} << QStringList{internal, external} << QList<int>{11, 10, 21, 20};
    QTest::newRow("controller external only")
        << 0 << QList<int>{2} << QStringList{external} << QList<int>{11, 21, 20};
}

void TestTestConnectProcess::search() {
    QFETCH(int, device);
    QFETCH(QList<int>, present);
    QFETCH(QStringList, found);
    QFETCH(QList<int>, requests);

    TSimScenario scenario;
    for (int address : present) {
        // The serial number depends on the address, for example 0422222 for address 2, so a serial
        // number stored with the wrong place is noticed.
        const std::string serial = "04" + std::to_string(address * 11111);
        if (device == 0)
            scenario.Controller.Modules.push_back(Module(std::uint8_t(address), serial.c_str()));
        else
            scenario.Modules.push_back(Module(std::uint8_t(address), serial.c_str()));
    }
    scenario.Controller.Present = device == 0;
    TProcessHarness h(scenario, device);
    TRequestLog log;
    log.Attach(h);

    TTestConnectProcess search;
    QList<int> events;
    search.Start(h.DeviceType.get(), &h.Comm, h.Transaction(),
                 [&](TTestConnectProcess&, TProcessEvent e) { events << int(e); });
    // Start returns before the search has finished; the exchange goes on in Settle.
    QVERIFY(search.Running());
    // The old entry shows that GetFoundList replaces the contents of the list and does not append
    // to them.
    std::vector<std::string> list{"stale"};
    search.GetFoundList(list);
    QVERIFY(list.empty()); // nothing while running
    QVERIFY(h.Settle());

    // The same two events are expected in every row, because a search that finds nothing still
    // ends normally.
    QCOMPARE(events, (QList<int>{evStart, evDone}));
    QVERIFY(!search.Running());
    QCOMPARE(int(search.ErrorCode()), int(TTestConnectProcess::ecFinished));
    QVERIFY(!h.Comm.IsOpen());
    search.GetFoundList(list);
    QStringList names;
    for (const auto& n : list)
        names << QString::fromStdString(n);
    QCOMPARE(names, found);
    QList<int> sent;
    for (const auto& [address, command] : log.Requests)
        sent << address * 10 + command;
    QCOMPARE(sent, requests);
    // Each module found with its serial number, the others without one.
    for (const TFoundDevice& candidate : search.Candidates()) {
        const std::string serial =
            candidate.Found ? "04" + std::to_string(candidate.Address * 11111) : std::string();
        QCOMPARE(candidate.Serial, serial);
    }
}

// A refusal is still a reply, so it proves that a module is there. Command 1, the pressure request
// that decides whether a place is found, is the one refused here.
void TestTestConnectProcess::refusalCountsAsFound() {
    TSimScenario scenario;
    scenario.Modules = {Module(2, "A")};
    TSimFault refuse;
    refuse.Kind = TSimFaultKind::Refuse;
    refuse.Command = 1;
    refuse.Code = 64;
    scenario.Faults = {refuse};
    TProcessHarness h(scenario, 1);
    TTestConnectProcess search;
    search.Start(h.DeviceType.get(), &h.Comm, h.Transaction(), nullptr);
    QVERIFY(h.Settle());
    std::vector<std::string> list;
    search.GetFoundList(list);
    QCOMPARE(list.size(), std::size_t(1));
}

void TestTestConnectProcess::badCheckByteIsNotFound() {
    TSimScenario scenario;
    scenario.Modules = {Module(2, "A"), Module(3, "B")};
    TSimFault bad;
    bad.Kind = TSimFaultKind::BadCheckByte;
    // Only address 2 is damaged, so the test also shows that the search goes on to address 3 after
    // a bad reply.
    bad.Address = 2;
    scenario.Faults = {bad};
    TProcessHarness h(scenario, 2);
    TRequestLog log;
    log.Attach(h);
    TTestConnectProcess search;
    search.Start(h.DeviceType.get(), &h.Comm, h.Transaction(), nullptr);
    QVERIFY(h.Settle());
    std::vector<std::string> list;
    search.GetFoundList(list);
    QCOMPARE(list, std::vector<std::string>{ResString(1003)});
    // No retry of the damaged reply: the pressure at 2, then the pressure and the
    // identification at 3.
    QCOMPARE(log.Requests.size(), std::size_t(3));
}

void TestTestConnectProcess::portThatDoesNotOpen() {
    TProcessHarness h(TSimScenario{}, 2);
    h.Comm.SetPortName("/dev/baroskan-no-such-port");
    TTestConnectProcess search;
    QList<int> events;
    search.Start(h.DeviceType.get(), &h.Comm, h.Transaction(),
                 [&](TTestConnectProcess& p, TProcessEvent e) {
                     // The search has already stopped when its handler is told of the failure. A
                     // failing QVERIFY here leaves just the lambda.
                     QVERIFY(!p.Running());
                     events << int(e);
                 });
    // There is no Settle before this check: the failure is reported from within Start, and evStart
    // never comes.
    QCOMPARE(events, QList<int>{evFail});
    QCOMPARE(int(search.ErrorCode()), int(TTestConnectProcess::ecPortNotOpened));
    QVERIFY(!search.Running());
}

void TestTestConnectProcess::openPortIsUsedAndClosed() {
    TSimScenario scenario;
    scenario.Modules = {Module(2, "A")};
    TProcessHarness h(scenario, 1);
    int opened = 0;
    const TPortFactory sim = SimAwarePortFactory(h.Line);
    // The counting factory wraps the simulated one and has to be set before Open, so that the
    // first opening is counted too.
    h.Comm.SetPortFactory([&](const TLineSettings& s) {
        ++opened;
        return sim(s);
    });
    QVERIFY(h.Comm.Open());
    TTestConnectProcess search;
    search.Start(h.DeviceType.get(), &h.Comm, h.Transaction(), nullptr);
    search.Start(h.DeviceType.get(), &h.Comm, h.Transaction(), nullptr); // ignored while running
    QVERIFY(h.Settle());
    // The one opening is the test's own: the search uses the port it finds open, yet closes it at
    // the end although it did not open it.
    QCOMPARE(opened, 1);
    QVERIFY(!h.Comm.IsOpen());
}

void TestTestConnectProcess::missingCollaborators() {
    TProcessHarness h(TSimScenario{}, 2);
    TTestConnectProcess search;
    // Returns the text of the error, or an empty string if nothing is thrown, so a check that does
    // not fire shows up as a mismatch.
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EGeneralError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // Each call leaves out one collaborator and keeps the others valid, so the message must name
    // the one that is absent. The null handler is allowed, as in the tests above.
    QCOMPARE(message([&] { search.Start(nullptr, &h.Comm, h.Transaction(), nullptr); }),
             QString("Не инициализирован объект интерфейса типа модуля давления."));
    QCOMPARE(message([&] { search.Start(h.DeviceType.get(), nullptr, h.Transaction(), nullptr); }),
             QString("Не инициализирован объект коммуникатора COM-порта."));
    QCOMPARE(message([&] { search.Start(h.DeviceType.get(), &h.Comm, nullptr, nullptr); }),
             QString("Не инициализирован объект транзакции."));
}

QTEST_GUILESS_MAIN(TestTestConnectProcess)
#include "tst_testconnectprocess.moc"
