#pragma once

// The classic window's body materials, as its material buttons apply them. Unlike the agent tools' table
// (model/material.h) they carry no density: choosing a material never changes a mass.
#include <array>
#include <variant>

#include "model/scene.h"

namespace kinora::classic {

struct ClassicMaterial {
    const char* name;   // "ice", "wood", ...
    const char* label;  // the button's text
    double mu_s;
    double mu_k;
    double restitution;
    Color color;  // given to dynamic bodies only
};

inline constexpr std::array<ClassicMaterial, 5> kClassicMaterials = {{
    {"ice", "Ice", 0.0, 0.0, 0.05, {125, 211, 252}},
    {"wood", "Wood", 0.4, 0.32, 0.2, {180, 122, 70}},
    {"steel", "Steel", 0.18, 0.14, 0.85, {100, 116, 139}},
    {"rubber", "Rubber", 0.85, 0.75, 0.82, {225, 77, 102}},
    {"concrete", "Concrete", 0.65, 0.55, 0.05, {108, 120, 134}},
}};

// Friction and restitution from the material; a wheel's grip follows the static friction; a static body
// keeps its colour (a wall stays recognisable as fixed).
inline void apply_material(Body& body, const ClassicMaterial& material) {
    body.mu_s = material.mu_s;
    body.mu_k = material.mu_k;
    body.restitution = material.restitution;
    if (auto* wheel = std::get_if<WheelShape>(&body.shape)) wheel->grip = material.mu_s;
    if (!body.is_static) body.color = material.color;
}

}  // namespace kinora::classic
