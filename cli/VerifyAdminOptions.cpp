/*
 * Turns verify's administrative options into the facts of a record in two stages. Parsing checks
 * the text of one option and keeps it in an optional field, so that an option left out can be told
 * from one given. Applying starts from the caller's facts, lets the remembered settings and then
 * the given options overwrite them, and looks up the standards' ids in the register. Both stages
 * refuse with false and one line in error; applying works on a copy, so a refusal leaves the
 * caller's facts as they were.
 */
#include "cli/VerifyAdminOptions.h"

#include "resources/StringTable.h"
#include "verification/AdminSettings.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <set>

namespace {

// String-table id of the refusal text, whose two places take the standard's title and its last
// valid date.
const int MsgStandardExpired = 4568;

// What an option's text may be: one line of printable UTF-8 text of at most maxChars, the
// blanks around it dropped. It goes into the protocol, the history and the Fund's file.
bool OneLine(const std::string& name, const std::string& text, std::size_t maxChars,
             std::string& out, std::string& error) {
    const std::string trimmed = TrimBlanks(text);
    const QString decoded = QString::fromStdString(trimmed);
    // Bytes that are not valid UTF-8 decode to replacement characters, so encoding them again
    // gives another text; equality shows that nothing was lost.
    const bool utf8 = decoded.toStdString() == trimmed;
    // A tab or line break inside the text counts as a control character. The format category
    // covers invisible characters such as direction overrides, which would change how the printed
    // line reads.
    const bool printable = std::none_of(decoded.begin(), decoded.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    });
    if (trimmed.empty() || !utf8 || !printable || Utf8Length(trimmed) > maxChars) {
        error = "--" + name + " must be one line of text (UTF-8, no control characters, at most " +
                std::to_string(maxChars) + " characters)";
        return false;
    }
    out = trimmed;
    return true;
}

// "fit", "unfit", "fit:NOTE" or "unfit:NOTE".
bool ParseCheck(const std::string& name, const std::string& value, TCheckResult& check,
                std::string& error) {
    // Without a colon find gives npos and substr takes the whole text. Only the first colon
    // divides: "unfit:seal: broken" gives the note "seal: broken".
    const std::size_t colon = value.find(':');
    const std::string outcome = value.substr(0, colon);
    TCheckResult result;
    if (outcome == "fit")
        result.Outcome = TCheckOutcome::Fit;
    else if (outcome == "unfit")
        result.Outcome = TCheckOutcome::Unfit;
    else {
        error = "--" + name + " must be fit or unfit, with a note after a colon if wanted";
        return false;
    }
    // A colon promises a note, so "fit:" is refused by OneLine as empty text and does not pass as
    // a plain "fit".
    if (colon != std::string::npos &&
        !OneLine(name, value.substr(colon + 1), 200, result.Note, error))
        return false;
    check = result;
    return true;
}

// Cuts the text at its commas and keeps the ids in the order given. An empty item, as in "3,,5" or
// after a closing comma, refuses the whole list, and ids is written only when every item has
// passed.
bool ParseIds(const std::string& value, std::vector<qint64>& ids, std::string& error) {
    std::vector<qint64> list;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        // For the last item comma is npos; the difference is then still longer than the rest of
        // the text, so substr runs to its end.
        const std::string item = TrimBlanks(value.substr(start, comma - start));
        qint64 id = 0;
        const char* end = item.data() + item.size();
        // Reading stops at the first character that is no digit, so a pointer short of end catches
        // "12a"; a number too large for qint64 is reported in r.ec.
        const auto r = std::from_chars(item.data(), end, id);
        if (item.empty() || r.ec != std::errc() || r.ptr != end || id <= 0) {
            error = "--standards needs the register's IDs separated by commas (see "
                    "'baroskan-cli standards')";
            return false;
        }
        // Ids are compared as numbers, so "7,07" is a repetition too.
        if (std::find(list.begin(), list.end(), id) != list.end()) {
            error = "--standards lists " + std::to_string(id) + " twice";
            return false;
        }
        list.push_back(id);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    ids = list;
    return true;
}

} // namespace

// ParseVerifyOptions sends exactly these names to ParseVerifyAdminOption, so a new option needs
// both an entry here and a branch there.
bool IsVerifyAdminOption(const std::string& name) {
    static const std::set<std::string> names{
        "owner", "verification-type", "standards",   "inspection",   "testing", "sticker",
        "mark",  "unfit-reasons",     "type-number", "modification", "method",  "interval"};
    return names.count(name) != 0;
}

bool ParseVerifyAdminOption(const std::string& name, const std::string& value,
                            TVerifyAdminOptions& o, std::string& error) {
    std::string text;
    if (name == "owner") {
        if (!OneLine(name, value, 512, text, error))
            return false;
        o.Owner = text;
    } else if (name == "verification-type") {
        if (value == "primary")
            o.Kind = TVerificationKind::Primary;
        else if (value == "periodic")
            o.Kind = TVerificationKind::Periodic;
        else {
            error = "--verification-type must be primary or periodic";
            return false;
        }
    } else if (name == "standards") {
        return ParseIds(value, o.Standards, error);
    } else if (name == "inspection" || name == "testing") {
        TCheckResult check;
        if (!ParseCheck(name, value, check, error))
            return false;
        (name == "inspection" ? o.Inspection : o.Testing) = check;
    } else if (name == "sticker") {
        if (!ValidStickerNumber(value)) {
            error = "--sticker must be the sticker's 11 digits";
            return false;
        }
        o.Sticker = value;
    } else if (name == "mark") {
        if (value != "passport" && value != "instrument" && value != "both" && value != "none") {
            error = "--mark must be passport, instrument, both or none";
            return false;
        }
        // Any accepted value states both flags: "passport" gives true and false, "none" gives
        // false twice. A remembered place for the mark is thus overridden, not left standing.
        o.MarkInPassport = value == "passport" || value == "both";
        o.MarkOnInstrument = value == "instrument" || value == "both";
    } else if (name == "unfit-reasons") {
        if (!OneLine(name, value, 1024, text, error))
            return false;
        o.UnfitReasons = text;
    } else if (name == "type-number") {
        if (!OneLine(name, value, 32, text, error))
            return false;
        o.TypeNumber = text;
    } else if (name == "modification" || name == "method") {
        if (!OneLine(name, value, 128, text, error))
            return false;
        (name == "method" ? o.Method : o.Modification) = text;
    } else if (name == "interval") {
        int months = 0;
        const char* end = value.data() + value.size();
        const auto r = std::from_chars(value.data(), end, months);
        if (value.empty() || r.ec != std::errc() || r.ptr != end || months < 1 ||
            months > MaxIntervalMonths) {
            error =
                "--interval must be whole months from 1 to " + std::to_string(MaxIntervalMonths);
            return false;
        }
        o.IntervalMonths = months;
    } else {
        error = "verify has no option --" + name;
        return false;
    }
    return true;
}

// An optional counts as given when it holds a value, even false, so "--mark none" makes this true.
// A field added to the options must be added here too, or RunVerify will not apply it to a stored
// verification when it is given alone.
bool AnyVerifyAdminOption(const TVerifyAdminOptions& o) {
    return o.Owner || o.Kind || !o.Standards.empty() || o.Inspection || o.Testing || o.Sticker ||
           o.MarkInPassport || o.MarkOnInstrument || o.UnfitReasons || o.TypeNumber ||
           o.Modification || o.Method || o.IntervalMonths;
}

bool ApplyVerifyAdmin(const TVerifyAdminOptions& o, const IDataGetter& settings,
                      const std::string& kind, const std::vector<TReferenceStandard>& registered,
                      const TCalendarDate& day, TVerificationAdmin& admin, std::string& error) {
    TVerificationAdmin a = admin;
    LoadRememberedAdmin(settings, kind, a);
    // The settings' cipher may have been edited by hand: only one the Fund takes is used.
    if (!a.MarkCipher.empty() && !ValidMarkCipher(a.MarkCipher))
        a.MarkCipher.clear();
    if (o.Owner)
        a.Owner = *o.Owner;
    if (o.Kind)
        a.Kind = *o.Kind;
    if (o.Inspection)
        a.Inspection = *o.Inspection;
    if (o.Testing)
        a.Testing = *o.Testing;
    if (o.Sticker)
        a.StickerNumber = *o.Sticker;
    if (o.MarkInPassport)
        a.MarkInPassport = *o.MarkInPassport;
    if (o.MarkOnInstrument)
        a.MarkOnInstrument = *o.MarkOnInstrument;
    if (o.UnfitReasons)
        a.UnfitReasons = *o.UnfitReasons;
    if (o.TypeNumber)
        a.TypeNumber = *o.TypeNumber;
    if (o.Modification)
        a.Modification = *o.Modification;
    if (o.Method)
        a.MethodTitle = *o.Method;
    if (o.IntervalMonths)
        a.IntervalMonths = *o.IntervalMonths;
    // The list is rebuilt from the ids alone, so without --standards the result holds none,
    // whatever admin held before. RunVerify puts the standards of a stored verification back
    // itself.
    a.Standards.clear();
    for (const qint64 id : o.Standards) {
        const auto found = std::find_if(registered.begin(), registered.end(),
                                        [id](const TReferenceStandard& s) { return s.Id == id; });
        if (found == registered.end()) {
            error = "--standards: the register holds no standard " + std::to_string(id) +
                    "; 'baroskan-cli standards' lists them";
            return false;
        }
        if (!StandardValidOn(*found, day)) {
            // One arg call with two texts fills both places in a single pass, so a "%2" inside a
            // title is not taken for the place of the date.
            error = QString::fromStdString(ResString(MsgStandardExpired))
                        .arg(QString::fromStdString(StandardTitle(*found)),
                             QString::fromStdString(RussianDateText(found->ValidUntil)))
                        .toStdString();
            return false;
        }
        a.Standards.push_back(*found);
    }
    admin = std::move(a);
    return true;
}

std::string VerifyAdminHelpText() {
    return R"(           [--owner TEXT] [--verification-type primary|periodic] [--standards ID,...]
           [--inspection fit|unfit[:NOTE]] [--testing fit|unfit[:NOTE]] [--sticker N]
           [--mark passport|instrument|both|none] [--unfit-reasons TEXT]
           [--type-number TEXT] [--modification TEXT] [--method TEXT] [--interval MONTHS]
           the facts of the record that the protocol prints and the Fund's upload needs:
           the module's owner, primary or periodic verification, the standards of the
           register used (IDs as 'standards' lists them; a standard whose verification
           has run out is refused with a message that names it), the external inspection
           and the functional test, the sticker's 11 digits, where the mark goes, and the
           reasons for a module found unfit. The laboratory's mark cipher ([Verification]
           MarkCipher) and the module kind's type number, modification, method and
           interval in months ([VerificationKinds/KindN], as the window remembers them)
           come from the settings; the last four options state them instead
)";
}
