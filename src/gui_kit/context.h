#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_kit/fonts.h"
#include "gui_kit/input.h"
#include "gui_kit/style.h"
#include "gui_kit/types.h"

struct ImGuiContext;
struct ImFont;
struct ImDrawData;

namespace kinora::gui {

// What a frame drew and showed, kept so that tests read panels as a person would look at them.
enum class WidgetKind : std::uint8_t {
    Label,
    Button,
    Selectable,
    Checkbox,
    DragValue,
    Slider,
    ComboBox,
    TextField,
    ColorButton,
    Hyperlink,
    ProgressBar,
    Spinner,
    Window,
    Panel,
    Area,
    Canvas,
    Separator,
    Tooltip,
    HoverRegion
};

struct WidgetRecord {
    std::string id{};  // the widget's id path (window / panel ids and its own id)
    WidgetKind kind = WidgetKind::Label;
    std::string text{};  // the label as the program wrote it (before the wide-symbol mapping)
    Rect rect{};
    bool hovered = false;
    bool clicked = false;
    bool changed = false;
    bool enabled = true;
    bool selected = false;  // selectables and check boxes that are on
};

enum class ShapeKind : std::uint8_t { Line, Polyline, Circle, Rect, ConvexPolygon, Text, Image };

// One painter call (widgets' own drawing is not recorded here: see WidgetRecord).
struct ShapeRecord {
    ShapeKind kind = ShapeKind::Line;
    std::vector<Point> points{};  // line ends, path points, polygon corners; centre for circles
    Rect rect{};                  // bounds; for text the laid-out text's rectangle
    Color fill{};
    Stroke stroke{};
    float radius = 0.0f;  // circles and rounded rectangles
    bool closed = false;  // polylines
    std::string text{};   // text as written
    FontSpec font{};
    Rect clip{};
    TextureId texture{};
};

struct FrameRecord {
    std::vector<WidgetRecord> widgets{};
    std::vector<ShapeRecord> shapes{};

    // The first widget whose text is exactly `text`, or null.
    const WidgetRecord* widget(std::string_view text) const;
    const WidgetRecord* widget(WidgetKind kind, std::string_view text) const;
    std::vector<const WidgetRecord*> widgets_of(WidgetKind kind) const;
    // Every text shape, in drawing order.
    std::vector<const ShapeRecord*> texts() const;
    const ShapeRecord* text(std::string_view text) const;
    std::vector<const ShapeRecord*> shapes_of(ShapeKind kind) const;
};

// Where textures go: OpenGL in a window, a counter in headless frames.
class TextureBackend {
public:
    virtual ~TextureBackend() = default;
    virtual TextureId create(const RgbaImage& image, bool smooth) = 0;
};

// The state of the toolkit for one window: the Dear ImGui context, fonts, style, textures, repaint
// requests, the frame's input and its record, and small per-id memory that panels keep between frames
// (sizes, measured widths). The update callback receives it once per frame.
class Context {
public:
    Context(const FontConfig& fonts, std::unique_ptr<TextureBackend> textures);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Starts and ends a frame; the runner and the headless driver call these around the update.
    void begin_frame(const FrameInput& input);
    ImDrawData* end_frame();

    // The frame's input; while a modal window is open (see modal_window) only its body sees it, and every
    // other reader an input without pointer, buttons, keys, text, wheel or touch.
    const FrameInput& input() const;
    // A modal window was open when this frame began.
    bool modal_open() const;
    double time() const { return input().time; }
    float dt() const { return input().dt; }
    Rect screen_rect() const;

    // Repaint requests: the window sleeps until input arrives or one of these is due.
    void request_repaint();
    void request_repaint_after(double seconds);
    // Seconds until the next repaint is due (0: now), or none when nothing asked for one.
    std::optional<double> repaint_due_in() const;
    // Asks the runner to close the window after this frame.
    void request_close();
    bool close_requested() const;
    // The window manager asked this frame to close the window (its close button, Alt+F4). It closes after
    // the frame unless the update calls `keep_open`, to ask the user first.
    bool close_asked() const;
    void keep_open();

    // Opening a link; the runner gives SDL_OpenURL, headless frames only record the url.
    void open_url(const std::string& url);
    const std::vector<std::string>& opened_urls() const;
    void set_url_opener(std::function<void(const std::string&)> opener);

    // Textures from unmultiplied RGBA pixels.
    TextureId load_texture(const RgbaImage& image, bool smooth = true);

    // Style: the one in use is the stored style of the current theme preference.
    const Style& style() const;
    void set_theme_preference(ThemePreference preference);
    void set_style(ThemePreference which, const Style& style);
    const Style& stored_style(ThemePreference which) const;
    bool dark_mode() const { return style().visuals.dark_mode; }

    // Fonts: the baked font nearest to `spec` and the scale to draw it at `spec.size`.
    ImFont* font(const FontSpec& spec) const;
    // Why the DejaVu or Symbola fonts could not be used (the toolkit's own font stands in), or empty.
    const std::string& font_error() const;
    Point text_size(std::string_view text, const FontSpec& spec, float wrap_width = -1.0f) const;

    // The frame's record; recording is on in headless frames and off in a window unless asked for.
    const FrameRecord& record() const;
    FrameRecord& record_mut();
    bool recording() const;
    void set_recording(bool on);

    // True while a text field has the keyboard, so single-key shortcuts leave the keys to it.
    bool wants_keyboard() const;

    // Per-id memory of the layout helpers (panel sizes, measured widths); values persist until the
    // context ends.
    float* memory(std::string_view id, float initial);

    ImGuiContext* imgui() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_{};
};

// What interacting with a widget or region did this frame.
struct Response {
    Rect rect{};
    bool hovered = false;
    bool clicked = false;  // primary button released over it after pressing on it
    bool secondary_clicked = false;
    bool middle_clicked = false;
    bool double_clicked = false;
    bool pressed = false;  // primary button went down on it this frame
    bool active = false;   // held (dragging or pressing)
    bool dragged = false;  // held and moved
    bool drag_started = false;
    bool drag_released = false;
    bool changed = false;     // a value editor changed its value
    bool lost_focus = false;  // a text field lost the keyboard this frame
    bool has_focus = false;
    Point drag_delta{};                // pointer movement this frame while held
    std::optional<Point> hover_pos{};  // the pointer when over the widget

    // Shows `text` as a tooltip while hovered.
    const Response& on_hover_text(Context& ctx, std::string_view text) const;
};

}  // namespace kinora::gui
