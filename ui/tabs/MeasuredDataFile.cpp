/*
 * Turns measured points into CSV lines, writes finished exports to disk and builds the names they
 * take. Both the point export and the plain byte export go through the callback form of
 * WriteExportFile, which collects the content in memory and hands it to WriteOutputFile only after
 * the callback reports success. A failed fill therefore never reaches the target, at the price of
 * holding the whole export in memory.
 */
#include "ui/tabs/MeasuredDataFile.h"

#include "process/MeasuredDataContainer.h"

#include "props/OutputFile.h"

#include <QBuffer>

#include <cmath>

namespace {

// Pads with zeros on the left but never cuts: 7 at width 2 gives "07", 123 stays "123".
QString Digits(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QString MeasuredDataLine(const TMeasurePoint& point, const QLocale& locale) {
    return PointTimeText(point.Time, locale) + QLatin1Char(';') +
           PressureExportText(point.Pressure, locale) + QStringLiteral("\r\n");
}

namespace {

// Every sound point as a line; false at the first write that fails.
bool WriteMeasuredDataLines(const TMeasuredDataContainer& data, QIODevice& file) {
    const QLocale locale;
    TMeasurePoint point{};
    // GetPoint ends the loop by returning false for an index it has no point for, so an empty
    // container writes nothing and still succeeds.
    for (std::size_t i = 0; data.GetPoint(i, point); ++i) {
        if (std::isnan(point.Pressure))
            continue;
        const QByteArray line = MeasuredDataLine(point, locale).toUtf8();
        // A short write counts as a failure, just like the -1 of an error.
        if (file.write(line) != line.size())
            return false;
    }
    return true;
}

} // namespace

bool WriteExportFile(const QString& fileName, const std::function<bool(QIODevice&)>& write) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer))
        return false;
    QString error;
    if (WriteOutputFile(fileName, bytes, error))
        return true;
    qWarning("export not written: %s", qPrintable(error));
    return false;
}

bool WriteExportFile(const QString& fileName, const QByteArray& bytes) {
    return WriteExportFile(
        fileName, [&bytes](QIODevice& device) { return device.write(bytes) == bytes.size(); });
}

bool WriteMeasuredDataFile(const TMeasuredDataContainer& data, const QString& fileName) {
    return WriteExportFile(
        fileName, [&data](QIODevice& device) { return WriteMeasuredDataLines(data, device); });
}

QString ProposedExportFileName(const QString& serial, TDateTime now, const QString& suffix) {
    const TDateTimeParts p = DecodeDateTime(now);
    return QLatin1Char('#') + serial + QStringLiteral("__") + Digits(p.Year, 4) + QLatin1Char('_') +
           Digits(p.Month, 2) + QLatin1Char('_') + Digits(p.Day, 2) + QStringLiteral("__") +
           Digits(p.Hour, 2) + QLatin1Char('_') + Digits(p.Minute, 2) + QLatin1Char('_') +
           Digits(p.Second, 2) + suffix;
}

QString FolderExportFileName(const QString& serial, TDateTime time, const QString& suffix) {
    QString safe = serial;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const QChar c = safe.at(i);
        const bool kept = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
                          (c == QLatin1Char('.') && i > 0);
        // One character replaces one, so the length and the index stay valid: ".A/1" becomes
        // "_A_1".
        if (!kept)
            safe[i] = QLatin1Char('_');
    }
    // Dropping the first character removes the "#" that ProposedExportFileName puts in front.
    return ProposedExportFileName(safe, time, suffix).mid(1);
}
