#pragma once

#include "process/Clock.h"
#include "process/ExportText.h"

#include <QChar>
#include <QLocale>
#include <QString>

#include <functional>

class QByteArray;
class QIODevice;

struct TMeasurePoint;
class TMeasuredDataContainer;

// The measurement tab's point texts and its two CSV exports (the chart's series and the point
// table). A line of an export is the point's time "dd/mm/yyyy hh:nn:ss", ";", the pressure as
// C "%e" with the locale's decimal separator, and CR LF; no header, no unit, gaps left out. The
// texts of time and pressure are those of process/ExportText.h.

// One line of an export, with its CR LF.
QString MeasuredDataLine(const TMeasurePoint& point, const QLocale& locale = QLocale());

// Writes a file of an export, replacing it: write fills the device and says whether it could. The
// file is written as props/OutputFile.h writes the program's files: whole or not at all (a
// folder that takes no temporary file beside the chosen one refuses the export, since writing
// in place could leave half a file), as such to a device or FIFO, never over the history or the
// settings. False on any failure (the reason goes to the log).
bool WriteExportFile(const QString& fileName, const std::function<bool(QIODevice&)>& write);
bool WriteExportFile(const QString& fileName, const QByteArray& bytes);

// Writes every point that is not a gap, in order, replacing the file. The lines go to a
// temporary file that takes the name only when everything was written, so a failure (a folder
// that cannot be written, a full disk, a removed drive) leaves no half-written file under the
// name: a previous file stays as it was. False on any failure.
bool WriteMeasuredDataFile(const TMeasuredDataContainer& data, const QString& fileName);

// The file name the export dialog proposes: "#" + serial + "__" + now as
// "yyyy_mm_dd__hh_nn_ss" + suffix, e.g. "#123456__2020_06_26__14_05_09_Series.csv".
QString ProposedExportFileName(const QString& serial, TDateTime now, const QString& suffix);
// The name of one of the files saved together into a folder: ProposedExportFileName without
// the "#", and every character of the serial number that a file name on Windows or Unix cannot
// hold, or that a shell or a path would take for something else (a separator, a wildcard, a
// control character, a leading dot), as "_": "A/1" at 2020-06-26 14:05:09 with "_AsFound.csv"
// is "A_1__2020_06_26__14_05_09_AsFound.csv".
QString FolderExportFileName(const QString& serial, TDateTime time, const QString& suffix);
