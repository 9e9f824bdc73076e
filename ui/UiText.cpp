/*
 * Turns string-table entries, UTF-8 text and numbers into QString for display. RangeLineText
 * builds on the other helpers: it reads three keys of one range from the store and passes both
 * limits through FormatFixed.
 */
#include "ui/UiText.h"

#include "module/ModuleData.h"
#include "props/DataInterfaces.h"
#include "resources/StringTable.h"

#include <charconv>
#include <cmath>

QString Res(int id) {
    return QString::fromStdString(ResString(id));
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString FormatFixed(double value, int decimals) {
    // Handled before to_chars, so the spelling of these values does not depend on the standard
    // library.
    if (std::isnan(value))
        return std::signbit(value) ? QStringLiteral("-nan") : QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // to_chars ignores the process locale, unlike printf under a Russian LC_NUMERIC. A float
    // limit of 3.4e38 with 6 decimals needs 46 characters.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // The largest double has 309 digits before the point, so the buffer runs out only near 90
    // decimals; the result is then an empty string.
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

QString TwoDigits(unsigned value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString RangeLineText(const IDataGetter& store, unsigned rangeNumber) {
    const double lrv = store.GetFloat(RangeKey(rangeNumber, "RangeLrv"));
    const double urv = store.GetFloat(RangeKey(rangeNumber, "RangeUrv"));
    const unsigned units = store.GetUnsigned(RangeKey(rangeNumber, "RangeUnits"));
    // The three strings go in through a single arg call, so a percent sign in a unit name is not
    // taken for a placeholder.
    return QStringLiteral("%1. %2 ... %3 %4")
        .arg(rangeNumber)
        .arg(FormatFixed(lrv, 1), FormatFixed(urv, 1), Utf8(UnitText(units)));
}
