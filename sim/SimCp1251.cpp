/*
 * Converts UTF-8 text to single Windows-1251 bytes. Utf8ToCp1251 decodes one sequence at a time,
 * checks it, and has EncodeCharacter look up the byte for the resulting code point. Each pass of
 * the loop takes at least one input byte and writes exactly one output byte, so the result is
 * never longer than the input.
 */
#include "sim/SimCp1251.h"

#include <cstdint>

namespace {

// Characters of bytes 0x80..0xBF; 0 marks 0x98, which the code page leaves undefined.
constexpr char32_t kUpperBlock[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

char EncodeCharacter(char32_t c) {
    if (c < 0x80) {
        return static_cast<char>(c);
    }
    // А..я occupy 0xC0..0xFF in alphabetical order.
    if (c >= 0x0410 && c <= 0x044F) {
        return static_cast<char>(0xC0 + (c - 0x0410));
    }
    // The index in the table is the byte's distance from 0x80: U+20AC stands at index 8 and
    // becomes 0x88.
    for (int i = 0; i < 64; ++i) {
        if (kUpperBlock[i] != 0 && kUpperBlock[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

} // namespace

std::string Utf8ToCp1251(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::size_t follow = 0;
        char32_t c = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: 0xC0 0xAF
        // decodes to 0x2F, which is below 0x80, and becomes '?'.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte without a lead (0x80..0xBF) or a byte from 0xF8 up cannot start
            // a sequence.
            out.push_back('?');
            ++i;
            continue;
        }
        std::size_t taken = 1;
        bool valid = true;
        while (taken <= follow) {
            if (i + taken >= utf8.size() ||
                (static_cast<std::uint8_t>(utf8[i + taken]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            // Each following byte adds six bits. For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (static_cast<std::uint8_t>(utf8[i + taken]) & 0x3F);
            ++taken;
        }
        // A broken sequence costs one '?' and resumes at the first byte that did not belong.
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back('?');
        } else {
            out.push_back(EncodeCharacter(c));
        }
        // taken is at least 1, so the loop always advances. In D0 41 the second byte is no
        // continuation, taken stays 1, and the 'A' is read next as a character of its own.
        i += taken;
    }
    return out;
}
