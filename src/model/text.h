#pragma once

#include <string>
#include <string_view>

namespace kinora {

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view s);
// Lowercases only A to Z.
std::string ascii_lower(std::string_view s);

// Decimal floating-point text: optional sign, digits, optional fraction and exponent, or the names of
// infinity and not-a-number. No hexadecimal, no surrounding blanks.
bool parse_decimal_float(std::string_view s, double& out);

}  // namespace kinora
