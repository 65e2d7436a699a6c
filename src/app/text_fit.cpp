#include "app/text_fit.h"

#include <vector>

#include "model/text.h"

namespace kinora::classic {

namespace {

constexpr std::string_view kEllipsis = "…";
// A cut after a whole word that fills less of the room than this cuts inside the next word instead.
constexpr float kLeastWordFill = 0.6f;

float width_of(const gui::Context& ctx, std::string_view text, const gui::FontSpec& font) {
    return ctx.text_size(text, font).x;
}

std::string_view trim_end_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string elide_to_width(const gui::Context& ctx, std::string_view text, const gui::FontSpec& font,
                           float width) {
    if (width_of(ctx, text, font) <= width) return std::string(text);
    const auto fits = [&](std::string_view start) {
        return width_of(ctx, std::string(start) + std::string(kEllipsis), font) <= width;
    };
    // The longest start of whole characters that fits.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8(text, i);
        const std::size_t next = i + (c.len > 0 ? c.len : 1);
        if (!fits(text.substr(0, next))) break;
        keep = next;
        i = next;
    }
    const std::string by_characters =
        std::string(trim_end_blanks(text.substr(0, keep))) + std::string(kEllipsis);
    // Whole words, the longest start that fits, unless that leaves much of the room empty.
    for (std::size_t blank = text.rfind(' ', keep); blank != std::string_view::npos && blank > 0;
         blank = text.rfind(' ', blank - 1)) {
        const std::string_view start = trim_end_blanks(text.substr(0, blank));
        if (start.empty() || !fits(start)) continue;
        const std::string by_words = std::string(start) + std::string(kEllipsis);
        return width_of(ctx, by_words, font) >= kLeastWordFill * width ? by_words : by_characters;
    }
    return by_characters;
}

std::string wrap_to_width(const gui::Context& ctx, std::string_view text, const gui::FontSpec& font,
                          float width) {
    if (width_of(ctx, text, font) <= width) return std::string(text);
    std::string out;
    std::string_view line;  // the line being filled, a view into `text`
    std::size_t line_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // The next word and the blanks before it.
        std::size_t word = i;
        while (word < text.size() && text[word] == ' ') ++word;
        std::size_t end = word;
        while (end < text.size() && text[end] != ' ') ++end;
        const std::string_view longer = text.substr(line_start, end - line_start);
        if (!line.empty() && width_of(ctx, longer, font) > width) {
            out += line;
            out += '\n';
            line_start = word;
            line = text.substr(word, end - word);
        } else {
            line = longer;
        }
        i = end;
    }
    out += line;
    return out;
}

}  // namespace kinora::classic
