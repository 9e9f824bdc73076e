#include "ui/tabs/MeasuredDataFile.h"

#include "process/MeasuredDataContainer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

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
    for (std::size_t i = 0; data.GetPoint(i, point); ++i) {
        if (std::isnan(point.Pressure))
            continue;
        const QByteArray line = MeasuredDataLine(point, locale).toUtf8();
        if (file.write(line) != line.size())
            return false;
    }
    return true;
}

} // namespace

bool WriteExportFile(const QString& fileName, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        if (!write(file))
            file.cancelWriting();
        // commit() flushes what is buffered and fails, removing the temporary file, when a
        // write failed or the last bytes cannot be written.
        return file.commit();
    }
    // No temporary file beside the chosen one (a folder that takes no new files, a name at the
    // file system's length limit), but the chosen file is there and may be overwritten: the
    // operator asked for that file, so it is written in place, without the guarantee.
    if (!QFileInfo(fileName).isFile())
        return false;
    QFile direct(fileName);
    if (!direct.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = write(direct) && direct.flush();
    direct.close();
    return written && direct.error() == QFileDevice::NoError;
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
