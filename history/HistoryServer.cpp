#include "history/HistoryServer.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>

namespace {

const QString Schemes[] = {QStringLiteral("postgresql"), QStringLiteral("postgres")};

// The values libpq knows; anything else would be passed on to it unchecked.
const QString SslModes[] = {QStringLiteral("disable"),   QStringLiteral("allow"),
                            QStringLiteral("prefer"),    QStringLiteral("require"),
                            QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// A name that goes into the connection: printable, no blanks at its ends, no control codes.
bool Printable(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.isNull())
            return false;
    return text.trimmed() == text;
}

} // namespace

QString THistoryServer::Text() const {
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(User);
    // A socket folder is no host name: it goes as the query, as it was written.
    const bool socket = Host.startsWith(QLatin1Char('/'));
    url.setHost(socket ? QString() : Host);
    if (Port > 0)
        url.setPort(Port);
    url.setPath(QLatin1Char('/') + Database);
    QUrlQuery query;
    if (socket)
        query.addQueryItem(QStringLiteral("host"), Host);
    if (!SslMode.isEmpty())
        query.addQueryItem(QStringLiteral("sslmode"), SslMode);
    url.setQuery(query);
    // An empty host still writes "//" so that the text reads back as it came.
    QString text = url.toString(QUrl::PrettyDecoded);
    if (url.host().isEmpty() && !text.contains(QStringLiteral("://")))
        text.replace(QStringLiteral("postgresql:"), QStringLiteral("postgresql://"));
    return text;
}

bool IsHistoryServer(const QString& location) {
    for (const QString& scheme : Schemes)
        if (location.startsWith(scheme + QStringLiteral("://"), Qt::CaseInsensitive))
            return true;
    return false;
}

bool ParseHistoryServer(const QString& location, THistoryServer& server, QString& error) {
    if (!IsHistoryServer(location)) {
        error =
            QStringLiteral("a shared history is named postgresql://[user@]host[:port]/database");
        return false;
    }
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        // The text may hold a password: it is not repeated.
        error = QStringLiteral("the shared history's connection is not a valid URI");
        return false;
    }
    // user:password@host, also with an empty password: the authority's user part holds a colon.
    const QString authority = location.section(QStringLiteral("://"), 1)
                                  .section(QLatin1Char('/'), 0, 0)
                                  .section(QLatin1Char('?'), 0, 0);
    if (!url.password().isEmpty() ||
        (authority.contains(QLatin1Char('@')) &&
         authority.section(QLatin1Char('@'), 0, -2).contains(QLatin1Char(':')))) {
        error = QStringLiteral("the shared history's connection holds a password: keep it in "
                               "~/.pgpass or PGPASSWORD, never in the settings");
        return false;
    }
    if (url.hasFragment()) {
        error = QStringLiteral("the shared history's connection has a fragment (#...)");
        return false;
    }
    THistoryServer s;
    s.User = url.userName(QUrl::FullyDecoded);
    s.Host = url.host(QUrl::FullyDecoded);
    const int port = url.port(0);
    if (authority.endsWith(QLatin1Char(':'))) {
        error = QStringLiteral("the shared history's port is empty");
        return false;
    }
    if (port < 0 || port > 65535 || (port == 0 && url.port() != -1)) {
        error = QStringLiteral("the shared history's port must be from 1 to 65535");
        return false;
    }
    s.Port = port;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty()) {
        error = QStringLiteral("the shared history's connection names no database "
                               "(postgresql://host/database)");
        return false;
    }
    if (path.contains(QLatin1Char('/'))) {
        error = QStringLiteral("the shared history's database name %1 has a slash").arg(path);
        return false;
    }
    s.Database = path;
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QStringLiteral("host") && s.Host.isEmpty() && !value.isEmpty()) {
            s.Host = value;
        } else if (key == QStringLiteral("host")) {
            error = QStringLiteral("the shared history's host is given twice or empty");
            return false;
        } else if (key == QStringLiteral("sslmode") && s.SslMode.isEmpty() &&
                   std::find(std::begin(SslModes), std::end(SslModes), value) !=
                       std::end(SslModes)) {
            s.SslMode = value;
        } else if (key == QStringLiteral("sslmode")) {
            error = QStringLiteral("the shared history's sslmode %1 is not one of disable, allow, "
                                   "prefer, require, verify-ca, verify-full")
                        .arg(value);
            return false;
        } else if (key == QStringLiteral("password")) {
            error = QStringLiteral("the shared history's connection holds a password: keep it in "
                                   "~/.pgpass or PGPASSWORD, never in the settings");
            return false;
        } else {
            error = QStringLiteral("the shared history's connection has an unknown parameter %1 "
                                   "(only host and sslmode)")
                        .arg(key);
            return false;
        }
    }
    for (const QString* part : {&s.User, &s.Host, &s.Database}) {
        if (!Printable(*part)) {
            error = QStringLiteral("the shared history's user, host or database holds blanks at "
                                   "its ends or control characters");
            return false;
        }
    }
    server = s;
    return true;
}
