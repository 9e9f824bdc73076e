#pragma once

// baroskan-cli standards: the register of reference standards in the history, listed as JSON
// lines, or one entry added. Options are checked apart from the history file, so that they are
// tested without one.

#include "cli/CliOptions.h"
#include "verification/VerificationAdmin.h"

#include <QString>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct TStandardsOptions {
    bool Add = false;
    TReferenceStandard Standard; // what add stores
};

// Checks the arguments (nothing, or "add") and add's options; false with the reason in error
// (one line without the program's prefix; the register's own refusals in the window's Russian).
bool ParseStandardsOptions(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& given,
                           TStandardsOptions& options, std::string& error);

// One entry as a JSON object on one line; "valid": its verification is valid on the day.
std::string StandardJson(const TReferenceStandard& standard, const TCalendarDate& day);

// "standard", "instrument", "type": the categories as the command names them.
const char* StandardCategoryName(TStandardCategory category);

// The command on the history at path: JSON lines on out, messages on err; the exit code.
int RunStandardsCommand(const TCliOptions& options, const QString& path, const TCalendarDate& day,
                        std::ostream& out, std::ostream& err);
