/*
 * Maps each theme to its slug and label through one table and reads a typed name back into a
 * theme.
 */
#include "services/theme.h"

#include <string>

#include "model/text.h"

namespace kinora {

namespace {

struct ThemeNames {
    StudioTheme theme;
    const char* slug;
    const char* label;
};
constexpr ThemeNames kThemes[] = {
    {StudioTheme::LiquidOchre, "liquid-ochre", "Liquid Ochre"},
    {StudioTheme::SlateDark, "slate-dark", "Slate Dark"},
    {StudioTheme::PaperLight, "paper-light", "Paper Light"},
    {StudioTheme::Blueprint, "blueprint", "Blueprint"},
};

// A value with no row gets the first row, so the slug and label lookups always have text to
// return.
const ThemeNames& names_of(StudioTheme theme) {
    for (const ThemeNames& names : kThemes) {
        if (names.theme == theme) return names;
    }
    return kThemes[0];
}

}  // namespace

const char* theme_slug(StudioTheme theme) { return names_of(theme).slug; }

const char* theme_label(StudioTheme theme) { return names_of(theme).label; }

std::optional<StudioTheme> parse_theme_name(std::string_view text) {
    struct Alias {
        const char* name;
        StudioTheme theme;
    };
    static constexpr Alias kAliases[] = {
        {"liquidochre", StudioTheme::LiquidOchre}, {"liquid", StudioTheme::LiquidOchre},
        {"ochre", StudioTheme::LiquidOchre},       {"slate", StudioTheme::SlateDark},
        {"dark", StudioTheme::SlateDark},          {"obsidian", StudioTheme::SlateDark},
        {"paper", StudioTheme::PaperLight},        {"light", StudioTheme::PaperLight},
        {"navy", StudioTheme::Blueprint},
    };
    // The key is lower-cased before comparing, so slugs and aliases in the tables must be lower
    // case to be found.
    const std::string key = ascii_lower(trim_unicode_space(text));
    for (const ThemeNames& names : kThemes) {
        if (key == names.slug) return names.theme;
    }
    // Aliases are tried after the slugs: " Dark " becomes "dark", equals no slug, and then matches
    // the alias for SlateDark.
    for (const Alias& alias : kAliases) {
        if (key == alias.name) return alias.theme;
    }
    return std::nullopt;
}

}  // namespace kinora
