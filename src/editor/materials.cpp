/*
 * Copies a material's contact values and colour into a body; the static check comes after the
 * friction writes, so a fixed body still gets new friction.
 */
#include "editor/materials.h"

#include <variant>

#include "model/geometry.h"

namespace kinora {

void apply_material(Body& body, const MaterialInfo& material, MaterialMass mass) {
    body.mu_s = material.mu_s;
    body.mu_k = material.mu_k;
    body.restitution = material.restitution;
    if (auto* wheel = std::get_if<WheelShape>(&body.shape)) wheel->grip = material.mu_s;
    if (body.is_static) return;
    body.color = material.color;
    if (mass == MaterialMass::FromDensity) set_body_density(body, material.density);
}

}  // namespace kinora
