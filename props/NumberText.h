#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Number texts of the property store, always in C notation (decimal point ".") whatever the
// process locale: the GUI sets the C library's locale from the environment, where printf("%e")
// and strtod would use a decimal comma. Nothing here reads the locale.
namespace NumberText {

// printf "%i".
std::string FormatInt(std::int32_t value);
// printf "%u".
std::string FormatUnsigned(std::uint32_t value);
// printf "%e" of the value widened to double: "1.000000e-01", "-2.500000e+10", "inf", "nan".
std::string FormatFloat(float value);

// Like C atol: leading blanks, an optional sign, decimal digits up to the first other character;
// 0 when there are none. A number beyond the 32-bit range saturates to INT32_MIN or INT32_MAX
// (what strtol does with a 32-bit long).
std::int32_t ParseInt(std::string_view text);

// Like C strtoul with base 0 on a 32-bit unsigned long: leading blanks, an optional sign, then
// "0x"/"0X" and hexadecimal digits, or a leading 0 and octal digits, or decimal digits; 0 when
// there are none. A minus sign negates modulo 2^32 ("-1" is 4294967295). A magnitude beyond
// 32 bits gives 4294967295 whatever the sign.
std::uint32_t ParseUnsigned(std::string_view text);

// Like C strtod in the C locale: leading blanks, an optional sign, then a decimal number with
// optional point and exponent, a hexadecimal one ("0x1.8p3"), "inf", "infinity" or "nan" in any
// letter case; 0 when there is none. Overflow gives an infinity, underflow zero, both signed.
// A decimal comma ends the number ("0,5" reads as 0).
double ParseFloat(std::string_view text);

} // namespace NumberText
