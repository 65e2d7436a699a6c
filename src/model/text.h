#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinora {

// One UTF-8 sequence: its code point and length in bytes. A malformed sequence (a stray continuation
// byte, a cut or broken sequence, an overlong form, a surrogate, a value past U+10FFFF) has length 0 and
// `bad` the offset of the byte that shows it.
struct Utf8Char {
    char32_t cp = 0;
    std::size_t len = 0;
    std::size_t bad = 0;
};
Utf8Char decode_utf8(std::string_view s, std::size_t i);

bool is_utf8_text(std::string_view s);

// Trims Unicode white space at both ends of UTF-8 text; malformed bytes are never space.
std::string_view trim_unicode_space(std::string_view s);
// Lowercases only A to Z.
std::string ascii_lower(std::string_view s);

// Decimal floating-point text: optional sign, digits, optional fraction and exponent, or the names of
// infinity and not-a-number. No hexadecimal, no surrounding blanks.
bool parse_decimal_float(std::string_view s, double& out);

// A number as a readout shows it at `decimals`: one that rounds to zero there is 0, so that no readout
// writes "-0.0".
double without_negative_zero(double value, int decimals);
// The decimals a value too small for `decimals` needs for its first two significant digits (at least
// `decimals`, at most 15): a density of 3.5e-11 reads "0.000000000035".
int decimals_for_small(double value, int decimals);

}  // namespace kinora
