// The right-click menu of a body on the canvas: quick edits that close the menu once one has acted. The
// material, density and tooth edits can be undone; switching static/dynamic and stopping the body are
// quick toggles that take no undo step.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/panels.h"
#include "app/tooth_widgets.h"
#include "editor/materials.h"
#include "model/geometry.h"
#include "physics/refresh.h"

namespace kinora::classic {

using gui::RichText;

namespace {

struct MenuDensity {
    const char* label;
    double value;  // kg/m²
};
constexpr MenuDensity kMenuDensities[] = {
    {"Cork (0.6)", 0.6},
    {"Wood (1.25)", 1.25},
    {"Ice (2.3)", 2.3},
    {"Steel (7.8)", 7.8},
};
constexpr std::array<std::uint32_t, 5> kMenuTeeth = {8, 12, 16, 20, 24};
constexpr gui::Color kDeleteRed = gui::Color::rgb(239, 68, 68);

void caption(gui::Context& ctx, const char* text) {
    gui::separator(ctx);
    gui::label(ctx, RichText(text).as_weak().with_size(11.0f));
}

// A cog with a new tooth count: the standard tooth depth for its radius, and the density it had when
// that is locked.
void set_cog_teeth(Body& body, std::uint32_t teeth) {
    auto* cog = std::get_if<CogwheelShape>(&body.shape);
    if (!cog) return;
    const double density = density_before_reshape(body);
    set_teeth(*cog, teeth);
    keep_density(body, density);
}

// One undo step for an edit of the body, unless it changed nothing (a material chosen again).
template <typename Edit>
void undoable(SceneDocument& doc, Edit edit) {
    Scene before = doc.scene;
    edit();
    if (!(doc.scene == before)) doc.history.push(before);
}

// What the menu asked for this frame; carried out after the menu is drawn, so no widget reads a body that
// an action has just removed.
enum class Action { None, Duplicate, Toggled, Edited, Delete };

}  // namespace

void body_context_menu(const EditParts& parts, gui::Context& ctx) {
    const std::uint64_t id = parts.tools.context_menu->body_id;
    if (!find_body(parts.doc.scene, id)) {
        parts.tools.context_menu.reset();
        return;
    }
    const gui::Visuals& visuals = ctx.style().visuals;
    const gui::FrameStyle popup{.fill = visuals.window_fill,
                                .stroke = visuals.window_stroke,
                                .rounding = visuals.menu_rounding,
                                .inner_margin = ctx.style().spacing.window_margin};
    // Opened near the window's right or bottom edge, the menu moves in so that all of it can be reached
    // (its size is the one it measured last frame).
    float* width = ctx.memory("body context menu width", 0.0f);
    float* height = ctx.memory("body context menu height", 0.0f);
    const gui::Rect screen = ctx.screen_rect();
    const gui::Point pos{
        std::max(std::min(parts.tools.context_menu->pos.x, screen.right - *width), screen.left),
        std::max(std::min(parts.tools.context_menu->pos.y, screen.bottom - *height), screen.top)};
    Action action = Action::None;
    const gui::Rect menu = gui::area(ctx, "body context menu", pos, {.frame = popup}, [&] {
        gui::set_min_width(ctx, 165.0f);
        // An undo snapshot copies the scene: the body stays where it is while the menu is drawn.
        Body* body = find_body(parts.doc.scene, id);
        gui::label(ctx, RichText(fmt::format("Body: {}", body->label)).as_strong());
        gui::add_space(ctx, 6.0f);
        gui::separator(ctx);
        if (gui::button(ctx, "⧉ Duplicate (Ctrl+D)").clicked) action = Action::Duplicate;
        if (gui::button(ctx, body->is_static ? "● Make Dynamic" : "⚓ Make Fixed (Static)").clicked) {
            body->is_static = !body->is_static;
            action = Action::Toggled;
        }
        if (!body->is_static && gui::button(ctx, "⏹ Zero Velocity").clicked) {
            body->vel = {};
            body->omega = 0.0;
            action = Action::Toggled;
        }
        caption(ctx, "Apply Material");
        for (const MaterialInfo& m : kMaterials) {
            if (!gui::button(ctx, m.label, {.id = fmt::format("menu material {}", m.name)}).clicked) continue;
            undoable(parts.doc, [&] { apply_material(*body, m, MaterialMass::Kept); });
            action = Action::Edited;
        }
        caption(ctx, "Set Density ρ (kg/m²)");
        for (const MenuDensity& d : kMenuDensities) {
            if (!gui::button(ctx, d.label, {.id = std::string("menu density ") + d.label}).clicked) continue;
            undoable(parts.doc, [&] { set_body_density(*body, d.value); });
            action = Action::Edited;
        }
        if (const auto* cog = std::get_if<CogwheelShape>(&body->shape)) {
            caption(ctx, "Set Teeth");
            const std::uint32_t old = cog->teeth;
            std::uint32_t teeth = old;
            bool changed = false;
            gui::horizontal(ctx, [&] { changed |= teeth_stepper(ctx, teeth); });
            gui::horizontal_wrapped(ctx, [&] { changed |= tooth_count_chips(ctx, teeth, kMenuTeeth); });
            // A click on the count already set is no change.
            if (changed && teeth != old) {
                undoable(parts.doc, [&] { set_cog_teeth(*body, teeth); });
                action = Action::Edited;
            }
        }
        gui::separator(ctx);
        if (gui::button(ctx, RichText("🗑 Delete").with_color(kDeleteRed)).clicked) action = Action::Delete;
    });
    if (menu.width() != *width || menu.height() != *height) {
        *width = menu.width();
        *height = menu.height();
        ctx.request_repaint();
    }
    switch (action) {
        case Action::None:
            break;
        case Action::Duplicate:
            parts.doc.selection = Selection{SelectionKind::Body, id};
            duplicate_selection(parts.doc, parts.run, parts.tools, parts.status);
            break;
        case Action::Toggled:
        case Action::Edited:
            sync_after_edit(parts.doc, parts.run);
            break;
        case Action::Delete:
            parts.doc.selection = Selection{SelectionKind::Body, id};
            delete_selection(parts.doc, parts.run, parts.tools);
            break;
    }
    const gui::FrameInput& in = ctx.input();
    const bool pressed_outside =
        in.pressed(gui::PointerButton::Primary) && !(in.pointer && menu.contains(*in.pointer));
    if (action != Action::None || pressed_outside) {
        parts.tools.context_menu.reset();
        // The canvas was painted before the menu acted: one more frame shows the edit and no menu.
        ctx.request_repaint();
    }
}

}  // namespace kinora::classic
