// Contrast ratios against the published values of the accessibility rule, and text colours moved just
// far enough to read.
#include "gui_kit/contrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace kinora::gui {
namespace {

TEST(Contrast, RatiosMatchThePublishedValues) {
    struct Case {
        std::string name;
        Color a, b;
        double ratio;
    };
    // Values quoted by the rule's own examples and its usual checkers, to two decimals.
    const Case cases[] = {
        {"black on white", Color::black(), Color::white(), 21.0},
        {"same colour", Color::rgb(0x12, 0x34, 0x56), Color::rgb(0x12, 0x34, 0x56), 1.0},
        {"#767676 on white", Color::rgb(0x76, 0x76, 0x76), Color::white(), 4.54},
        {"#777777 on white", Color::rgb(0x77, 0x77, 0x77), Color::white(), 4.48},
        {"blue on white", Color::rgb(0, 0, 255), Color::white(), 8.59},
        {"red on white", Color::rgb(255, 0, 0), Color::white(), 4.00},
        {"yellow on white", Color::rgb(255, 255, 0), Color::white(), 1.07},
        {"#808080 on black", Color::rgb(128, 128, 128), Color::black(), 5.32},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(contrast_ratio(c.a, c.b), c.ratio, 0.005) << c.name;
        EXPECT_NEAR(contrast_ratio(c.b, c.a), c.ratio, 0.005) << c.name << " (either order)";
    }
    EXPECT_NEAR(relative_luminance(Color::white()), 1.0, 1e-12);
    EXPECT_NEAR(relative_luminance(Color::black()), 0.0, 1e-12);
}

TEST(Contrast, CompositeLaysAPremultipliedColourOverTheBackground) {
    const Color half_white = Color::from_unmultiplied(255, 255, 255, 128);
    EXPECT_EQ(composite(half_white, Color::black()), Color::rgb(128, 128, 128));
    EXPECT_EQ(composite(half_white, Color::white()), Color::white());
    EXPECT_EQ(composite(Color::rgb(10, 20, 30), Color::white()), Color::rgb(10, 20, 30));
    EXPECT_EQ(composite(Color::transparent(), Color::rgb(1, 2, 3)), Color::rgb(1, 2, 3));
}

TEST(Contrast, ReadableOnMovesTextOnlyAsFarAsNeeded) {
    // Already readable: unchanged.
    EXPECT_EQ(readable_on(Color::black(), Color::white()), Color::black());
    EXPECT_EQ(readable_on(Color::rgb(0x76, 0x76, 0x76), Color::white()), Color::rgb(0x76, 0x76, 0x76));
    struct Case {
        std::string name;
        Color text, background;
        bool darker;
    };
    const Case cases[] = {
        {"yellow on paper", Color::rgb(250, 204, 21), Color::rgb(250, 248, 240), true},
        {"light blue on paper", Color::rgb(125, 200, 255), Color::rgb(250, 248, 240), true},
        {"white on light fill", Color::white(), Color::rgb(200, 210, 220), true},
        {"dark grey on dark panel", Color::rgb(70, 70, 80), Color::rgb(30, 30, 36), false},
    };
    for (const Case& c : cases) {
        const Color moved = readable_on(c.text, c.background);
        const double ratio = contrast_ratio(moved, c.background);
        EXPECT_GE(ratio, 4.5) << c.name;
        EXPECT_LT(ratio, 4.8) << c.name << ": moved further than needed";
        EXPECT_EQ(relative_luminance(moved) < relative_luminance(c.text), c.darker) << c.name;
        // The hue stays: the strongest channel of the text is still the strongest.
        if (c.text.r != c.text.g || c.text.g != c.text.b) {
            EXPECT_GE(moved.b >= moved.r, c.text.b >= c.text.r) << c.name;
        }
    }
    // Alpha is kept; a higher ratio can be asked for.
    const Color faint = readable_on(Color::from_unmultiplied(250, 204, 21, 200), Color::white());
    EXPECT_EQ(faint.a, 200);
    EXPECT_GE(contrast_ratio(readable_on(Color::rgb(128, 128, 128), Color::white(), 7.0), Color::white()),
              7.0);
}

// Small anti-aliased text shows only part of its colour even at its strongest pixel: the colour is chosen so
// that this pixel reads, and where plain text reads just so, its colour moves a little further.
TEST(Contrast, ReadableTextOnIsChosenForTheStrongestPixelOfSmallText) {
    const Color paper = Color::rgb(245, 247, 250), night = Color::rgb(20, 12, 16);
    auto strongest = [](Color c, Color bg) {
        auto m = [](std::uint8_t b, std::uint8_t t) {
            return static_cast<std::uint8_t>(std::lround(b + (t - b) * kTextPeakCoverage));
        };
        return Color::rgb(m(bg.r, c.r), m(bg.g, c.g), m(bg.b, c.b));
    };
    for (const auto& [text, bg] : {std::pair{Color::rgb(239, 68, 68), paper},
                                   {Color::rgb(56, 189, 248), paper},
                                   {Color::rgb(168, 85, 247), night},
                                   {Color::rgb(94, 108, 128), paper}}) {
        const Color moved = readable_text_on(text, bg);
        EXPECT_GE(contrast_ratio(strongest(moved, bg), bg), 4.5);
        EXPECT_LT(contrast_ratio(strongest(moved, bg), bg), 4.8) << "moved further than needed";
        EXPECT_GT(contrast_ratio(moved, bg), contrast_ratio(readable_on(text, bg), bg));
    }
    EXPECT_EQ(readable_text_on(Color::black(), paper), Color::black());
    EXPECT_EQ(readable_text_on(Color::white(), night), Color::white());
}

}  // namespace
}  // namespace kinora::gui
