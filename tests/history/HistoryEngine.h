#pragma once

// The engine a history test runs on. Each history test program is registered twice: on the local
// SQLite file, and (BAROSKAN_TEST_ENGINE=postgresql) on the PostgreSQL server that
// BAROSKAN_TEST_POSTGRESQL names (scripts/pg-throwaway starts a throwaway one). There every test
// works in a database of the test program's own, emptied before each use, so that two test
// programs can run at once.

#include "history/HistoryServer.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QtTest>

namespace HistoryEngine {

inline bool OnServer() {
    return qgetenv("BAROSKAN_TEST_ENGINE") == "postgresql";
}

inline QString ServerUri() {
    return qEnvironmentVariable("BAROSKAN_TEST_POSTGRESQL");
}

// Why a server's run of the tests has nothing to run on, or an empty text.
inline QString Missing() {
    if (!OnServer())
        return {};
    if (ServerUri().isEmpty())
        return QStringLiteral("no PostgreSQL server given (BAROSKAN_TEST_POSTGRESQL): "
                              "scripts/test starts a throwaway one with scripts/pg-throwaway");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's PostgreSQL driver (libqt6sql6-psql) is not installed");
    return {};
}

// Opens a connection named name to a file or a server's connection.
inline QSqlDatabase Connect(const QString& name, const QString& location) {
    THistoryServer server;
    QString error;
    if (!IsHistoryServer(location)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(location);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(location));
        return db;
    }
    if (!ParseHistoryServer(location, server, error))
        qFatal("%s: %s", qPrintable(location), qPrintable(error));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setDatabaseName(server.Database);
    db.setUserName(server.User);
    db.setHostName(server.Host);
    if (server.Port > 0)
        db.setPort(server.Port);
    if (!db.open())
        qFatal("cannot open %s: %s", qPrintable(location), qPrintable(db.lastError().text()));
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
    return db;
}

// The server's connection with another database.
inline QString WithDatabase(const QString& location, const QString& database) {
    THistoryServer server;
    QString error;
    if (!ParseHistoryServer(location, server, error))
        qFatal("%s: %s", qPrintable(location), qPrintable(error));
    server.Database = database;
    return server.Text();
}

} // namespace HistoryEngine

// Statements beside the history's own connection, for what a test must see or set up behind
// its back: on the file, or on the server's database.
class THistoryRaw {
public:
    explicit THistoryRaw(const QString& location)
        : FName(QStringLiteral("raw-%1").arg(quintptr(this))), FServer(IsHistoryServer(location)) {
        HistoryEngine::Connect(FName, location);
    }
    ~THistoryRaw() {
        QSqlDatabase::database(FName, false).close();
        QSqlDatabase::removeDatabase(FName);
    }
    THistoryRaw(const THistoryRaw&) = delete;
    THistoryRaw& operator=(const THistoryRaw&) = delete;

    bool Exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(FName, false));
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    }
    QVariant Value(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(FName, false));
        if (!q.exec(sql) || !q.next())
            return QVariant();
        return q.value(0);
    }
    bool Server() const { return FServer; }
    // Holds the history's write lock, as another program saving would, until ROLLBACK.
    bool BeginWrite() {
        return FServer ? Exec(QStringLiteral("BEGIN")) &&
                             Exec(QStringLiteral("LOCK TABLE verifications IN EXCLUSIVE MODE"))
                       : Exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    // The schema version as the history keeps it on either engine.
    bool SetSchemaVersion(int version) {
        return FServer
                   ? Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS history_schema"
                                         " (version INTEGER NOT NULL)")) &&
                         Exec(QStringLiteral("DELETE FROM history_schema")) &&
                         Exec(QStringLiteral("INSERT INTO history_schema VALUES (%1)").arg(version))
                   : Exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
    int SchemaVersion() {
        return Value(FServer ? QStringLiteral("SELECT MAX(version) FROM history_schema")
                             : QStringLiteral("PRAGMA user_version"))
            .toInt();
    }

protected:
    QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }

private:
    QString FName;
    bool FServer;
};

namespace HistoryEngine {

// A history where nothing is stored yet: the file's path (not made), or on a server this test
// program's own database, emptied.
inline QString Fresh(const QString& file) {
    if (!OnServer())
        return file;
    const QString database =
        QStringLiteral("test_") + QCoreApplication::applicationName().toLower();
    {
        THistoryRaw admin(ServerUri());
        if (admin
                .Value(QStringLiteral("SELECT COUNT(*) FROM pg_database WHERE datname = '%1'")
                           .arg(database))
                .toInt() == 0)
            admin.Exec(QStringLiteral("CREATE DATABASE %1").arg(database));
    }
    const QString location = WithDatabase(ServerUri(), database);
    THistoryRaw raw(location);
    if (!raw.Exec(QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE")) ||
        !raw.Exec(QStringLiteral("CREATE SCHEMA public")))
        qFatal("cannot empty %s", qPrintable(location));
    return location;
}

} // namespace HistoryEngine

// In a test's init(): a server's run without a server skips, saying why.
#define HISTORY_ENGINE_INIT()                                                                      \
    do {                                                                                           \
        const QString missing = HistoryEngine::Missing();                                          \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing));                                                            \
    } while (false)

// A test of the local file's own ways (its bytes, journal, locks, folder): a server has none.
#define HISTORY_FILE_ONLY()                                                                        \
    do {                                                                                           \
        if (HistoryEngine::OnServer())                                                             \
            QSKIP("the local file's own behaviour: a server's database has no file");              \
    } while (false)
