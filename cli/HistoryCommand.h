#pragma once

// baroskan-cli history and protocol: the stored verifications listed as JSON lines, and one of
// them rendered again as its protocol (or its JSON). Options are checked apart from the history
// file, so that they are tested without one.

#include "process/Clock.h"

#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

struct THistoryOptions {
    std::string Serial; // empty: every module
};

// Checks history's options; false with the reason in error (one English line without the
// program's prefix), options untouched.
bool ParseHistoryOptions(const std::vector<std::pair<std::string, std::string>>& given,
                         THistoryOptions& options, std::string& error);

struct TProtocolOptions {
    qint64 Id = 0;    // the stored verification, as history lists it
    std::string Pdf;  // empty: no protocol
    std::string Json; // empty: no JSON
};

// Checks protocol's arguments (the one ID) and options (at least one of --pdf and --json).
bool ParseProtocolOptions(const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& given,
                          TProtocolOptions& options, std::string& error);

// A local time as the verification's JSON writes it: "2026-12-15T10:01:00.000".
std::string LocalIsoTime(TDateTime time);
