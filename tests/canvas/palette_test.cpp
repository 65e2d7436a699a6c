/*
 * Pins the exact colours canvas_palette returns for four studio themes by comparing each result
 * with a row of literal values, so a deliberate change to a theme's colours has to be made here
 * too.
 */
#include "canvas/palette.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

using gui::Color;

TEST(CanvasPalette, EveryThemeGivesItsNineColoursWithOnlyTheLabelFillTranslucent) {
    struct Case {
        StudioTheme theme;
        // Filled by position: the colours in a row must follow the order of CanvasPalette's
        // members, and two swapped ones would still compile.
        CanvasPalette expected;
    };
    // A theme without a row here goes unchecked.
    const Case cases[] = {
        {StudioTheme::LiquidOchre,
         {Color::rgb(11, 7, 10), Color::rgb(30, 18, 23), Color::rgb(56, 32, 34), Color::rgb(138, 76, 52),
          Color::rgb(255, 247, 242), Color::rgb(214, 182, 168), Color::rgb(228, 164, 132),
          Color::rgb(255, 138, 76), Color{19, 11, 14, 228}}},
        {StudioTheme::SlateDark,
         {Color::rgb(13, 18, 26), Color::rgb(22, 30, 42), Color::rgb(33, 46, 64), Color::rgb(72, 98, 130),
          Color::rgb(232, 239, 248), Color::rgb(142, 160, 184), Color::rgb(156, 174, 196),
          Color::rgb(251, 191, 36), Color{13, 18, 27, 224}}},
        {StudioTheme::PaperLight,
         {Color::rgb(248, 250, 252), Color::rgb(233, 238, 245), Color::rgb(210, 220, 232),
          Color::rgb(138, 154, 176), Color::rgb(24, 33, 47), Color::rgb(94, 108, 128),
          Color::rgb(78, 92, 110), Color::rgb(234, 88, 12), Color{232, 232, 232, 232}}},
        {StudioTheme::Blueprint,
         {Color::rgb(9, 22, 42), Color::rgb(16, 38, 68), Color::rgb(26, 58, 102), Color::rgb(64, 128, 196),
          Color::rgb(228, 242, 255), Color::rgb(136, 178, 224), Color::rgb(148, 194, 240),
          Color::rgb(56, 189, 248), Color{9, 22, 43, 226}}},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each theme that differs, identified by
    // its enum value.
    for (const Case& c : cases) EXPECT_EQ(canvas_palette(c.theme), c.expected) << static_cast<int>(c.theme);
}

}  // namespace
}  // namespace kinora
