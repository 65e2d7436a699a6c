/*
 * Turns doubles into decimal text, pads text to a column width and replaces bytes that should not
 * be shown. Widths are counted in code points, and both cleaning functions share one decoding
 * loop.
 */
#include "exports/text_format.h"

#include <charconv>
#include <cmath>

#include "model/text.h"

namespace kinora {

// NaN compares false with everything, so it must be tested first or it would come out as infinity.
static std::string non_finite(double v, bool plus) {
    if (std::isnan(v)) return "NaN";
    if (v < 0) return "-inf";
    return plus ? "+inf" : "inf";
}

std::string format_fixed(double v, int precision, bool plus) {
    if (!std::isfinite(v)) return non_finite(v, plus);
    // The largest double has 309 integer digits; with sign and point, 201 decimals still fit.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    std::string s(buf, res.ptr);
    // The sign bit is tested, not v >= 0, because to_chars already writes a minus for -0.0.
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
        // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "ρ(kg/m²)" is 10 bytes
        // but counts as 8.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string pad_text(std::string_view s, char align, std::size_t width) {
    const std::size_t n = char_count(s);
    // Returning here also keeps the unsigned width - n below from wrapping round.
    if (n >= width) return std::string(s);
    const std::string fill(width - n, ' ');
    return align == '>' ? fill + std::string(s) : std::string(s) + fill;
}

// C0 controls, DEL and C1 controls (the latter also reach a terminal as escapes, CSI being U+009B).
static bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

static std::string replaced_text(std::string_view bytes, bool controls) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decode_utf8(bytes, i);
        if (c.len == 0 || (controls && c.cp != '\n' && is_control(c.cp))) {
            out += "\xEF\xBF\xBD";
            // An undecodable byte has length 0, so stepping by one keeps the loop moving; a
            // control character is skipped whole, and the two bytes of U+009B leave one mark.
            i += c.len == 0 ? 1 : c.len;
        } else {
            out.append(bytes.substr(i, c.len));
            i += c.len;
        }
    }
    return out;
}

std::string display_text(std::string_view bytes) { return replaced_text(bytes, false); }

std::string terminal_text(std::string_view text) { return replaced_text(text, true); }

}  // namespace kinora
