#pragma once

#include <QString>

// A laboratory's shared history on a PostgreSQL server, as a bench names it: the setting
// [History] Database (or BAROSKAN_HISTORY_DATABASE for the CLI) holds
//   postgresql://[user@][host][:port]/database[?host=/socket/folder][&sslmode=MODE]
// ("postgres://" too). No password is ever part of it: libpq takes the password itself from
// ~/.pgpass (PGPASSFILE) or PGPASSWORD, so no secret lies in the settings in the clear.
// The settings that say where a bench keeps its history: empty (or absent) for the local file.
inline constexpr char HistoryDatabaseKey[] = "History:Database";
// The bench's name in what it stores; empty (or absent) for the host name.
inline constexpr char HistoryBenchKey[] = "History:Bench";

struct THistoryServer {
    QString User;     // empty: libpq's default (the system login's name)
    QString Host;     // a host name or address, or the folder of the server's Unix socket;
                      // empty: libpq's default
    int Port = 0;     // 0: libpq's default (5432)
    QString Database; // never empty
    QString SslMode;  // one of libpq's sslmode values; empty: libpq's default

    // The connection as messages name it (never a password): "postgresql://user@host:port/db".
    QString Text() const;
};

// Whether a history location names a server rather than a local file: it starts with
// "postgresql://" or "postgres://" (in any case).
bool IsHistoryServer(const QString& location);

// Reads a location that IsHistoryServer; false with the reason in error (one English line that
// names what is wrong, without the password when one was given), server untouched.
bool ParseHistoryServer(const QString& location, THistoryServer& server, QString& error);
