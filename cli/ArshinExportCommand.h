#pragma once

// baroskan-cli arshin-export: the stored verifications as the Fund's («Аршин») upload files.
// Options are checked apart from the history, so that they are tested without one.

#include "cli/CliOptions.h"
#include "verification/VerificationAdmin.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct TArshinCliOptions {
    std::optional<TCalendarDate> From, To; // the verifications' days, both inclusive
    std::vector<qint64> Ids;               // only these; empty: all in the days
    bool Again = false;                    // exported ones too
    std::string Out;                       // an existing folder
    qint64 MaxBytes = 0;                   // 0: the Fund's limit
};

inline constexpr qint64 ArshinMinFileBytes = 10000;

bool ParseArshinExportOptions(const std::vector<std::pair<std::string, std::string>>& given,
                              TArshinCliOptions& options, std::string& error);

// The command on the history at path, now being the local time (TDateTime) of the marks: one
// JSON line per file written on out ({"file", "results", "ids"}), messages on err; the exit
// code. Renders the protocols: needs a QGuiApplication.
int RunArshinExportCommand(const TCliOptions& options, const QString& path, double now,
                           std::ostream& out, std::ostream& err);
