#include "model/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kinora {

static bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

Utf8Char decode_utf8(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, 0};
    std::size_t n = 0;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, cp = b0 & 0x07;
    } else {
        return {0, 0, 0};
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) return {0, 0, k};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0, n - 1};
    return {cp, n, 0};
}

bool is_utf8_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_utf8(s, i);
        if (c.len == 0) return false;
        i += c.len;
    }
    return true;
}

// The length of the white-space character at s[i], or 0.
static std::size_t space_at(std::string_view s, std::size_t i) {
    const Utf8Char c = decode_utf8(s, i);
    return c.len != 0 && is_unicode_space(c.cp) ? c.len : 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t len = space_at(s, start);
        if (len == 0) break;
        start += len;
    }
    s.remove_prefix(start);
    // Trailing: walk forward remembering where the last character that is not space ends.
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_utf8(s, i);
        i += c.len == 0 ? 1 : c.len;
        if (c.len == 0 || !is_unicode_space(c.cp)) end = i;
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

// The power of ten of the first significant digit of a well-formed decimal such as "0.00012e-3" (-7).
// Only its sign matters where it is used: a number too small for a double has a very negative one.
static long long decimal_exponent(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000'000LL);
        if (negative) exponent = -exponent;
        s = s.substr(0, e);
    }
    const std::size_t dot = std::min(s.find('.'), s.size());
    const std::size_t first = s.find_first_not_of("0.");
    if (first == std::string_view::npos) return exponent;  // zero is never out of range
    const long long place =
        first < dot ? static_cast<long long>(dot - first) - 1 : -static_cast<long long>(first - dot);
    return exponent + place;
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
        v = decimal_exponent(s) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

double without_negative_zero(double value, int decimals) {
    return std::isfinite(value) && std::fabs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
}

int decimals_for_small(double value, int decimals) {
    if (!std::isfinite(value) || value == 0.0 || std::fabs(value) >= 0.5 * std::pow(10.0, -decimals))
        return decimals;
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(std::fabs(value)))), decimals, 15);
}

}  // namespace kinora
