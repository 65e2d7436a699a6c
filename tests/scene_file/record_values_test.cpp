/*
 * Converts single records of the shared sample scene to JSON values and compares their compact
 * text with literals, so a changed key, number form or anchor layout shows up as a text
 * difference. A second test spoils one number of a record and looks at how the value built from it
 * changes. The input comes from every_record_scene, so a number edited there must be edited in the
 * literals here too.
 */
#include "scene_file/record_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sample_scene.h"

namespace kinora {
namespace {

TEST(RecordValues, MembersSortedWithFileForms) {
    const Scene s = testing_scene::every_record_scene();
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {world_settings_to_value(s.settings),
         R"({"air_drag":0.05,"default_density":2.5,"gravity":9.81,"solver_iters":8,"substeps":40})"},
        {spring_to_value(s.springs[0]),
         R"({"a":{"World":{"x":2.0,"y":3.5}},"b":{"Body":{"body_id":2,"local":{"x":0.0,"y":0.25}}},)"
         R"("color":[200,100,0],"damping":0.3,"id":9,"k":120.0,"label":"Spring","rest_length":1.5,"tension_only":true})"},
        {cable_to_value(s.cables[1]),
         R"({"a":{"World":{"x":0.0,"y":1.0}},"b":{"World":{"x":1.0,"y":1.0}},"color":[1,1,1],"id":11,)"
         R"("label":"Bare cable","length":1.0,"pulleys":[]})"},
        {rod_to_value(s.rods[0]),
         R"({"a":{"Body":{"body_id":2,"local":{"x":0.0,"y":0.0}}},"b":{"World":{"x":1.0,"y":4.0}},"color":[5,6,7],)"
         R"("id":15,"label":"Rod","length":2.0})"},
        {pin_joint_to_value(s.pins[0]),
         R"({"a":{"Body":{"body_id":7,"local":{"x":0.0,"y":0.0}}},"b":{"World":{"x":2.0,"y":0.4}},"id":16,)"
         R"("label":"Pin","max_motor_torque":50.0,"motor_enabled":true,"motor_speed":-3.0})"},
        {applied_force_to_value(s.forces[0]),
         R"({"angle_deg":30.0,"body_id":2,"color":[255,0,0],"enabled":false,"frequency_hz":0.5,"id":17,)"
         R"("label":"Push","local_frame":true,"local_point":{"x":0.1,"y":0.0},"magnitude":10.0,"phase_deg":90.0})"},
        {fluid_zone_to_value(s.fluids[0]),
         R"({"color":[30,144,255],"density":2.5,"drag":0.8,"height":2.0,"id":18,"label":"Tank",)"
         R"("pos":{"x":0.0,"y":-2.0},"width":6.0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_to_compact_text(c.value), c.text);
    // Integers stay unsigned numbers, floats stay floats.
    const Json spring = spring_to_value(s.springs[0]);
    // A signed 9 and an unsigned 9 print the same digits, so the text comparison above cannot tell
    // which of the two the value holds.
    EXPECT_TRUE(spring["id"].is_number_unsigned());
    EXPECT_TRUE(spring["k"].is_number_float());
    EXPECT_TRUE(spring["color"][0].is_number_unsigned());
}

TEST(RecordValues, NonFiniteBecomesNull) {
    AppliedForce f = testing_scene::every_record_scene().forces[0];
    const Json before = applied_force_to_value(f);
    f.magnitude = std::nan("");
    Json after = applied_force_to_value(f);
    EXPECT_TRUE(after["magnitude"].is_null());
    // With the old number put back, the two values are equal only if the null was the sole
    // difference, so the NaN must not have disturbed a neighbouring member.
    after["magnitude"] = before["magnitude"];
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace kinora
