/*
 * Holds the fixed table of preset scenes and turns user text or an index into one of them. Text
 * goes through find_preset, which yields a position in kPresets or kNoPreset; that position then
 * selects the slug, the title or the builder. Short words people may type are kept apart in an
 * alias table that points back to slugs. The tables are constant, so the lookups share no changing
 * state and need no call order.
 */
#include "presets/registry.h"

#include <string>

#include "model/text.h"
#include "presets/builders.h"

namespace kinora {

// The position of an entry is its index, so inserting or moving one renumbers those after it, and
// whichever stands first is also what build_preset falls back to. Keep the entries equal in number
// to kPresetCount: more would not compile, while fewer would leave trailing entries with a null
// build pointer.
const std::array<PresetInfo, kPresetCount> kPresets = {{
    {"inclined-pulley", "Inclined Plane + Pulley + Mass",
     "2 kg block on 30° ramp coupled over apex pulley to 2.5 kg hanging mass", preset_inclined_pulley},
    {"inclined-friction", "Inclined Plane (Friction & Push)",
     "3 kg block on 30° frictional ramp with uphill external force vector", preset_inclined_friction},
    {"atwood", "Atwood Machine", "2 kg and 3 kg masses over fixed ideal pulley (a = g/5, T = 2.4g)",
     preset_atwood},
    {"movable-pulley", "Movable Pulley (2:1 Advantage)",
     "4 kg load on movable pulley lifted by 2.6 kg counterweight (2:1 mechanical advantage)",
     preset_movable_pulley},
    {"springs", "Spring Oscillators (Resorts)",
     "Undamped vertical, coupled two-body, and frictionless horizontal spring oscillators", preset_springs},
    {"resonance", "Driven Harmonic Resonance",
     "Sinusoidal driving force F(t) = F0 cos(2πft) exciting natural spring-mass frequency", preset_resonance},
    {"table-pulley", "Table Block + Spring + Pulley",
     "3 kg table mass anchored by spring and pulled over corner pulley", preset_table_pulley},
    {"pendulums", "Simple & Double Pendulum",
     "Side-by-side simple harmonic pendulum and chaotic double pendulum", preset_pendulums},
    {"cradle", "Newton's Cradle (Elastic)",
     "Five elastic spheres suspended on inextensible cables transferring momentum", preset_cradle},
    {"seesaw", "Seesaw / Lever Equilibrium",
     "Pinned 8 m lever beam balancing unequal torques on left and right arms", preset_seesaw},
    {"projectiles", "Projectile Angles (30°, 45°, 60°)",
     "Three balls launched at 30°, 45°, and 60° at v0 = 11 m/s comparing range & apex", preset_projectiles},
    {"archimedes", "Archimedes Buoyancy & Dynamometer",
     "Floating wood block and spring-suspended iron block in water tank (FA = ρVg)", preset_archimedes},
    {"motor-cart", "Motorized Cart Climbing Ramp",
     "Rear- and front-driven wheeled vehicle climbing a 20° inclined plane", preset_motor_cart},
    {"billiards", "2D Elastic Billiard Collision",
     "Zero-gravity oblique elastic collision demonstrating 90° equal-mass scattering", preset_billiards},
    {"polygons", "Custom Polygons (Bowl & Tumblers)",
     "Concave fixed catch-bowl and custom dynamic convex & concave polygons", preset_polygons},
    {"gears", "Cogwheel Gear Train (10T : 20T : 10T)",
     "Motorized 10-tooth driver meshing with 20-tooth reducer and 10-tooth output cogwheel", preset_gears},
    {"belts", "Belt Drive Circuit (4-Connector Loop)",
     "4-connector drive belt linking a motorized cogwheel, idler pulley, reversed wheel, and dynamo "
     "cogwheel",
     preset_belts},
    {"elevator", "Elevator (Motor & Belt Pulley Hoist)",
     "Side-by-side motorized counterweight traction elevator and belt-driven winch pulley hoist",
     preset_elevator},
    {"circuit-lab", "Electric Circuit (Motor, Lamp, Pump)",
     "Solar + Battery circuit box powering a motorized cogwheel, lamp, and fluid pump", preset_circuit_lab},
    {"blank", "Blank Canvas (Ground Only)", "Clean horizontal ground floor ready for custom problem drawing",
     blank_scene},
}};

namespace {

struct Alias {
    // Must be lower case, since it is compared with an already lowered key.
    std::string_view text;
    // Naming the target by slug rather than by index keeps aliases right when kPresets is
    // reordered. A renamed slug has to be changed here too, as the compiler does not check the
    // link.
    std::string_view slug;
};

// Searched only after the slugs and titles, so an alias spelled like a slug would have no effect.
constexpr Alias kAliases[] = {
    {"ramp", "inclined-pulley"},
    {"incline", "inclined-pulley"},
    {"friction", "inclined-friction"},
    {"pulley", "atwood"},
    {"shm", "springs"},
    {"spring", "springs"},
    {"resort", "springs"},
    {"resorts", "springs"},
    {"pendulum", "pendulums"},
    {"cannon", "projectiles"},
    {"projectile", "projectiles"},
    {"water", "archimedes"},
    {"fluid", "archimedes"},
    {"buoyancy", "archimedes"},
    {"car", "motor-cart"},
    {"cart", "motor-cart"},
    {"motor", "motor-cart"},
    {"poly", "polygons"},
    {"shapes", "polygons"},
    {"polygon", "polygons"},
    {"cog", "gears"},
    {"gear", "gears"},
    {"cogs", "gears"},
    {"cogwheel", "gears"},
    {"cogwheels", "gears"},
    {"geartrain", "gears"},
    {"belt", "belts"},
    {"beltdrive", "belts"},
    {"belt-drive", "belts"},
    {"lift", "elevator"},
    {"hoist", "elevator"},
    {"winch", "elevator"},
    {"elevators", "elevator"},
    {"pump", "circuit-lab"},
    {"solar", "circuit-lab"},
    {"circuit", "circuit-lab"},
    {"circuits", "circuit-lab"},
    {"electric", "circuit-lab"},
    {"empty", "blank"},
};

}  // namespace

// An index past the table (kNoPreset from a failed lookup) reads as empty text rather than past the array.
std::string_view preset_slug(uint8_t index) { return index < kPresetCount ? kPresets[index].slug : ""; }

std::string_view preset_title(uint8_t index) { return index < kPresetCount ? kPresets[index].title : ""; }

// Tries slugs and titles first, then aliases. For example, " Ramp " becomes "ramp", matches no
// slug or title, and its alias leads to "inclined-pulley", index 0.
uint8_t find_preset(std::string_view text) {
    const std::string key = ascii_lower(trim_unicode_space(text));
    if (key.empty()) return kNoPreset;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        // The slug is compared as it stands and so must be lower case in the table; the title is
        // lowered to match the key.
        if (key == kPresets[i].slug || key == ascii_lower(kPresets[i].title)) return i;
    }
    for (const Alias& alias : kAliases) {
        if (key != alias.text) continue;
        for (uint8_t i = 0; i < kPresetCount; ++i) {
            // If an alias names a slug that kPresets lacks, this loop finds nothing and the search
            // ends in kNoPreset.
            if (kPresets[i].slug == alias.slug) return i;
        }
    }
    return kNoPreset;
}

// A failed lookup passed straight in (255) yields a scene, not an error, so a caller that wants to
// report an unknown name must test for kNoPreset first.
Scene build_preset(uint8_t index) {
    return index < kPresetCount ? kPresets[index].build() : kPresets[0].build();
}

}  // namespace kinora
