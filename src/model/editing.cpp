/*
 * Edits a Scene in place while keeping the ids that its records hold on one another consistent.
 * Records live in plain vectors and refer to each other by id, so a removal first erases from the
 * lists and then clears or drops what still names the erased ids. remove_selection is the common
 * entry: it picks a cascade or a plain erase by kind and works out its report by comparing list
 * sizes before and after. The functions that add records take a fresh id from the scene, finish
 * the record and append it. Erasing and appending can both move records, so pointers into a list
 * must not be used past a change to that list.
 */
#include "model/editing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "model/angles.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "model/text.h"

namespace kinora {
namespace {

// An anchor that holds something other than a BodyAnchor, such as a WorldAnchor, makes get_if
// return null and so matches no body.
bool on_body(const Anchor& anchor, uint64_t body_id) {
    const auto* b = std::get_if<BodyAnchor>(&anchor);
    return b && b->body_id == body_id;
}

// std::remove_if shifts the kept records forward in their old order and erase cuts off the tail.
// The order of survivors matters to callers, since a belt's nodes are filtered through here too.
template <typename T, typename Pred>
void erase_where(std::vector<T>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// Takes out every record with the id, and leaves the list as it was when none has it.
template <typename T>
void erase_id(std::vector<T>& list, uint64_t id) {
    erase_where(list, [id](const T& r) { return r.id == id; });
}

}  // namespace

// Works in dependency order: records anchored to the body go first, then references to the body or
// to lost pins are cleared, and connectors and belts come last.
void remove_body(Scene& scene, uint64_t id) {
    erase_id(scene.bodies, id);
    erase_where(scene.springs, [id](const Spring& s) { return on_body(s.a, id) || on_body(s.b, id); });
    // One pulley waypoint on the body is enough to drop the whole cable, even when both of its
    // ends are anchored elsewhere.
    erase_where(scene.cables, [id](const Cable& c) {
        return on_body(c.a, id) || on_body(c.b, id) ||
               std::any_of(c.pulleys.begin(), c.pulleys.end(),
                           [id](const PulleyWaypoint& w) { return w.body_id == id; });
    });
    erase_where(scene.rods, [id](const Rod& r) { return on_body(r.a, id) || on_body(r.b, id); });
    erase_where(scene.pins, [id](const PinJoint& p) { return on_body(p.a, id) || on_body(p.b, id); });
    erase_where(scene.forces, [id](const AppliedForce& f) { return f.body_id == id; });

    // Must be built after the pins above are erased, so that the set holds the surviving ids and a
    // missing id means the pin is gone.
    std::unordered_set<uint64_t> pins;
    for (const PinJoint& p : scene.pins) pins.insert(p.id);

    for (CircuitModule& box : scene.circuits) {
        if (box.mounted_body && box.mounted_body->body_id == id) box.mounted_body.reset();
        for (CircuitInLink& link : box.in_links) {
            // An input with no source has nothing to clear, and the dereference below needs a
            // value.
            if (!link.source) continue;
            const InLinkSource& src = *link.source;
            const auto* spin = std::get_if<InLinkBodySpin>(&src);
            const auto* touch = std::get_if<InLinkBodyContact>(&src);
            const auto* pin = std::get_if<InLinkPinSpin>(&src);
            // Also clears links to pins that were already gone.
            if ((spin && spin->body_id == id) || (touch && touch->body_id == id) ||
                (pin && !pins.count(pin->pin_id))) {
                // Empties the source but keeps the link record, so the box still has the same
                // number of inputs.
                link.source.reset();
            }
        }
    }
    for (ElectricDevice& dev : scene.electric_devices) {
        if (dev.mounted_body && dev.mounted_body->body_id == id) dev.mounted_body.reset();
        // The pin may have gone because of its other anchor's body or this one's; testing against
        // the surviving ids covers both without knowing which.
        if (dev.target_pin_id && !pins.count(*dev.target_pin_id)) dev.target_pin_id.reset();
    }

    // The size comparison tells whether a connector went with the body. If none did, the belts are
    // left untouched and prune_belts is not run.
    const size_t before = scene.belt_connectors.size();
    erase_where(scene.belt_connectors, [id](const BeltConnector& c) { return c.body_id == id; });
    if (scene.belt_connectors.size() != before) prune_belts(scene);
}

// Nodes must be filtered before belts are counted. With connector B gone, a belt over A, B and C
// keeps A and C and survives, while a belt over A and B drops to one node and is erased.
void prune_belts(Scene& scene) {
    std::unordered_set<uint64_t> known;
    for (const BeltConnector& c : scene.belt_connectors) known.insert(c.id);
    for (Belt& belt : scene.belts) {
        erase_where(belt.nodes, [&known](const BeltNode& n) { return !known.count(n.connector_id); });
    }
    erase_where(scene.belts, [](const Belt& b) { return b.nodes.size() < 2; });
}

void remove_belt(Scene& scene, uint64_t id) { erase_id(scene.belts, id); }

void remove_belt_connector(Scene& scene, uint64_t id) {
    erase_id(scene.belt_connectors, id);
    prune_belts(scene);
}

// Box inputs name the device by id through InLinkDynamo, so those sources are emptied once the
// device is erased. The links themselves stay.
void remove_electric_device(Scene& scene, uint64_t id) {
    erase_id(scene.electric_devices, id);
    for (CircuitModule& box : scene.circuits) {
        for (CircuitInLink& link : box.in_links) {
            if (!link.source) continue;
            const auto* dynamo = std::get_if<InLinkDynamo>(&*link.source);
            if (dynamo && dynamo->device_id == id) link.source.reset();
        }
    }
}

// Reports the devices it unwires through removal, because they stay in their list and a size
// comparison cannot see them.
static void remove_circuit_box(Scene& scene, uint64_t id, Removal& removal) {
    erase_id(scene.circuits, id);
    for (ElectricDevice& device : scene.electric_devices) {
        // An empty optional compares unequal to any id, so devices with no source box are skipped
        // here as well.
        if (device.source_circuit_id != id) continue;
        // Circuit and port are cleared as a pair, so no device keeps a port id without the box it
        // belonged to.
        device.source_circuit_id.reset();
        device.source_port_id.reset();
        ++removal.unwired_devices;
    }
}

Removal remove_selection(Scene& scene, Selection selection) {
    // The order of this array must match the counts array below entry for entry, since the two are
    // paired by index alone. A new list in the scene needs a place in both.
    const auto sizes = [](const Scene& s) {
        return std::array<size_t, 11>{s.bodies.size(),
                                      s.springs.size(),
                                      s.cables.size(),
                                      s.belt_connectors.size(),
                                      s.belts.size(),
                                      s.rods.size(),
                                      s.pins.size(),
                                      s.forces.size(),
                                      s.fluids.size(),
                                      s.circuits.size(),
                                      s.electric_devices.size()};
    };
    // Taken before the switch so that cascades are counted too: a body removed with two springs
    // attached gives bodies 1 and springs 2.
    const auto before = sizes(scene);
    Removal removal;
    const uint64_t id = selection.id;
    switch (selection.kind) {
        case SelectionKind::Body:
            remove_body(scene, id);
            break;
        case SelectionKind::BeltConnector:
            remove_belt_connector(scene, id);
            break;
        case SelectionKind::Belt:
            remove_belt(scene, id);
            break;
        case SelectionKind::ElectricDevice:
            remove_electric_device(scene, id);
            break;
        case SelectionKind::Circuit:
            remove_circuit_box(scene, id, removal);
            break;
        case SelectionKind::Spring:
            erase_id(scene.springs, id);
            break;
        case SelectionKind::Cable:
            erase_id(scene.cables, id);
            break;
        case SelectionKind::Rod:
            erase_id(scene.rods, id);
            break;
        case SelectionKind::Pin:
            erase_id(scene.pins, id);
            break;
        case SelectionKind::Force:
            erase_id(scene.forces, id);
            break;
        case SelectionKind::Fluid:
            erase_id(scene.fluids, id);
            break;
    }
    const auto after = sizes(scene);
    size_t* counts[] = {&removal.bodies,
                        &removal.springs,
                        &removal.cables,
                        &removal.belt_connectors,
                        &removal.belts,
                        &removal.rods,
                        &removal.pins,
                        &removal.forces,
                        &removal.fluids,
                        &removal.circuits,
                        &removal.electric_devices};
    // Removal can only shrink the lists, so the unsigned subtraction does not wrap.
    for (size_t i = 0; i < after.size(); ++i) *counts[i] = before[i] - after[i];
    return removal;
}

// The generic lambda lets one id lookup serve every record type; the switch picks the list,
// because the id is looked up within the selection's kind.
bool selection_exists(const Scene& scene, const Selection& selection) {
    const auto holds = [&](const auto& records) { return find_by_id(records, selection.id) != nullptr; };
    switch (selection.kind) {
        case SelectionKind::Body:
            return holds(scene.bodies);
        case SelectionKind::Spring:
            return holds(scene.springs);
        case SelectionKind::Cable:
            return holds(scene.cables);
        case SelectionKind::BeltConnector:
            return holds(scene.belt_connectors);
        case SelectionKind::Belt:
            return holds(scene.belts);
        case SelectionKind::Rod:
            return holds(scene.rods);
        case SelectionKind::Pin:
            return holds(scene.pins);
        case SelectionKind::Force:
            return holds(scene.forces);
        case SelectionKind::Fluid:
            return holds(scene.fluids);
        case SelectionKind::Circuit:
            return holds(scene.circuits);
        case SelectionKind::ElectricDevice:
            return holds(scene.electric_devices);
    }
    // Reached when kind holds a value outside the listed enumerators.
    return false;
}

BoxImport import_schematic_box(Scene& scene, const CircuitSchematic& schematic,
                               std::optional<uint64_t> editing_box, Vec2 origin) {
    // An id that matches no box falls through to the creation path below, so a box deleted while
    // its schematic was open comes back as a new one.
    if (editing_box) {
        for (CircuitModule& box : scene.circuits) {
            if (box.id != *editing_box) continue;
            box.label = schematic.name;
            box.schematic = clone_schematic(schematic);
            return {box.id, false};
        }
    }
    // Counted before the new box is appended, hence the + 1: with two boxes in the scene a blank
    // name becomes "Circuit 3".
    const size_t n = scene.circuits.size();
    CircuitModule box;
    box.id = take_id(scene);
    box.label =
        trim_unicode_space(schematic.name).empty() ? "Circuit " + std::to_string(n + 1) : schematic.name;
    box.schematic = clone_schematic(schematic);
    // The box is searched a place for while still outside scene.circuits, so it cannot be found
    // there as an obstacle to itself.
    box.pos = free_circuit_box_spot(scene, box, origin);
    scene.circuits.push_back(std::move(box));
    // Read back from the list because box has been moved from.
    return {scene.circuits.back().id, true};
}

// These wrappers give other source files access to erase_id, which is local to this one.
void remove_spring_by_id(std::vector<Spring>& springs, uint64_t id) { erase_id(springs, id); }
void remove_cable_by_id(std::vector<Cable>& cables, uint64_t id) { erase_id(cables, id); }
void remove_rod_by_id(std::vector<Rod>& rods, uint64_t id) { erase_id(rods, id); }
void remove_pin_by_id(std::vector<PinJoint>& pins, uint64_t id) { erase_id(pins, id); }
void remove_force_by_id(std::vector<AppliedForce>& forces, uint64_t id) { erase_id(forces, id); }
void remove_fluid_by_id(std::vector<FluidZone>& fluids, uint64_t id) { erase_id(fluids, id); }

// The slope is the angle of height over base, rounded to whole degrees: height 3 on base 10 is
// about 16.7 degrees and gives "Ramp 17°".
std::string ramp_label(const RampShape& ramp) {
    char degrees[64];
    std::snprintf(degrees, sizeof degrees, "%.0f", std::atan2(ramp.height, ramp.base) * kDegPerRad);
    return "Ramp " + std::string(degrees) + "°";
}

// Call it after body.shape has changed, with the old shape in before. Both shapes must be ramps,
// and the old label is rebuilt through ramp_label so that its rounding matches the stored text.
void relabel_after_reshape(Body& body, const BodyShape& before) {
    const auto* was = std::get_if<RampShape>(&before);
    const auto* now = std::get_if<RampShape>(&body.shape);
    if (was && now && body.label == ramp_label(*was)) body.label = ramp_label(*now);
}

// Copies the body record alone; springs, pins and other records anchored to the source are not
// duplicated. An unknown id returns nullopt before an id is taken.
std::optional<uint64_t> duplicate_body(Scene& scene, uint64_t id, Vec2 offset) {
    const Body* source = find_body(scene, id);
    if (!source) return std::nullopt;
    Body copy = *source;
    copy.id = take_id(scene);
    copy.label = source->label + " copy";
    copy.pos = source->pos + offset;
    // Every read through source comes before this line, as push_back may reallocate the list it
    // points into.
    scene.bodies.push_back(std::move(copy));
    return scene.bodies.back().id;
}

// Returns nullopt and changes nothing when the id is unknown or the body is not a pulley.
std::optional<uint64_t> ensure_pulley_axle(Scene& scene, uint64_t id) {
    Body* body = find_body(scene, id);
    if (!body || !std::holds_alternative<PulleyShape>(body->shape)) return std::nullopt;
    if (body->is_static || body->lock_rotation) {
        body->is_static = false;
        body->lock_rotation = false;
        // Applies only when the pulley has just been freed: a static one of mass 0.1 gets 2.0,
        // while one that could already turn keeps its mass.
        if (body->mass < 0.5) body->mass = 2.0;
    }
    // Measured in the body's own coordinates, so the pulley's position and angle do not matter.
    // Either end of the pin may be the one on the body.
    const auto near_centre = [id](const Anchor& a) {
        const auto* b = std::get_if<BodyAnchor>(&a);
        return b && b->body_id == id && length(b->local) < 0.25;
    };
    // Searches from the back, so the most recently added of several central pins is reused.
    for (auto it = scene.pins.rbegin(); it != scene.pins.rend(); ++it) {
        if (near_centre(it->a) || near_centre(it->b)) return it->id;
    }
    const uint64_t pin_id = take_id(scene);
    // Both anchors describe the same point, the pulley's centre now, so the new pin starts with
    // its ends together.
    scene.pins.push_back(new_pin_joint(pin_id, "Axle " + std::to_string(scene.pins.size() + 1),
                                       {.a = BodyAnchor{id, {0.0, 0.0}}, .b = WorldAnchor{body->pos}}));
    return pin_id;
}

}  // namespace kinora
