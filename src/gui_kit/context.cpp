#include "gui_kit/context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui_kit/internal.h"
#include "gui_kit/widgets.h"

namespace kinora::gui {

// --- records ---------------------------------------------------------------------------------------------

const WidgetRecord* FrameRecord::widget(std::string_view text) const {
    for (const WidgetRecord& w : widgets) {
        if (w.text == text) return &w;
    }
    return nullptr;
}

const WidgetRecord* FrameRecord::widget(WidgetKind kind, std::string_view text) const {
    for (const WidgetRecord& w : widgets) {
        if (w.kind == kind && w.text == text) return &w;
    }
    return nullptr;
}

std::vector<const WidgetRecord*> FrameRecord::widgets_of(WidgetKind kind) const {
    std::vector<const WidgetRecord*> out;
    for (const WidgetRecord& w : widgets) {
        if (w.kind == kind) out.push_back(&w);
    }
    return out;
}

std::vector<const ShapeRecord*> FrameRecord::texts() const { return shapes_of(ShapeKind::Text); }

const ShapeRecord* FrameRecord::text(std::string_view text) const {
    for (const ShapeRecord& s : shapes) {
        if (s.kind == ShapeKind::Text && s.text == text) return &s;
    }
    return nullptr;
}

std::vector<const ShapeRecord*> FrameRecord::shapes_of(ShapeKind kind) const {
    std::vector<const ShapeRecord*> out;
    for (const ShapeRecord& s : shapes) {
        if (s.kind == kind) out.push_back(&s);
    }
    return out;
}

// --- helpers shared by the layer -------------------------------------------------------------------------

ImU32 to_imgui(Color c) {
    const UnmultipliedRgba u = unmultiply(c);
    return IM_COL32(u.r, u.g, u.b, u.a);
}

Color from_imgui(const ImVec4& c) {
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L));
    };
    return Color::from_unmultiplied(byte(c.x), byte(c.y), byte(c.z), byte(c.w));
}

std::string Context::Impl::id_of(std::string_view local) const {
    std::string out;
    for (const std::string& part : id_path) {
        out += part;
        out += '/';
    }
    out += local;
    return out;
}

void push_font(Context& ctx, const FontSpec& spec) {
    const BakedFont& baked = nearest_font(*ctx.impl().fonts, spec);
    // Dear ImGui sizes text from the font's scale when it is pushed; a size that is not baked is drawn
    // from the nearest baked one, scaled, and the scale is put back at once so nothing else sees it.
    const float old = baked.font->Scale;
    baked.font->Scale = spec.size / baked.size;
    ImGui::PushFont(baked.font);
    baked.font->Scale = old;
}

void pop_font() { ImGui::PopFont(); }

void before_item(Context& ctx, Point size) {
    auto& layout = ctx.impl().layout;
    if (layout.empty()) return;
    LayoutLevel& level = layout.back();
    switch (level.mode) {
        case LayoutMode::Vertical:
            break;
        case LayoutMode::Horizontal:
        case LayoutMode::Cell:
            if (!level.first) ImGui::SameLine();
            break;
        case LayoutMode::Wrapped:
            if (!level.first) {
                const float spacing = ImGui::GetStyle().ItemSpacing.x;
                const float next_left = ImGui::GetItemRectMax().x + spacing;
                const float right =
                    level.right_edge > 0.0f ? level.right_edge : ImGui::GetContentRegionMaxAbs().x;
                if (next_left + size.x <= right + 0.5f) ImGui::SameLine();
            }
            break;
        case LayoutMode::Grid:
            ImGui::TableNextColumn();
            break;
    }
    level.first = false;
}

void record_widget(Context& ctx, WidgetKind kind, std::string_view id, std::string_view text,
                   const Response& response, bool selected) {
    if (!ctx.recording()) return;
    WidgetRecord w;
    w.id = ctx.impl().id_of(id.empty() ? text : id);
    w.kind = kind;
    w.text = std::string(text);
    w.rect = response.rect;
    w.hovered = response.hovered;
    w.clicked = response.clicked;
    w.changed = response.changed;
    w.enabled = ctx.impl().disabled == 0;
    w.selected = selected;
    ctx.record_mut().widgets.push_back(std::move(w));
}

Response item_response(Context& ctx, bool clicked) {
    Response r;
    r.rect = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
              ImGui::GetItemRectMax().y};
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    r.clicked = clicked;
    r.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    r.middle_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
    r.active = ImGui::IsItemActive();
    r.pressed = ImGui::IsItemActivated();
    r.has_focus = ImGui::IsItemFocused();
    r.lost_focus = ImGui::IsItemDeactivated();
    r.drag_started = r.pressed;
    r.drag_released = ImGui::IsItemDeactivated();
    const ImGuiIO& io = ImGui::GetIO();
    if (r.active) {
        r.drag_delta = from_imgui(io.MouseDelta);
        r.dragged = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
    }
    if (r.hovered && ctx.input().pointer) r.hover_pos = *ctx.input().pointer;
    if (r.hovered) {
        for (const ButtonEvent& e : ctx.input().buttons) {
            if (!e.pressed && e.double_click && e.button == PointerButton::Primary) r.double_clicked = true;
        }
    }
    return r;
}

const Response& Response::on_hover_text(Context& ctx, std::string_view text) const {
    if (hovered) tooltip(ctx, text);
    return *this;
}

// --- the context -----------------------------------------------------------------------------------------

namespace {

// Our keys as indices into ImGui's KeysDown table.
int key_index(Key k) { return static_cast<int>(k); }

// Dear ImGui reads one set of modifiers per frame. A modifier held with any key press or button event of
// the frame counts (a quick Ctrl+A has let go of Ctrl by the end of its frame), and so does one held at
// the end. The runner ends a frame before the modifiers change after such an event, so in a window these
// are all the same.
Modifiers frame_modifiers(const FrameInput& input) {
    Modifiers m = input.modifiers;
    auto add = [&m](const Modifiers& e) {
        m.ctrl = m.ctrl || e.ctrl;
        m.shift = m.shift || e.shift;
        m.alt = m.alt || e.alt;
        m.super = m.super || e.super;
    };
    for (const KeyEvent& e : input.keys) {
        if (e.pressed) add(e.modifiers);
    }
    for (const ButtonEvent& e : input.buttons) add(e.modifiers);
    return m;
}

}  // namespace

Context::Context(const FontConfig& fonts, std::unique_ptr<TextureBackend> textures)
    : impl_(std::make_unique<Impl>()) {
    impl_->fonts = shared_font_atlas(fonts);
    impl_->textures = std::move(textures);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    impl_->imgui = ImGui::CreateContext(&impl_->fonts->atlas);
    ImGui::SetCurrentContext(impl_->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    io.FontDefault = nearest_font(*impl_->fonts, kBodyFont).font;
    io.KeyMap[ImGuiKey_Tab] = key_index(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = key_index(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = key_index(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = key_index(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = key_index(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = key_index(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = key_index(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = key_index(Key::Home);
    io.KeyMap[ImGuiKey_End] = key_index(Key::End);
    io.KeyMap[ImGuiKey_Insert] = key_index(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = key_index(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = key_index(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = key_index(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = key_index(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = key_index(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = key_index(Key::Enter);
    io.KeyMap[ImGuiKey_A] = key_index(Key::A);
    io.KeyMap[ImGuiKey_C] = key_index(Key::C);
    io.KeyMap[ImGuiKey_V] = key_index(Key::V);
    io.KeyMap[ImGuiKey_X] = key_index(Key::X);
    io.KeyMap[ImGuiKey_Y] = key_index(Key::Y);
    io.KeyMap[ImGuiKey_Z] = key_index(Key::Z);
    impl_->styles[0] = Style{};
    impl_->styles[1] = Style{Visuals::light(), Spacing{}};
    ImGui::SetCurrentContext(previous ? previous : impl_->imgui);
}

Context::~Context() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(impl_->imgui);
    if (previous != impl_->imgui) ImGui::SetCurrentContext(previous);
}

const std::string& Context::font_error() const { return impl_->fonts->error; }

void Context::begin_frame(const FrameInput& input) {
    Impl& m = *impl_;
    ImGui::SetCurrentContext(m.imgui);
    m.input = input;
    m.record = {};
    m.repaint_now = false;
    if (m.repaint_at && *m.repaint_at <= input.time) m.repaint_at.reset();
    m.close_asked = input.close_requested;
    m.kept_open = false;
    m.layout.clear();
    m.id_path.clear();
    m.disabled = 0;
    m.wheel_taken = false;
    m.fields_before.swap(m.fields);
    m.fields.clear();
    m.panel_windows.clear();
    m.grips.clear();
    if (m.style_dirty) {
        apply_style(style());
        m.style_dirty = false;
    }

    // What reaches Dear ImGui is finite and positive whatever the window system said: a minimised window
    // may report no size at all.
    auto positive = [](float v, float fallback) { return std::isfinite(v) && v > 0.0f ? v : fallback; };
    if (m.input.pointer && !(std::isfinite(m.input.pointer->x) && std::isfinite(m.input.pointer->y)))
        m.input.pointer.reset();
    const Point screen{positive(input.screen_size.x, 0.0f), positive(input.screen_size.y, 0.0f)};
    m.available = {0.0f, 0.0f, screen.x, screen.y};

    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(screen.x, 1.0f), std::max(screen.y, 1.0f));
    io.DisplayFramebufferScale =
        ImVec2(positive(input.pixels_per_point, 1.0f), positive(input.pixels_per_point, 1.0f));
    io.DeltaTime = std::max(positive(input.dt, 1e-4f), 1e-4f);
    io.MousePos = m.input.pointer ? to_imgui(*m.input.pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
    // Dear ImGui 1.86 reads only "is the button down now": a press this frame counts as down even when
    // its release came in the same frame, and the release shows on the next frame.
    for (int b = 0; b < kPointerButtonCount; ++b) {
        bool down = input.buttons_down[static_cast<size_t>(b)];
        for (const ButtonEvent& e : input.buttons) {
            if (static_cast<int>(e.button) == b && e.pressed) down = true;
        }
        io.MouseDown[b] = down;
    }
    io.MouseWheel = std::isfinite(input.wheel.y) ? input.wheel.y / 50.0f : 0.0f;
    io.MouseWheelH = std::isfinite(input.wheel.x) ? input.wheel.x / 50.0f : 0.0f;
    const Modifiers mods = frame_modifiers(input);
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    io.KeyAlt = mods.alt;
    io.KeySuper = mods.super;
    std::array<bool, static_cast<int>(Key::Count)> pressed_now{};
    for (const KeyEvent& e : input.keys) {
        const int k = key_index(e.key);
        m.keys_held[static_cast<size_t>(k)] = e.pressed;
        if (e.pressed) pressed_now[static_cast<size_t>(k)] = true;
    }
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
        io.KeysDown[k] = m.keys_held[static_cast<size_t>(k)] || pressed_now[static_cast<size_t>(k)];
    }
    if (!input.text.empty()) io.AddInputCharactersUTF8(input.text.c_str());
    io.AddFocusEvent(input.focused);

    ImGui::NewFrame();
    // A question that must be answered first takes the input from everything behind it: Dear ImGui keeps
    // its own widgets from hovering and clicking, this keeps the program's readers of raw input (keys,
    // canvases, touch) from acting.
    m.modal_open = ImGui::GetTopMostPopupModal() != nullptr;
    m.in_modal = 0;
    if (m.modal_open) {
        m.withheld = FrameInput{};
        m.withheld.screen_size = m.input.screen_size;
        m.withheld.pixels_per_point = m.input.pixels_per_point;
        m.withheld.time = m.input.time;
        m.withheld.dt = m.input.dt;
        m.withheld.slept = m.input.slept;
        m.withheld.focused = m.input.focused;
        m.withheld.close_requested = m.input.close_requested;
    }
    // A text field or a drag value takes the keyboard on a double click; Dear ImGui counts clicks by its
    // own clock, which slow frames stretch past the double-click time.
    for (const ButtonEvent& e : input.buttons) {
        if (!e.pressed || !e.double_press) continue;
        const int b = static_cast<int>(e.button);
        io.MouseDoubleClicked[b] = true;
        io.MouseClickedCount[b] = std::max<ImU16>(io.MouseClickedCount[b], 2);
        io.MouseClickedLastCount[b] = io.MouseClickedCount[b];
    }
    m.in_frame = true;
}

ImDrawData* Context::end_frame() {
    ImGui::SetCurrentContext(impl_->imgui);
    ImGui::EndFrame();
    // Areas that keep themselves in front of the panels (the canvas bars) must not cover a pop-up or a
    // tooltip: a list opened from the toolbar would open under them and its entries there could not be
    // clicked. The order counts for the next frame's pointer too.
    ImVector<ImGuiWindow*> on_top;
    for (ImGuiWindow* w : impl_->imgui->Windows) {
        if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow) &&
            (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)))
            on_top.push_back(w);
    }
    for (ImGuiWindow* w : on_top) ImGui::BringWindowToDisplayFront(w);
    // A splitter's grip straddles the edge between two panels: above every panel, under everything else.
    ImGuiContext& g = *impl_->imgui;
    int top_panel = -1;
    for (ImGuiWindow* w : impl_->panel_windows)
        top_panel = std::max(top_panel, ImGui::FindWindowDisplayIndex(w));
    ImGuiWindow* above = nullptr;
    for (int i = top_panel + 1; i < g.Windows.Size && !above; ++i) {
        ImGuiWindow* w = g.Windows[i];
        const bool grip = std::find(impl_->grips.begin(), impl_->grips.end(), w) != impl_->grips.end();
        if (!grip && !(w->Flags & ImGuiWindowFlags_ChildWindow)) above = w;
    }
    for (ImGuiWindow* grip : impl_->grips) {
        if (above) {
            ImGui::BringWindowToDisplayBehind(grip, above);
        } else {
            ImGui::BringWindowToDisplayFront(grip);
        }
    }
    ImGui::Render();
    impl_->in_frame = false;
    // Dear ImGui needs a frame or two to settle after input (hover, opened pop-ups, measured rows).
    const FrameInput& in = impl_->input;
    if (!in.buttons.empty() || !in.keys.empty() || !in.text.empty() || in.wheel != Point{} ||
        !in.touches.empty()) {
        impl_->repaint_now = true;
    }
    return ImGui::GetDrawData();
}

const FrameInput& Context::input() const {
    return impl_->modal_open && impl_->in_modal == 0 ? impl_->withheld : impl_->input;
}

bool Context::modal_open() const { return impl_->modal_open; }

Rect Context::screen_rect() const {
    return {0.0f, 0.0f, impl_->input.screen_size.x, impl_->input.screen_size.y};
}

void Context::request_repaint() { impl_->repaint_now = true; }

void Context::request_repaint_after(double seconds) {
    const double at = impl_->input.time + std::max(0.0, seconds);
    if (!impl_->repaint_at || at < *impl_->repaint_at) impl_->repaint_at = at;
}

std::optional<double> Context::repaint_due_in() const {
    if (impl_->repaint_now) return 0.0;
    if (impl_->repaint_at) return std::max(0.0, *impl_->repaint_at - impl_->input.time);
    return std::nullopt;
}

void Context::request_close() { impl_->close = true; }
bool Context::close_requested() const { return impl_->close || (impl_->close_asked && !impl_->kept_open); }
bool Context::close_asked() const { return impl_->close_asked; }
void Context::keep_open() { impl_->kept_open = true; }

void Context::open_url(const std::string& url) {
    impl_->urls.push_back(url);
    if (impl_->url_opener) impl_->url_opener(url);
}
const std::vector<std::string>& Context::opened_urls() const { return impl_->urls; }
void Context::set_url_opener(std::function<void(const std::string&)> opener) {
    impl_->url_opener = std::move(opener);
}

TextureId Context::load_texture(const RgbaImage& image, bool smooth) {
    if (!impl_->textures || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        return {};
    }
    return impl_->textures->create(image, smooth);
}

const Style& Context::style() const { return impl_->styles[static_cast<int>(impl_->preference)]; }
void Context::set_theme_preference(ThemePreference preference) {
    if (impl_->preference != preference) impl_->style_dirty = true;
    impl_->preference = preference;
    if (impl_->in_frame) {
        apply_style(style());
        impl_->style_dirty = false;
    }
}
void Context::set_style(ThemePreference which, const Style& style) {
    impl_->styles[static_cast<int>(which)] = style;
    if (which == impl_->preference) {
        impl_->style_dirty = true;
        // Applied at once inside a frame, so the rest of this frame is drawn in it.
        if (impl_->in_frame) {
            apply_style(style);
            impl_->style_dirty = false;
        }
    }
}
const Style& Context::stored_style(ThemePreference which) const {
    return impl_->styles[static_cast<int>(which)];
}

ImFont* Context::font(const FontSpec& spec) const { return nearest_font(*impl_->fonts, spec).font; }

Point Context::text_size(std::string_view text, const FontSpec& spec, float wrap_width) const {
    if (text.empty()) return {0.0f, 0.0f};  // Dear ImGui would give an empty text one line's height
    const BakedFont& baked = nearest_font(*impl_->fonts, spec);
    const std::string mapped = map_text(text);
    const ImVec2 s = baked.font->CalcTextSizeA(spec.size, FLT_MAX, wrap_width, mapped.data(),
                                               mapped.data() + mapped.size());
    return {s.x, s.y};
}

const FrameRecord& Context::record() const { return impl_->record; }
FrameRecord& Context::record_mut() { return impl_->record; }
bool Context::recording() const { return impl_->recording; }
void Context::set_recording(bool on) { impl_->recording = on; }

// Dear ImGui's own flag lags a frame (it still holds the frame after Enter ended an edit) and its text
// state outlives the edit. A field of ours that was typing when it was last drawn and is still the active
// item has the keyboard, and so has the field that Tab hands it to in this frame. Dear ImGui's own text
// inputs (the colour picker's) have it while they are the active item.
bool Context::wants_keyboard() const {
    ImGuiContext* g = impl_->imgui;
    if (g->NavActivateInputId != 0) return true;
    if (g->ActiveId == 0) return false;
    for (const TypedEdit& e : impl_->typed) {
        if (e.id == g->ActiveId && e.frame >= g->FrameCount - 1) return true;
    }
    const auto& ours = impl_->fields_before;
    return g->InputTextState.ID == g->ActiveId &&
           std::find(ours.begin(), ours.end(), g->ActiveId) == ours.end();
}

float* Context::memory(std::string_view id, float initial) {
    auto it = impl_->memory.find(id);
    if (it == impl_->memory.end()) it = impl_->memory.emplace(std::string(id), initial).first;
    return &it->second;
}

ImGuiContext* Context::imgui() const { return impl_->imgui; }

}  // namespace kinora::gui
