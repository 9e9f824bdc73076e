#pragma once

#include "process/Clock.h"

#include <QChar>
#include <QLocale>
#include <QString>

// The texts of the program's CSV exports: times "dd/mm/yyyy hh:nn:ss" with the locale's
// separators, numbers as C "%e" with the locale's decimal separator.

// The locale's date and time separators, read from its short formats: the first character that
// is not a letter, a blank or a quote. "/" and ":" where the format has none.
QChar DateSeparator(const QLocale& locale = QLocale());
QChar TimeSeparator(const QLocale& locale = QLocale());

// "dd/mm/yyyy hh:nn:ss" of a local date-time, "/" and ":" being the locale's separators.
QString PointTimeText(TDateTime time, const QLocale& locale = QLocale());

// C "%e" of the value, its point replaced by the locale's decimal separator: 101.325 gives
// "1,013250e+02" under a comma locale.
QString NumberExportText(double value, const QLocale& locale = QLocale());

// NumberExportText of the pressure widened to double.
QString PressureExportText(float pressure, const QLocale& locale = QLocale());
