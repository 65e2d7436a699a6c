// The sections of an applied force and of a fluid tank.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "app/inspector.h"
#include "model/angles.h"

namespace kinora::classic {

using gui::RichText;

namespace {

// Draws the inspector sections for a force and a fluid tank. The widgets edit the passed object in
// place, and flags.changed gathers whether anything was edited, so an earlier edit is not lost to
// a later unchanged row. The table of liquids below supplies one-click presets for the tank, which
// its rows can then fine-tune.
struct Liquid {
    const char* name;
    double density;
    double drag;
    Color color;
};
// The order here is the order of the preset buttons. Density is in the kg/m² that the tank's
// density row shows.
constexpr Liquid kLiquids[] = {
    {"Oil", 1.8, 2.8, {234, 179, 8}},
    {"Water", 2.5, 1.8, {38, 152, 224}},
    {"Brine", 3.2, 2.1, {14, 165, 233}},
    {"Mercury", 8.5, 3.5, {148, 163, 184}},
};

}  // namespace

void force_section(const EditParts&, gui::Context& ctx, AppliedForce& force, InspectorFlags& flags) {
    section_header(ctx, "Applied Force", force.label, flags);
    // The widget call stands on the right of |=, so it runs and draws even when changed is already
    // true; a short-circuiting || would drop it.
    flags.changed |= gui::checkbox(ctx, force.enabled, "Enabled").changed;
    flags.changed |= gui::checkbox(ctx, force.local_frame, "Rotate with body").changed;
    gui::grid(ctx, "force_props", {.columns = 2, .striped = true}, [&] {
        grid_row(ctx, "Amplitude F0 (N)", [&] {
            flags.changed |=
                edit_value(ctx, force.magnitude,
                           drag_within(classic_range(field_name<&AppliedForce::magnitude>), "magnitude"));
        });
        grid_row(ctx, "Angle θ (°)", [&] {
            flags.changed |=
                edit_value(ctx, force.angle_deg,
                           drag_within(classic_range(field_name<&AppliedForce::angle_deg>), "angle"));
        });
        grid_row(ctx, "Frequency f (Hz)", [&] {
            // The response is needed for the hover text, so the row edits a copy and writes it
            // back only on a change.
            double f = force.frequency_hz;
            const gui::Response r = gui::drag_value(
                ctx, f, drag_within(classic_range(field_name<&AppliedForce::frequency_hz>), "frequency"));
            r.on_hover_text(ctx, "0 Hz = constant force; >0 Hz = harmonic F0 cos(2πft + φ)");
            if (r.changed) {
                force.frequency_hz = f;
                flags.changed = true;
            }
        });
        // Drawn after the frequency row, so a frequency dragged above zero shows it in the same frame.
        if (force.frequency_hz > 1e-6) {
            // Hiding this row leaves phase_deg as it was, so the old phase is back once the
            // frequency rises above 1e-6 Hz.
            grid_row(ctx, "Phase φ (°)", [&] {
                flags.changed |=
                    edit_value(ctx, force.phase_deg,
                               drag_within(classic_range(field_name<&AppliedForce::phase_deg>), "phase"));
            });
        }
    });
    // The amplitude's components in the force's own frame.
    const double rad = deg_to_rad(force.angle_deg);
    // For example, 10 N at 30° gives Fx ≈ 8.66 N and Fy = 5 N. Frequency and phase take no part.
    gui::label(ctx, RichText(fmt::format("Fx = {} N, Fy = {} N", fixed(force.magnitude * std::cos(rad), 2),
                                         fixed(force.magnitude * std::sin(rad), 2)))
                        .as_monospace());
    delete_button(ctx, "Force", flags);
}

void fluid_section(const EditParts&, gui::Context& ctx, FluidZone& fluid, InspectorFlags& flags) {
    section_header(ctx, "Fluid Tank", fluid.label, flags);
    gui::horizontal_wrapped(ctx, [&] {
        caption(ctx, RichText("Liquid:").as_weak());
        for (const Liquid& liquid : kLiquids) {
            if (gui::button(ctx, liquid.name).clicked) {
                // A preset replaces the tank's label too, so a name given earlier is lost;
                // position and size stay.
                fluid.label = liquid.name;
                fluid.density = liquid.density;
                fluid.drag = liquid.drag;
                fluid.color = liquid.color;
                flags.changed = true;
            }
        }
    });
    gui::grid(ctx, "fluid_props", {.columns = 2, .striped = true}, [&] {
        // The inner lambda refers to this call's own label and options, so grid_row has to run it
        // before returning.
        auto row = [&](const char* label, double& field, gui::DragOptions o) {
            grid_row(ctx, label, [&] { flags.changed |= edit_value(ctx, field, std::move(o)); });
        };
        row("Density ρ (kg/m²)", fluid.density,
            drag_within(classic_range(field_name<&FluidZone::density>), "density", true));
        row("Fluid Drag", fluid.drag, drag_within(classic_range(field_name<&FluidZone::drag>), "drag"));
        row("Center X (m)", fluid.pos.x, {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = "x"});
        row("Center Y (m)", fluid.pos.y, {.speed = 0.05, .min = -kWideBound, .max = kWideBound, .id = "y"});
        row("Width (m)", fluid.width, drag_within(classic_range(field_name<&FluidZone::width>), "width"));
        row("Height (m)", fluid.height, drag_within(classic_range(field_name<&FluidZone::height>), "height"));
    });
    delete_button(ctx, "Fluid Tank", flags);
}

}  // namespace kinora::classic
