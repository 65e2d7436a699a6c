#include "services/theme.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

TEST(Theme, NamesAndAliases) {
    struct Case {
        const char* text;
        std::optional<StudioTheme> want;
    };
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

TEST(Theme, SlugsReadBack) {
    for (const StudioTheme t : {StudioTheme::LiquidOchre, StudioTheme::SlateDark, StudioTheme::PaperLight,
                                StudioTheme::Blueprint}) {
        EXPECT_EQ(parse_theme_name(theme_slug(t)), t);
    }
    EXPECT_STREQ(theme_slug(StudioTheme::SlateDark), "slate-dark");
}

}  // namespace
}  // namespace kinora
