#pragma once

#include <QString>
#include <QtGlobal>

class IDataGetter;
class IDataSetter;

// How to reach a laboratory pressure controller and how long to wait for it. Every wait has its
// deadline here, so that a lost controller never leaves anything hanging.
struct TControllerSettings {
    // "pace", "cpc", "6270a" or "ppc4"; empty: the family the controller's *IDN? names.
    QString Profile;

    // A serial port (its name or path), with the makers' defaults: 9600 bit/s, 8 data bits,
    // no parity, 1 stop bit, no flow control ...
    QString PortName;
    qint32 BaudRate = 9600;
    int DataBits = 8; // 5..8
    int Parity = 0;   // 0 none, 1 odd, 2 even
    int StopBits = 1; // 1 or 2
    // ... or a host and a TCP port (a port above 0 chooses TCP, e.g. 5025).
    QString Host;
    quint16 TcpPort = 0;

    int ConnectTimeoutMs = 5000;    // opening the link (a TCP connection)
    int RequestTimeoutMs = 3000;    // one query and its reply
    int PollIntervalMs = 500;       // between two readings (and two vent status queries)
    int InLimitsTimeoutMs = 120000; // a setpoint not in limits by then ends the work
    int VentTimeoutMs = 60000;      // a vent not confirmed by then is reported as failed
    // The longest a last vent may hold up the owner's thread when the driver is destroyed
    // while pressure may be applied (a closing window).
    int DestroyVentTimeoutMs = 3000;
    // A setpoint read back may differ from the one sent by this fraction of the band's span:
    // the controller's own rounding of what it was sent.
    double ReadbackTolerance = 1e-4;

    bool UsesTcp() const { return TcpPort > 0; }
};

// Reads "HOST:PORT" (a name, an IPv4 address, or an IPv6 address in brackets, and a port from 1
// to 65535). false with error set (English) for anything else.
bool ParseControllerHostPort(const QString& text, QString& host, quint16& port, QString& error);

// Checks settings before a connection: a known profile name (or none), a port or a host, line
// settings a serial port takes, deadlines above 0. false with error set (English).
bool CheckControllerSettings(const TControllerSettings& settings, QString& error);

// The controller a verification uses, as the window keeps it in the settings: its profile and
// its line, a serial port's name or HOST:PORT.
inline constexpr char ControllerProfileKey[] = "Controller:Profile";
inline constexpr char ControllerLineKey[] = "Controller:Line";

// The line as the operator types it: HOST:PORT (anything with a colon) for TCP, else a serial
// port's name. Sets the line's fields of settings; false with error set (English) for an empty
// or unprintable text or a malformed HOST:PORT.
bool ParseControllerLine(const QString& text, TControllerSettings& settings, QString& error);
// The line of settings as ParseControllerLine reads it.
QString ControllerLineText(const TControllerSettings& settings);

enum class TStoredController {
    None,      // no controller chosen: the operator sets the pressure
    Chosen,    // settings hold the controller
    Malformed, // the stored choice cannot be used (error says why, English)
};
// Reads the stored choice; the settings file is the operator's to edit, so it is checked as
// anything from outside: an unknown profile or a line that cannot be read is Malformed. Only the
// profile and the line of settings are set; its deadlines and line settings are kept.
TStoredController ReadStoredController(const IDataGetter& store, TControllerSettings& settings,
                                       QString& error);
// Stores the choice (null: no controller); the keys written are ControllerProfileKey and
// ControllerLineKey.
void StoreController(IDataSetter& store, const TControllerSettings* chosen);
