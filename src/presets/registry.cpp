#include "presets/registry.h"

#include <string>

#include "model/text.h"
#include "presets/builders.h"

namespace kinora {

const std::array<PresetInfo, kPresetCount> kPresets = {{
    {"inclined-pulley", "Inclined Plane + Pulley + Mass",
     "2 kg block on 30° ramp coupled over apex pulley to 2.5 kg hanging mass"},
    {"inclined-friction", "Inclined Plane (Friction & Push)",
     "3 kg block on 30° frictional ramp with uphill external force vector"},
    {"atwood", "Atwood Machine", "2 kg and 3 kg masses over fixed ideal pulley (a = g/5, T = 2.4g)"},
    {"movable-pulley", "Movable Pulley (2:1 Advantage)",
     "4 kg load on movable pulley lifted by 2.6 kg counterweight (2:1 mechanical advantage)"},
    {"springs", "Spring Oscillators (Resorts)",
     "Undamped vertical, coupled two-body, and frictionless horizontal spring oscillators"},
    {"resonance", "Driven Harmonic Resonance",
     "Sinusoidal driving force F(t) = F0 cos(2πft) exciting natural spring-mass frequency"},
    {"table-pulley", "Table Block + Spring + Pulley",
     "3 kg table mass anchored by spring and pulled over corner pulley"},
    {"pendulums", "Simple & Double Pendulum",
     "Side-by-side simple harmonic pendulum and chaotic double pendulum"},
    {"cradle", "Newton's Cradle (Elastic)",
     "Five elastic spheres suspended on inextensible cables transferring momentum"},
    {"seesaw", "Seesaw / Lever Equilibrium",
     "Pinned 8 m lever beam balancing unequal torques on left and right arms"},
    {"projectiles", "Projectile Angles (30°, 45°, 60°)",
     "Three balls launched at 30°, 45°, and 60° at v0 = 11 m/s comparing range & apex"},
    {"archimedes", "Archimedes Buoyancy & Dynamometer",
     "Floating wood block and spring-suspended iron block in water tank (FA = ρVg)"},
    {"motor-cart", "Motorized Cart Climbing Ramp",
     "Rear- and front-driven wheeled vehicle climbing a 20° inclined plane"},
    {"billiards", "2D Elastic Billiard Collision",
     "Zero-gravity oblique elastic collision demonstrating 90° equal-mass scattering"},
    {"polygons", "Custom Polygons (Bowl & Tumblers)",
     "Concave fixed catch-bowl and custom dynamic convex & concave polygons"},
    {"gears", "Cogwheel Gear Train (10T : 20T : 10T)",
     "Motorized 10-tooth driver meshing with 20-tooth reducer and 10-tooth output cogwheel"},
    {"belts", "Belt Drive Circuit (4-Connector Loop)",
     "4-connector drive belt linking a motorized cogwheel, idler pulley, reversed wheel, and dynamo "
     "cogwheel"},
    {"elevator", "Elevator (Motor & Belt Pulley Hoist)",
     "Side-by-side motorized counterweight traction elevator and belt-driven winch pulley hoist"},
    {"circuit-lab", "Electric Circuit (Motor, Lamp, Pump)",
     "Solar + Battery circuit box powering a motorized cogwheel, lamp, and fluid pump"},
    {"blank", "Blank Canvas (Ground Only)", "Clean horizontal ground floor ready for custom problem drawing"},
}};

namespace {

struct Alias {
    std::string_view text;
    uint8_t index;
};

constexpr Alias kAliases[] = {
    {"ramp", 0},        {"incline", 0},   {"friction", 1},   {"pulley", 2},      {"shm", 4},
    {"spring", 4},      {"resort", 4},    {"resorts", 4},    {"pendulum", 7},    {"cannon", 10},
    {"projectile", 10}, {"water", 11},    {"fluid", 11},     {"buoyancy", 11},   {"car", 12},
    {"cart", 12},       {"motor", 12},    {"poly", 14},      {"shapes", 14},     {"polygon", 14},
    {"cog", 15},        {"gear", 15},     {"cogs", 15},      {"cogwheel", 15},   {"cogwheels", 15},
    {"geartrain", 15},  {"belt", 16},     {"beltdrive", 16}, {"belt-drive", 16}, {"lift", 17},
    {"hoist", 17},      {"winch", 17},    {"elevators", 17}, {"pump", 18},       {"solar", 18},
    {"circuit", 18},    {"circuits", 18}, {"electric", 18},  {"empty", 19},
};

}  // namespace

// An index past the table (kNoPreset from a failed lookup) reads as empty text rather than past the array.
std::string_view preset_slug(uint8_t index) { return index < kPresetCount ? kPresets[index].slug : ""; }

std::string_view preset_title(uint8_t index) { return index < kPresetCount ? kPresets[index].title : ""; }

uint8_t find_preset(std::string_view text) {
    const std::string key = ascii_lower(trim_unicode_space(text));
    if (key.empty()) return kNoPreset;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        if (key == kPresets[i].slug || key == ascii_lower(kPresets[i].title)) return i;
    }
    for (const Alias& alias : kAliases) {
        if (key == alias.text) return alias.index;
    }
    return kNoPreset;
}

Scene build_preset(uint8_t index) {
    switch (index) {
        case 1:
            return preset_inclined_friction();
        case 2:
            return preset_atwood();
        case 3:
            return preset_movable_pulley();
        case 4:
            return preset_springs();
        case 5:
            return preset_resonance();
        case 6:
            return preset_table_pulley();
        case 7:
            return preset_pendulums();
        case 8:
            return preset_cradle();
        case 9:
            return preset_seesaw();
        case 10:
            return preset_projectiles();
        case 11:
            return preset_archimedes();
        case 12:
            return preset_motor_cart();
        case 13:
            return preset_billiards();
        case 14:
            return preset_polygons();
        case 15:
            return preset_gears();
        case 16:
            return preset_belts();
        case 17:
            return preset_elevator();
        case 18:
            return preset_circuit_lab();
        case 19:
            return blank_scene();
        default:
            return preset_inclined_pulley();
    }
}

}  // namespace kinora
