#pragma once

#include <optional>
#include <string>

// Reads one line from standard input after showing prompt on standard error; on a terminal the
// typed characters are not echoed. Empty when input has ended.
std::optional<std::string> ReadSecretLine(const std::string& prompt);
// The same with the typed characters echoed, for what is not secret.
std::optional<std::string> ReadLine(const std::string& prompt);
