#include <algorithm>
#include <cmath>

#include "app/canvas_tools.h"
#include "app/panels.h"
#include "app/theme_look.h"
#include "canvas/annotations.h"
#include "canvas/overlays.h"
#include "canvas/scene_painter.h"
#include "canvas/tool_overlays.h"
#include "gui_kit/gui_kit.h"
#include "model/geometry.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

bool inside(const Rect& r, Point p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Two or more fingers zoom and pan the camera (unless a menu or window is open over the canvas) and drop
// whatever was being drawn; single-finger input waits until every finger is lifted.
bool touch_frame(ToolState& tools, ViewState& view, bool windows_open, const gui::FrameInput& in,
                 const Rect& rect) {
    const std::optional<gui::MultiTouch> touch = in.multi_touch();
    if (touch && touch->fingers >= 2) {
        tools.gesture = gesture::Idle{};
        tools.last_pointer.reset();
        view.touch_gesture = true;
        const bool blocked = tools.context_menu || windows_open;
        if (!blocked && inside(rect, touch->center))
            pan_zoom_camera(view.camera, rect, touch->center, touch->translation, touch->zoom);
        return true;
    }
    if (!view.touch_gesture) return false;
    tools.gesture = gesture::Idle{};
    tools.last_pointer.reset();
    const bool held = in.down(gui::PointerButton::Primary) || in.down(gui::PointerButton::Secondary) ||
                      in.down(gui::PointerButton::Middle);
    if (in.fingers.empty() && !held) view.touch_gesture = false;
    return true;
}

bool has_creation_options(Tool tool) {
    switch (tool) {
        case Tool::Block:
        case Tool::Ball:
        case Tool::Polygon:
        case Tool::Cog:
        case Tool::Wheel:
        case Tool::Electric:
        case Tool::Belt:
            return true;
        default:
            return false;
    }
}

// The floating bars over the canvas's top-left corner: the view switches, and under them the creation
// options of the active tool. The view switches change `view`.
void floating_bars(const EditParts& parts, ViewState& view, StudioTheme theme, gui::Context& ctx,
                   const Rect& rect) {
    const gui::FrameStyle bar{.fill = canvas_bar_fill(theme),
                              .stroke = canvas_bar_outline(ctx.style().visuals),
                              .rounding = 8.0f,
                              .inner_margin = {8.0f, 8.0f, 4.0f, 4.0f}};
    const float limit = std::max(rect.width() - 36.0f, 140.0f);
    const bool options = has_creation_options(parts.tools.tool);
    const bool show_density = parts.tools.tool == Tool::Polygon
                                  ? !parts.tools.polygon_static
                                  : parts.tools.tool != Tool::Electric && parts.tools.tool != Tool::Belt;
    auto row = [&](const gui::Body& items) {
        gui::frame(ctx, bar, [&] {
            gui::spacing_scope(ctx, {4.0f, 4.0f}, [&] { gui::horizontal_wrapped(ctx, limit, items); });
        });
    };
    gui::area(ctx, "canvas bars", rect.min() + Point{8.0f, 8.0f}, {}, [&] {
        gui::spacing_scope(ctx, {4.0f, 0.0f}, [&] {
            row([&] { view_toggle_bar(view, parts.tools.ruler, ctx); });
            if (!options) return;
            gui::add_space(ctx, 5.0f);
            row([&] { creation_bar(parts, ctx, show_density); });
        });
    });
}

}  // namespace

void canvas_panel(ClassicApp& app, gui::Context& ctx) {
    // 1. Framing: on request, and while the camera is still the last fit, whenever the canvas resizes.
    const Rect rect = gui::cursor_rect(ctx);
    const EditParts parts = edit_parts(app);
    if (app.view.fitted_camera && app.view.camera == *app.view.fitted_camera &&
        !(rect == app.view.fitted_rect))
        app.view.fit_request = true;
    if (app.view.fit_request) {
        app.view.camera = fit_camera(app.doc.scene, rect);
        app.view.fit_request = false;
        app.view.fitted_camera = app.view.camera;
        app.view.fitted_rect = rect;
    }
    // 2. One interactive region over the whole canvas.
    const gui::Response response = gui::canvas_region(ctx, "canvas", rect);
    const gui::Painter painter(ctx, rect);
    const gui::FrameInput& in = ctx.input();
    // 3–5. Touch, wheel and the tools.
    if (!touch_frame(app.tools, app.view, app.shell.show_shortcuts || app.shell.show_updater, in, rect)) {
        if (response.hovered && in.pointer && std::abs(in.wheel.y) > 0.1f)
            zoom_camera_at(app.view.camera, rect, *in.pointer, 1.0 + 0.0022 * in.wheel.y);
        if (std::holds_alternative<gesture::Idle>(app.tools.gesture)) app.tools.last_pointer.reset();
        const bool released = in.released(gui::PointerButton::Primary);
        std::optional<Point> pointer = in.pointer;
        // A release outside the window still finishes a drag where the pointer was last seen.
        if (!pointer && released) pointer = app.tools.last_pointer;
        handle_canvas_input(parts, app.view.camera, ctx, rect, response, pointer, released);
        // Once the user works on the canvas the view is theirs: a panel that changes its height later
        // (the status line, the toolbar) must not make the camera jump to frame what they just drew.
        if (!std::holds_alternative<gesture::Idle>(app.tools.gesture)) app.view.fitted_camera.reset();
        if (std::holds_alternative<gesture::Idle>(app.tools.gesture)) {
            app.tools.last_pointer.reset();
        } else if (in.pointer) {
            app.tools.last_pointer = in.pointer;
        }
    }
    // 6–8. The scene, the selected body's handles and the ruler. Their labels, and those of the overlays
    // below, are laid out together and drawn over all of it.
    CanvasLabels labels;
    paint_scene(painter, rect, app.doc.scene, app.doc.runtime, app.view.camera, app.view.options,
                app.shell.theme, app.doc.selection, &labels);
    if (!app.run.playing && app.tools.tool == Tool::Select && app.doc.selection &&
        app.doc.selection->kind == SelectionKind::Body) {
        if (const Body* body = find_body(app.doc.scene, app.doc.selection->id))
            paint_selection_handles(painter, rect, *body, app.view.camera, app.shell.theme, &labels);
    }
    if (app.tools.ruler)
        paint_ruler(painter, rect, app.view.camera, app.shell.theme, app.tools.ruler->a, app.tools.ruler->b,
                    &labels);
    // 9. Hover marks and what is being drawn, at the pointer (or where it was last seen while drawing).
    std::optional<Point> overlay = in.pointer;
    if (!overlay && !std::holds_alternative<gesture::Idle>(app.tools.gesture))
        overlay = app.tools.last_pointer;
    std::optional<Vec2> pointer_world;
    if (overlay && inside(rect, *overlay)) {
        pointer_world = screen_to_world(app.view.camera, rect, *overlay);
        paint_hover_marks(painter, preview_parts(app), rect, *pointer_world, &labels);
        paint_drawing_preview(painter, preview_parts(app), rect, *overlay, &labels);
    }
    labels.paint(painter, canvas_palette(app.shell.theme));
    // 10, 11. The scale bar and the floating bars.
    paint_scale_bar(painter, rect, app.view.camera, pointer_world, app.shell.theme);
    floating_bars(parts, app.view, app.shell.theme, ctx, rect);
}

}  // namespace kinora::classic
