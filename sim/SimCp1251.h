#pragma once

#include <string>

// The module keeps its texts (serial number, name, temperature class) as Windows-1251 bytes, and
// the scenarios are written in UTF-8. This is the one place where the simulator turns the one
// into the other.
//
// ASCII passes unchanged. Every character that code page 1251 holds becomes its byte; a
// character it does not hold, and every malformed UTF-8 sequence, becomes '?', so a text never
// grows or shifts in the fixed-width cells it is stored in.
std::string Utf8ToCp1251(const std::string& utf8);
