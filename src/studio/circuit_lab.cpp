/*
 * Runs the circuit lab of a studio session: it edits the schematic held in the state, keeps its
 * solution current and writes both out as JSON for display. An edit changes lab_schematic, sets
 * lab_unimported_edits if something changed and ends in solve_lab, so that build_lab_state_text
 * does not show the solution of an older circuit. Loading a template or a scene box replaces the
 * schematic and clears the flag, and doc.lab_box records which box, if any, it came from. The
 * scene itself changes only on import, which passes that box on with the schematic.
 */
#include "studio/circuit_lab.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "circuit/lab_state.h"
#include "circuit/palette.h"
#include "circuit/templates.h"
#include "editor/field_ranges.h"
#include "editor/lab_import.h"
#include "model/scene.h"
#include "studio/frame.h"
#include "studio/json_out.h"
#include "studio/session.h"

namespace kinora {

std::string build_lab_state_text(const StudioState& state) {
    const CircuitLabState lab =
        build_circuit_lab_state(state.lab_schematic, state.lab_solution, state.lab_live);
    JsonOut out(512 + 256 * lab.components.size());
    out.begin_object()
        .key("name")
        .str(lab.name)
        .key("live_running")
        .boolean(lab.live_running)
        .key("total_power_w")
        .f64(lab.total_power_w);
    out.key("templates").begin_array();
    for (const auto& [slug, title] : lab.templates) out.begin_array().str(slug).str(title).end_array();
    out.end_array();
    out.key("components").begin_array();
    for (const auto& c : lab.components) {
        out.begin_object()
            .key("id")
            .u64(c.id)
            .key("label")
            .str(c.label)
            .key("kind_tag")
            .str(c.kind_tag)
            .key("gx")
            .i64(c.gx)
            .key("gy")
            .i64(c.gy)
            .key("rot")
            .u64(c.rot);
        out.key("pins").begin_array();
        for (const auto& pin : c.pins) out.begin_array().i64(pin[0]).i64(pin[1]).end_array();
        out.end_array()
            .key("switch_closed")
            .boolean(c.switch_closed)
            .key("voltage")
            .f64(c.voltage)
            .key("current")
            .f64(c.current)
            .key("power")
            .f64(c.power)
            .key("editable_label");
        // The key is written either way, with null for a component without a label to edit, so the
        // shape stays the same for each component.
        if (c.editable_label) {
            out.str(*c.editable_label);
        } else {
            out.null();
        }
        out.key("editable_value").f64(c.editable_value).end_object();
    }
    out.end_array();
    out.key("wires").begin_array();
    for (const auto& w : lab.wires) {
        out.begin_object()
            .key("id")
            .u64(w.id)
            .key("ax")
            .i64(w.ax)
            .key("ay")
            .i64(w.ay)
            .key("bx")
            .i64(w.bx)
            .key("by")
            .i64(w.by)
            .key("current")
            .f64(w.current)
            .end_object();
    }
    out.end_array().key("unimported_edits").boolean(state.lab_unimported_edits).end_object();
    return out.take();
}

// Replaces the whole solution, solving for one frame's time step. It must follow a change to
// lab_schematic, or the lab shows voltages and currents from before the change.
void solve_lab(StudioState& state) {
    state.lab_solution = solve_circuit(state.lab_schematic, {}, {}, kFrameSeconds);
}

void lab_load_template(StudioState& state, std::string_view slug) {
    state.lab_schematic = build_schematic_template(schematic_template_from_slug(slug));
    // The template belongs to no scene box, so a later import must not be tied to the one edited
    // before.
    state.doc.lab_box.reset();
    state.lab_unimported_edits = false;
    solve_lab(state);
}

void lab_edit_module(StudioState& state, uint64_t module_id) {
    for (const auto& box : state.doc.scene.circuits) {
        if (box.id != module_id) continue;
        // The lab works on a clone, so edits stay out of the scene box until import. An id that
        // matches no box leaves the lab as it was, with its flag and solution.
        state.lab_schematic = clone_schematic(box.schematic);
        state.doc.lab_box = module_id;
        state.lab_unimported_edits = false;
        solve_lab(state);
        return;
    }
}

void place_lab_component(StudioState& state, uint64_t kind_index, int32_t gx, int32_t gy, uint8_t rot) {
    add_component(state.lab_schematic, palette_default_kind(kind_index), gx, gy, rot);
    state.lab_unimported_edits = true;
    solve_lab(state);
}

void add_lab_wire(StudioState& state, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    if (ax == bx && ay == by) return;
    // The wire count tells whether add_wire took the wire; if the count stays the same, the flag
    // is left alone.
    const size_t before = state.lab_schematic.wires.size();
    add_wire(state.lab_schematic, ax, ay, bx, by);
    if (state.lab_schematic.wires.size() != before) state.lab_unimported_edits = true;
    solve_lab(state);
}

void lab_erase_at(StudioState& state, int32_t gx, int32_t gy) {
    auto& components = state.lab_schematic.components;
    // Walks from the back, so where components overlap the one last in the list goes, and one call
    // erases at most one. Wires are not touched.
    for (size_t i = components.size(); i-- > 0;) {
        // Widened to 64 bits first, as the difference of two far-apart int32 coordinates can
        // overflow. A component at (5, 5) is hit from (4, 6) but not from (3, 5).
        const int64_t dx = static_cast<int64_t>(components[i].gx) - gx;
        const int64_t dy = static_cast<int64_t>(components[i].gy) - gy;
        if (std::llabs(dx) <= 1 && std::llabs(dy) <= 1) {
            components.erase(components.begin() + static_cast<std::ptrdiff_t>(i));
            state.lab_unimported_edits = true;
            break;
        }
    }
    solve_lab(state);
}

void move_lab_component(StudioState& state, uint64_t id, int32_t gx, int32_t gy) {
    // A drag sends every pointer move, also those that stay on the component's grid point.
    if (CircuitComponent* c = find_by_id(state.lab_schematic.components, id);
        c && (c->gx != gx || c->gy != gy)) {
        c->gx = gx;
        c->gy = gy;
        state.lab_unimported_edits = true;
    }
    solve_lab(state);
}

void lab_rotate_component(StudioState& state, uint64_t id) {
    if (CircuitComponent* c = find_by_id(state.lab_schematic.components, id)) {
        // Cycles 0, 1, 2, 3 and back to 0.
        c->rot = static_cast<uint8_t>((c->rot + 1) % 4);
        state.lab_unimported_edits = true;
    }
    solve_lab(state);
}

void lab_toggle_switch(StudioState& state, uint64_t id) {
    if (CircuitComponent* c = find_by_id(state.lab_schematic.components, id)) {
        if (auto* sw = std::get_if<Switch>(&c->kind)) {
            sw->closed = !sw->closed;
            state.lab_unimported_edits = true;
        }
    }
    solve_lab(state);
}

// The one value the Lab's inspector edits, clamped into its range.
static void set_editable_value(ComponentKind& kind, double v) {
    // A kind holds one alternative at a time, so at most one of these tests succeeds; a kind not
    // listed, such as Switch, keeps its values. Each range is looked up by the field's name.
    if (auto* k = std::get_if<Battery>(&kind))
        k->voltage = studio_range(field_name<&Battery::voltage>).clamp(v);
    if (auto* k = std::get_if<SolarPanel>(&kind))
        k->irradiance = studio_range(field_name<&SolarPanel::irradiance>).clamp(v);
    if (auto* k = std::get_if<Dynamo>(&kind))
        k->manual_omega = studio_range(field_name<&Dynamo::manual_omega>).clamp(v);
    if (auto* k = std::get_if<Resistor>(&kind))
        k->resistance = studio_range(field_name<&Resistor::resistance>).clamp(v);
    if (auto* k = std::get_if<Potentiometer>(&kind))
        k->position = studio_range(field_name<&Potentiometer::position>).clamp(v);
    if (auto* k = std::get_if<Capacitor>(&kind))
        k->capacitance = studio_range(field_name<&Capacitor::capacitance>).clamp(v);
    if (auto* k = std::get_if<Diode>(&kind))
        k->v_forward = studio_range(field_name<&Diode::v_forward>).clamp(v);
    if (auto* k = std::get_if<Lamp>(&kind))
        k->resistance = studio_range(field_name<&Lamp::resistance>).clamp(v);
    if (auto* k = std::get_if<PortInput>(&kind))
        k->k_scale = studio_range(field_name<&PortInput::k_scale>).clamp(v);
    if (auto* k = std::get_if<PortOutput>(&kind))
        k->test_load_ohms = studio_range(field_name<&PortOutput::test_load_ohms>).clamp(v);
}

void lab_set_value(StudioState& state, uint64_t id, double value) {
    // Infinity and NaN are dropped before anything changes.
    if (!std::isfinite(value)) return;
    if (CircuitComponent* c = find_by_id(state.lab_schematic.components, id)) {
        const ComponentKind before = c->kind;
        set_editable_value(c->kind, value);
        // Compared after clamping: with the field already at its upper bound, a still larger value
        // ends at the same number and does not count as an edit.
        if (!(c->kind == before)) state.lab_unimported_edits = true;
    }
    solve_lab(state);
}

// New boxes go to the first free spot from here, left of the usual scene centre (the model's one rule).
static constexpr Vec2 kNewBoxOrigin{-3.0, 3.0};

// The one function here that changes the scene, hence the only one that ends with finish_edit. The
// flag is cleared because the lab's edits have now been handed to the scene.
void lab_import_to_scene(StudioState& state) {
    import_lab_schematic(state.doc.scene, state.doc.history, state.doc.selection, state.doc.lab_box,
                         state.lab_schematic, kNewBoxOrigin);
    state.lab_unimported_edits = false;
    finish_edit(state.doc, ResetTarget::Follows);
}

}  // namespace kinora
