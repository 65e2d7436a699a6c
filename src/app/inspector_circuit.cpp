// The sections of a circuit box (its live controls, what drives each IN port, the OUT readings, devices
// added from an OUT port, the hand-over to the Circuit Lab) and of an electric device (its wiring and
// electrical parameters).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "app/inspector.h"
#include "app/side_panel.h"
#include "app/tools.h"
#include "model/angles.h"
#include "model/placement.h"

namespace kinora::classic {

using gui::RichText;

namespace {

// The switch has no default, so compilers can warn when a new mode lacks a case. The return after
// it only serves values outside the enumeration.
const char* mode_name(PortInputMode mode) {
    switch (mode) {
        case PortInputMode::Generator:
            return "Power IN (Dynamo)";
        case PortInputMode::LightSensor:
            return "Light Sensor";
        case PortInputMode::SwitchGate:
            return "Trigger Switch";
    }
    return "Power IN (Dynamo)";
}

// The title heads the device's section; the short name begins the label of a newly added device,
// as in "Lamp 3".
struct DeviceKindInfo {
    const char* title;
    const char* short_name;
};
DeviceKindInfo kind_info(ElectricDeviceKind kind) {
    switch (kind) {
        case ElectricDeviceKind::Motor:
            return {"Electric Motor", "Mtr"};
        case ElectricDeviceKind::Dynamo:
            return {"Dynamo (Generator)", "Dyn"};
        case ElectricDeviceKind::Light:
            return {"Electric Light", "Lamp"};
        case ElectricDeviceKind::Pump:
            return {"Fluid Pump", "Pump"};
        case ElectricDeviceKind::Electromagnet:
            return {"Electromagnet", "Mag"};
    }
    return {"Electric Motor", "Mtr"};
}

// What "+ Lamp", "+ Pump" and "+ Magnet" add to an OUT port.
struct NewDevice {
    // The table's order is the order of the buttons under each OUT port. Another kind needs just a
    // further entry here, provided kind_info knows it.
    const char* button;
    ElectricDeviceKind kind;
};
constexpr NewDevice kNewDevices[] = {
    {"+ Lamp", ElectricDeviceKind::Light},
    {"+ Pump", ElectricDeviceKind::Pump},
    {"+ Magnet", ElectricDeviceKind::Electromagnet},
};

// Both the id and the kind must match. An id that belongs to a device of another kind counts as
// not found, and null is returned.
const ElectricDevice* find_dynamo(const Scene& scene, std::uint64_t id) {
    for (const ElectricDevice& d : scene.electric_devices)
        if (d.id == id && d.kind == ElectricDeviceKind::Dynamo) return &d;
    return nullptr;
}

// The closed text of an IN port's source box; a source naming something gone shows its id.
std::string source_text(const Scene& scene, const std::optional<InLinkSource>& source) {
    // An absent source is dealt with first, because the visit below dereferences the optional.
    if (!source) return "Unlinked";
    return std::visit(
        [&](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            // The dynamo may have been deleted while the link still names it. A link to a missing
            // device 7 then reads "Dynamo #7".
            if constexpr (std::is_same_v<S, InLinkDynamo>) {
                const ElectricDevice* d = find_dynamo(scene, s.device_id);
                return d ? fmt::format("⚡ Dynamo: {}", d->label) : fmt::format("Dynamo #{}", s.device_id);
            } else if constexpr (std::is_same_v<S, InLinkBodySpin>) {
                const Body* b = find_body(scene, s.body_id);
                return b ? fmt::format("Spin: {}", b->label) : fmt::format("Body #{}", s.body_id);
            } else if constexpr (std::is_same_v<S, InLinkPinSpin>) {
                return fmt::format("Pin #{}", s.pin_id);
            } else if constexpr (std::is_same_v<S, InLinkLightLevel>) {
                return "Workspace Light";
            } else {
                // This branch takes every alternative not named above and relies on its having a
                // body_id. A new kind of source without that member will not compile until it gets
                // a branch of its own.
                const Body* b = find_body(scene, s.body_id);
                return b ? fmt::format("Touch: {}", b->label) : fmt::format("Body #{}", s.body_id);
            }
        },
        *source);
}

// A port without a link entry and an entry whose source is empty give the same answer, and both
// are shown as unlinked.
std::optional<InLinkSource> current_source(const CircuitModule& box, std::uint64_t port_id) {
    for (const CircuitInLink& link : box.in_links)
        if (link.port_comp_id == port_id) return link.source;
    return std::nullopt;
}

// An IN or OUT port of some box in the scene.
struct PortRef {
    // Holds copies of the labels and ids, not pointers into the scene, so a list of these stays
    // usable while the scene's containers change.
    std::string box_label;
    std::uint64_t box_id = 0;
    std::uint64_t port_id = 0;
    std::string port_name;
};

// Lists the ports box by box in scene order. device_section builds the list on each draw and uses
// the position in it as a widget id, so the order must not vary within a frame.
std::vector<PortRef> all_in_ports(const Scene& scene) {
    std::vector<PortRef> out;
    for (const CircuitModule& box : scene.circuits)
        for (const InPortInfo& p : schematic_in_ports(box.schematic))
            out.push_back({box.label, box.id, p.component_id, p.name});
    return out;
}

std::vector<PortRef> all_out_ports(const Scene& scene) {
    std::vector<PortRef> out;
    for (const CircuitModule& box : scene.circuits)
        for (const OutPortInfo& p : schematic_out_ports(box.schematic))
            out.push_back({box.label, box.id, p.component_id, p.name});
    return out;
}

// A combo box after its caption on a wrapped row: as wide as its closed text needs (at least the toolkit's
// usual width), never wider than the panel, and on a line of its own when it does not fit beside the
// caption; a long source or port name stays readable.
void captioned_combo(gui::Context& ctx, const std::string& caption_text, const std::string& id,
                     const std::string& closed, const gui::Body& choices) {
    constexpr float kLeast = 120.0f;  // about the toolkit's default width
    constexpr float kChrome = 40.0f;  // the arrow button and the frame's padding
    // The lower bound of 1 keeps the width positive even when the panel has no room left.
    const float panel = std::max(gui::available_size(ctx).x, 1.0f);
    // The panel's width has the last word. Text 200 wide asks for 240, but gets 180 in a panel of
    // that width; text 30 wide asks for 70 and is raised to 120.
    const float width = std::min(std::max(ctx.text_size(closed, gui::kBodyFont).x + kChrome, kLeast), panel);
    gui::horizontal_wrapped(ctx, [&] {
        caption(ctx, caption_text);
        gui::combo_box(ctx, id, closed, {.width = width}, choices);
    });
}

// Offers controls for switches and solar panels and a reading for batteries; other components draw
// nothing. The component's id forms the scope, so equal labels do not mix up the widgets.
void schematic_controls(gui::Context& ctx, CircuitSchematic& schematic, InspectorFlags& flags) {
    for (CircuitComponent& c : schematic.components) {
        gui::id_scope(ctx, fmt::format("component{}", c.id), [&] {
            if (auto* sw = std::get_if<Switch>(&c.kind)) {
                const std::string text = fmt::format("Switch {} ({})", c.label, sw->closed ? "ON" : "OFF");
                flags.changed |= gui::checkbox(ctx, sw->closed, text).changed;
            } else if (auto* solar = std::get_if<SolarPanel>(&c.kind)) {
                // The slider edits a copy, which is stored only on a change, so drawing alone
                // never alters the schematic.
                double sun = solar->irradiance;
                gui::SliderOptions options =
                    slide_within(classic_range(field_name<&SolarPanel::irradiance>), "sun");
                options.text = fmt::format("{} Sun", c.label);
                if (gui::slider(ctx, sun, options).changed) {
                    solar->irradiance = sun;
                    flags.changed = true;
                }
            } else if (const auto* battery = std::get_if<Battery>(&c.kind)) {
                // Taken as const, since the battery is only displayed. The charge is a fraction:
                // 0.5 reads as 50 %.
                gui::label(ctx, RichText(fmt::format("{}: {:.1f}V · SOC {:.0f}%", c.label, battery->voltage,
                                                     battery->soc * 100.0))
                                    .as_monospace());
            }
        });
    }
}

}  // namespace

// Draws the list of possible sources and queues a click in pending_links; the box itself stays
// untouched until circuit_section applies the queue. A pin's spin is not on offer, so a port
// linked to one shows no entry as selected.
void in_port_source_choices(gui::Context& ctx, const std::optional<InLinkSource>& current,
                            std::vector<PendingLink>& pending_links, std::uint64_t port_id,
                            const std::vector<IdLabel>& dynamos, const std::vector<IdLabel>& bodies,
                            PortInputMode mode) {
    // Labels may repeat: every entry has an id of its own.
    int entry = 0;
    auto choice = [&](const std::string& text, std::optional<InLinkSource> source) {
        gui::id_scope(ctx, fmt::format("choice{}", entry++), [&] {
            // An empty source is an ordinary value here: it marks "Unlinked" as selected when the
            // port has none, and a click queues it to remove the link.
            if (gui::selectable_label(ctx, current == source, text).clicked)
                pending_links.emplace_back(port_id, std::move(source));
        });
    };
    choice("Unlinked", std::nullopt);
    for (const IdLabel& d : dynamos) choice(fmt::format("⚡ Dynamo: {}", d.label), InLinkDynamo{d.id});
    choice("Workspace Light", InLinkLightLevel{});
    for (const IdLabel& b : bodies) {
        // The port's mode decides what a body stands for: touching it for a trigger switch, its
        // spin for the other modes. The explicit InLinkSource gives both sides of the conditional
        // a common type.
        choice(fmt::format("Body: {}", b.label), mode == PortInputMode::SwitchGate
                                                     ? InLinkSource{InLinkBodyContact{b.id}}
                                                     : InLinkBodySpin{b.id});
    }
}

void circuit_section(const EditParts& parts, gui::Context& ctx, CircuitModule& box, InspectorFlags& flags) {
    // Ids and labels are gathered once and shared by the combo boxes of all IN ports.
    std::vector<IdLabel> bodies, dynamos;
    for (const Body& b : parts.doc.scene.bodies) bodies.push_back({b.id, b.label});
    for (const ElectricDevice& d : parts.doc.scene.electric_devices)
        if (d.kind == ElectricDeviceKind::Dynamo) dynamos.push_back({d.id, d.label});
    const auto solved = parts.doc.runtime.circuit_solutions.find(box.id);
    // Null when the runtime has no solution for this box; the OUT rows then show the values of a
    // default reading.
    const CircuitSolution* solution =
        solved == parts.doc.runtime.circuit_solutions.end() ? nullptr : &solved->second;
    // Clicks on wiring and on new devices are collected while drawing and carried out after the
    // last widget, so the whole section is drawn from one state of the scene.
    std::vector<PendingLink> pending_links;
    std::optional<std::pair<std::uint64_t, NewDevice>> new_device;  // OUT port and what to add

    section_header(ctx, "Circuit Box", box.label, flags);
    // Only the click is remembered. The schematic is copied at the end, so a switch flipped below
    // in the same frame is included.
    const bool open_lab = gui::button(ctx, "⚡ Edit Schematic in Circuit Lab").clicked;
    gui::separator(ctx);
    gui::label(ctx, RichText("Schematic Controls").as_strong());
    schematic_controls(ctx, box.schematic, flags);

    const std::vector<InPortInfo> in_ports = schematic_in_ports(box.schematic);
    if (!in_ports.empty()) {
        gui::separator(ctx);
        gui::label(ctx, RichText("Inputs (IN Pins)").as_strong());
        for (const InPortInfo& port : in_ports) {
            const std::optional<InLinkSource> current = current_source(box, port.component_id);
            captioned_combo(ctx, fmt::format("{} ({}):", port.name, mode_name(port.mode)),
                            fmt::format("in_port:{}:{}", box.id, port.component_id),
                            source_text(parts.doc.scene, current), [&] {
                                in_port_source_choices(ctx, current, pending_links, port.component_id,
                                                       dynamos, bodies, port.mode);
                            });
        }
    }
    const std::vector<OutPortInfo> out_ports = schematic_out_ports(box.schematic);
    if (!out_ports.empty()) {
        gui::separator(ctx);
        gui::label(ctx, RichText("Outputs (OUT Pins)").as_strong());
        for (const OutPortInfo& port : out_ports) {
            // Starts afresh for each port, so a port that the solution does not mention cannot
            // show its neighbour's values.
            PortReading reading;
            if (solution) {
                for (const PortReading& r : solution->out_ports)
                    if (r.component_id == port.component_id) reading = r;
            }
            gui::label(ctx,
                       RichText(fmt::format("OUT:{}  {}V  {}A  {}W", port.name, fixed(reading.voltage, 2),
                                            fixed(reading.current, 2), fixed(reading.power, 1)))
                           .as_monospace());
            gui::id_scope(ctx, fmt::format("out{}", port.component_id), [&] {
                gui::horizontal_wrapped(ctx, [&] {
                    for (const NewDevice& d : kNewDevices)
                        if (gui::button(ctx, d.button).clicked) new_device = {port.component_id, d};
                });
            });
        }
    }
    delete_button(ctx, "Circuit Box", flags);

    // Wiring changes take no undo snapshot, like every value edit here.
    for (PendingLink& change : pending_links)
        set_circuit_in_link(box, change.first, std::move(change.second));
    if (!pending_links.empty()) flags.changed = true;
    const std::uint64_t box_id = box.id;
    if (open_lab) {
        // The lab receives a clone, so work there does not act directly on the schematic in the
        // box. The id tells it which box the copy came from.
        lab::open_schematic_in_lab(parts.lab, parts.doc.lab_box, box_id, clone_schematic(box.schematic));
        parts.lab_tab = true;
    }
    if (new_device) {
        // Adding a device is structural: one undo snapshot before it. `box` is not used past this point.
        const auto& [port_id, kind] = *new_device;
        // The new device is placed 3.2 to the side at the same height: a box at (1, 2) gives (4.2,
        // 2). The position is read before the undo step, while `box` may still be used.
        const Vec2 at = circuit_box_position(parts.doc.scene, box) + Vec2{3.2, 0.0};
        take_undo_step(parts.doc);
        const std::uint64_t id = take_id(parts.doc.scene);
        // The number in the label is the count of devices before the insertion plus one, so with
        // two devices present a lamp is named "Lamp 3".
        ElectricDevice device = new_electric_device(id,
                                                    fmt::format("{} {}", kind_info(kind.kind).short_name,
                                                                parts.doc.scene.electric_devices.size() + 1),
                                                    kind.kind, at);
        // Box and port have to be set together, since device_section treats a device as wired only
        // when it has both.
        device.source_circuit_id = box_id;
        device.source_port_id = port_id;
        // The id is read before the device is moved into the scene; after the push_back the local
        // object must not be relied on.
        parts.doc.selection = Selection{SelectionKind::ElectricDevice, device.id};
        parts.doc.scene.electric_devices.push_back(std::move(device));
        sync_after_edit(parts.doc, parts.run);
    }
}

// Wiring is stored in two places. A dynamo is named by the link of the circuit box it feeds,
// whereas other devices hold the box and port they draw from. A dynamo's choice therefore has to
// be applied across the boxes after drawing, while the others are updated on the spot.
void device_section(const EditParts& parts, gui::Context& ctx, ElectricDevice& device,
                    InspectorFlags& flags) {
    const std::vector<PortRef> in_ports = all_in_ports(parts.doc.scene);
    const std::vector<PortRef> out_ports = all_out_ports(parts.doc.scene);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> fed;  // (box, port) this dynamo feeds
    for (const CircuitModule& box : parts.doc.scene.circuits) {
        for (const CircuitInLink& link : box.in_links) {
            const auto* d = link.source ? std::get_if<InLinkDynamo>(&*link.source) : nullptr;
            // Should several links name this dynamo, the first in scene order is the one shown.
            if (d && d->device_id == device.id && !fed) fed = {{box.id, link.port_comp_id}};
        }
    }
    // A dynamo's feed change: none yet, unwire, or wire to (box, port).
    std::optional<std::optional<std::pair<std::uint64_t, std::uint64_t>>> feed_request;

    section_header(ctx, kind_info(device.kind).title, device.label, flags);
    if (device.kind == ElectricDeviceKind::Dynamo) {
        // The text stays "unwired" unless the linked port is found among the existing ones, so a
        // link to a vanished port does not show a stale name.
        std::string closed = unwired_text();
        for (const PortRef& p : in_ports)
            if (fed && p.box_id == fed->first && p.port_id == fed->second)
                closed = fmt::format("{} → IN:{}", p.box_label, p.port_name);
        captioned_combo(ctx, "Feeds Circuit IN", fmt::format("feeds:{}", device.id), closed, [&] {
            // emplace matters here: it fills the outer optional with an empty inner one, which
            // means "unwire". Assigning nullopt would empty the outer one and the click would be
            // lost.
            if (gui::selectable_label(ctx, !fed, unwired_text()).clicked) feed_request.emplace(std::nullopt);
            for (std::size_t i = 0; i < in_ports.size(); ++i) {
                const PortRef& p = in_ports[i];
                const bool is_fed = fed && p.box_id == fed->first && p.port_id == fed->second;
                gui::id_scope(ctx, fmt::format("port{}", i), [&] {
                    if (gui::selectable_label(ctx, is_fed,
                                              fmt::format("{} → IN:{}", p.box_label, p.port_name))
                            .clicked)
                        feed_request.emplace(std::pair{p.box_id, p.port_id});
                });
            }
        });
    } else {
        std::string closed = unwired_text();
        // Both ids must be present before the loop dereferences them.
        const bool wired = device.source_circuit_id && device.source_port_id;
        for (const PortRef& p : out_ports)
            if (wired && p.box_id == *device.source_circuit_id && p.port_id == *device.source_port_id)
                closed = fmt::format("{} → {}", p.box_label, p.port_name);
        captioned_combo(ctx, "Power Source", fmt::format("source:{}", device.id), closed, [&] {
            if (gui::selectable_label(ctx, !device.source_circuit_id, unwired_text()).clicked) {
                device.source_circuit_id.reset();
                device.source_port_id.reset();
                flags.changed = true;
            }
            for (std::size_t i = 0; i < out_ports.size(); ++i) {
                const PortRef& p = out_ports[i];
                // Comparing an empty optional with a value yields false, so no separate test for
                // an unwired device is needed.
                const bool is_source =
                    device.source_circuit_id == p.box_id && device.source_port_id == p.port_id;
                gui::id_scope(ctx, fmt::format("port{}", i), [&] {
                    if (gui::selectable_label(ctx, is_source,
                                              fmt::format("{} → OUT:{}", p.box_label, p.port_name))
                            .clicked) {
                        // These fields belong to the device being drawn and no other object refers
                        // to them here, so they can be changed during the loop.
                        device.source_circuit_id = p.box_id;
                        device.source_port_id = p.port_id;
                        flags.changed = true;
                    }
                });
            }
        });
    }

    const ElectricDeviceKind kind = device.kind;
    const bool dynamo = kind == ElectricDeviceKind::Dynamo;
    gui::grid(ctx, "device_props", {.columns = 2, .striped = true}, [&] {
        auto row = [&](const char* label, double& field, gui::DragOptions o) {
            grid_row(ctx, label, [&] { flags.changed |= edit_value(ctx, field, std::move(o)); });
        };
        row(dynamo ? "Internal R (Ω)" : "Resistance (Ω)", device.resistance,
            drag_within(classic_range(field_name<&ElectricDevice::resistance>), "resistance"));
        // Motor and dynamo share the field kv, but with a different label, unit and range. The
        // other kinds do not show it.
        if (kind == ElectricDeviceKind::Motor)
            row("Motor kV (rad/s·V)", device.kv, drag_within(classic_range(kMotorKv), "kv"));
        if (dynamo) row("Dynamo k_emf (V·s/rad)", device.kv, drag_within(classic_range(kDynamoKv), "kv"));
        row(dynamo ? "Max Brake Torque (N·m)" : "Strength / Gain", device.strength,
            drag_within(classic_range(field_name<&ElectricDevice::strength>), "strength"));
        if (kind == ElectricDeviceKind::Light || kind == ElectricDeviceKind::Pump ||
            kind == ElectricDeviceKind::Electromagnet)
            row("Range (m)", device.range,
                drag_within(classic_range(field_name<&ElectricDevice::range>), "range"));
        if (kind == ElectricDeviceKind::Pump) {
            grid_row(ctx, "Jet Angle (°)", [&] {
                // Stored in radians and shown in degrees, with the conversion back made only after
                // an edit.
                double deg = device.angle * kDegPerRad;
                if (edit_value(ctx, deg, drag_within(classic_range(kPumpJetAngleDeg), "jet_angle"))) {
                    device.angle = deg / kDegPerRad;
                    flags.changed = true;
                }
            });
        }
    });
    // A device with no entry in the runtime's outputs gets no readings, and the section goes on
    // with the delete button.
    if (const auto out = parts.doc.runtime.device_outputs.find(device.id);
        out != parts.doc.runtime.device_outputs.end()) {
        gui::separator(ctx);
        gui::label(ctx,
                   RichText(fmt::format("V = {} V", fixed(out->second.voltage, 2, true))).as_monospace());
        gui::label(ctx,
                   RichText(fmt::format("I = {} A", fixed(out->second.current, 3, true))).as_monospace());
        gui::label(ctx, RichText(fmt::format("P = {} W", fixed(out->second.power, 2))).as_monospace());
    }
    delete_button(ctx, "Device", flags);

    if (feed_request) {
        // A dynamo feeds at most one port: every link it fed loses it first.
        for (CircuitModule& box : parts.doc.scene.circuits) {
            // Every box is searched, not just the one shown as fed, so duplicate links disappear
            // as well. The entry itself remains with an empty source, which current_source reports
            // as unlinked.
            for (CircuitInLink& link : box.in_links) {
                const auto* d = link.source ? std::get_if<InLinkDynamo>(&*link.source) : nullptr;
                if (d && d->device_id == device.id) link.source.reset();
            }
        }
        // Skipped for an unwire request, where clearing was all there was to do. For box 4 and
        // port 9, the dynamo is first removed everywhere, including from that very port, and then
        // set there, which leaves it feeding exactly one.
        if (const auto& target = *feed_request) {
            for (CircuitModule& box : parts.doc.scene.circuits) {
                if (box.id == target->first) {
                    set_circuit_in_link(box, target->second, InLinkDynamo{device.id});
                    break;
                }
            }
        }
        flags.changed = true;
    }
}

}  // namespace kinora::classic
