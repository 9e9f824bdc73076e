// The controller families' command sets without a line: every string each operation sends,
// the replies each one reads, a table of malformed replies per reader, the numbers on the wire
// under a comma locale, the line splitter, and the safety band.

#include "controller/ControllerProfile.h"
#include "controller/ControllerSafety.h"

#include <QtTest>

#include <clocale>
#include <cmath>

// Checks what the controller profiles, number helpers, line splitter and safety band return for
// given text and values, with no port or process involved. Most tests come in pairs: a _data
// method fills a table of rows, and the method of the same name fetches one row at a time, builds
// a profile through Make and compares its result. Commands are flattened to one string by Spell,
// and reader results to one string per row, so that a single comparison covers them. The metatype
// declaration here lets a table column hold a profile id. The tests share no state, so a failed
// row does not disturb the next.
Q_DECLARE_METATYPE(TControllerProfileId)

namespace {

using P = TControllerProfileId;

// "line" for a command without a reply, "line?" for one with: "|" between commands.
QString Spell(const std::vector<TControllerCommand>& commands) {
    // The marker " =>" follows the command's own text, so the CPC poll reads "A? =>|Stable? =>"
    // and a silent command stays bare. An empty list gives an empty string, which is how the
    // tables write an operation the family has no command for.
    QStringList parts;
    for (const TControllerCommand& c : commands)
        parts << QString::fromStdString(c.Line) + (c.ExpectsReply ? " =>" : "");
    return parts.join('|');
}

QString Spell(const TControllerCommand& command) {
    // Wrapping the command in a one-element vector selects the overload above; passing the command
    // itself would call this function again without end.
    return Spell(std::vector{command});
}

// The caller owns the new profile, so a row cannot inherit anything from a profile that an earlier
// row used.
std::unique_ptr<TControllerProfile> Make(P id) {
    return CreateControllerProfile(id);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named X_data before X to fill its
// table, so the two names must stay in step. A slot renamed without its partner would run with no
// data, and its QFETCH would fail.
class TstControllerProfile : public QObject {
    Q_OBJECT
private slots:
    void names();
    void commands_data();
    void commands();
    void unitsKeepPpc4Mode_data();
    void unitsKeepPpc4Mode();
    void readings_data();
    void readings();
    void malformedReplies_data();
    void malformedReplies();
    void errorReplies_data();
    void errorReplies();
    void identity_data();
    void identity();
    void numbers_data();
    void numbers();
    void numbersUnderCommaLocale();
    void parseNumbers_data();
    void parseNumbers();
    void splitter_data();
    void splitter();
    void band_data();
    void band();
    void bandProblems_data();
    void bandProblems();
    void conversions();
    void readback();
};

void TstControllerProfile::names() {
    // The count is fixed on purpose: a family added to the list fails here until this number is
    // changed, a reminder to give it rows in the tables below as well.
    QCOMPARE(int(ControllerProfiles().size()), 4);
    for (P id : ControllerProfiles()) {
        // Starts as a real id, so for the families other than PACE the comparison shows that the
        // lookup wrote its result and did not merely return true.
        P back = P::Pace;
        QVERIFY(ControllerProfileFromName(ControllerProfileName(id), back));
        QCOMPARE(back, id);
        QCOMPARE(Make(id)->Id(), id);
        QCOMPARE(QString(Make(id)->Name()), QString(ControllerProfileName(id)));
    }
    QCOMPARE(QString(ControllerProfileName(P::F6270a)), QStringLiteral("6270a"));
    P id = P::Pace;
    // Surrounding spaces and letter case are ignored, while an unknown name and an empty one are
    // refused rather than mapped to a default family.
    QVERIFY(ControllerProfileFromName(" PPC4 ", id)); // as an operator may type it
    QCOMPARE(id, P::Ppc4);
    QVERIFY(!ControllerProfileFromName("dpi620", id));
    QVERIFY(!ControllerProfileFromName("", id));
}

// Each operation's exact lines, and whether a reply is due.
void TstControllerProfile::commands_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("lines");

    const auto rows = [](P p, const char* name, const QStringList& expected) {
        // The expected lists below are matched to these names by position, so each must hold
        // twelve entries in this order. An operation added here needs an entry in the four lists
        // and a branch in commands().
        const QStringList ops{"identify",       "query units", "units kPa",
                              "units bar",      "setpoint",    "negative setpoint",
                              "query setpoint", "control on",  "poll",
                              "vent",           "query vent",  "query error"};
        for (int i = 0; i < ops.size(); ++i)
            QTest::newRow(qPrintable(QString("%1 %2").arg(name, ops[i])))
                << p << ops[i] << expected[i];
    };
    // PACE does not answer the commands that set something, so those carry no " =>". Its poll is a
    // single query, because one reply holds both the pressure and the in-limits flag.
    rows(P::Pace, "pace",
         {"*IDN? =>", ":UNIT:PRES? =>", ":UNIT:PRES KPA", ":UNIT:PRES BAR", ":SOUR:PRES 33.333333",
          ":SOUR:PRES -0.5", ":SOUR:PRES? =>", ":OUTP:STAT ON", ":SENS:PRES:INL? =>",
          ":SOUR:PRES:LEV:IMM:AMPL:VENT 1", ":SOUR:PRES:LEV:IMM:AMPL:VENT? =>", ":SYST:ERR? =>"});
    // CPC needs two queries for a poll, the pressure and then the stability, and ParseReading
    // expects the replies in that order. The last entry is empty because there is no error query;
    // a CPC error shows in the reply itself, as errorReplies() checks.
    rows(P::Cpc, "cpc",
         {"*IDN? =>", "Units? =>", "Units kPa", "Units bar", "Setpt 33.333333", "Setpt -0.5",
          "Setpt? =>", "Mode Control", "A? =>|Stable? =>", "Mode Vent", "Mode? =>", ""});
    // The second poll query returns a condition register, from which the reader takes one bit as
    // the in-limits flag.
    rows(P::F6270a, "6270a",
         {"*IDN? =>", "UNIT:PRES? =>", "UNIT:PRES KPA", "UNIT:PRES BAR", "SOUR:PRES 33.333333",
          "SOUR:PRES -0.5", "SOUR:PRES? =>", "OUTP:MODE CONTROL", "MEAS? =>|STAT:OPER:COND? =>",
          "OUTP:MODE VENT", "OUTP:MODE? =>", "SYST:ERR? =>"});
    // PPC4 answers its setting commands too, so " =>" follows them; a caller that did not wait for
    // those replies would take them for the answer to its next query. "Control on" is empty, as
    // the family has no separate command for it, and so is the error query.
    rows(P::Ppc4, "ppc4",
         {"*IDN? =>", "UNIT? =>", "UNIT kPag =>", "UNIT barg =>", "PS 33.333333 =>", "PS -0.5 =>",
          "PS? =>", "", "PR? =>|SR? =>", "VENT 1 =>", "VENT? =>", ""});
}

void TstControllerProfile::commands() {
    QFETCH(P, profile);
    QFETCH(QString, operation);
    QFETCH(QString, lines);
    const auto p = Make(profile);
    // Stays empty when no branch matches, so the words tested below must be exactly those of the
    // operation column. The two unit branches pass different previous units, "" and " kPag", and
    // PPC4 must end in the gauge letter for both. A family without an error query returns a
    // command with an empty line, which is turned into an empty string before comparing.
    QString got;
    if (operation == "identify")
        got = Spell(p->Identify());
    else if (operation == "query units")
        got = Spell(p->QueryUnits());
    else if (operation == "units kPa")
        got = Spell(p->SetUnits(0, ""));
    else if (operation == "units bar")
        got = Spell(p->SetUnits(3, " kPag"));
    else if (operation == "setpoint")
        got = Spell(p->SetSetpoint(100.0 / 3.0));
    else if (operation == "negative setpoint")
        got = Spell(p->SetSetpoint(-0.5));
    else if (operation == "query setpoint")
        got = Spell(p->QuerySetpoint());
    else if (operation == "control on")
        got = Spell(p->ControlOn());
    else if (operation == "poll")
        got = Spell(p->PollReading());
    else if (operation == "vent")
        got = Spell(p->Vent());
    else if (operation == "query vent")
        got = Spell(p->QueryVent());
    else if (operation == "query error")
        got = p->QueryError().Line.empty() ? QString() : Spell(p->QueryError());
    QCOMPARE(got, lines);
}

// PPC4's unit carries the measuring mode: setting the unit keeps what the laboratory chose.
void TstControllerProfile::unitsKeepPpc4Mode_data() {
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("line");
    // The previous reply's last letter decides the new one's: " kPag" ends in g, so psi is sent as
    // "psig", and " kPaa" ends in a, so it becomes "psia". Losing the letter would switch the
    // instrument between gauge and absolute pressure.
    QTest::newRow("gauge") << " kPag"
                           << "UNIT psig";
    QTest::newRow("absolute") << " kPaa"
                              << "UNIT psia";
    // The mode letter is recognised in either case, but is sent in lower case.
    QTest::newRow("absolute, capital") << "KPAA"
                                       << "UNIT psia";
    // With no unit read yet there is no mode to keep, and gauge is used.
    QTest::newRow("nothing read") << ""
                                  << "UNIT psig";
}

void TstControllerProfile::unitsKeepPpc4Mode() {
    QFETCH(QString, previous);
    QFETCH(QString, line);
    // Unit code 9 is psi, as the 6270A units row in readings_data() also has it. The " =>" is
    // added here because PPC4 answers this command.
    QCOMPARE(Spell(Make(P::Ppc4)->SetUnits(9, previous.toStdString())), line + " =>");
}

// Good replies of each family, as its manual writes them.
void TstControllerProfile::readings_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QStringList>("replies");
    // One text form serves the five readers: a unit code for units, a number for a setpoint, a
    // number with "in" or "out" for a reading, a state word for a vent, and "clean" or the error
    // text for an error.
    QTest::addColumn<QString>("value");

    QTest::newRow("pace units") << P::Pace << "units" << QStringList{":UNIT:PRES KPA"} << "0";
    // The echoed header is optional: with or without ":UNIT:PRES" the unit is read. When a header
    // is present it must be the right one, which malformedReplies_data() checks.
    QTest::newRow("pace units without header") << P::Pace << "units" << QStringList{"mbar"} << "4";
    QTest::newRow("pace setpoint")
        << P::Pace << "setpoint" << QStringList{":SOUR:PRES 33.3333"} << "33.3333";
    QTest::newRow("pace reading") << P::Pace << "reading"
                                  << QStringList{":SENS:PRES:INL 99.99812,1"} << "99.99812 in";
    // The header is compared without regard to case. The flag after the comma is 0 here, so the
    // pressure is valid but out of limits.
    QTest::newRow("pace reading, out")
        << P::Pace << "reading" << QStringList{":sens:pres:inl -0.5,0"} << "-0.5 out";
    // PACE has three vent states, 0 none, 1 venting and 2 vented. PPC4 uses the same digits
    // differently, 0 for venting and 1 for vented, so the mapping must stay within each profile.
    QTest::newRow("pace vent none")
        << P::Pace << "vent" << QStringList{":SOUR:PRES:LEV:IMM:AMPL:VENT 0"} << "none";
    QTest::newRow("pace venting") << P::Pace << "vent"
                                  << QStringList{":SOUR:PRES:LEV:IMM:AMPL:VENT 1"} << "venting";
    QTest::newRow("pace vented") << P::Pace << "vent"
                                 << QStringList{":SOUR:PRES:LEV:IMM:AMPL:VENT 2"} << "vented";
    QTest::newRow("pace no error")
        << P::Pace << "error" << QStringList{":SYST:ERR 0,\"No error\""} << "clean";
    QTest::newRow("pace error") << P::Pace << "error"
                                << QStringList{":SYST:ERR -222,\"Data out of range\""}
                                << "-222,\"Data out of range\"";

    // The leading space belongs to the CPC reply: that column holds either a space or the error
    // flag E, and the readers must skip the space.
    QTest::newRow("cpc units") << P::Cpc << "units" << QStringList{" KPA"} << "0";
    QTest::newRow("cpc setpoint") << P::Cpc << "setpoint" << QStringList{" +5.00000E+01"} << "50";
    QTest::newRow("cpc reading") << P::Cpc << "reading" << QStringList{" +4.99981E+01", " YES"}
                                 << "49.9981 in";
    QTest::newRow("cpc reading, slewing")
        << P::Cpc << "reading" << QStringList{" -1.00000E-03", " NO"} << "-0.001 out";
    QTest::newRow("cpc vented") << P::Cpc << "vent" << QStringList{" VENT"} << "vented";
    QTest::newRow("cpc controlling") << P::Cpc << "vent" << QStringList{" CONTROL"} << "none";

    QTest::newRow("6270a units") << P::F6270a << "units" << QStringList{"PSI"} << "9";
    QTest::newRow("6270a setpoint")
        << P::F6270a << "setpoint" << QStringList{"5.0000000E+01"} << "50";
    // In limits means bit 4 of the register, whose value is 16.
    QTest::newRow("6270a reading, bit 4")
        << P::F6270a << "reading" << QStringList{"4.9998E+01", "16"} << "49.998 in";
    // 47 is 32+8+4+2+1, so the five neighbouring bits are set and bit 4 is not: the result is
    // "out". A reader testing for a nonzero register would get this wrong. The ",KPA" after the
    // pressure is accepted and does not change the value.
    QTest::newRow("6270a reading, other bits")
        << P::F6270a << "reading" << QStringList{"4.9998E+01,KPA", "47"} << "49.998 out";
    // 17 is 16+1: the bit must be masked out, since comparing the whole register with 16 would
    // report "out".
    QTest::newRow("6270a reading, bit 4 among others")
        << P::F6270a << "reading" << QStringList{"1", "17"} << "1 in";
    QTest::newRow("6270a vented") << P::F6270a << "vent" << QStringList{"VENT"} << "vented";
    QTest::newRow("6270a error") << P::F6270a << "error" << QStringList{"-113,\"Undefined header\""}
                                 << "-113,\"Undefined header\"";

    QTest::newRow("ppc4 units") << P::Ppc4 << "units" << QStringList{" kPag"} << "0";
    // The mode letter is taken off before the unit is looked up: "mbara" leaves "mbar", code 4,
    // the same code that PACE's plain "mbar" gives.
    QTest::newRow("ppc4 units absolute") << P::Ppc4 << "units" << QStringList{"mbara"} << "4";
    QTest::newRow("ppc4 setpoint")
        << P::Ppc4 << "setpoint" << QStringList{"  50.00000 kPag"} << "50";
    QTest::newRow("ppc4 reading") << P::Ppc4 << "reading" << QStringList{"49.9981 kPag", "R"}
                                  << "49.9981 in";
    QTest::newRow("ppc4 reading, not ready")
        << P::Ppc4 << "reading" << QStringList{"-2.5 psia", "NR"} << "-2.5 out";
    QTest::newRow("ppc4 vented") << P::Ppc4 << "vent" << QStringList{"1"} << "vented";
    QTest::newRow("ppc4 venting") << P::Ppc4 << "vent" << QStringList{"0"} << "venting";
}

void TstControllerProfile::readings() {
    QFETCH(P, profile);
    QFETCH(QString, reader);
    QFETCH(QStringList, replies);
    QFETCH(QString, value);
    const auto p = Make(profile);
    std::string error;
    QString got;
    bool ok = false;
    if (reader == "units") {
        // 99 is expected by no row, so a reader that returned true without setting the code would
        // fail the comparison. NAN does the same for the setpoint.
        unsigned code = 99;
        ok = p->ParseUnits(replies[0].toStdString(), code, error);
        got = QString::number(code);
    } else if (reader == "setpoint") {
        double v = NAN;
        ok = p->ParseSetpoint(replies[0].toStdString(), v, error);
        got = QString::number(v, 'g', 10);
    } else if (reader == "reading") {
        std::vector<std::string> r;
        for (const QString& s : replies)
            r.push_back(s.toStdString());
        TControllerReading reading;
        ok = p->ParseReading(r, reading, error);
        // Ten significant digits bring exponent forms back to plain ones, so "+4.99981E+01" is
        // compared as "49.9981" and "-1.00000E-03" as "-0.001".
        got = QString::number(reading.Pressure, 'g', 10) + (reading.InLimits ? " in" : " out");
    } else if (reader == "vent") {
        TControllerVentState state = TControllerVentState::Vented;
        ok = p->ParseVent(replies[0].toStdString(), state, error);
        got = state == TControllerVentState::Vented    ? "vented"
              : state == TControllerVentState::Venting ? "venting"
                                                       : "none";
    } else if (reader == "error") {
        bool clean = false;
        std::string text;
        ok = p->ParseError(replies[0].toStdString(), clean, text, error);
        got = clean ? QStringLiteral("clean") : QString::fromStdString(text);
    }
    // Checked before the value, so that a refused reply is reported with the reader's own message
    // and not as a puzzling mismatch.
    QVERIFY2(ok, error.c_str());
    QCOMPARE(got, value);
}

// Every reader refuses what is not its reply, with a message, never a guess.
void TstControllerProfile::malformedReplies_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QStringList>("replies");

    // Printable signs mixed with two control bytes, 0x15 and 0x01. The same two bytes are looked
    // for in the error message at the end of malformedReplies().
    const QString garbage = QString::fromLatin1("\x15#?%&\x01*}{~");
    QTest::newRow("pace setpoint: another query's header")
        << P::Pace << "setpoint" << QStringList{":SENS:PRES 50"};
    QTest::newRow("pace setpoint: header only")
        << P::Pace << "setpoint" << QStringList{":SOUR:PRES"};
    QTest::newRow("pace setpoint: garbage") << P::Pace << "setpoint" << QStringList{garbage};
    // A setpoint reply is a single number, so "50,5" must be refused whole. Reading up to the
    // comma would give 50, a believable but wrong setpoint.
    QTest::newRow("pace setpoint: comma decimal")
        << P::Pace << "setpoint" << QStringList{":SOUR:PRES 50,5"};
    QTest::newRow("pace setpoint: nan") << P::Pace << "setpoint" << QStringList{":SOUR:PRES nan"};
    QTest::newRow("pace setpoint: inf") << P::Pace << "setpoint" << QStringList{":SOUR:PRES inf"};
    // The text is well formed but beyond the range of a double; accepting it would pass an
    // infinity on as a setpoint.
    QTest::newRow("pace setpoint: huge")
        << P::Pace << "setpoint" << QStringList{":SOUR:PRES 1e999"};
    QTest::newRow("pace reading: flag 2")
        << P::Pace << "reading" << QStringList{":SENS:PRES:INL 50,2"};
    QTest::newRow("pace reading: no flag")
        << P::Pace << "reading" << QStringList{":SENS:PRES:INL 50"};
    QTest::newRow("pace reading: three fields")
        << P::Pace << "reading" << QStringList{":SENS:PRES:INL 50,1,1"};
    QTest::newRow("pace reading: empty") << P::Pace << "reading" << QStringList{""};
    // PACE's poll sends one query, so two replies mean that a line from another exchange has
    // slipped in.
    QTest::newRow("pace reading: two replies") << P::Pace << "reading" << QStringList{"50,1", "1"};
    // A reply that arrives out of step carries the header of a different query, and the header
    // check keeps it from being read as a pressure.
    QTest::newRow("pace reading: the vent's reply")
        << P::Pace << "reading" << QStringList{":SOUR:PRES:LEV:IMM:AMPL:VENT 2"};
    QTest::newRow("pace vent: 3") << P::Pace << "vent"
                                  << QStringList{":SOUR:PRES:LEV:IMM:AMPL:VENT 3"};
    QTest::newRow("pace vent: another header") << P::Pace << "vent" << QStringList{":SENS:PRES 2"};
    QTest::newRow("pace units: unknown") << P::Pace << "units" << QStringList{":UNIT:PRES INHG"};
    QTest::newRow("pace error: no code")
        << P::Pace << "error" << QStringList{":SYST:ERR \"No error\""};
    QTest::newRow("pace identity: control bytes")
        << P::Pace << "identity" << QStringList{"*IDN GE\x01Druck"};
    QTest::newRow("pace identity: another header")
        << P::Pace << "identity" << QStringList{":SENS:PRES 5"};
    QTest::newRow("pace identity: empty") << P::Pace << "identity" << QStringList{"   "};

    QTest::newRow("cpc setpoint: words") << P::Cpc << "setpoint" << QStringList{" CONTROL"};
    QTest::newRow("cpc setpoint: two plus signs") << P::Cpc << "setpoint" << QStringList{" ++5"};
    QTest::newRow("cpc reading: maybe") << P::Cpc << "reading" << QStringList{" 5", " MAYBE"};
    QTest::newRow("cpc reading: one reply") << P::Cpc << "reading" << QStringList{" 5"};
    QTest::newRow("cpc reading: garbage") << P::Cpc << "reading" << QStringList{garbage, " YES"};
    QTest::newRow("cpc vent: a number") << P::Cpc << "vent" << QStringList{" +5.0E+01"};
    QTest::newRow("cpc vent: empty") << P::Cpc << "vent" << QStringList{" "};
    QTest::newRow("cpc units: a number") << P::Cpc << "units" << QStringList{" 1"};

    // The register must be a whole number from 0 to 65535. Cutting 16.5 down to 16 would set bit 4
    // and report a pressure in limits, and -16 also has that bit set in two's complement.
    QTest::newRow("6270a reading: fraction of a register")
        << P::F6270a << "reading" << QStringList{"5", "16.5"};
    QTest::newRow("6270a reading: negative register")
        << P::F6270a << "reading" << QStringList{"5", "-16"};
    QTest::newRow("6270a reading: register too large")
        << P::F6270a << "reading" << QStringList{"5", "65536"};
    QTest::newRow("6270a reading: no pressure")
        << P::F6270a << "reading" << QStringList{"KPA", "16"};
    QTest::newRow("6270a vent: a number") << P::F6270a << "vent" << QStringList{"2"};
    QTest::newRow("6270a error: words") << P::F6270a << "error" << QStringList{"No error"};

    // PPC4 writes a unit after the pressure, so a bare number is not accepted as a complete reply.
    QTest::newRow("ppc4 setpoint: no unit") << P::Ppc4 << "setpoint" << QStringList{"50.0"};
    QTest::newRow("ppc4 setpoint: unit first") << P::Ppc4 << "setpoint" << QStringList{"kPag 50"};
    QTest::newRow("ppc4 setpoint: garbage after")
        << P::Ppc4 << "setpoint" << QStringList{"50.0 kPa?g"};
    QTest::newRow("ppc4 reading: ready?") << P::Ppc4 << "reading" << QStringList{"5 kPag", "RDY"};
    // "kPa" happens to end in a, the letter for absolute; taken off as the mode it would leave
    // "kP", which is no unit.
    QTest::newRow("ppc4 units: no mode letter") << P::Ppc4 << "units" << QStringList{"kPa"};
    // Without its mode letter this is "inHg", a unit that the profiles do not know; the PACE units
    // row above refuses it as well.
    QTest::newRow("ppc4 units: unknown") << P::Ppc4 << "units" << QStringList{"inHgg"};
    QTest::newRow("ppc4 vent: 2") << P::Ppc4 << "vent" << QStringList{"2"};
    QTest::newRow("ppc4 vent: garbage") << P::Ppc4 << "vent" << QStringList{garbage};
}

void TstControllerProfile::malformedReplies() {
    QFETCH(P, profile);
    QFETCH(QString, reader);
    QFETCH(QStringList, replies);
    const auto p = Make(profile);
    std::string error;
    // Starts true, so a row whose reader name matches no branch below fails instead of passing
    // without having called a reader.
    bool ok = true;
    if (reader == "units") {
        unsigned code = 0;
        ok = p->ParseUnits(replies[0].toStdString(), code, error);
    } else if (reader == "setpoint") {
        double v = 0;
        ok = p->ParseSetpoint(replies[0].toStdString(), v, error);
    } else if (reader == "reading") {
        std::vector<std::string> r;
        for (const QString& s : replies)
            r.push_back(s.toLatin1().toStdString());
        TControllerReading reading;
        ok = p->ParseReading(r, reading, error);
    } else if (reader == "vent") {
        TControllerVentState state = TControllerVentState::Vented;
        ok = p->ParseVent(replies[0].toLatin1().toStdString(), state, error);
    } else if (reader == "error") {
        bool clean = true;
        std::string text;
        ok = p->ParseError(replies[0].toStdString(), clean, text, error);
    } else if (reader == "identity") {
        std::string identity;
        ok = p->ParseIdentity(replies[0].toLatin1().toStdString(), identity, error);
    }
    QVERIFY(!ok);
    QVERIFY(!error.empty());
    // The message may quote the reply but must not carry its raw control bytes, which could upset
    // a terminal or a log.
    QVERIFY2(error.find_first_of("\x01\x15") == std::string::npos, error.c_str());
}

void TstControllerProfile::errorReplies_data() {
    QTest::addColumn<P>("profile");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("error");
    // The E in the first column marks an error even though a well-formed number follows; the row
    // with a space in that column is the same reply without the error.
    QTest::newRow("cpc E flag") << P::Cpc << "E+5.00000E+01" << true;
    QTest::newRow("cpc E alone") << P::Cpc << "E" << true;
    QTest::newRow("cpc space") << P::Cpc << " +5.00000E+01" << false;
    QTest::newRow("ppc4 ERR#") << P::Ppc4 << "ERR# 6" << true;
    QTest::newRow("ppc4 err lower case") << P::Ppc4 << " err# 1" << true;
    QTest::newRow("ppc4 pressure") << P::Ppc4 << "5 kPag" << false;
    // PACE and 6270A have an error query of their own, so ReplyIsError says no for them whatever
    // marks the other families use.
    QTest::newRow("pace any") << P::Pace << "E" << false;
    QTest::newRow("6270a any") << P::F6270a << "ERR# 6" << false;
}

void TstControllerProfile::errorReplies() {
    QFETCH(P, profile);
    QFETCH(QString, reply);
    QFETCH(bool, error);
    std::string text;
    QCOMPARE(Make(profile)->ReplyIsError(reply.toStdString(), text), error);
    // The text must be filled exactly when the reply is an error, so a caller has something to
    // show for an error and nothing left over otherwise.
    QCOMPARE(!text.empty(), error);
}

void TstControllerProfile::identity_data() {
    QTest::addColumn<QString>("identity");
    QTest::addColumn<int>("profile"); // -1: none
    QTest::newRow("pace") << "GE Druck,Pace5000 User Interface,5000123,02.00.08" << int(P::Pace);
    QTest::newRow("pace 6000") << "Druck,PACE6000,1,1" << int(P::Pace);
    QTest::newRow("cpc") << "MENSOR,CPC6050,610123,1.20.3" << int(P::Cpc);
    // The model decides the profile, not the maker: two makers' names lead to the same CPC
    // profile.
    QTest::newRow("cpc8000") << "WIKA,CPC8000,1,1" << int(P::Cpc);
    QTest::newRow("6270a") << "FLUKE,6270A,3456789,1.04" << int(P::F6270a);
    // This identity has a comma inside the maker's name and none before the model, so the model
    // cannot be looked for in a fixed comma-separated field.
    QTest::newRow("ppc4") << "DH INSTRUMENTS, INC PPC4 us A1000/A0015 Ver2.00" << int(P::Ppc4);
    QTest::newRow("a multimeter") << "KEITHLEY,MODEL 2000,1,A01" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstControllerProfile::identity() {
    QFETCH(QString, identity);
    QFETCH(int, profile);
    P id = P::Pace;
    const bool known = ControllerProfileFromIdentity(identity.toStdString(), id);
    QCOMPARE(known, profile >= 0);
    // The id means something only when the identity was recognised; for an unknown instrument it
    // is not compared.
    if (known)
        QCOMPARE(int(id), profile);
    // PACE's echoed header is not part of what it names.
    std::string read, error;
    // The empty row is left out because ParseIdentity refuses a blank identity, as
    // malformedReplies_data() has it. For the others the "*IDN " header must be removed and the
    // rest, commas and spaces included, kept as it was.
    QVERIFY(identity.isEmpty() ||
            Make(P::Pace)->ParseIdentity("*IDN " + identity.toStdString(), read, error));
    QVERIFY(identity.isEmpty() || read == identity.toStdString());
}

void TstControllerProfile::numbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // At most six decimals are written, rounded, with trailing zeros and a bare point dropped.
    QTest::newRow("whole") << 100.0 << "100";
    QTest::newRow("zero") << 0.0 << "0";
    // The sign of a negative zero must not reach the wire as "-0".
    QTest::newRow("minus zero") << -0.0 << "0";
    QTest::newRow("third") << 100.0 / 3 << "33.333333";
    QTest::newRow("two thirds rounds") << 200.0 / 3 << "66.666667";
    QTest::newRow("negative") << -0.5 << "-0.5";
    // 0.0000004 is less than half of the sixth decimal, so it rounds to 0; it must not turn into
    // an exponent form such as "4e-07".
    QTest::newRow("small") << 0.0000004 << "0";
    QTest::newRow("large") << 250000.0 << "250000";
    QTest::newRow("tenth") << 0.1 << "0.1";
}

void TstControllerProfile::numbers() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(ControllerNumber(value)), text);
}

// A window's process sets the C library's locale from the environment: the wire keeps points.
void TstControllerProfile::numbersUnderCommaLocale() {
    const char* before = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to, and the name is needed again to restore the locale.
    const std::string saved = before ? before : "C";
    // A failed setlocale changes nothing, so the test can be skipped here without restoring
    // anything.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        QSKIP("ru_RU.UTF-8 is not installed");
    const std::string text = ControllerNumber(12.5);
    double back = 0;
    const bool parsed = ControllerParseNumber("12.5", back);
    // Restored before the first comparison: a failing QCOMPARE returns from the method at once,
    // which would leave the comma locale in force for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    QCOMPARE(QString::fromStdString(text), QStringLiteral("12.5"));
    QVERIFY(parsed);
    QCOMPARE(back, 12.5);
    QCOMPARE(QString::fromStdString(Make(P::Cpc)->SetSetpoint(12.5)[0].Line),
             QStringLiteral("Setpt 12.5"));
}

void TstControllerProfile::parseNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "50" << true << 50.0;
    QTest::newRow("spaces") << "  50.5 " << true << 50.5;
    QTest::newRow("plus, exponent") << "+5.00000E+01" << true << 50.0;
    QTest::newRow("minus") << "-1.25e-3" << true << -0.00125;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("sign alone") << "+" << false << 0.0;
    QTest::newRow("two signs") << "+-5" << false << 0.0;
    QTest::newRow("comma") << "5,5" << false << 0.0;
    QTest::newRow("trailing text") << "5 kPa" << false << 0.0;
    // The C library's strtod accepts hexadecimal, "nan" and "inf", so these rows hold the parser
    // to plain finite decimals.
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("infinity") << "-inf" << false << 0.0;
    QTest::newRow("overflow") << "1e400" << false << 0.0;
}

void TstControllerProfile::parseNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    double got = 0.0;
    QCOMPARE(ControllerParseNumber(text.toStdString(), got), ok);
    // Refused rows expect 0.0, the value set before the call, so a refusal must not leave a
    // partial result behind, such as the 5 of "5,5".
    QCOMPARE(got, value);
}

void TstControllerProfile::splitter_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << QStringList{"A\nB\n"} << QStringList{"A", "B"};
    QTest::newRow("CR") << QStringList{"A\rB\r"} << QStringList{"A", "B"};
    QTest::newRow("CR LF") << QStringList{"A\r\nB\r\n"} << QStringList{"A", "B"};
    // The CR ends the line at once and the LF arrives in the next piece; it must not produce a
    // second, empty line.
    QTest::newRow("CR LF split") << QStringList{"A\r", "\n", "B\r", "\n"} << QStringList{"A", "B"};
    QTest::newRow("byte by byte") << QStringList{"4", "9", ".", "9", "\r", "\n", "R", "\n"}
                                  << QStringList{"49.9", "R"};
    QTest::newRow("empty lines") << QStringList{"\n\r\n\r\r\n"} << QStringList{};
    // "B" has no line end yet, so it is held back and not delivered as a line.
    QTest::newRow("unfinished") << QStringList{"A\nB"} << QStringList{"A"};
    // Of 1500 characters the first 1024 are delivered and flagged, and the remaining 476 are
    // dropped up to the line end. The following "OK" must come out whole and unflagged.
    QTest::newRow("overlong, then whole")
        << QStringList{QString(1500, 'x'), "\nOK\n"} << QStringList{QString(1024, 'x') + "!", "OK"};
}

void TstControllerProfile::splitter() {
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, lines);
    TControllerLineSplitter splitter;
    // The pieces are fed before a line is taken, so the splitter has to queue several finished
    // lines and return them in order.
    for (const QString& piece : pieces) {
        const QByteArray bytes = piece.toLatin1();
        splitter.Feed(bytes.constData(), std::size_t(bytes.size()));
    }
    QStringList got;
    std::string line;
    bool overlong = false;
    while (splitter.Next(line, overlong))
        got << QString::fromStdString(line) + (overlong ? "!" : "");
    QCOMPARE(got, lines);
    // Clear must also forget an unfinished line: otherwise the LF fed after it would complete
    // "tail" and deliver it as a line.
    splitter.Feed("tail", 4);
    splitter.Clear();
    splitter.Feed("\n", 1);
    QVERIFY(!splitter.Next(line, overlong));
}

// What may be commanded: the sub-range, plus the plan's own points, nothing beyond the upper
// limit.
void TstControllerProfile::band_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QList<double>>("plan");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("allowed");
    const QList<double> plan{0, 25, 50, 75, 100};
    QTest::newRow("inside") << 0.0 << 100.0 << plan << 42.0 << true;
    QTest::newRow("the lower limit") << 0.0 << 100.0 << plan << 0.0 << true;
    QTest::newRow("the upper limit") << 0.0 << 100.0 << plan << 100.0 << true;
    // nextafter gives the closest double above 100, some 1.4e-14 more. Rounding in a unit
    // conversion can produce such a value, so it is allowed, while 100.001 is not.
    QTest::newRow("an ulp of rounding above")
        << 0.0 << 100.0 << plan << std::nextafter(100.0, 200.0) << true;
    QTest::newRow("beyond the upper limit") << 0.0 << 100.0 << plan << 100.001 << false;
    QTest::newRow("far beyond") << 0.0 << 100.0 << plan << 1000.0 << false;
    QTest::newRow("below the lower limit") << 10.0 << 100.0 << plan << 5.0 << false;
    // With limits 10 to 100 the value 0 is allowed only because the plan lists it; 5, which the
    // plan does not list, is refused in the row above.
    QTest::newRow("a plan's point below the lower limit") << 10.0 << 100.0 << plan << 0.0 << true;
    // The exception for the plan's points works downwards only: 110 is in the plan but above the
    // upper limit of 100, and is refused.
    QTest::newRow("a plan's point beyond the upper limit")
        << 0.0 << 100.0 << QList<double>{0, 50, 110} << 110.0 << false;
    QTest::newRow("vacuum range") << -100.0 << 0.0 << QList<double>{} << -60.0 << true;
    QTest::newRow("vacuum range, above 0") << -100.0 << 0.0 << QList<double>{} << 0.5 << false;
    // NaN compares false with everything, so a check written only as "refuse if below or above"
    // would let it through.
    QTest::newRow("NaN") << 0.0 << 100.0 << plan << double(NAN) << false;
    QTest::newRow("infinity") << 0.0 << 100.0 << plan << double(INFINITY) << false;
    QTest::newRow("minus infinity") << 0.0 << 100.0 << plan << -double(INFINITY) << false;
}

void TstControllerProfile::band() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QList<double>, plan);
    QFETCH(double, value);
    QFETCH(bool, allowed);
    // The fields are given in order: lower limit, upper limit, unit code and the plan's points.
    // Unit 0 is kPa.
    TControllerBand b{lower, upper, 0, std::vector<double>(plan.begin(), plan.end())};
    QCOMPARE(ControllerSetpointAllowed(b, value), allowed);
}

void TstControllerProfile::bandProblems_data() {
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("point");
    QTest::newRow("upper below lower") << 100.0 << 0.0 << 0 << 50.0;
    // With both limits at 5 the value 5 is a limit and a plan point at once, yet it must be
    // refused because the band has no width.
    QTest::newRow("empty") << 5.0 << 5.0 << 0 << 5.0;
    QTest::newRow("NaN limit") << double(NAN) << 100.0 << 0 << 50.0;
    QTest::newRow("unknown unit") << 0.0 << 100.0 << 10 << 50.0;
    // One bad point makes the whole band unusable, although its limits are sound and 50 and 5 lie
    // between them.
    QTest::newRow("NaN point") << 0.0 << 100.0 << 0 << double(NAN);
}

// A band that cannot be used allows nothing at all.
void TstControllerProfile::bandProblems() {
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, unit);
    QFETCH(double, point);
    TControllerBand b{lower, upper, unsigned(unit), {point}};
    QVERIFY(!ControllerBandProblem(b).empty());
    QVERIFY(!ControllerSetpointAllowed(b, 50.0));
    QVERIFY(!ControllerSetpointAllowed(b, 5.0));
}

void TstControllerProfile::conversions() {
    QCOMPARE(ControllerConvert(12.345, 3, 3), 12.345);               // the same unit: untouched
    QVERIFY(std::fabs(ControllerConvert(1.0, 3, 0) - 100.0) < 1e-5); // bar -> kPa
    QVERIFY(std::fabs(ControllerConvert(100.0, 0, 3) - 1.0) < 1e-7); // kPa -> bar
    QVERIFY(std::fabs(ControllerConvert(1.0, 1, 2) - 1.0e6) < 1.0);  // MPa -> Pa
    // An unknown unit code gives NaN rather than an unconverted number, and
    // ControllerSetpointAllowed refuses NaN, so the mistake cannot become a setpoint.
    QVERIFY(std::isnan(ControllerConvert(1.0, 0, 10)));
}

void TstControllerProfile::readback() {
    const TControllerBand b{0.0, 100.0, 0, {}};
    QVERIFY(ControllerReadbackAgrees(b, 50.0, 50.0, 1e-4));
    // The tolerance is a fraction of the band's 100 kPa, so 1e-4 allows 0.01: a difference of
    // 0.0099 agrees and 0.011 does not. Taken from the setpoint of 50 it would be 0.005, and this
    // line would fail.
    QVERIFY(ControllerReadbackAgrees(b, 50.0, 50.0099, 1e-4));
    QVERIFY(!ControllerReadbackAgrees(b, 50.0, 50.011, 1e-4));
    QVERIFY(!ControllerReadbackAgrees(b, 50.0, 0.0, 1e-4));
    // A NaN readback must count as a disagreement, so the comparison has to require closeness and
    // not merely look for a large difference.
    QVERIFY(!ControllerReadbackAgrees(b, 50.0, NAN, 1e-4));
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstControllerProfile)
#include "tst_controllerprofile.moc"
