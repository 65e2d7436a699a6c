/*
 * Draws the Lab's side panels straight onto the editor state: palette buttons set the active tool,
 * and the right panel edits the selected component in place or lists the box terminals when
 * nothing is selected. Widgets take references into the schematic, so a changed value is in the
 * document as soon as the widget call returns. Readings come from lab.solution, which an earlier
 * solve filled, and can therefore lag behind the edits made beside them. Clearing the schematic
 * goes through the same template load as the header's menu, so it can be undone the same way.
 */
#include "circuit_ui/lab_panels.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "editor/field_ranges.h"
#include "gui_kit/layout.h"
#include "gui_kit/widgets.h"

namespace kinora::lab {

using gui::Color;

namespace {

constexpr Color kActiveTool = Color::rgb(37, 99, 235);
constexpr Color kActivePart = Color::rgb(14, 116, 144);

// The pointers refer to string literals, which live for the whole run, so an entry owns nothing.
struct PaletteEntry {
    const char* caption;
    LabTool tool;
    const char* hint;
};

const std::array<PaletteEntry, 3> kTools = {{
    {"👆 Select", LabTool::select(), "Drag components & click switches"},
    {"➖ Wire", LabTool::wire(), "Click or drag orthogonal copper traces"},
    {"🗑 Erase", LabTool::erase(), "Click component or wire to remove"},
}};

// Every palette index but the dynamo's (2): dynamos come with templates and opened boxes only.
const std::array<PaletteEntry, 11> kParts = {{
    {"Battery", LabTool::place(0), "DC cell"},
    {"Solar", LabTool::place(1), "Photovoltaic cell"},
    {"Switch", LabTool::place(3), "Toggle switch"},
    {"Resistor", LabTool::place(4), "Fixed resistor"},
    {"Pot", LabTool::place(5), "Variable resistor"},
    {"Diode", LabTool::place(6), "One-way diode"},
    {"Capacitor", LabTool::place(7), "Filter capacitor"},
    {"Lamp", LabTool::place(8), "Indicator bulb"},
    {"IN Port", LabTool::place(9), "External Dynamo / sensor input pin"},
    {"OUT Port", LabTool::place(10), "Box output pin"},
    {"Ground", LabTool::place(11), "0V reference"},
}};

void palette_button(CircuitLabEditor& lab, gui::Context& ctx, const PaletteEntry& e, float height,
                    Color active) {
    // Tool equality looks at the palette index for Place alone, so one part button lights up while
    // placing, and Select, Wire and Erase match on their tag.
    const bool on = lab.tool == e.tool;
    gui::RichText caption(e.caption);
    gui::ButtonOptions options{.min_size = gui::Point{120.0f, height}};
    if (on) {
        caption.color = Color::white();
        options.fill = active;
    }
    if (gui::button(ctx, caption, options).on_hover_text(ctx, e.hint).clicked) {
        lab.tool = e.tool;
        // A start point left over from the Wire tool would otherwise be joined to the first click
        // made after Wire is picked again.
        lab.wire_start.reset();
    }
}

// Linear with two decimals unless the caller says otherwise; capacitance is the one field here
// that asks for three decimals and a logarithmic scale.
void slider(gui::Context& ctx, double& value, const char* caption, const FieldRange& range, int decimals = 2,
            bool logarithmic = false) {
    gui::slider(ctx, value,
                {.min = range.min,
                 .max = range.max,
                 .logarithmic = logarithmic,
                 .decimals = decimals,
                 .text = caption});
}

// A caption and a text field filling the rest of the row.
void labelled_field(gui::Context& ctx, const char* caption, std::string& text, const std::string& id) {
    gui::horizontal(ctx, [&] {
        gui::label(ctx, caption);
        // The id is handed in rather than taken from the text, so it stays the same while the user
        // types and the text changes.
        gui::text_field(ctx, text, {.id = id});
    });
}

void port_name_row(gui::Context& ctx, std::string& name, std::uint64_t id) {
    // The component id in the field id keeps two ports apart even when they carry the same name.
    labelled_field(ctx, "Port Name:", name, fmt::format("port name {}", id));
}

// std::visit calls the lambda with the kind the component holds, and `if constexpr` compiles just
// the matching branch, so a branch can use fields that other kinds lack. There is no final else: a
// new kind without a branch still compiles and shows no fields at all.
void kind_editor(gui::Context& ctx, CircuitComponent& c) {
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery>) {
                slider(ctx, k.voltage, "V_nom (V)", classic_range(field_name<&Battery::voltage>));
                slider(ctx, k.r_internal, "R_int (Ω)", classic_range(field_name<&Battery::r_internal>));
                slider(ctx, k.capacity_wh, "Cap (Wh)", classic_range(field_name<&Battery::capacity_wh>));
                slider(ctx, k.soc, "Charge SOC", classic_range(field_name<&Battery::soc>));
            } else if constexpr (std::is_same_v<K, SolarPanel>) {
                slider(ctx, k.v_oc, "V_oc (V)", classic_range(field_name<&SolarPanel::v_oc>));
                slider(ctx, k.i_sc, "I_sc (A)", classic_range(field_name<&SolarPanel::i_sc>));
                slider(ctx, k.irradiance, "Sun Level", classic_range(field_name<&SolarPanel::irradiance>));
            } else if constexpr (std::is_same_v<K, Dynamo>) {
                slider(ctx, k.k_emf, "k_emf (V·s/rad)", classic_range(field_name<&Dynamo::k_emf>));
                slider(ctx, k.r_internal, "R_int (Ω)", classic_range(field_name<&Dynamo::r_internal>));
                slider(ctx, k.manual_omega, "Lab Test ω", classic_range(field_name<&Dynamo::manual_omega>));
                gui::label(ctx, gui::RichText("Becomes a Shaft Input pin when imported.").as_small(), true);
            } else if constexpr (std::is_same_v<K, Resistor>) {
                // The range is fixed at compile time, and its step doubles as the drag speed, so
                // limits and feel come from the same entry as the field.
                constexpr FieldRange range = classic_range(field_name<&Resistor::resistance>);
                gui::drag_value(ctx, k.resistance,
                                {.speed = range.step, .min = range.min, .max = range.max, .suffix = " Ω"});
            } else if constexpr (std::is_same_v<K, Potentiometer>) {
                slider(ctx, k.position, "Wiper %", classic_range(field_name<&Potentiometer::position>));
                constexpr FieldRange range = classic_range(field_name<&Potentiometer::r_total>);
                gui::drag_value(ctx, k.r_total,
                                {.speed = range.step,
                                 .min = range.min,
                                 .max = range.max,
                                 .prefix = "Max ",
                                 .suffix = " Ω"});
            } else if constexpr (std::is_same_v<K, Capacitor>) {
                // The logarithmic scale gives small capacitances as much slider travel as large
                // ones; a linear one would squeeze them into the first few pixels.
                slider(ctx, k.capacitance, "C (F)", classic_range(field_name<&Capacitor::capacitance>), 3,
                       true);
                // Shown but not editable, because the stored voltage is state the solve carries
                // from step to step, not a parameter of the part.
                gui::label(ctx, gui::RichText(fmt::format("Stored V = {:.2f} V", k.voltage)).as_monospace());
            } else if constexpr (std::is_same_v<K, Diode>) {
                slider(ctx, k.v_forward, "V_f (V)", classic_range(field_name<&Diode::v_forward>));
            } else if constexpr (std::is_same_v<K, Switch>) {
                // The caption is chosen before the checkbox handles the click, so on the frame of
                // the click it still names the old state.
                gui::checkbox(ctx, k.closed, k.closed ? "Closed (ON)" : "Open (OFF)");
            } else if constexpr (std::is_same_v<K, Lamp>) {
                slider(ctx, k.resistance, "R_lamp (Ω)", classic_range(field_name<&Lamp::resistance>));
            } else if constexpr (std::is_same_v<K, PortInput>) {
                port_name_row(ctx, k.port_name, c.id);
                constexpr std::array<PortInputMode, 3> kModes = {
                    PortInputMode::Generator, PortInputMode::LightSensor, PortInputMode::SwitchGate};
                // As wide as its longest entry with the arrow beside it: the toolkit's default width cut
                // "Power IN (Dynamo)" short.
                const gui::Spacing& pad = ctx.style().spacing;
                // Measures the entries in the body font instead of assuming a width, so a longer
                // mode name widens the box by itself.
                float widest = 0.0f;
                for (PortInputMode m : kModes)
                    widest = std::max(widest, ctx.text_size(input_mode_name(m), gui::kBodyFont).x);
                const float arrow = gui::kBodyFont.size + 2.0f * pad.button_padding.y;
                gui::horizontal(ctx, [&] {
                    // Text, three horizontal paddings and the arrow add up to the width. With a
                    // widest entry of 110 px, a 14 px font and padding of 4 by 1 px, the arrow
                    // takes 14 + 2 = 16 px and the box 110 + 12 + 16 = 138 px.
                    gui::combo_box(
                        ctx, fmt::format("input signal {}", c.id), input_mode_name(k.mode),
                        {.width = widest + 3.0f * pad.button_padding.x + arrow}, [&] {
                            for (PortInputMode m : kModes) {
                                if (gui::selectable_label(ctx, k.mode == m, input_mode_name(m)).clicked)
                                    k.mode = m;
                            }
                        });
                    gui::label(ctx, "Input Signal");
                });
                slider(ctx, k.k_scale, "Gain", classic_range(field_name<&PortInput::k_scale>));
            } else if constexpr (std::is_same_v<K, PortOutput>) {
                port_name_row(ctx, k.port_name, c.id);
                slider(ctx, k.test_load_ohms, "Lab Test Load (Ω)",
                       classic_range(field_name<&PortOutput::test_load_ohms>));
                gui::label(
                    ctx,
                    gui::RichText("0 Ω = open voltmeter in lab; uses real device R in Physics.").as_small(),
                    true);
            } else if constexpr (std::is_same_v<K, Ground>) {
                gui::label(ctx, "Reference 0.00 V net.");
            }
        },
        c.kind);
}

// The id comes by value, so it stays usable after the selection it was read from is reset at the
// end.
void component_editor(CircuitLabEditor& lab, gui::Context& ctx, std::uint64_t id) {
    // A part placed since the last solve has no reading yet.
    const auto found = lab.solution.readings.find(id);
    const bool has_reading = found != lab.solution.readings.end();
    // Copied out of the map, with a default value standing in when there is none; has_reading
    // decides below whether the figures are shown.
    const ComponentReading reading = has_reading ? found->second : ComponentReading{};
    CircuitComponent* c = nullptr;
    for (CircuitComponent& each : lab.schematic.components)
        if (each.id == id && !c) c = &each;
    // An id that matches no component leaves the panel empty, and the selection is not cleared
    // here.
    if (!c) return;
    bool remove = false;
    gui::heading(ctx, c->label);
    labelled_field(ctx, "Label:", c->label, fmt::format("component label {}", id));
    gui::horizontal(ctx, [&] {
        // Rotation counts quarter turns from 0 to 3, so a turn from 3 gives 4 % 4 = 0. The sum is
        // computed as int, hence the cast back.
        if (gui::button(ctx, "↻ Rotate 90°").clicked) c->rot = static_cast<std::uint8_t>((c->rot + 1) % 4);
        // Removal is only noted here, because `c` points into the component vector and kind_editor
        // still writes through it further down.
        if (gui::button(ctx, "✕ Delete").clicked) remove = true;
    });
    gui::separator(ctx);
    kind_editor(ctx, *c);
    // These figures belong to the last solve. While the Lab is paused, moving a slider above does
    // not change them until a solve runs again.
    if (has_reading) {
        gui::separator(ctx);
        // Voltage and current always print their sign, since it tells the direction through the
        // part: 0.5 V appears as +0.50.
        gui::label(ctx, gui::RichText(fmt::format("ΔV = {:+.2f} V", reading.voltage)).as_monospace());
        gui::label(ctx, gui::RichText(fmt::format("I  = {:+.3f} A", reading.current)).as_monospace());
        gui::label(ctx, gui::RichText(fmt::format("P  = {:.2f} W", reading.power)).as_monospace());
    }
    // Last, so nothing above edits a component that is gone.
    if (remove) {
        remove_component_by_id(lab.schematic, id);
        lab.selected_component.reset();
    }
}

void overview(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, gui::Context& ctx) {
    gui::label(ctx, gui::RichText("Schematic Overview").as_strong());
    gui::label(ctx, "Select any component to edit, or pick a component/wire tool on the left.", true);
    gui::label(
        ctx,
        gui::RichText("Tip: Click a Switch directly on the grid to flip ON/OFF. Drag or click two grid "
                      "points with Wire to route traces.")
            .as_small(),
        true);
    gui::separator(ctx);
    gui::label(ctx, gui::RichText("Workspace Box Terminals").as_strong());
    // IN ports are read from the schematic and show up as soon as they are placed, while the OUT
    // lines below come from the solution and appear after the next solve.
    for (const InPortInfo& in : schematic_in_ports(lab.schematic))
        gui::label(
            ctx,
            gui::RichText(fmt::format("IN  • {} ({})", in.name, input_mode_name(in.mode))).as_monospace());
    for (const PortReading& out : lab.solution.out_ports)
        gui::label(ctx, gui::RichText(fmt::format("OUT • {} : {:.2f}V  {:.2f}A  {:.1f}W", out.name,
                                                  out.voltage, out.current, out.power))
                            .as_monospace());
    gui::separator(ctx);
    // Template 4 is the cleared schematic, so clearing replaces the document, detaches the box and
    // leaves an undo step like any other template load.
    if (gui::button(ctx, "🗑 Clear Schematic").clicked) load_lab_template(lab, box, 4);
}

}  // namespace

const char* input_mode_name(PortInputMode mode) {
    // Without a default label, compilers that check enum switches can point out a newly added
    // mode. Generator leaves the switch and shares the last return with a value outside the
    // enumerators, so a valid string is returned in each case.
    switch (mode) {
        case PortInputMode::LightSensor:
            return "Light Sensor";
        case PortInputMode::SwitchGate:
            return "Trigger Switch";
        case PortInputMode::Generator:
            break;
    }
    return "Power IN (Dynamo)";
}

void lab_tool_palette(CircuitLabEditor& lab, gui::Context& ctx) {
    // Both lists go through palette_button, which compares with the current tool, so picking a
    // part unlights Select, Wire or Erase without any code for it.
    for (const PaletteEntry& e : kTools) palette_button(lab, ctx, e, 26.0f, kActiveTool);
    gui::separator(ctx);
    for (const PaletteEntry& e : kParts) palette_button(lab, ctx, e, 25.0f, kActivePart);
}

void lab_overview_panel(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, gui::Context& ctx) {
    // Decided once per call: after a delete inside component_editor the overview takes its place
    // on the next frame.
    if (lab.selected_component) {
        component_editor(lab, ctx, *lab.selected_component);
    } else {
        overview(lab, box, ctx);
    }
}

}  // namespace kinora::lab
