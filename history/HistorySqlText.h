#pragma once

// Conversions between the program's values and the history's columns, shared by the files of
// the history beside HistoryDatabase.cpp.

#include <QMetaType>
#include <QSqlError>
#include <QString>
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

// SQLite's primary result code of an error (extended codes carry it in their low byte).
inline int NativeCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

} // namespace history_sql
