#pragma once

// Shared by the layer's own files; not part of its public headers.

#include <imgui.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_kit/context.h"
#include "gui_kit/layout.h"

struct ImGuiWindow;

namespace kinora::gui {

struct BakedFont {
    FontFace face = FontFace::Proportional;
    float size = 13.0f;
    ImFont* font = nullptr;
};

// A font file mapped copy-on-write: the atlas reads only the tables and glyphs it bakes, so most of
// Symbola's 3 MB is never paged in.
class MappedFile {
public:
    static std::optional<MappedFile> open(const std::string& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    char* data() const { return static_cast<char*>(data_); }
    size_t size() const { return size_; }

private:
    MappedFile(void* data, size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    size_t size_ = 0;
};

// A built atlas and its fonts, shared by every context of the process that asks for the same config
// (headless tests open many contexts; baking takes a noticeable fraction of a second).
struct FontAtlas {
    ImFontAtlas atlas{};
    std::vector<BakedFont> fonts{};
    std::vector<MappedFile> files{};  // font files the atlas reads from
    std::string error{};              // why the DejaVu/Symbola fonts could not be used
};
std::shared_ptr<FontAtlas> shared_font_atlas(const FontConfig& config);
// The baked font nearest to `spec` (the same face when baked at all).
const BakedFont& nearest_font(const FontAtlas& atlas, const FontSpec& spec);

// How items inside the current container are placed.
enum class LayoutMode : std::uint8_t { Vertical, Horizontal, Wrapped, Grid, Cell };
struct LayoutLevel {
    LayoutMode mode = LayoutMode::Vertical;
    bool first = true;
    float right_edge = 0.0f;  // screen x the content must not pass (frames' right margins)
};

// What a field being typed into shows, kept apart from the value it edits until the edit ends: Dear
// ImGui writes the parsed text into the value on every keystroke, and rules that read the value would act
// on half-typed numbers.
struct TypedEdit {
    ImGuiID id = 0;
    int frame = 0;  // the last frame the field was drawn in
    double number = 0.0;
    std::string text{};
};

struct Context::Impl {
    ImGuiContext* imgui = nullptr;
    std::shared_ptr<FontAtlas> fonts{};
    std::unique_ptr<TextureBackend> textures{};
    FrameInput input{};
    // While a modal window is open only its body reads the frame's input; everything else reads this one,
    // which holds no pointer, button, key, text, wheel or touch.
    FrameInput withheld{};
    bool modal_open = false;  // a modal window was open when the frame began
    int in_modal = 0;         // inside a modal window's body
    std::array<bool, static_cast<int>(Key::Count)> keys_held{};

    Style styles[2];  // indexed by ThemePreference
    ThemePreference preference = ThemePreference::Dark;
    bool style_dirty = true;

    bool repaint_now = false;
    std::optional<double> repaint_at{};  // in input time
    bool close = false;                  // the update asked to close
    bool close_asked = false;            // the window manager asked, this frame
    bool kept_open = false;              // and the update answers that itself
    std::vector<std::string> urls{};
    std::function<void(const std::string&)> url_opener;

    FrameRecord record{};
    bool recording = false;
    // Set by a window's renderer: draws an opaque rectangle by clearing the pixels of its draw command's
    // clip rectangle to the colour (unmultiplied RGBA) in its user data, cheaper than shading them.
    void (*clear_fill)(const ImDrawList*, const ImDrawCmd*) = nullptr;
    std::map<std::string, float, std::less<>> memory{};
    std::map<std::string, std::string, std::less<>> shown{};  // what each scroll area showed last

    Rect available{};  // screen space no panel has taken this frame
    std::vector<LayoutLevel> layout{};
    std::vector<std::string> id_path{};
    int disabled = 0;
    int menu_depth = 0;              // inside a menu or pop-up, where a clicked button closes it
    std::vector<TypedEdit> typed{};  // at most a few: the field being typed into, and one just left
    std::vector<ImGuiID> fields{}, fields_before{};  // our fields drawn in this frame and the last
    bool wheel_taken = false;                        // a scroll area has used this frame's wheel
    // This frame's docked panels and their splitters' grips, which end the frame above the panels.
    std::vector<ImGuiWindow*> panel_windows{};
    std::vector<ImGuiWindow*> grips{};
    bool in_frame = false;

    std::string id_of(std::string_view local) const;
};

// Places the next item of size `size` in the current layout (same line, wrap, next grid cell).
void before_item(Context& ctx, Point size);
// Records the last ImGui item as a widget and returns its response.
Response item_response(Context& ctx, bool clicked);
void record_widget(Context& ctx, WidgetKind kind, std::string_view id, std::string_view text,
                   const Response& response, bool selected = false);
ImU32 to_imgui(Color c);
Color from_imgui(const ImVec4& c);
inline ImVec2 to_imgui(Point p) { return {p.x, p.y}; }
inline Point from_imgui(ImVec2 p) { return {p.x, p.y}; }
// The size of an item that takes input: Dear ImGui refuses a zero one (and reads a negative one as "all
// but"), so each side is at least one point, whatever the caller computed.
inline ImVec2 item_size(Point size) {
    auto side = [](float v) { return v >= 1.0f && v <= 1.0e6f ? v : v > 1.0e6f ? 1.0e6f : 1.0f; };
    return {side(size.x), side(size.y)};
}
// Fills `r` by a clear of the window's (see Impl::clear_fill) when that covers the very pixels the fill
// would: an opaque colour, and `r` and the list's clip rectangle on whole pixels. False: fill it yourself.
bool fill_by_clearing(ImDrawList& list, Context& ctx, const Rect& r, Color fill);
void apply_style(const Style& style);
void push_font(Context& ctx, const FontSpec& spec);
void pop_font();

}  // namespace kinora::gui
