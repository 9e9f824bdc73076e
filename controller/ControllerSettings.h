#pragma once

#include <QString>
#include <QtGlobal>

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
