// How a controller is reached, as an operator or a script types it: host:port and the settings
// checked before anything is opened.

#include "controller/ControllerSettings.h"
#include "controller/PressureController.h"
#include "props/PropertiesManager.h"

#include <QtTest>

#include <cmath>

// Checks the plain functions behind the controller settings: parsing a typed line, validating a
// whole TControllerSettings and moving a choice to and from a TPropertiesManager. A _data() slot
// fills a table and the slot it is named after runs once per row, fetching the columns by name, so
// a column's name and type must agree in both. Failures come back as a result plus an error text,
// and the cases check both, and also that refused input leaves the caller's values alone. One case
// drives a TPressureController without waiting between call and check, so the signals it counts
// must be emitted inside the calls.
Q_DECLARE_METATYPE(TControllerSettings)

class TstControllerSettings : public QObject {
    Q_OBJECT
private slots:
    void hostPort_data();
    void hostPort();
    void makersDefaults();
    void settings_data();
    void settings();
    void refusedConnectOpensNothing();
    void storedChoice_data();
    void storedChoice();
    void storedChoiceRoundTrip_data();
    void storedChoiceRoundTrip();
};

// The port limits are tested from both sides: 1 and 65535 are taken, 0 and 65536 are refused.
void TstControllerSettings::hostPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::newRow("name") << "pace.lab:5025"
                          << "pace.lab" << 5025;
    QTest::newRow("IPv4") << "192.168.1.20:5025"
                          << "192.168.1.20" << 5025;
    // The brackets only keep the address's colons apart from the port's; the host that comes back
    // has none.
    QTest::newRow("IPv6 in brackets") << "[fe80::1]:5025"
                                      << "fe80::1" << 5025;
    // Blanks go from both ends, and port 1 is also the lowest that is accepted.
    QTest::newRow("spaces around") << "  127.0.0.1:1 "
                                   << "127.0.0.1" << 1;
    QTest::newRow("highest port") << "h:65535"
                                  << "h" << 65535;
    QTest::newRow("no port") << "pace.lab"
                             << "" << 0;
    QTest::newRow("empty port") << "pace.lab:"
                                << "" << 0;
    QTest::newRow("no host") << ":5025"
                             << "" << 0;
    QTest::newRow("port 0") << "h:0"
                            << "" << 0;
    QTest::newRow("port too high") << "h:65536"
                                   << "" << 0;
    // QString's number conversions take a leading plus, so converting alone would read +5025 as
    // 5025; the sign has to be refused separately.
    QTest::newRow("port with sign") << "h:+5025"
                                    << "" << 0;
    QTest::newRow("port not a number") << "h:50x25"
                                       << "" << 0;
    // This text is a complete IPv6 address in itself, with 5025 as its last group, so cutting at
    // the last colon would be a guess.
    QTest::newRow("IPv6 without brackets") << "fe80::1:5025"
                                           << "" << 0;
    QTest::newRow("not IPv6 in brackets") << "[pace]:5025"
                                          << "" << 0;
    QTest::newRow("space in the name") << "pace lab:5025"
                                       << "" << 0;
    // The literal is split because a hex escape swallows every hex digit after it: written in one
    // piece, the c and e of "ce" would become part of the escape.
    QTest::newRow("control byte in the name") << QString("pa\x01"
                                                         "ce:5025")
                                              << "" << 0;
    QTest::newRow("empty") << ""
                           << "" << 0;
}

void TstControllerSettings::hostPort() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    // Neither value occurs in the table, so a parser that writes its outputs before it has
    // accepted the whole text is caught by the comparisons below.
    QString gotHost = "unchanged", error;
    quint16 gotPort = 7;
    const bool ok = ParseControllerHostPort(text, gotHost, gotPort, error);
    QCOMPARE(ok, !host.isEmpty());
    if (ok) {
        QCOMPARE(gotHost, host);
        QCOMPARE(int(gotPort), port);
        // The error text starts out empty, so this also shows that a successful parse writes
        // nothing there.
        QVERIFY(error.isEmpty());
    } else {
        QCOMPARE(gotHost, QStringLiteral("unchanged"));
        QCOMPARE(gotPort, quint16(7));
        QVERIFY(!error.isEmpty());
    }
}

// 9600 bit/s, 8 data bits, no parity, 1 stop bit unless set; no TCP without a port.
void TstControllerSettings::makersDefaults() {
    const TControllerSettings s;
    QCOMPARE(s.BaudRate, 9600);
    QCOMPARE(s.DataBits, 8);
    QCOMPARE(s.Parity, 0);
    QCOMPARE(s.StopBits, 1);
    QVERIFY(!s.UsesTcp());
    // An empty profile is a valid setting: the family is then found from the answer to *IDN? when
    // connecting.
    QVERIFY(s.Profile.isEmpty());
}

// Each refused row differs from a valid serial or TCP setting in one field, so the refusal can
// only come from that field. Copying the base again before the next change is what keeps this
// true.
void TstControllerSettings::settings_data() {
    QTest::addColumn<TControllerSettings>("settings");
    QTest::addColumn<bool>("ok");
    TControllerSettings serial;
    serial.PortName = "/dev/ttyUSB0";
    TControllerSettings tcp;
    tcp.Host = "pace.lab";
    tcp.TcpPort = 5025;
    QTest::newRow("serial, makers' defaults") << serial << true;
    QTest::newRow("tcp") << tcp << true;
    TControllerSettings s = serial;
    s.Profile = "ppc4";
    QTest::newRow("a profile") << s << true;
    s.Profile = "dpi620";
    QTest::newRow("an unknown profile") << s << false;
    s = serial;
    // A blank instead of an empty name, so a check for an empty string alone would not pass.
    s.PortName = " ";
    QTest::newRow("no port") << s << false;
    s = tcp;
    // The port stays at 5025, which leaves half a TCP address; it must be refused.
    s.Host.clear();
    QTest::newRow("no host") << s << false;
    s = serial;
    s.DataBits = 9;
    QTest::newRow("nine data bits") << s << false;
    s = serial;
    s.Parity = 3;
    QTest::newRow("parity 3") << s << false;
    s = serial;
    s.StopBits = 0;
    QTest::newRow("no stop bit") << s << false;
    s = serial;
    s.BaudRate = 0;
    QTest::newRow("0 bit/s") << s << false;
    s = serial;
    s.RequestTimeoutMs = 0;
    QTest::newRow("no request time-out") << s << false;
    s = serial;
    s.InLimitsTimeoutMs = -1;
    QTest::newRow("negative in-limits limit") << s << false;
    s = serial;
    s.VentTimeoutMs = 0;
    QTest::newRow("no vent limit") << s << false;
    s = serial;
    // NaN compares false with everything, so a check of the form "refuse if too small or too
    // large" would let it through.
    s.ReadbackTolerance = std::nan("");
    QTest::newRow("NaN tolerance") << s << false;
    s = serial;
    // A positive, finite value that is still refused: the tolerance has an upper bound as well as
    // a lower one.
    s.ReadbackTolerance = 0.5;
    QTest::newRow("tolerance of half the span") << s << false;
}

void TstControllerSettings::settings() {
    QFETCH(TControllerSettings, settings);
    QFETCH(bool, ok);
    QString error;
    QCOMPARE(CheckControllerSettings(settings, error), ok);
    // The error text is filled exactly when the settings are refused, so a caller may show it
    // without a further test.
    QCOMPARE(error.isEmpty(), ok);
}

// Unusable settings are refused by the return value and the error text alone, with no signal and
// no change of state. Failures after an accepted Connect() come by the Error signal instead.
void TstControllerSettings::refusedConnectOpensNothing() {
    TPressureController controller;
    QSignalSpy errors(&controller, &TPressureController::Error);
    QSignalSpy states(&controller, &TPressureController::StateChanged);
    TControllerSettings s;
    // The port name is acceptable, so the unknown profile is the only reason to refuse.
    s.PortName = "/dev/ttyUSB0";
    s.Profile = "pace5000";
    QString error;
    QVERIFY(!controller.Connect(s, &error));
    QVERIFY(error.contains("pace5000"));
    QCOMPARE(controller.State(), TControllerState::Closed);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(states.count(), 0);
    // Nothing connected: a vent is reported as not done, nothing else happens.
    QSignalSpy vents(&controller, &TPressureController::VentFinished);
    // The outcome is emitted before Vent() returns, so code that waits for VentFinished gets its
    // answer on a closed driver too.
    controller.Vent();
    QCOMPARE(vents.count(), 1);
    QCOMPARE(vents.at(0).at(0).toBool(), false);
    // Unlike the refused Connect(), a setpoint on a closed driver has no return value checked
    // here; its refusal arrives as one Error signal with the code NotReady.
    controller.SetPoint(10);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<TControllerError>().Code, TControllerErrorCode::NotReady);
    QCOMPARE(controller.State(), TControllerState::Closed);
}

// What the settings file holds for the window's controller, edited by hand or not: each text
// is read as the choice it names, or refused with a reason; nothing half-read is taken.
void TstControllerSettings::storedChoice_data() {
    QTest::addColumn<QString>("profile"); // null: the key is absent
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result");       // TStoredController
    QTest::addColumn<QString>("expected"); // the line read back, or a word of the error
    const int none = int(TStoredController::None), chosen = int(TStoredController::Chosen),
              bad = int(TStoredController::Malformed);
    QTest::newRow("nothing stored") << QString() << QString() << none << QString();
    // The profile decides whether a controller is chosen at all: without one the stored line is
    // ignored and is no error.
    QTest::newRow("empty profile, a line") << ""
                                           << "COM3" << none << QString();
    QTest::newRow("blank profile") << "   "
                                   << "COM3" << none << QString();
    QTest::newRow("serial port") << "pace"
                                 << "COM3" << chosen << "COM3";
    QTest::newRow("device path") << "cpc"
                                 << "/dev/ttyUSB0" << chosen << "/dev/ttyUSB0";
    QTest::newRow("host and port") << "6270a"
                                   << "lab-ctl:5025" << chosen << "lab-ctl:5025";
    QTest::newRow("IPv6") << "ppc4"
                          << "[::1]:5025" << chosen << "[::1]:5025";
    QTest::newRow("blanks around") << " pace "
                                   << "  COM4 " << chosen << "COM4";
    QTest::newRow("unknown profile") << "pace5000"
                                     << "COM3" << bad << "pace5000";
    // The expected word is from the message, not the stored bytes, which could not be shown.
    QTest::newRow("profile of garbage") << "\x01\x02"
                                        << "COM3" << bad << "profile";
    QTest::newRow("no line") << "pace" << QString() << bad << "line";
    QTest::newRow("blank line") << "pace"
                                << "   " << bad << "line";
    QTest::newRow("port 0") << "pace"
                            << "host:0" << bad << "port";
    QTest::newRow("port too big") << "pace"
                                  << "host:65536" << bad << "port";
    QTest::newRow("port not a number") << "pace"
                                       << "host:50x5" << bad << "port";
    QTest::newRow("no host") << "pace"
                             << ":5025" << bad << "HOST:PORT";
    QTest::newRow("bare IPv6") << "pace"
                               << "::1:5025" << bad << "brackets";
    QTest::newRow("control character") << "pace"
                                       << "COM\t3" << bad << "unprintable";
    // Together with the size limit checked in storedChoice(), this row keeps the message from
    // quoting 5000 characters in full.
    QTest::newRow("very long profile")
        << QString(5000, QLatin1Char('x')) << "COM3" << bad << "unknown";
}

void TstControllerSettings::storedChoice() {
    QFETCH(QString, profile);
    QFETCH(QString, line);
    QFETCH(int, result);
    QFETCH(QString, expected);
    TPropertiesManager store;
    // isNull() and not isEmpty(): a null text leaves the key out of the store, while a blank one
    // is written, and the two are different inputs.
    if (!profile.isNull())
        store.SetString(ControllerProfileKey, profile.toStdString());
    if (!line.isNull())
        store.SetString(ControllerLineKey, line.toStdString());
    TControllerSettings settings;
    // Marks to recognise afterwards: the port name must survive a refusal, and the two deadlines
    // must survive a successful read as well.
    settings.PortName = QStringLiteral("untouched");
    settings.PollIntervalMs = 50;
    settings.InLimitsTimeoutMs = 3000;
    QString error;
    // Compared as int because the table holds the enumeration's values in an int column.
    QCOMPARE(int(ReadStoredController(store, settings, error)), result);
    // The caller's deadlines are never the file's to change.
    QCOMPARE(settings.PollIntervalMs, 50);
    QCOMPARE(settings.InLimitsTimeoutMs, 3000);
    if (result == int(TStoredController::Chosen)) {
        QVERIFY(error.isEmpty());
        QCOMPARE(settings.Profile, profile.trimmed());
        // ControllerLineText() turns the parsed fields back into a line, so for [::1]:5025 it has
        // to put back the brackets that parsing removed.
        QCOMPARE(ControllerLineText(settings), expected);
        // A stored choice that is accepted must also pass the check on the whole settings, so that
        // Connect() would not refuse it later.
        QVERIFY2(CheckControllerSettings(settings, error), qPrintable(error));
        return;
    }
    // Refused or absent: the settings given are left as they were.
    QCOMPARE(settings.PortName, QStringLiteral("untouched"));
    // Nothing stored is silent; only a malformed choice carries a reason.
    QCOMPARE(error.isEmpty(), result == int(TStoredController::None));
    QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY(error.size() < 200);
}

void TstControllerSettings::storedChoiceRoundTrip_data() {
    QTest::addColumn<QString>("profile"); // empty: no controller
    QTest::addColumn<QString>("line");
    QTest::newRow("serial") << "cpc"
                            << "COM7";
    QTest::newRow("tcp") << "pace"
                         << "192.168.1.20:5025";
    QTest::newRow("IPv6") << "6270a"
                          << "[fe80::1]:5025";
    QTest::newRow("none") << ""
                          << "COM7";
}

// What the window stores it reads back as the same choice; no controller clears both keys.
void TstControllerSettings::storedChoiceRoundTrip() {
    QFETCH(QString, profile);
    QFETCH(QString, line);
    TPropertiesManager store;
    // Both keys hold another choice first, so a StoreController() that skipped a key would leave
    // ppc4 or COM1 behind and show up below.
    store.SetString(ControllerProfileKey, "ppc4");
    store.SetString(ControllerLineKey, "COM1");
    TControllerSettings chosen;
    chosen.Profile = profile;
    QString error;
    // Parsing fills either the port name or the host and port; the profile was set separately and
    // is not part of the line.
    QVERIFY2(ParseControllerLine(line, chosen, error), qPrintable(error));
    // A null pointer stands for no controller, even though the line itself was parsed
    // successfully.
    StoreController(store, profile.isEmpty() ? nullptr : &chosen);
    TControllerSettings read;
    const TStoredController result = ReadStoredController(store, read, error);
    if (profile.isEmpty()) {
        QCOMPARE(result, TStoredController::None);
        QVERIFY(!store.IsSet(ControllerProfileKey));
        QVERIFY(!store.IsSet(ControllerLineKey));
        return;
    }
    QCOMPARE(result, TStoredController::Chosen);
    QCOMPARE(read.Profile, chosen.Profile);
    // All the line's fields are compared whichever transport is used, so a serial choice must also
    // come back without a host or a TCP port.
    QCOMPARE(read.PortName, chosen.PortName);
    QCOMPARE(read.Host, chosen.Host);
    QCOMPARE(read.TcpPort, chosen.TcpPort);
}

QTEST_GUILESS_MAIN(TstControllerSettings)
#include "tst_controllersettings.moc"
