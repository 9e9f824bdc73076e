#pragma once

#include "props/DataInterfaces.h"

#include <cstdint>
#include <optional>
#include <string>

// The unlock code that a module with a family code expects before it accepts a user correction
// (command 128). It is a constant of the module series, not a secret, so the settings keep it
// as plain text: exactly eight hexadecimal digits ("A55AC33C"). An administrator sets it with
// baroskan-cli unlock-code; until then, and whenever the stored text is not such a code, the
// program's built-in code applies.
inline constexpr const char* UnlockCodeKey = "Security:UnlockCode";

// The code of exactly eight hexadecimal digits (either letter case, nothing else around them);
// nothing for any other text.
std::optional<std::uint32_t> ParseUnlockCode(const std::string& text);
// The eight upper-case hexadecimal digits of code.
std::string UnlockCodeText(std::uint32_t code);
// The setting's code, or builtIn when the setting is absent or not a code.
std::uint32_t UnlockCodeSetting(const IDataGetter& settings, std::uint32_t builtIn);
// Writes the code to the settings location at once (it is not one of the keys saved at exit,
// so the window never overwrites it). False when it could not be written (why, when given,
// says why: StoreSettingNow).
bool StoreUnlockCode(std::uint32_t code, std::string* why = nullptr);
