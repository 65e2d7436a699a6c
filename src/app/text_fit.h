#pragma once

// Texts laid out to a width the panel has, so that what shows is never cut in the middle of a glyph.
#include <string>
#include <string_view>

#include "gui_kit/gui_kit.h"

namespace kinora::classic {

// `text` when it fits `width` points on one line in `font`; else its longest start that ends after a
// whole word and leaves room for "…", followed by "…"; cut between two characters instead where the
// whole words would fill less than 60 % of the width (a long first word).
std::string elide_to_width(const gui::Context& ctx, std::string_view text, const gui::FontSpec& font,
                           float width);

// `text` broken into lines no wider than `width` points at its blanks (the blanks at a break go); a word
// wider than the width keeps a line of its own.
std::string wrap_to_width(const gui::Context& ctx, std::string_view text, const gui::FontSpec& font,
                          float width);

}  // namespace kinora::classic
