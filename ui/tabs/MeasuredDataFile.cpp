#include "ui/tabs/MeasuredDataFile.h"

#include "process/MeasuredDataContainer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <cmath>

namespace {

QChar FormatSeparator(const QString& format, QChar fallback) {
    for (const QChar c : format) {
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
            return c;
    }
    return fallback;
}

QString Digits(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QChar DateSeparator(const QLocale& locale) {
    return FormatSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar TimeSeparator(const QLocale& locale) {
    return FormatSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

QString PointTimeText(TDateTime time, const QLocale& locale) {
    const QString date(DateSeparator(locale));
    const QString clock(TimeSeparator(locale));
    const TDateTimeParts p = DecodeDateTime(time);
    return Digits(p.Day, 2) + date + Digits(p.Month, 2) + date + Digits(p.Year, 4) +
           QLatin1Char(' ') + Digits(p.Hour, 2) + clock + Digits(p.Minute, 2) + clock +
           Digits(p.Second, 2);
}

QString PressureExportText(float pressure, const QLocale& locale) {
    // to_chars writes what printf("%e") writes in the C locale, whatever LC_NUMERIC says.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(pressure),
                                      std::chars_format::scientific, 6);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.replace(dot, 1, locale.decimalPoint());
    return text;
}

QString MeasuredDataLine(const TMeasurePoint& point, const QLocale& locale) {
    return PointTimeText(point.Time, locale) + QLatin1Char(';') +
           PressureExportText(point.Pressure, locale) + QStringLiteral("\r\n");
}

namespace {

// Every sound point as a line; false at the first write that fails.
bool WriteMeasuredDataLines(const TMeasuredDataContainer& data, QFileDevice& file) {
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

bool WriteMeasuredDataFile(const TMeasuredDataContainer& data, const QString& fileName) {
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        if (!WriteMeasuredDataLines(data, file))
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
    const bool written = WriteMeasuredDataLines(data, direct) && direct.flush();
    direct.close();
    return written && direct.error() == QFileDevice::NoError;
}

QString ProposedExportFileName(const QString& serial, TDateTime now, const QString& suffix) {
    const TDateTimeParts p = DecodeDateTime(now);
    return QLatin1Char('#') + serial + QStringLiteral("__") + Digits(p.Year, 4) + QLatin1Char('_') +
           Digits(p.Month, 2) + QLatin1Char('_') + Digits(p.Day, 2) + QStringLiteral("__") +
           Digits(p.Hour, 2) + QLatin1Char('_') + Digits(p.Minute, 2) + QLatin1Char('_') +
           Digits(p.Second, 2) + suffix;
}
