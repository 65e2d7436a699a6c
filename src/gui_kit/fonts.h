#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_kit/types.h"

namespace kinora::gui {

// The three faces: DejaVu Sans, DejaVu Sans Bold and DejaVu Sans Mono, each with Symbola merged in for
// the symbols DejaVu lacks.
enum class FontFace : std::uint8_t { Proportional, Bold, Monospace };

struct FontSpec {
    FontFace face = FontFace::Proportional;
    float size = 13.0f;  // points
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The text styles widgets use by name.
inline constexpr FontSpec kBodyFont{FontFace::Proportional, 13.0f};
inline constexpr FontSpec kSmallFont{FontFace::Proportional, 10.0f};
inline constexpr FontSpec kHeadingFont{FontFace::Bold, 18.0f};
inline constexpr FontSpec kStrongFont{FontFace::Bold, 13.0f};
inline constexpr FontSpec kMonospaceFont{FontFace::Monospace, 12.0f};

// Which sizes are baked into the atlas per face; text of another size is drawn from the nearest baked
// size, scaled (half a point either way does not show). Each baked size adds to the start-up time, so
// only the sizes the windows draw are baked (headings are bold; no proportional text is larger than 13).
struct FontConfig {
    std::vector<float> proportional_sizes{10.0f, 11.0f, 12.0f, 13.0f};
    std::vector<float> bold_sizes{11.0f, 13.0f, 18.0f};
    std::vector<float> monospace_sizes{10.0f, 11.0f, 12.0f};
    std::string proportional_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bold_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    std::string monospace_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    std::string symbol_path = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
};

// Dear ImGui 1.86 keeps glyphs as 16-bit code points, so characters beyond U+FFFF (the emoji in our
// texts) cannot be looked up. We rasterise those from Symbola into the atlas at private-use code points
// (U+E000 on) and rewrite texts to them just before drawing; the program's texts stay as written.
//
// The characters beyond U+FFFF that the atlas carries, in private-use order.
const std::vector<char32_t>& wide_symbols();
// The private-use code point that stands for `c` in the atlas, or none.
std::optional<char32_t> private_code_for(char32_t c);
// `utf8` with every carried wide symbol replaced by its private-use stand-in (and U+FE0F variation
// selectors dropped: the atlas has one form of each symbol). Other text is returned unchanged.
std::string map_text(std::string_view utf8);

}  // namespace kinora::gui
