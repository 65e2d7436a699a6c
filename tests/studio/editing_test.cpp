/*
 * Edits scenes through the studio's commands and checks what each edit does to the scene, the
 * selection, the undo and redo stacks, and the baseline that a reset returns to. Most tests start
 * from workshop(), a scene with fixed ids, select an item and then send a command that works on
 * the selection. Results are read from the snapshot in the reply or from the state through peek.
 * The tests also tell apart edits that add an undo step, calls that do nothing, and calls refused
 * with a message, after which the redo stack must still work.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "model/geometry.h"
#include "studio_host.h"

namespace kinora {
namespace {

using studio_test::PageHost;
using studio_test::point_of;

// Ground 1, crate 2 (box at (0, 3)), wheel 3, cogwheel 4, pulley 5; spring 6, pin 7, force 8, fluid 9,
// rod 10.
Scene workshop() {
    // take_id hands out the ids in call order, so adding or moving a line here shifts the numbers
    // that the tests write out. The ground from blank_scene() is body 1 and sits at index 0, which
    // puts the crate at bodies[1] and the pulley at bodies[4]. The motor at the end takes id 11,
    // so the next new item gets 12.
    Scene scene = blank_scene();
    scene.bodies.push_back(new_body(take_id(scene), "Crate", BoxShape{1.0, 1.0}, {0.0, 3.0}));
    scene.bodies.push_back(new_body(take_id(scene), "Wheel", WheelShape{0.5, 1.0}, {4.0, 3.0}));
    scene.bodies.push_back(new_body(take_id(scene), "Cog", CogwheelShape{0.6, 12, 0.1}, {-4.0, 3.0}));
    scene.bodies.push_back(new_body(take_id(scene), "Pulley", PulleyShape{0.4}, {0.0, 8.0}));
    // The spring, the force and the rod all hang on the crate, and the pin hangs on the wheel.
    // Deleting the crate can therefore show both what goes with a body and what stays.
    Spring spring;
    spring.id = take_id(scene);
    spring.a = WorldAnchor{{0, 6}};
    spring.b = BodyAnchor{2, {}};
    spring.k = 50;
    scene.springs.push_back(spring);
    PinJoint pin;
    pin.id = take_id(scene);
    pin.a = BodyAnchor{3, {}};
    pin.b = WorldAnchor{{4, 3}};
    scene.pins.push_back(pin);
    AppliedForce force;
    force.id = take_id(scene);
    force.body_id = 2;
    force.magnitude = 5;
    scene.forces.push_back(force);
    FluidZone fluid;
    fluid.id = take_id(scene);
    fluid.pos = {10, 1};
    fluid.width = 4;
    fluid.height = 2;
    fluid.density = 2.5;
    scene.fluids.push_back(fluid);
    Rod rod;
    rod.id = take_id(scene);
    rod.a = BodyAnchor{2, {}};
    rod.b = BodyAnchor{3, {}};
    // The crate at (0, 3) and the wheel at (4, 3) are 4 apart, so the length agrees with the two
    // ends.
    rod.length = 4;
    scene.rods.push_back(rod);
    // The motor knows its pin by id alone, and the deletion test looks at that number after the
    // pin is gone.
    ElectricDevice motor;
    motor.id = take_id(scene);
    motor.target_pin_id = pin.id;
    scene.electric_devices.push_back(motor);
    return scene;
}

// The command stores an id whether or not the scene has it, which the tests of missing items rely
// on. Doubled braces in the format string come out as single ones.
void select(PageHost& host, const char* kind, uint64_t id) {
    host.ok("select_item_cmd", fmt::format(R"({{"selection":{{"kind":"{}","id":{}}}}})", kind, id));
}

size_t undo_depth(PageHost& host) {
    return host.peek([](StudioState& s) { return s.doc.history.undo_depth(); });
}

// The flag must be sent, yet true and false give the same hit. The crate is 1 by 1 around (0, 3),
// so it covers 2.5 to 3.5 in height and (0.1, 3.2) falls inside it; nothing lies at (20, 20).
TEST(StudioEditing, HitTestClampsTheScaleAndIgnoresTheFlag) {
    PageHost host(workshop());
    EXPECT_EQ(*host.call("hit_test_cmd", R"({"wx":0.1,"wy":3.2,"ppm":60,"decomposeGravity":false})"),
              R"({"kind":"Body","id":2})");
    EXPECT_EQ(*host.call("hit_test_cmd", R"({"wx":0.1,"wy":3.2,"ppm":60,"decomposeGravity":true})"),
              R"({"kind":"Body","id":2})");
    EXPECT_EQ(*host.call("hit_test_cmd", R"({"wx":20,"wy":20,"ppm":60,"decomposeGravity":false})"), "null");
    // A hit test only answers: the crate it found has not become the selection.
    EXPECT_FALSE(host.peek([](StudioState& s) { return s.doc.selection; }).has_value());
    EXPECT_EQ(host.fails("hit_test_cmd", R"({"wx":0,"wy":0,"ppm":60})"),
              "invalid args `decomposeGravity` for command `hit_test_cmd`: command hit_test_cmd missing "
              "required key "
              "decomposeGravity");
}

// A well-formed selection is stored without a search for the item. One that is absent, null or of
// an unknown kind clears the selection, and kinds are case-sensitive, so body is not Body. A field
// that is missing, repeated or of the wrong type makes the call fail.
TEST(StudioEditing, SelectionIsStoredOrCleared) {
    PageHost host(workshop());
    select(host, "Body", 999);  // stored although nothing has that id
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.selection; }),
              (Selection{SelectionKind::Body, 999}));

    for (const char* args : {"{}", R"({"selection":null})", R"({"selection":{"kind":"body","id":2}})"}) {
        // Gives each round something to clear; otherwise the second and third would pass on the
        // result of the first.
        select(host, "Spring", 6);
        host.ok("select_item_cmd", args);
        EXPECT_FALSE(host.peek([](StudioState& s) { return s.doc.selection; }).has_value()) << args;
    }
    // A two-element array is read as the kind and the id, in that order.
    host.ok("select_item_cmd", R"({"selection":["Fluid",9]})");
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.selection; }),
              (Selection{SelectionKind::Fluid, 9}));
    EXPECT_EQ(host.fails("select_item_cmd", R"({"selection":{"kind":"Body"}})"),
              "invalid args `selection` for command `select_item_cmd`: missing field `id`");
    EXPECT_EQ(host.fails("select_item_cmd", R"({"selection":{"kind":"Body","id":2,"kind":"Spring"}})"),
              "invalid args `selection` for command `select_item_cmd`: duplicate field `kind`");
    EXPECT_EQ(host.fails("select_item_cmd", R"({"selection":{"kind":3,"id":2}})"),
              "invalid args `selection` for command `select_item_cmd`: invalid type: integer `3`, expected a "
              "string");
    // Repeats elsewhere in the argument object are no concern of the selection.
    host.ok("select_item_cmd", R"({"selection":{"kind":"Rod","id":10,"extra":{"a":1,"a":2}},"x":1,"x":2})");
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.selection; }), (Selection{SelectionKind::Rod, 10}));
}

// The first move of a drag sends commitUndo true and saves one step; the later moves send false
// and add none. One undo therefore takes back the whole drag.
TEST(StudioEditing, DragIsOneUndoStepAndMovesTheBaseline) {
    PageHost host(workshop());
    // Sets the crate in motion so the move has something to stop: the velocity goes to zero, while
    // the spin of 2 and the angle of 0.5 stay.
    host.peek([](StudioState& s) {
        s.doc.scene.bodies[1].vel = {3, 1};
        s.doc.scene.bodies[1].omega = 2;
        s.doc.scene.bodies[1].angle = 0.5;
        return 0;
    });
    host.ok("move_body_cmd", R"({"id":2,"x":1,"y":4,"commitUndo":true})");
    auto snap = host.ok("move_body_cmd", R"({"id":2,"x":2,"y":5,"commitUndo":false})");
    EXPECT_EQ(undo_depth(host), 1u);
    const Json& crate = snap["bodies"][1];
    EXPECT_EQ(point_of(crate["pos"]), (Vec2{2, 5}));
    EXPECT_EQ(point_of(crate["vel"]), (Vec2{0, 0}));
    EXPECT_EQ(crate["omega"], 2.0);
    EXPECT_EQ(crate["angle"], 0.5);
    // The reset goes back to the baseline, and the crate is still at (2, 5). The drag has
    // therefore moved the baseline along with the live scene.
    snap = host.ok("reset_scene_cmd");
    EXPECT_EQ(point_of(snap["bodies"][1]["pos"]), (Vec2{2, 5}));
    snap = host.ok("move_fluid_cmd", R"({"id":9,"x":-6,"y":2,"commitUndo":true})");
    EXPECT_EQ(point_of(snap["fluids"][0]["pos"]), (Vec2{-6, 2}));
    EXPECT_EQ(snap["fluids"][0]["width"], 4.0);
    snap = host.ok("undo_cmd");
    EXPECT_EQ(point_of(snap["fluids"][0]["pos"]), (Vec2{10, 1}));
}

// One patch for the item with this kind and id, and a test of the scene it leaves. Many of the
// functions hold references to locals of the test below, so the table must not outlive them.
struct PatchCase {
    const char* kind;
    uint64_t id;
    const char* patch;
    std::function<bool(const Scene&)> holds;
};

TEST(StudioEditing, PatchesClampOrIgnoreOddValues) {
    const Scene base = workshop();
    // Returns a copy of the body. It dereferences the lookup unchecked, so the id must exist; a
    // patch removes no body, so the workshop ids hold.
    const auto body = [](const Scene& s, uint64_t id) { return *find_body(s, id); };
    const double crate_area = 1.0;
    // Mass has a threshold as well as a range: 0.01 is ignored and the old mass stays, 0.02 is
    // accepted and raised to 0.05, and 9000 is cut to 5000. When mass and density come together
    // the density wins: 1.5 times the area of 1.0 gives 1.5, not 3. A number sent as a string is
    // ignored.
    const PatchCase cases[] = {
        {"Body", 2, R"({"mass":0.01})",
         [&](const Scene& s) { return body(s, 2).mass == body(base, 2).mass; }},
        {"Body", 2, R"({"mass":0.02})", [&](const Scene& s) { return body(s, 2).mass == 0.05; }},
        {"Body", 2, R"({"mass":9000})", [&](const Scene& s) { return body(s, 2).mass == 5000; }},
        {"Body", 2, R"({"mass":3,"density":1.5})",
         [&](const Scene& s) { return body(s, 2).mass == 1.5 * crate_area; }},
        {"Body", 2, R"({"mass":"3"})", [&](const Scene& s) { return s == base; }},
        {"Body", 2, R"({"label":"Lid","is_static":true,"lock_rotation":true})",
         [&](const Scene& s) {
             return body(s, 2).label == "Lid" && body(s, 2).is_static && body(s, 2).lock_rotation;
         }},
        {"Body", 2, R"({"angle_deg":90})",
         [&](const Scene& s) { return body(s, 2).angle == std::numbers::pi / 2; }},
        {"Body", 2, R"({"mu_s":-1,"mu_k":9,"restitution":2})",
         [&](const Scene& s) {
             // Each value stops at the end of its range: -1 becomes 0, 9 becomes 4 and 2 becomes
             // 1.
             return body(s, 2).mu_s == 0 && body(s, 2).mu_k == 4 && body(s, 2).restitution == 1;
         }},
        {"Body", 2, R"({"teeth":9})", [&](const Scene& s) { return s == base; }},
        {"Body", 4, R"({"teeth":9})",
         [&](const Scene& s) {
             // A new tooth count also brings a new depth, computed from the count and the radius
             // of 0.6. The same key does nothing on the crate, a fraction such as 9.5 is ignored,
             // and 2 is raised to 4.
             auto cog = std::get<CogwheelShape>(body(s, 4).shape);
             return cog.teeth == 9 && cog.tooth_depth == standard_tooth_depth(9, 0.6);
         }},
        {"Body", 4, R"({"teeth":9.5})", [&](const Scene& s) { return s == base; }},
        {"Body", 4, R"({"teeth":2})",
         [&](const Scene& s) { return std::get<CogwheelShape>(body(s, 4).shape).teeth == 4; }},
        {"Body", 3, R"({"grip":3,"mu_s":0.2})",
         [&](const Scene& s) {
             // On a wheel the grip rules the friction: 3 is cut to 2.5, mu_s takes the same value,
             // and mu_k becomes 0.85 of it, which is 2.125. The mu_s of 0.2 in the same patch is
             // overruled.
             const Body w = body(s, 3);
             return std::get<WheelShape>(w.shape).grip == 2.5 && w.mu_s == 2.5 && w.mu_k == 0.85 * 2.5;
         }},
        {"Spring", 6, R"({"k":0,"rest_length":100,"damping":-1})",
         [&](const Scene& s) {
             // The stiffness stops at 0.1 and not at zero; the rest length is cut to 50 and the
             // damping raised to 0.
             return s.springs[0].k == 0.1 && s.springs[0].rest_length == 50 && s.springs[0].damping == 0;
         }},
        {"Pin", 7, R"({"motor_enabled":true,"motor_speed":-80,"max_motor_torque":6000})",
         [&](const Scene& s) {
             // The limit on the speed keeps the direction: -80 becomes -50.
             return s.pins[0].motor_enabled && s.pins[0].motor_speed == -50 &&
                    s.pins[0].max_motor_torque == 5000;
         }},
        {"Force", 8, R"({"magnitude":7000,"angle_deg":720,"frequency_hz":99})",
         [&](const Scene& s) {
             // The angle is stored as sent: 720 is neither wrapped to 0 nor cut, unlike the
             // magnitude and the frequency beside it.
             return s.forces[0].magnitude == 5000 && s.forces[0].angle_deg == 720 &&
                    s.forces[0].frequency_hz == 50;
         }},
        {"Fluid", 9, R"({"density":0,"drag":80})",
         [&](const Scene& s) { return s.fluids[0].density == 0.05 && s.fluids[0].drag == 50; }},
        {"Rod", 10, R"({"length":1})", [&](const Scene& s) { return s == base; }},
        {"Body", 2, R"([1,2])", [&](const Scene& s) { return s == base; }},
    };
    // A new host for each row lets the undo depth be checked as exactly one. A patch that changes
    // nothing still adds its step, as the rod's length and the array in place of an object show.
    for (const auto& c : cases) {
        PageHost host(workshop());
        select(host, c.kind, c.id);
        host.ok("update_selected_cmd", fmt::format(R"({{"patch":{}}})", c.patch));
        EXPECT_TRUE(host.peek([&](StudioState& s) { return c.holds(s.doc.scene); }))
            << c.kind << " " << c.patch;
        EXPECT_EQ(undo_depth(host), 1u) << c.patch;
        // The edit goes into the baseline too, so a reset would keep it and only an undo takes it
        // back.
        EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.baseline == s.doc.scene; }));
        host.ok("undo_cmd");
        EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == base; })) << c.patch;
    }
    // With nothing selected the patch is accepted, has no effect and adds no undo step.
    PageHost nothing(workshop());
    nothing.ok("update_selected_cmd", R"({"patch":{"mass":3}})");
    EXPECT_EQ(undo_depth(nothing), 0u);
}

// Deleting the crate takes its spring, force and rod along, while pin 7 on the wheel stays.
// Deleting the pin leaves the motor as it was: target_pin_id still holds 7, although no pin has
// that id any more.
TEST(StudioEditing, DeletionCascadesByKind) {
    struct Case {
        const char* kind;
        uint64_t id;
        std::function<bool(const Scene&)> holds;
    };
    const Case cases[] = {
        {"Body", 2,
         [](const Scene& s) {
             return !find_body(s, 2) && s.springs.empty() && s.forces.empty() && s.rods.empty() &&
                    s.pins.size() == 1;
         }},
        {"Pin", 7,
         [](const Scene& s) { return s.pins.empty() && s.electric_devices[0].target_pin_id == 7u; }},
        {"Spring", 6, [](const Scene& s) { return s.springs.empty() && s.bodies.size() == 5; }},
        {"Fluid", 9, [](const Scene& s) { return s.fluids.empty(); }},
        {"Force", 8, [](const Scene& s) { return s.forces.empty(); }},
        {"Rod", 10, [](const Scene& s) { return s.rods.empty(); }},
        {"ElectricDevice", 11, [](const Scene& s) { return s.electric_devices.empty(); }},
    };
    for (const auto& c : cases) {
        PageHost host(workshop());
        select(host, c.kind, c.id);
        auto snap = host.ok("delete_selected_cmd");
        EXPECT_TRUE(snap["selection"].is_null());
        EXPECT_TRUE(host.peek([&](StudioState& s) { return c.holds(s.doc.scene); })) << c.kind << " " << c.id;
        host.ok("undo_cmd");
        // workshop() gives an equal scene with equal ids on every call, so a new one serves as the
        // expected value.
        EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.scene == workshop(); })) << c.kind;
    }

    // A circuit box: devices fed from it lose their source.
    Scene powered = workshop();
    // Here the references are cleared: the device loses both the circuit id and the port, where a
    // deleted pin leaves its id behind in the motor.
    CircuitModule box;
    box.id = take_id(powered);
    powered.circuits.push_back(box);
    powered.electric_devices[0].source_circuit_id = box.id;
    powered.electric_devices[0].source_port_id = 3;
    PageHost host(powered);
    select(host, "Circuit", box.id);
    host.ok("delete_selected_cmd");
    EXPECT_TRUE(host.peek([](StudioState& s) {
        return s.doc.scene.circuits.empty() && !s.doc.scene.electric_devices[0].source_circuit_id &&
               !s.doc.scene.electric_devices[0].source_port_id;
    }));
    PageHost none(workshop());
    none.ok("delete_selected_cmd");
    EXPECT_EQ(undo_depth(none), 0u);
}

// With a spring selected the command succeeds but does nothing, and it adds no undo step. The copy
// of a body goes to the end of the list and becomes the selection.
TEST(StudioEditing, DuplicateCopiesBodiesOnly) {
    PageHost host(workshop());
    select(host, "Spring", 6);
    host.ok("duplicate_selected_cmd");
    EXPECT_EQ(undo_depth(host), 0u);
    select(host, "Body", 2);
    auto snap = host.ok("duplicate_selected_cmd");
    ASSERT_EQ(snap["bodies"].size(), 6u);
    const Json& copy = snap["bodies"][5];
    EXPECT_EQ(copy["label"], "Crate copy");
    // The workshop uses the ids up to 11, so the copy gets 12.
    EXPECT_EQ(copy["id"], 12);
    // The copy is shifted by (0.6, 0.4) from the crate at (0, 3). The tolerance allows for
    // rounding in the sums.
    EXPECT_NEAR(copy["pos"][0].get<double>(), 0.6, 1e-12);
    EXPECT_NEAR(copy["pos"][1].get<double>(), 3.4, 1e-12);
    EXPECT_EQ(snap["selection"], Json({{"kind", "Body"}, {"id", 12}}));
}

// One host runs through the whole test, because each call builds on the pin left by the one
// before. The mode motor adds a driven axle to the pulley and selects it, so the
// update_selected_cmd calls in between patch that axle.
TEST(StudioEditing, PulleyQuickDrive) {
    PageHost host(workshop());
    auto snap = host.ok("pulley_quick_drive_cmd", R"({"id":5,"mode":"motor"})");
    const Json& pulley = snap["bodies"][4];
    EXPECT_FALSE(pulley["is_static"].get<bool>());
    // The first pin is the wheel's from the workshop; the new axle comes after it at index 1.
    ASSERT_EQ(snap["pins"].size(), 2u);
    const Json& axle = snap["pins"][1];
    EXPECT_TRUE(axle["motor_enabled"].get<bool>());
    EXPECT_EQ(axle["motor_speed"], 3.0);
    EXPECT_EQ(axle["max_motor_torque"], 40.0);  // a new axle brings 40, which is kept
    EXPECT_EQ(snap["selection"]["kind"], "Pin");
    EXPECT_EQ(snap["selection"]["id"], axle["id"]);
    // A stopped or weak motor gets the quick-drive settings; a running one keeps its own.
    host.ok("update_selected_cmd", R"({"patch":{"motor_speed":0.0005,"max_motor_torque":5}})");
    // A speed of 0.0005 counts as stopped and becomes 3. A torque of 5 counts as weak and becomes
    // 80, although the 40 of a new axle was left alone. The call finds the axle already there and
    // adds no second one.
    snap = host.ok("pulley_quick_drive_cmd", R"({"id":5,"mode":"motor"})");
    EXPECT_EQ(snap["pins"][1]["motor_speed"], 3.0);
    EXPECT_EQ(snap["pins"][1]["max_motor_torque"], 80.0);
    host.ok("update_selected_cmd", R"({"patch":{"motor_speed":-7,"max_motor_torque":200}})");
    // A motor running backwards is still running, so -7 stays, and so does the torque of 200.
    snap = host.ok("pulley_quick_drive_cmd", R"({"id":5,"mode":"motor"})");
    EXPECT_EQ(snap["pins"].size(), 2u);
    EXPECT_EQ(snap["pins"][1]["motor_speed"], -7.0);
    EXPECT_EQ(snap["pins"][1]["max_motor_torque"], 200.0);

    // The mode is compared by exact case: Motor is not motor, so this call adds a belt connector
    // instead. It takes the pulley's centre and radius and becomes the selection.
    snap = host.ok("pulley_quick_drive_cmd", R"({"id":5,"mode":"Motor"})");
    ASSERT_EQ(snap["belt_connectors"].size(), 1u);
    EXPECT_EQ(snap["belt_connectors"][0]["label"], "B1");
    EXPECT_EQ(point_of(snap["belt_connectors"][0]["pos"]), (Vec2{0, 8}));
    EXPECT_EQ(snap["belt_connectors"][0]["radius"], 0.4);
    EXPECT_EQ(snap["selection"]["kind"], "BeltConnector");

    // Measured here because the calls above have already added steps; only the difference matters.
    const size_t depth = undo_depth(host);
    const Scene before = host.peek([](StudioState& s) { return s.doc.scene; });
    host.ok("pulley_quick_drive_cmd", R"({"id":2,"mode":"motor"})");  // a box: only the undo step
    EXPECT_EQ(undo_depth(host), depth + 1);
    EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == before; }));
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// The ball that a click with the Ball tool makes at (6, 6), selected; its id.
uint64_t draw_ball(PageHost& host) {
    // Creating a shape selects it, which is how the new id can be read from the reply. The command
    // also adds the undo step that the callers take back with undo_cmd.
    auto snap =
        host.ok("create_shape_cmd", R"({"kind":"circle","x0":6,"y0":6,"x1":6,"y1":6,"pts":[],"options":{}})");
    return snap["selection"]["id"].get<uint64_t>();
}

// Undo, redo, a reset and a load leave no selection of an item that the scene no longer has; one that
// is still there stays selected.
TEST(StudioEditing, ASelectionFollowsTheSceneThroughUndoAndRedo) {
    PageHost host(workshop());
    const uint64_t ball = draw_ball(host);
    auto snap = host.ok("undo_cmd");
    EXPECT_TRUE(snap["selection"].is_null()) << snap["selection"].dump();
    // The redo brings the ball back but not its selection, so the id has to be looked up in the
    // list of bodies.
    snap = host.ok("redo_cmd");
    EXPECT_TRUE(snap["selection"].is_null());
    EXPECT_EQ(snap["bodies"].back()["id"], ball);

    // The crate is there before and after its edit is undone: it stays selected.
    select(host, "Body", 2);
    host.ok("update_selected_cmd", R"({"patch":{"mass":3}})");
    EXPECT_EQ(host.ok("undo_cmd")["selection"], Json({{"kind", "Body"}, {"id", 2}}));
    EXPECT_EQ(host.ok("redo_cmd")["selection"], Json({{"kind", "Body"}, {"id", 2}}));

    // A spring made, selected, then undone; and a box whose deletion is redone.
    host.ok("create_link_cmd", R"({"kind":"Spring","x0":20,"y0":20,"x1":22,"y1":20,"pts":[]})");
    EXPECT_TRUE(host.ok("undo_cmd")["selection"].is_null());
    select(host, "Body", 2);
    host.ok("delete_selected_cmd");
    host.ok("undo_cmd");
    // Selects the crate again by hand, so that redoing its deletion has a selection to drop.
    select(host, "Body", 2);
    EXPECT_TRUE(host.ok("redo_cmd")["selection"].is_null());

    select(host, "Fluid", 9);
    EXPECT_TRUE(host.ok("load_preset_cmd", R"({"slug":"atwood"})")["selection"].is_null());
}

// An edit of an item that is gone is refused with its message: the scene, the undo stack and the redo
// stack stay as they were, so the undone ball can still be redone.
TEST(StudioEditing, AnEditOfAMissingItemIsRefusedAndKeepsTheHistory) {
    // The texts are owned strings because several are formatted at run time with the ball's id.
    struct Case {
        const char* command;
        std::string args;
        std::string message;
    };
    // A spare host that tells the ball's id in advance. Each round below draws the ball in an
    // equal scene and gets the same id, so the texts formatted here fit them all.
    PageHost probe(workshop());
    const uint64_t ball = draw_ball(probe);
    const std::string gone =
        fmt::format("The selected body (#{}) no longer exists: nothing was changed", ball);
    // The empty patch fails like the full one, so the target is looked for whatever the patch
    // holds. Both move rows ask for an undo step, which would show in the depth below if it were
    // saved before the refusal.
    const Case cases[] = {
        {"update_selected_cmd", R"({"patch":{"mass":3}})", gone},
        {"update_selected_cmd", R"({"patch":{}})", gone},
        {"delete_selected_cmd", "{}", gone},
        {"duplicate_selected_cmd", "{}", gone},
        {"move_body_cmd", fmt::format(R"({{"id":{},"x":1,"y":1,"commitUndo":true}})", ball),
         fmt::format("No body with id {}: nothing was moved", ball)},
        {"move_fluid_cmd", R"({"id":404,"x":1,"y":1,"commitUndo":true})",
         "No liquid tank with id 404: nothing was moved"},
        {"pulley_quick_drive_cmd", fmt::format(R"({{"id":{},"mode":"motor"}})", ball),
         fmt::format("No body with id {}: nothing was changed", ball)},
    };
    for (const auto& c : cases) {
        PageHost host(workshop());
        // Drawing the ball and undoing it leaves one step to redo and none to undo. A stray undo
        // step would then show up in the depth, and a lost redo in the last check.
        draw_ball(host);
        host.ok("undo_cmd");
        // The page never selects it again, but any caller may: the command layer refuses it for all.
        select(host, "Body", ball);
        const Scene before = host.peek([](StudioState& s) { return s.doc.scene; });
        EXPECT_EQ(host.fails(c.command, c.args), c.message) << c.command;
        EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == before; })) << c.command;
        EXPECT_EQ(undo_depth(host), 0u) << c.command;
        auto snap = host.ok("redo_cmd");
        EXPECT_EQ(snap["bodies"].back()["id"], ball) << c.command << ": the ball can no longer be redone";
    }

    // Each kind names itself.
    PageHost host(workshop());
    // Removes the spring directly in the state, without a command, so no undo step is made and the
    // depth is still 0 at the end.
    host.peek([](StudioState& s) {
        s.doc.scene.springs.clear();
        return 0;
    });
    select(host, "Spring", 6);
    EXPECT_EQ(host.fails("update_selected_cmd", R"({"patch":{"k":5}})"),
              "The selected spring (#6) no longer exists: nothing was changed");
    EXPECT_EQ(host.fails("delete_selected_cmd"),
              "The selected spring (#6) no longer exists: nothing was changed");
    // No item ever had the id 77. The message is the same as for a deleted one, since the check
    // only finds that nothing has the id now.
    select(host, "Fluid", 77);
    EXPECT_EQ(host.fails("delete_selected_cmd"),
              "The selected liquid tank (#77) no longer exists: nothing was changed");
    EXPECT_EQ(undo_depth(host), 0u);
}

}  // namespace
}  // namespace kinora
