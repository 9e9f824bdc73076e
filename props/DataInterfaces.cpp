/*
 * Builds the unsigned and exact-float accessors on top of the virtual string and float calls, so
 * that implementations share one behaviour. An exact float is kept as two entries, a readable text
 * and its bits under a companion key; SetExactFloat writes both, and GetExactFloat uses the bits
 * only while they agree with the text.
 */
#include "props/DataInterfaces.h"

#include "props/GeneralError.h"
#include "props/NumberText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kBitsDigits = 8;

// "0x" and exactly eight hexadecimal digits; anything else is no bits at all.
std::optional<std::uint32_t> ParseBits(const std::string& text) {
    if (text.size() != 2 + kBitsDigits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint32_t bits = 0;
    const char* first = text.data() + 2;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, bits, 16);
    // Parsing stops at the first character that is no hexadecimal digit, so "0x3F80000G" has the
    // right length but fails here.
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return bits;
}

float FloatFromBits(std::uint32_t bits) {
    float value = 0;
    // The bytes are copied, not converted: 0x3F800000 becomes 1.0, where a cast would give
    // 1065353216.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t BitsOfFloat(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

IDataGetter::~IDataGetter() = default;

IDataSetter::~IDataSetter() = default;

const std::string& IDataGetter::GetExistingString(const std::string& key) const {
    const std::string* value = GetString(key);
    if (value == nullptr) {
        throw EGeneralError("Запрашиваемое значение отсутствует в хранилище.");
    }
    return *value;
}

std::uint32_t IDataGetter::GetUnsigned(const std::string& key) const {
    return NumberText::ParseUnsigned(GetExistingString(key));
}

float IDataGetter::GetExactFloat(const std::string& key) const {
    // Read first, so a missing key throws even if its bits entry is still there.
    const std::string& text = GetExistingString(key);
    if (const std::string* bitsText = GetString(ExactBitsKey(key))) {
        // Bits left behind by an older value, or changed apart from it, are not believed.
        if (const auto bits = ParseBits(*bitsText)) {
            const float exact = FloatFromBits(*bits);
            // For 0x3F800001 (about 1.00000012) the text is "1.000000e+00", which matches, so the
            // exact value is returned. If the text was since changed to "2.000000e+00", the
            // comparison fails and the text wins.
            if (NumberText::FormatFloat(exact) == text)
                return exact;
        }
    }
    return static_cast<float>(GetFloat(key));
}

void IDataSetter::SetExactFloat(const std::string& key, float value) {
    SetFloat(key, value);
    // Room for "0x", eight digits and the terminating zero, 11 characters in all; ParseBits
    // accepts just this length without the zero.
    char bits[2 + kBitsDigits + 1];
    std::snprintf(bits, sizeof bits, "0x%08X", static_cast<unsigned>(BitsOfFloat(value)));
    SetString(ExactBitsKey(key), std::string(bits));
}

void IDataSetter::SetUnsigned(const std::string& key, std::uint32_t value) {
    SetString(key, NumberText::FormatUnsigned(value));
}

std::string ExactBitsKey(const std::string& key) {
    return key + "_Bits";
}

std::string StoredText(const IDataGetter& store, const std::string& key) {
    const std::string* text = store.GetString(key);
    return text ? *text : std::string();
}
