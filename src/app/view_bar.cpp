/*
 * Draws the row of view switches over state the caller owns. Each switch flips one flag of the
 * view state in place, while Fit only raises a request flag and the ruler button empties the
 * caller's measurement.
 */
#include "app/canvas_tools.h"

namespace kinora::classic {

namespace {

void toggle(gui::Context& ctx, bool& flag, const char* text, const char* hover = nullptr) {
    const gui::Response r = gui::selectable_label(ctx, flag, text);
    if (hover) r.on_hover_text(ctx, hover);
    // The flip comes after the label was drawn with the old value, so the highlight follows on the
    // next draw.
    if (r.clicked) flag = !flag;
}

}  // namespace

void view_toggle_bar(ViewState& view_state, std::optional<RulerMeasurement>& ruler, gui::Context& ctx) {
    ViewOptions& view = view_state.options;
    toggle(ctx, view.show_fbd, "FBD", "Show Free-Body Diagram force vectors");
    toggle(ctx, view.weight_decomposition, "Weight Gt/Gn",
           "Decompose weight G into Gn = mg cos α and Gt = mg sin α");
    toggle(ctx, view.velocity_accel, "v / a", "Show velocity and acceleration vectors");
    toggle(ctx, view.arcs, "Arcs", "Show analytical projectile trajectory preview at t = 0");
    toggle(ctx, view.trails, "Trails", "Show center-of-mass motion trails");
    toggle(ctx, view.show_grid, "Grid");
    toggle(ctx, view.snap, "Snap");
    gui::separator(ctx);
    toggle(ctx, view_state.show_drawer, "📈 Graphs", "Toggle live telemetry & phase-space drawer (G)");
    if (gui::button(ctx, "Fit").on_hover_text(ctx, "Auto-frame entire scene (0 / Home)").clicked)
        view_state.fit_request = true;
    // The test on `ruler` comes first, so without a measurement the button is not drawn at all.
    if (ruler && gui::button(ctx, "✕ Ruler").on_hover_text(ctx, "Clear ruler measurement").clicked)
        ruler.reset();
}

}  // namespace kinora::classic
