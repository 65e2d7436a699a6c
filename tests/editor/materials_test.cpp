/*
 * Checks what apply_material writes into a body from a material's values. Friction and restitution
 * are expected on static and dynamic bodies alike, colour only on dynamic ones. Mass follows the
 * density only for a dynamic body under FromDensity, and Kept leaves it alone. A wheel also takes
 * a grip, which lives inside its shape.
 */
#include "editor/materials.h"

#include <gtest/gtest.h>

#include "model/geometry.h"

namespace kinora {
namespace {

TEST(ApplyMaterial, MassAndColourChangeOnlyOnDynamicBodies) {
    Body box = new_body(1, "b", BoxShape{2.0, 0.5}, {});
    apply_material(box, material_info(Material::Ice), MaterialMass::FromDensity);
    EXPECT_EQ(box.mu_s, 0.0);
    EXPECT_EQ(box.mu_k, 0.0);
    EXPECT_EQ(box.restitution, 0.05);
    EXPECT_EQ(box.color, (Color{125, 211, 252}));
    EXPECT_DOUBLE_EQ(box.mass, 2.3 * 1.0);  // density × area 2 × 0.5

    Body wall = new_body(2, "w", BoxShape{4.0, 0.5}, {});
    wall.is_static = true;
    // Read before the call, since a static body must come out with the colour and the mass that
    // new_body gave it.
    const Color colour = wall.color;
    apply_material(wall, material_info(Material::Steel), MaterialMass::FromDensity);
    EXPECT_EQ(wall.mass, 2.0);
    EXPECT_EQ(wall.color, colour);
    EXPECT_EQ(wall.mu_s, 0.18);
    EXPECT_EQ(wall.mu_k, 0.14);
    EXPECT_EQ(wall.restitution, 0.85);

    Body wheel = new_body(3, "t", WheelShape{0.5, 1.0}, {});
    apply_material(wheel, material_info(Material::Rubber), MaterialMass::FromDensity);
    // std::get throws if the variant holds another shape, so this also checks that the body is
    // still a wheel.
    EXPECT_EQ(std::get<WheelShape>(wheel.shape).grip, 0.85);
}

// The classic window's buttons: the same coefficients and colour, the mass as it was.
TEST(ApplyMaterial, KeptMassLeavesTheMassOfADynamicBody) {
    Body box = new_body(1, "b", BoxShape{2.0, 0.5}, {});
    box.mass = 3.0;
    apply_material(box, material_info(Material::Concrete), MaterialMass::Kept);
    EXPECT_EQ(box.mass, 3.0);
    EXPECT_EQ(box.color, (Color{108, 120, 134}));
    EXPECT_EQ(box.mu_s, 0.65);
    EXPECT_EQ(box.mu_k, 0.55);
    EXPECT_EQ(box.restitution, 0.05);

    Body wheel = new_body(2, "t", WheelShape{0.5, 1.0}, {});
    // Static and Kept together: the grip is still written, while colour and mass are not.
    wheel.is_static = true;
    const Color colour = wheel.color;
    const double mass = wheel.mass;
    apply_material(wheel, material_info(Material::Wood), MaterialMass::Kept);
    EXPECT_EQ(std::get<WheelShape>(wheel.shape).grip, 0.4);
    EXPECT_EQ(wheel.color, colour);
    EXPECT_EQ(wheel.mass, mass);
}

}  // namespace
}  // namespace kinora
