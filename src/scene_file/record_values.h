#pragma once

// Single scene records as JSON value trees for the agent server: the file's members and forms, held in
// sorted member order; a number that is not finite becomes null.

#include <string>
#include <vector>

#include "json/json_text.h"
#include "model/scene.h"

namespace kinora {

Json world_settings_to_value(const WorldSettings& settings);
Json spring_to_value(const Spring& spring);
Json cable_to_value(const Cable& cable);
Json rod_to_value(const Rod& rod);
Json pin_joint_to_value(const PinJoint& pin);
Json applied_force_to_value(const AppliedForce& force);
Json fluid_zone_to_value(const FluidZone& fluid);
Json belt_connector_to_value(const BeltConnector& connector);
Json belt_to_value(const Belt& belt);
Json electric_device_to_value(const ElectricDevice& device);
Json body_shape_to_value(const BodyShape& shape);

}  // namespace kinora
