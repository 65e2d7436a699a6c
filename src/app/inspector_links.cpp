// The sections of the link kinds: springs, cables, belt connectors, belts, rods and pins. Each shows its
// editable values, the runtime's live readings for it and a few one-click actions.
#include <fmt/format.h>

#include <cmath>

#include "app/inspector.h"
#include "app/side_panel.h"

namespace kinora::classic {

using gui::RichText;

namespace {

// Draws the inspector sections of the link kinds, editing the passed link in place and setting
// flags.changed on an edit. Live readings come from the runtime's report maps, looked up by the
// link's id through report_of; a link without a report simply shows no readings. Some buttons copy
// a measured or derived value back into the link. The belt connector section can also start a belt
// gesture, which the belt tool then carries on.
void mono(gui::Context& ctx, const std::string& text) { gui::label(ctx, RichText(text).as_monospace()); }

// Looks up without inserting, so a link with no report yet gives null and leaves the map
// unchanged. The pointer refers into the map and holds only as long as that entry does; the
// sections use it within one call and don't keep it.
template <typename Map>
const typename Map::mapped_type* report_of(const Map& map, std::uint64_t id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Stiffness, rest length and damping can be edited at any time; the readings and the button that
// uses them need a report.
void spring_section(const EditParts& parts, gui::Context& ctx, Spring& spring, InspectorFlags& flags) {
    section_header(ctx, "Spring (Resort)", spring.label, flags);
    gui::grid(ctx, "spring_props", {.columns = 2, .striped = true}, [&] {
        grid_row(ctx, "Stiffness k (N/m)", [&] {
            flags.changed |=
                edit_value(ctx, spring.k, drag_within(classic_range(field_name<&Spring::k>), "k"));
        });
        grid_row(ctx, "Rest length L0 (m)", [&] {
            flags.changed |=
                edit_value(ctx, spring.rest_length,
                           drag_within(classic_range(field_name<&Spring::rest_length>), "rest_length"));
        });
        grid_row(ctx, "Damping c (N·s/m)", [&] {
            flags.changed |= edit_value(ctx, spring.damping,
                                        drag_within(classic_range(field_name<&Spring::damping>), "damping"));
        });
    });
    flags.changed |= gui::checkbox(ctx, spring.tension_only, "Tension-only (Elastic cord)").changed;
    if (const SpringReport* report = report_of(parts.doc.runtime.spring_reports, spring.id)) {
        if (gui::button(ctx, "Set L0 = Current Length").clicked) {
            // With L0 = 1.0 m and a reported length of 1.25 m, L0 becomes 1.25 m. The report
            // itself is not recomputed here, so the Δx and Fe drawn below are still the ones
            // measured with the old rest length.
            spring.rest_length = report->length;
            flags.changed = true;
        }
        gui::separator(ctx);
        mono(ctx, fmt::format("L  = {:.3f} m", report->length));
        mono(ctx, fmt::format("Δx = {} m", fixed(report->extension, 3, true)));
        mono(ctx, fmt::format("Fe = {} N", fixed(report->force, 2)));
    }
    delete_button(ctx, "Spring", flags);
}

void cable_section(const EditParts& parts, gui::Context& ctx, Cable& cable, InspectorFlags& flags) {
    section_header(ctx, "Cable", cable.label, flags);
    gui::grid(ctx, "cable_props", {.columns = 2, .striped = true}, [&] {
        grid_row(ctx, "Max Length L (m)", [&] {
            flags.changed |= edit_value(ctx, cable.length,
                                        drag_within(classic_range(field_name<&Cable::length>), "length"));
        });
    });
    // Fetched once and used twice: for the tighten button above the pulley list and for the state
    // readings below it.
    const CableReport* report = report_of(parts.doc.runtime.cable_reports, cable.id);
    // The null test comes first, so without a report the button is not even drawn and the length
    // is never read through null.
    if (report && gui::button(ctx, "Tighten L = Current Length").clicked) {
        cable.length = report->length;
        flags.changed = true;
    }
    if (!cable.pulleys.empty()) {
        gui::separator(ctx);
        gui::label(ctx, RichText("Routed Pulleys").as_strong());
        for (std::size_t i = 0; i < cable.pulleys.size(); ++i) {
            PulleyWaypoint& w = cable.pulleys[i];
            // The flip buttons share one label, so the index gives each row its own widget ids;
            // without it they would clash.
            gui::id_scope(ctx, fmt::format("waypoint{}", i), [&] {
                gui::horizontal(ctx, [&] {
                    // Rows count from 1 while the index counts from 0. A positive side reads as
                    // CCW, anything else as CW.
                    caption(ctx, fmt::format("#{} ({})", i + 1, w.side > 0.0 ? "CCW" : "CW"));
                    if (gui::button(ctx, "Flip Wrap").clicked) {
                        // The side is a sign, so negating it turns the wrap round: 1.0 (CCW)
                        // becomes -1.0 (CW).
                        w.side = -w.side;
                        // Flipping also switches the waypoint on, so a pulley that was disabled is
                        // enabled by the same click.
                        w.enabled = true;
                        flags.changed = true;
                    }
                });
            });
        }
    }
    if (report) {
        gui::separator(ctx);
        mono(ctx, fmt::format("State: {}", report->taut ? "TAUT" : "SLACK"));
        mono(ctx, fmt::format("Tension T = {:.2f} N", report->tension));
    }
    delete_button(ctx, "Cable", flags);
}

void connector_section(const EditParts& parts, gui::Context& ctx, BeltConnector& connector,
                       InspectorFlags& flags) {
    section_header(ctx, "Belt Connector", connector.label, flags);
    // Null both for a connector with no body and for one whose body is no longer in the scene.
    // Either way the section below treats it as freestanding.
    const Body* host = connector.body_id ? find_body(parts.doc.scene, *connector.body_id) : nullptr;
    // Shared by both layouts, so the radius keeps the same range and widget whether the connector
    // is mounted or not.
    const auto radius_row = [&] {
        grid_row(ctx, "Sheave Radius R (m)", [&] {
            flags.changed |=
                edit_value(ctx, connector.radius,
                           drag_within(classic_range(field_name<&BeltConnector::radius>), "radius"));
        });
    };
    if (host) {
        const ConnectorHostInfo info = connector_host_info(*host);
        gui::label(ctx, RichText(fmt::format("Mounted on: {}", info.label)).as_weak());
        // A mounted connector gets no X and Y rows; only a freestanding one has its position
        // edited here.
        gui::grid(ctx, "belt_conn_mounted", {.columns = 2, .striped = true}, radius_row);
        if (gui::button(ctx, "Match Host Body Radius").clicked) {
            // Copies the host's radius once. Nothing here ties the two together, so a later change
            // to the body needs another click.
            connector.radius = info.radius;
            flags.changed = true;
        }
    } else {
        gui::label(ctx, RichText("Freestanding Idler Sheave").as_weak());
        gui::grid(ctx, "belt_conn_props", {.columns = 2, .striped = true}, [&] {
            radius_row();
            grid_row(ctx, "X (m)", [&] {
                flags.changed |= edit_value(
                    ctx, connector.pos.x, {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = "x"});
            });
            grid_row(ctx, "Y (m)", [&] {
                flags.changed |= edit_value(
                    ctx, connector.pos.y, {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = "y"});
            });
        });
    }
    gui::separator(ctx);
    // The click is only noted here and acted on after the delete button is drawn, so the section
    // is complete before the tool state changes.
    const bool start_belt = gui::button(ctx, "➕ Start Belt Circuit Here").clicked;
    delete_button(ctx, "Connector", flags);
    if (start_belt) {
        parts.tools.tool = Tool::Belt;
        // Connector mode would make a belt press place a new connector instead of picking stops
        // for a circuit.
        parts.tools.belt_connector_mode = false;
        // The gesture starts with this connector as its first stop. The belt tool reads the front
        // of this list and closes the circuit there, so the list must not start empty. The scene
        // is untouched, so flags.changed stays as it was.
        parts.tools.gesture = gesture::BeltNodes{{connector.id}};
        set_status(parts.status, "Click more connectors, cogwheels, pulleys, or wheels to form belt circuit");
    }
}

void belt_section(const EditParts& parts, gui::Context& ctx, Belt& belt, InspectorFlags& flags) {
    // Built in node order before the rows are drawn, so names[i] belongs to belt.nodes[i]. That
    // pairing must hold until the row loop ends.
    std::vector<std::string> names;
    names.reserve(belt.nodes.size());
    for (const BeltNode& node : belt.nodes) {
        const BeltConnector* c = nullptr;
        for (const BeltConnector& candidate : parts.doc.scene.belt_connectors) {
            if (candidate.id == node.connector_id) {
                c = &candidate;
                break;
            }
        }
        // Tests c before reading its body_id, since a node may name a connector that is not in the
        // scene.
        const Body* host = c && c->body_id ? find_body(parts.doc.scene, *c->body_id) : nullptr;
        // A missing connector shows its bare id, such as #7. One on a body shows both labels, and
        // one without a body that can be found counts as an idler.
        names.push_back(!c     ? fmt::format("#{}", node.connector_id)
                        : host ? fmt::format("{} ({})", c->label, host->label)
                               : fmt::format("{} (Idler)", c->label));
    }
    section_header(ctx, "Belt", belt.label, flags);
    gui::grid(ctx, "belt_props", {.columns = 2, .striped = true}, [&] {
        grid_row(ctx, "Belt Grip", [&] {
            // The slider works on a copy, so belt.grip is written only when it reports a change.
            double grip = belt.grip;
            if (gui::slider(ctx, grip, slide_within(classic_range(field_name<&Belt::grip>), "grip"))
                    .changed) {
                belt.grip = grip;
                flags.changed = true;
            }
        });
        grid_row(ctx, "Max Force (N)", [&] {
            flags.changed |= edit_value(
                ctx, belt.max_force, drag_within(classic_range(field_name<&Belt::max_force>), "max_force"));
        });
    });
    gui::separator(ctx);
    gui::label(ctx, RichText(fmt::format("Circuit Connectors ({})", belt.nodes.size())).as_strong());
    // The removal waits until the loop is over. Erasing inside it would shift the later nodes
    // against their names and indices.
    std::optional<std::size_t> remove;
    // Needs three nodes or more, so a removal leaves at least two. With exactly two the ✕ buttons
    // are not drawn.
    const bool removable = belt.nodes.size() >= 3;
    for (std::size_t i = 0; i < belt.nodes.size(); ++i) {
        BeltNode& node = belt.nodes[i];
        gui::id_scope(ctx, fmt::format("node{}", i), [&] {
            gui::horizontal(ctx, [&] {
                caption(ctx, fmt::format("{}. {} ({})", i + 1, names[i], node.side < 0.0 ? "CW" : "CCW"));
                if (gui::button(ctx, "↻ Flip")
                        .on_hover_text(ctx, "Flip wrap direction (cross belt / backside tensioner)")
                        .clicked) {
                    node.side = -node.side;
                    flags.changed = true;
                }
                if (removable && gui::button(ctx, "✕").clicked) remove = i;
            });
        });
    }
    if (remove && belt.nodes.size() > 2) {
        // Removing index 1 of three nodes leaves the former first and third as neighbours, with
        // their wrap sides unchanged.
        belt.nodes.erase(belt.nodes.begin() + static_cast<std::ptrdiff_t>(*remove));
        flags.changed = true;
    }
    // Looked up after the edits above, but still the runtime's last result: a node just flipped or
    // removed is not yet reflected in it.
    if (const BeltReport* report = report_of(parts.doc.runtime.belt_reports, belt.id)) {
        gui::separator(ctx);
        mono(ctx, fmt::format("Length L = {:.2f} m", report->length));
        mono(ctx, fmt::format("Belt Speed v = {} m/s", fixed(report->speed, 2, true)));
        mono(ctx, fmt::format("Transmitted F = {:.1f} N", report->tension));
    }
    delete_button(ctx, "Belt", flags);
}

// Edits the length only; the axial force is a reading and appears once the runtime has a report
// for this rod.
void rod_section(const EditParts& parts, gui::Context& ctx, Rod& rod, InspectorFlags& flags) {
    section_header(ctx, "Rigid Rod", rod.label, flags);
    gui::horizontal(ctx, [&] {
        caption(ctx, "Length L (m)");
        flags.changed |=
            edit_value(ctx, rod.length, drag_within(classic_range(field_name<&Rod::length>), "length"));
    });
    if (const RodReport* report = report_of(parts.doc.runtime.rod_reports, rod.id))
        mono(ctx, fmt::format("Axial Force = {} N", fixed(report->force, 2, true)));
    delete_button(ctx, "Rod", flags);
}

void pin_section(const EditParts& parts, gui::Context& ctx, PinJoint& pin, InspectorFlags& flags) {
    section_header(ctx, "Pin / Motor", pin.label, flags);
    gui::separator(ctx);
    gui::label(ctx, RichText("Angular Motor").as_strong());
    flags.changed |= gui::checkbox(ctx, pin.motor_enabled, "Enable Angular Motor").changed;
    // Tested after the checkbox, so ticking it shows the rows in the same frame. Unticking hides
    // them but keeps the speed and torque for the next time.
    if (pin.motor_enabled) {
        gui::grid(ctx, "motor_props", {.columns = 2, .striped = true}, [&] {
            grid_row(ctx, "Target ω (rad/s)", [&] {
                flags.changed |=
                    edit_value(ctx, pin.motor_speed,
                               drag_within(classic_range(field_name<&PinJoint::motor_speed>), "motor_speed"));
            });
            grid_row(ctx, "Max Torque τ (N·m)", [&] {
                flags.changed |= edit_value(
                    ctx, pin.max_motor_torque,
                    drag_within(classic_range(field_name<&PinJoint::max_motor_torque>), "max_torque"));
            });
        });
    }
    if (const PinReport* report = report_of(parts.doc.runtime.pin_reports, pin.id)) {
        gui::separator(ctx);
        // Shows the size of the reaction vector, not its direction: a reaction of (3, 4) N reads
        // 5.00 N.
        mono(ctx, fmt::format("Reaction |R| = {:.2f} N", length(report->reaction)));
        // The pin's own switch decides this line, so a passive pin shows its reaction alone.
        if (pin.motor_enabled)
            mono(ctx, fmt::format("Motor τ = {} N·m", fixed(report->motor_torque, 2, true)));
    }
    delete_button(ctx, "Pin", flags);
}

}  // namespace kinora::classic
