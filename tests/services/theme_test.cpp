/*
 * Checks the theme names a user may type and the slug and label each theme has. The slug is the
 * form that must parse back to the same theme, while the label is for display.
 */
#include "services/theme.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

TEST(Theme, NamesAndAliases) {
    struct Case {
        const char* text;
        std::optional<StudioTheme> want;
    };
    // Case and outer spaces are ignored, but the whole name must match: "darkk" fails, and so does
    // "slate dark" with a space in place of the hyphen.
    const Case cases[] = {
        {"liquid-ochre", StudioTheme::LiquidOchre},
        {"liquidochre", StudioTheme::LiquidOchre},
        {"Ochre", StudioTheme::LiquidOchre},
        {"liquid", StudioTheme::LiquidOchre},
        {"Dark", StudioTheme::SlateDark},
        {"obsidian", StudioTheme::SlateDark},
        {"slate", StudioTheme::SlateDark},
        {"SLATE-DARK", StudioTheme::SlateDark},
        {"light", StudioTheme::PaperLight},
        {"paper", StudioTheme::PaperLight},
        {"  NAVY  ", StudioTheme::Blueprint},
        {"blueprint", StudioTheme::Blueprint},
        {"slate dark", std::nullopt},
        {"", std::nullopt},
        {"green", std::nullopt},
        {"darkk", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_theme_name(c.text), c.want) << c.text;
}

TEST(Theme, SlugsReadBackAndLabelsAreTheWindowsNames) {
    struct Case {
        StudioTheme theme;
        const char* slug;
        const char* label;
    };
    const Case cases[] = {
        {StudioTheme::LiquidOchre, "liquid-ochre", "Liquid Ochre"},
        {StudioTheme::SlateDark, "slate-dark", "Slate Dark"},
        {StudioTheme::PaperLight, "paper-light", "Paper Light"},
        {StudioTheme::Blueprint, "blueprint", "Blueprint"},
    };
    for (const Case& c : cases) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(theme_slug(c.theme), c.slug);
        EXPECT_STREQ(theme_label(c.theme), c.label);
        // The label would not do here: "Slate Dark" has the inner space that the parser refuses.
        EXPECT_EQ(parse_theme_name(c.slug), c.theme);
    }
}

}  // namespace
}  // namespace kinora
