/*
 * Reads what an operator types about a verification and moves it into and out of the record.
 * Numbers and conditions go through one decimal parser, and a condition is then held against its
 * limits. Names are decoded character by character, so that malformed or invisible content is
 * refused rather than stored. ApplyDetails does no checking of its own: it copies the details as
 * they are given.
 */
#include "verification/VerificationDetails.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // A text of blanks only must leave here, since substr throws when it starts at npos.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Decodes one UTF-8 sequence at text[i]; false for a malformed, overlong or surrogate one.
bool NextCodePoint(const std::string& text, std::size_t& i, std::uint32_t& code) {
    const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
    const std::uint8_t lead = byte(i);
    int length = 0;
    if (lead < 0x80) {
        code = lead;
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0F;
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        length = 4;
    } else {
        // Bytes 0x80 to 0xC1 and from 0xF5 up cannot start a valid sequence.
        return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + std::size_t(length) > text.size())
        return false;
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + std::size_t(k));
        if ((next & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length, this is the least code that needs so many bytes. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    // The index moves only on success, and then by at least one byte, so a caller's loop always
    // ends.
    i += std::size_t(length);
    return true;
}

// Characters that do not print as themselves on one line: controls, line and paragraph
// separators, and the invisible format characters (bidirectional overrides among them).
bool Unprintable(std::uint32_t c) {
    // Tabs and line breaks are below 0x20: inside a name they refuse it, while those at its ends
    // are trimmed beforehand.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

} // namespace

TConditionLimits ConditionLimits(TVerifyCondition condition) {
    switch (condition) {
    case TVerifyCondition::Temperature:
        return VerifyTemperatureLimits;
    case TVerifyCondition::Humidity:
        return VerifyHumidityLimits;
    case TVerifyCondition::AtmosphericPressure:
        break;
    }
    return VerifyAtmosphericPressureLimits;
}

std::optional<double> ParseDecimalText(const std::string& text) {
    std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return std::nullopt;
    // One comma and no point: a decimal comma, as an operator under a Russian locale types it.
    const auto comma = trimmed.find(',');
    // "101,3" becomes "101.3", but "1,013.25" and "1,2,3" are refused, because there a comma could
    // be a thousands separator.
    if (comma != std::string::npos) {
        if (trimmed.find('.') != std::string::npos ||
            trimmed.find(',', comma + 1) != std::string::npos)
            return std::nullopt;
        trimmed[comma] = '.';
    }
    // from_chars takes no leading "+", which an operator may type.
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // The sign is skipped only when no second one follows, so "+-5" keeps its plus and fails below
    // instead of being read as -5.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double value = 0;
    const auto r = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so the end check refuses "20 C". It
    // also reads "inf" and "nan", which isfinite refuses.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TConditionParse ParseConditionText(const std::string& text, TVerifyCondition condition,
                                   double& value) {
    // Blanks are tested first because ParseDecimalText returns nothing both for them and for a
    // malformed text, and the two need different answers.
    if (Trimmed(text).empty()) {
        value = NAN;
        return TConditionParse::NotStated;
    }
    const std::optional<double> parsed = ParseDecimalText(text);
    if (!parsed)
        return TConditionParse::Malformed;
    const TConditionLimits limits = ConditionLimits(condition);
    // The limits themselves are accepted. For atmospheric pressure "101,3" is stated, while "1013"
    // exceeds 120 and leaves value untouched.
    if (*parsed < limits.Min || *parsed > limits.Max)
        return TConditionParse::OutOfRange;
    value = *parsed;
    return TConditionParse::Stated;
}

std::optional<std::string> CheckedOperatorName(const std::string& text) {
    const std::string trimmed = Trimmed(text);
    int count = 0;
    for (std::size_t i = 0; i < trimmed.size();) {
        std::uint32_t code = 0;
        if (!NextCodePoint(trimmed, i, code) || Unprintable(code))
            return std::nullopt;
        // Characters are counted, not bytes, so 100 Cyrillic letters pass although they take 200
        // bytes.
        ++count;
    }
    if (count > VerifyMaxOperatorChars)
        return std::nullopt;
    return trimmed;
}

void ApplyDetails(const TVerificationDetails& details, TVerification& v) {
    v.Organisation = details.Organisation;
    v.Reference.Name = details.ReferenceName;
    v.Reference.Serial = details.ReferenceSerial;
    v.Reference.Certificate = details.ReferenceCertificate;
    v.Reference.Uncertainty = details.ReferenceUncertainty;
    v.Conditions = details.Conditions;
    // The verification's own protocol number and corrections are put into a copy before it
    // replaces Admin; assigning details.Admin directly would lose them.
    TVerificationAdmin admin = details.Admin;
    admin.ProtocolNumber = v.Admin.ProtocolNumber;
    admin.Corrections = v.Admin.Corrections;
    v.Admin = std::move(admin);
}

TVerificationDetails DetailsOf(const TVerification& v) {
    TVerificationDetails details;
    details.Organisation = v.Organisation;
    details.ReferenceName = v.Reference.Name;
    details.ReferenceSerial = v.Reference.Serial;
    details.ReferenceCertificate = v.Reference.Certificate;
    details.ReferenceUncertainty = v.Reference.Uncertainty;
    details.Conditions = v.Conditions;
    // This copy includes the protocol number and the corrections, but ApplyDetails ignores both,
    // so details taken from one record do not carry them to another.
    details.Admin = v.Admin;
    return details;
}
