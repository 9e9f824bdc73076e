#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <string>

// The objects of an output of JSON lines; a line that is not one ends the test program.
inline QList<QJsonObject> JsonLines(const std::string& out) {
    QList<QJsonObject> lines;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            qFatal("not a JSON object line: %s", line.constData());
        lines << doc.object();
    }
    return lines;
}
