// The Inspector's frame: the dispatch on the selection, the world settings when nothing is selected, and
// the footer that turns a section's flags into duplication, deletion or a refresh. Value edits take no
// undo snapshot.
#include "app/inspector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/side_panel.h"
#include "app/text_fit.h"
#include "physics/free_body.h"

namespace kinora::classic {

using gui::RichText;

gui::DragOptions drag_within(const FieldRange& range, std::string id, bool small_values) {
    return {.speed = range.step,
            .min = range.min,
            .max = range.max,
            .small_values = small_values,
            .id = std::move(id)};
}

gui::SliderOptions slide_within(const FieldRange& range, std::string id) {
    return {.min = range.min, .max = range.max, .id = std::move(id)};
}

bool edit_value(gui::Context& ctx, double& field, gui::DragOptions options) {
    double v = field;
    if (!gui::drag_value(ctx, v, options).changed) return false;
    field = v;
    return true;
}

bool edit_count(gui::Context& ctx, std::uint32_t& field, gui::DragOptions options) {
    options.decimals = 0;
    double v = field;
    if (!gui::drag_value(ctx, v, options).changed) return false;
    const auto n = static_cast<std::uint32_t>(std::llround(std::clamp(v, options.min, options.max)));
    if (n == field) return false;
    field = n;
    return true;
}

void grid_row(gui::Context& ctx, const RichText& label, const gui::Body& editor) {
    caption(ctx, label);
    gui::cell(ctx, editor);
    gui::end_row(ctx);
}

gui::Response caption(gui::Context& ctx, RichText text) { return gui::label(ctx, text.on_framed_line()); }

bool label_field(gui::Context& ctx, std::string& label) {
    return gui::text_field(ctx, label, {.id = std::string("label")}).changed;
}

void delete_button(gui::Context& ctx, const std::string& title, InspectorFlags& flags) {
    gui::separator(ctx);
    if (gui::button(ctx, "🗑 Delete " + title).clicked) flags.delete_requested = true;
}

bool heading_with_button(gui::Context& ctx, const std::string& heading, const std::string& button,
                         const std::string& hover) {
    const gui::Spacing& spacing = ctx.style().spacing;
    const float button_width =
        ctx.text_size(button, RichText(button).resolved_font()).x + 2.0f * spacing.button_padding.x;
    const float room = gui::available_size(ctx).x - button_width - spacing.item_spacing.x;
    const RichText full = RichText(heading).as_heading();
    const std::string shown = elide_to_width(ctx, heading, full.resolved_font(), room);
    bool clicked = false;
    gui::horizontal(ctx, [&] {
        const gui::Response title = gui::label(ctx, RichText(shown).as_heading());
        if (shown != heading) title.on_hover_text(ctx, heading);
        gui::right_aligned(ctx, button,
                           [&] { clicked = gui::button(ctx, button).on_hover_text(ctx, hover).clicked; });
    });
    return clicked;
}

void section_header(gui::Context& ctx, const std::string& title, std::string& label, InspectorFlags& flags) {
    // Wrapped: a long title and label stay readable in a narrow panel.
    gui::label(ctx, RichText(fmt::format("{}: {}", title, label)).as_heading(), true);
    gui::separator(ctx);
    if (label_field(ctx, label)) flags.changed = true;
}

namespace {

struct LegendRow {
    const char* text;
    gui::Color color;
};
// Each row in the colour of the arrows it names.
consteval LegendRow row(const char* text, const Color& c) {
    return {text, gui::Color::rgb(c[0], c[1], c[2])};
}
consteval LegendRow category_row(const char* text, Vec2 BodyReport::*field) {
    return row(text, free_body_category(field).screen);
}
constexpr LegendRow kLegend[] = {
    category_row("G   Weight (mg)", &BodyReport::gravity),
    row("Gn  Weight normal (mg cos α)", kWeightNormal.dark),
    row("Gt  Weight tangential (mg sin α)", kWeightTangential.dark),
    category_row("N   Normal contact", &BodyReport::normal),
    category_row("Ff  Coulomb friction", &BodyReport::friction),
    category_row("T   Cable tension", &BodyReport::tension),
    category_row("Fe  Hooke spring", &BodyReport::elastic),
    category_row("FA  Archimedes buoyancy", &BodyReport::buoyancy),
    category_row("R   Pin / Rod reaction", &BodyReport::reaction),
};

struct Preset {
    const char* label;
    double value;
};
constexpr Preset kGravityPresets[] = {
    {"Earth 9.81", 9.81}, {"School 10", 10.0}, {"Mars 3.71", 3.71}, {"Moon 1.62", 1.62}, {"Zero-G", 0.0}};
constexpr Preset kDensityPresets[] = {
    {"Wood 1.25", 1.25}, {"Default 2.0", 2.0}, {"Water 2.5", 2.5}, {"Steel 7.8", 7.8}};

// Nothing selected: the scene title, the world settings, presets, display options and the force legend.
// Only the physics settings count as an edit of the scene; the title, the view and the density presets
// for new shapes do not touch the reset target or the runtime. The title and the density presets are saved
// with the scene all the same.
void world_section(SceneDocument& doc, const RunClock& run, ViewOptions& options, gui::Context& ctx) {
    bool changed = false;
    bool unsaved = false;
    WorldSettings& w = doc.scene.settings;
    gui::heading(ctx, "World & Solver");
    gui::separator(ctx);
    gui::horizontal(ctx, [&] {
        caption(ctx, "Title");
        unsaved |= gui::text_field(ctx, doc.scene.name, {.id = std::string("title")}).changed;
    });
    gui::grid(ctx, "world_settings", {.columns = 2, .striped = true}, [&] {
        grid_row(ctx, "Gravity g (m/s²)", [&] {
            changed |= edit_value(ctx, w.gravity,
                                  drag_within(classic_range(field_name<&WorldSettings::gravity>), "gravity"));
        });
        grid_row(ctx, "Air drag (1/s)", [&] {
            changed |=
                edit_value(ctx, w.air_drag,
                           drag_within(classic_range(field_name<&WorldSettings::air_drag>), "air_drag"));
        });
        grid_row(ctx, "Default ρ0 (kg/m²)", [&] {
            double rho = w.default_density;
            const gui::Response r =
                gui::drag_value(ctx, rho,
                                drag_within(classic_range(field_name<&WorldSettings::default_density>),
                                            "default_density", true));
            r.on_hover_text(ctx, "Area density assigned to newly drawn dynamic shapes (mass = ρ0 × area)");
            if (r.changed) {
                w.default_density = rho;
                changed = true;
            }
        });
        grid_row(ctx, "Substeps / frame", [&] {
            changed |=
                edit_count(ctx, w.substeps,
                           drag_within(classic_range(field_name<&WorldSettings::substeps>), "substeps"));
        });
        grid_row(ctx, "Solver iters", [&] {
            changed |= edit_count(
                ctx, w.solver_iters,
                drag_within(classic_range(field_name<&WorldSettings::solver_iters>), "solver_iters"));
        });
        grid_row(ctx, "Grid snap (m)", [&] {
            edit_value(ctx, options.snap_step, drag_within(classic_range(kViewSnapStep), "snap_step"));
        });
        grid_row(ctx, "Vector scale", [&] {
            double v = options.vector_scale;
            if (gui::slider(ctx, v, slide_within(classic_range(kViewVectorScale), "vector_scale")).changed)
                options.vector_scale = v;
        });
    });
    gui::horizontal_wrapped(ctx, [&] {
        caption(ctx, RichText("Planets:").as_weak());
        for (const Preset& p : kGravityPresets) {
            if (gui::button(ctx, p.label).clicked) {
                w.gravity = p.value;
                changed = true;
            }
        }
    });
    gui::horizontal_wrapped(ctx, [&] {
        caption(ctx, RichText("New ρ0:").as_weak());
        for (const Preset& p : kDensityPresets) {
            if (gui::button(ctx, p.label).clicked) {
                w.default_density = p.value;
                unsaved = true;
            }
        }
    });
    gui::checkbox(ctx, options.force_labels, "Numeric Force Labels (N)");
    gui::checkbox(ctx, options.weight_decomposition, "Weight Decomposition (Gt, Gn)");
    gui::checkbox(ctx, options.arcs, "Projectile Preview Arcs (t = 0)");
    gui::separator(ctx);
    gui::label(ctx, RichText("Force Vector Legend").as_strong());
    // The category colours are the arrows'; as text each is moved just far enough to read on the panel.
    const gui::Color panel = ctx.style().visuals.panel_fill;
    for (const LegendRow& row : kLegend)
        gui::label(ctx, RichText(row.text).with_color(gui::readable_text_on(row.color, panel)));
    if (changed) {
        sync_after_edit(doc, run);
    } else if (unsaved) {
        ++doc.revision;
    }
}

// Draws the section of the selected element; false when no element has the selected id.
bool draw_section(const EditParts& parts, ViewOptions& options, gui::Context& ctx, Selection sel,
                  InspectorFlags& flags) {
    Scene& s = parts.doc.scene;
    auto run = [&](auto* item, auto section) {
        if (!item) return false;
        // Every section's widgets live under the element's own id: a text field or a drag in progress
        // never carries over to another element.
        gui::id_scope(ctx, fmt::format("{}:{}", static_cast<int>(sel.kind), sel.id),
                      [&] { section(parts, ctx, *item, flags); });
        return true;
    };
    switch (sel.kind) {
        case SelectionKind::Body:
            return run(find_by_id(s.bodies, sel.id),
                       [&](const EditParts& target, gui::Context& c, Body& body, InspectorFlags& f) {
                           body_section(target, options, c, body, f);
                       });
        case SelectionKind::Spring:
            return run(find_by_id(s.springs, sel.id), spring_section);
        case SelectionKind::Cable:
            return run(find_by_id(s.cables, sel.id), cable_section);
        case SelectionKind::BeltConnector:
            return run(find_by_id(s.belt_connectors, sel.id), connector_section);
        case SelectionKind::Belt:
            return run(find_by_id(s.belts, sel.id), belt_section);
        case SelectionKind::Rod:
            return run(find_by_id(s.rods, sel.id), rod_section);
        case SelectionKind::Pin:
            return run(find_by_id(s.pins, sel.id), pin_section);
        case SelectionKind::Force:
            return run(find_by_id(s.forces, sel.id), force_section);
        case SelectionKind::Fluid:
            return run(find_by_id(s.fluids, sel.id), fluid_section);
        case SelectionKind::Circuit:
            return run(find_by_id(s.circuits, sel.id), circuit_section);
        case SelectionKind::ElectricDevice:
            return run(find_by_id(s.electric_devices, sel.id), device_section);
    }
    return false;
}

}  // namespace

void inspector_panel(const EditParts& parts, ViewOptions& options, gui::Context& ctx) {
    if (!parts.doc.selection) {
        world_section(parts.doc, parts.run, options, ctx);
        return;
    }
    InspectorFlags flags;
    if (!draw_section(parts, options, ctx, *parts.doc.selection, flags)) {
        // A stale selection (deleted, undone, another scene loaded): cleared, the world section next frame.
        parts.doc.selection.reset();
        ctx.request_repaint();
        return;
    }
    if (flags.duplicate_requested) {
        duplicate_selection(parts.doc, parts.run, parts.tools, parts.status);
    } else if (flags.delete_requested) {
        delete_selection(parts.doc, parts.run, parts.tools);
    } else if (flags.changed) {
        sync_after_edit(parts.doc, parts.run);
        // Rows drawn before the edit (the mass above the size Keep ρ follows) show it in the next frame.
        ctx.request_repaint();
    }
}

}  // namespace kinora::classic
