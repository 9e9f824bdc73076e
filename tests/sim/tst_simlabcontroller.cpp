// The simulated laboratory pressure controller, on a clock the test moves by hand: each
// family's command set and reply format, the first-order response, the in-limits flag with its
// dwell, the vent, the faults, and the pressure it hands to the modules of its line.

#include "sim/SimLabController.h"

#include <QtTest>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// Declared as metatypes so that profiles and whole setups can be columns of the test tables.
Q_DECLARE_METATYPE(TSimLabProfile)
Q_DECLARE_METATYPE(TSimLabControllerSetup)

namespace {

// With the zero defaults the pressure follows and settles at once, so reply formats can be checked
// at a single moment. Tests of timing pass their own values; the rest comes from the family's
// defaults.
TSimLabControllerSetup Setup(TSimLabProfile profile, double tauMs = 0.0, double dwellMs = 0.0) {
    TSimLabControllerSetup setup = SimDefaultLabController(profile);
    setup.TimeConstantMs = tauMs;
    setup.DwellMs = dwellMs;
    return setup;
}

// Sends each line at nowMs; the replies of all of them, each ended with '|'.
QString Exchange(TSimLabController& c, const QStringList& lines, std::int64_t nowMs = 0) {
    // A line without a reply adds nothing, not even a separator, so an unexpected answer or a
    // missing one changes the whole string.
    QString replies;
    for (const QString& line : lines)
        for (const std::string& reply : c.HandleLine(line.toStdString(), nowMs).Lines)
            replies += QString::fromStdString(reply) + '|';
    return replies;
}

QString Ask(TSimLabController& c, const QString& line, std::int64_t nowMs) {
    return Exchange(c, {line}, nowMs);
}

} // namespace

// Time is an argument of each call, so a test can look an hour ahead without waiting.
class TstSimLabController : public QObject {
    Q_OBJECT
private slots:
    void names();
    void commands_data();
    void commands();
    void identityUnanswered_data();
    void identityUnanswered();
    void firstOrderResponse();
    void inLimitsWithDwell_data();
    void inLimitsWithDwell();
    void newSetpointStartsAgain();
    void neverReaches();
    void controlOffHolds();
    void vent_data();
    void vent();
    void ventStuck_data();
    void ventStuck();
    void applyHook();
    void faults_data();
    void faults();
    void dropLinkIsForGood();
    void unitsConvert();
    void splitter_data();
    void splitter();
    void validation_data();
    void validation();
};

void TstSimLabController::names() {
    // Each value must survive the way to its name and back, because the two functions have to stay
    // in step when a family is added.
    for (TSimLabProfile p : {TSimLabProfile::Pace, TSimLabProfile::Cpc, TSimLabProfile::F6270a,
                             TSimLabProfile::Ppc4}) {
        TSimLabProfile back = TSimLabProfile::Pace;
        QVERIFY(SimLabProfileFromName(SimLabProfileName(p), back));
        QCOMPARE(back, p);
    }
    TSimLabProfile unused = TSimLabProfile::Pace;
    // Names are matched with regard to capitals, and an empty name matches nothing.
    QVERIFY(!SimLabProfileFromName("PACE", unused));
    QVERIFY(!SimLabProfileFromName("", unused));
    for (TSimLabFaultKind k :
         {TSimLabFaultKind::Silence, TSimLabFaultKind::Garbage, TSimLabFaultKind::Error,
          TSimLabFaultKind::Disconnect, TSimLabFaultKind::DropLink}) {
        TSimLabFaultKind back = TSimLabFaultKind::Silence;
        QVERIFY(SimLabFaultKindFromName(SimLabFaultKindName(k), back));
        QCOMPARE(back, k);
    }
}

// Each family's commands and the exact replies, the pressure following at once.
void TstSimLabController::commands_data() {
    // Commands that only set something are silent for Pace, CPC and 6270A, so those rows have
    // fewer replies than lines; the PPC4 answers each command. Replies are compared to the last
    // blank and digit.
    QTest::addColumn<TSimLabProfile>("profile");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("replies");
    using P = TSimLabProfile;

    QTest::newRow("pace identity") << P::Pace << QStringList{"*IDN?"}
                                   << "*IDN GE Druck,Pace5000 User Interface,5000123,02.00.08|";
    QTest::newRow("pace units") << P::Pace
                                << QStringList{":UNIT:PRES?", ":UNIT:PRES BAR", ":UNIT:PRES?"}
                                << ":UNIT:PRES KPA|:UNIT:PRES BAR|";
    // Setting the setpoint does not start control: the output state is still 0 afterwards.
    QTest::newRow("pace setpoint read back")
        << P::Pace << QStringList{":SOUR:PRES 50", ":SOUR:PRES?", ":OUTP:STAT?"}
        << ":SOUR:PRES 50.000000|:OUTP:STAT 0|";
    // The reply carries the pressure and the flag. At first the pressure and the setpoint are both
    // 0, yet the flag is 0, because without control nothing counts as in limits.
    QTest::newRow("pace control and in limits")
        << P::Pace
        << QStringList{":SENS:PRES:INL?", ":SOUR:PRES 50", ":OUTP:STAT ON", ":SENS:PRES:INL?",
                       ":SENS:PRES?"}
        << ":SENS:PRES:INL 0.000000,0|:SENS:PRES:INL 50.000000,1|:SENS:PRES 50.000000|";
    // The vent state goes from 0 to 2 here, since with no time constant the vent is complete at
    // once; state 1, in progress, appears in vent_data. The vent also ends control, so the
    // in-limits flag drops.
    QTest::newRow("pace vent") << P::Pace
                               << QStringList{":SOUR:PRES 50",
                                              ":OUTP:STAT ON",
                                              ":SOUR:PRES:LEV:IMM:AMPL:VENT?",
                                              ":SOUR:PRES:LEV:IMM:AMPL:VENT 1",
                                              ":SOUR:PRES:LEV:IMM:AMPL:VENT?",
                                              ":SENS:PRES:INL?"}
                               << ":SOUR:PRES:LEV:IMM:AMPL:VENT 0|:SOUR:PRES:LEV:IMM:AMPL:VENT 2|"
                                  ":SENS:PRES:INL 0.000000,0|";
    // The refused setpoint leaves the old one, 0, in force. Nothing is answered at that moment;
    // the error waits in the queue, and reading it takes it out, so the second query finds none.
    QTest::newRow("pace out of range into the queue")
        << P::Pace << QStringList{":SOUR:PRES 7000.5", ":SOUR:PRES?", ":SYST:ERR?", ":SYST:ERR?"}
        << ":SOUR:PRES 0.000000|:SYST:ERR -222,\"Data out of range\"|:SYST:ERR 0,\"No error\"|";
    // Headers must match whole: one extra letter makes the header undefined.
    QTest::newRow("pace unknown header") << P::Pace << QStringList{":SOUR:PRESS 5", ":SYST:ERR?"}
                                         << ":SYST:ERR -113,\"Undefined header\"|";
    // Commands are taken in small letters too, but the reply is always spelled in capitals.
    QTest::newRow("pace lower case")
        << P::Pace << QStringList{":sour:pres 12.5", ":sour:pres?"} << ":SOUR:PRES 12.500000|";

    QTest::newRow("cpc identity") << P::Cpc << QStringList{"*IDN?"}
                                  << " MENSOR,CPC6050,610123,1.20.3|";
    QTest::newRow("cpc units") << P::Cpc << QStringList{"Units?", "Units bar", "Units?"}
                               << " kPa| bar|";
    // The first character of each CPC reply is a status: a blank when all is well, E while an
    // error is pending.
    QTest::newRow("cpc setpoint, control, stable")
        << P::Cpc << QStringList{"Setpt 50",     "Setpt?", "Mode?",   "Stable?",
                                 "Mode Control", "A?",     "Stable?", "Mode?"}
        << " +5.00000E+01| STANDBY| NO| +5.00000E+01| YES| CONTROL|";
    QTest::newRow("cpc vent") << P::Cpc
                              << QStringList{"Setpt 50", "Mode Control", "Mode Vent", "Mode?", "A?"}
                              << " VENT| +0.00000E+00|";
    // The E stands where the blank would be, and the value is still sent. Reading Error? clears
    // the flag, so the last reply starts with a blank again.
    QTest::newRow("cpc error flag until read")
        << P::Cpc << QStringList{"Setpt 7001", "Setpt?", "Error?", "Setpt?"}
        << "E+0.00000E+00| Setpoint out of range| +0.00000E+00|";
    QTest::newRow("cpc negative") << P::Cpc << QStringList{"Setpt -12.5", "Setpt?"}
                                  << " -1.25000E+01|";

    QTest::newRow("6270a identity")
        << P::F6270a << QStringList{"*IDN?"} << "FLUKE,6270A,3456789,1.04|";
    QTest::newRow("6270a units") << P::F6270a
                                 << QStringList{"UNIT:PRES?", "UNIT:PRES PSI", "UNIT:PRES?"}
                                 << "KPA|PSI|";
    // The condition reads 0 before control and 16 once the pressure is in limits.
    QTest::newRow("6270a setpoint, control, status")
        << P::F6270a
        << QStringList{"SOUR:PRES 50", "SOUR:PRES?",      "STAT:OPER:COND?", "OUTP:MODE CONTROL",
                       "MEAS?",        "STAT:OPER:COND?", "OUTP:MODE?"}
        << "5.0000000E+01|0|5.0000000E+01|16|CONTROL|";
    // The family starts in MEASURE, neither controlling nor venting.
    QTest::newRow("6270a vent") << P::F6270a
                                << QStringList{"OUTP:MODE?", "OUTP:MODE VENT", "OUTP:MODE?"}
                                << "MEASURE|VENT|";
    // An unknown mode is an illegal value, not an unknown command, and so gets a code of its own.
    QTest::newRow("6270a error queue")
        << P::F6270a << QStringList{"SYST:ERR?", "OUTP:MODE BOOST", "SYST:ERR?"}
        << "0,\"No error\"|-224,\"Illegal parameter value\"|";

    QTest::newRow("ppc4 identity")
        << P::Ppc4 << QStringList{"*IDN?"} << "DH INSTRUMENTS, INC PPC4 us A1000/A0015 Ver2.00|";
    // The last letter is the mode, g or a. It can be joined on or set apart, so "bar g" becomes
    // barg, and "psi" without a letter keeps the g that was in force.
    QTest::newRow("ppc4 units keep their mode letter")
        << P::Ppc4 << QStringList{"UNIT?", "UNIT kPaa", "UNIT?", "UNIT bar g", "UNIT psi"}
        << " kPag| kPaa| kPaa| barg| psig|";
    // Unlike the other families, PS both sets the target and starts control, so SR? turns from NR
    // to R with no further command.
    QTest::newRow("ppc4 setpoint starts control")
        << P::Ppc4 << QStringList{"SR?", "PS 50", "PS?", "PR?", "SR?"}
        << "NR|50.000000 kPag|50.000000 kPag|50.000000 kPag|R|";
    QTest::newRow("ppc4 vent") << P::Ppc4 << QStringList{"PS 50", "VENT?", "VENT 1", "VENT?", "PR?"}
                               << "50.000000 kPag|0|1|1|0.000000 kPag|";
    // Errors come back at once in place of the reply, with no queue to read: 6 for a bad value, 1
    // for an unknown command. The setpoint stays at 0.
    QTest::newRow("ppc4 errors") << P::Ppc4
                                 << QStringList{"PS 7001", "UNIT furlong", "PSX 1", "PS?"}
                                 << "ERR# 6|ERR# 6|ERR# 1|0.000000 kPag|";
}

void TstSimLabController::commands() {
    QFETCH(TSimLabProfile, profile);
    QFETCH(QStringList, lines);
    QFETCH(QString, replies);
    TSimLabController c(Setup(profile));
    QCOMPARE(Exchange(c, lines), replies);
    // Lines that were refused or had no reply are recorded too.
    QCOMPARE(int(c.Received().size()), lines.size());
}

// A model without *IDN? leaves it unanswered, and goes on answering the rest.
void TstSimLabController::identityUnanswered_data() {
    QTest::addColumn<TSimLabProfile>("profile");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("reply");
    QTest::newRow("pace") << TSimLabProfile::Pace << ":UNIT:PRES?"
                          << ":UNIT:PRES KPA|";
    // The unanswered query still counts as an error for the CPC, so its next reply begins with E
    // instead of a blank.
    QTest::newRow("cpc") << TSimLabProfile::Cpc << "Mode?"
                         << "ESTANDBY|";
    QTest::newRow("6270a") << TSimLabProfile::F6270a << "UNIT:PRES?"
                           << "KPA|";
    QTest::newRow("ppc4") << TSimLabProfile::Ppc4 << "UNIT?"
                          << " kPag|";
}

void TstSimLabController::identityUnanswered() {
    QFETCH(TSimLabProfile, profile);
    QFETCH(QString, next);
    QFETCH(QString, reply);
    TSimLabControllerSetup setup = Setup(profile);
    setup.AnswersIdentity = false;
    TSimLabController c(setup);
    // An empty string means no reply line at all, not an empty reply.
    QCOMPARE(Ask(c, "*IDN?", 0), QString());
    QCOMPARE(Ask(c, next, 0), reply);
}

// 63 % of the step after one time constant, 95 % after three, as the reply says too.
void TstSimLabController::firstOrderResponse() {
    TSimLabController c(Setup(TSimLabProfile::Pace, 1000.0));
    // The step starts at 2000, not at 0, which shows that the response is counted from the command
    // and not from the start of the clock.
    Exchange(c, {":SOUR:PRES 100", ":OUTP:STAT ON"}, 2000);
    QCOMPARE(c.PressureKPa(2000), 0.0);
    QVERIFY(std::fabs(c.PressureKPa(3000) - 100.0 * (1 - std::exp(-1.0))) < 1e-9);
    QVERIFY(std::fabs(c.PressureKPa(5000) - 100.0 * (1 - std::exp(-3.0))) < 1e-9);
    // Asked for 3000 after the model was already asked about 5000: looking at a pressure must not
    // change the state.
    QCOMPARE(Ask(c, ":SENS:PRES?", 3000), QStringLiteral(":SENS:PRES 63.212056|"));
    // Half-way a new setpoint starts from where the pressure is.
    Exchange(c, {":SOUR:PRES 0"}, 3000);
    // One time constant after the change at 3000, 63.212 has fallen to about 23.254 kPa. A model
    // that started again from 100 or from 0 would fail here.
    QVERIFY(std::fabs(c.PressureKPa(4000) - 63.212055882855765 * std::exp(-1.0)) < 1e-9);
}

// In limits once within the band without a break for the dwell; the band is entered at
// tau * ln(|step| / band) after the change.
void TstSimLabController::inLimitsWithDwell_data() {
    QTest::addColumn<double>("initial");
    QTest::addColumn<double>("setpoint");
    QTest::addColumn<double>("atMs");
    QTest::addColumn<bool>("inLimits");
    // The step of 100 kPa shrinks to the 0.1 kPa band after 1000 * ln(1000) ms. With the dwell of
    // 500 ms the flag turns at about 7407.8 ms.
    const double rising = 1000.0 * std::log(100.0 / 0.1); // 6907.8 ms
    QTest::newRow("rising, before the band") << 0.0 << 100.0 << rising - 1 << false;
    // The times lie 1 ms to either side of the change, because the test cuts them to whole
    // milliseconds: 7406 is still too early, 7408 is past it.
    QTest::newRow("rising, in the band, dwell not over") << 0.0 << 100.0 << rising + 499 << false;
    QTest::newRow("rising, dwell over") << 0.0 << 100.0 << rising + 501 << true;
    // Only the size of the step matters, so falling by 100 kPa takes as long as rising by it.
    QTest::newRow("falling, dwell not over") << 100.0 << 0.0 << rising + 499 << false;
    QTest::newRow("falling, dwell over") << 100.0 << 0.0 << rising + 501 << true;
    // At 0.05 kPa from the setpoint the pressure is inside the band from the start, so the dwell
    // alone decides. It ends at exactly 500 ms, and that moment already counts.
    QTest::newRow("already in the band, dwell not over") << 50.05 << 50.0 << 499.0 << false;
    QTest::newRow("already in the band, dwell over") << 50.05 << 50.0 << 500.0 << true;
    QTest::newRow("long after") << 0.0 << 100.0 << 3600000.0 << true;
}

void TstSimLabController::inLimitsWithDwell() {
    QFETCH(double, initial);
    QFETCH(double, setpoint);
    QFETCH(double, atMs);
    QFETCH(bool, inLimits);
    TSimLabControllerSetup setup = Setup(TSimLabProfile::Pace, 1000.0, 500.0);
    setup.InLimitsKPa = 0.1;
    setup.InitialKPa = initial;
    TSimLabController c(setup);
    Exchange(c, {":SOUR:PRES " + QString::number(setpoint), ":OUTP:STAT ON"}, 0);
    QCOMPARE(c.InLimits(std::int64_t(atMs)), inLimits);
    // The flag in the reply must agree with the model's own answer at the same time.
    QCOMPARE(Ask(c, ":SENS:PRES:INL?", std::int64_t(atMs)).endsWith(inLimits ? ",1|" : ",0|"),
             true);
}

void TstSimLabController::newSetpointStartsAgain() {
    TSimLabControllerSetup setup = Setup(TSimLabProfile::Cpc, 100.0, 300.0);
    TSimLabController c(setup);
    Exchange(c, {"Setpt 10", "Mode Control"}, 0);
    QCOMPARE(Ask(c, "Stable?", 5000), QStringLiteral(" YES|"));
    // The change is made after the first setpoint has long settled, so the flag must drop because
    // of the new target and the dwell must run again in full.
    Exchange(c, {"Setpt 20"}, 5000);
    QCOMPARE(Ask(c, "Stable?", 5001), QStringLiteral(" NO|"));
    // Ten time constants after the change the gap is 10 * exp(-10), about 0.0005 kPa, and the 300
    // ms dwell is over as well.
    QCOMPARE(Ask(c, "Stable?", 5000 + 1000), QStringLiteral(" YES|"));
    // Not controlling: never in limits, wherever the pressure is.
    Exchange(c, {"Mode Standby"}, 7000);
    QCOMPARE(Ask(c, "Stable?", 9000), QStringLiteral(" NO|"));
}

void TstSimLabController::neverReaches() {
    TSimLabControllerSetup setup = Setup(TSimLabProfile::Ppc4, 200.0, 100.0);
    setup.NeverReaches = true;
    setup.StallKPa = 0.5;
    TSimLabController c(setup);
    Exchange(c, {"PS 40"}, 0);
    // The line stops short by the stall: coming up from 0 towards 40 it is driven to 39.5.
    QCOMPARE(c.TargetKPa(), 39.5);
    // Even after an hour at rest the reply is NR, because the pressure stays outside the band.
    QCOMPARE(Ask(c, "SR?", 3600000), QStringLiteral("NR|"));
    QCOMPARE(Ask(c, "PR?", 3600000), QStringLiteral("39.500000 kPag|"));
    // From above it stalls above.
    Exchange(c, {"PS 10"}, 3600000);
    // The side depends on where the pressure is when the setpoint changes: from 39.5 down to 10 it
    // ends at 10.5.
    QCOMPARE(c.TargetKPa(), 10.5);
}

void TstSimLabController::controlOffHolds() {
    TSimLabController c(Setup(TSimLabProfile::F6270a, 1000.0));
    Exchange(c, {"SOUR:PRES 100", "OUTP:MODE CONTROL"}, 0);
    // Stopped after one time constant, on the way to 100. The pressure reached, about 63.2 kPa,
    // must be kept and must neither go on to the setpoint nor fall back.
    Exchange(c, {"OUTP:MODE MEASURE"}, 1000);
    const double held = 100.0 * (1 - std::exp(-1.0));
    QVERIFY(std::fabs(c.PressureKPa(60000) - held) < 1e-9);
    QCOMPARE(Ask(c, "STAT:OPER:COND?", 60000), QStringLiteral("0|"));
}

// The vent brings the line to 0 with the time constant; it is complete within VentDoneKPa.
void TstSimLabController::vent_data() {
    // The control column holds several commands parted by semicolons, which vent() splits. The
    // last two columns are the status reply shortly before and shortly after the vent completes.
    QTest::addColumn<TSimLabProfile>("profile");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("vent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("after");
    using P = TSimLabProfile;
    const QString paceVent = ":SOUR:PRES:LEV:IMM:AMPL:VENT";
    // The Pace tells a running vent from a finished one: 1 while in progress, 2 when done.
    QTest::newRow("pace") << P::Pace << ":SOUR:PRES 100;:OUTP:STAT ON" << paceVent + " 1"
                          << paceVent + "?" << paceVent + " 1|" << paceVent + " 2|";
    // The PPC4 reports only whether the vent is complete, so 0 also covers a vent in progress.
    QTest::newRow("ppc4") << P::Ppc4 << "PS 100"
                          << "VENT 1"
                          << "VENT?"
                          << "0|"
                          << "1|";
    // CPC and 6270A report the mode: venting from the command on.
    QTest::newRow("cpc") << P::Cpc << "Setpt 100;Mode Control"
                         << "Mode Vent"
                         << "Mode?"
                         << " VENT|"
                         << " VENT|";
    QTest::newRow("6270a") << P::F6270a << "SOUR:PRES 100;OUTP:MODE CONTROL"
                           << "OUTP:MODE VENT"
                           << "OUTP:MODE?"
                           << "VENT|"
                           << "VENT|";
}

void TstSimLabController::vent() {
    QFETCH(TSimLabProfile, profile);
    QFETCH(QString, control);
    QFETCH(QString, vent);
    QFETCH(QString, status);
    QFETCH(QString, during);
    QFETCH(QString, after);
    TSimLabControllerSetup setup = Setup(profile, 1000.0);
    setup.VentDoneKPa = 0.5;
    TSimLabController c(setup);
    Exchange(c, control.split(';'), 0);
    // A hundred time constants after the start of control, so the rise is over and the vent starts
    // from a known pressure.
    Exchange(c, {vent}, 100000);                                 // at 100 kPa
    // The vent is complete when 100 kPa has decayed to 0.5, after 1000 * ln(200) ms. The 5 ms on
    // either side keep the checks clear of the rounding to whole milliseconds.
    const double done = 100000 + 1000.0 * std::log(100.0 / 0.5); // 5298 ms later
    QVERIFY(!c.Vented(std::int64_t(done) - 5));
    QCOMPARE(Ask(c, status, std::int64_t(done) - 5), during);
    QVERIFY(c.Vented(std::int64_t(done) + 5));
    // For the families that report the mode this reply is the same as before, so only Vented()
    // above shows that the vent has finished.
    QCOMPARE(Ask(c, status, std::int64_t(done) + 5), after);
    // The vent takes the place of control and does not hand back to it when complete.
    QVERIFY(!c.Controlling());
}

void TstSimLabController::ventStuck_data() {
    QTest::addColumn<TSimLabProfile>("profile");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("vent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reply");
    using P = TSimLabProfile;
    const QString paceVent = ":SOUR:PRES:LEV:IMM:AMPL:VENT";
    // The stuck vent shows in two ways: Pace and PPC4 report one that never finishes, while CPC
    // and 6270A keep reporting the mode they had before the command.
    QTest::newRow("pace: in progress for ever")
        << P::Pace << ":SOUR:PRES 100;:OUTP:STAT ON" << paceVent + " 1" << paceVent + "?"
        << paceVent + " 1|";
    QTest::newRow("ppc4: never vented") << P::Ppc4 << "PS 100"
                                        << "VENT 1"
                                        << "VENT?"
                                        << "0|";
    QTest::newRow("cpc: the mode stays") << P::Cpc << "Setpt 100;Mode Control"
                                         << "Mode Vent"
                                         << "Mode?"
                                         << " CONTROL|";
    QTest::newRow("6270a: the mode stays") << P::F6270a << "SOUR:PRES 100;OUTP:MODE CONTROL"
                                           << "OUTP:MODE VENT"
                                           << "OUTP:MODE?"
                                           << "CONTROL|";
}

void TstSimLabController::ventStuck() {
    QFETCH(TSimLabProfile, profile);
    QFETCH(QString, control);
    QFETCH(QString, vent);
    QFETCH(QString, status);
    QFETCH(QString, reply);
    TSimLabControllerSetup setup = Setup(profile, 100.0);
    setup.VentStuck = true;
    TSimLabController c(setup);
    Exchange(c, control.split(';'), 0);
    Exchange(c, {vent}, 10000);
    QCOMPARE(Ask(c, status, 3600000), reply);
    QVERIFY(!c.Vented(3600000));
    // The line was at 100 kPa when the vent was asked for and must still be near it an hour later.
    QVERIFY(c.PressureKPa(3600000) > 99.0);
}

// The pressure the line is driven towards reaches the modules: on control, a new setpoint,
// control off (held), the vent.
void TstSimLabController::applyHook() {
    // With a slow response the target and the momentary pressure differ, which lets the checks
    // below tell which of them is handed over.
    TSimLabController c(Setup(TSimLabProfile::Pace, 1000.0));
    std::vector<std::pair<double, std::int64_t>> applied;
    c.SetApplyHook(
        [&applied](double kPa, std::int64_t nowMs) { applied.emplace_back(kPa, nowMs); });
    Exchange(c, {":SOUR:PRES 100"}, 0); // not controlling: nothing moves
    QVERIFY(applied.empty());
    Exchange(c, {":OUTP:STAT ON"}, 10);
    Exchange(c, {":SOUR:PRES 50"}, 1010);
    Exchange(c, {":OUTP:STAT OFF"}, 2010);
    Exchange(c, {":SOUR:PRES:LEV:IMM:AMPL:VENT 1"}, 3010);
    QCOMPARE(int(applied.size()), 4);
    // The hook gets the target of 100 at once, although the line itself is still at 0 at that
    // moment.
    QCOMPARE(applied[0], std::make_pair(100.0, std::int64_t(10)));
    QCOMPARE(applied[1], std::make_pair(50.0, std::int64_t(1010)));
    // When control goes off there is no target any more, so the pressure held is handed over. It
    // was 63.212 at 1010 and moved towards 50 for one time constant, so it is about 54.86 kPa.
    QCOMPARE(applied[2].second, std::int64_t(2010));
    // The model has meanwhile been vented at 3010; asked about 2010, it must still give the held
    // pressure.
    QVERIFY(std::fabs(applied[2].first - c.PressureKPa(2010)) < 1e-12);
    QCOMPARE(applied[3], std::make_pair(0.0, std::int64_t(3010)));
}

void TstSimLabController::faults_data() {
    QTest::addColumn<TSimLabControllerSetup>("setup");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("replies");
    QTest::addColumn<int>("closings");
    using P = TSimLabProfile;
    using K = TSimLabFaultKind;
    // The four fault values are the kind, the start of the lines it meets, how many such lines
    // pass first, and how many it then hits. An empty start meets every line, and -1 hits without
    // end.
    const auto with = [](P profile, TSimLabFault fault) {
        TSimLabControllerSetup s = Setup(profile);
        s.Faults = {fault};
        return s;
    };
    // One matching line passes, the next is hit and the third is served again, so three A? give
    // two replies.
    QTest::newRow("silence: the second A? only")
        << with(P::Cpc, {K::Silence, "A?", 1, 1}) << QStringList{"A?", "A?", "A?", "Mode?"}
        << " +0.00000E+00| +0.00000E+00| STANDBY|" << 0;
    // Only the reply is lost: the setpoint of 5 is in force when it is read back.
    QTest::newRow("silence carries the command out")
        << with(P::Ppc4, {K::Silence, "PS", 0, 1}) << QStringList{"PS 5", "PS?"} << "5.000000 kPag|"
        << 0;
    // The broken text takes the place of the reply and is not added to it. The fault is used up by
    // the first line.
    QTest::newRow("garbage for a reply")
        << with(P::Pace, {K::Garbage, ":SENS", 0, 1}) << QStringList{":SENS:PRES?", ":SENS:PRES?"}
        << QString::fromLatin1("\x15#?%&\x01*}{~|:SENS:PRES 0.000000|") << 0;
    // The garbage comes even where silence would be normal, and the setpoint is still taken over.
    QTest::newRow("garbage after a command that has no reply")
        << with(P::F6270a, {K::Garbage, "", 0, 1}) << QStringList{"SOUR:PRES 5", "SOUR:PRES?"}
        << QString::fromLatin1("\x15#?%&\x01*}{~|5.0000000E+00|") << 0;
    // The blank at the end of the start text matters: it meets the setting command but not the
    // query :SOUR:PRES?, which is needed to see that the setpoint stayed at 0.
    QTest::newRow("pace error: not carried out, in the queue")
        << with(P::Pace, {K::Error, ":SOUR:PRES ", 0, 1})
        << QStringList{":SOUR:PRES 5", ":SOUR:PRES?", ":SYST:ERR?"}
        << ":SOUR:PRES 0.000000|:SYST:ERR -200,\"Execution error\"|" << 0;
    // The start is compared without regard to capitals. The failed query gives a bare E with no
    // value behind it, and Error? clears the flag for the next one.
    QTest::newRow("cpc error on a query: the flag alone")
        << with(P::Cpc, {K::Error, "setpt?", 0, 1}) << QStringList{"Setpt?", "Error?", "Setpt?"}
        << "E| Execution error| +0.00000E+00|" << 0;
    // With -1 the fault never wears out, so both the vent command and its query are refused, while
    // PS does not match and works.
    QTest::newRow("ppc4 error") << with(P::Ppc4, {K::Error, "VENT", 0, -1})
                                << QStringList{"PS 5", "VENT 1", "VENT?"}
                                << "5.000000 kPag|ERR# 6|ERR# 6|" << 0;
    // The empty start counts all lines: two pass, the first MEAS? is hit and stays without a
    // reply, and its error waits in the queue until SYST:ERR? reads it.
    QTest::newRow("6270a error after two")
        << with(P::F6270a, {K::Error, "", 2, 1})
        << QStringList{"*IDN?", "UNIT:PRES?", "MEAS?", "MEAS?", "SYST:ERR?"}
        << "FLUKE,6270A,3456789,1.04|KPA|0.0000000E+00|-200,\"Execution error\"|" << 0;
    // The command that closes the connection is not carried out, so the setpoint reads 0. Sent
    // again, it works, because the fault applies once and the controller remains.
    QTest::newRow("disconnect: lost, then served again")
        << with(P::Pace, {K::Disconnect, ":SOUR:PRES 5", 0, 1})
        << QStringList{":SOUR:PRES 5", ":SOUR:PRES?", ":SOUR:PRES 5", ":SOUR:PRES?"}
        << ":SOUR:PRES 0.000000|:SOUR:PRES 5.000000|" << 1;
}

void TstSimLabController::faults() {
    QFETCH(TSimLabControllerSetup, setup);
    QFETCH(QStringList, lines);
    QFETCH(QString, replies);
    QFETCH(int, closings);
    TSimLabController c(setup);
    QString got;
    // Closings are counted apart from the replies, since a closed connection and mere silence look
    // the same in the text.
    int closed = 0;
    for (const QString& line : lines) {
        const TSimLabReply reply = c.HandleLine(line.toStdString(), 0);
        for (const std::string& r : reply.Lines)
            got += QString::fromStdString(r) + '|';
        closed += reply.CloseConnection ? 1 : 0;
    }
    QCOMPARE(got, replies);
    QCOMPARE(closed, closings);
    // None of these faults, not even the closed connection, may leave the controller gone; that is
    // the part of DropLink alone.
    QVERIFY(!c.Gone());
}

void TstSimLabController::dropLinkIsForGood() {
    TSimLabControllerSetup setup = Setup(TSimLabProfile::Cpc);
    // Two lines are served and the third meets the fault. Although it is set to apply once, the
    // effect lasts: every later line is unanswered and asks for the connection to be closed.
    setup.Faults = {{TSimLabFaultKind::DropLink, "", 2, 1}};
    TSimLabController c(setup);
    QCOMPARE(Exchange(c, {"A?", "Mode?"}), QStringLiteral(" +0.00000E+00| STANDBY|"));
    for (int i = 0; i < 3; ++i) {
        const TSimLabReply reply = c.HandleLine("A?", 0);
        QVERIFY(reply.Lines.empty());
        QVERIFY(reply.CloseConnection);
    }
    QVERIFY(c.Gone());
    // Two answered lines and three lost ones: a line is recorded even when the controller is gone.
    QCOMPARE(int(c.Received().size()), 5);
}

// Replies come in the unit set; the model itself keeps kPa.
void TstSimLabController::unitsConvert() {
    TSimLabController c(Setup(TSimLabProfile::Pace));
    // The setpoint is taken in the unit in force when it arrives, so 0.5 bar is kept as 50 kPa.
    Exchange(c, {":UNIT:PRES BAR", ":SOUR:PRES 0.5", ":OUTP:STAT ON"});
    QCOMPARE(c.SetpointKPa(), 50.0);
    QCOMPARE(Ask(c, ":SENS:PRES?", 0), QStringLiteral(":SENS:PRES 0.500000|"));
    // Changing the unit does not touch the setpoint, only how it is written: 50 kPa reads as 500
    // mbar.
    Exchange(c, {":UNIT:PRES MBAR"});
    QCOMPARE(Ask(c, ":SOUR:PRES?", 0), QStringLiteral(":SOUR:PRES 500.000000|"));
    Exchange(c, {":UNIT:PRES PSI"});
    // 1 psi = 6.894757293168361 kPa.
    QCOMPARE(Ask(c, ":SOUR:PRES?", 0), QStringLiteral(":SOUR:PRES 7.251887|"));
}

void TstSimLabController::splitter_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("lines");
    // CR LF, LF alone and CR alone each end a line.
    QTest::newRow("CR LF, LF, CR")
        << QStringList{"A\r\nB\nC\rD\n"} << QStringList{"A", "B", "C", "D"};
    QTest::newRow("empty lines passed over") << QStringList{"\r\n\r\n\n\r"} << QStringList{};
    // The CR ends the line at once, so the splitter has to remember it and pass over an LF that
    // opens the next piece.
    QTest::newRow("CR LF across pieces") << QStringList{"A\r", "\nB\n"} << QStringList{"A", "B"};
    // The CR after the LF ends an empty line, which is dropped, so no blank entry appears between
    // A and B.
    QTest::newRow("LF CR is two ends") << QStringList{"A\n\rB\r"} << QStringList{"A", "B"};
    // B has no line end yet and must not be given out.
    QTest::newRow("unfinished line held") << QStringList{"A\nB"} << QStringList{"A"};
    // The first 256 characters are kept as a line and the other 44 dropped. The control input does
    // otherwise and refuses such a line altogether.
    QTest::newRow("overlong cut, the next one whole")
        << QStringList{QString(300, 'x') + "\nY\n"} << QStringList{QString(256, 'x'), "Y"};
}

void TstSimLabController::splitter() {
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, lines);
    TSimLineSplitter splitter;
    // All pieces are fed before the first line is taken, so finished lines have to queue up in the
    // splitter.
    for (const QString& piece : pieces) {
        const QByteArray bytes = piece.toLatin1();
        splitter.Feed(bytes.constData(), std::size_t(bytes.size()));
    }
    QStringList got;
    std::string line;
    while (splitter.Next(line))
        got << QString::fromStdString(line);
    QCOMPARE(got, lines);
}

void TstSimLabController::validation_data() {
    QTest::addColumn<TSimLabControllerSetup>("setup");
    QTest::addColumn<QString>("error");
    // Each row starts again from the valid defaults and spoils one field, so that exactly one
    // complaint is due.
    TSimLabControllerSetup ok;
    QTest::newRow("defaults") << ok << QString();
    TSimLabControllerSetup s = ok;
    // Any comparison with NaN is false, so a test for "below 0" would let it through; the check
    // has to ask for a value of 0 or more.
    s.TimeConstantMs = std::nan("");
    QTest::newRow("NaN time constant") << s << "lab controller: time constant must be 0 or more";
    s = ok;
    s.InLimitsKPa = 0;
    QTest::newRow("zero band") << s << "lab controller: in-limits band must be above 0";
    s = ok;
    s.DwellMs = -1;
    QTest::newRow("negative dwell") << s << "lab controller: dwell must be 0 or more";
    s = ok;
    // Infinity is above 0, so it is the upper bound that has to refuse it.
    s.FullScaleKPa = HUGE_VAL;
    QTest::newRow("infinite full scale")
        << s << "lab controller: full scale must be above 0 and at most 1000000 kPa";
    s = ok;
    s.VentDoneKPa = 0;
    QTest::newRow("zero vent threshold") << s << "lab controller: vent threshold must be above 0";
    s = ok;
    // The full scale holds on the negative side as well.
    s.InitialKPa = -7000.5;
    QTest::newRow("initial beyond full scale")
        << s << "lab controller: initial pressure must lie within the full scale";
    s = ok;
    s.StallKPa = -0.1;
    QTest::newRow("negative stall") << s << "lab controller: stall must be 0 or more";
    s = ok;
    // A CR alone ends a line, so this identity would reach the reader as two replies.
    s.Identity = "A\rB";
    QTest::newRow("identity of two lines") << s << "lab controller: identity must be one line";
    s = ok;
    // The complaint names the fault by its index in the list, counted from 0.
    s.Faults = {{TSimLabFaultKind::Garbage, "", -1, 1}};
    QTest::newRow("after -1")
        << s << "lab controller fault 0: after must be 0 or more, times -1 (always) or more";
}

void TstSimLabController::validation() {
    QFETCH(TSimLabControllerSetup, setup);
    QFETCH(QString, error);
    const std::vector<std::string> errors = SimValidateLabController(setup);
    if (error.isEmpty()) {
        QVERIFY(errors.empty());
    } else {
        // One wrong field must give one complaint, so the count is checked before the text.
        QCOMPARE(int(errors.size()), 1);
        QCOMPARE(QString::fromStdString(errors.front()), error);
    }
}

// This variant creates a core application object but no graphical one, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TstSimLabController)
#include "tst_simlabcontroller.moc"
