/*
 * Drives the add_body and update_body tools with JSON arguments, as a client would, and checks the
 * reply and, where the reply does not tell enough, the scene held by the session. Each test starts
 * from a blank scene that already contains a static ground, and its calls build on one another
 * within that session, so their order matters for labels, counts and the default density. Sizes
 * and coefficients beyond their range are mostly pulled back to the nearest limit, while wrong
 * types, unknown names and non-positive masses or densities are errors that must leave the scene
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/geometry.h"
#include "tool_call.h"

namespace kinora {
namespace {

using test::call_error;
using test::call_ok;

// The ground is body 1, which is why the first added body is number 2 in its default label and the
// body count is then 2.
McpSession blank_session() { return new_mcp_session(blank_scene()); }

// Returns a reference into the session's scene, so read it straight after the call that added the
// body and do not hold it across another add.
const Body& last_body(const McpSession& session) { return session.scene.bodies.back(); }

// The rows cover three things: kind names matched without regard to case and with synonyms
// (platform, ball, incline, tire, gear), the default sizes, and the limits. A width of 500 becomes
// 100 and a height of 0.001 becomes 0.05; teeth stay within 4 to 64. An argument the shape has no
// use for, such as the radius of a box, is ignored.
TEST(AddBody, DefaultsPerKind) {
    struct Row {
        const char* args;
        const char* shape;  // compact scene-file form
        const char* label;
        bool is_static;
    };
    const Row rows[] = {
        {R"({"kind":"Box"})", R"({"Box":{"height":1.0,"width":1.0}})", "m2", false},
        {R"({"kind":"platform"})", R"({"Box":{"height":0.5,"width":4.0}})", "Wall2", true},
        {R"({"kind":"ball"})", R"({"Circle":{"radius":0.45}})", "Ball2", false},
        {R"({"kind":"incline","flip":true})", R"({"Ramp":{"base":6.0,"flip":true,"height":3.5}})", "Ramp2",
         true},
        {R"({"kind":"pulley"})", R"({"Pulley":{"radius":0.45}})", "P2", true},
        {R"({"kind":"tire"})", R"({"Wheel":{"grip":1.0,"radius":0.45}})", "W2", false},
        {R"({"kind":"gear"})", R"({"Cogwheel":{"radius":1.0,"teeth":12,"tooth_depth":0.3}})", "G2", false},
        {R"({"kind":"box","width":500,"height":0.001,"radius":3})",
         R"({"Box":{"height":0.05,"width":100.0}})", "m2", false},
        {R"({"kind":"gear","teeth":100,"radius":0.1})",
         R"({"Cogwheel":{"radius":0.15,"teeth":64,"tooth_depth":0.009}})", "G2", false},  // 0.06 r
        {R"({"kind":"gear","teeth":2,"tooth_depth":5})",
         R"({"Cogwheel":{"radius":1.0,"teeth":4,"tooth_depth":0.65}})", "G2", false},
        {R"({"kind":"gear","teeth":12.0})", R"({"Cogwheel":{"radius":1.0,"teeth":12,"tooth_depth":0.3}})",
         "G2", false},
        {R"({"kind":"wheel","grip":9,"radius":20})", R"({"Wheel":{"grip":2.5,"radius":10.0}})", "W2", false},
    };
    for (const Row& row : rows) {
        McpSession session = blank_session();
        const Json r = call_ok(session, "add_body", row.args);
        EXPECT_EQ(json_to_compact_text(r["body"]["shape"]), row.shape) << row.args;
        EXPECT_EQ(r["body"]["label"], row.label) << row.args;
        EXPECT_EQ(r["body"]["is_static"], row.is_static) << row.args;
        EXPECT_EQ(json_to_compact_text(r["body"]["pos"]), "[0.0,2.0]") << row.args;
        // Only the reply of update_body carries the force report.
        EXPECT_FALSE(r["body"].contains("forces_n")) << row.args;
        EXPECT_EQ(session.scene.bodies.size(), 2u);
    }
}

TEST(AddBody, MassFromDensityMaterialOrMass) {
    McpSession session = blank_session();
    // Area 1 × default density 2.0.
    EXPECT_EQ(call_ok(session, "add_body", R"({"kind":"box"})")["body"]["mass"], 2.0);
    // A wall keeps the constructor's mass unless it is made dynamic.
    EXPECT_EQ(call_ok(session, "add_body", R"({"kind":"wall"})")["body"]["mass"], 2.0);
    // The new default density stays in force for the rest of this session. The dynamic wall below
    // therefore weighs 4.0 * 0.5 * 3 = 6.0.
    call_ok(session, "set_world_settings", R"({"default_density":3})");
    EXPECT_EQ(call_ok(session, "add_body", R"({"kind":"wall","is_static":false})")["body"]["mass"], 6.0);
    // Static with a material: the material's coefficients, the constructor's colour and mass.
    Json r = call_ok(session, "add_body", R"({"kind":"box","is_static":true,"material":"steel"})");
    EXPECT_EQ(r["body"]["mu_s"], 0.18);
    EXPECT_EQ(r["body"]["restitution"], 0.85);
    EXPECT_EQ(r["body"]["mass"], 2.0);
    EXPECT_EQ(last_body(session).color, (Color{56, 152, 208}));
    // The material name is trimmed and matched in any case. A disc of radius 1 has area pi, so
    // wood has a density of 1.25; the tolerance allows for rounding in the reply.
    r = call_ok(session, "add_body", R"({"kind":"ball","radius":1,"material":" Wood "})");
    EXPECT_NEAR(r["body"]["mass"].get<double>(), 1.25 * M_PI, 1e-4);
    // Width 2 times the default height 1.0 times density 4 gives 8.0.
    r = call_ok(session, "add_body", R"({"kind":"box","material":"wood","density":4,"width":2})");
    EXPECT_EQ(r["body"]["mass"], 8.0);  // the density after the material
    // An explicit mass beats the density, which would give 4.0, and is then held within 0.01 to
    // 10000.
    EXPECT_EQ(call_ok(session, "add_body", R"({"kind":"box","density":4,"mass":50000})")["body"]["mass"],
              10000.0);
    EXPECT_EQ(call_ok(session, "add_body", R"({"kind":"box","mass":0.001})")["body"]["mass"], 0.01);
    const size_t count = session.scene.bodies.size();
    // Zero and negative values are refused, not raised to the lower limit as the mass of 0.001 was
    // above. The kind, unlike the material, is not trimmed, and a kind of the wrong type is
    // reported as missing.
    for (const auto& [args, message] : std::initializer_list<std::pair<const char*, const char*>>{
             {R"({"kind":"box","density":0})", "`density` must be > 0"},
             {R"({"kind":"box","density":-1})", "`density` must be > 0"},
             {R"({"kind":"box","mass":0})", "`mass` must be > 0"},
             {R"({"kind":"box","material":"granite"})",
              "Unknown material 'granite'. Expected ice, wood, steel, rubber, or concrete."},
             {R"({"kind":" box"})",
              "Unknown body kind ' box'. Expected box, wall, circle, ramp, pulley, cogwheel, wheel, or "
              "polygon."},
             {R"({"kind":7})", "Missing required string `kind`"},
             {R"({"kind":"box","width":"2"})", "`width` must be a finite number"},
             {R"({"kind":"box","mu_s":[1]})", "`mu_s` must be a finite number"},
         }) {
        EXPECT_EQ(call_error(session, "add_body", args), message) << args;
    }
    EXPECT_EQ(session.scene.bodies.size(), count);
}

// The speed is the length of (3, 4), which is 5. Friction and restitution outside their ranges are
// clamped: 9 to 2.5, -1 to 0 and 2 to 1.
TEST(AddBody, MotionFrictionLabelAndFlags) {
    McpSession session = blank_session();
    const Json r =
        call_ok(session, "add_body",
                R"({"kind":"box","label":"  cart ","x":1,"y":-2,"angle_deg":90,"vx":3,"vy":4,"omega":2,)"
                R"("mu_s":9,"mu_k":-1,"restitution":2,"lock_rotation":true,"lock_density":"yes"})");
    const Json& b = r["body"];
    EXPECT_EQ(b["label"], "cart");
    EXPECT_EQ(json_to_compact_text(b["pos"]), "[1.0,-2.0]");
    EXPECT_EQ(b["angle_deg"], 90.0);
    EXPECT_EQ(b["speed"], 5.0);
    EXPECT_EQ(b["omega"], 2.0);
    EXPECT_EQ(b["mu_s"], 2.5);
    EXPECT_EQ(b["mu_k"], 0.0);
    EXPECT_EQ(b["restitution"], 1.0);
    EXPECT_TRUE(last_body(session).lock_rotation);
    // The string "yes" does not count as true, yet it does not fail the call either, unlike a
    // number of the wrong type.
    EXPECT_FALSE(last_body(session).lock_density);
    // A label that is blank after trimming falls back to the default one; this is the third body,
    // hence m3.
    EXPECT_EQ(call_ok(session, "add_body", R"({"kind":"box","label":"   "})")["body"]["label"], "m3");
}

TEST(AddBody, PolygonsFromVerticesAndPresets) {
    McpSession session = blank_session();
    // A vertex may be a pair or an object, even within one list. Without x and y the body is
    // placed at the centroid of its outline.
    Json r = call_ok(session, "add_body", R"({"kind":"polygon","vertices":[[0,0],[2,0],{"x":0,"y":2}]})");
    EXPECT_EQ(json_to_compact_text(r["body"]["pos"]), "[0.6667,0.6667]");  // the centroid (2/3, 2/3)
    EXPECT_EQ(r["body"]["area"], 2.0);
    EXPECT_EQ(r["body"]["label"], "Poly2");
    // Giving x alone drops the centroid for both axes: y takes the usual default of 2.0, not
    // 0.6667.
    r = call_ok(session, "add_body", R"({"kind":"polygon","vertices":[[0,0],[2,0],[0,2]],"x":5})");
    EXPECT_EQ(json_to_compact_text(r["body"]["pos"]), "[5.0,2.0]");
    r = call_ok(session, "add_body", R"({"kind":"polygon","polygon_preset":"STAR","sides":20})");
    EXPECT_EQ(r["body"]["shape"]["Polygon"]["vertices"].size(), 24u);  // 12 points, outer and inner
    r = call_ok(session, "add_body", R"({"kind":"polygon","polygon_preset":"regular","sides":4,"radius":1})");
    EXPECT_NEAR(r["body"]["area"].get<double>(), 2.0, 1e-4);  // a square of circumradius 1
    r = call_ok(session, "add_body", R"({"kind":"polygon","polygon_preset":"l","radius":1})");
    // 1.8 × 1.6 minus the 1.28 × 1.08 notch of a bar 0.52 thick.
    EXPECT_NEAR(r["body"]["area"].get<double>(), 1.8 * 1.6 - 1.28 * 1.08, 1e-4);
    // The huge triangles fail at different stages. Area grows with the square of the size, the
    // centroid's sums with the cube and the moment of inertia with the fourth power. A side of
    // 1e150 still has a finite area near 5e299 but not finite sums, and 1e100 passes both and
    // fails at a moment of order 1e400.
    const std::pair<const char*, const char*> errors[] = {
        {R"({"kind":"polygon"})", "Polygon requires `vertices: [[x, y], ...]` or `polygon_preset`"},
        {R"({"kind":"polygon","polygon_preset":"hexagon"})", "Unknown polygon_preset 'hexagon'"},
        {R"({"kind":"polygon","vertices":[[0,0],[1,1],[2,2]]})",
         "Polygon must have >= 3 non-collinear vertices with non-zero area"},
        {R"({"kind":"polygon","vertices":[[0,0],[1,0,3]]})", "Vertex must be `[x, y]` or `{x, y}`"},
        // Finite vertices whose area, centroid or moment of inertia overflows.
        {R"({"kind":"polygon","vertices":[[0,0],[1e308,0],[0,1e308]]})",
         "Polygon must have >= 3 non-collinear vertices with non-zero area"},
        {R"({"kind":"polygon","vertices":[[-1e308,-1e308],[1e308,-1e308],[1e308,1e308],[-1e308,1e308]]})",
         "Polygon must have >= 3 non-collinear vertices with non-zero area"},
        {R"({"kind":"polygon","vertices":[[0,0],[1e150,0],[0,1e150]]})",
         "Polygon must have >= 3 non-collinear vertices with non-zero area"},
        {R"({"kind":"polygon","vertices":[[0,0],[1e100,0],[0,1e100]]})",
         "Polygon must have >= 3 non-collinear vertices with non-zero area"},
        {R"({"kind":"polygon","vertices":[[1e300,1e300],[1.0000000001e300,1e300],[1e300,1.0000000001e300]]})",
         "Polygon must have >= 3 non-collinear vertices with non-zero area"},
    };
    const size_t bodies = session.scene.bodies.size();
    for (const auto& [args, message] : errors)
        EXPECT_EQ(call_error(session, "add_body", args), message) << args;
    EXPECT_EQ(session.scene.bodies.size(), bodies);
    // Large but sound outlines are kept, and the scene steps on.
    r = call_ok(session, "add_body", R"({"kind":"polygon","vertices":[[0,0],[1e6,0],[0,1e6]],"x":0,"y":3})");
    // Half of 1e6 * 1e6 is 5e11. At the default density of 2.0 the mass would be 1e12, so it is
    // held at the limit of 10000.
    EXPECT_EQ(r["body"]["area"], 5e11);
    EXPECT_EQ(r["body"]["mass"], 10000.0);
    call_ok(session, "step_simulation", R"({"duration":0.05})");
}

// The body is found by label in any case, and new_label is stored with its spaces, unlike a label
// given to add_body. Grip is clamped before the kinetic value is derived from it: 3 becomes 2.5,
// and 2.5 * 0.85 = 2.125.
TEST(UpdateBody, ChangesInOrderAndAnswersWithReport) {
    McpSession session = blank_session();
    call_ok(session, "add_body", R"({"kind":"box","label":"crate"})");
    Json r =
        call_ok(session, "update_body", R"({"label":"CRATE","new_label":"  big crate ","grip":3,"x":4})");
    EXPECT_EQ(r["body"]["label"], "  big crate ");
    EXPECT_EQ(r["body"]["mu_s"], 2.5);
    EXPECT_EQ(r["body"]["mu_k"], 2.125);
    EXPECT_TRUE(r["body"].contains("forces_n"));
    // The ground is static: wood's coefficients, then dynamic, keeping its mass and colour.
    const Body ground = session.scene.bodies[0];
    r = call_ok(session, "update_body", R"({"id":1,"material":"wood","is_static":false})");
    EXPECT_EQ(r["body"]["mu_s"], 0.4);
    EXPECT_EQ(r["body"]["is_static"], false);
    EXPECT_EQ(session.scene.bodies[0].mass, ground.mass);
    EXPECT_EQ(session.scene.bodies[0].color, ground.color);
    EXPECT_EQ(call_error(session, "update_body", "{}"), "Provide `id` or `label`");
    EXPECT_EQ(call_error(session, "update_body", R"({"id":42})"), "No body with id 42");
}

// In both calls valid changes accompany the bad one, x beside y and new_label beside mass.
// Comparing the whole scene with a copy taken beforehand shows that none of them was kept.
TEST(UpdateBody, FailingArgumentLeavesTheBodyAsItWas) {
    McpSession session = blank_session();
    call_ok(session, "add_body", R"({"kind":"box","label":"crate"})");
    const Scene before = session.scene;
    EXPECT_EQ(call_error(session, "update_body", R"({"label":"crate","x":3,"y":"1"})"),
              "`y` must be a finite number");
    EXPECT_EQ(call_error(session, "update_body", R"({"label":"crate","new_label":"x","mass":-2})"),
              "`mass` must be > 0");
    EXPECT_EQ(session.scene, before);
}

}  // namespace
}  // namespace kinora
