#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gui_kit/context.h"
#include "gui_kit/types.h"

namespace kinora::gui {

// What a container draws inside; called once, during the call that takes it.
using Body = std::function<void()>;

// A frame's look: fill, outline, corner radius and the margins inside and outside the outline.
struct FrameStyle {
    Color fill{};
    Stroke stroke{};
    float rounding = 0.0f;
    Margin inner_margin{};
    Margin outer_margin{};
    friend bool operator==(const FrameStyle&, const FrameStyle&) = default;
};

// --- Docked panels -----------------------------------------------------------------------------------
// Panels take their space from the screen in the order they are called each frame: a top panel the
// top strip of what is left, a left panel the left strip, and so on; `central_panel` takes the rest.

enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right };

struct PanelOptions {
    float default_size = 200.0f;  // height of top/bottom panels, width of side panels, in points
    float min_size = 0.0f;
    float max_size = std::numeric_limits<float>::infinity();
    bool resizable = false;  // a splitter on the inner edge drags the size; it is remembered by id
    // When set, the panel is exactly this size this frame (e.g. a size the app computes).
    std::optional<float> exact_size{};
    std::optional<FrameStyle> frame{};  // default: panel fill and the window margin
    bool separator = true;              // a 1-point line on the inner edge
};

// Returns the panel's outer rectangle.
Rect panel(Context& ctx, std::string_view id, PanelSide side, const PanelOptions& options, const Body& body);
// A top or bottom panel as high as its content: the height measured on the previous frame, kept by id (one
// more frame is asked for when it changes, e.g. when a toolbar wraps onto a second line).
Rect fitted_panel(Context& ctx, std::string_view id, PanelSide side, const FrameStyle& frame,
                  const Body& body);
Rect central_panel(Context& ctx, const std::optional<FrameStyle>& frame, const Body& body);
// The part of the screen no panel has taken yet this frame.
Rect available_screen_rect(const Context& ctx);

// --- Inside a panel or window -------------------------------------------------------------------------

// Draws the content, then the frame under it once its size is known. Returns the outer rectangle.
Rect frame(Context& ctx, const FrameStyle& style, const Body& body);

// Items placed left to right on one line.
void horizontal(Context& ctx, const Body& body);
// Items placed left to right, wrapping to a new line when the next item does not fit.
void horizontal_wrapped(Context& ctx, const Body& body);
// The same, wrapping at `max_width` points from where the row starts (also in boxes that fit their content).
void horizontal_wrapped(Context& ctx, float max_width, const Body& body);
// Items placed left to right, cut off `max_width` points from where the row starts: the row takes no
// more room than that, so what follows it keeps its place.
void horizontal_clipped(Context& ctx, float max_width, const Body& body);
// Items placed left to right and pushed against the right edge of the available width (the row's width
// is measured on the previous frame; a change asks for one more frame). With `wraps`, in a wrapping row,
// the items start a line of their own when they do not fit after the row's last item.
void right_aligned(Context& ctx, std::string_view id, const Body& body, bool wraps = false);
// Items stacked top to bottom (the default inside panels); useful inside a horizontal row.
void vertical(Context& ctx, const Body& body);

struct GridOptions {
    int columns = 2;
    bool striped = false;  // every second row on the faint background
    Point spacing{8.0f, 4.0f};
    float min_column_width = 0.0f;
};

// A grid fills its cells in order: each item is one cell; `end_row` starts the next row; `cell` puts
// several items into one cell.
void grid(Context& ctx, std::string_view id, const GridOptions& options, const Body& body);
void end_row(Context& ctx);
void cell(Context& ctx, const Body& body);

struct ScrollOptions {
    float max_height = std::numeric_limits<float>::infinity();
    bool horizontal = false;
    bool stick_to_bottom = false;
    // The scroll bar's width, for an area whose content needs nearly all of its width; 0 takes the style's.
    float bar_width = 0.0f;
    // What the area shows (say, which item an inspector is about): when it differs from the last frame's,
    // the area starts again at its top.
    std::optional<std::string> shows{};
    // The bar's handle, and while the pointer is on it or drags it; transparent keeps the style's.
    Color bar_color{};
    Color bar_hover_color{};
};
// A vertical scroll area no higher than its content or `max_height`, whichever is less. The wheel scrolls
// the innermost area under the pointer that can still move that way: a nested list at its end passes the
// wheel on to the area around it.
void scroll_area(Context& ctx, std::string_view id, const ScrollOptions& options, const Body& body);

// Empty space and lines.
void add_space(Context& ctx, float points);
void separator(Context& ctx);
// The room left in the current container.
Point available_size(const Context& ctx);
Rect cursor_rect(const Context& ctx);  // where the next item goes, with the available size
void set_min_width(Context& ctx, float width);
// Widgets inside are drawn greyed and ignore input when `enabled` is false.
void enabled_scope(Context& ctx, bool enabled, const Body& body);
// The gaps between the items inside (x within rows, y between stacked items).
void spacing_scope(Context& ctx, Point item_spacing, const Body& body);
// The padding between a framed widget's edge and its text (buttons, combo boxes, selectables) inside.
void padding_scope(Context& ctx, Point button_padding, const Body& body);
// Widgets inside get ids under `id`, so equal labels in different places stay distinct.
void id_scope(Context& ctx, std::string_view id, const Body& body);
// Allocates a rectangle of the given size in the current layout.
Rect allocate(Context& ctx, Point size);
// Allocates a rectangle that reacts to the primary button like a button, for widgets that paint
// themselves; recorded as a button showing `text`.
Response hit_area(Context& ctx, std::string_view id, Point size, std::string_view text = {});

// --- Windows and areas --------------------------------------------------------------------------------

struct WindowOptions {
    std::optional<Point> default_pos{};
    std::optional<Point> default_size{};
    std::optional<Point> fixed_pos{};
    Align2 pivot = kLeftTop;  // which point of the window lies on the position
    bool resizable = false;
    bool collapsible = false;
    bool auto_size = true;
    std::optional<FrameStyle> frame{};
};
// A floating window with a title bar; the close button clears `*open` when `open` is given. The window
// is not drawn while `*open` is false. Returns the window's rectangle when drawn.
std::optional<Rect> window(Context& ctx, std::string_view title, bool* open, const WindowOptions& options,
                           const Body& body);
// A question the user must answer first: a window without a close button over the whole screen, which
// dims and takes the input from everything else while `open` holds. The body answers by clearing `open`.
// Called at the top level of a frame (not inside a panel or window).
std::optional<Rect> modal_window(Context& ctx, std::string_view title, bool& open,
                                 const WindowOptions& options, const Body& body);

struct AreaOptions {
    Align2 pivot = kLeftTop;
    bool interactable = true;
    bool foreground = true;  // above the panels
    std::optional<FrameStyle> frame{};
};
// A borderless box of its content's size at a fixed screen position.
Rect area(Context& ctx, std::string_view id, Point pos, const AreaOptions& options, const Body& body);

// --- The canvas ---------------------------------------------------------------------------------------

// One interactive region that takes all three buttons, the wheel and drags over `rect`.
Response canvas_region(Context& ctx, std::string_view id, Rect rect);
// A region that only tells whether the pointer is over it (and not over a window above it); it takes no
// clicks and draws nothing. Plots use it for their hover readouts.
Response hover_region(Context& ctx, std::string_view id, Rect rect);

}  // namespace kinora::gui
