/*
 * Turns a point's time and value into export text whose layout is fixed while only the separators
 * follow the locale: times are decoded into zero-padded fields, numbers converted without the
 * locale and their point swapped afterwards.
 */
#include "process/ExportText.h"

#include <charconv>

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
    // Milliseconds are dropped when the text is built, not rounded: 10:00:59.999 prints as
    // 10:00:59.
    const TDateTimeParts p = DecodeDateTime(time);
    return Digits(p.Day, 2) + date + Digits(p.Month, 2) + date + Digits(p.Year, 4) +
           QLatin1Char(' ') + Digits(p.Hour, 2) + clock + Digits(p.Minute, 2) + clock +
           Digits(p.Second, 2);
}

QString NumberExportText(double value, const QLocale& locale) {
    // to_chars writes what printf("%e") writes in the C locale, whatever LC_NUMERIC says.
    char buffer[64];
    // Seven significant digits with sign and exponent fit well within 64 characters, so the error
    // code is not read. No terminator is written; the length comes from ptr.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Infinity and NaN have no point and stay as they are.
    if (dot >= 0)
        text.replace(dot, 1, locale.decimalPoint());
    return text;
}

QString PressureExportText(float pressure, const QLocale& locale) {
    return NumberExportText(double(pressure), locale);
}
