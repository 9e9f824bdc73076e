#pragma once

#include <string>

// Texts stored in the module (serial number, name, temperature class) are 8-bit Windows-1251
// characters. The program works in UTF-8, so they are converted once, where a reply is decoded.
//
// Bytes 0x00..0x7F are ASCII and pass through unchanged (a zero byte too: callers cut texts at
// their terminator before converting). Byte 0x98, the one code the page leaves undefined,
// becomes U+FFFD REPLACEMENT CHARACTER, so a damaged text still shows where the bad byte was.
std::string Cp1251ToUtf8(const std::string& bytes);
