/*
 * Draws the options of the active creation tool as widgets rebuilt on each call and writes a click
 * or drag straight into the state it edits. creation_hud picks one group by the current tool and
 * can add the density group after it. Most choices land in the tool state, while density lands in
 * the scene's settings. Changing a belt or electric mode or a polygon outline also sets the shared
 * gesture to Idle, so half-collected input does not carry over. While a belt or a free-drawn
 * polygon is being collected, its group shows the count and buttons that finish, shorten or drop
 * it.
 */
#include <fmt/format.h>

#include <array>
#include <cmath>

#include "app/canvas_tools.h"
#include "app/inspector.h"
#include "app/tools.h"
#include "app/tooth_widgets.h"

namespace kinora::classic {

namespace {

struct NamedValue {
    const char* name;
    double value;
};
constexpr std::array<NamedValue, 5> kGripPresets{
    {{"Drift", 0.08}, {"Wet", 0.45}, {"Road", 1.0}, {"Sport", 1.6}, {"Off-Road", 2.4}}};
constexpr std::array<NamedValue, 4> kDensityPresets{
    {{"Wood", 1.25}, {"Ice", 2.3}, {"Water", 2.5}, {"Steel", 7.8}}};
constexpr std::array<std::uint32_t, 8> kToothChoices{6, 8, 10, 12, 16, 20, 24, 32};
// A mode is stored as its index in this array, so reordering the names changes what a stored
// electric_mode selects.
constexpr std::array<const char*, 6> kElectricModes{"Wire Pin", "Dynamo", "Motor", "Light", "Pump", "Magnet"};

struct OutlineChoice {
    const char* name;
    PolygonPreset preset;
};
constexpr std::array<OutlineChoice, 7> kOutlines{{{"Free Draw", {0, 5}},
                                                  {"3-gon", {1, 3}},
                                                  {"5-gon", {1, 5}},
                                                  {"6-gon", {1, 6}},
                                                  {"8-gon", {1, 8}},
                                                  {"Star", {2, 5}},
                                                  {"L-Bar", {3, 5}}}};

// Only an N-gon's side count tells two presets apart.
bool same_preset(const PolygonPreset& a, const PolygonPreset& b) {
    // {1, 5} and {1, 6} differ, but two presets of kind 2 match whatever their sides, so the Star
    // row stays lit for each of them.
    return a.kind == b.kind && (a.kind != 1 || a.sides == b.sides);
}

void caption(gui::Context& ctx, const char* text) {
    gui::label(ctx, gui::RichText(text).as_weak().with_size(11.0f).on_framed_line());
}

// Reports the click even when the entry is already selected, so callers that reset the gesture do
// so on a repeated click too. It changes no state itself; the caller stores the choice.
bool choice(gui::Context& ctx, bool selected, const std::string& text, const char* hover = nullptr) {
    const gui::Response r = gui::selectable_label(ctx, selected, text);
    if (hover) r.on_hover_text(ctx, hover);
    return r.clicked;
}

// The count of collected points or connectors and their buttons; acts on the gesture in this frame.
template <typename List, typename Finish>
void pending_points(Gesture& gesture, gui::Context& ctx, List& list, const char* unit, std::size_t finish_at,
                    const char* finish_text, Finish finish) {
    // `list` lives inside `gesture`, so assigning Idle destroys it. Every branch that may do so
    // must leave without touching `list` again, and callers must not use their pointer into the
    // gesture afterwards.
    if (list.empty()) return;
    gui::separator(ctx);
    gui::label(ctx, gui::RichText(fmt::format("{} {}", list.size(), unit)).as_monospace().on_framed_line());
    if (list.size() >= finish_at && gui::button(ctx, finish_text).clicked) {
        // The items are moved out first because the next line destroys their home. Going Idle
        // before `finish` runs also means that a gesture set by the callback is not overwritten
        // here.
        List taken = std::move(list);
        gesture = gesture::Idle{};
        finish(std::move(taken));
        return;
    }
    if (gui::button(ctx, "↶ Undo").clicked) {
        list.pop_back();
        // Undoing the only item ends the gesture: one point becomes none, and the group shows no
        // count or buttons from the next call on.
        if (list.empty()) gesture = gesture::Idle{};
        return;
    }
    if (gui::button(ctx, "✕").clicked) gesture = gesture::Idle{};
}

void belt_group(const EditParts& parts, gui::Context& ctx) {
    caption(ctx, "Mode:");
    if (choice(ctx, !parts.tools.belt_connector_mode, "Belt Circuit")) {
        parts.tools.belt_connector_mode = false;
        parts.tools.gesture = gesture::Idle{};
    }
    if (choice(ctx, parts.tools.belt_connector_mode, "Connector")) {
        parts.tools.belt_connector_mode = true;
        parts.tools.gesture = gesture::Idle{};
    }
    // Looked up after the mode choices, since a click on either has just replaced the gesture and
    // an earlier pointer would dangle.
    if (auto* nodes = std::get_if<gesture::BeltNodes>(&parts.tools.gesture)) {
        // The button ends the gesture before the belt is made: the planned connectors go along.
        pending_points(parts.tools.gesture, ctx, nodes->connector_ids, "conn", 2, "✓ Close Belt",
                       [&, planned = nodes->planned](std::vector<std::uint64_t> ids) {
                           close_belt_circuit(parts, gesture::BeltNodes{std::move(ids), planned});
                       });
    }
}

void electric_group(ToolState& tools, bool& lab_tab, gui::Context& ctx) {
    caption(ctx, "Mode:");
    for (std::size_t i = 0; i < kElectricModes.size(); ++i) {
        if (choice(ctx, tools.electric_mode == i, kElectricModes[i])) {
            tools.electric_mode = static_cast<std::uint8_t>(i);
            tools.gesture = gesture::Idle{};
        }
    }
    gui::separator(ctx);
    if (gui::button(ctx, "⚡ Open Circuit Lab").clicked) lab_tab = true;
}

void cog_group(ToolState& tools, gui::Context& ctx) {
    caption(ctx, "Teeth:");
    // Both widgets edit the same count in place. Their changed results are not needed, because
    // this is the setting for cogs to come and no body has to be updated.
    teeth_stepper(ctx, tools.cog_teeth);
    tooth_count_chips(ctx, tools.cog_teeth, kToothChoices);
    gui::separator(ctx);
    gui::checkbox(ctx, tools.cog_auto_match, "Auto-fit T")
        .on_hover_text(ctx, "Automatically change tooth count to match neighbor gear spacing");
    gui::checkbox(ctx, tools.auto_axle_pin, "Pin axle")
        .on_hover_text(ctx, "Automatically attach a fixed center axle pin joint");
    gui::separator(ctx);
}

void wheel_group(ToolState& tools, gui::Context& ctx) {
    caption(ctx, "Grip:");
    gui::drag_value(ctx, tools.wheel_grip,
                    drag_within(classic_range(field_name<&WheelShape::grip>), "wheel grip"))
        .on_hover_text(ctx, "Tire grip traction coefficient (0 = slick, 1 = road, 2.4 = off-road)");
    // A preset is lit within 0.05 of its value: a grip of 1.03 lights Road, 1.1 lights none. The
    // presets lie at least 0.37 apart, so two are never lit together.
    for (const NamedValue& g : kGripPresets)
        if (choice(ctx, std::fabs(tools.wheel_grip - g.value) < 0.05, g.name)) tools.wheel_grip = g.value;
    gui::separator(ctx);
}

void polygon_group(const EditParts& parts, gui::Context& ctx) {
    caption(ctx, "Body:");
    // Unlike the outline choice below, this one leaves the gesture alone: collected points survive
    // a switch, and the value current when Finish is clicked goes to finish_polygon.
    if (choice(ctx, !parts.tools.polygon_static, "● Dynamic",
               "Create moving/falling/rotating custom polygon body"))
        parts.tools.polygon_static = false;
    if (choice(ctx, parts.tools.polygon_static, "⚓ Static (Rigid)",
               "Create fixed static rigid obstacle, ramp, or bowl"))
        parts.tools.polygon_static = true;
    gui::separator(ctx);
    caption(ctx, "Shape:");
    for (const OutlineChoice& o : kOutlines) {
        if (choice(ctx, same_preset(parts.tools.polygon_preset, o.preset), o.name)) {
            parts.tools.polygon_preset = o.preset;
            parts.tools.gesture = gesture::Idle{};
        }
    }
    if (auto* poly = std::get_if<gesture::PolygonPoints>(&parts.tools.gesture)) {
        pending_points(parts.tools.gesture, ctx, poly->points, "pts", 3, "✓ Finish",
                       [&](std::vector<Vec2> points) {
                           finish_polygon(parts, std::move(points), parts.tools.polygon_static);
                       });
    }
    // Separates the group from the density field, which concerns dynamic shapes only, so a static
    // polygon goes without it.
    if (!parts.tools.polygon_static) gui::separator(ctx);
}

void density_group(Scene& scene, gui::Context& ctx) {
    caption(ctx, "New ρ:");
    // A reference into the scene, so the drag and the preset buttons change the document's own
    // settings, which scene snapshots copy along.
    double& density = scene.settings.default_density;
    gui::DragOptions options =
        drag_within(classic_range(field_name<&WorldSettings::default_density>), "new density");
    options.suffix = " kg/m²";
    gui::drag_value(ctx, density, options).on_hover_text(ctx, "Density for newly created dynamic shapes");
    for (const NamedValue& d : kDensityPresets)
        if (gui::button(ctx, d.name).clicked) density = d.value;
}

}  // namespace

void creation_hud(const EditParts& parts, gui::Context& ctx, bool show_density) {
    switch (parts.tools.tool) {
        case Tool::Belt:
            belt_group(parts, ctx);
            break;
        case Tool::Electric:
            electric_group(parts.tools, parts.lab_tab, ctx);
            break;
        case Tool::Cog:
            cog_group(parts.tools, ctx);
            break;
        case Tool::Wheel:
            wheel_group(parts.tools, ctx);
            break;
        case Tool::Polygon:
            polygon_group(parts, ctx);
            break;
        default:
            break;
    }
    if (show_density) density_group(parts.doc.scene, ctx);
}

void creation_bar(const EditParts& parts, gui::Context& ctx, bool show_density) {
    creation_hud(parts, ctx, show_density);
}

}  // namespace kinora::classic
