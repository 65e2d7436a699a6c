/*
 * Runs one frame of the Circuit Lab: an optional live solve, then keys, header, side panels and
 * canvas, all on the same CircuitLabEditor. The header and side panels come before the canvas,
 * which takes the space they leave. The solve runs before the schematic is copied for comparison,
 * so its own changes to stored charge stay out of the edit check at the end. The scene is not
 * changed here: the header's buttons yield a LabAction, which is returned to the caller.
 */
#include "circuit_ui/lab_screen.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "circuit/templates.h"
#include "circuit_ui/lab_panels.h"
#include "circuit_ui/schematic_canvas.h"
#include "gui_kit/gui_kit.h"

namespace kinora::lab {

using gui::Color;
using gui::Key;

namespace {

constexpr double kMinStep = 1.0 / 120.0;
constexpr double kMaxStep = 0.05;

// A press of the key this frame, auto-repeats included.
bool pressed(const gui::FrameInput& in, Key key) {
    return std::any_of(in.keys.begin(), in.keys.end(),
                       [key](const gui::KeyEvent& e) { return e.key == key && e.pressed; });
}

// R without Ctrl or Alt: Ctrl+R is the scene's reset, not a turn of the selected part.
bool plain_press(const gui::FrameInput& in, Key key) {
    for (const gui::KeyEvent& e : in.keys) {
        if (e.key != key || !e.pressed) continue;
        // Both the modifiers recorded with the key event and those of the frame must be free of
        // Ctrl and Alt.
        if (!e.modifiers.ctrl && !e.modifiers.alt && !in.modifiers.ctrl && !in.modifiers.alt) return true;
    }
    return false;
}

// The selected component, else the next one to be placed, a quarter turn on.
void rotate(CircuitLabEditor& lab) {
    // While something is selected, the rotation for the next placed part stays as it is, even if
    // no component carries the selected id.
    if (lab.selected_component) {
        for (CircuitComponent& c : lab.schematic.components)
            if (c.id == *lab.selected_component) c.rot = static_cast<std::uint8_t>((c.rot + 1) % 4);
        return;
    }
    lab.place_rotation = static_cast<std::uint8_t>((lab.place_rotation + 1) % 4);
}

// The keys of the Lab; R, Delete and Backspace belong to a text field that has the keyboard.
void run_keys(CircuitLabEditor& lab, gui::Context& ctx) {
    const gui::FrameInput& in = ctx.input();
    const bool typing = ctx.wants_keyboard();
    if (!typing && plain_press(in, Key::R)) rotate(lab);
    // Escape works while a text field has the keyboard too. It drops a half-drawn wire and a drag
    // but keeps the selection.
    if (pressed(in, Key::Escape)) {
        lab.wire_start.reset();
        lab.dragging_component.reset();
        lab.tool = LabTool::select();
    }
    if (!typing && (pressed(in, Key::Delete) || pressed(in, Key::Backspace))) {
        if (lab.selected_component) {
            // Copied first, because the reset empties the optional the id is read from. A selected
            // component takes precedence over a selected wire.
            const std::uint64_t id = *lab.selected_component;
            lab.selected_component.reset();
            remove_component_by_id(lab.schematic, id);
        } else if (lab.selected_wire) {
            const std::uint64_t id = *lab.selected_wire;
            lab.selected_wire.reset();
            remove_wire_by_id(lab.schematic, id);
        }
    }
}

LabAction header_row(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, gui::Context& ctx) {
    LabAction action = LabAction::Nothing;
    // Read before the row starts, since inside it the cursor moves on with each widget.
    const float right_edge = gui::cursor_rect(ctx).right;
    gui::horizontal_wrapped(ctx, [&] {
        gui::label(ctx, gui::RichText("⚡ Schematic Name:").as_strong());
        gui::text_field(ctx, lab.schematic.name, {.width = 180.0f, .id = std::string("schematic name")});
        // The choice is only recorded inside the popup, and the document is replaced once the
        // combo box is finished.
        std::optional<std::uint8_t> chosen;
        gui::combo_box(ctx, "lab templates", "Templates ▾", {.width = 180.0f}, [&] {
            for (std::uint8_t i = 0; i < kSchematicTemplates.size(); ++i)
                if (gui::selectable_label(ctx, false, kSchematicTemplates[i].title).clicked) chosen = i;
        });
        if (chosen) load_lab_template(lab, box, *chosen);
        // Undo and redo share one place in the row, as template_undo holds a single document and
        // its flag says which way it leads. With nothing stored, Undo is shown disabled.
        if (lab.template_undo && lab.template_undo->undone) {
            if (gui::button(ctx, "↷ Redo Template")
                    .on_hover_text(ctx, "Bring the template back with what you built on it (Ctrl+Y)")
                    .clicked)
                redo_lab_template(lab, box);
        } else {
            gui::enabled_scope(ctx, lab.template_undo.has_value(), [&] {
                if (gui::button(ctx, "↶ Undo Template")
                        .on_hover_text(
                            ctx,
                            "Bring back the schematic the last template or Clear Schematic replaced (Ctrl+Z)")
                        .clicked)
                    undo_lab_template(lab, box);
            });
        }
        // The caption changes with the state, so a fixed id keeps this the same button from frame
        // to frame.
        if (gui::button(ctx, lab.live ? "● Live" : "⏸ Paused",
                        {.selected = lab.live, .id = std::string("live")})
                .clicked)
            lab.live = !lab.live;
        if (gui::button(ctx, "↻ Rotate (R)").clicked) rotate(lab);
        const gui::Response figures = gui::label(
            ctx,
            gui::RichText(fmt::format("IN:{} OUT:{} {:.1f}W", schematic_in_ports(lab.schematic).size(),
                                      schematic_out_ports(lab.schematic).size(), lab.solution.total_power))
                .as_monospace());
        // The two actions keep to the right edge; when the row has no room left for them they open a
        // line of their own.
        float* width = ctx.memory("lab header actions width", 0.0f);
        const float spacing = ctx.style().spacing.item_spacing.x;
        // The placeholder is as wide as the two actions had measured, so it does not fit and makes
        // the row wrap. With figures ending at 700, spacing 8 and a width of 220, the actions need
        // 928 and wrap when the right edge is at 900.
        if (figures.rect.right + spacing + *width > right_edge) gui::allocate(ctx, {*width, 0.0f});
        gui::right_aligned(ctx, "lab actions", [&] {
            const gui::Response back = gui::button(ctx, "← Physics Tab");
            if (back.clicked) action = LabAction::BackToPhysics;
            gui::RichText caption(box ? "↻ Update Box in Physics" : "📥 Import Box to Physics");
            caption.strong = true;
            caption.color = Color::white();
            const gui::Response import =
                gui::button(ctx, caption, {.fill = Color::rgb(22, 163, 74), .id = std::string("import box")});
            if (import.clicked) action = LabAction::ImportBox;
            const float measured = import.rect.right - back.rect.left;
            // The width starts at 0 and is known after the buttons are laid out once. A change
            // beyond half a pixel, as when the import caption switches, is stored and another
            // frame requested; smaller differences are ignored, so rounding cannot cause endless
            // repaints.
            if (std::abs(measured - *width) > 0.5f) {
                *width = measured;
                ctx.request_repaint();
            }
        });
    });
    return action;
}

}  // namespace

LabAction circuit_lab_ui(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, gui::Context& ctx,
                         StudioTheme theme, double dt) {
    // 1. Live solve at the frame's own time step, before any panel shows its figures.
    if (lab.live) {
        // A 0.2 s stall is solved as 0.05 s and a 2 ms frame as 1/120 s, so the Lab clock can
        // differ from real time. A NaN fails both comparisons and gets the minimum step.
        const double step = dt > kMaxStep ? kMaxStep : dt >= kMinStep ? dt : kMinStep;
        lab.lab_time += step;
        lab.solution = solve_circuit(lab.schematic, PortDrives{}, OutputLoads{}, step);
        // Requests the next frame, so the simulation goes on without user input.
        ctx.request_repaint();
    }
    // What the rest of the frame changes in the schematic, but for a load, is the user's edit.
    const CircuitSchematic before = lab.schematic;
    // A load sets `edited` itself; without this count, the comparison below would mark a fresh
    // template as the user's work.
    const std::uint64_t loads = lab.loads;
    // 2. Keys.
    run_keys(lab, ctx);
    // 3. Header.
    LabAction action = LabAction::Nothing;
    gui::fitted_panel(ctx, "lab header", gui::PanelSide::Top,
                      {.fill = ctx.style().visuals.panel_fill, .inner_margin = {8.0f, 8.0f, 5.0f, 5.0f}},
                      [&] { action = header_row(lab, box, ctx); });
    // 4. Palette.
    gui::panel(ctx, "lab palette", gui::PanelSide::Left, {.default_size = 136.0f, .min_size = 96.0f}, [&] {
        gui::scroll_area(ctx, "lab palette scroll", {.max_height = gui::available_size(ctx).y}, [&] {
            gui::label(ctx, gui::RichText("Components").as_strong());
            gui::add_space(ctx, 4.0f);
            lab_tool_palette(lab, ctx);
        });
    });
    // 5. Property panel.
    gui::panel(ctx, "lab properties", gui::PanelSide::Right,
               {.default_size = 275.0f, .min_size = 96.0f, .resizable = true}, [&] {
                   gui::scroll_area(ctx, "lab properties scroll", {.max_height = gui::available_size(ctx).y},
                                    [&] { lab_overview_panel(lab, box, ctx); });
               });
    // 6. Canvas, edge to edge.
    gui::central_panel(ctx, gui::FrameStyle{}, [&] { schematic_canvas(lab, theme, ctx); });
    // Compares by value, and only ever sets the flag: a frame without changes leaves earlier edits
    // marked.
    if (lab.loads == loads && !(lab.schematic == before)) lab.edited = true;
    return action;
}

}  // namespace kinora::lab
