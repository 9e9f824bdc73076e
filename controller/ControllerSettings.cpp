/*
 * Turns an operator's or a stored text into controller settings and back, and checks settings
 * before a connection is tried. A text with a colon goes through the HOST:PORT parser and sets
 * host and TCP port; other text becomes a serial port name with TCP port 0, which is what UsesTcp
 * tests. The parsers write their results only after the last check, so a refused text leaves the
 * caller's settings as they were. Reading a stored choice goes through the same line parser, and
 * storing uses the text form that this parser reads.
 */
#include "controller/ControllerSettings.h"

#include "controller/ControllerProfile.h"

#include "props/DataInterfaces.h"

#include <QHostAddress>

bool ParseControllerHostPort(const QString& text, QString& host, quint16& port, QString& error) {
    const QString t = text.trimmed();
    // The last colon splits off the port, so "[::1]:5025" gives "[::1]" and "5025". A colon at the
    // start or the end means that the host or the port is empty.
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == t.size() - 1) {
        error = QStringLiteral("expected HOST:PORT, got \"%1\"").arg(t);
        return false;
    }
    QString name = t.left(colon);
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) {
        name = name.mid(1, name.size() - 2);
        if (QHostAddress(name).protocol() != QAbstractSocket::IPv6Protocol) {
            error = QStringLiteral("\"%1\" is not an IPv6 address").arg(name);
            return false;
        }
    } else if (name.contains(QLatin1Char(':'))) {
        error = QStringLiteral("an IPv6 address goes in brackets: [%1]:PORT").arg(name);
        return false;
    }
    for (const QChar c : name) {
        if (c.isSpace() || c.unicode() < 0x21 || c.unicode() == 0x7F) {
            error = QStringLiteral("\"%1\" is not a host name").arg(name);
            return false;
        }
    }
    // Only ASCII digits pass, since toUInt alone would also take a sign. At most five digits are
    // let through, so "99999" still reaches the range check below and is refused there.
    const QString digits = t.mid(colon + 1);
    bool ok = digits.size() <= 5;
    for (const QChar c : digits)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const uint number = ok ? digits.toUInt(&ok, 10) : 0;
    if (!ok || number < 1 || number > 65535) {
        error = QStringLiteral("the port must be a number from 1 to 65535, got \"%1\"")
                    .arg(t.mid(colon + 1));
        return false;
    }
    host = name;
    port = quint16(number);
    return true;
}

// Stops at the first problem and leaves error untouched when all is well. Only the fields of the
// line in use are checked: with a TCP port above 0 the serial settings may hold anything.
bool CheckControllerSettings(const TControllerSettings& s, QString& error) {
    TControllerProfileId id;
    if (!s.Profile.isEmpty() && !ControllerProfileFromName(s.Profile.toStdString(), id)) {
        error = QStringLiteral("unknown controller profile \"%1\" (pace, cpc, 6270a or ppc4)")
                    .arg(s.Profile);
        return false;
    }
    if (s.UsesTcp()) {
        if (s.Host.trimmed().isEmpty()) {
            error = QStringLiteral("no controller host given");
            return false;
        }
    } else {
        if (s.PortName.trimmed().isEmpty()) {
            error = QStringLiteral("no controller port given");
            return false;
        }
        if (s.BaudRate <= 0 || s.DataBits < 5 || s.DataBits > 8 || s.Parity < 0 || s.Parity > 2 ||
            (s.StopBits != 1 && s.StopBits != 2)) {
            error = QStringLiteral("the controller's line settings are out of range");
            return false;
        }
    }
    // DestroyVentTimeoutMs alone may be 0; the other waits must be positive.
    if (s.ConnectTimeoutMs <= 0 || s.RequestTimeoutMs <= 0 || s.PollIntervalMs <= 0 ||
        s.InLimitsTimeoutMs <= 0 || s.VentTimeoutMs <= 0 || s.DestroyVentTimeoutMs < 0) {
        error = QStringLiteral("the controller's time limits must be above 0");
        return false;
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(s.ReadbackTolerance >= 0.0 && s.ReadbackTolerance < 0.1)) {
        error = QStringLiteral("the readback tolerance must lie from 0 to 0.1");
        return false;
    }
    return true;
}

bool ParseControllerLine(const QString& text, TControllerSettings& settings, QString& error) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        error = QStringLiteral("no controller line given (a serial port or HOST:PORT)");
        return false;
    }
    for (const QChar c : t) {
        if (!c.isPrint()) {
            error = QStringLiteral("the controller line holds an unprintable character");
            return false;
        }
    }
    // Serial port names carry no colon on either system ("COM3", "/dev/ttyUSB0"); a colon
    // means a host and a TCP port.
    if (t.contains(QLatin1Char(':'))) {
        // Parsed into locals first, so a malformed host or port changes nothing in settings. On
        // success the other line's fields are cleared, so that just one line is named.
        QString host;
        quint16 port = 0;
        if (!ParseControllerHostPort(t, host, port, error))
            return false;
        settings.PortName.clear();
        settings.Host = host;
        settings.TcpPort = port;
        return true;
    }
    settings.PortName = t;
    settings.Host.clear();
    settings.TcpPort = 0;
    return true;
}

// An IPv6 host is kept without brackets and gets them back here: "::1" with port 5025 becomes
// "[::1]:5025".
QString ControllerLineText(const TControllerSettings& settings) {
    if (!settings.UsesTcp())
        return settings.PortName;
    const QString host = settings.Host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + settings.Host + QLatin1Char(']')
                             : settings.Host;
    return host + QLatin1Char(':') + QString::number(settings.TcpPort);
}

TStoredController ReadStoredController(const IDataGetter& store, TControllerSettings& settings,
                                       QString& error) {
    const QString profile =
        QString::fromStdString(StoredText(store, ControllerProfileKey)).trimmed();
    // The profile alone decides whether a controller is chosen: with an empty one the stored line
    // is not even looked at.
    if (profile.isEmpty())
        return TStoredController::None;
    TControllerProfileId id;
    if (!ControllerProfileFromName(profile.toStdString(), id)) {
        error = QStringLiteral("unknown controller profile \"%1\" (pace, cpc, 6270a or ppc4)")
                    .arg(profile.left(40));
        return TStoredController::Malformed;
    }
    // Works on a copy, so a good profile with a bad line does not leave settings half changed.
    TControllerSettings read = settings; // its deadlines and line settings stay the caller's
    read.Profile = QString::fromLatin1(ControllerProfileName(id));
    if (!ParseControllerLine(QString::fromStdString(StoredText(store, ControllerLineKey)), read,
                             error))
        return TStoredController::Malformed;
    settings = read;
    return TStoredController::Chosen;
}

// Both keys are written on each call, so a profile is not left beside the line of an earlier
// choice.
void StoreController(IDataSetter& store, const TControllerSettings* chosen) {
    store.SetString(ControllerProfileKey,
                    chosen ? std::optional<std::string>(chosen->Profile.toStdString())
                           : std::nullopt);
    store.SetString(ControllerLineKey,
                    chosen ? std::optional<std::string>(ControllerLineText(*chosen).toStdString())
                           : std::nullopt);
}
