#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kinora {

// Console number and text forms. Widths count Unicode characters, not bytes, so "ρ" and "°" are one
// column; a value wider than its column is written whole.

// A float for fmt with the placeholder grammar [<|>][+][width][.precision]. With a precision: fixed-point,
// exactly that many decimals, never an exponent. Without: the shortest decimal that reads back the same,
// without exponent and without a trailing ".0". Infinity is "inf", not-a-number "NaN".
struct Num {
    double v;
};

// A text for fmt with the placeholder grammar [<|>][width]; the width counts characters.
struct Text {
    std::string_view s;
};

std::string format_fixed(double v, int precision, bool plus = false);
std::string format_shortest(double v);
std::size_t char_count(std::string_view s);
std::string pad_text(std::string_view s, char align, std::size_t width);

// Bytes that are not valid UTF-8 become U+FFFD: how paths are shown in messages.
std::string display_text(std::string_view bytes);
// What may reach a terminal: as display_text, and every control character but the line feed (escape
// sequences from a scene file's labels, a tab, a carriage return) also becomes U+FFFD.
std::string terminal_text(std::string_view text);

namespace detail {
struct PadSpec {
    char align = '\0';
    bool plus = false;
    int width = 0;
    int precision = -1;
};
constexpr const char* parse_pad_spec(const char* it, const char* end, PadSpec& spec, bool numeric) {
    if (it != end && (*it == '<' || *it == '>')) spec.align = *it++;
    if (numeric && it != end && *it == '+') {
        spec.plus = true;
        ++it;
    }
    while (it != end && *it >= '0' && *it <= '9') spec.width = spec.width * 10 + (*it++ - '0');
    if (numeric && it != end && *it == '.') {
        ++it;
        spec.precision = 0;
        while (it != end && *it >= '0' && *it <= '9') spec.precision = spec.precision * 10 + (*it++ - '0');
    }
    if (it != end && *it != '}') throw fmt::format_error("unsupported placeholder");
    return it;
}
}  // namespace detail

}  // namespace kinora

template <>
struct fmt::formatter<kinora::Num> {
    kinora::detail::PadSpec spec;
    constexpr auto parse(format_parse_context& ctx) {
        return kinora::detail::parse_pad_spec(ctx.begin(), ctx.end(), spec, true);
    }
    template <typename Ctx>
    auto format(const kinora::Num& n, Ctx& ctx) const {
        const std::string body =
            spec.precision >= 0 ? kinora::format_fixed(n.v, spec.precision, spec.plus)
                                : (spec.plus && !(n.v < 0) && n.v == n.v ? "+" + kinora::format_shortest(n.v)
                                                                         : kinora::format_shortest(n.v));
        const std::string out = kinora::pad_text(body, spec.align ? spec.align : '>', spec.width);
        return std::copy(out.begin(), out.end(), ctx.out());
    }
};

template <>
struct fmt::formatter<kinora::Text> {
    kinora::detail::PadSpec spec;
    constexpr auto parse(format_parse_context& ctx) {
        return kinora::detail::parse_pad_spec(ctx.begin(), ctx.end(), spec, false);
    }
    template <typename Ctx>
    auto format(const kinora::Text& t, Ctx& ctx) const {
        const std::string out = kinora::pad_text(t.s, spec.align ? spec.align : '<', spec.width);
        return std::copy(out.begin(), out.end(), ctx.out());
    }
};
