#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/panels.h"
#include "app/theme_look.h"
#include "canvas/annotations.h"
#include "canvas/overlays.h"
#include "canvas/scene_painter.h"
#include "gui_kit/gui_kit.h"
#include "model/geometry.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

// Picks the topmost body under a world point: dynamic bodies first, the last listed first.
std::optional<uint64_t> body_at(const Scene& scene, Vec2 p) {
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = scene.bodies.rbegin(); it != scene.bodies.rend(); ++it) {
            if (it->is_static != (pass == 1)) continue;
            if (body_contains_point(*it, p)) return it->id;
        }
    }
    return std::nullopt;
}

// The switches in one row, or in two when the canvas is narrower than the row (about 600 points).
void view_options_bar(ClassicApp& app, gui::Context& ctx, float max_width) {
    auto first = [&] {
        if (app.ruler && gui::button(ctx, "✕ Ruler").clicked) app.ruler.reset();
        if (gui::button(ctx, "Fit").on_hover_text(ctx, "Frame the whole scene (Home / 0)").clicked)
            app.fit_request = true;
        gui::checkbox(ctx, app.view.show_grid, "Grid");
        gui::checkbox(ctx, app.view.snap, "Snap");
        gui::checkbox(ctx, app.view.show_fbd, "FBD");
        gui::checkbox(ctx, app.view.weight_decomposition, "Weight Gt/Gn");
    };
    auto second = [&] {
        gui::checkbox(ctx, app.view.velocity_accel, "v / a");
        gui::checkbox(ctx, app.view.arcs, "Arcs");
        gui::checkbox(ctx, app.view.trails, "Trails");
        gui::checkbox(ctx, app.show_drawer, "Graphs");
    };
    if (max_width >= 620.0f) {
        gui::horizontal(ctx, [&] {
            first();
            second();
        });
    } else {
        gui::horizontal(ctx, first);
        gui::horizontal(ctx, second);
    }
}

}  // namespace

void canvas_panel(ClassicApp& app, gui::Context& ctx) {
    const Rect rect = gui::cursor_rect(ctx);
    if (app.fitted_camera && app.camera == *app.fitted_camera && !(rect == app.fitted_rect))
        app.fit_request = true;
    if (app.fit_request) {
        app.camera = fit_camera(app.scene, rect);
        app.fit_request = false;
        app.fitted_camera = app.camera;
        app.fitted_rect = rect;
    }
    const gui::Response response = gui::canvas_region(ctx, "canvas", rect);
    const gui::FrameInput& in = ctx.input();
    const bool windows_open = app.show_shortcuts || app.show_updater;
    if (response.hovered && in.pointer && std::abs(in.wheel.y) > 0.1f)
        zoom_camera_at(app.camera, rect, *in.pointer, 1.0 + 0.0022 * in.wheel.y);
    // Middle or right drag pans; the creation tools own the left button.
    if (auto* pan = std::get_if<draw::Pan>(&app.draw_state)) {
        if (!in.down(gui::PointerButton::Middle) && !in.down(gui::PointerButton::Secondary)) {
            app.draw_state = draw::Idle{};
        } else if (in.pointer) {
            const Point d = *in.pointer - pan->last;
            app.camera.centre.x -= d.x / app.camera.scale;
            app.camera.centre.y += d.y / app.camera.scale;
            pan->last = *in.pointer;
        }
    } else if (response.hovered && in.pointer && !windows_open &&
               (in.pressed(gui::PointerButton::Middle) || in.pressed(gui::PointerButton::Secondary))) {
        app.draw_state =
            draw::Pan{*in.pointer, *in.pointer, in.pressed(gui::PointerButton::Secondary), false};
    } else if (response.clicked && in.pointer && app.tool == Tool::Select) {
        const std::optional<uint64_t> hit =
            body_at(app.scene, screen_to_world(app.camera, rect, *in.pointer));
        app.selection = hit ? std::optional<Selection>(Selection{SelectionKind::Body, *hit}) : std::nullopt;
    }

    const gui::Painter painter(ctx, rect);
    paint_scene(painter, rect, app.scene, app.runtime, app.camera, app.view, app.selection);
    if (app.ruler) paint_ruler(painter, rect, app.camera, app.view.theme, app.ruler->a, app.ruler->b);
    std::optional<Vec2> pointer_world;
    if (in.pointer && in.pointer->x >= rect.left && in.pointer->x <= rect.right &&
        in.pointer->y >= rect.top && in.pointer->y <= rect.bottom)
        pointer_world = screen_to_world(app.camera, rect, *in.pointer);
    paint_scale_bar(painter, rect, app.camera, pointer_world, app.view.theme);

    const gui::FrameStyle bar{.fill = canvas_bar_fill(app.view.theme),
                              .stroke = canvas_bar_outline(ctx.style().visuals),
                              .rounding = 8.0f,
                              .inner_margin = {8.0f, 8.0f, 4.0f, 4.0f}};
    gui::area(ctx, "view options", rect.min() + Point{8.0f, 8.0f}, {.frame = bar},
              [&] { view_options_bar(app, ctx, std::max(rect.width() - 36.0f, 140.0f)); });
}

}  // namespace kinora::classic
