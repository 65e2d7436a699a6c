/*
 * Checks the tools that add constraints, forces and fluids and the one that removes objects,
 * through the JSON reply and the session's scene after each call. Every test starts from
 * cart_session, where the ground has id 1 and the cart id 2, so the next object gets id 3. Each
 * successful call uses up an id and can move the number in a default label, so inserting a call in
 * the middle of a test changes later expectations. The error tables also pin which check comes
 * first, and the removal tests follow how edits reach the reset snapshot before and after a step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tool_call.h"

namespace kinora {
namespace {

using test::call_error;
using test::call_ok;

// Ground (id 1) and a dynamic box "cart" (id 2) at (0, 2).
McpSession cart_session() {
    McpSession session = new_mcp_session(blank_scene());
    // No position is passed, so the cart's place is the tool's default; the anchors and lengths
    // expected below rely on it.
    call_ok(session, "add_body", R"({"kind":"box","label":"cart"})");
    return session;
}

TEST(AddConstraint, SpringDefaultsAndClamps) {
    McpSession session = cart_session();
    // The anchors are 0.02 apart, less than the shortest rest length of 0.05, so the measured
    // default is raised to that limit. The piece has no outer braces: the loop puts `kind` before
    // it and `extra`, with its own leading comma, after it.
    const char* near = R"("a":{"x":0,"y":5},"b":{"x":0.02,"y":5})";
    struct Row {
        std::string extra;
        const char* member;
        double value;
    };
    // Each row reads one member of the reply. Stiffness is 50 when left out and is held between
    // 0.1 and 10000; negative damping becomes 0.
    const Row rows[] = {
        {"", "rest_length", 0.05},
        {R"(,"rest_length":0)", "rest_length", 0.05},
        {"", "k", 50.0},
        {R"(,"k":0)", "k", 0.1},
        {R"(,"k":1e6)", "k", 10000.0},
        {R"(,"damping":-5)", "damping", 0.0},
    };
    for (const Row& row : rows) {
        const Json r =
            call_ok(session, "add_constraint", std::string(R"({"kind":"SPRING",)") + near + row.extra + "}");
        EXPECT_EQ(r["spring"][row.member], row.value) << row.extra;
    }
    const Json r = call_ok(session, "add_constraint",
                           R"({"kind":"spring","a":{"body_label":"cart","local_y":0.5},)"
                           R"("b":{"x":3,"y":6.5}})");
    // The cart's centre at y = 2 plus `local_y` 0.5 gives 2.5, so the differences are 3 and 4 and
    // the length is 5.
    EXPECT_EQ(r["spring"]["rest_length"], 5.0);  // from (0, 2.5) to (3, 6.5)
    // The six rows above each added a spring, so this is the seventh; a new row changes the label.
    EXPECT_EQ(r["spring"]["label"], "S7");
    // The label has been resolved to the body's id, and the `local_x` that was left out is 0.
    EXPECT_EQ(json_to_compact_text(r["spring"]["a"]), R"({"Body":{"body_id":2,"local":{"x":0.0,"y":0.5}}})");
    EXPECT_EQ(json_to_compact_text(r["spring"]["color"]), "[16,185,129]");
}

TEST(AddConstraint, PinsAndMotors) {
    McpSession session = cart_session();
    const char* ends = R"("a":{"body_id":2},"b":{"x":0,"y":2})";
    // `motor`, `hinge` and `pin` all reply with a `pin`; of the three, only `motor` turns the
    // drive on by itself.
    Json r = call_ok(session, "add_constraint", std::string(R"({"kind":"motor",)") + ends + "}");
    EXPECT_EQ(r["pin"]["motor_enabled"], true);
    EXPECT_EQ(r["pin"]["motor_speed"], 3.0);
    EXPECT_EQ(r["pin"]["max_motor_torque"], 40.0);
    EXPECT_EQ(r["pin"]["label"], "H1");
    r = call_ok(session, "add_constraint",
                std::string(R"({"kind":"hinge","motor_speed":80,"label":"",)") + ends + "}");
    // Giving a speed does not enable the motor. The speed is stored all the same, limited to 50 in
    // either direction, and an empty label is kept, not replaced by a numbered one.
    EXPECT_EQ(r["pin"]["motor_enabled"], false);
    EXPECT_EQ(r["pin"]["motor_speed"], 50.0);
    EXPECT_EQ(r["pin"]["label"], "");
    r = call_ok(session, "add_constraint", std::string(R"({"kind":"pin","motor_speed":-80,)") + ends + "}");
    EXPECT_EQ(r["pin"]["motor_speed"], -50.0);
}

TEST(AddConstraint, ErrorOrderAndNothingAdded) {
    McpSession session = cart_session();
    // The order of the checks shows in rows with two mistakes: the unknown kind 'chain' is
    // reported only when both anchors are present. A `k` of the wrong type is an error and does
    // not fall back to the default.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"a":{"x":0,"y":0},"b":{"x":1,"y":0}})", "Missing required string `kind`"},
        {R"({"kind":"chain","a":{"x":0,"y":0}})", "Missing anchor `b`"},
        {R"({"kind":"chain","b":{"x":0,"y":0}})", "Missing anchor `a`"},
        {R"({"kind":"chain","a":{"x":0,"y":0},"b":{"x":1,"y":0}})",
         "Unknown constraint kind 'chain'. Expected spring, cable, rod, or pin."},
        {R"({"kind":"rod","a":{"body_id":99},"b":{"x":1,"y":0}})", "Anchor body_id 99 not found"},
        {R"({"kind":"cable","a":{"x":0,"y":0},"b":{"x":1,"y":0},"pulleys":[{"body_id":7}]})",
         "Pulley body_id 7 not found"},
        {R"({"kind":"cable","a":{"x":0,"y":0},"b":{"x":1,"y":0},"pulleys":[{"side":1}]})",
         "Missing required integer `body_id`"},
        {R"({"kind":"spring","a":{"x":0,"y":0},"b":{"x":1,"y":0},"k":"stiff"})",
         "`k` must be a finite number"},
    };
    const Scene before = session.scene;
    for (const auto& [args, message] : rows) {
        // The lists are compared after every row, so a constraint left behind by a failed call is
        // tied to the arguments that caused it.
        EXPECT_EQ(call_error(session, "add_constraint", args), message) << args;
        EXPECT_EQ(session.scene.springs, before.springs);
        EXPECT_EQ(session.scene.cables, before.cables);
        EXPECT_EQ(session.scene.rods, before.rods);
    }
}

TEST(AddConstraint, CableLengthFollowsItsPathOverPulleys) {
    McpSession session = cart_session();
    // A pulley of radius 0.5 at (0, 5) with the cable from (-0.5, 2) up over it and down to (0.5, 2):
    // two straight runs of 3 m and half the rim, π × 0.5.
    call_ok(session, "add_body", R"({"kind":"pulley","x":0,"y":5,"radius":0.5})");
    const std::string ends = R"("a":{"x":-0.5,"y":2},"b":{"x":0.5,"y":2})";
    // Without a side the wrap is -1, over the top from left to right; +1 goes over the top the other way.
    Json r =
        call_ok(session, "add_constraint", R"({"kind":"cable",)" + ends + R"(,"pulleys":[{"body_id":3}]})");
    // The expected length is about 7.571; a tolerance is used because the path is computed in
    // floating point.
    EXPECT_NEAR(r["cable"]["length"].get<double>(), 6.0 + M_PI * 0.5, 1e-6);
    EXPECT_EQ(r["cable"]["pulleys"][0]["side"], -1.0);
    // The ends are swapped, so the same path now needs the other wrap. A `side` of 0 counts as +1,
    // and a negative `length` is ignored in favour of the measured path, which gives the same
    // 7.571.
    r = call_ok(session, "add_constraint",
                R"({"kind":"cable","a":{"x":0.5,"y":2},"b":{"x":-0.5,"y":2},)"
                R"("length":-2,"pulleys":[{"body_id":3,"side":0}]})");
    EXPECT_EQ(r["cable"]["pulleys"][0]["side"], 1.0);
    EXPECT_NEAR(r["cable"]["length"].get<double>(), 6.0 + M_PI * 0.5, 1e-6);
    r = call_ok(session, "add_constraint",
                R"({"kind":"cable",)" + ends + R"(,"length":0.01,"pulleys":"none"})");
    // A positive length is taken as given, even though the ends are 1 m apart. `pulleys` that is
    // not a list counts as no pulleys.
    EXPECT_EQ(r["cable"]["length"], 0.01);
    EXPECT_EQ(r["cable"]["pulleys"].size(), 0u);
    // Looks at the first cable added, whose pulley was given without an `enabled` value.
    EXPECT_TRUE(session.scene.cables[0].pulleys[0].enabled);
}

TEST(AddForce, DefaultsAndErrors) {
    McpSession session = cart_session();
    Json r = call_ok(session, "add_force", R"({"body_label":"cart","magnitude":-3})");
    // Comparing the whole text pins every default at once, and a new member in the reply would
    // fail here too. The negative magnitude is kept as it is, not clamped.
    EXPECT_EQ(
        json_to_compact_text(r["force"]),
        R"({"angle_deg":0.0,"body_id":2,"color":[236,72,153],"enabled":true,"frequency_hz":0.0,"id":3,)"
        R"("label":"F1","local_frame":false,"local_point":{"x":0.0,"y":0.0},"magnitude":-3.0,"phase_deg":0.0})");
    r = call_ok(session, "add_force", R"({"body_id":2,"magnitude":1,"frequency_hz":-2,"enabled":false})");
    EXPECT_EQ(r["force"]["frequency_hz"], 0.0);
    EXPECT_EQ(r["force"]["enabled"], false);
    // The body is looked up before the magnitude is checked: id 9 below has no magnitude either,
    // yet the message is about the body.
    EXPECT_EQ(call_error(session, "add_force", R"({"body_id":2})"), "Missing `magnitude` (Newtons)");
    EXPECT_EQ(call_error(session, "add_force", R"({"magnitude":1})"), "Provide `body_id` or `body_label`");
    EXPECT_EQ(call_error(session, "add_force", R"({"body_id":9})"), "No body with id 9");
    // Only the two successful calls count; the three errors added nothing.
    EXPECT_EQ(session.scene.forces.size(), 2u);
}

TEST(AddFluid, DefaultsAndClamps) {
    McpSession session = cart_session();
    Json r = call_ok(session, "add_fluid");
    EXPECT_EQ(json_to_compact_text(r["fluid"]),
              R"({"color":[38,152,224],"density":2.5,"drag":1.8,"height":4.0,"id":3,"label":"Water 1",)"
              R"("pos":{"x":0.0,"y":2.0},"width":6.0})");
    // Each number lies outside its range and lands on the nearest limit: width 500 becomes 100,
    // height 0 becomes 0.2, density 0 becomes 0.05 and drag 99 becomes 50.
    r = call_ok(session, "add_fluid", R"({"width":500,"height":0,"density":0,"drag":99,"label":""})");
    EXPECT_EQ(r["fluid"]["width"], 100.0);
    EXPECT_EQ(r["fluid"]["height"], 0.2);
    EXPECT_EQ(r["fluid"]["density"], 0.05);
    EXPECT_EQ(r["fluid"]["drag"], 50.0);
    EXPECT_EQ(r["fluid"]["label"], "");
}

TEST(RemoveObject, BodiesCascadeOthersByIdOnly) {
    McpSession session = cart_session();
    call_ok(session, "add_constraint", R"({"kind":"spring","a":{"body_id":2},"b":{"x":0,"y":6}})");  // id 3
    call_ok(session, "add_force", R"({"body_id":2,"magnitude":5})");                                 // id 4
    call_ok(session, "add_fluid");                                                                   // id 5
    // An id has to be written as an integer, so 3.0 is treated as missing. The search stays within
    // the named kind: 4 exists but is a force, and 3 is a spring, not a rod.
    const std::pair<const char*, const char*> errors[] = {
        {R"({"kind":"spring","id":3.0})", "Missing required integer `id`"},
        {R"({"kind":"spring","id":4})", "Spring 4 not found"},
        {R"({"kind":"rod","id":3})", "Rod 3 not found"},
        {R"({"kind":"tank","id":5})",
         "Unknown kind 'tank'. Expected body, spring, cable, rod, pin, force, or fluid."},
        {R"({"kind":"body","label":"zz"})", "No body matching label 'zz'"},
        {R"({"id":3})", "Missing required string `kind`"},
    };
    for (const auto& [args, message] : errors)
        EXPECT_EQ(call_error(session, "remove_object", args), message) << args;

    Json r = call_ok(session, "remove_object", R"({"kind":"FLUID","id":5})");
    // The kind comes back in lower case whatever the request used. The body's label is matched
    // without regard to case too, as CART finds "cart" below.
    EXPECT_EQ(json_to_compact_text(r), R"({"removed":{"id":5,"kind":"fluid"}})");
    r = call_ok(session, "remove_object", R"({"kind":"body","label":"CART"})");
    EXPECT_EQ(r["removed"]["id"], 2u);
    // The spring held the cart at one end only, the other being a fixed point; one lost anchor is
    // enough to remove it.
    EXPECT_TRUE(session.scene.springs.empty());
    EXPECT_TRUE(session.scene.forces.empty());
    EXPECT_EQ(session.reset_snapshot, session.scene);  // at time 0 the snapshot follows
}

TEST(RemoveObject, AfterStepsTheSnapshotKeepsTheStart) {
    McpSession session = cart_session();
    // Once time has moved past 0, edits change the live scene alone, so the removal below leaves
    // the cart in the snapshot.
    call_ok(session, "step_simulation", R"({"duration":0.1})");
    call_ok(session, "remove_object", R"({"kind":"body","id":2})");
    EXPECT_EQ(session.scene.bodies.size(), 1u);
    EXPECT_EQ(session.reset_snapshot.bodies.size(), 2u);
    call_ok(session, "reset_simulation");
    // The reset restores the ground and the cart from the snapshot, undoing the removal.
    EXPECT_EQ(session.scene.bodies.size(), 2u);
}

}  // namespace
}  // namespace kinora
