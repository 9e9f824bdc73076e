// The controller driver against baroskan-sim's simulated controller over real lines, a
// pseudo-terminal and a TCP port on the loopback, for each family: the exact lines on the wire,
// the setpoint read back, the wait for in limits, the vent at the end, on stop, on close, on
// destruction, on an error and on a lost link; a table of faults, each ending with the line
// vented or with the vent reported as failed, none hanging; and a table of setpoints outside
// the band, none of which reaches the wire.
//
// The simulated controller moves fast (time constant 60 ms), so that each case waits a moment.

#include "controller/PressureController.h"
#include "module/ModuleData.h"
#include "resources/StringTable.h"
#include "tests/controller/LabSimProcess.h"

#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// Drives TPressureController through whole runs in which the other end is a separate simulator
// process. Scenario() builds the simulator's configuration, Settings() the way to reach it, and a
// TRig joins the two and records what the driver's signals report. A run goes in a fixed order:
// start the simulator, Connect(), Configure() with a band, SetPoint(), then an ending that leads
// to the vent. The checks compare that record and the driver's state with the lines the simulator
// says it received. Waits end on a condition or a time limit, so a driver that hangs fails a case
// instead of blocking it.
Q_DECLARE_METATYPE(TControllerProfileId)

namespace {

using P = TControllerProfileId;
using E = TControllerErrorCode;

enum class TLine { Pty, Tcp };

} // namespace

// The macro specialises a Qt template and has to stand outside the unnamed namespace, which is
// therefore closed here and opened again below.
Q_DECLARE_METATYPE(TLine)

namespace {

QString Name(P profile) {
    return QString::fromLatin1(ControllerProfileName(profile));
}

// A controller of the family with a fast response; extra: more keys of "labController".
QString Scenario(P profile, const QString& extra = QString()) {
    // Extra keys follow the last fixed one with a leading comma, added only when there are some,
    // since a trailing comma would not be valid JSON. Both marks are replaced by one arg() call,
    // so a percent sign inside the extra text is not taken for a mark.
    return QStringLiteral(R"({"labController": {"profile": "%1", "timeConstantMs": 60,
        "dwellMs": 60, "inLimitsKPa": 0.02, "ventDoneKPa": 0.5%2}})")
        .arg(Name(profile), extra.isEmpty() ? QString() : ", " + extra);
}

// Takes one or more JSON objects separated by commas; the result is meant for the extra argument
// of Scenario().
QString Faults(const QString& list) {
    return QStringLiteral("\"faults\": [%1]").arg(list);
}

// Short deadlines: every wait in these tests is bounded by them.
TControllerSettings Settings(const TLabSimProcess& sim, TLine line, const QString& profile) {
    TControllerSettings s;
    s.Profile = profile;
    // Only one transport is filled in: a TCP port makes the settings use TCP, and without one the
    // port name counts.
    if (line == TLine::Tcp) {
        s.Host = QStringLiteral("127.0.0.1");
        s.TcpPort = sim.ControllerPort();
    } else {
        s.PortName = sim.ControllerPath();
    }
    s.ConnectTimeoutMs = 2000;
    s.RequestTimeoutMs = 400;
    s.PollIntervalMs = 40;
    // The time limits checked in faults() and ventOn() are sums built from these deadlines,
    // written there as plain numbers; a change here has to be repeated there.
    s.InLimitsTimeoutMs = 3000;
    s.VentTimeoutMs = 1500;
    s.DestroyVentTimeoutMs = 1500;
    return s;
}

TControllerBand KPaBand() {
    // Lower limit, upper limit, unit and the plan's points. Unit 0 is kPa.
    return {0.0, 100.0, 0, {0, 25, 50, 75, 100}};
}

// The lines of each profile's reading and vent status query, which repeat an unknown number of
// times: the wire is compared with them left out (readings) or counted once (vent status).
QStringList PollLines(P profile) {
    // The lines are taken from a new profile object, so the filter follows the commands the
    // profile really uses for a reading.
    QStringList lines;
    for (const TControllerCommand& c : CreateControllerProfile(profile)->PollReading())
        lines << QString::fromStdString(c.Line);
    return lines;
}

QString VentQuery(P profile) {
    return QString::fromStdString(CreateControllerProfile(profile)->QueryVent().Line);
}

// Readings are dropped first, so vent queries with readings in between still count as neighbours.
// With R for a reading, VENT 1, VENT?, R, VENT?, VENT? becomes VENT 1, VENT?. Other repeated lines
// stay, such as the two unit queries at the start of a run, and so must match exactly.
QStringList WithoutRepeats(const QStringList& wire, P profile) {
    const QStringList polls = PollLines(profile);
    QStringList out;
    for (const QString& line : wire) {
        if (polls.contains(line))
            continue;
        // Compared with the last line kept, not the last one received, which may have been a
        // reading.
        if (line == VentQuery(profile) && !out.isEmpty() && out.last() == line)
            continue;
        out << line;
    }
    return out;
}

// One driver against one simulated controller, with a record of everything it reported.
class TRig {
public:
    // The driver already exists here through its member initialiser, and the signals are connected
    // before a test can call anything, so no report is missed.
    TRig() { Hook(); }
    // The driver goes first: its last vent still reports to the members below.
    ~TRig() { Controller.reset(); }

    bool Start(const QString& scenario) { return Sim.Start(scenario); }

    // False at once when the settings are refused. Otherwise an error ends the wait early, and the
    // last condition keeps that from passing as a connection. Cases that expect an error while
    // connecting call the driver's own Connect() instead.
    bool Connect(TLine line, const QString& profile) {
        if (!Controller->Connect(Settings(Sim, line, profile)))
            return false;
        return WaitFor([this] { return Connected || !Errors.isEmpty(); }, 5000) && Connected;
    }
    // Configured is never set back, so the wait means something only for the first call on a rig.
    bool Configure(const TControllerBand& band = KPaBand()) {
        if (!Controller->Configure(band))
            return false;
        return WaitFor([this] { return Configured || !Errors.isEmpty(); }, 5000) && Configured;
    }
    // The count is taken before the setpoint is sent, so an earlier point cannot satisfy the wait:
    // for the second point before is 1 and the counter must reach 2. An error recorded earlier
    // ends the wait at once with false.
    bool ReachInLimits(double value) {
        const int before = InLimits;
        Controller->SetPoint(value);
        return WaitFor([&] { return InLimits > before || !Errors.isEmpty(); }, 5000) &&
               InLimits > before;
    }
    // Waits for the vent's outcome; false when none came in time (a hang).
    bool WaitVent(int timeoutMs = 5000) {
        return WaitFor([this] { return Vents > 0; }, timeoutMs);
    }
    bool WaitError(int timeoutMs = 5000) {
        return WaitFor([this] { return !Errors.isEmpty(); }, timeoutMs);
    }
    // Each sent line of the profile's setpoint command ("PS 12.5", not "PS?").
    int SetpointsOnWire(P profile) const {
        // The line for a setpoint of 1 ends in that digit, as in "PS 1". Cutting the last
        // character leaves the head with its space, "PS ", which matches any value but not the
        // query.
        const std::string one = CreateControllerProfile(profile)->SetSetpoint(1.0)[0].Line;
        const QString head = QString::fromStdString(one.substr(0, one.size() - 1));
        int n = 0;
        for (const QString& line : Sim.Received())
            n += line.startsWith(head) ? 1 : 0;
        return n;
    }
    // Runs the driver's destructor in the middle of a test while the record stays readable.
    // Controller is null afterwards, so later code must test it before use.
    void Destroy() { Controller.reset(); }

    TLabSimProcess Sim;
    // Members are destroyed in reverse order, so without the reset in the destructor the fields
    // declared below would go before the driver that still writes to them.
    std::unique_ptr<TPressureController> Controller = std::make_unique<TPressureController>();
    bool Connected = false;
    bool Configured = false;
    bool Closed = false;
    QString Identity;
    // Counters and not flags, so that a test can tell a second event from the first and can notice
    // one too many.
    int InLimits = 0;
    int Readings = 0;
    // Every comparison with NaN is false, so a tolerance check on this value fails if no reading
    // has come.
    double LastReading = NAN;
    bool LastInLimits = false;
    QList<double> Confirmed;
    QList<TControllerError> Errors;
    int Vents = 0;
    bool VentConfirmed = false;
    QString VentMessage;

private:
    // The lambdas are connected without a context object, so they run directly inside the emit.
    // That is why the vent's outcome is recorded even when the driver emits it from its
    // destructor.
    void Hook() {
        TPressureController* c = Controller.get();
        QObject::connect(c, &TPressureController::Connected, [this](const QString& identity) {
            Connected = true;
            Identity = identity;
        });
        QObject::connect(c, &TPressureController::ConfigureDone, [this] { Configured = true; });
        QObject::connect(c, &TPressureController::SetpointConfirmed,
                         [this](double v) { Confirmed << v; });
        QObject::connect(c, &TPressureController::Reading, [this](double p, bool in) {
            ++Readings;
            LastReading = p;
            LastInLimits = in;
        });
        QObject::connect(c, &TPressureController::InLimitsReached, [this](double) { ++InLimits; });
        QObject::connect(c, &TPressureController::Error,
                         [this](const TControllerError& e) { Errors << e; });
        QObject::connect(c, &TPressureController::VentFinished,
                         [this](bool confirmed, const QString& message) {
                             ++Vents;
                             VentConfirmed = confirmed;
                             VentMessage = message;
                         });
        QObject::connect(c, &TPressureController::Closed, [this] { Closed = true; });
    }
};

} // namespace

// Each test slot makes its own TRig, so no row inherits a connection, an error or a received line
// from another.
class TstPressureController : public QObject {
    Q_OBJECT
private slots:
    void cycle_data();
    void cycle();
    void unitsFollowTheBand_data();
    void unitsFollowTheBand();
    void ventOn_data();
    void ventOn();
    void faults_data();
    void faults();
    void safety_data();
    void safety();
    void identification_data();
    void identification();
    void openFailures_data();
    void openFailures();
};

// Connect, configure, two points in limits, vent: the exact lines each family gets.
void TstPressureController::cycle_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<TLine>("line");
    QTest::addColumn<QStringList>("wire");
    // The order matters as much as the lines: the unit is read back after it is set, and the
    // setpoint is read back before control is switched on. The second point repeats the same steps
    // without a vent between.
    const QStringList pace{"*IDN?",
                           ":UNIT:PRES?",
                           ":UNIT:PRES?",
                           ":UNIT:PRES KPA",
                           ":SYST:ERR?",
                           ":UNIT:PRES?",
                           ":SOUR:PRES 50",
                           ":SOUR:PRES?",
                           ":OUTP:STAT ON",
                           ":SYST:ERR?",
                           ":SOUR:PRES 25",
                           ":SOUR:PRES?",
                           ":OUTP:STAT ON",
                           ":SYST:ERR?",
                           ":SOUR:PRES:LEV:IMM:AMPL:VENT 1",
                           ":SOUR:PRES:LEV:IMM:AMPL:VENT?"};
    // This family has no error query in its sequence; reading the units and the setpoint back is
    // what confirms them.
    const QStringList cpc{"*IDN?",        "Units?",    "Units?",       "Units kPa", "Units?",
                          "Setpt 50",     "Setpt?",    "Mode Control", "Setpt 25",  "Setpt?",
                          "Mode Control", "Mode Vent", "Mode?"};
    const QStringList f6270a{
        "*IDN?",        "UNIT:PRES?",   "UNIT:PRES?",        "UNIT:PRES KPA",     "SYST:ERR?",
        "UNIT:PRES?",   "SOUR:PRES 50", "SOUR:PRES?",        "OUTP:MODE CONTROL", "SYST:ERR?",
        "SOUR:PRES 25", "SOUR:PRES?",   "OUTP:MODE CONTROL", "SYST:ERR?",         "OUTP:MODE VENT",
        "OUTP:MODE?"};
    // No line switches control on here: after PS and its read-back the next point follows
    // directly.
    const QStringList ppc4{"*IDN?", "UNIT?", "UNIT?", "UNIT kPag", "UNIT?", "PS 50",
                           "PS?",   "PS 25", "PS?",   "VENT 1",    "VENT?"};
    // Both transports share one expected list per family, so the lines may not depend on how the
    // controller is reached: four families over two lines make eight rows.
    for (TLine line : {TLine::Pty, TLine::Tcp}) {
        const char* over = line == TLine::Pty ? "pty" : "tcp";
        QTest::newRow(qPrintable(QString("pace %1").arg(over))) << P::Pace << line << pace;
        QTest::newRow(qPrintable(QString("cpc %1").arg(over))) << P::Cpc << line << cpc;
        QTest::newRow(qPrintable(QString("6270a %1").arg(over))) << P::F6270a << line << f6270a;
        QTest::newRow(qPrintable(QString("ppc4 %1").arg(over))) << P::Ppc4 << line << ppc4;
    }
}

void TstPressureController::cycle() {
    QFETCH(P, profile);
    QFETCH(TLine, line);
    QFETCH(QStringList, wire);
    TRig rig;
    QVERIFY(rig.Start(Scenario(profile)));
    QVERIFY(rig.Connect(line, Name(profile)));
    // The identity must arrive exactly as the controller sent it. The last family leaves the
    // switch for the return below it, so the function has a value on every path.
    QCOMPARE(rig.Identity, QString::fromStdString([profile] {
                 switch (profile) {
                 case P::Pace:
                     return std::string("GE Druck,Pace5000 User Interface,5000123,02.00.08");
                 case P::Cpc:
                     return std::string("MENSOR,CPC6050,610123,1.20.3");
                 case P::F6270a:
                     return std::string("FLUKE,6270A,3456789,1.04");
                 case P::Ppc4:
                     break;
                 }
                 return std::string("DH INSTRUMENTS, INC PPC4 us A1000/A0015 Ver2.00");
             }()));
    QCOMPARE(rig.Controller->ProfileName(), Name(profile));
    QCOMPARE(rig.Controller->State(), TControllerState::Ready);
    QVERIFY(rig.Configure());
    QVERIFY(rig.ReachInLimits(50));
    QCOMPARE(rig.Confirmed, QList<double>{50.0});
    QCOMPARE(rig.Controller->State(), TControllerState::InLimits);
    // 0.02 kPa is the in-limits band given to the simulator in Scenario().
    QVERIFY(std::fabs(rig.LastReading - 50.0) <= 0.02);
    // Readings go on while the point is held.
    const int readings = rig.Readings;
    // Two more readings than at the moment of reaching the point show that polling did not end
    // with InLimitsReached.
    QVERIFY(WaitFor([&] { return rig.Readings >= readings + 2; }, 3000));
    QVERIFY(rig.LastInLimits);
    // A new setpoint is accepted straight from InLimits; no vent is needed between points.
    QVERIFY(rig.ReachInLimits(25));
    QCOMPARE(rig.Confirmed, (QList<double>{50.0, 25.0}));
    QVERIFY(std::fabs(rig.Controller->LastPressure() - 25.0) <= 0.02);
    rig.Controller->Vent();
    QVERIFY(rig.WaitVent());
    QVERIFY2(rig.VentConfirmed, qPrintable(rig.VentMessage));
    QVERIFY(rig.Errors.isEmpty());
    // After a vent the driver stays connected and is ready for more work; only Close() leads to
    // Closed.
    QCOMPARE(rig.Controller->State(), TControllerState::Ready);
    // The list ends with the vent command and its query, so it is compared only after the vent's
    // outcome is in.
    QCOMPARE(WithoutRepeats(rig.Sim.Received(), profile), wire);
    // Each point was watched: its readings came between its setpoint and the next command.
    QVERIFY(rig.Sim.Received().count(PollLines(profile).first()) >= 3);
}

// The controller works in the band's unit where the family has it, else in kPa, and the
// driver converts; readings come back in the band's unit either way.
void TstPressureController::unitsFollowTheBand_data() {
    // The unit is the program's number for it: 0 kPa, 1 MPa, 3 bar, 8 mm Hg, 9 psi. The test asks
    // for half of the upper limit, so 14.5 psi must appear on the wire as 7.25.
    QTest::addColumn<P>("profile");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QString>("unitLine");
    QTest::addColumn<QString>("setpointLine");
    QTest::newRow("pace bar") << P::Pace << 3 << 1.0 << ":UNIT:PRES BAR"
                              << ":SOUR:PRES 0.5";
    QTest::newRow("cpc psi") << P::Cpc << 9 << 14.5 << "Units psi"
                             << "Setpt 7.25";
    QTest::newRow("ppc4 MPa") << P::Ppc4 << 1 << 0.1 << "UNIT MPag"
                              << "PS 0.05";
    // mm Hg is not offered: kPa on the wire, 375 mm Hg converted with the module's factor.
    QTest::newRow("6270a mm Hg through kPa")
        << P::F6270a << 8 << 750.0 << "UNIT:PRES KPA"
        << "SOUR:PRES " + QString::fromStdString(ControllerNumber(ControllerConvert(375, 8, 0)));
}

void TstPressureController::unitsFollowTheBand() {
    QFETCH(P, profile);
    QFETCH(int, unit);
    QFETCH(double, upper);
    QFETCH(QString, unitLine);
    QFETCH(QString, setpointLine);
    TRig rig;
    QVERIFY(rig.Start(Scenario(profile)));
    QVERIFY(rig.Connect(TLine::Tcp, Name(profile)));
    // No plan points are given, so the setpoint is allowed by the band's limits alone.
    QVERIFY(rig.Configure({0.0, upper, unsigned(unit), {}}));
    QVERIFY(rig.ReachInLimits(upper / 2));
    QVERIFY(rig.Sim.Received().contains(unitLine));
    QVERIFY2(rig.Sim.Received().contains(setpointLine), qPrintable(rig.Sim.Received().join(" | ")));
    // A little room is left because a value sent in another unit is converted there and back: for
    // 750 mm Hg the check allows 0.075 mm Hg.
    QVERIFY(std::fabs(rig.Confirmed.value(0) - upper / 2) <= 1e-4 * upper);
    // The band of 0.02 kPa, in the band's unit.
    const double band = ControllerConvert(0.02, 0, unsigned(unit));
    QVERIFY2(std::fabs(rig.LastReading - upper / 2) <= band * 1.01,
             qPrintable(QString::number(rig.LastReading)));
    rig.Controller->Vent();
    QVERIFY(rig.WaitVent());
    QVERIFY(rig.VentConfirmed);
}

// The vent, whatever ends the work, and with it the vent's command on the wire.
void TstPressureController::ventOn_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<TLine>("line");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error"); // -1: none expected
    // The last family has no separate control command, so its setpoint command is refused instead;
    // the space after PS keeps the query PS? out of it.
    const struct {
        P Profile;
        const char* ControlCommand; // the command an injected error refuses
    } families[] = {{P::Pace, ":OUTP:STAT"},
                    {P::Cpc, "Mode Control"},
                    {P::F6270a, "OUTP:MODE CONTROL"},
                    {P::Ppc4, "PS "}};
    // Six endings for each of four families, 24 rows, with the transport fixed per ending.
    for (const auto& f : families) {
        const QString name = Name(f.Profile);
        QTest::newRow(qPrintable(name + " end")) << f.Profile << TLine::Pty << "end"
                                                 << "" << -1;
        QTest::newRow(qPrintable(name + " stop")) << f.Profile << TLine::Tcp << "stop"
                                                  << "" << -1;
        QTest::newRow(qPrintable(name + " close")) << f.Profile << TLine::Pty << "close"
                                                   << "" << -1;
        QTest::newRow(qPrintable(name + " destruction")) << f.Profile << TLine::Tcp << "destruction"
                                                         << "" << -1;
        QTest::newRow(qPrintable(name + " controller error"))
            << f.Profile << TLine::Pty << "error"
            << QStringLiteral(R"({"kind": "error", "command": "%1"})").arg(f.ControlCommand)
            << int(E::ControllerError);
        // Two readings pass and the third one drops the connection, once only. The link can
        // therefore be opened again, and the vent is expected to be confirmed over it.
        QTest::newRow(qPrintable(name + " lost link"))
            << f.Profile << TLine::Tcp << "lost"
            << QStringLiteral(R"({"kind": "disconnect", "command": "%1", "after": 2, "times": 1})")
                   .arg(PollLines(f.Profile).first())
            << int(E::LinkLost);
    }
}

// Brings the driver to the point where the row's ending strikes, then applies one set of checks to
// all of them: one vent outcome, confirmed, with the vent command on the wire. Errors are expected
// only for the refused command and the lost link.
void TstPressureController::ventOn() {
    QFETCH(P, profile);
    QFETCH(TLine, line);
    QFETCH(QString, ending);
    QFETCH(QString, fault);
    QFETCH(int, error);
    TRig rig;
    QVERIFY(rig.Start(Scenario(profile, fault.isEmpty() ? QString() : Faults(fault))));
    QVERIFY(rig.Connect(line, Name(profile)));
    QVERIFY(rig.Configure());
    // The profile itself supplies the vent command, so the check needs no table of its own per
    // family.
    const QString vent = QString::fromStdString(CreateControllerProfile(profile)->Vent()[0].Line);
    if (ending == "error") {
        rig.Controller->SetPoint(50);
        QVERIFY(rig.WaitError());
    } else if (ending == "lost") {
        rig.Controller->SetPoint(50); // the connection drops on the third reading
        QVERIFY(rig.WaitError());
    } else {
        rig.Controller->SetPoint(50);
        // Waits for the setpoint's read-back and not for in limits, so that stop and destruction
        // strike while the pressure is still moving.
        QVERIFY(WaitFor([&] { return !rig.Confirmed.isEmpty(); }, 3000));
        if (ending == "end") {
            QVERIFY(WaitFor([&] { return rig.InLimits > 0; }, 3000));
            rig.Controller->Vent();
        } else if (ending == "stop") {
            // The row is only worth something if the point has not been reached yet, so the state
            // is checked before stopping.
            QCOMPARE(rig.Controller->State(), TControllerState::Settling);
            rig.Controller->Stop();
        } else if (ending == "close") {
            QVERIFY(WaitFor([&] { return rig.InLimits > 0; }, 3000));
            // No Vent() beforehand: Close() must vent by itself from a held point before it lets
            // the line go.
            rig.Controller->Close();
        } else if (ending == "destruction") {
            // The window closes while the pressure is settling: the vent is done before the
            // driver goes, bounded by its deadline.
            QElapsedTimer clock;
            clock.start();
            // The destructor blocks until the vent is finished or its deadline of 1500 ms has
            // passed; 500 ms are added for slow machines.
            rig.Destroy();
            QVERIFY(clock.elapsed() < 1500 + 500);
        }
    }
    QVERIFY(rig.WaitVent());
    QVERIFY2(rig.VentConfirmed, qPrintable(rig.VentMessage));
    // Exactly one outcome, also where an error and a lost link could each have started a vent of
    // their own.
    QCOMPARE(rig.Vents, 1);
    QVERIFY(rig.Sim.Received().contains(vent));
    if (error < 0) {
        QVERIFY(rig.Errors.isEmpty());
    } else {
        // One failure gives one report: the vent that follows must not add a second error.
        QCOMPARE(rig.Errors.size(), 1);
        QCOMPARE(int(rig.Errors[0].Code), error);
        QVERIFY(!rig.Errors[0].Text.isEmpty());
    }
    if (ending == "close") {
        QVERIFY(WaitFor([&] { return rig.Closed; }, 1000));
        // Closed comes as a signal after the vent, so the state is read only once it has arrived.
        // The other endings keep the link, or open it again, and return to Ready.
        QCOMPARE(rig.Controller->State(), TControllerState::Closed);
    } else if (rig.Controller) {
        QCOMPARE(rig.Controller->State(), TControllerState::Ready);
    }
}

// Faults of the controller and the line: each reported once, each ending with the line vented
// or with the vent reported as failed, within the deadlines, never hanging.
void TstPressureController::faults_data() {
    // The rows combine a fault, the step that meets it, the error codes allowed and whether the
    // vent can still succeed. A fault limited by times is used up before the vent, while one
    // without a limit may last into it.
    QTest::addColumn<P>("profile");
    QTest::addColumn<TLine>("line");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("errors"); // acceptable codes
    QTest::addColumn<bool>("vented");
    // Turns the codes into the int list the column holds. An empty list means that no Error signal
    // may come because the fault lies in the vent itself.
    const auto codes = [](std::initializer_list<E> list) {
        QList<int> out;
        for (E e : list)
            out << int(e);
        return out;
    };
    QTest::newRow("pace tcp: a reading unanswered")
        << P::Pace << TLine::Tcp
        << Faults(R"({"kind": "silence", "command": ":SENS:PRES:INL?", "after": 2, "times": 1})")
        << "point" << codes({E::NoAnswer}) << true;
    QTest::newRow("cpc pty: garbage for a reading")
        << P::Cpc << TLine::Pty << Faults(R"({"kind": "garbage", "command": "A?", "times": 1})")
        << "point" << codes({E::BadReply}) << true;
    // The cycle's list for this family has six lines before the first setpoint, so connecting and
    // configuring get through and the garbage starts with the work. It never ends, so the vent
    // cannot be confirmed either.
    QTest::newRow("6270a tcp: garbage for good")
        << P::F6270a << TLine::Tcp << Faults(R"({"kind": "garbage", "after": 6})") << "point"
        << codes({E::BadReply}) << false;
    QTest::newRow("ppc4 pty: the setpoint refused")
        << P::Ppc4 << TLine::Pty << Faults(R"({"kind": "error", "command": "PS "})") << "point"
        << codes({E::ControllerError}) << true;
    QTest::newRow("pace pty: control refused")
        << P::Pace << TLine::Pty << Faults(R"({"kind": "error", "command": ":OUTP:STAT"})")
        << "point" << codes({E::ControllerError}) << true;
    // The space at the end picks out the setpoint command alone, not its query and not the longer
    // vent command that begins the same way. Since the setpoint is read back before the error
    // queue is asked, the refusal shows as a mismatch and not as ControllerError.
    QTest::newRow("pace tcp: the setpoint not taken, read back differs")
        << P::Pace << TLine::Tcp << Faults(R"({"kind": "error", "command": ":SOUR:PRES "})")
        << "point" << codes({E::ReadbackMismatch}) << true;
    QTest::newRow("6270a pty: the setpoint not taken, read back differs")
        << P::F6270a << TLine::Pty << Faults(R"({"kind": "error", "command": "SOUR:PRES "})")
        << "point" << codes({E::ReadbackMismatch}) << true;
    // The pressure stalls short of the setpoint while every query is answered, so only the
    // in-limits deadline of 3000 ms can end the wait.
    QTest::newRow("cpc tcp: never in limits")
        << P::Cpc << TLine::Tcp << QStringLiteral(R"("neverReaches": true, "stallKPa": 1)")
        << "point" << codes({E::NotSettled}) << true;
    QTest::newRow("ppc4 pty: never in limits")
        << P::Ppc4 << TLine::Pty << QStringLiteral(R"("neverReaches": true, "stallKPa": 1)")
        << "point" << codes({E::NotSettled}) << true;
    // On a serial line a dropped connection looks like a missing answer, so the code is NoAnswer;
    // the same kind of fault over TCP gives LinkLost in the next row.
    QTest::newRow("6270a pty: a reading lost on the line")
        << P::F6270a << TLine::Pty
        << Faults(R"({"kind": "disconnect", "command": "MEAS?", "after": 1, "times": 1})")
        << "point" << codes({E::NoAnswer}) << true;
    QTest::newRow("pace tcp: the connection dropped, opened again for the vent")
        << P::Pace << TLine::Tcp
        << Faults(R"({"kind": "disconnect", "command": ":SENS", "after": 1, "times": 1})")
        << "point" << codes({E::LinkLost}) << true;
    // Without a times limit the controller stays away, so the vent has nobody to reach and must be
    // reported as failed. TCP notices the loss itself; the pseudo-terminal row below only runs
    // into the request time-out.
    QTest::newRow("ppc4 tcp: the controller gone")
        << P::Ppc4 << TLine::Tcp << Faults(R"({"kind": "dropLink", "command": "PR?", "after": 1})")
        << "point" << codes({E::LinkLost}) << false;
    QTest::newRow("ppc4 pty: the controller gone")
        << P::Ppc4 << TLine::Pty << Faults(R"({"kind": "dropLink", "command": "PR?", "after": 1})")
        << "point" << codes({E::NoAnswer}) << false;
    // The vent command goes out but its status query is never answered. Sending the command is not
    // enough: without an answer the vent counts as not confirmed.
    QTest::newRow("cpc pty: silent from the vent on")
        << P::Cpc << TLine::Pty << Faults(R"({"kind": "silence", "command": "Mode?"})") << "point"
        << codes({}) << false;
    QTest::newRow("pace pty: the vent stuck")
        << P::Pace << TLine::Pty << QStringLiteral(R"("ventStuck": true)") << "point" << codes({})
        << false;
    QTest::newRow("cpc tcp: the vent stuck")
        << P::Cpc << TLine::Tcp << QStringLiteral(R"("ventStuck": true)") << "point" << codes({})
        << false;
    QTest::newRow("6270a tcp: the simulator killed")
        << P::F6270a << TLine::Tcp << QString() << "kill" << codes({E::LinkLost}) << false;
    // Depending on what the driver notices first, a vanished pseudo-terminal is a lost link or an
    // unanswered request, so both codes are accepted.
    QTest::newRow("pace pty: the simulator killed") << P::Pace << TLine::Pty << QString() << "kill"
                                                    << codes({E::LinkLost, E::NoAnswer}) << false;
    // The identity contradicts the chosen profile. The vent has to use the commands of the family
    // that answered, since those of the chosen one would mean nothing to it.
    QTest::newRow("cpc chosen as pace: the vent speaks cpc")
        << P::Cpc << TLine::Tcp << QString() << "mismatch" << codes({E::ProfileMismatch}) << true;
    // The final K limits the fault to the command that sets kPa and lets the unit query through.
    QTest::newRow("6270a pty: units refused")
        << P::F6270a << TLine::Pty << Faults(R"({"kind": "error", "command": "UNIT:PRES K"})")
        << "configure" << codes({E::ControllerError}) << true;
}

// Runs one fault to its end. The action picks the step at which the rig's helpers give way to
// plain driver calls, because a helper returns false as soon as an error is reported.
void TstPressureController::faults() {
    QFETCH(P, profile);
    QFETCH(TLine, line);
    QFETCH(QString, extra);
    QFETCH(QString, action);
    QFETCH(QList<int>, errors);
    QFETCH(bool, vented);
    TRig rig;
    QVERIFY(rig.Start(Scenario(profile, extra)));
    QElapsedTimer clock;
    // Started before connecting, so the limit checked below covers the whole run and not only the
    // vent.
    clock.start();
    if (action == "mismatch") {
        QVERIFY(rig.Controller->Connect(Settings(rig.Sim, line, QStringLiteral("pace"))));
    } else {
        QVERIFY(rig.Connect(line, Name(profile)));
        if (action == "configure") {
            QVERIFY(rig.Controller->Configure(KPaBand()));
        } else {
            QVERIFY(rig.Configure());
            rig.Controller->SetPoint(50);
            if (action == "kill") {
                QVERIFY(WaitFor([&] { return !rig.Confirmed.isEmpty(); }, 3000));
                // The setpoint has been confirmed by now, so the simulator disappears with the
                // work under way.
                rig.Sim.Stop();
            } else if (errors.isEmpty()) {
                // A fault of the vent itself: the point is reached, then the end of the run.
                QVERIFY(WaitFor([&] { return rig.InLimits > 0; }, 3000));
                // The other rows need no call here: their error makes the driver vent by itself.
                rig.Controller->Vent();
            }
        }
    }
    // Every wait has its deadline: the vent's outcome comes within the in-limits limit plus
    // the vent's, whatever the fault.
    QVERIFY2(rig.WaitVent(3000 + 1500 + 1500), "no outcome of the vent: a hang");
    // The in-limits deadline, the vent's deadline and 1500 ms of margin, 6000 ms in all.
    QVERIFY(clock.elapsed() < 3000 + 1500 + 1500);
    QCOMPARE(rig.Vents, 1);
    QCOMPARE(rig.VentConfirmed, vented);
    QVERIFY(!rig.VentMessage.isEmpty());
    // Only the first 20 characters of the resource text are compared, so the rest of the message
    // may carry details of the failure.
    if (!vented)
        QVERIFY2(rig.VentMessage.startsWith(QString::fromStdString(ResString(4414)).left(20)),
                 qPrintable(rig.VentMessage));
    QCOMPARE(rig.Errors.size(), errors.isEmpty() ? 0 : 1);
    if (!errors.isEmpty()) {
        QVERIFY2(errors.contains(int(rig.Errors[0].Code)), qPrintable(rig.Errors[0].Text));
        // The phrase says in Russian that the pressure did not settle; the operator must be told
        // this and not just that time ran out.
        if (rig.Errors[0].Code == E::NotSettled)
            QVERIFY(rig.Errors[0].Text.contains(QStringLiteral("давление не установилось")));
    }
    // A setpoint that reads back wrong must stop the sequence before control is switched on, or
    // the controller would drive to a value nobody asked for.
    if (extra.contains(R"("command": ":SOUR:PRES ")") ||
        extra.contains(R"("command": "SOUR:PRES ")"))
        QVERIFY2(!rig.Sim.Received().contains(":OUTP:STAT ON") &&
                     !rig.Sim.Received().contains("OUTP:MODE CONTROL"),
                 "control was switched on for a setpoint that did not read back");
    // A pace vent line here would mean the driver went on using the operator's mistaken choice.
    if (action == "mismatch")
        QVERIFY(rig.Sim.Received().contains("Mode Vent"));
    // Nothing is left running: no further outcome, no further line.
    const int lines = rig.Sim.Received().size();
    // 300 ms is more than seven poll intervals of 40 ms, so polling left running would add lines.
    QTest::qWait(300);
    QCOMPARE(rig.Vents, 1);
    if (action != "kill")
        QCOMPARE(rig.Sim.Received().size(), lines);
}

// A setpoint outside what the module under verification may see is never sent: asserted on
// the wire. The driver reports it and vents.
void TstPressureController::safety_data() {
    // Eight rows for each family. The words in the band text are picked apart by safety(), so a
    // new row has to keep to the same wording.
    QTest::addColumn<P>("profile");
    QTest::addColumn<QString>("band"); // "none": no Configure()
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("sent");
    for (P p : ControllerProfiles()) {
        const QString name = Name(p);
        QTest::newRow(qPrintable(name + ": above the upper limit"))
            << p << "0..100" << 100.5 << false;
        QTest::newRow(qPrintable(name + ": far above")) << p << "0..100" << 700.0 << false;
        QTest::newRow(qPrintable(name + ": below the lower limit"))
            << p << "20..100" << 10.0 << false;
        // Being a point of the plan does not lift the upper limit; 110 is refused although it is
        // listed.
        QTest::newRow(qPrintable(name + ": a plan's point above the upper limit"))
            << p << "0..100 plan 110" << 110.0 << false;
        // NaN is neither above nor below a limit, so the driver must refuse it explicitly or by a
        // check that only passes true comparisons.
        QTest::newRow(qPrintable(name + ": NaN")) << p << "0..100" << double(NAN) << false;
        QTest::newRow(qPrintable(name + ": no band")) << p << "none" << 50.0 << false;
        // A good point first, so the driver is already controlling when the refused value comes.
        QTest::newRow(qPrintable(name + ": after a good point"))
            << p << "0..100 first 50" << 150.0 << false;
        // The lower limit is different: a point that the plan itself contains may lie below it,
        // here 10 with a lower limit of 20. The row above with 10 and no such plan point is
        // refused.
        QTest::newRow(qPrintable(name + ": a plan's point below the lower limit is sent"))
            << p << "20..100 plan 10" << 10.0 << true;
    }
}

void TstPressureController::safety() {
    QFETCH(P, profile);
    QFETCH(QString, band);
    QFETCH(double, value);
    QFETCH(bool, sent);
    TRig rig;
    QVERIFY(rig.Start(Scenario(profile)));
    QVERIFY(rig.Connect(TLine::Tcp, Name(profile)));
    if (band != "none") {
        // The points 20, 50 and 100 belong to every band, so the refused values are never among
        // them unless a row adds one.
        TControllerBand b{band.startsWith("20") ? 20.0 : 0.0, 100.0, 0, {20, 50, 100}};
        if (band.contains("plan 110"))
            b.PlanPoints.push_back(110);
        // "plan 110" does not contain "plan 10", since a 1 follows its first digit, so that row
        // does not get the extra point 10.
        if (band.contains("plan 10"))
            b.PlanPoints.push_back(10);
        QVERIFY(rig.Configure(b));
    }
    int before = 0;
    if (band.contains("first 50")) {
        QVERIFY(rig.ReachInLimits(50));
        before = 1;
    }
    // Checked before the value under test, so that the count afterwards can only have grown
    // because of it.
    QCOMPARE(rig.SetpointsOnWire(profile), before);
    if (sent) {
        QVERIFY(rig.ReachInLimits(value));
        QCOMPARE(rig.SetpointsOnWire(profile), before + 1);
        rig.Controller->Vent();
        QVERIFY(rig.WaitVent());
        QVERIFY(rig.Errors.isEmpty());
        return;
    }
    rig.Controller->SetPoint(value);
    // A refused setpoint still ends in a vent, also from a held point and when no band was ever
    // configured.
    QVERIFY(rig.WaitVent());
    QVERIFY(rig.VentConfirmed);
    QCOMPARE(rig.Errors.size(), 1);
    QCOMPARE(rig.Errors[0].Code, band == "none" ? E::NoBand : E::OutsideBand);
    // The refusal has to come before anything is written; a setpoint sent and then corrected would
    // raise this count.
    QCOMPARE(rig.SetpointsOnWire(profile), before);
    // Nothing of it either: no line carries the refused value.
    for (const QString& line : rig.Sim.Received())
        QVERIFY2(!line.contains(QString::fromStdString(ControllerNumber(value))) || value == 50 ||
                     std::isnan(value),
                 qPrintable(line));
}

// *IDN? names the family when the operator chose none; a model without it keeps the
// operator's choice; a model nobody knows is refused before anything is commanded.
void TstPressureController::identification_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<int>("error");
    // The star stands for any identity; these rows only care which profile the driver picked.
    for (P p : ControllerProfiles())
        QTest::newRow(qPrintable("found: " + Name(p))) << p << QString() << QString() << "*" << -1;
    QTest::newRow("no *IDN?, chosen") << P::Ppc4 << R"("answersIdentity": false)"
                                      << "ppc4"
                                      << "" << -1;
    // With neither an answer nor a choice there is no way to know the commands, so connecting
    // fails with NoAnswer.
    QTest::newRow("no *IDN?, not chosen") << P::Ppc4 << R"("answersIdentity": false)"
                                          << ""
                                          << "" << int(E::NoAnswer);
    QTest::newRow("an unknown model") << P::Pace << R"("identity": "KEITHLEY,MODEL 2000,1,A01")"
                                      << ""
                                      << "" << int(E::UnknownModel);
    // The operator's choice wins where the model is merely unknown. Compare the mismatch row in
    // faults_data(), where the identity names a different known family and the choice is refused.
    QTest::newRow("an unknown model, chosen") << P::Cpc << R"("identity": "Calibrator 3000")"
                                              << "cpc"
                                              << "Calibrator 3000" << -1;
}

void TstPressureController::identification() {
    QFETCH(P, profile);
    QFETCH(QString, extra);
    QFETCH(QString, chosen);
    QFETCH(QString, identity);
    QFETCH(int, error);
    TRig rig;
    QVERIFY(rig.Start(Scenario(profile, extra)));
    // The driver is called directly because some rows expect a failure, and the wait below accepts
    // either outcome.
    QVERIFY(rig.Controller->Connect(Settings(rig.Sim, TLine::Tcp, chosen)));
    QVERIFY(WaitFor([&] { return rig.Connected || rig.Closed; }, 5000));
    if (error >= 0) {
        QCOMPARE(rig.Errors.size(), 1);
        QCOMPARE(int(rig.Errors[0].Code), error);
        QCOMPARE(rig.Controller->State(), TControllerState::Closed);
        // No family known: nothing was commanded, so there is nothing to vent.
        QCOMPARE(rig.Vents, 0);
        // The identity query is the only line a device of unknown kind may receive.
        QCOMPARE(rig.Sim.Received(), QStringList{"*IDN?"});
        return;
    }
    QVERIFY(rig.Connected);
    QCOMPARE(rig.Controller->ProfileName(), Name(profile));
    if (identity != "*")
        QCOMPARE(rig.Identity, identity);
    QVERIFY(rig.Configure());
    // Reaching a point shows that the chosen or found profile really speaks the controller's
    // language, not only that its name is right.
    QVERIFY(rig.ReachInLimits(75));
    rig.Controller->Close();
    QVERIFY(WaitFor([&] { return rig.Closed; }, 5000));
    QVERIFY(rig.VentConfirmed);
}

void TstPressureController::openFailures_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("no such port") << "port";
    QTest::newRow("nobody listening") << "tcp";
}

// Opening fails after the settings have been accepted, so the failure comes by signal and the
// driver must be usable again.
void TstPressureController::openFailures() {
    QFETCH(QString, what);
    TRig rig;
    TControllerSettings s;
    s.Profile = "pace";
    s.ConnectTimeoutMs = 2000;
    if (what == "port") {
        s.PortName = QStringLiteral("/dev/baroskan-no-such-port");
    } else {
        // A port just freed: nobody listens there.
        QTcpServer server;
        // The system picks a free port. The server is destroyed at the end of this block, so the
        // number is known but nothing accepts connections on it.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        s.Host = QStringLiteral("127.0.0.1");
        s.TcpPort = server.serverPort();
    }
    // True only means that the settings are acceptable and the attempt has begun; whether the line
    // opens is known later.
    QVERIFY(rig.Controller->Connect(s));
    QCOMPARE(rig.Controller->State(), TControllerState::Connecting);
    QVERIFY(rig.WaitError(3000));
    QCOMPARE(rig.Errors[0].Code, E::OpenFailed);
    // The message names the port or host that failed, so the operator can see which entry to
    // correct.
    QVERIFY(rig.Errors[0].Text.contains(what == "port" ? s.PortName : QStringLiteral("127.0.0.1")));
    QCOMPARE(rig.Controller->State(), TControllerState::Closed);
    // No line was ever open, so there was no command to undo and no vent outcome is reported.
    QCOMPARE(rig.Vents, 0);
    // The driver can connect again afterwards.
    QVERIFY(rig.Controller->Connect(s));
    // The record still holds the first error, so WaitError() would return at once; the wait is for
    // the second one.
    QVERIFY(WaitFor([&] { return rig.Errors.size() == 2; }, 3000));
    QCOMPARE(rig.Errors[1].Code, E::OpenFailed);
}

// The application object made here has an event loop but no GUI, enough for the signals, timers
// and sockets used above. The moc output is included below because the class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(TstPressureController)
#include "tst_pressurecontroller.moc"
