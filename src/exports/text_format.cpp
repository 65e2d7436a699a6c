#include "exports/text_format.h"

#include <charconv>
#include <cmath>

#include "model/text.h"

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

std::string display_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = decode_utf8(bytes, i).len;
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
