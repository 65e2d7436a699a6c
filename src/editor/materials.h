#pragma once

#include <cstdint>

#include "model/material.h"
#include "model/scene.h"

namespace kinora {

// Whether choosing a material also gives a dynamic body the material's density: the agent's tools do, the
// classic window's buttons leave the mass as it was.
enum class MaterialMass : uint8_t { Kept, FromDensity };

// Friction and restitution from the material, and a wheel's grip from its static friction. A static body
// keeps its colour and mass (a wall stays recognisable as fixed); a dynamic one takes the material's
// colour, and with MaterialMass::FromDensity its mass from the material's density.
void apply_material(Body& body, const MaterialInfo& material, MaterialMass mass);

}  // namespace kinora
