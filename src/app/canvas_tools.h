#pragma once

// The canvas's tools: the per-frame input dispatcher, each tool family's handlers, the pointer's hover
// marks and drawing previews, and the floating bars over the canvas.
#include <optional>

#include "app/classic_app.h"
#include "canvas/canvas_picking.h"
#include "canvas/labels.h"
#include "gui_kit/gui_kit.h"
#include "model/picking.h"

namespace kinora::classic {

// Turns this frame's pointer over the canvas into edits: pans, the right-click menu, the Select, Ruler and
// Launch gestures, and every creation tool. `pointer` is the pointer for the tools (none when unknown). A pan
// moves `camera` (the view's).
void handle_canvas_input(const EditParts& parts, Camera& camera, gui::Context& ctx, const gui::Rect& rect,
                         const gui::Response& response, std::optional<gui::Point> pointer,
                         bool primary_released);

// What a tool handler reads of one frame.
struct ToolInput {
    gui::Rect rect;
    gui::Point pointer;  // screen
    Vec2 p;              // world, unsnapped
    bool over = false;   // the pointer hovers the canvas or a button is held on it
    bool primary_pressed = false;
    bool primary_held = false;
    bool primary_released = false;
    bool double_click = false;  // a release that completes a double click
    bool shift = false;
};

// The item a click at the world point `p` selects (the scene model's `pick_at` at the canvas's zoom).
std::optional<Selection> pick_item(const SceneDocument& doc, const ViewState& view, Vec2 p);

// The point a tool creates at: `p` snapped to the grid when snapping is on.
inline Vec2 snapped(const ViewState& view, Vec2 p) { return snap_point(view.options, p); }

// Shape tools (Block, Wall, Ball, Ramp, Polygon, Cog, Wheel, Pulley, Water).
void shape_tool_press(const EditParts& parts, const ToolInput& in);
// Creates what a finished drag of a shape tool describes; false when `taken` is not a shape drag.
bool shape_tool_release(const EditParts& parts, const Gesture& taken, const ToolInput& in);
// The clicks that collect a free-drawn polygon's points.
void polygon_points_frame(const EditParts& parts, const ToolInput& in);

// Link and force tools (Spring, Cable, Belt, Rod, Pin/Motor, Force).
void link_tool_press(const EditParts& parts, const ToolInput& in);
// One frame of a cable being routed or a belt being collected.
void link_tool_frame(const EditParts& parts, const ToolInput& in);
bool link_tool_release(const EditParts& parts, const Gesture& taken, const ToolInput& in);

// The Electric tool and the wiring dragged from circuit-box pins and dynamos.
void electric_tool_press(const EditParts& parts, const ToolInput& in);
bool electric_tool_release(const EditParts& parts, const Gesture& taken, const ToolInput& in);

// The marks under the pointer for the active tool, and the preview of what is being drawn; `pointer` is
// the overlay point (screen). Their labels join `labels` when given, else they are laid out and drawn at
// the end of the call; either way they stay inside the canvas.
void paint_hover_marks(const gui::Painter& painter, const PreviewParts& parts, const gui::Rect& rect, Vec2 p,
                       CanvasLabels* labels = nullptr);
void paint_drawing_preview(const gui::Painter& painter, const PreviewParts& parts, const gui::Rect& rect,
                           gui::Point pointer, CanvasLabels* labels = nullptr);

// The floating bars: the view switches (and the ruler's clear button), and the active creation tool's
// options.
void view_toggle_bar(ViewState& view_state, std::optional<RulerMeasurement>& ruler, gui::Context& ctx);
void creation_bar(const EditParts& parts, gui::Context& ctx, bool show_density);
void creation_hud(const EditParts& parts, gui::Context& ctx, bool show_density);

}  // namespace kinora::classic
