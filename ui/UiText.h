#pragma once

#include <QString>

#include <string>

class IDataGetter;

// Texts the windows build from the string table and the module data store. Numbers on screen
// keep the C notation with a point whatever the process locale (the operator reads them; those
// the operator may copy or edit go through DotToDecimalSeparator).

// A string-table text as a QString.
QString Res(int id);
// A UTF-8 text of the stores as a QString.
QString Utf8(const std::string& text);
// C printf "%.*f" of the value, with a point: 0.25 with 3 decimals gives "0.250".
QString FormatFixed(double value, int decimals);
// C printf "%02d" of the value.
QString TwoDigits(unsigned value);

// One line of a range list: "%d. %.1f ... %.1f" of the range number (counted from 1) and the
// range's limits, a blank and the unit name of its unit code. Reads "Module.Range<n>:RangeLrv",
// ":RangeUrv" and ":RangeUnits"; an absent key throws the store's exception.
QString RangeLineText(const IDataGetter& store, unsigned rangeNumber);
