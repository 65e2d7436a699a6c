/*
 * Turns a file path or preset name into a scene and then lays gravity, substep and density
 * settings over it. Loading returns an error, a scene or an empty optional, so a caller can tell a
 * failed source from one that was not named. The overrides edit the caller's scene in place and
 * run in a fixed order, with apply_scene_overrides handing the densities on to
 * apply_density_overrides. Unusable densities are errors, while usable ones outside the supported
 * range are clamped.
 */
#include "services/scene_source.h"

#include <algorithm>
#include <cmath>

#include "exports/text_format.h"
#include "model/geometry.h"
#include "model/text.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "services/scene_file_read.h"

namespace kinora {

namespace {

constexpr double kMinDensity = 0.01;
constexpr double kMaxDensity = 2000.0;

}  // namespace

Result<std::optional<Scene>> load_scene_source(const std::optional<std::string>& path,
                                               const std::optional<std::string>& preset) {
    if (path) {
        const std::string shown = display_text(*path);
        // The raw path opens the file; the display form is for messages only. Asking for UTF-8
        // here makes bad bytes fail as a read error, before read_preset_file sees them.
        Result<std::string> bytes = read_scene_file(*path, {.reader = PathUse::Person, .utf8 = true});
        if (!bytes) return make_error("Failed reading preset '" + shown + "': " + bytes.error());
        Result<Scene> scene = read_preset_file(bytes.value());
        if (!scene) return make_error("Invalid preset '" + shown + "': " + scene.error());
        return std::optional<Scene>(std::move(scene.value()));
    }
    if (preset) {
        const uint8_t index = find_preset(*preset);
        if (index == kNoPreset) {
            std::string slugs;
            for (const PresetInfo& p : kPresets) {
                if (!slugs.empty()) slugs += ", ";
                slugs += p.slug;
            }
            return make_error("Unknown preset '" + *preset + "'. Available slugs: " + slugs);
        }
        return std::optional<Scene>(build_preset(index));
    }
    return std::optional<Scene>{};
}

Status apply_scene_overrides(Scene& scene, std::optional<double> gravity, std::optional<uint32_t> substeps,
                             const std::vector<std::string>& densities, std::optional<double> fluid_density) {
    if (gravity) {
        // A negative or NaN gravity means a weightless world, never an inverted one.
        scene.settings.gravity = *gravity > 0.0 ? *gravity : 0.0;
    }
    // Kept within 1 to 256: 0 becomes 1 and 1000 becomes 256.
    if (substeps) scene.settings.substeps = *substeps == 0 ? 1 : std::min<uint32_t>(*substeps, 256);
    return apply_density_overrides(scene, densities, fluid_density);
}

Status apply_density_overrides(Scene& scene, const std::vector<std::string>& densities,
                               std::optional<double> fluid_density) {
    if (fluid_density) {
        const double rho = *fluid_density;
        if (!std::isfinite(rho) || !(rho > 0.0)) {
            return make_error("Fluid density must be > 0, got " + format_shortest(rho));
        }
        // 0.001 ends up as 0.05 and 1000 as 500.
        for (FluidZone& f : scene.fluids) f.density = std::clamp(rho, 0.05, 500.0);
    }
    for (const std::string& text : densities) {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) {
            double value = 0.0;
            if (!parse_decimal_float(trim_unicode_space(text), value)) {
                return make_error("Invalid density value '" + text + "'");
            }
            if (!std::isfinite(value) || !(value > 0.0)) {
                return make_error("Density must be > 0, got " + format_shortest(value));
            }
            const double rho = std::clamp(value, kMinDensity, kMaxDensity);
            // Also stored as the scene's default, which a LABEL=RHO text leaves alone. Since texts
            // apply in order, "2" then "ball=5" leaves the bodies labelled ball at 5, but the
            // reverse order puts them back to 2.
            scene.settings.default_density = rho;
            for (Body& b : scene.bodies) {
                if (!b.is_static) set_body_density(b, rho);
            }
            continue;
        }
        double value = 0.0;
        if (!parse_decimal_float(trim_unicode_space(std::string_view(text).substr(eq + 1)), value)) {
            return make_error("Invalid density value in '" + text + "'");
        }
        if (!std::isfinite(value) || !(value > 0.0))
            return make_error("Density must be > 0 in '" + text + "'");
        const double rho = std::clamp(value, kMinDensity, kMaxDensity);
        // The label part matches anywhere in a body's label, ignoring ASCII case, so "Ball=5"
        // changes both "Red ball" and "ball 2".
        const std::string key = ascii_lower(trim_unicode_space(std::string_view(text).substr(0, eq)));
        bool matched = false;
        for (Body& b : scene.bodies) {
            if (b.is_static || ascii_lower(b.label).find(key) == std::string::npos) continue;
            set_body_density(b, rho);
            matched = true;
        }
        // Static bodies do not count as a match, so a label that only they carry fails here.
        if (!matched) return make_error("No dynamic body label matches '" + text.substr(0, eq) + "'");
    }
    return ok_status();
}

}  // namespace kinora
