#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/scene.h"
#include "model/selection.h"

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

// How many records of each list one removal took out, cascades included.
struct Removal {
    size_t bodies = 0;
    size_t springs = 0;
    size_t cables = 0;
    size_t belt_connectors = 0;
    size_t belts = 0;
    size_t rods = 0;
    size_t pins = 0;
    size_t forces = 0;
    size_t fluids = 0;
    size_t circuits = 0;
    size_t electric_devices = 0;
    // Devices left in the scene whose source circuit box was the one removed.
    size_t unwired_devices = 0;
    size_t total() const {
        return bodies + springs + cables + belt_connectors + belts + rods + pins + forces + fluids +
               circuits + electric_devices;
    }
    friend bool operator==(const Removal&, const Removal&) = default;
};

// Removes the selected item by its kind: a body with everything that depends on it, a belt connector
// with the belts it leaves short, a circuit box with the device wiring that named it, a device with the
// box inputs it fed; any other kind removes only the records of its own list with the id. An id that
// names nothing changes nothing and reports an empty removal.
Removal remove_selection(Scene& scene, Selection selection);
// Whether the scene holds a record of the selection's kind with its id: a selection left over from a scene
// since undone, replaced or edited names nothing, and nothing may act on it.
bool selection_exists(const Scene& scene, const Selection& selection);

// Where a Lab schematic went: the box it was written into, and whether that box is new.
struct BoxImport {
    uint64_t box_id = 0;
    bool created = false;
    friend bool operator==(const BoxImport&, const BoxImport&) = default;
};
// Writes a copy of a Lab schematic into the scene. When `editing_box` names a box still in the scene, that
// box takes the schematic and its name as typed (position, mounting and inputs stay). Otherwise a new box
// is added at the first free spot from `origin` (free_circuit_box_spot: clear of the boxes, devices, tanks
// and bodies there), labelled with the schematic's name unless that is only white space ("Circuit N" then,
// N counting the new box).
BoxImport import_schematic_box(Scene& scene, const CircuitSchematic& schematic,
                               std::optional<uint64_t> editing_box, Vec2 origin);

// The name a drawn ramp takes from its slope: "Ramp {:.0f}°".
std::string ramp_label(const RampShape& ramp);
// A name made from a shape's value follows the value: when the body's shape has changed from `before` and
// its label is still the one `before` gave (a ramp's "Ramp 17°"), it takes the new shape's. A name the user
// gave stays.
void relabel_after_reshape(Body& body, const BodyShape& before);

// Appends a copy labelled "{} copy" at pos + offset; returns its id.
std::optional<uint64_t> duplicate_body(Scene& scene, uint64_t body_id, Vec2 offset);
// Makes a Pulley free to turn on a pin at its centre, reusing a pin already there; returns the pin id.
std::optional<uint64_t> ensure_pulley_axle(Scene& scene, uint64_t body_id);

}  // namespace kinora
