/*
 * Turns single records into JSON trees by handing each to the form that its table drives, so the
 * members and tags match those of the scene file. Nothing is formatted here, and a change to a
 * field list shows up in these values without an edit.
 */
#include "scene_file/record_values.h"

#include "scene_file/record_tables.h"

namespace kinora {

using form::Record;

Json world_settings_to_value(const WorldSettings& settings) { return Record<WorldSettings>::value(settings); }
Json spring_to_value(const Spring& spring) { return Record<Spring>::value(spring); }
Json cable_to_value(const Cable& cable) { return Record<Cable>::value(cable); }
Json rod_to_value(const Rod& rod) { return Record<Rod>::value(rod); }
Json pin_joint_to_value(const PinJoint& pin) { return Record<PinJoint>::value(pin); }
Json applied_force_to_value(const AppliedForce& force) { return Record<AppliedForce>::value(force); }
Json fluid_zone_to_value(const FluidZone& fluid) { return Record<FluidZone>::value(fluid); }
Json belt_connector_to_value(const BeltConnector& connector) {
    return Record<BeltConnector>::value(connector);
}
Json belt_to_value(const Belt& belt) { return Record<Belt>::value(belt); }
Json electric_device_to_value(const ElectricDevice& device) { return Record<ElectricDevice>::value(device); }
// A shape is a variant with an enumeration table, so it goes through `Enum` and its value carries
// the tag of the alternative held.
Json body_shape_to_value(const BodyShape& shape) { return form::Enum<BodyShape>::value(shape); }

}  // namespace kinora
