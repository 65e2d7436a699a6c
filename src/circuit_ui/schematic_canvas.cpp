/*
 * Shows the schematic in a view that can be panned and zoomed, and turns pointer and touch input
 * into edits with the current tool. The view centre and cell_px tie grid to screen, so a frame
 * first fits or zooms the view, then finds the pointer's grid point, then acts on clicks and
 * drags, and paints last. GestureMemory builds clicks and drags from raw button events and keeps
 * its state in the context, because it is constructed anew each frame. Two fingers on a touch
 * screen take over and cancel what a button had begun.
 */
#include "circuit_ui/schematic_canvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "circuit/palette.h"
#include "circuit/schematic.h"
#include "circuit_ui/component_symbols.h"
#include "gui_kit/contrast.h"
#include "gui_kit/layout.h"
#include "gui_kit/painter.h"
#include "gui_kit/widgets.h"
#include "model/scene.h"

namespace kinora::lab {

using gui::Color;
using gui::Point;
using gui::PointerButton;
using gui::Rect;
using gui::Stroke;

namespace {

// A press that moves further than this before its release is a drag, not a click.
constexpr float kClickSlop = 6.0f;

float clamp_zoom(float cell, float fallback) {
    // std::clamp would pass a NaN through, and cell_px is a divisor all over the view code.
    // Callers hand in the current size as the fallback, so a bad factor leaves the zoom as it was.
    if (!std::isfinite(cell)) return fallback;
    return std::clamp(cell, kMinCellPx, kMaxCellPx);
}

std::int32_t to_cell(std::int64_t v) {
    // Grid points are computed in 64 bits but stored in 32. Far-off points stop at the limits
    // instead of wrapping round to the other side of the grid.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// What one pointer button did on the canvas this frame. The toolkit reports presses and releases; the
// press point and whether the pointer has since left the click slop are kept in its per-id memory.
struct ButtonGesture {
    bool click = false;
    // A quick flick can set drag_start, dragging and drag_end in the same frame, so these are
    // separate flags and not one state.
    bool drag_start = false;
    bool dragging = false;  // this frame is part of a drag (its first and last frames included)
    bool drag_end = false;
    Point origin{};  // where the press was
    Point last{};    // the pointer on the previous frame of the gesture
};

class GestureMemory {
public:
    // The floats belong to the context and are named after the button, so primary and secondary
    // gestures do not mix. Flags are held as 0 or 1 in the same float storage.
    GestureMemory(gui::Context& ctx, const char* button)
        : held_(ctx.memory(std::string("lab canvas ") + button + " held", 0.0f)),
          dragging_(ctx.memory(std::string("lab canvas ") + button + " dragging", 0.0f)),
          ox_(ctx.memory(std::string("lab canvas ") + button + " x", 0.0f)),
          oy_(ctx.memory(std::string("lab canvas ") + button + " y", 0.0f)),
          lx_(ctx.memory(std::string("lab canvas ") + button + " last x", 0.0f)),
          ly_(ctx.memory(std::string("lab canvas ") + button + " last y", 0.0f)) {}

    // Runs the frame's events of one button in order; `on_canvas` says whether a press now starts a
    // gesture (the pointer is on the canvas and not on its buttons).
    ButtonGesture track(const gui::FrameInput& in, PointerButton button, bool on_canvas) {
        ButtonGesture g;
        // Starts from the stored points, so a frame in the middle of a gesture still reports where
        // the press was and where the pointer was a frame ago.
        g.origin = {*ox_, *oy_};
        g.last = {*lx_, *ly_};
        for (const gui::ButtonEvent& e : in.buttons) {
            if (e.button != button) continue;
            if (e.pressed) {
                // A press elsewhere does not set the held flag, so its release over the canvas is
                // no click.
                if (!on_canvas) continue;
                *held_ = 1.0f;
                *dragging_ = 0.0f;
                *ox_ = *lx_ = e.pos.x;
                *oy_ = *ly_ = e.pos.y;
                g.origin = g.last = e.pos;
            } else if (*held_ != 0.0f) {
                // Covers a press and release that arrive together, or a jump on the last frame.
                // From (100, 100), a release at (104, 103) is 5 px away and counts as a click; one
                // at (106, 108) is 10 px away and is a whole drag in one frame.
                if (*dragging_ == 0.0f && distance(e.pos, g.origin) > kClickSlop) g.drag_start = true;
                // Once a drag has begun, going back to the press point does not turn it into a
                // click.
                if (*dragging_ != 0.0f || g.drag_start) {
                    g.dragging = true;
                    g.drag_end = true;
                } else {
                    g.click = true;
                }
                *held_ = 0.0f;
                *dragging_ = 0.0f;
            }
        }
        // Still held after the events: either the button is really down, or its release never
        // arrived.
        if (*held_ != 0.0f) {
            if (!in.down(button)) {
                // The release was lost (it happened outside the window): end without a click.
                if (*dragging_ != 0.0f) g.dragging = g.drag_end = true;
                *held_ = *dragging_ = 0.0f;
            } else if (in.pointer) {
                if (*dragging_ == 0.0f && distance(*in.pointer, g.origin) > kClickSlop) {
                    g.drag_start = true;
                    *dragging_ = 1.0f;
                }
                if (*dragging_ != 0.0f) g.dragging = true;
            }
        }
        // Stored after g.last was read, so the caller sees the previous position and the next
        // frame sees this one.
        if (in.pointer) {
            *lx_ = in.pointer->x;
            *ly_ = in.pointer->y;
        }
        return g;
    }

    bool held() const { return *held_ != 0.0f; }
    // With the held flag gone, the coming release yields neither a click nor the end of a drag.
    void cancel() { *held_ = *dragging_ = 0.0f; }

private:
    float* held_;
    float* dragging_;
    float* ox_;
    float* oy_;
    float* lx_;
    float* ly_;
};

// The three zoom buttons floating at the canvas's top right; returns their panel. The panel's width (its
// last frame's, 96 px at first) keeps it 8 px inside the canvas's right edge whatever the style's padding.
Rect zoom_buttons(CircuitLabEditor& lab, gui::Context& ctx, const Rect& r, const LabColors& colors) {
    float* width = ctx.memory("lab zoom width", 96.0f);
    // With the right edge at 1000 and a width of 96 the panel starts at 896. On a canvas too
    // narrow for it, the left margin wins and the panel runs over the right side.
    const Point pos{std::max(r.right - 8.0f - *width, r.left + 8.0f), r.top + 8.0f};
    const gui::FrameStyle frame{.fill = colors.zoom_fill,
                                .stroke = {1.0f, ctx.style().visuals.noninteractive.bg_stroke.color},
                                .rounding = 8.0f,
                                .inner_margin = {6.0f, 6.0f, 3.0f, 3.0f}};
    const Rect panel = gui::area(ctx, "lab zoom", pos, {.frame = frame}, [&] {
        gui::spacing_scope(ctx, {4.0f, ctx.style().spacing.item_spacing.y}, [&] {
            gui::horizontal(ctx, [&] {
                // The two factors nearly cancel out: 34 becomes 28.9, and zooming in again gives
                // 34.1.
                if (gui::button(ctx, "−").clicked) lab.cell_px = clamp_zoom(lab.cell_px * 0.85f, lab.cell_px);
                if (gui::button(ctx, "Fit").clicked) fit_schematic_view(lab, r.width(), r.height());
                if (gui::button(ctx, "+").clicked) lab.cell_px = clamp_zoom(lab.cell_px * 1.18f, lab.cell_px);
            });
        });
    });
    // The position above used last frame's width, so a real change needs one more frame to settle;
    // the half pixel tolerance stops repaints over rounding.
    if (std::abs(panel.width() - *width) > 0.5f) {
        *width = panel.width();
        ctx.request_repaint();
    }
    return panel;
}

void paint_grid(const CircuitLabEditor& lab, const gui::Painter& p, const Rect& r, const LabColors& colors) {
    // Half the width in cells, rounded up, plus one because the centre is rounded to a grid point.
    // At 800 px and 34 px per cell that is 12 + 1 = 13, so 27 lines are drawn. The cap bounds the
    // loop when the cell size is tiny.
    const int nx = gui::clamped_integer(std::ceil(r.width() / 2.0f / lab.cell_px), 0, 1 << 16) + 1;
    const int ny = gui::clamped_integer(std::ceil(r.height() / 2.0f / lab.cell_px), 0, 1 << 16) + 1;
    // The grid point at the centre is the view centre rounded.
    const GridPoint centre = screen_to_grid(lab, r, r.center());
    const std::int64_t cx = centre.x, cy = centre.y;
    for (std::int64_t x = cx - nx; x <= cx + nx; ++x) {
        const float sx = grid_to_screen(lab, r, static_cast<double>(x), 0.0).x;
        p.line({sx, r.top}, {sx, r.bottom}, {1.0f, x == 0 ? colors.axis : colors.grid});
    }
    for (std::int64_t y = cy - ny; y <= cy + ny; ++y) {
        const float sy = grid_to_screen(lab, r, 0.0, static_cast<double>(y)).y;
        p.line({r.left, sy}, {r.right, sy}, {1.0f, y == 0 ? colors.axis : colors.grid});
    }
}

void paint_wires(const CircuitLabEditor& lab, const gui::Painter& p, const Rect& r) {
    for (const CircuitWire& w : lab.schematic.wires) {
        const Point a = grid_to_screen(lab, r, w.ax, w.ay);
        const Point b = grid_to_screen(lab, r, w.bx, w.by);
        // A wire whose bounds miss the canvas draws nothing.
        if (std::max(a.x, b.x) < r.left - 4.0f || std::min(a.x, b.x) > r.right + 4.0f ||
            std::max(a.y, b.y) < r.top - 4.0f || std::min(a.y, b.y) > r.bottom + 4.0f)
            continue;
        const auto it = lab.solution.wire_currents.find(w.id);
        // A wire drawn since the last solve has no current yet; it and a non-finite value count as
        // 0, which paints grey without dots.
        const double current =
            it != lab.solution.wire_currents.end() && std::isfinite(it->second) ? it->second : 0.0;
        const bool selected = lab.selected_wire == w.id;
        // Selection wins over current. The colour changes above 0.05 A but the dots appear above
        // 0.02 A, so a wire with 0.03 A is grey and still shows movement.
        const Color color = selected ? kSky : std::abs(current) > 0.05 ? kGreen : kGrey;
        p.line(a, b, {selected ? 3.4f : 2.4f, color});
        if (std::abs(current) <= 0.02) continue;
        // Dots travel towards the second end for positive current, faster for more.
        const float len = std::max(distance(a, b), 1.0f);
        // About one dot per cell of length, with at least one and at most ten on a wire.
        const int n = gui::clamped_integer(std::round(len / lab.cell_px), 1, 10);
        // Speed is in wire lengths per second of Lab time: 2 A gives 1.3, and the limit is reached
        // near 6.9 A. As lab_time stands still while paused, so do the dots.
        const double speed = std::clamp(0.65 * current, -4.5, 4.5);
        for (int k = 0; k < n; ++k) {
            double f = static_cast<double>(k) / n + speed * lab.lab_time;
            // Wraps into 0 to 1 for both directions. The second of four dots at 2 A after 1 s is
            // at 0.25 + 1.3 = 1.55, drawn at 0.55; a reversed current giving -0.25 is drawn at
            // 0.75.
            f -= std::floor(f);
            p.circle_filled(a + (b - a) * static_cast<float>(f), 3.0f, kYellow);
        }
    }
}

// The stand-in drawn under the pointer while placing: the palette's default part with a short label.
CircuitComponent preview_component(std::uint64_t index, GridPoint g, std::uint8_t rot) {
    // Lives for one paint call and is never added to the schematic.
    CircuitComponent c;
    c.kind = palette_default_kind(index);
    c.label = component_label_prefix(c.kind);
    c.gx = to_cell(g.x);
    c.gy = to_cell(g.y);
    c.rot = rot;
    return c;
}

void primary_click(CircuitLabEditor& lab, const Rect& r, GridPoint g, Point pos) {
    switch (lab.tool.tag) {
        case LabTool::Tag::Select:
            // Components are tested before wires, so a part lying over a wire gets the click.
            // Clicking a switch selects it and flips it at once.
            if (const auto hit = component_at_grid_point(lab.schematic.components, g)) {
                lab.selected_component = hit;
                lab.selected_wire.reset();
                CircuitComponent* c = find_by_id(lab.schematic.components, *hit);
                if (auto* sw = c ? std::get_if<Switch>(&c->kind) : nullptr) sw->closed = !sw->closed;
            } else if (const auto wire = wire_near_point(lab, r, pos, kPickPx)) {
                lab.selected_wire = wire;
                lab.selected_component.reset();
            } else {
                lab.selected_component.reset();
                lab.selected_wire.reset();
            }
            break;
        case LabTool::Tag::Wire:
            if (lab.wire_start) {
                const auto [sx, sy] = *lab.wire_start;
                // Cleared before the comparison, so a second click on the start point ends the
                // wire without adding one of zero length.
                lab.wire_start.reset();
                if (sx != g.x || sy != g.y) add_wire(lab.schematic, sx, sy, to_cell(g.x), to_cell(g.y));
            } else {
                lab.wire_start = std::pair{to_cell(g.x), to_cell(g.y)};
            }
            break;
        case LabTool::Tag::Erase:
            if (const auto hit = component_at_grid_point(lab.schematic.components, g)) {
                remove_component_by_id(lab.schematic, *hit);
                // Another component's selection survives, because only a match with the erased id
                // clears it.
                if (lab.selected_component == hit) lab.selected_component.reset();
            } else if (const auto wire = wire_near_point(lab, r, pos, kPickPx)) {
                remove_wire_by_id(lab.schematic, *wire);
            }
            break;
        case LabTool::Tag::Place: {
            const std::uint64_t id =
                add_component(lab.schematic, palette_default_kind(lab.tool.palette_index), to_cell(g.x),
                              to_cell(g.y), lab.place_rotation);
            // The new part becomes the selection, so the property panel shows it and R turns it
            // rather than the next one. The tool stays on Place, and further clicks place more.
            lab.selected_component = id;
            lab.selected_wire.reset();
            break;
        }
    }
}

}  // namespace

void fit_schematic_view(CircuitLabEditor& lab, float width, float height) {
    bool any = false;
    double lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
    // The first point sets all four bounds. Growing them from 0 would pull the grid origin into
    // the view even when the schematic lies far from it.
    auto take = [&](double x, double y) {
        if (!any) {
            lo_x = hi_x = x;
            lo_y = hi_y = y;
            any = true;
            return;
        }
        lo_x = std::min(lo_x, x);
        hi_x = std::max(hi_x, x);
        lo_y = std::min(lo_y, y);
        hi_y = std::max(hi_y, y);
    };
    for (const CircuitComponent& c : lab.schematic.components) {
        take(c.gx, c.gy);
        // Pins can reach beyond the component's own grid point, so they are needed for the box to
        // enclose them.
        for (const GridPoint& p : component_pins(c)) take(static_cast<double>(p.x), static_cast<double>(p.y));
    }
    for (const CircuitWire& w : lab.schematic.wires) {
        take(w.ax, w.ay);
        take(w.bx, w.by);
    }
    // An empty schematic has no bounds, so the view goes back to the origin at the default cell
    // size.
    if (!any) {
        lab.view_center_x = lab.view_center_y = 0.0f;
        lab.cell_px = 34.0f;
        return;
    }
    lab.view_center_x = static_cast<float>((lo_x + hi_x) / 2.0);
    lab.view_center_y = static_cast<float>((lo_y + hi_y) / 2.0);
    // Adds a margin of 4.5 cells and assumes at least 6 by 5, so one part does not fill the view.
    // A schematic of 20 by 8 cells on 800 by 600 px gives min(800 / 24.5, 600 / 12.5) = min(32.7,
    // 48), so 32.7 px per cell.
    const double z =
        std::min(width / std::max(hi_x - lo_x + 4.5, 6.0), height / std::max(hi_y - lo_y + 4.5, 5.0));
    // A canvas without width or height leaves the zoom alone. At the lower limit of 20 px a very
    // large schematic is centred but extends past the edges.
    if (std::isfinite(z) && z > 0.0) lab.cell_px = static_cast<float>(std::clamp(z, 20.0, 44.0));
}

std::optional<std::uint64_t> component_at_grid_point(const std::vector<CircuitComponent>& components,
                                                     GridPoint p) {
    // Runs from the newest entry back, so where parts overlap the one later in the list is hit.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        // The body is the 3 by 3 block of grid points around the component: at (5, 5) it spans (4,
        // 4) to (6, 6). A pin outside it, say at (7, 5), is hit on that exact point alone.
        if (std::abs(it->gx - p.x) <= 1 && std::abs(it->gy - p.y) <= 1) return it->id;
        for (const GridPoint& pin : component_pins(*it))
            if (pin == p) return it->id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> wire_near_point(const CircuitLabEditor& lab, const gui::Rect& rect, gui::Point q,
                                             float r) {
    // Returns the first wire within reach in list order, not the nearest. Distances are in pixels,
    // so the reach is the same at any zoom.
    for (const CircuitWire& w : lab.schematic.wires) {
        const Point a = grid_to_screen(lab, rect, w.ax, w.ay);
        const Point v = grid_to_screen(lab, rect, w.bx, w.by) - a;
        // Projects the point onto the wire and keeps the result between its ends. For a wire from
        // (0, 0) to (100, 0) and the point (30, 4), t is 0.3 and the distance 4; for (120, 0), t
        // stops at 1 and the distance is 20. The lower bound of 1 avoids dividing by zero on a
        // wire without length.
        const float t = std::clamp(
            ((q.x - a.x) * v.x + (q.y - a.y) * v.y) / std::max(v.x * v.x + v.y * v.y, 1.0f), 0.0f, 1.0f);
        if (distance(a + v * t, q) <= r) return w.id;
    }
    return std::nullopt;
}

void schematic_canvas(CircuitLabEditor& lab, StudioTheme theme, gui::Context& ctx) {
    // 1, 2. The region, fitted on request, on the theme's background.
    const Rect r = gui::cursor_rect(ctx);
    // Loading a document only raises this flag, because the canvas size needed for the fit is
    // known here.
    if (lab.fit_request) {
        fit_schematic_view(lab, r.width(), r.height());
        lab.fit_request = false;
    }
    const LabColors colors = lab_colors(theme);
    const gui::Response response = gui::canvas_region(ctx, "lab canvas", r);
    const gui::Painter painter(ctx, r);
    painter.rect_filled(r, 0.0f, colors.background);

    // 3. Zoom buttons.
    const Rect zoom = zoom_buttons(lab, ctx, r, colors);

    // 4. Touch, then wheel and pan; one of them per frame.
    const gui::FrameInput& in = ctx.input();
    GestureMemory primary(ctx, "primary");
    GestureMemory secondary(ctx, "secondary");
    const std::optional<gui::MultiTouch> touch = in.multi_touch();
    if (touch && touch->fingers >= 2) {
        lab.dragging_component.reset();
        lab.drag_pans = false;
        lab.pinching = true;
        lab.wire_start.reset();
        // Without the cancel, the finger that came down first could finish as a click or a drag
        // when it is lifted.
        primary.cancel();
        secondary.cancel();
        if (r.contains(touch->center)) {
            const Point c = r.center();
            // Where the midpoint between the fingers was last frame. The grid point found there
            // with the old zoom is then placed under the new midpoint.
            const Point before = touch->center - touch->translation;
            const double gx = (before.x - c.x) / lab.cell_px + lab.view_center_x;
            const double gy = (before.y - c.y) / lab.cell_px + lab.view_center_y;
            lab.cell_px = clamp_zoom(lab.cell_px * touch->zoom, lab.cell_px);
            // Solves for the centre that keeps that grid point under the fingers. With the canvas
            // centre at 400, view centre 0, a midpoint moving from 464 to 500 and cells growing
            // from 32 to 40, gx is 64 / 32 = 2 and the new centre 2 - 100 / 40 = -0.5.
            lab.view_center_x = static_cast<float>(gx - (touch->center.x - c.x) / lab.cell_px);
            lab.view_center_y = static_cast<float>(gy - (touch->center.y - c.y) / lab.cell_px);
        }
    } else if (lab.pinching) {
        lab.dragging_component.reset();
        lab.drag_pans = false;
        const bool any_button = in.down(PointerButton::Primary) || in.down(PointerButton::Secondary) ||
                                in.down(PointerButton::Middle);
        // The pinch lasts until all fingers and buttons are up, so lifting one finger before the
        // other does not let the remaining one drag a part.
        if (!any_button && in.fingers.empty()) lab.pinching = false;
    } else {
        if (response.hovered && std::abs(in.wheel.y) > 0.1f)
            lab.cell_px = clamp_zoom(lab.cell_px * (1.0f + 0.0018f * in.wheel.y), lab.cell_px);
        if (response.active && (in.down(PointerButton::Secondary) || in.down(PointerButton::Middle))) {
            // Pixels divided by the cell size give grid units; subtracting them makes the grid
            // follow the pointer.
            lab.view_center_x -= response.drag_delta.x / lab.cell_px;
            lab.view_center_y -= response.drag_delta.y / lab.cell_px;
        }
    }

    // 6. The pointer's grid point: hovering, or held in a gesture that began here; none over the buttons.
    const bool starts_here = response.hovered && in.pointer && !zoom.contains(*in.pointer);
    std::optional<Point> pos;
    // Worked out before the release is processed, so a primary drag that ends outside the canvas
    // still has a position on its last frame.
    if (in.pointer && (response.hovered || response.active || primary.held())) pos = *in.pointer;
    if (pos && zoom.contains(*pos)) pos.reset();
    std::optional<GridPoint> g;
    // Uses the view after this frame's wheel, pinch or secondary-button pan, so a click meets the
    // grid as it now lies.
    if (pos) g = screen_to_grid(lab, r, *pos);

    // 7. Clicks and drags.
    const ButtonGesture right = secondary.track(in, PointerButton::Secondary, starts_here);
    // Both buttons are tracked during a pinch as well, to keep the stored state in step with the
    // events; their results are ignored while lab.pinching is set.
    const ButtonGesture left = primary.track(in, PointerButton::Primary, starts_here);
    if (!lab.pinching) {
        // A secondary click on an empty spot returns to Select and drops selection and half-drawn
        // wire; on a part or a wire it does nothing. The click slop separates it from a pan with
        // the same button.
        if (right.click && g && !component_at_grid_point(lab.schematic.components, *g) &&
            !wire_near_point(lab, r, *pos, kPickPx)) {
            lab.selected_component.reset();
            lab.selected_wire.reset();
            lab.wire_start.reset();
            lab.tool = LabTool::select();
        }
        if (left.click && g) primary_click(lab, r, *g, *pos);
        if (left.drag_start) {
            // The press point decides what is grabbed, since by now the pointer is more than 6 px
            // away and may be over something else.
            const GridPoint g0 = screen_to_grid(lab, r, left.origin);
            if (lab.tool.tag == LabTool::Tag::Select) {
                lab.dragging_component = component_at_grid_point(lab.schematic.components, g0);
                if (lab.dragging_component) lab.selected_component = lab.dragging_component;
                // A drag that starts on no component pans the view instead.
                lab.drag_pans = !lab.dragging_component;
            } else if (lab.tool.tag == LabTool::Tag::Wire) {
                // Replaces a start point left by an earlier click, so a dragged wire begins where
                // the drag did.
                lab.wire_start = std::pair{to_cell(g0.x), to_cell(g0.y)};
            }
        }
        if (left.dragging && lab.tool.tag == LabTool::Tag::Select) {
            // Looked up by id on each frame, because a part can be deleted by key in the middle of
            // a drag. Then nothing moves: drag_pans is false for a drag that began on a part.
            CircuitComponent* moved = lab.dragging_component
                                          ? find_by_id(lab.schematic.components, *lab.dragging_component)
                                          : nullptr;
            if (moved && g) {
                // The part's own grid point goes to the pointer, so a part grabbed by an outer pin
                // shifts to sit under it.
                moved->gx = to_cell(g->x);
                moved->gy = to_cell(g->y);
            } else if (!moved && lab.drag_pans && in.pointer) {
                // From the press point on the first frame, so the grid stays under the pointer.
                const Point d = *in.pointer - (left.drag_start ? left.origin : left.last);
                lab.view_center_x -= d.x / lab.cell_px;
                lab.view_center_y -= d.y / lab.cell_px;
            }
        }
        if (left.drag_end) {
            if (lab.tool.tag == LabTool::Tag::Wire && lab.wire_start) {
                const auto [sx, sy] = *lab.wire_start;
                lab.wire_start.reset();
                // Released over the zoom buttons there is no grid point, and the wire is dropped.
                if (g && (sx != g->x || sy != g->y))
                    add_wire(lab.schematic, sx, sy, to_cell(g->x), to_cell(g->y));
            }
            // Runs whichever tool is active, so a drag whose tool changed halfway leaves nothing
            // behind.
            lab.dragging_component.reset();
            lab.drag_pans = false;
        }
    }

    // 5, 8-12. The picture: grid, wires, the wire being drawn, parts, the hover mark, the part to place.
    paint_grid(lab, painter, r, colors);
    paint_wires(lab, painter, r);
    if (lab.tool.tag == LabTool::Tag::Wire && lab.wire_start && g) {
        const Point start = grid_to_screen(lab, r, lab.wire_start->first, lab.wire_start->second);
        const Point end = grid_to_screen(lab, r, static_cast<double>(g->x), static_cast<double>(g->y));
        // The preview runs across first, then up or down: from (2, 1) to (5, 4) it turns at (5,
        // 1).
        const Point corner{end.x, start.y};
        painter.line(start, corner, {2.2f, kYellow});
        painter.line(corner, end, {2.2f, kYellow});
    }
    // Painted after the wires, so symbols lie on top of the traces that reach them.
    paint_schematic_symbols(lab, painter, r, colors.symbol_text, colors.background);
    if (g) {
        const Point at = grid_to_screen(lab, r, static_cast<double>(g->x), static_cast<double>(g->y));
        painter.circle_stroke(at, 5.0f, {1.5f, kSky});
        // The voltage appears just where the last solve has a node at this exact grid point;
        // elsewhere the ring stands alone.
        const auto v = lab.solution.node_voltages.find(*g);
        if (v != lab.solution.node_voltages.end())
            painter.text(at + Point{10.0f, -10.0f}, gui::kLeftBottom, fmt::format("{:+.2f}V", v->second),
                         {gui::FontFace::Monospace, 11.0f}, gui::readable_on(kYellow, colors.background));
        if (lab.tool.tag == LabTool::Tag::Place)
            paint_component_symbol(lab, painter, r,
                                   preview_component(lab.tool.palette_index, *g, lab.place_rotation), true,
                                   std::nullopt, colors.symbol_text.with_alpha(160), colors.background);
    }
}

}  // namespace kinora::lab
