#include "exports/text_format.h"

#include <charconv>
#include <cmath>

namespace kinora {

static std::string non_finite(double v, bool plus) {
    if (std::isnan(v)) return "NaN";
    if (v < 0) return "-inf";
    return plus ? "+inf" : "inf";
}

std::string format_fixed(double v, int precision, bool plus) {
    if (!std::isfinite(v)) return non_finite(v, plus);
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    std::string s(buf, res.ptr);
    if (plus && !std::signbit(v)) s.insert(s.begin(), '+');
    return s;
}

std::string format_shortest(double v) {
    if (!std::isfinite(v)) return non_finite(v, false);
    char buf[512];
    // Fixed form without a precision is the shortest text that reads back to the same value.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string pad_text(std::string_view s, char align, std::size_t width) {
    const std::size_t n = char_count(s);
    if (n >= width) return std::string(s);
    const std::string fill(width - n, ' ');
    return align == '>' ? fill + std::string(s) : std::string(s) + fill;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
static std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    }
    return len;
}

std::string display_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8_sequence(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace kinora
