#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/scene.h"

namespace kinora {

// Editing rules that keep references consistent. All work in place, never fail, and leave the
// runtime refresh to the caller.

// Removes the body and every spring, cable, rod, pin, force and connector that depends on it;
// mounted boxes and devices stay, unmounted, and references to it or to vanished pins are cleared.
void remove_body(Scene& scene, uint64_t body_id);
// Drops belt nodes whose connector is gone, then belts with fewer than 2 nodes.
void prune_belts(Scene& scene);
void remove_belt(Scene& scene, uint64_t belt_id);
// Always prunes the belts afterwards, even when no connector had the id.
void remove_belt_connector(Scene& scene, uint64_t connector_id);
// Also clears the circuit-box inputs fed by that dynamo.
void remove_electric_device(Scene& scene, uint64_t device_id);

// Plain removals by id, no cascade.
void remove_spring_by_id(std::vector<Spring>& springs, uint64_t id);
void remove_cable_by_id(std::vector<Cable>& cables, uint64_t id);
void remove_rod_by_id(std::vector<Rod>& rods, uint64_t id);
void remove_pin_by_id(std::vector<PinJoint>& pins, uint64_t id);
void remove_force_by_id(std::vector<AppliedForce>& forces, uint64_t id);
void remove_fluid_by_id(std::vector<FluidZone>& fluids, uint64_t id);

// Appends a copy labelled "{} copy" at pos + offset; returns its id.
std::optional<uint64_t> duplicate_body(Scene& scene, uint64_t body_id, Vec2 offset);
// Makes a Pulley free to turn on a pin at its centre, reusing a pin already there; returns the pin id.
std::optional<uint64_t> ensure_pulley_axle(Scene& scene, uint64_t body_id);

}  // namespace kinora
