/*
 * Lays out the built-in presets as a text table with one row per registry entry.
 */
#include "cli/preset_list.h"

#include <iterator>

#include "exports/text_format.h"
#include "presets/registry.h"

namespace kinora {

std::string format_preset_list() {
    std::string out;
    auto w = std::back_inserter(out);
    fmt::format_to(w, "{:<20} {:<36} SUMMARY\n", Text{"SLUG"}, Text{"TITLE"});
    out += std::string(104, '-') + "\n";
    // Slug and title take 58 columns with their gaps.
    for (const PresetInfo& p : kPresets) {
        fmt::format_to(w, "{:<20} {:<36} {}\n", Text{p.slug}, Text{p.title}, Text{p.summary});
    }
    return out;
}

}  // namespace kinora
