#pragma once

// What the history keeps of the Fund's («Аршин») exports: which verification went into which
// file, when; and the stored verifications an export may take.

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

struct THistoryExportEntry { // a stored verification, as an export offers it
    qint64 Id = 0;
    std::string Serial, Kind, Type, Name, Operator;
    std::string ProtocolNumber; // empty when none was given
    double Started = 0;
    bool Complete = false, Pass = false; // the final run's verdict
    bool FoundUnfit = false;             // an inspection found it unfit, whatever the runs gave
    double LastExported = 0;             // 0: never exported
    QString LastFile;                    // the file it last went into
};

struct THistoryExportFilter {
    // Verifications started from From (inclusive) to To (exclusive), TDateTime; To 0: no end.
    double From = 0, To = 0;
    bool Again = false; // those exported before too
};

struct THistoryExportMark {
    qint64 Id = 0; // the verification
    QString File;  // where it went
};
