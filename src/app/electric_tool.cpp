// The Electric tool and the wiring gestures. Wiring draws no wire record: an OUT pin dragged onto a device
// becomes that device's source, and whatever is dropped on an IN pin's wire (a dynamo, a lamp as a light
// sensor, a body as a contact switch) becomes the port's in-link.
#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "app/canvas_tools.h"
#include "app/tools.h"
#include "model/placement.h"

namespace kinora::classic {

namespace {

constexpr double kShortestWire = 0.25;  // m from the pin or dynamo it starts at (strictly longer)
constexpr double kShortestPumpAim = 0.15;
constexpr double kUp = std::numbers::pi / 2.0;

// Runs an edit that may find nothing to act on, or nothing to change (a wire laid again where it runs
// already). Only an edit that changed the scene leaves one undo step; any other leaves the scene and both
// stacks as they were.
template <typename Edit>
bool tentative_edit(SceneDocument& doc, Edit edit) {
    Scene before = doc.scene;
    if (!edit()) {
        doc.scene = std::move(before);
        return false;
    }
    if (!(doc.scene == before)) doc.history.push(before);
    return true;
}

// A lamp, a magnet or a pump standing on its own at `pos`, fed by `source` when there is one.
ElectricDevice free_device(Scene& scene, ElectricDeviceKind kind, Vec2 pos, double angle,
                           std::optional<CircuitPort> source) {
    const char* name = kind == ElectricDeviceKind::Electromagnet ? "Mag"
                       : kind == ElectricDeviceKind::Pump        ? "Pump"
                                                                 : "Lamp";
    const std::uint64_t id = take_id(scene);
    ElectricDevice d =
        new_electric_device(id, fmt::format("{} {}", name, scene.electric_devices.size() + 1), kind, pos);
    d.angle = angle;
    if (source) {
        d.source_circuit_id = source->first;
        d.source_port_id = source->second;
    }
    return d;
}

ElectricDeviceKind chosen_free_kind(const ToolState& tools) {
    if (tools.electric_mode == 4) return ElectricDeviceKind::Pump;
    if (tools.electric_mode == 5) return ElectricDeviceKind::Electromagnet;
    return ElectricDeviceKind::Light;
}

std::optional<CircuitPort> first_out_port(const SceneDocument& doc) {
    if (const auto port = first_box_with_out_port(doc.scene.circuits))
        return CircuitPort{port->first, port->second};
    return std::nullopt;
}

void add_free_device(const EditParts& parts, ElectricDeviceKind kind, Vec2 pos, double angle,
                     std::optional<CircuitPort> source) {
    take_undo_step(parts.doc);
    parts.doc.scene.electric_devices.push_back(free_device(parts.doc.scene, kind, pos, angle, source));
    parts.doc.selection =
        Selection{SelectionKind::ElectricDevice, parts.doc.scene.electric_devices.back().id};
    sync_after_edit(parts.doc, parts.run);
}

std::optional<std::uint64_t> attach(const EditParts& parts, ElectricDeviceKind kind,
                                    std::optional<CircuitPort> source, Vec2 p) {
    std::optional<std::uint64_t> id;
    tentative_edit(parts.doc, [&] {
        id = attach_axle_device(parts, kind, source, p);
        return id.has_value();
    });
    return id;
}

void place_dynamo(const EditParts& parts, Vec2 p) {
    const std::optional<std::uint64_t> d = attach(parts, ElectricDeviceKind::Dynamo, std::nullopt, p);
    if (!d) {
        set_status(parts.status, "Click a Cogwheel, Wheel, Body, or PinJoint to attach a Dynamo");
        return;
    }
    if (const auto port = first_free_generator_port(parts.doc.scene.circuits)) {
        set_circuit_in_link(*find_by_id(parts.doc.scene.circuits, port->first), port->second,
                            InLinkDynamo{*d});
        set_status(parts.status, "Attached Dynamo & wired to Circuit IN!");
    } else {
        set_status(parts.status, "Attached Dynamo — wire to a Circuit Box IN pin!");
    }
    parts.doc.selection = Selection{SelectionKind::ElectricDevice, *d};
    sync_after_edit(parts.doc, parts.run);
}

void place_motor(const EditParts& parts, Vec2 p) {
    const std::optional<std::uint64_t> d = attach(parts, ElectricDeviceKind::Motor, std::nullopt, p);
    if (!d) {
        set_status(parts.status, "Click a PinJoint, Wheel, Cogwheel, or Body to attach a Motor");
        return;
    }
    parts.doc.selection = Selection{SelectionKind::ElectricDevice, *d};
    sync_after_edit(parts.doc, parts.run);
}

const ElectricDevice* device_of(const SceneDocument& doc, const std::optional<Selection>& hit) {
    if (!hit || hit->kind != SelectionKind::ElectricDevice) return nullptr;
    return find_by_id(doc.scene.electric_devices, hit->id);
}

// A wire from an OUT pin: the device it is dropped on takes that port as its source; elsewhere a motor on
// what can turn, or a new lamp, pump or magnet.
void out_pin_release(const EditParts& parts, const PinPick& pin, Vec2 p) {
    const std::optional<Selection> hit = pick_item(parts.doc, parts.view, p);
    const CircuitPort source{pin.circuit_id, pin.port_id};
    if (const ElectricDevice* device = device_of(parts.doc, hit)) {
        if (device->kind == ElectricDeviceKind::Dynamo) {
            set_status(parts.status, "Wire a Dynamo to a Circuit IN pin (not OUT)");
            return;
        }
        const std::uint64_t id = device->id;
        tentative_edit(parts.doc, [&] {
            ElectricDevice& fed = *find_by_id(parts.doc.scene.electric_devices, id);
            fed.source_circuit_id = source.first;
            fed.source_port_id = source.second;
            return true;
        });
        parts.doc.selection = Selection{SelectionKind::ElectricDevice, id};
        sync_after_edit(parts.doc, parts.run);
        return;
    }
    if (const std::optional<std::uint64_t> motor = attach(parts, ElectricDeviceKind::Motor, source, p)) {
        parts.doc.selection = Selection{SelectionKind::ElectricDevice, *motor};
        sync_after_edit(parts.doc, parts.run);
        return;
    }
    const Vec2 at = snapped(parts.view, p);
    const ElectricDeviceKind kind = chosen_free_kind(parts.tools);
    add_free_device(parts, kind, finite(at) ? at : p, kind == ElectricDeviceKind::Pump ? kUp : 0.0, source);
}

// What drives an IN pin: a dynamo, a lamp's light, a body touching a switch gate, or a dynamo put on the
// axle the wire is dropped on.
void in_pin_release(const EditParts& parts, const PinPick& pin, Vec2 p) {
    const std::optional<Selection> hit = pick_item(parts.doc, parts.view, p);
    if (!hit) return;
    // The box may have gone since the drag began: then only a dynamo put on an axle remains to be done.
    const bool box_exists = find_by_id(parts.doc.scene.circuits, pin.circuit_id) != nullptr;
    auto link = [&](InLinkSource source) {
        if (CircuitModule* box = find_by_id(parts.doc.scene.circuits, pin.circuit_id))
            set_circuit_in_link(*box, pin.port_id, std::move(source));
    };
    auto relink = [&](InLinkSource source) {
        tentative_edit(parts.doc, [&] {
            link(std::move(source));
            return true;
        });
        sync_after_edit(parts.doc, parts.run);
    };
    bool dynamo_on_axle = hit->kind == SelectionKind::Pin;
    if (hit->kind == SelectionKind::Body) {
        const CircuitModule* box = find_by_id(parts.doc.scene.circuits, pin.circuit_id);
        if (box && in_port_mode(*box, pin.port_id) == PortInputMode::SwitchGate) {
            relink(InLinkBodyContact{hit->id});
            return;
        }
        dynamo_on_axle = true;
    }
    if (const ElectricDevice* device = device_of(parts.doc, hit)) {
        std::optional<InLinkSource> source;
        if (device->kind == ElectricDeviceKind::Dynamo) source = InLinkDynamo{device->id};
        if (device->kind == ElectricDeviceKind::Light) source = InLinkLightLevel{};
        if (!source || !box_exists) return;
        relink(*source);
        return;
    }
    if (!dynamo_on_axle) return;
    if (const std::optional<std::uint64_t> d = attach(parts, ElectricDeviceKind::Dynamo, std::nullopt, p)) {
        link(InLinkDynamo{*d});
        parts.doc.selection = Selection{SelectionKind::ElectricDevice, *d};
        sync_after_edit(parts.doc, parts.run);
    }
}

void pin_wire_release(const EditParts& parts, const gesture::PinWire& s, const ToolInput& in) {
    if (!(length(in.p - s.pin.point) > kShortestWire)) return;
    if (s.pin.side == PinSide::Out) {
        out_pin_release(parts, s.pin, in.p);
    } else {
        in_pin_release(parts, s.pin, in.p);
    }
}

void dynamo_wire_release(const EditParts& parts, const gesture::DynamoWire& s, const ToolInput& in) {
    if (!(length(in.p - s.start) > kShortestWire)) return;
    std::optional<CircuitPort> port;
    if (const std::optional<CircuitPinHit> pin = pick_circuit_pin(parts.doc.scene, parts.view.camera, in.p);
        pin && !pin->out) {
        port = CircuitPort{pin->circuit_id, pin->port_id};
    } else if (const std::optional<Selection> hit = pick_item(parts.doc, parts.view, in.p);
               hit && hit->kind == SelectionKind::Circuit) {
        if (const CircuitModule* box = find_by_id(parts.doc.scene.circuits, hit->id))
            if (const std::optional<std::uint64_t> in_port = default_in_port(*box))
                port = CircuitPort{box->id, *in_port};
    }
    // The dynamo itself may have gone since the drag began.
    if (!port || !find_by_id(parts.doc.scene.electric_devices, s.device_id)) return;
    tentative_edit(parts.doc, [&] {
        set_circuit_in_link(*find_by_id(parts.doc.scene.circuits, port->first), port->second,
                            InLinkDynamo{s.device_id});
        return true;
    });
    sync_after_edit(parts.doc, parts.run);
    set_status(parts.status, "Wired Dynamo into Circuit Box IN!");
}

void pump_release(const EditParts& parts, const gesture::PumpDrag& s, const ToolInput& in) {
    const Vec2 d = in.p - s.start;
    const double angle = length(d) > kShortestPumpAim ? std::atan2(d.y, d.x) : kUp;
    add_free_device(parts, ElectricDeviceKind::Pump, s.start, std::isfinite(angle) ? angle : kUp,
                    first_out_port(parts.doc));
}

}  // namespace

void electric_tool_press(const EditParts& parts, const ToolInput& in) {
    if (!finite(in.p)) return;
    if (const std::optional<CircuitPinHit> pin = pick_circuit_pin(parts.doc.scene, parts.view.camera, in.p)) {
        parts.doc.selection = Selection{SelectionKind::Circuit, pin->circuit_id};
        parts.tools.gesture = gesture::PinWire{
            {pin->circuit_id, pin->port_id, pin->out ? PinSide::Out : PinSide::In, pin->point}};
        return;
    }
    switch (parts.tools.electric_mode) {
        case 0: {
            const std::optional<Selection> hit = pick_item(parts.doc, parts.view, in.p);
            const ElectricDevice* device = device_of(parts.doc, hit);
            if (device && device->kind == ElectricDeviceKind::Dynamo) {
                parts.doc.selection = hit;
                parts.tools.gesture =
                    gesture::DynamoWire{device_world_pos(*device, parts.doc.scene), device->id};
            } else {
                set_status(parts.status, "Drag from a Dynamo or Circuit Box IN/OUT pin to wire!");
            }
            break;
        }
        case 1:
            place_dynamo(parts, in.p);
            break;
        case 2:
            place_motor(parts, in.p);
            break;
        case 4:
            parts.tools.gesture = gesture::PumpDrag{snapped(parts.view, in.p)};
            break;
        default:
            add_free_device(parts,
                            parts.tools.electric_mode == 5 ? ElectricDeviceKind::Electromagnet
                                                           : ElectricDeviceKind::Light,
                            snapped(parts.view, in.p), 0.0, first_out_port(parts.doc));
            break;
    }
}

bool electric_tool_release(const EditParts& parts, const Gesture& taken, const ToolInput& in) {
    if (const auto* s = std::get_if<gesture::PinWire>(&taken)) {
        pin_wire_release(parts, *s, in);
        return true;
    }
    if (const auto* s = std::get_if<gesture::DynamoWire>(&taken)) {
        dynamo_wire_release(parts, *s, in);
        return true;
    }
    if (const auto* s = std::get_if<gesture::PumpDrag>(&taken)) {
        pump_release(parts, *s, in);
        return true;
    }
    return false;
}

}  // namespace kinora::classic
