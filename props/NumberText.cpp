#include "props/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace NumberText {

namespace {

// The blanks that C's isspace accepts in the C locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 36;
}

bool IsHexDigit(char c) {
    return DigitValue(c) < 16;
}

// Position after the leading blanks and an optional sign.
std::size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

template <typename T> std::string Format(T value) {
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// from_chars leaves the value alone when the number is out of range; strtod then gives an
// infinity for a magnitude of at least 1 and zero below. `number` is exactly the matched text
// (without sign or "0x"), digits with an optional point and exponent, which is decimal for base
// 10 and binary for base 16.
bool MagnitudeAtLeastOne(std::string_view number, int base) {
    const char exponentMark = base == 16 ? 'p' : 'e';
    std::size_t i = 0;
    long long leadingOrder = 0; // order of the first non-zero digit, in digits of the base
    bool seenNonZero = false;
    long long integerDigits = 0;
    long long fractionDigits = 0;
    bool inFraction = false;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            inFraction = true;
            continue;
        }
        if (DigitValue(c) >= base) {
            break;
        }
        if (inFraction) {
            ++fractionDigits;
        } else {
            ++integerDigits;
        }
        if (!seenNonZero && c != '0') {
            seenNonZero = true;
            leadingOrder = inFraction ? -fractionDigits : integerDigits;
        }
    }
    if (!seenNonZero) {
        return false;
    }
    if (leadingOrder > 0) {
        // Position counted from the left: the order is the number of integer digits after it.
        leadingOrder = integerDigits - leadingOrder;
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] | 0x20) == exponentMark) {
        ++i;
        bool negative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
            negative = number[i] == '-';
            ++i;
        }
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            if (exponent < 1000000000LL) {
                exponent = exponent * 10 + (number[i] - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    const long long scaledOrder =
        base == 16 ? leadingOrder * 4 + exponent : leadingOrder + exponent;
    return scaledOrder >= 0;
}

} // namespace

std::string FormatInt(std::int32_t value) {
    return Format(value);
}

std::string FormatUnsigned(std::uint32_t value) {
    return Format(value);
}

std::string FormatFloat(float value) {
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                      std::chars_format::scientific, 6);
    return std::string(buffer, result.ptr);
}

std::int32_t ParseInt(std::string_view text) {
    bool negative = false;
    std::size_t i = SkipBlanksAndSign(text, negative);
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::uint32_t ParseUnsigned(std::string_view text) {
    bool negative = false;
    std::size_t i = SkipBlanksAndSign(text, negative);
    int base = 10;
    if (i < text.size() && text[i] == '0') {
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            IsHexDigit(text[i + 2])) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    constexpr unsigned long long max = std::numeric_limits<std::uint32_t>::max();
    unsigned long long magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        magnitude =
            magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(text[i]));
        if (magnitude > max) {
            overflow = true;
            magnitude = max;
        }
    }
    if (overflow) {
        return static_cast<std::uint32_t>(max);
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

double ParseFloat(std::string_view text) {
    bool negative = false;
    const std::size_t start = SkipBlanksAndSign(text, negative);
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign of its own; after the sign strtod wants a digit, a point or
    // a letter.
    if (first == last || *first == '-' || *first == '+') {
        return 0.0;
    }
    double value = 0.0;
    int base = 10;
    std::from_chars_result result{};
    const bool hexPrefix =
        last - first >= 3 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
        (IsHexDigit(first[2]) || (first[2] == '.' && last - first >= 4 && IsHexDigit(first[3])));
    if (hexPrefix) {
        base = 16;
        first += 2;
        result = std::from_chars(first, last, value, std::chars_format::hex);
    } else {
        result = std::from_chars(first, last, value, std::chars_format::general);
    }
    if (result.ec == std::errc::result_out_of_range) {
        value = MagnitudeAtLeastOne(
                    std::string_view(first, static_cast<std::size_t>(result.ptr - first)), base)
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

} // namespace NumberText
