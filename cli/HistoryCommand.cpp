#include "cli/HistoryCommand.h"

#include "cli/VerifyCommand.h"

#include <charconv>
#include <cstdio>
#include <set>

namespace {

// Each option at most once and only the command's own; false with the reason.
bool KnownOnce(const std::string& command,
               const std::vector<std::pair<std::string, std::string>>& given,
               const std::set<std::string>& known, std::string& error) {
    std::set<std::string> seen;
    for (const auto& option : given) {
        if (!known.count(option.first)) {
            error = command + " has no option --" + option.first;
            return false;
        }
        if (!seen.insert(option.first).second) {
            error = "--" + option.first + " is given more than once";
            return false;
        }
    }
    return true;
}

// An ID as the history gives them: decimal digits only, above 0.
bool ParseId(const std::string& text, qint64& id) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    qint64 value = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    if (r.ec != std::errc() || r.ptr != end || value <= 0)
        return false;
    id = value;
    return true;
}

} // namespace

bool ParseHistoryOptions(const std::vector<std::pair<std::string, std::string>>& given,
                         THistoryOptions& options, std::string& error) {
    if (!KnownOnce("history", given, {"serial"}, error))
        return false;
    THistoryOptions o;
    for (const auto& [name, value] : given) {
        if (name == "serial") {
            if (value.empty()) {
                error = "--serial needs a serial number";
                return false;
            }
            o.Serial = value;
        }
    }
    options = o;
    return true;
}

bool ParseProtocolOptions(const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& given,
                          TProtocolOptions& options, std::string& error) {
    const std::string needsId =
        "protocol needs the ID of a stored verification (see 'baroskan-cli history')";
    if (arguments.empty()) {
        error = needsId;
        return false;
    }
    if (arguments.size() > 1) {
        error = "protocol takes one verification ID, not " + std::to_string(arguments.size());
        return false;
    }
    TProtocolOptions o;
    if (!ParseId(arguments.front(), o.Id)) {
        error = needsId + ", not " + EchoValue(arguments.front());
        return false;
    }
    if (!KnownOnce("protocol", given, {"pdf", "json"}, error))
        return false;
    for (const auto& [name, value] : given) {
        if (value.empty()) {
            error = "--" + name + " needs a file name";
            return false;
        }
        (name == "pdf" ? o.Pdf : o.Json) = value;
    }
    if (o.Pdf.empty() && o.Json.empty()) {
        error = "protocol needs --pdf FILE (or --json FILE) to write the verification to";
        return false;
    }
    options = o;
    return true;
}

std::string LocalIsoTime(TDateTime time) {
    const TDateTimeParts p = DecodeDateTime(time);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second, p.Millisecond);
    return text;
}
