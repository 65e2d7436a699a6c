#include "model/text.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace kinora {

static bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point at s[i] (no validation beyond lengths); returns its byte length.
static std::size_t decode_at(std::string_view s, std::size_t i, uint32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > s.size()) len = 1;
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    return len;
}

std::string_view trim_unicode_space(std::string_view s) {
    // Leading.
    std::size_t start = 0;
    while (start < s.size()) {
        uint32_t cp = 0;
        const std::size_t len = decode_at(s, start, cp);
        if (!is_unicode_space(cp)) break;
        start += len;
    }
    s.remove_prefix(start);
    // Trailing: walk forward remembering where the last non-space character ends.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const std::size_t len = decode_at(s, i, cp);
        i += len;
        if (!is_unicode_space(cp)) end = i;
    }
    return s.substr(0, end);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool parse_decimal_float(std::string_view s, double& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
    // Plain decimal digits, fraction and exponent, or the names of infinity and not-a-number.
    for (const char c : s) {
        if (c == '(' || c == 'x' || c == 'X') return false;
    }
    double v = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (res.ptr != s.data() + s.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero, as a decimal reader rounds.
        bool big = false;
        const std::size_t e = s.find_first_of("eE");
        if (e != std::string_view::npos) {
            big = s[e + 1] != '-';
        } else {
            big = true;
        }
        v = big ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace kinora
