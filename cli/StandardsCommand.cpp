/*
 * Lists the register of reference standards kept in the history, or adds one standard to it. The
 * arguments choose between the two, and the options are checked in full before the history is
 * opened. Both ways end in StandardJson, which writes one standard as one line and works out
 * whether it is valid on the day the caller gives.
 */
#include "cli/StandardsCommand.h"

#include "cli/CliSession.h"
#include "cli/VerifyCommand.h"
#include "history/HistoryDatabase.h"
#include "resources/StringTable.h"

#include <QString>

#include <set>

namespace {

// Built once, on the first call. A name added here needs its own branch in ParseStandardsOptions
// too, or its value would be accepted and then dropped.
const std::set<std::string>& AddOptions() {
    static const std::set<std::string> names{"name",   "type", "category",    "number",
                                             "serial", "rank", "certificate", "valid-until"};
    return names;
}

std::string Text(const QString& text) {
    return text.toStdString();
}

} // namespace

// These are the words that --category accepts, so a category read from the JSON can be given back
// to standards add. Change both places together.
const char* StandardCategoryName(TStandardCategory category) {
    switch (category) {
    case TStandardCategory::UnitStandard:
        return "standard";
    case TStandardCategory::InstrumentAsStandard:
        return "instrument";
    case TStandardCategory::ApprovedType:
        return "type";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new category is not handled.
    return "type";
}

// Without arguments only an empty option list is accepted; with add, each option fills one field
// of a local struct. options is assigned just before each successful return, so a failure leaves
// it as it was.
bool ParseStandardsOptions(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& given,
                           TStandardsOptions& options, std::string& error) {
    TStandardsOptions o;
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments.front() != "add")) {
        // Names the word that does not fit: the only argument when there is one, else the second,
        // so 'standards add x' complains about x.
        error = "standards takes nothing (the list) or 'add', not '" +
                (arguments.size() == 1 ? arguments.front() : arguments[1]) + "'";
        return false;
    }
    o.Add = arguments.size() == 1;
    if (!o.Add) {
        if (!given.empty()) {
            error = "standards lists the register without options; 'standards add' takes --" +
                    given.front().first;
            return false;
        }
        options = o;
        return true;
    }
    std::set<std::string> seen;
    for (const auto& [name, value] : given) {
        if (!AddOptions().count(name)) {
            error = "standards add has no option --" + name;
            return false;
        }
        if (!seen.insert(name).second) {
            error = "--" + name + " is given more than once";
            return false;
        }
        // Each is one line of text: it goes into protocols and the Fund's files.
        if (value.find_first_of("\r\n\t") != std::string::npos ||
            QString::fromStdString(value).toStdString() != value) {
            // Reached too when the trip through QString changes the bytes: invalid UTF-8 is
            // replaced on the way in, so the text that comes back differs from value.
            error = "--" + name + " must be one line of UTF-8 text";
            return false;
        }
        // A reference into o, so the branches below fill the standard that is checked and handed
        // over at the end.
        TReferenceStandard& s = o.Standard;
        if (name == "name") {
            s.Name = TrimBlanks(value);
        } else if (name == "type") {
            s.Type = TrimBlanks(value);
        } else if (name == "category") {
            // Compared exactly, without the trimming that the text fields get, so Type or a word
            // with a blank after it is refused.
            if (value == "standard")
                s.Category = TStandardCategory::UnitStandard;
            else if (value == "instrument")
                s.Category = TStandardCategory::InstrumentAsStandard;
            else if (value == "type")
                s.Category = TStandardCategory::ApprovedType;
            else {
                error = "--category must be standard (a standard of a unit, by its registration "
                        "number), instrument (an instrument used as a standard, by its number) or "
                        "type (an instrument of an approved type, by the type's number and its "
                        "serial number)";
                return false;
            }
        } else if (name == "number") {
            s.Number = TrimBlanks(value);
        } else if (name == "serial") {
            s.Serial = TrimBlanks(value);
        } else if (name == "rank") {
            s.Rank = TrimBlanks(value);
        } else if (name == "certificate") {
            s.Certificate = TrimBlanks(value);
        } else if (name == "valid-until") {
            const std::optional<TCalendarDate> date = ParseIsoDate(value);
            if (!date) {
                error = "--valid-until must be a date YYYY-MM-DD, not " + EchoValue(value);
                return false;
            }
            s.ValidUntil = *date;
        }
    }
    // An enumeration holds some value even when no option set it, so only seen can show that the
    // category was left out. The other fields are left to StandardProblems.
    if (!seen.count("category")) {
        error = "standards add needs --category standard|instrument|type";
        return false;
    }
    // Looks at the standard as a whole, after the loop, because the options come in any order.
    // Each problem found goes into one message, so they can be put right in one go.
    const std::vector<TStandardProblem> problems = StandardProblems(o.Standard);
    if (!problems.empty()) {
        error = "the standard is not added:";
        for (const TStandardProblem problem : problems)
            error += " " + ResString(StandardProblemTextId(problem));
        return false;
    }
    options = o;
    return true;
}

// valid is worked out for day and is not a stored field: the same standard can give true on one
// day and false on a later one.
std::string StandardJson(const TReferenceStandard& s, const TCalendarDate& day) {
    return "{\"id\": " + std::to_string(s.Id) + ", \"name\": " + JsonString(s.Name) +
           ", \"type\": " + JsonString(s.Type) +
           ", \"category\": " + JsonString(StandardCategoryName(s.Category)) +
           ", \"number\": " + JsonString(s.Number) + ", \"serial\": " + JsonString(s.Serial) +
           ", \"rank\": " + JsonString(s.Rank) + ", \"certificate\": " + JsonString(s.Certificate) +
           ", \"validUntil\": " + JsonString(IsoDateText(s.ValidUntil)) +
           ", \"valid\": " + (StandardValidOn(s, day) ? "true" : "false") + "}";
}

// A usage error returns before the history is opened. day only affects the valid field of the
// printed lines.
int RunStandardsCommand(const TCliOptions& options, const QString& path, const TCalendarDate& day,
                        std::ostream& out, std::ostream& err) {
    TStandardsOptions o;
    std::string error;
    if (!ParseStandardsOptions(options.CommandArguments, options.CommandOptions, o, error)) {
        err << "baroskan-cli: " << error << std::endl;
        return ceUsage;
    }
    THistoryDatabase history(path);
    if (!history.Open()) {
        err << "baroskan-cli: the history " << Text(history.Path())
            << " cannot be opened: " << Text(history.LastError()) << std::endl;
        return ceHistoryUnavailable;
    }
    if (history.LastStatus() == THistoryStatus::Corrupt)
        err << "baroskan-cli: warning: the history " << Text(history.Path())
            << " was damaged; it is kept as " << Text(history.MovedAsidePath())
            << " and a new one is begun" << std::endl;
    if (o.Add) {
        if (!history.SaveStandard(o.Standard)) {
            err << "baroskan-cli: the standard could not be added to " << Text(history.Path())
                << ": " << Text(history.LastError()) << std::endl;
            // A read-only history is reported as unavailable, since the trouble lies with the
            // history and not with the standard; other failed saves give ceFailure.
            return history.LastStatus() == THistoryStatus::ReadOnly ? ceHistoryUnavailable
                                                                    : ceFailure;
        }
        out << StandardJson(o.Standard, day) << "\n";
        out.flush();
        return ceOk;
    }
    const std::vector<TReferenceStandard> standards = history.Standards();
    // Standards returns a plain list, so an empty one could mean an empty register or a failed
    // read. The status tells them apart: an empty register prints nothing and ends with ceOk.
    if (history.LastStatus() != THistoryStatus::Ok) {
        err << "baroskan-cli: the register cannot be read from " << Text(history.Path()) << ": "
            << Text(history.LastError()) << std::endl;
        return ceHistoryUnavailable;
    }
    for (const TReferenceStandard& s : standards)
        out << StandardJson(s, day) << "\n";
    out.flush();
    return ceOk;
}
