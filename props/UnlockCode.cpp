#include "props/UnlockCode.h"

#include "props/AppSettings.h"

#include <cstdio>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::uint32_t> ParseUnlockCode(const std::string& text) {
    // Exactly eight digits: a shorter text is more likely a typing error than a code with
    // leading zeros left out, and a longer one cannot be sent.
    if (text.size() != 8)
        return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        code = code << 4 | std::uint32_t(digit);
    }
    return code;
}

std::string UnlockCodeText(std::uint32_t code) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
    return text;
}

std::uint32_t UnlockCodeSetting(const IDataGetter& settings, std::uint32_t builtIn) {
    const std::string* text = settings.GetString(UnlockCodeKey);
    if (text == nullptr)
        return builtIn;
    return ParseUnlockCode(*text).value_or(builtIn);
}

bool StoreUnlockCode(std::uint32_t code, std::string* why) {
    return StoreSettingNow(UnlockCodeKey, UnlockCodeText(code), why);
}
