#pragma once

// Conversions between the program's values and the history's columns, shared by the files of
// the history beside HistoryDatabase.cpp.

#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cmath>
#include <limits>
#include <string>

namespace history_sql {

inline QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string StdText(const QVariant& value) {
    const QByteArray utf8 = value.toString().toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// A value not stated (NaN) or not representable is NULL.
inline QVariant Number(double value) {
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

inline double NumberOf(const QVariant& value) {
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

inline QString Detail(const QSqlError& error) {
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return text;
}

// Whether a connection is to a laboratory's server (PostgreSQL) rather than the local file.
inline bool IsServer(const QSqlDriver* driver) {
    return driver && driver->dbmsType() == QSqlDriver::PostgreSQL;
}

inline bool IsServer(const QSqlDatabase& db) {
    return IsServer(db.driver());
}

// An INSERT that makes a row with an id of its own. SQLite tells the new row's id to its
// connection; PostgreSQL's driver cannot (it would need table OIDs), so the statement returns it.
inline QString InsertingId(const QSqlDatabase& db, const QString& insert) {
    return IsServer(db) ? insert + QStringLiteral(" RETURNING id") : insert;
}

// After a successful exec of an InsertingId statement: the new row's id.
inline qint64 InsertedId(QSqlQuery& q) {
    if (!IsServer(q.driver()))
        return q.lastInsertId().toLongLong();
    return q.next() ? q.value(0).toLongLong() : 0;
}

// A server's text holds no U+0000 (the driver would cut the statement there): it is stored as
// U+FFFD, as bytes that are not UTF-8 are. The file keeps it as it is.
inline void ServerTexts(QSqlQuery& q) {
    if (!IsServer(q.driver()))
        return;
    const QVariantList values = q.boundValues();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0)))
            q.bindValue(i, value.toString().replace(QChar(0), QChar::ReplacementCharacter));
    }
}

// A verification's identity as a record, the same in every history it is copied to.
inline QString NewRecordUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// SQLite's primary result code of an error (extended codes carry it in their low byte); -1 for
// another engine's error, whose codes are SQLSTATE texts.
inline int NativeCode(const QSqlError& error) {
    bool ok = false;
    const QString text = error.nativeErrorCode();
    // SQLSTATE codes are five characters; SQLite's are plain numbers of up to four digits for
    // the extended ones that matter here.
    if (text.size() == 5)
        return -1;
    const int code = text.toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

} // namespace history_sql
