/*
 * Drives a studio through the page's commands and compares the JSON it answers with a scene built
 * in the same test. A scene goes into a PageHost, a command that leaves playback off returns the
 * snapshot, and the checks read either the raw text, where member order and number format matter,
 * or the parsed values. Scenes take their ids from a counter in the scene, so an item must have
 * its id before another item can refer to it. States that the commands used here do not set up are
 * written or read through peek, under the studio's lock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/geometry.h"
#include "physics/refresh.h"
#include "presets/registry.h"
#include "studio/frame.h"
#include "studio/snapshot.h"
#include "studio_host.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using studio_test::PageHost;
using studio_test::point_of;
using OrderedJson = nlohmann::ordered_json;

// Gives the names in the order they stand in the text. This relies on ordered_json, which keeps
// the order of parsing; plain nlohmann::json sorts members by name, so a changed order would go
// unseen.
std::vector<std::string> keys_of(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The host starts paused, so this command serves to fetch the snapshot that comes as its reply.
// The result is dereferenced at once, so the command has to succeed. The text stays unparsed for
// checks on order and number format.
std::string snapshot_text(PageHost& host) { return *host.call("set_playing_cmd", R"({"playing":false})"); }

TEST(StudioSnapshot, MembersComeInTheirFixedOrder) {
    // The preset has to hold at least one body and one cable, because the member lists of both are
    // read from element 0.
    PageHost host(build_preset(find_preset("inclined-pulley")));
    const auto snap = OrderedJson::parse(snapshot_text(host));
    EXPECT_EQ(keys_of(snap),
              (std::vector<std::string>{
                  "version", "scene_name", "preset_slug", "sim_time", "playing",         "sim_speed",
                  "theme",   "can_undo",   "can_redo",    "settings", "energy",          "selection",
                  "bodies",  "fluids",     "springs",     "cables",   "belt_connectors", "belts",
                  "rods",    "pins",       "forces",      "circuits", "electric_devices"}));
    EXPECT_EQ(keys_of(snap["settings"]),
              (std::vector<std::string>{"gravity", "air_drag", "substeps", "default_density"}));
    EXPECT_EQ(keys_of(snap["energy"]),
              (std::vector<std::string>{"ek", "ep_grav", "ep_elastic", "total", "w_nc"}));
    // Indexing past the end of a const JSON array is undefined, so the test must stop here if
    // there is no body.
    ASSERT_FALSE(snap["bodies"].empty());
    EXPECT_EQ(keys_of(snap["bodies"][0]),
              (std::vector<std::string>{"id",           "label",         "shape_kind",
                                        "shape_params", "pos",           "angle",
                                        "vel",          "omega",         "mass",
                                        "area",         "density",       "inertia",
                                        "is_static",    "lock_rotation", "mu_s",
                                        "mu_k",         "restitution",   "color",
                                        "pulley_spin",  "local_poly",    "polygon_world",
                                        "telem",        "weight_decomp", "projectile_arc",
                                        "trail"}));
    EXPECT_EQ(keys_of(snap["bodies"][0]["telem"]),
              (std::vector<std::string>{"gravity", "normal", "friction", "tension", "elastic", "applied",
                                        "buoyancy", "reaction", "net", "accel", "ek", "ep"}));
    ASSERT_FALSE(snap["cables"].empty());
    EXPECT_EQ(keys_of(snap["cables"][0]),
              (std::vector<std::string>{"id", "label", "path_points", "length", "tension", "is_taut"}));
}

// Every preset's snapshot carries the scene's own numbers and the runtime's energies.
TEST(StudioSnapshot, EveryPresetRoundTripsItsNumbers) {
    // With a uint8_t counter, kPresetCount has to stay at 255 or below; at 256 the counter would
    // wrap to 0 and the loop would not end.
    for (uint8_t index = 0; index < kPresetCount; ++index) {
        // The preset is built twice, here for the expected values and below for the host, so the
        // checks also need build_preset to give the same ids and numbers each time.
        const Scene scene = build_preset(index);
        SceneRuntime runtime = new_scene_runtime();
        // Fills in the energies and cable tensions expected below. No frame is stepped before the
        // host replies, so both runtimes describe the starting state.
        refresh_runtime(scene, runtime);
        PageHost host(build_preset(index));
        const Json snap = host.ok("set_playing_cmd", R"({"playing":false})");
        SCOPED_TRACE(std::string(preset_slug(index)));
        EXPECT_EQ(snap["scene_name"], scene.name);
        EXPECT_EQ(snap["settings"]["gravity"], scene.settings.gravity);
        EXPECT_EQ(snap["settings"]["substeps"], scene.settings.substeps);
        // Doubles are compared exactly, so the JSON text must carry enough digits to give back the
        // same value; rounding them for display would fail here.
        EXPECT_EQ(snap["energy"]["ek"], runtime.ek);
        EXPECT_EQ(snap["energy"]["ep_grav"], runtime.ep_grav);
        EXPECT_EQ(snap["energy"]["ep_elastic"], runtime.ep_elastic);
        EXPECT_EQ(snap["energy"]["w_nc"], 0.0);  // e0 was taken from this very state
        // The loop pairs view i with body i, so the sizes must agree first. The pairing also ties
        // the order of the views to that of the scene.
        ASSERT_EQ(snap["bodies"].size(), scene.bodies.size());
        for (size_t i = 0; i < scene.bodies.size(); ++i) {
            const Body& body = scene.bodies[i];
            const Json& view = snap["bodies"][i];
            EXPECT_EQ(view["id"], body.id);
            EXPECT_EQ(view["label"], body.label);
            EXPECT_EQ(point_of(view["pos"]), body.pos);
            EXPECT_EQ(view["angle"], body.angle);
            EXPECT_EQ(point_of(view["vel"]), body.vel);
            EXPECT_EQ(view["mass"], body.mass);
            EXPECT_EQ(view["is_static"], body.is_static);
            EXPECT_EQ(view["mu_s"], body.mu_s);
            EXPECT_EQ(view["mu_k"], body.mu_k);
            EXPECT_EQ(view["restitution"], body.restitution);
            EXPECT_EQ(view["color"], Json({body.color[0], body.color[1], body.color[2]}));
            // Density is worked out from mass and area, with the area held to at least 1e-9 so
            // that a shape of zero area does not divide by zero. Mass 2 over area 0.5 gives 4.
            EXPECT_EQ(view["density"], body.mass / std::max(shape_area(body.shape), 1e-9));
        }
        EXPECT_EQ(snap["fluids"].size(), scene.fluids.size());
        // Springs, cables, belts and rods with a missing end are left out of a snapshot, so equal
        // counts also show that no preset contains one.
        EXPECT_EQ(snap["springs"].size(), scene.springs.size());
        EXPECT_EQ(snap["cables"].size(), scene.cables.size());
        EXPECT_EQ(snap["belt_connectors"].size(), scene.belt_connectors.size());
        EXPECT_EQ(snap["belts"].size(), scene.belts.size());
        EXPECT_EQ(snap["rods"].size(), scene.rods.size());
        EXPECT_EQ(snap["pins"].size(), scene.pins.size());
        EXPECT_EQ(snap["forces"].size(), scene.forces.size());
        EXPECT_EQ(snap["circuits"].size(), scene.circuits.size());
        EXPECT_EQ(snap["electric_devices"].size(), scene.electric_devices.size());
        for (size_t i = 0; i < scene.springs.size(); ++i)
            EXPECT_EQ(snap["springs"][i]["k"], scene.springs[i].k);
        for (size_t i = 0; i < scene.cables.size(); ++i) {
            EXPECT_EQ(snap["cables"][i]["length"], scene.cables[i].length);
            // Reports are looked up by cable id but the snapshot lists cables by position, so the
            // id is taken from the scene's cable at the same index.
            EXPECT_EQ(snap["cables"][i]["tension"], runtime.cable_reports.at(scene.cables[i].id).tension);
        }
        for (size_t i = 0; i < scene.fluids.size(); ++i) {
            EXPECT_EQ(point_of(snap["fluids"][i]["pos"]), scene.fluids[i].pos);
            EXPECT_EQ(snap["fluids"][i]["density"], scene.fluids[i].density);
        }
    }
}

// Takes an id from the scene but does not add the body; the caller pushes it, after setting fields
// such as the velocity where needed.
Body make(Scene& scene, const char* label, BodyShape shape, Vec2 pos) {
    Body body = new_body(take_id(scene), label, std::move(shape), pos);
    return body;
}

TEST(StudioSnapshot, ShapeParamsAndOutlines) {
    Scene scene = empty_scene();
    scene.bodies.push_back(make(scene, "B", BoxShape{2.0, 0.5}, {0, 0}));
    scene.bodies.push_back(make(scene, "C", CircleShape{0.5}, {0, 3}));
    scene.bodies.push_back(make(scene, "R", RampShape{3.0, 1.0, true}, {5, 0}));
    scene.bodies.push_back(make(scene, "P", PolygonShape{{{-1, -1}, {1, -1}, {0, 1}}}, {8, 0}));
    scene.bodies.push_back(make(scene, "G", CogwheelShape{0.8, 12, 0.2}, {11, 0}));
    scene.bodies.push_back(make(scene, "W", WheelShape{0.6, 1.2}, {14, 0}));
    // The box is centred on the origin, so its world outline is the local one turned but not
    // shifted.
    scene.bodies[0].angle = std::numbers::pi / 2;
    PageHost host(scene);
    const std::string text = snapshot_text(host);
    // Matching the text pins what parsed values would hide: shape_params comes right after
    // shape_kind, its members keep this order, and 3.0 keeps its decimal point while the 12 teeth
    // have none. The cogwheel's third value, 0.2, is not among the parameters.
    for (const char* params : {R"("shape_kind":"Box","shape_params":{"height":0.5,"width":2.0})",
                               R"("shape_kind":"Circle","shape_params":{"radius":0.5})",
                               R"("shape_kind":"Ramp","shape_params":{"base":3.0,"flip":true,"height":1.0})",
                               R"("shape_kind":"Polygon","shape_params":{})",
                               R"("shape_kind":"Cogwheel","shape_params":{"radius":0.8,"teeth":12})",
                               R"("shape_kind":"Wheel","shape_params":{"grip":1.2,"radius":0.6})"}) {
        EXPECT_NE(text.find(params), std::string::npos) << params;
    }
    const Json snap = *parse_json_text(text);
    const Json& box = snap["bodies"][0];
    ASSERT_EQ(box["local_poly"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Vec2 local = point_of(box["local_poly"][i]);
        const Vec2 world = point_of(box["polygon_world"][i]);
        // A quarter turn sends (x, y) to (-y, x), so the corner (1, 0.25) lands at (-0.25, 1). The
        // tolerance is needed because the cosine of the double nearest to pi/2 is about 6e-17, not
        // 0.
        EXPECT_NEAR(world.x, -local.y, 1e-12);  // a quarter turn about the origin
        EXPECT_NEAR(world.y, local.x, 1e-12);
    }
    EXPECT_EQ(box["area"], 1.0);
    // A circle has no corners to list, and says so with null rather than an empty array.
    EXPECT_TRUE(snap["bodies"][1]["local_poly"].is_null());
    EXPECT_TRUE(snap["bodies"][1]["polygon_world"].is_null());
    EXPECT_EQ(snap["bodies"][3]["local_poly"].size(), 3u);
    // A triangle with base 2 and height 2: 2 * 2 / 2 = 2.
    EXPECT_EQ(snap["bodies"][3]["area"], 2.0);
    EXPECT_TRUE(snap["bodies"][5]["local_poly"].is_null());
}

TEST(StudioSnapshot, LaunchPreviewNeedsSpeedAndStopsAtTheGround) {
    struct Case {
        const char* ground_label;
        bool ground_static;
        double speed;
        double gravity;
        size_t min_points;  // 0: no arc at all
        // Height of the arc's last point. The ground box is 1.0 high and centred on 0, so its top
        // is at 0.5; the ball's radius of 0.2 is not added, as the arc follows the centre. Where
        // no body counts as ground, the arc ends at -2.
        double end_y;
    };
    const Case cases[] = {
        {"Ground", true, 0.25, 9.81, 0, 0},        // exactly the threshold: no arc
        {"Ground", true, 0.2501, 9.81, 2, 0.5},    // top of the ground box
        {"gROUND", true, 3.0, 9.81, 2, 0.5},       // any letter case
        {"Ground floor", true, 3.0, 9.81, 2, -2},  // the label must be exactly "ground"
        {"Ground", false, 3.0, 9.81, 2, -2},       // a moving "ground" does not count
        {"Ground", true, 3.0, 0.0, 1, 4.0},        // no gravity: only the start point
    };
    for (const auto& c : cases) {
        Scene scene = empty_scene();
        scene.settings.gravity = c.gravity;
        // The ground is pushed first and the ball second; the checks below find them at index 0
        // and 1.
        Body ground = make(scene, c.ground_label, BoxShape{30.0, 1.0}, {0.0, 0.0});
        ground.is_static = c.ground_static;
        scene.bodies.push_back(ground);
        Body ball = make(scene, "Ball", CircleShape{0.2}, {0.0, 4.0});
        ball.vel = {c.speed, 0.0};
        scene.bodies.push_back(ball);
        PageHost host(scene);
        const Json snap = host.ok("set_playing_cmd", R"({"playing":false})");
        const Json& arc = snap["bodies"][1]["projectile_arc"];
        SCOPED_TRACE(std::string(c.ground_label) + " speed " + std::to_string(c.speed));
        // The ground is given no velocity, so it has no arc even in the case where it is not
        // static.
        EXPECT_EQ(snap["bodies"][0]["projectile_arc"].size(), 0u);
        if (c.min_points == 0) {
            EXPECT_EQ(arc.size(), 0u);
            // An empty arc has no first or last point, so the checks below must not run.
            continue;
        }
        ASSERT_GE(arc.size(), c.min_points);
        EXPECT_EQ(point_of(arc[0]), (Vec2{0.0, 4.0}));
        EXPECT_NEAR(arc.back()[1].get<double>(), c.end_y, 1e-9);
        // Without gravity the formula would divide 0 by 0, so the landing point is checked only
        // when the ball falls.
        if (c.gravity > 0) {
            // Drag-free flight: the landing x follows from the fall height.
            const double fall = 4.0 - c.end_y;
            // The fall takes sqrt(2 * fall / gravity). At speed 3 onto the ground, a fall of 3.5
            // takes about 0.845 and gives x of about 2.534; down to -2, a fall of 6 takes about
            // 1.106 and gives about 3.318.
            EXPECT_NEAR(arc.back()[0].get<double>(), c.speed * std::sqrt(2 * fall / c.gravity), 1e-3);
        }
    }
}

// A spring, rod, cable or belt with a missing end is dropped, while a pin with one end left and a
// connector on a missing body stay, as they still have a position to show. Nothing in the scene
// has the ids 42, 43 or 999.
TEST(StudioSnapshot, DanglingReferencesAreLeftOutNotFailed) {
    Scene scene = blank_scene();
    scene.bodies.push_back(make(scene, "Crate", BoxShape{1, 1}, {1, 3}));
    Spring good;
    good.id = take_id(scene);
    good.a = WorldAnchor{{0, 5}};
    // Body 2 is the crate: its position (1, 3) plus this offset gives the (1.5, 3) expected for
    // b_world.
    good.b = BodyAnchor{2, {0.5, 0}};
    Spring lost = good;
    // The copy needs an id of its own, so that the check below can tell which of the two springs
    // was kept.
    lost.id = take_id(scene);
    lost.b = BodyAnchor{42, {}};
    // The lost spring goes first, so the good one must move up to index 0 and no gap may remain.
    scene.springs = {lost, good};
    Rod rod;
    rod.id = take_id(scene);
    rod.a = BodyAnchor{42, {}};
    rod.b = WorldAnchor{};
    scene.rods.push_back(rod);
    PinJoint pin;
    pin.id = take_id(scene);
    pin.a = BodyAnchor{42, {}};
    // This end alone gives the pin its place; the second pin loses both ends and has none.
    pin.b = WorldAnchor{{7, 8}};
    PinJoint lost_pin = pin;
    lost_pin.id = take_id(scene);
    lost_pin.b = BodyAnchor{43, {}};
    scene.pins = {pin, lost_pin};
    BeltConnector connector;
    connector.id = take_id(scene);
    connector.body_id = 42;
    connector.pos = {-3, 2};
    scene.belt_connectors.push_back(connector);
    Cable cable;
    cable.id = take_id(scene);
    cable.a = BodyAnchor{42, {}};
    cable.b = WorldAnchor{};
    scene.cables.push_back(cable);
    Belt belt;
    belt.id = take_id(scene);
    // The first node names a real connector, so the unknown second one is enough by itself to drop
    // the belt.
    belt.nodes = {{connector.id, 1.0}, {999, 1.0}};
    scene.belts.push_back(belt);
    // Kept to show that items are dropped from the output only; the stored scene must still hold
    // each of them.
    const Scene before = scene;
    PageHost host(scene);
    const Json snap = host.ok("set_playing_cmd", R"({"playing":false})");
    ASSERT_EQ(snap["springs"].size(), 1u);
    EXPECT_EQ(snap["springs"][0]["id"], good.id);
    EXPECT_EQ(point_of(snap["springs"][0]["b_world"]), (Vec2{1.5, 3}));
    EXPECT_EQ(snap["rods"].size(), 0u);
    ASSERT_EQ(snap["pins"].size(), 1u);
    EXPECT_EQ(point_of(snap["pins"][0]["world_pos"]), (Vec2{7, 8}));
    EXPECT_EQ(point_of(snap["belt_connectors"][0]["pos"]), (Vec2{-3, 2}));
    EXPECT_EQ(snap["cables"].size(), 0u);
    EXPECT_EQ(snap["belts"].size(), 0u);
    EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == before; }));
    // The frame record leaves out the same items.
    const Json delta = host.ok("step_frame_cmd", R"({"steps":1})");
    EXPECT_EQ(delta["springs"].size(), 1u);
    EXPECT_EQ(delta["rods"].size(), 0u);
    EXPECT_EQ(delta["pins"].size(), 1u);
    EXPECT_EQ(delta["cables"].size(), 0u);
}

TEST(StudioSnapshot, CircuitBoxPortsAndLinks) {
    Scene scene = empty_scene();
    CircuitModule empty_box;
    empty_box.id = take_id(scene);
    empty_box.label = "Empty";
    empty_box.pos = {1.0, 2.0};
    scene.circuits.push_back(empty_box);

    CircuitModule box;
    box.id = take_id(scene);
    box.label = "Sensor";
    box.pos = {-4.0, 3.0};
    const uint64_t light_in =
        add_component(box.schematic, PortInput{"LUX", PortInputMode::LightSensor, 1.0}, 0, 0, 0);
    const uint64_t spare_in =
        add_component(box.schematic, PortInput{"AUX", PortInputMode::Generator, 1.0}, 0, 2, 0);
    box.in_links.push_back({light_in, InLinkLightLevel{}});
    // An entry without a source leaves the port unlinked, so having an entry is not enough to
    // count as linked.
    box.in_links.push_back({spare_in, std::nullopt});
    scene.circuits.push_back(box);
    PageHost host(scene);
    const std::string text = snapshot_text(host);
    // A box without ports is as tall as the formula below gives for one row: 0.56 + 1.15 = 1.71.
    EXPECT_NE(
        text.find(R"({"id":1,"label":"Empty","center":[1.0,2.0],"size":[2.45,1.71],"total_power_w":0.0,)"
                  R"("input_ports":[],"output_ports":[],"links":[]})"),
        std::string::npos)
        << text;
    const Json snap = *parse_json_text(text);
    const Json& view = snap["circuits"][1];
    // Two inputs make two rows: 1.12 + 1.15 = 2.27. The check is exact, so a differently ordered
    // sum could miss it by a rounding error.
    const double height = 0.56 * 2 + 1.15;
    EXPECT_EQ(view["size"][1], height);
    ASSERT_EQ(view["input_ports"].size(), 2u);
    const double span = height - 0.65;
    EXPECT_EQ(view["input_ports"][0]["name"], "LUX");
    EXPECT_TRUE(view["input_ports"][0]["linked_src"].get<bool>());  // the light level: linked, no link drawn
    EXPECT_FALSE(view["input_ports"][1]["linked_src"].get<bool>());
    EXPECT_EQ(view["input_ports"][0]["voltage"], 0.0);
    EXPECT_NEAR(view["input_ports"][0]["pos"][1].get<double>(), 3.0 - 0.1 + span * 0.5, 1e-12);
    EXPECT_NEAR(view["input_ports"][1]["pos"][1].get<double>(), 3.0 - 0.1 - span * 0.5, 1e-12);
    // Inputs sit on the left edge, half the width of 2.45 from the centre: -4 - 1.225 = -5.225.
    EXPECT_EQ(view["input_ports"][0]["pos"][0], -4.0 - 1.225);
    EXPECT_EQ(view["links"].size(), 0u);
}

TEST(StudioSnapshot, SelectionIsWrittenAsStored) {
    PageHost host;
    // Stores an id that the test gives to no device, so it must be written without a lookup. The 0
    // is a dummy: peek keeps the result in a std::optional, which cannot hold void.
    host.peek([](StudioState& s) {
        s.doc.selection = Selection{SelectionKind::ElectricDevice, 12345};
        return 0;
    });
    EXPECT_NE(snapshot_text(host).find(R"("selection":{"kind":"ElectricDevice","id":12345},"bodies":)"),
              std::string::npos);
}

// A box at rest reads still on the page, in the snapshot and in each frame's update, though the solver left
// it mm/s; an edit of its velocity shows.
TEST(StudioSnapshot, ABoxAtRestShowsTheMotionItReports) {
    PageHost host(testing::box_on_slab());
    const auto box_of = [](const std::string& text, uint64_t id) {
        const Json j = *parse_json_text(text);
        for (const Json& b : j["bodies"])
            if (b["id"] == id) return b;
        ADD_FAILURE() << "no body " << id << " in " << text;
        return Json();
    };
    // Both records are built in one peek, under a single hold of the lock, so they describe the
    // same state.
    const auto read = [&] {
        return host.peek([&](StudioState& s) {
            const uint64_t id = s.doc.scene.bodies[1].id;
            return std::pair{box_of(build_studio_snapshot(s), id), box_of(build_frame_delta(s), id)};
        });
    };
    host.peek([](StudioState& s) {
        testing::report_at_rest(s.doc.scene, s.doc.runtime, 1);
        return 0;
    });
    auto [snap, delta] = read();
    EXPECT_EQ(point_of(snap["vel"]), Vec2{});
    EXPECT_EQ(snap["omega"], 0.0);
    EXPECT_EQ(point_of(snap["telem"]["accel"]), Vec2{});
    EXPECT_EQ(point_of(delta["vel"]), Vec2{});
    host.peek([](StudioState& s) {
        // Only the velocity is edited. The spin of 0.02 expected below was stored all along and
        // read as 0.0 while the box was reported at rest, so the edit brings back the whole stored
        // motion.
        s.doc.scene.bodies[1].vel = {0.25, 0.0};
        return 0;
    });
    std::tie(snap, delta) = read();
    EXPECT_EQ(point_of(snap["vel"]), (Vec2{0.25, 0.0}));
    EXPECT_EQ(snap["omega"], 0.02);
    EXPECT_EQ(point_of(delta["vel"]), (Vec2{0.25, 0.0}));
}

}  // namespace
}  // namespace kinora
