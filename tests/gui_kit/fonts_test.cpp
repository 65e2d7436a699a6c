// The pictures the texts put beside words (emoji and the BMP pictographs) are drawn at the text's size:
// as tall as a capital letter or a little more, centred on the capitals, and in solid ink.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"

namespace kinora::gui {
namespace {

struct Ink {
    float top = 0.0f, bottom = 0.0f;  // inked rows, in the glyph's quad coordinates (0 = line top)
    int darkest = 0;
    bool any = false;
};

Ink ink_of(const AtlasCoverage& atlas, const BakedGlyph& g) {
    const int w = atlas.width, h = atlas.height;
    Ink ink;
    const int y0 = static_cast<int>(g.uv.top * h + 0.5f), y1 = static_cast<int>(g.uv.bottom * h + 0.5f);
    const int x0 = static_cast<int>(g.uv.left * w + 0.5f), x1 = static_cast<int>(g.uv.right * w + 0.5f);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int a = atlas.alpha[static_cast<size_t>(y * w + x)];
            ink.darkest = std::max(ink.darkest, a);
            if (a < 96) continue;
            const float row = g.quad.top + static_cast<float>(y - y0);
            if (!ink.any) ink.top = row;
            ink.bottom = row + 1.0f;
            ink.any = true;
        }
    }
    return ink;
}

TEST(Fonts, PicturesBesideWordsAreDrawnAtTheTextsSize) {
    // The emoji of the texts (beyond U+FFFF, drawn from private-use stand-ins) and the pictographs of the
    // BMP used as icons: anchor, gear, high voltage, curly loop, pencil, sun, media keys, down arrow.
    std::vector<char32_t> pictures(wide_symbols().begin(), wide_symbols().end());
    for (char32_t c : {U'⚓', U'⚙', U'⚡', U'➰', U'✎', U'☀', U'⏸', U'⏹', U'⏭', U'⏮', U'⬇'})
        pictures.push_back(c);
    Headless ui;
    ASSERT_EQ(ui.context().font_error(), "");
    const FontSpec specs[] = {kSmallFont, kBodyFont, kStrongFont, kHeadingFont, kMonospaceFont};
    const AtlasCoverage atlas = ui.atlas_coverage();
    for (const FontSpec& spec : specs) {
        const float font_size = ui.baked_size(spec);
        const std::optional<BakedGlyph> capital = ui.glyph(spec, 'H');
        ASSERT_TRUE(capital.has_value());
        const Ink h = ink_of(atlas, *capital);
        const float cap_middle = (h.top + h.bottom) / 2.0f;
        for (char32_t c : pictures) {
            const auto code = c > 0xFFFF ? private_code_for(c) : std::optional<char32_t>(c);
            ASSERT_TRUE(code.has_value());
            const std::optional<BakedGlyph> g = ui.glyph(spec, *code);
            ASSERT_TRUE(g.has_value()) << std::hex << static_cast<unsigned>(c);
            const Ink ink = ink_of(atlas, *g);
            const std::string what =
                "U+" + std::to_string(static_cast<unsigned>(c)) + " at " + std::to_string(font_size) + " px";
            ASSERT_TRUE(ink.any) << what;
            // At least as tall as the capitals (less a pixel for a flat picture such as the media keys'
            // bars), never taller than the text's line.
            const float height = ink.bottom - ink.top;
            EXPECT_GE(height, h.bottom - h.top - 1.0f) << what;
            EXPECT_LE(height, font_size) << what;
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0f, cap_middle, 1.5f) << what;
            EXPECT_GE(ink.darkest, 230) << what << ": strokes come out grey";
            EXPECT_LE(g->advance, 1.6f * font_size) << what;
        }
    }
}

}  // namespace
}  // namespace kinora::gui
