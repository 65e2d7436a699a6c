/*
 * Lays out panels, windows, rows, grids and scroll areas around bodies the caller passes in.
 * Docked panels cut their strips from the frame's free rectangle in call order, and the central
 * panel takes what is left and empties it, so it belongs after them. Containers push a layout
 * level around their body, and many an id as well, which placement code reads back from the
 * context. Fitted panels, right-aligned rows and scroll areas learn their size by drawing: they
 * measure the body, keep the result in the context's memory and use it the next frame, asking for
 * a repaint when it changed.
 */
#include "gui_kit/layout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui_kit/internal.h"
#include "gui_kit/widgets.h"

// Our own over Dear ImGui 1.86, which has neither fixed docked panels nor row layouts: a panel is a
// borderless window at a rectangle cut from what earlier panels left; rows are a layout stack that our
// widgets consult before placing themselves (same line, wrap, next grid cell); a frame draws its content
// into an upper draw channel first and its fill beneath once the content's size is known.
namespace kinora::gui {

namespace {

// The x that content must stop at: Dear ImGui's region, tightened by the current level's right
// edge. An edge of 0 means no limit: with a region ending at 400, an edge of 392 gives 392 and an
// edge of 0 gives 400.
float content_right(const Context& ctx) {
    const auto& layout = const_cast<Context&>(ctx).impl().layout;
    const float region = ImGui::GetContentRegionMaxAbs().x;
    if (!layout.empty() && layout.back().right_edge > 0.0f) return std::min(region, layout.back().right_edge);
    return region;
}

// Runs `body` with a new layout level on top, restoring the stack even for an early return.
void with_level(Context& ctx, LayoutMode mode, const Body& body, float right_edge = -1.0f) {
    auto& layout = ctx.impl().layout;
    LayoutLevel level;
    level.mode = mode;
    // A negative edge inherits the enclosing level's limit, while an explicit 0 drops it. Scroll
    // areas, grids and windows pass 0 because the outer edge says nothing about the room inside
    // them.
    level.right_edge = right_edge >= 0.0f ? right_edge : (layout.empty() ? 0.0f : layout.back().right_edge);
    layout.push_back(level);
    // The depth is taken after the push, so cutting back to one less removes this level together
    // with anything the body left above it.
    const size_t depth = layout.size();
    body();
    layout.resize(depth - 1);
}

// Puts `id` on the kit's own path while `body` runs. Dear ImGui's ID stack is separate and is not
// touched here; id_scope pushes on both.
void with_id(Context& ctx, std::string_view id, const Body& body) {
    auto& path = ctx.impl().id_path;
    path.emplace_back(id);
    const size_t depth = path.size();
    body();
    path.resize(depth - 1);
}

// Pops what push_window_frame pushed. Callers close its scope right after Begin, which has read
// the style by then; kept open longer, the padding, colours and minimum size would leak into the
// widgets and child windows of the body. With both counts at zero the pops do nothing.
struct PushedFrame {
    int colors = 0;
    int vars = 0;
    ~PushedFrame() {
        ImGui::PopStyleColor(colors);
        ImGui::PopStyleVar(vars);
    }
};

// Dresses the next window in a frame style. Dear ImGui pads windows the same on both sides: the left
// and top margins are used.
void push_window_frame(const FrameStyle& f, PushedFrame& pushed) {
    // Begin picks its background by the kind of window: pop-ups read PopupBg, plain windows
    // WindowBg. Setting both lets window and modal_window share this function.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(f.fill));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, to_imgui(f.fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(f.stroke.color));
    // The counts must match the pushes around them, or Dear ImGui's style stacks end the frame
    // unbalanced.
    pushed.colors = 3;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.inner_margin.left, f.inner_margin.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, f.stroke.visible() ? f.stroke.width : 0.0f);
    // The theme's minimum size would otherwise widen thin windows, such as a splitter's grip of
    // seven points.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    pushed.vars = 4;
}

// The frame of a panel whose options give none. central_panel asks for the Left variant to get the
// even margin of 8 points.
FrameStyle panel_frame(const Context& ctx, PanelSide side) {
    const Visuals& v = ctx.style().visuals;
    FrameStyle f;
    f.fill = v.panel_fill;
    f.inner_margin = side == PanelSide::Top || side == PanelSide::Bottom ? Margin::symmetric(8.0f, 2.0f)
                                                                         : Margin::same(8.0f);
    return f;
}

// A panel never scrolls as a whole: what must scroll sits in a scroll area inside it, and a panel whose
// content runs a point past its edge would otherwise move its top rows out of sight under the wheel.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;

// The grip paints nothing but its lit line, takes no focus when it appears and is skipped by
// keyboard navigation.
constexpr ImGuiWindowFlags kGripFlags = kPanelFlags | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                        ImGuiWindowFlags_NoScrollWithMouse;

// Begins a docked panel's window. Its opaque, square, borderless background is cleared in a window rather
// than shaded when that covers the same pixels (fill_by_clearing), in the place Dear ImGui draws it: first
// in the window, clipped to the display.
void begin_panel_window(Context& ctx, const char* name, const FrameStyle& f) {
    // A style alpha below 1 would make even an opaque fill translucent, which a clear cannot
    // reproduce. When a condition fails, Dear ImGui paints the background itself during Begin;
    // when they hold, NoBackground stops it and the code below must paint instead.
    const bool plain = f.fill.a == 255 && !(f.rounding > 0.0f) && !f.stroke.visible() &&
                       ctx.impl().clear_fill != nullptr && ImGui::GetStyle().Alpha == 1.0f;
    ImGui::Begin(name, nullptr, kPanelFlags | (plain ? ImGuiWindowFlags_NoBackground : 0));
    if (!plain) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Passing false replaces the current clip rectangle instead of intersecting with it. Begin has
    // set one that is inset by part of the padding, which would leave a strip along the panel's
    // edges unpainted.
    dl->PushClipRect(viewport->Pos,
                     ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), false);
    const Rect r{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    // The clear refuses rectangles off whole pixels, so an ordinary fill stands in. It reads
    // WindowBg from the style, so this function has to run while the caller's PushedFrame is still
    // alive.
    if (!fill_by_clearing(*dl, ctx, r, f.fill))
        dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(ImGuiCol_WindowBg));
    dl->PopClipRect();
}

// Room for a panel's window: a point or more each way.
bool has_room(const Rect& r) { return r.width() >= 1.0f && r.height() >= 1.0f; }

// The current window's outline in screen points; call it between Begin and End.
Rect window_rect() {
    const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
    return {p.x, p.y, p.x + s.x, p.y + s.y};
}

// The splitter of a resizable panel: a grip a few points wide on both sides of its inner edge, in a window
// of its own above every panel, so that neither the panel's first row nor its neighbour (the canvas) takes
// a press aimed at the edge. The edge follows the pointer from where it was pressed: the frame's own
// motion would also count a long move that ended on the grip in the same frame as the press.
void splitter(Context& ctx, std::string_view id, PanelSide side, const PanelOptions& options, const Rect& r,
              float size, Point a, Point b) {
    // For a left panel whose right edge is at x = 200 the grip spans 196 to 203.
    constexpr float kInside = 4.0f, kOutside = 3.0f;
    Rect grip;
    switch (side) {
        case PanelSide::Top:
            grip = {r.left, r.bottom - kInside, r.right, r.bottom + kOutside};
            break;
        case PanelSide::Bottom:
            grip = {r.left, r.top - kOutside, r.right, r.top + kInside};
            break;
        case PanelSide::Left:
            grip = {r.right - kInside, r.top, r.right + kOutside, r.bottom};
            break;
        case PanelSide::Right:
            grip = {r.left - kOutside, r.top, r.left + kInside, r.bottom};
            break;
    }
    ImGui::SetNextWindowPos(to_imgui(grip.min()));
    ImGui::SetNextWindowSize(item_size(grip.size()));
    {
        PushedFrame pushed;
        push_window_frame(FrameStyle{}, pushed);
        ImGui::Begin(("##grip:" + std::string(id)).c_str(), nullptr, kGripFlags);
    }
    ctx.impl().grips.push_back(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(to_imgui(grip.min()));
    // One invisible button covers the whole grip. The hover, activation and drag tests below all
    // ask about the last item, so no other item may be submitted before them.
    ImGui::InvisibleButton("##splitter", item_size(grip.size()));
    const Visuals& v = ctx.style().visuals;
    const bool vertical_edge = side == PanelSide::Left || side == PanelSide::Right;
    // Active is tested as well as hovered because the pointer can run ahead of the grip during a
    // drag.
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(vertical_edge ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        const Stroke lit = ImGui::IsItemActive() ? v.active.bg_stroke : v.hovered.bg_stroke;
        if (options.separator && lit.visible())
            ImGui::GetWindowDrawList()->AddLine(to_imgui(a), to_imgui(b), to_imgui(lit.color), lit.width);
    }
    const std::optional<Point> pointer = ctx.input().pointer;
    // Turns pointer motion into growth. Top and left panels grow as the coordinate rises, bottom
    // and right ones as it falls. A right panel 200 wide, pressed at x = 600 and dragged to 570,
    // becomes 200 - 570 + 600 = 230.
    const float grow = side == PanelSide::Top || side == PanelSide::Left ? 1.0f : -1.0f;
    auto along = [&](Point p) { return grow * (vertical_edge ? p.x : p.y); };
    // The first key is the one panel reads its size from. The panel has already been laid out when
    // this runs, so a drag shows in the next frame. The other two keep the size and the pointer's
    // place at the press for as long as the drag lasts.
    float* stored = ctx.memory("panel:" + std::string(id), options.default_size);
    float* grab_size = ctx.memory("panel:" + std::string(id) + " grab size", size);
    float* grab_at = ctx.memory("panel:" + std::string(id) + " grab at", 0.0f);
    // The drag starts from the size as drawn, not the stored one. A panel squeezed by a small
    // window may have a larger stored size, and its edge would not follow the pointer from where
    // it was pressed.
    if (ImGui::IsItemActivated() && pointer) {
        *grab_size = size;
        *grab_at = along(*pointer);
    }
    if (ImGui::IsItemActive() && pointer) {
        // std::clamp needs its lower bound not to exceed the upper, so the minimum wins when
        // options conflict: a minimum of 100 and a maximum of 80 give exactly 100.
        const float dragged = std::clamp(*grab_size + along(*pointer) - *grab_at, options.min_size,
                                         std::max(options.min_size, options.max_size));
        if (dragged != *stored) ctx.request_repaint();
        *stored = dragged;
    }
    ImGui::End();
}

}  // namespace

// What the panels called so far have left. It has no size once central_panel has run, so code that
// places things over the free area must ask before that.
Rect available_screen_rect(const Context& ctx) { return const_cast<Context&>(ctx).impl().available; }

// Cuts a strip off one side of the free rectangle, draws the body in it and returns the whole
// strip, margins included. With 0 to 1000 free, a left panel of 200 gets 0 to 200 and a right one
// of 300 then gets 700 to 1000, leaving 200 to 700. The order of calls therefore decides which
// panel owns the corners.
Rect panel(Context& ctx, std::string_view id, PanelSide side, const PanelOptions& options, const Body& body) {
    auto& m = ctx.impl();
    float* stored = ctx.memory("panel:" + std::string(id), options.default_size);
    const Rect avail = m.available;
    const float extent = side == PanelSide::Top || side == PanelSide::Bottom ? avail.height() : avail.width();
    float size = options.exact_size.value_or(*stored);
    // NaN would pass through std::clamp unchanged and spoil both this rectangle and the space left
    // for later panels.
    if (!std::isfinite(size)) size = options.default_size;
    size = std::clamp(size, options.min_size, std::max(options.min_size, options.max_size));
    // Room comes before the minimum: a panel with a minimum of 100 and only 60 points left is
    // drawn 60 wide. An extent below zero counts as none.
    size = std::max(0.0f, std::min(size, extent));
    Rect r = avail;
    switch (side) {
        case PanelSide::Top:
            r.bottom = r.top + size;
            m.available.top = r.bottom;
            break;
        case PanelSide::Bottom:
            r.top = r.bottom - size;
            m.available.bottom = r.top;
            break;
        case PanelSide::Left:
            r.right = r.left + size;
            m.available.left = r.right;
            break;
        case PanelSide::Right:
            r.left = r.right - size;
            m.available.right = r.left;
            break;
    }
    // No room left (a tiny window, or panels that took it all): nothing to draw. Dear ImGui would take a
    // zero size for "fit the content" and let the panel spill over its neighbours.
    if (!has_room(r)) return r;
    const FrameStyle f = options.frame.value_or(panel_frame(ctx, side));
    ImGui::SetNextWindowPos(to_imgui(r.min()));
    ImGui::SetNextWindowSize(to_imgui(r.size()));
    {
        PushedFrame pushed;
        push_window_frame(f, pushed);
        begin_panel_window(ctx, (std::string(id) + "##panel").c_str(), f);
    }
    m.panel_windows.push_back(ImGui::GetCurrentWindow());
    // Window padding is the same on both sides and follows the left margin, so the right margin is
    // kept by the level's edge instead: a panel ending at 200 with a right margin of 8 lays out up
    // to 192.
    with_id(ctx, id, [&] { with_level(ctx, LayoutMode::Vertical, body, r.right - f.inner_margin.right); });

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The separator lies in the panel's margin, outside the clip rectangle that Begin set for the
    // content, hence a clip to the full panel. Drawn after the body, it stays on top of it.
    dl->PushClipRect(to_imgui(r.min()), to_imgui(r.max()), false);
    const Visuals& v = ctx.style().visuals;
    Point a, b;
    // Half a point inside the inner edge centres a one-point line on the panel's last row or
    // column: with the right edge at 200 the line sits at 199.5 and covers 199 to 200.
    switch (side) {
        case PanelSide::Top:
            a = {r.left, r.bottom - 0.5f};
            b = {r.right, r.bottom - 0.5f};
            break;
        case PanelSide::Bottom:
            a = {r.left, r.top + 0.5f};
            b = {r.right, r.top + 0.5f};
            break;
        case PanelSide::Left:
            a = {r.right - 0.5f, r.top};
            b = {r.right - 0.5f, r.bottom};
            break;
        case PanelSide::Right:
            a = {r.left + 0.5f, r.top};
            b = {r.left + 0.5f, r.bottom};
            break;
    }
    const Stroke edge = v.noninteractive.bg_stroke;
    if (options.separator && edge.visible()) {
        dl->AddLine(to_imgui(a), to_imgui(b), to_imgui(edge.color), edge.width);
    }
    dl->PopClipRect();
    ImGui::End();
    // Comes after End because the grip is a window of its own. A panel with an exact size gets
    // none, since that size overrides the stored one a drag would change.
    if (options.resizable && !options.exact_size) splitter(ctx, id, side, options, r, size, a, b);
    if (ctx.recording()) {
        Response resp;
        resp.rect = r;
        record_widget(ctx, WidgetKind::Panel, id, id, resp);
    }
    return r;
}

// A panel as high as its content was in the last frame, starting from 32 points and drawn no lower
// than 20. It measures height, so it suits the top and bottom sides; on the left or right the
// number would be used as a width.
Rect fitted_panel(Context& ctx, std::string_view id, PanelSide side, const FrameStyle& frame,
                  const Body& body) {
    float* height = ctx.memory(std::string(id) + " height", 32.0f);
    const float margins = frame.inner_margin.top + frame.inner_margin.bottom;
    return panel(
        ctx, id, side, {.min_size = 20.0f, .exact_size = std::max(*height, 20.0f), .frame = frame}, [&] {
            const float top = cursor_rect(ctx).top;
            body();
            // Dear ImGui moves the cursor past the last item by the item spacing too, which is no
            // part of the content. One row of 20 with spacing 4 and margins of 2 and 2 moves the
            // cursor 24, giving 24 - 4 + 4 = 24.
            const float measured = cursor_rect(ctx).top - top - ctx.style().spacing.item_spacing.y + margins;
            // Differences of up to half a point are ignored, so that rounding cannot keep the
            // window repainting forever. right_aligned and scroll_area do the same.
            if (std::abs(measured - *height) > 0.5f) {
                *height = measured;
                ctx.request_repaint();
            }
        });
}

// Fills whatever the docked panels left, with no separator or splitter. It leaves the free
// rectangle empty even when it had no room to draw, so a panel called later finds no space and
// skips its body.
Rect central_panel(Context& ctx, const std::optional<FrameStyle>& frame, const Body& body) {
    const Rect r = ctx.impl().available;
    if (!has_room(r)) {
        ctx.impl().available = {r.left, r.top, r.left, r.top};
        return r;
    }
    FrameStyle f = frame.value_or(panel_frame(ctx, PanelSide::Left));
    ImGui::SetNextWindowPos(to_imgui(r.min()));
    ImGui::SetNextWindowSize(to_imgui(r.size()));
    {
        PushedFrame pushed;
        push_window_frame(f, pushed);
        begin_panel_window(ctx, "central##panel", f);
    }
    ctx.impl().panel_windows.push_back(ImGui::GetCurrentWindow());
    with_id(ctx, "central",
            [&] { with_level(ctx, LayoutMode::Vertical, body, r.right - f.inner_margin.right); });
    ImGui::End();
    ctx.impl().available = {r.left, r.top, r.left, r.top};
    if (ctx.recording()) {
        Response resp;
        resp.rect = r;
        record_widget(ctx, WidgetKind::Panel, "central", "central", resp);
    }
    return r;
}

// Draws the body in a box that fits its content and returns the box with its outer margins. The
// size is unknown at the start, so before_item gets zero and a wrapped row cannot judge whether
// the frame still fits on the line.
Rect frame(Context& ctx, const FrameStyle& style, const Body& body) {
    before_item(ctx, {0.0f, 0.0f});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The content goes into the upper channel; once its size is known the frame is drawn beneath it.
    ImDrawListSplitter splitter;
    // A splitter local to the call, because one instance cannot be split again before it is
    // merged. Frames inside frames each need their own.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    const Margin& o = style.outer_margin;
    const Margin& in = style.inner_margin;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Both right margins come off the content's limit: with the container ending at 400, an outer
    // margin of 4 and an inner one of 8, items stop at 388.
    const float right = content_right(ctx) - o.right - in.right;
    // Two nested groups: the inner one measures the content alone, the outer one makes the whole
    // frame, margins included, a single item for the surrounding layout.
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + o.left + in.left, start.y + o.top + in.top));
    ImGui::BeginGroup();
    with_level(ctx, LayoutMode::Vertical, body, right);
    ImGui::EndGroup();
    // The rectangle is that of the last item, here the inner group, so it must be read before the
    // Dummy below replaces it.
    const ImVec2 cmin = ImGui::GetItemRectMin(), cmax = ImGui::GetItemRectMax();
    const Rect outline{cmin.x - in.left, cmin.y - in.top, cmax.x + in.right, cmax.y + in.bottom};
    ImGui::SetCursorScreenPos(ImVec2(outline.left, outline.bottom));
    // Stretches the outer group over the right and bottom outer margins, which nothing else
    // occupies.
    ImGui::Dummy(ImVec2(outline.width() + o.right, o.bottom));
    ImGui::EndGroup();
    // Channel 0 is merged first and so ends up underneath, although it is drawn last. The merge
    // must happen before this function returns, as the splitter holds the pending commands.
    splitter.SetCurrentChannel(dl, 0);
    if (!style.fill.is_transparent()) {
        dl->AddRectFilled(to_imgui(outline.min()), to_imgui(outline.max()), to_imgui(style.fill),
                          style.rounding);
    }
    if (style.stroke.visible()) {
        dl->AddRect(to_imgui(outline.min()), to_imgui(outline.max()), to_imgui(style.stroke.color),
                    style.rounding, 0, style.stroke.width);
    }
    splitter.Merge(dl);
    return {outline.left - o.left, outline.top - o.top, outline.right + o.right, outline.bottom + o.bottom};
}

// A row, column or cell is one ImGui group: the items inside lay out by the level's mode.
static void group(Context& ctx, LayoutMode mode, const Body& body, float right_edge = -1.0f) {
    before_item(ctx, {0.0f, 0.0f});
    // Besides measuring, the group makes new lines start at its own left edge, so the second line
    // of a wrapped row begins under the first and not at the window's margin.
    ImGui::BeginGroup();
    with_level(ctx, mode, body, right_edge);
    ImGui::EndGroup();
}

void horizontal(Context& ctx, const Body& body) { group(ctx, LayoutMode::Horizontal, body); }

// Wraps at the container's right side. It is worked out here because the inherited edge may be 0,
// for no limit, as it is directly inside a scroll area.
void horizontal_wrapped(Context& ctx, const Body& body) {
    group(ctx, LayoutMode::Wrapped, body, content_right(ctx));
}

void horizontal_wrapped(Context& ctx, float max_width, const Body& body) {
    before_item(ctx, {0.0f, 0.0f});
    // Read after before_item, which may have moved the cursor to the same line or the next. From x
    // = 100 a limit of 250 wraps at 350.
    const float start = ImGui::GetCursorScreenPos().x;
    // The caller's limit alone: inside a box that sizes itself to its content the container's edge is
    // last frame's width, which would keep a wrapped row from ever growing.
    const float right = start + std::max(max_width, 1.0f);
    ImGui::BeginGroup();
    with_level(ctx, LayoutMode::Wrapped, body, right);
    ImGui::EndGroup();
}

// A row that keeps its items at full size but shows and counts only the first `max_width` points.
// The clip narrows the sides alone; the window's own top and bottom limits stay.
void horizontal_clipped(Context& ctx, float max_width, const Body& body) {
    before_item(ctx, {0.0f, 0.0f});
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + std::max(max_width, 0.0f);
    const float widest_before = window->DC.CursorMaxPos.x;
    ImGui::PushClipRect(ImVec2(start.x, window->ClipRect.Min.y), ImVec2(right, window->ClipRect.Max.y), true);
    ImGui::BeginGroup();
    with_level(ctx, LayoutMode::Horizontal, body);
    ImGui::EndGroup();
    ImGui::PopClipRect();
    // The next item on the line follows the cut, not the content's full width.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // EndGroup recorded the row at its full width, so the item's rectangle, the end of the line
    // and the window's content extent are each cut back. A row from x = 10 with a limit of 100 and
    // 180 points of content ends at 110 instead of 190.
    g.LastItemData.Rect.Max.x = std::min(g.LastItemData.Rect.Max.x, right);
    window->DC.CursorPosPrevLine.x = std::min(window->DC.CursorPosPrevLine.x, right);
    // The extent from before the row is kept if it was wider; left at the content's full width, it
    // would enlarge the enclosing group or the window's scroll range.
    window->DC.CursorMaxPos.x = std::max(widest_before, std::min(window->DC.CursorMaxPos.x, right));
}

// Starts the row so that it ends at the container's right side, using the width measured in the
// last frame: with the edge at 400 and a width of 120 it starts at 280. The first frame knows no
// width, starts at the edge itself and asks for another.
void right_aligned(Context& ctx, std::string_view id, const Body& body, bool wraps) {
    float* width = ctx.memory(ctx.impl().id_of("right_aligned:" + std::string(id)), 0.0f);
    // With `wraps` the remembered width is announced, so a wrapped row can move the group to its
    // next line when it does not fit.
    before_item(ctx, {wraps ? *width : 0.0f, 0.0f});
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float right = content_right(ctx);
    // The cursor is the lower limit: short of room, the row runs past the right edge rather than
    // over the items before it.
    ImGui::SetCursorScreenPos(ImVec2(std::max(cursor.x, right - *width), cursor.y));
    ImGui::BeginGroup();
    with_level(ctx, LayoutMode::Horizontal, body);
    ImGui::EndGroup();
    const float measured = ImGui::GetItemRectSize().x;
    if (std::fabs(measured - *width) > 0.5f) {
        *width = measured;
        ctx.request_repaint();
    }
}

void vertical(Context& ctx, const Body& body) { group(ctx, LayoutMode::Vertical, body); }

void grid(Context& ctx, std::string_view id, const GridOptions& options, const Body& body) {
    before_item(ctx, {0.0f, 0.0f});
    ImGuiTableFlags flags =
        ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_NoPadOuterX;
    if (options.striped) flags |= ImGuiTableFlags_RowBg;
    // Dear ImGui pads both sides of a cell, so half the spacing on each side adds up to the full
    // spacing between neighbours.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(options.spacing.x / 2, options.spacing.y / 2));
    const int columns = std::max(1, options.columns);
    // BeginTable returns false when the table is out of view. The body is then skipped and
    // EndTable must not be called, but the style variable is popped either way.
    if (ImGui::BeginTable(std::string(id).c_str(), columns, flags)) {
        if (options.min_column_width > 0.0f) {
            for (int c = 0; c < columns; ++c) {
                ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, options.min_column_width);
            }
        }
        // Opens the first row, so the body calls end_row between rows and not before the first.
        ImGui::TableNextRow();
        with_id(ctx, id, [&] { with_level(ctx, LayoutMode::Grid, body, 0.0f); });
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// Looks outward from the innermost level, so it also works from a row or cell nested in the grid.
// Outside any grid it does nothing.
void end_row(Context& ctx) {
    auto& layout = ctx.impl().layout;
    for (auto it = layout.rbegin(); it != layout.rend(); ++it) {
        if (it->mode == LayoutMode::Grid) {
            ImGui::TableNextRow();
            return;
        }
    }
}

// Groups several items so that they take one grid cell. add_space and separator treat this mode as
// running across, like a row.
void cell(Context& ctx, const Body& body) { group(ctx, LayoutMode::Cell, body); }

namespace {

// The wheel over nested scroll areas: Dear ImGui gives it to the innermost area that can scroll at all, so
// a list at its end swallows the wheel that should move the page around it. Our areas take the wheel
// themselves as they end, the innermost first: the first one under the pointer that can still move the
// wheel's way takes it, and one at its end passes it on. The step is Dear ImGui's own.
void take_wheel(Context& ctx, bool horizontal) {
    const ImGuiIO& io = ImGui::GetIO();
    if (ctx.impl().wheel_taken || io.KeyCtrl) return;
    // Counting child windows lets an outer area act while the pointer is over an inner one that
    // passed the wheel on. The second flag keeps the wheel working while some item is held down.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        return;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Shift turns the ordinary wheel sideways, so the vertical part is zero then.
    const float vertical = io.KeyShift ? 0.0f : io.MouseWheel;
    const float across = io.KeyShift ? io.MouseWheel : io.MouseWheelH;
    auto scroll = [&](float wheel, float pos, float max, float extent, auto set) {
        // A positive wheel moves towards 0. An area already at that end returns without setting
        // wheel_taken, which leaves the turn to the area around it.
        if (wheel == 0.0f || !((wheel > 0.0f && pos > 0.0f) || (wheel < 0.0f && pos < max))) return;
        // Five lines of text, or two thirds of the visible size when that is less: with a 13-point
        // font 65 points, but 40 in an area only 60 high.
        const float step = std::floor(std::min(5.0f * w->CalcFontSize(), extent * 0.67f));
        set(std::clamp(pos - wheel * step, 0.0f, max));
        ctx.impl().wheel_taken = true;
    };
    scroll(vertical, w->Scroll.y, w->ScrollMax.y, w->InnerRect.GetHeight(),
           [](float y) { ImGui::SetScrollY(y); });
    if (horizontal)
        scroll(across, w->Scroll.x, w->ScrollMax.x, w->InnerRect.GetWidth(),
               [](float x) { ImGui::SetScrollX(x); });
}

}  // namespace

// A child window as high as its content was in the last frame, up to `max_height`: with a limit of
// 300, content of 120 gives 120 and content of 500 gives 300 and scrolls.
void scroll_area(Context& ctx, std::string_view id, const ScrollOptions& options, const Body& body) {
    before_item(ctx, {0.0f, 0.0f});
    const std::string key = ctx.impl().id_of("scroll:" + std::string(id));
    // Before anything is measured the limit itself is the guess; an infinite limit, which lets the
    // area grow with its content, needs a finite one.
    float* content = ctx.memory(key, std::isfinite(options.max_height) ? options.max_height : 200.0f);
    const float height = std::min(*content, options.max_height);
    if (options.shows) {
        auto [shown, added] = ctx.impl().shown.try_emplace(key, *options.shows);
        // A change of what the area shows sends it back to the top. The first showing just stores
        // the text. The request applies to the next window begun, so no other window may come
        // between this and BeginChild.
        if (!added && shown->second != *options.shows) {
            shown->second = *options.shows;
            ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
        }
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool own_bar = options.bar_width > 0.0f;
    if (own_bar) ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, options.bar_width);
    const bool own_color = !options.bar_color.is_transparent();
    if (own_color) {
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, to_imgui(options.bar_color));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, to_imgui(options.bar_hover_color));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, to_imgui(options.bar_hover_color));
    }
    // A height of 0 would mean the rest of the region to Dear ImGui, hence at least 1; the width
    // of 0 asks for exactly that. NoScrollWithMouse leaves the wheel to take_wheel.
    ImGui::BeginChild(
        std::string(id).c_str(), ImVec2(0.0f, std::max(1.0f, height)), false,
        ImGuiWindowFlags_NoScrollWithMouse | (options.horizontal ? ImGuiWindowFlags_HorizontalScrollbar : 0));
    // Popped before the body runs, so that areas nested in it do not inherit this one's bar. The
    // count depends on whether a bar width was pushed.
    ImGui::PopStyleVar(own_bar ? 2 : 1);
    if (own_color) ImGui::PopStyleColor(3);
    with_id(ctx, id, [&] { with_level(ctx, LayoutMode::Vertical, body, 0.0f); });
    // The cursor position includes the scroll offset, so this is the height of the whole content
    // wherever the area is scrolled to. The spacing after the last item is taken off.
    const float measured = std::max(1.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    // Follows new content only while the view is within a point of the old bottom, so a reader who
    // scrolled up stays put. It runs after the body because it scrolls to where the cursor has
    // ended.
    if (options.stick_to_bottom && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f)
        ImGui::SetScrollHereY(1.0f);
    // After the request above, so that a wheel turn replaces it; the other way round an area stuck
    // to its bottom could not be wheeled up. It acts on the current window and so must precede
    // EndChild.
    take_wheel(ctx, options.horizontal);
    ImGui::EndChild();
    if (std::fabs(measured - *content) > 0.5f) {
        *content = measured;
        ctx.request_repaint();
    }
}

void add_space(Context& ctx, float points) {
    const auto& layout = ctx.impl().layout;
    const bool across = !layout.empty() &&
                        (layout.back().mode == LayoutMode::Horizontal ||
                         layout.back().mode == LayoutMode::Cell || layout.back().mode == LayoutMode::Wrapped);
    // In a row the gap is placed like an item and can wrap. Elsewhere it bypasses before_item, so
    // in a grid it does not ask for a cell. Dear ImGui adds its item spacing after it: 10 points
    // with a spacing of 4 move the cursor by 14.
    if (across) {
        before_item(ctx, {points, 0.0f});
        ImGui::Dummy(ImVec2(points, 0.0f));
    } else {
        ImGui::Dummy(ImVec2(0.0f, points));
    }
}

void separator(Context& ctx) {
    const auto& layout = ctx.impl().layout;
    const bool across = !layout.empty() &&
                        (layout.back().mode == LayoutMode::Horizontal ||
                         layout.back().mode == LayoutMode::Cell || layout.back().mode == LayoutMode::Wrapped);
    before_item(ctx, {1.0f, 0.0f});
    // The direction is given explicitly because Dear ImGui's own Separator goes by its internal
    // layout type, which the kit's rows do not set.
    ImGui::SeparatorEx(across ? ImGuiSeparatorFlags_Vertical : ImGuiSeparatorFlags_Horizontal);
}

// The room from the cursor to the nearer of Dear ImGui's limit and the level's edge. With the
// cursor at 100, 300 points available and an edge of 392, the width is 292; past the edge it is 0.
Point available_size(const Context& ctx) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float right = content_right(ctx);
    return {std::max(0.0f, std::min(avail.x, right - ImGui::GetCursorScreenPos().x)), avail.y};
}

Rect cursor_rect(const Context& ctx) {
    return Rect::from_min_size(from_imgui(ImGui::GetCursorScreenPos()), available_size(ctx));
}

// Widens the extent of the enclosing group or window without placing an item: with the cursor at x
// = 50 a width of 200 stretches it to 250. An extent that is already wider stays.
void set_min_width(Context& ctx, float width) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, w->DC.CursorPos.x + width);
    (void)ctx;
}

// An enabled scope inside a disabled one does not switch its widgets back on, since it merely runs
// the body. The counter goes up and down with Dear ImGui's own state, so nested scopes balance.
void enabled_scope(Context& ctx, bool enabled, const Body& body) {
    if (enabled) {
        body();
        return;
    }
    ImGui::BeginDisabled(true);
    ++ctx.impl().disabled;
    body();
    --ctx.impl().disabled;
    ImGui::EndDisabled();
}

void spacing_scope(Context& ctx, Point item_spacing, const Body& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, to_imgui(item_spacing));
    body();
    ImGui::PopStyleVar();
    (void)ctx;
}

// Dear ImGui uses this padding for every framed widget, so fields and combo boxes in the body
// change along with buttons.
void padding_scope(Context& ctx, Point button_padding, const Body& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, to_imgui(button_padding));
    body();
    ImGui::PopStyleVar();
    (void)ctx;
}

// Dear ImGui's stack keeps equal widget ids in different scopes apart, and the kit's path gets the
// same entry. The id is passed by its two ends, as a string_view need not be terminated.
void id_scope(Context& ctx, std::string_view id, const Body& body) {
    ImGui::PushID(id.data(), id.data() + id.size());
    with_id(ctx, id, body);
    ImGui::PopID();
}

// Reserves space to draw in and returns where it landed. It takes no input; hit_area is the
// counterpart that does.
Rect allocate(Context& ctx, Point size) {
    before_item(ctx, size);
    ImGui::Dummy(to_imgui(size));
    return {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
            ImGui::GetItemRectMax().y};
}

Response hit_area(Context& ctx, std::string_view id, Point size, std::string_view text) {
    before_item(ctx, size);
    // The layout was given the size as asked, but the button needs at least a point each way: a
    // size of 0 by 20 becomes 1 by 20. item_response reads the last item, so it must follow
    // directly.
    const bool clicked = ImGui::InvisibleButton(std::string(id).c_str(), item_size(size));
    Response r = item_response(ctx, clicked);
    record_widget(ctx, WidgetKind::Button, id, text, r);
    return r;
}

// The point of a window that its given position names, as Dear ImGui's fractions of its size.
template <typename Pivot>
static ImVec2 imgui_pivot(const Pivot& pivot) {
    // With fractions 1 and 0 and a position of (800, 0), the window's top right corner lands on
    // that point.
    const auto fraction = [](Align a) { return a == Align::Min ? 0.0f : a == Align::Center ? 0.5f : 1.0f; };
    return ImVec2(fraction(pivot.x), fraction(pivot.y));
}

// A window's frame: the theme's unless the options give one.
static FrameStyle window_frame(Context& ctx, const WindowOptions& options) {
    const Visuals& v = ctx.style().visuals;
    return options.frame.value_or(
        FrameStyle{v.window_fill, v.window_stroke, v.window_rounding, ctx.style().spacing.window_margin, {}});
}

// Returns nothing when closed, and otherwise the window's rectangle, even when it is collapsed and
// its body does not run. A null `open` means a window without a close button.
std::optional<Rect> window(Context& ctx, std::string_view title, bool* open, const WindowOptions& options,
                           const Body& body) {
    if (open && !*open) return std::nullopt;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (!options.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
    if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
    if (options.auto_size) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    const ImVec2 pivot = imgui_pivot(options.pivot);
    // A fixed position is set again in every frame and the window cannot be dragged; a default one
    // applies at first use, after which the user's moves stand.
    if (options.fixed_pos) {
        ImGui::SetNextWindowPos(to_imgui(*options.fixed_pos), ImGuiCond_Always, pivot);
        flags |= ImGuiWindowFlags_NoMove;
    } else if (options.default_pos) {
        ImGui::SetNextWindowPos(to_imgui(*options.default_pos), ImGuiCond_FirstUseEver, pivot);
    }
    if (options.default_size)
        ImGui::SetNextWindowSize(to_imgui(*options.default_size), ImGuiCond_FirstUseEver);
    const FrameStyle f = window_frame(ctx, options);
    bool visible = false;
    {
        PushedFrame pushed;
        push_window_frame(f, pushed);
        // The close button writes false through `open` here. The window is still drawn this time,
        // and the next call returns at the top.
        visible = ImGui::Begin(map_text(title).c_str(), open, flags);
    }
    const Rect r = window_rect();
    if (visible) with_id(ctx, title, [&] { with_level(ctx, LayoutMode::Vertical, body, 0.0f); });
    // End is required even when Begin returned false.
    ImGui::End();
    if (ctx.recording()) {
        Response resp;
        resp.rect = r;
        record_widget(ctx, WidgetKind::Window, title, title, resp);
    }
    return r;
}

// Shown while `open` is true; the body closes it by setting that to false, as there is no close
// button. Returns nothing when closed or when Dear ImGui does not show the pop-up.
std::optional<Rect> modal_window(Context& ctx, std::string_view title, bool& open,
                                 const WindowOptions& options, const Body& body) {
    if (!open) return std::nullopt;
    // The three pop-up calls below must get the same name at the same level of the ID stack, since
    // Dear ImGui hashes both into the pop-up's identity.
    const std::string name = map_text(title);
    // Opened, a window measures itself in its first frames: they follow at once.
    if (!ImGui::IsPopupOpen(name.c_str())) {
        ImGui::OpenPopup(name.c_str());
        ctx.request_repaint();
    }
    // No keyboard navigation, as in the other windows: its first button would show as if hovered.
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoNav;
    if (options.default_pos) {
        const ImVec2 pivot = imgui_pivot(options.pivot);
        // Set each time the modal appears, so reopening puts it back at its default place.
        ImGui::SetNextWindowPos(to_imgui(*options.default_pos), ImGuiCond_Appearing, pivot);
    }
    const FrameStyle f = window_frame(ctx, options);
    bool visible = false;
    {
        PushedFrame pushed;
        push_window_frame(f, pushed);
        visible = ImGui::BeginPopupModal(name.c_str(), nullptr, flags);
    }
    std::optional<Rect> r;
    if (visible) {
        // The screen behind darkens over a few frames, which an idle window would not draw.
        if (ImGui::IsWindowAppearing() || ImGui::GetCurrentContext()->DimBgRatio < 1.0f)
            ctx.request_repaint();
        r = window_rect();
        // Raised around the body alone, which marks the code that may read the frame's real input
        // while a modal is open.
        ++ctx.impl().in_modal;
        with_id(ctx, title, [&] { with_level(ctx, LayoutMode::Vertical, body, 0.0f); });
        --ctx.impl().in_modal;
        // Answered: Dear ImGui keeps a modal open until it is closed from inside.
        if (!open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        if (ctx.recording()) {
            Response resp;
            resp.rect = *r;
            record_widget(ctx, WidgetKind::Window, title, title, resp);
        }
    }
    return r;
}

// A floating window that sizes itself to its content and is put at `pos` in every frame. Dear
// ImGui fits it by the content it measured last, so the returned rectangle can trail a change by a
// frame.
Rect area(Context& ctx, std::string_view id, Point pos, const AreaOptions& options, const Body& body) {
    const ImVec2 pivot = imgui_pivot(options.pivot);
    ImGui::SetNextWindowPos(to_imgui(pos), ImGuiCond_Always, pivot);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    // NoInputs lets the pointer through to whatever lies beneath.
    if (!options.interactable) flags |= ImGuiWindowFlags_NoInputs;
    FrameStyle f = options.frame.value_or(FrameStyle{});
    {
        PushedFrame pushed;
        push_window_frame(f, pushed);
        ImGui::Begin(("##area:" + std::string(id)).c_str(), nullptr, flags);
    }
    // Changes the drawing order without taking the keyboard focus.
    if (options.foreground) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    with_id(ctx, id, [&] { with_level(ctx, LayoutMode::Vertical, body, 0.0f); });
    const Rect r = window_rect();
    ImGui::End();
    if (ctx.recording()) {
        Response resp;
        resp.rect = r;
        record_widget(ctx, WidgetKind::Area, id, id, resp);
    }
    return r;
}

// An input surface at a given screen rectangle, placed without consulting the layout stack. An
// empty rectangle, or one with a NaN side, yields a response with just the rectangle and records
// nothing.
Response canvas_region(Context& ctx, std::string_view id, Rect rect) {
    Response r;
    r.rect = rect;
    if (!(rect.width() > 0.0f) || !(rect.height() > 0.0f)) return r;
    ImGui::SetCursorScreenPos(to_imgui(rect.min()));
    ImGui::InvisibleButton(std::string(id).c_str(), to_imgui(rect.size()),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    r = item_response(ctx, false);
    const FrameInput& in = ctx.input();
    // The rectangle test alone would also pass under a window lying on top; the item's own hover
    // state rules that out.
    const bool over = in.pointer && rect.contains(*in.pointer) && r.hovered;
    // A primary click must also end a press that this button held, so a press begun elsewhere and
    // released over the canvas does not count. The other two buttons need just a release over it.
    r.clicked = over && in.released(PointerButton::Primary) && ImGui::IsItemDeactivated();
    r.secondary_clicked = over && in.released(PointerButton::Secondary);
    r.middle_clicked = over && in.released(PointerButton::Middle);
    r.double_clicked = over && in.double_clicked(PointerButton::Primary);
    record_widget(ctx, WidgetKind::Canvas, id, id, r);
    return r;
}

// Reports hovering without taking presses: a Dummy is not a button, so widgets sharing its space
// keep their input. Like canvas_region it uses the given rectangle and skips empty ones.
Response hover_region(Context& ctx, std::string_view id, Rect rect) {
    Response r;
    r.rect = rect;
    if (!(rect.width() > 0.0f) || !(rect.height() > 0.0f)) return r;
    ImGui::SetCursorScreenPos(to_imgui(rect.min()));
    ImGui::PushID(std::string(id).c_str());
    ImGui::Dummy(to_imgui(rect.size()));
    ImGui::PopID();
    const FrameInput& in = ctx.input();
    // Hovering implies that a pointer exists, which makes reading its position on the next line
    // valid.
    r.hovered = ImGui::IsItemHovered() && in.pointer && rect.contains(*in.pointer);
    if (r.hovered) r.hover_pos = *in.pointer;
    record_widget(ctx, WidgetKind::HoverRegion, id, id, r);
    return r;
}

}  // namespace kinora::gui
