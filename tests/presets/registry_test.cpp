/*
 * Checks the preset table, the lookup that turns typed text into an index, and the scenes built
 * from those indices. Expected values sit in tables keyed by index, so the position of a preset in
 * the registry is part of what is tested. For the scenes, build_preset makes a Scene, inventory
 * flattens its records into one line of text, and that line is compared with a stored string.
 * all_ids gathers the same records' ids for uniqueness checks, and cable and belt lengths are
 * compared with paths computed again from the scene. The tests share only constant data, so they
 * can run in any order.
 */
#include "presets/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "model/paths.h"
#include "presets/builders.h"

namespace kinora {
namespace {

TEST(PresetRegistry, TableInIndexOrder) {
    // A row's position is its expected index, so inserting or moving a preset means moving its row
    // too, along with the indices used in the other tables.
    const struct {
        const char* slug;
        const char* title;
    } rows[] = {
        {"inclined-pulley", "Inclined Plane + Pulley + Mass"},
        {"inclined-friction", "Inclined Plane (Friction & Push)"},
        {"atwood", "Atwood Machine"},
        {"movable-pulley", "Movable Pulley (2:1 Advantage)"},
        {"springs", "Spring Oscillators (Resorts)"},
        {"resonance", "Driven Harmonic Resonance"},
        {"table-pulley", "Table Block + Spring + Pulley"},
        {"pendulums", "Simple & Double Pendulum"},
        {"cradle", "Newton's Cradle (Elastic)"},
        {"seesaw", "Seesaw / Lever Equilibrium"},
        {"projectiles", "Projectile Angles (30°, 45°, 60°)"},
        {"archimedes", "Archimedes Buoyancy & Dynamometer"},
        {"motor-cart", "Motorized Cart Climbing Ramp"},
        {"billiards", "2D Elastic Billiard Collision"},
        {"polygons", "Custom Polygons (Bowl & Tumblers)"},
        {"gears", "Cogwheel Gear Train (10T : 20T : 10T)"},
        {"belts", "Belt Drive Circuit (4-Connector Loop)"},
        {"elevator", "Elevator (Motor & Belt Pulley Hoist)"},
        {"circuit-lab", "Electric Circuit (Motor, Lamp, Pump)"},
        {"blank", "Blank Canvas (Ground Only)"},
    };
    // Ties the row count to the registry at compile time, so the loop below cannot index past rows
    // and a new preset needs a row before this builds.
    static_assert(std::size(rows) == kPresetCount);
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        EXPECT_EQ(preset_slug(i), rows[i].slug);
        EXPECT_EQ(preset_title(i), rows[i].title);
        // Slug and title must both lead back to the same index, which fails if another preset
        // answers to either text first.
        EXPECT_EQ(find_preset(rows[i].slug), i);
        EXPECT_EQ(find_preset(rows[i].title), i) << rows[i].title;
    }
    EXPECT_EQ(preset_title(10), "Projectile Angles (30°, 45°, 60°)");
    // A failed lookup's answer never reads past the table.
    EXPECT_EQ(preset_slug(kNoPreset), "");
    // kPresetCount is the first index past the table, the nearest value that must give an empty
    // title.
    EXPECT_EQ(preset_title(kPresetCount), "");
    // The figures follow from the two masses: a = (3 - 2) / (3 + 2) g = g/5, and T = 2 * 2 * 3 /
    // (2 + 3) g = 2.4g.
    EXPECT_EQ(kPresets[2].summary, "2 kg and 3 kg masses over fixed ideal pulley (a = g/5, T = 2.4g)");
    EXPECT_EQ(kPresets[11].summary,
              "Floating wood block and spring-suspended iron block in water tank (FA = ρVg)");
    EXPECT_EQ(kPresets[5].summary,
              "Sinusoidal driving force F(t) = F0 cos(2πft) exciting natural spring-mass frequency");
}

// Matching is on the whole text, without regard to ASCII case, after trimming the ends. "pulley"
// gives 2 although the titles of presets 0 and 3 also contain the word, while "pulleys" matches
// nothing.
TEST(PresetRegistry, FindPreset) {
    const struct {
        const char* text;
        // 255 is the expected answer when nothing matches, including for empty or all-blank text.
        int index;
    } cases[] = {
        {"  ATWOOD  ", 2},
        {"ATWOOD MACHINE", 2},
        {"atwood machine", 2},
        {"Atwood Machine", 2},
        {"Pulley", 2},
        {"pulley", 2},
        {"inclined plane (friction & push)", 1},
        {"Projectile Angles (30°, 45°, 60°)", 10},
        {"PROJECTILE ANGLES (30°, 45°, 60°)", 10},
        {"spring", 4},
        {"springs", 4},
        {"SHM", 4},
        {"resorts", 4},
        {"gears", 15},
        {"gear", 15},
        {"geartrain", 15},
        {"belt-drive", 16},
        {"beltdrive", 16},
        {"ramp", 0},
        {"incline", 0},
        {"friction", 1},
        {"pendulum", 7},
        {"cannon", 10},
        {"buoyancy", 11},
        {"motor", 12},
        {"shapes", 14},
        {"hoist", 17},
        {"electric", 18},
        {"empty", 19},
        {"blank", 19},
        {"Blank Canvas (Ground Only)", 19},
        // Tabs, newlines and Unicode spaces (no-break, ideographic, em, line separator) are trimmed.
        {"\t\n cradle \r\v\f", 8},
        {"\xC2\xA0"
         "cradle\xE3\x80\x80",
         8},
        {"\xE2\x80\x83seesaw\xE2\x80\xA8", 9},
        {"\xC2\x85"
         "billiards",
         13},
        // Inner space is kept; a zero-width space is not white space.
        {"atwood  machine", 255},
        {"\xE2\x80\x8B"
         "atwood",
         255},
        {"pulleys", 255},
        {"", 255},
        {"   ", 255},
        {"\xC2\xA0\t", 255},
        {"atwood-machine", 255},
        {"blank canvas", 255},
        // Only A–Z are lowered: the degree sign must match exactly.
        {"projectile angles (30, 45, 60)", 255},
        // Malformed UTF-8 at either end is kept, never read past.
        {"\xC2", 255},
        {"atwood\xE2\x80", 255},
        {"\x80"
         "atwood",
         255},
    };
    // The input is quoted in the failure message so that leading and trailing blanks can be seen.
    for (const auto& c : cases) EXPECT_EQ(find_preset(c.text), c.index) << '"' << c.text << '"';
}

// Every list that holds records, as "list: id label, ...".
std::string inventory(const Scene& s) {
    std::ostringstream out;
    // Being generic, the lambda takes any record type that has an id and a label. An empty list
    // writes nothing, not even its name, so the blank preset comes out as "bodies: 1 Ground, next
    // 2".
    const auto list = [&out](const char* name, const auto& records) {
        if (records.empty()) return;
        out << name << ':';
        for (const auto& r : records) out << ' ' << r.id << ' ' << r.label << ',';
        out << ' ';
    };
    // The order of these calls fixes the order of the sections in the strings of kCases;
    // reordering them breaks the comparison even when the scenes are unchanged.
    list("bodies", s.bodies);
    list("springs", s.springs);
    list("cables", s.cables);
    list("connectors", s.belt_connectors);
    list("belts", s.belts);
    list("rods", s.rods);
    list("pins", s.pins);
    list("forces", s.forces);
    list("fluids", s.fluids);
    list("circuits", s.circuits);
    list("devices", s.electric_devices);
    // Ending with next_id also catches a change in how many ids a preset uses up, even if the
    // records look the same.
    out << "next " << s.next_id;
    return out.str();
}

// Visits the same lists as inventory and keeps duplicates, which the uniqueness check relies on. A
// new kind of record has to be added in both functions, or its ids go unchecked.
std::vector<uint64_t> all_ids(const Scene& s) {
    std::vector<uint64_t> ids;
    const auto add = [&ids](const auto& records) {
        for (const auto& r : records) ids.push_back(r.id);
    };
    add(s.bodies), add(s.springs), add(s.cables), add(s.belt_connectors), add(s.belts), add(s.rods);
    add(s.pins), add(s.forces), add(s.fluids), add(s.circuits), add(s.electric_devices);
    return ids;
}

struct PresetCase {
    uint8_t index;
    // The one world setting a preset is expected to change; the others are compared with a default
    // WorldSettings.
    double gravity;
    const char* inventory;
};

// Ids run in one sequence across all the lists of a scene, so a gap in one list is filled by
// another: the bodies of preset 3 skip 5, which is the rod "Hook".
const PresetCase kCases[] = {
    {0, 9.81, "bodies: 1 Ground, 2 Ramp 30°, 3 Pulley, 4 m1, 5 m2, cables: 6 T, next 7"},
    {1, 9.81, "bodies: 1 Ground, 2 Ramp 30°, 3 m = 3 kg, forces: 4 F, next 5"},
    {2, 9.81, "bodies: 1 Ground, 2 Ceiling, 3 Pulley, 4 m1, 5 m2, cables: 6 T, next 7"},
    {3, 9.81,
     "bodies: 1 Ground, 2 Support, 3 Movable, 4 M = 4 kg, 6 Fixed, 7 m = 2.6 kg, cables: 8 T, rods: 5 Hook, "
     "next 9"},
    {4, 9.81,
     "bodies: 1 Ground, 2 Ceiling, 3 m1 (k=40), 5 m2, 6 m3, 9 Wall, 10 m4, springs: 4 k1, 7 k2, 8 k3, 11 k4, "
     "next 12"},
    {5, 9.81,
     "bodies: 1 Ground, 2 Shelf, 3 Resonant (f=0.50Hz), 6 Off-Res (f=1.15Hz), springs: 4 k, 7 k, "
     "forces: 5 F(0.50Hz), 8 F(1.15Hz), next 9"},
    {6, 9.81,
     "bodies: 1 Ground, 2 Table, 3 Wall, 4 m1, 6 Pulley, 7 m2, springs: 5 k = 20, cables: 8 T, next 9"},
    {7, 9.81, "bodies: 1 Ground, 2 m1, 4 m2, 5 m3, rods: 3 L1, 6 L2, 7 L3, next 8"},
    {8, 9.81,
     "bodies: 1 Ground, 2 Frame, 3 B1, 5 B2, 7 B3, 9 B4, 11 B5, cables: 4 T1, 6 T2, 8 T3, 10 T4, 12 T5, "
     "next 13"},
    {9, 9.81, "bodies: 1 Ground, 2 Fulcrum, 3 Lever, 5 4 kg, 6 2.5 kg, pins: 4 Pivot, next 7"},
    {10, 10.0, "bodies: 1 Ground, 2 30°, 3 45°, 4 60°, next 5"},
    {11, 10.0,
     "bodies: 1 Ground, 2 Tank Wall, 3 Tank Wall, 5 Wood (1.5 kg), 6 Scale Mount, 7 Steel (4.5 kg), "
     "springs: 8 Dynamometer, fluids: 4 Water (ρ=2.5), next 9"},
    {12, 9.81,
     "bodies: 1 Ground, 2 Hill 18°, 3 Chassis, 4 Rear Wheel, 6 Front Wheel, pins: 5 Rear Wheel, "
     "7 Front Wheel, next 8"},
    {13, 0.0,
     "bodies: 1 Top Cushion, 2 Bottom Cushion, 3 Left Cushion, 4 Right Cushion, 5 Cue, 6 B1, 7 B2, 8 B3, "
     "next 9"},
    {14, 9.81, "bodies: 1 Ground, 2 Static Bowl, 3 Hexagon, 4 Pentagon, 5 Star, 6 L-Bracket, next 7"},
    {15, 9.81, "bodies: 1 Ground, 2 G1, 4 G2, 6 G3, pins: 3 Motor G1, 5 Axle G2, 7 Axle G3, next 8"},
    {16, 9.81,
     "bodies: 1 Ground, 2 Driver Cog, 4 Idler Pulley, 5 Fast Wheel, 7 Dynamo Cog, connectors: 9 BC1, 10 BC2, "
     "11 BC3, 12 BC4, belts: 13 Drive Belt, pins: 3 Drive Motor, 6 Wheel Axle, 8 Dynamo Axle, "
     "circuits: 15 Dynamo Circuit, devices: 14 Belt Dynamo, 16 Belt Lamp, next 17"},
    {17, 9.81,
     "bodies: 1 Ground, 2 Traction Pulley, 4 Elevator Car, 5 Counterweight, 7 Drive Cog, 9 Winch Pulley, "
     "14 Cargo Lift, cables: 6 Traction Cable, 15 Winch Rope, connectors: 11 BC1, 12 BC2, belts: 13 Hoist "
     "Belt, "
     "pins: 3 Lift Motor, 8 Belt Motor, 10 Axle 3, next 16"},
    {18, 9.81,
     "bodies: 1 Ground, 2 Flywheel, 6 Fan Wheel, 12 Float, pins: 3 Dynamo Axle, 7 Drive Axle, fluids: 10 "
     "Tank, "
     "circuits: 5 Solar + Gen Box, devices: 4 Flywheel Dynamo, 8 Drive Motor, 9 Work Lamp, 11 Water Pump, "
     "next 13"},
    {19, 9.81, "bodies: 1 Ground, next 2"},
};

TEST(PresetRegistry, EveryPresetsRecordsIdsAndSettings) {
    for (const PresetCase& c : kCases) {
        // Adds the slug to any failure in this pass of the loop, since the checks below do not
        // name the preset themselves.
        SCOPED_TRACE(std::string(preset_slug(c.index)));
        const Scene s = build_preset(c.index);
        EXPECT_EQ(inventory(s), c.inventory);
        // The blank preset is the exception: its scene name leaves out the "(Ground Only)" that
        // ends its title.
        EXPECT_EQ(s.name, c.index == 19 ? std::string("Blank Canvas") : std::string(preset_title(c.index)));
        WorldSettings settings;
        settings.gravity = c.gravity;
        EXPECT_EQ(s.settings, settings);
        // Rebuilding gives an equal scene.
        EXPECT_EQ(build_preset(c.index), s);

        const std::vector<uint64_t> ids = all_ids(s);
        // A set drops repeats, so the sizes differ if an id is shared, even between lists: ids 1,
        // 2, 2 give 2 against 3.
        EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), ids.size()) << "an id is used twice";
        // next_id must lie strictly above the ids in use, so that a record given that id cannot
        // clash with an existing one.
        for (uint64_t id : ids) EXPECT_LT(id, s.next_id);

        // Preset 13 has cushions and no ground, so its first body is "Top Cushion" and these
        // checks do not apply.
        if (c.index != 13) {
            // Has to stop the test here, because calling front() on an empty list is undefined.
            ASSERT_FALSE(s.bodies.empty());
            const Body& g = s.bodies.front();
            EXPECT_EQ(g.id, 1u);
            EXPECT_EQ(g.label, "Ground");
            // Checked before std::get, which throws if the variant holds another shape.
            ASSERT_TRUE(std::holds_alternative<BoxShape>(g.shape));
            EXPECT_EQ(std::get<BoxShape>(g.shape).height, 0.8);
            // -0.4 is minus half the height of 0.8; for a box placed by its centre, that puts the
            // top face at y = 0.
            EXPECT_EQ(g.pos, (Vec2{0.0, -0.4}));
            EXPECT_EQ(g.mass, 2.0);
            EXPECT_EQ(g.mu_s, 0.35);
            EXPECT_EQ(g.mu_k, 0.3);
            EXPECT_EQ(g.restitution, 0.0);
            EXPECT_TRUE(g.is_static && g.collidable && !g.lock_rotation);
            EXPECT_EQ(g.color, (Color{100, 116, 139}));
        }
        // Every cable starts exactly taut and every belt at its loop length.
        for (const Cable& cable : s.cables) {
            const auto path = cable_path(s, cable);
            ASSERT_TRUE(path.has_value()) << cable.label;
            // The path length is computed in floating point, so the match allows a tiny rounding
            // difference.
            EXPECT_NEAR(cable.length, path->length, 1e-9) << cable.label;
            for (const PulleyWaypoint& w : cable.pulleys) EXPECT_TRUE(w.enabled);
        }
        for (const Belt& belt : s.belts) {
            const auto path = belt_path(s, belt);
            ASSERT_TRUE(path.has_value()) << belt.label;
            EXPECT_NEAR(belt.rest_length, path->length, 1e-9) << belt.label;
        }
    }
}

// Preset 13 is left out because its first body is a cushion; the other presets start with the
// ground box that front() and std::get rely on here.
TEST(PresetRegistry, GroundWidths) {
    const struct {
        uint8_t index;
        double width;
    } cases[] = {{0, 22},  {1, 22},  {2, 18},  {3, 18},  {4, 18},  {5, 18},  {6, 20},
                 {7, 18},  {8, 18},  {9, 18},  {10, 28}, {11, 20}, {12, 26}, {14, 22},
                 {15, 22}, {16, 22}, {17, 22}, {18, 26}, {19, 24}};
    for (const auto& c : cases) {
        const Scene s = build_preset(c.index);
        EXPECT_EQ(std::get<BoxShape>(s.bodies.front().shape).width, c.width) << preset_slug(c.index);
    }
}

TEST(PresetRegistry, OutOfRangeBuildsTheDefaultScene) {
    // Built directly, not through build_preset, so the comparisons do not depend on the function
    // under test.
    const Scene fallback = preset_inclined_pulley();
    EXPECT_EQ(build_preset(0), fallback);
    // 20 is the first index past the last preset, 19, so this pins the exact edge of the range.
    EXPECT_EQ(build_preset(20), fallback);
    EXPECT_EQ(build_preset(kNoPreset), fallback);
    EXPECT_EQ(build_preset(19), blank_scene());
}

}  // namespace
}  // namespace kinora
