#include "services/theme.h"

#include <string>

#include "model/text.h"

namespace kinora {

const char* theme_slug(StudioTheme theme) {
    switch (theme) {
        case StudioTheme::LiquidOchre:
            return "liquid-ochre";
        case StudioTheme::SlateDark:
            return "slate-dark";
        case StudioTheme::PaperLight:
            return "paper-light";
        case StudioTheme::Blueprint:
            return "blueprint";
    }
    return "liquid-ochre";
}

std::optional<StudioTheme> parse_theme_name(std::string_view text) {
    struct Name {
        const char* name;
        StudioTheme theme;
    };
    static constexpr Name kNames[] = {
        {"liquid-ochre", StudioTheme::LiquidOchre}, {"liquidochre", StudioTheme::LiquidOchre},
        {"liquid", StudioTheme::LiquidOchre},       {"ochre", StudioTheme::LiquidOchre},
        {"slate-dark", StudioTheme::SlateDark},     {"slate", StudioTheme::SlateDark},
        {"dark", StudioTheme::SlateDark},           {"obsidian", StudioTheme::SlateDark},
        {"paper-light", StudioTheme::PaperLight},   {"paper", StudioTheme::PaperLight},
        {"light", StudioTheme::PaperLight},         {"blueprint", StudioTheme::Blueprint},
        {"navy", StudioTheme::Blueprint},
    };
    const std::string key = ascii_lower(trim_unicode_space(text));
    for (const Name& n : kNames) {
        if (key == n.name) return n.theme;
    }
    return std::nullopt;
}

}  // namespace kinora
