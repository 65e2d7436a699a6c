#include "gui_kit/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "gui_kit/contrast.h"
#include "gui_kit/internal.h"
#include "model/text.h"

namespace kinora::gui {

namespace {

// printf formats take '%' literally only when doubled.
std::string escape_percent(std::string_view s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

Color text_color(const Context& ctx, const RichText& t) {
    if (t.color) return *t.color;
    const Visuals& v = ctx.style().visuals;
    if (t.strong || t.heading) return v.strong_text();
    if (t.weak) return v.weak_text();
    return v.text();
}

// Pushes the text's font and colour for one widget.
struct TextLook {
    TextLook(Context& ctx, const RichText& t) {
        push_font(ctx, t.resolved_font());
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text_color(ctx, t)));
    }
    ~TextLook() {
        ImGui::PopStyleColor();
        pop_font();
    }
};

float right_edge_local(Context& ctx) {
    const auto& layout = ctx.impl().layout;
    float right = ImGui::GetContentRegionMaxAbs().x;
    if (!layout.empty() && layout.back().right_edge > 0.0f) right = std::min(right, layout.back().right_edge);
    return right - ImGui::GetWindowPos().x;
}

int decimals_for(double speed) {
    if (!(speed > 0.0) || !std::isfinite(speed)) return 2;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(speed) - 1e-9)), 0, 6);
}

void close_menu_on_click(Context& ctx, bool clicked) {
    if (clicked && ctx.impl().menu_depth > 0) ImGui::CloseCurrentPopup();
}

// The colour moved `amount` of the way towards white (> 0) or black (< 0), alpha kept.
Color shade(Color c, float amount) {
    const UnmultipliedRgba u = unmultiply(c);
    const float target = amount > 0.0f ? 255.0f : 0.0f;
    const float t = std::fabs(amount);
    auto mix = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v + (target - v) * t)); };
    return Color::from_unmultiplied(mix(u.r), mix(u.g), mix(u.b), u.a);
}

// --- Typed edits -----------------------------------------------------------------------------------------
// A field in text mode shows what is typed, and the bound value stays as it was until the edit ends:
// Enter, Tab or a click elsewhere applies the text, Escape drops it. Dragging still writes at once.

// The edit of field `id` kept from the previous frame, or null. Edits of fields that were not drawn in the
// previous frame are dropped: their panel is gone, and the value they were bound to may be too.
TypedEdit* find_edit(Context& ctx, ImGuiID id) {
    auto& typed = ctx.impl().typed;
    const int frame = ImGui::GetFrameCount();
    std::erase_if(typed, [&](const TypedEdit& e) { return e.frame < frame - 1; });
    for (TypedEdit& e : typed)
        if (e.id == id) return &e;
    return nullptr;
}

TypedEdit& keep_edit(Context& ctx, ImGuiID id) {
    TypedEdit* e = find_edit(ctx, id);
    if (!e) e = &ctx.impl().typed.emplace_back(TypedEdit{.id = id});
    e->frame = ImGui::GetFrameCount();
    return *e;
}

void drop_edit(Context& ctx, ImGuiID id) {
    std::erase_if(ctx.impl().typed, [&](const TypedEdit& e) { return e.id == id; });
}

bool edit_cancelled() { return ImGui::IsKeyPressedMap(ImGuiKey_Escape, false); }

// One call of a field over `work`, a copy of its value: `typing` tells whether the field was in text mode
// when the call began, `left` whether an edit kept from the last frame ended elsewhere (Tab moved the
// keyboard on before this field was drawn again).
template <typename T>
struct FieldCall {
    ImGuiID id = 0;
    bool typing = false;
    bool left = false;
    T work{};
};

template <typename T>
T& edit_slot(TypedEdit& e) {
    if constexpr (std::is_same_v<T, double>) {
        return e.number;
    } else {
        return e.text;
    }
}

template <typename T>
FieldCall<T> begin_field(Context& ctx, ImGuiID id, bool typing, const T& value) {
    ctx.impl().fields.push_back(id);
    FieldCall<T> call{id, typing, false, value};
    if (TypedEdit* e = find_edit(ctx, id)) {
        call.work = edit_slot<T>(*e);
        if (!typing) {
            call.left = true;
            drop_edit(ctx, id);
        }
    }
    return call;
}

// After the field: true when `work` is to be written to the value (a drag, or an edit that ended and was
// not cancelled).
template <typename T>
bool end_field(Context& ctx, FieldCall<T>& call, bool typing_now, bool widget_changed) {
    if (typing_now) {
        edit_slot<T>(keep_edit(ctx, call.id)) = call.work;
        return false;
    }
    if (call.typing) {
        drop_edit(ctx, call.id);
        return !edit_cancelled();
    }
    return call.left || widget_changed;
}

// Decimals that show `value` as it is (at least `least`, at most 6): 0.01 kg in a field dragged by 0.1
// reads "0.01", not "0.0".
int decimals_needed(double value, int least) {
    if (!std::isfinite(value)) return least;
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(value));
    for (int d = least; d < 6; ++d) {
        const double scale = std::pow(10.0, d);
        if (std::fabs(std::round(value * scale) / scale - value) <= tolerance) return d;
    }
    return std::max(least, 6);
}

ImTextureID imgui_texture(TextureId id) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id.value));
}

// A value widget over a float or an integer: the double one on a copy of the value, with the variable's
// address for its id unless the caller gave one, and the result written back in the variable's type
// (integers rounded).
template <typename T, typename Options>
Response through_double(Context& ctx, T& value, Options o,
                        Response (*widget)(Context&, double&, const Options&)) {
    double v = static_cast<double>(value);
    if (!o.id) o.id = std::to_string(reinterpret_cast<std::uintptr_t>(&value));
    Response r = widget(ctx, v, o);
    if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(v);
    } else {
        value = static_cast<T>(std::llround(v));
    }
    return r;
}

}  // namespace

FontSpec RichText::resolved_font() const {
    if (font) return *font;
    FontSpec f = kBodyFont;
    if (heading) f = kHeadingFont;
    if (small) f = kSmallFont;
    if (monospace) f = kMonospaceFont;
    if (strong && !monospace) f.face = FontFace::Bold;
    if (size) f.size = *size;
    return f;
}

Response label(Context& ctx, const RichText& text, bool wrap) {
    const FontSpec f = text.resolved_font();
    const std::string mapped = map_text(text.text);
    before_item(ctx, ctx.text_size(text.text, f));
    if (text.framed_line) ImGui::AlignTextToFramePadding();
    {
        TextLook look(ctx, text);
        if (wrap) {
            ImGui::PushTextWrapPos(right_edge_local(ctx));
            ImGui::TextUnformatted(mapped.data(), mapped.data() + mapped.size());
            ImGui::PopTextWrapPos();
        } else {
            ImGui::TextUnformatted(mapped.data(), mapped.data() + mapped.size());
        }
    }
    Response r = item_response(ctx, false);
    record_widget(ctx, WidgetKind::Label, "", text.text, r);
    return r;
}

Response heading(Context& ctx, std::string_view text) {
    RichText t(text);
    t.heading = true;
    return label(ctx, t);
}

Response selectable_label(Context& ctx, bool selected, const RichText& text) {
    const FontSpec f = text.resolved_font();
    const std::string mapped = map_text(text.text);
    const Point size = ctx.text_size(text.text, f);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    before_item(ctx, {size.x + 2 * pad.x, size.y + 2 * pad.y});
    bool clicked = false;
    {
        RichText look_text = text;
        const Visuals& v = ctx.style().visuals;
        if (!text.color) look_text.color = selected ? v.selection_stroke.color : v.inactive.fg_stroke.color;
        TextLook look(ctx, look_text);
        // Hovered, a chosen entry keeps its selection fill where its text would not read on the hover
        // fill (white on the light theme's pale grey).
        const Color chosen_text = v.selection_stroke.color;
        const bool keep_fill =
            selected && !text.color &&
            readable_text_on(chosen_text, composite(v.hovered.weak_fill, v.panel_fill)) != chosen_text;
        if (keep_fill) {
            ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::GetStyleColorVec4(ImGuiCol_Header));
            ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImGui::GetStyleColorVec4(ImGuiCol_Header));
        }
        ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
        // Inside a grid or a pop-up a selectable spans its cell; elsewhere it is as wide as its text.
        const auto& layout = ctx.impl().layout;
        const bool span =
            ctx.impl().menu_depth > 0 && (layout.empty() || layout.back().mode == LayoutMode::Vertical);
        // Sized like a button, the selectable holds its text on a button's text line already; the offset
        // that a caption or a button earlier in the row sets for plain text would put it lower than them.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float line_offset = window->DC.CurrLineTextBaseOffset;
        if (!span) window->DC.CurrLineTextBaseOffset = std::max(0.0f, line_offset - pad.y);
        clicked =
            ImGui::Selectable(mapped.c_str(), selected, 0,
                              span ? ImVec2(0.0f, 0.0f) : ImVec2(size.x + 2 * pad.x, size.y + 2 * pad.y));
        if (!span) window->DC.PrevLineTextBaseOffset = line_offset;
        ImGui::PopStyleVar();
        if (keep_fill) ImGui::PopStyleColor(2);
    }
    Response r = item_response(ctx, clicked);
    record_widget(ctx, WidgetKind::Selectable, "", text.text, r, selected);
    return r;
}

Response button(Context& ctx, const RichText& text, const ButtonOptions& options) {
    const FontSpec f = text.resolved_font();
    std::string imgui_label = map_text(text.text);
    if (options.id) imgui_label += "##" + *options.id;
    const Point text_size = ctx.text_size(text.text, f);
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    if (options.small) pad.y = 0.0f;
    ImVec2 size(text_size.x + 2 * pad.x, text_size.y + 2 * pad.y);
    if (options.min_size) {
        size.x = std::max(size.x, options.min_size->x);
        size.y = std::max(size.y, options.min_size->y);
    }
    before_item(ctx, from_imgui(size));
    const Visuals& v = ctx.style().visuals;
    int colors = 0, vars = 0;
    if (options.selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(v.selection_fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(v.selection_fill));
        colors += 2;
    } else if (options.fill) {
        // A button of its own colour stays in it: a little lighter under the pointer, darker pressed.
        ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(*options.fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(shade(*options.fill, 0.15f)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(shade(*options.fill, -0.15f)));
        colors += 3;
    } else if (!options.frame) {
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        ++colors;
        if (!options.stroke) {
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);  // the theme's border is a frame too
            ++vars;
        }
    }
    if (options.stroke && options.stroke->visible()) {
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(options.stroke->color));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, options.stroke->width);
        ++colors;
        ++vars;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pad);
    ++vars;
    bool clicked = false;
    {
        RichText look_text = text;
        if (!text.color)
            look_text.color = options.selected ? v.selection_stroke.color : v.inactive.fg_stroke.color;
        TextLook look(ctx, look_text);
        clicked = ImGui::ButtonEx(imgui_label.c_str(), size);
    }
    ImGui::PopStyleVar(vars);
    ImGui::PopStyleColor(colors);
    Response r = item_response(ctx, clicked);
    close_menu_on_click(ctx, clicked);
    record_widget(ctx, WidgetKind::Button, options.id.value_or(""), text.text, r, options.selected);
    return r;
}

Response image_button(Context& ctx, TextureId texture, Point size, std::string_view id, float rounding) {
    before_item(ctx, size);
    // Dear ImGui's image button frames the picture with padding and square corners: the picture itself
    // is the button here.
    const bool clicked = ImGui::InvisibleButton(std::string(id).c_str(), item_size(size));
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddImageRounded(imgui_texture(texture), lo, hi, {0.0f, 0.0f}, {1.0f, 1.0f}, IM_COL32_WHITE,
                          rounding);
    if (ImGui::IsItemHovered())
        draw->AddRectFilled(lo, hi, IM_COL32(255, 255, 255, ImGui::IsItemActive() ? 64 : 36), rounding);
    Response r = item_response(ctx, clicked);
    close_menu_on_click(ctx, clicked);
    record_widget(ctx, WidgetKind::Button, id, "", r);
    return r;
}

Response checkbox(Context& ctx, bool& value, const RichText& text) {
    const Point ts = ctx.text_size(text.text, text.resolved_font());
    const float box = ImGui::GetFrameHeight();
    before_item(ctx, {box + ImGui::GetStyle().ItemInnerSpacing.x + ts.x, box});
    bool clicked = false;
    {
        TextLook look(ctx, text);
        clicked = ImGui::Checkbox(map_text(text.text).c_str(), &value);
    }
    Response r = item_response(ctx, clicked);
    r.changed = clicked;
    record_widget(ctx, WidgetKind::Checkbox, "", text.text, r, value);
    return r;
}

// Drag values. Dear ImGui writes whatever its text path parsed (a typed "nan" stays NaN, "inf" becomes
// infinity) and clamps only when asked to; we take the raw result, keep the old value when it is not
// finite, and clamp ourselves.
Response drag_value(Context& ctx, double& value, const DragOptions& options) {
    const int least = options.decimals >= 0 ? options.decimals : decimals_for(options.speed);
    const double old = value;
    const double lo = std::isfinite(options.min) ? options.min : -1e300;
    const double hi = std::isfinite(options.max) ? options.max : 1e300;
    if (options.id) {
        ImGui::PushID(options.id->c_str());
    } else {
        ImGui::PushID(&value);
    }
    const ImGuiID id = ImGui::GetID("##drag");
    FieldCall<double> call = begin_field(ctx, id, ImGui::TempInputIsActive(id), value);
    // The text a typed edit starts from shows the value as it is, so Enter on it changes nothing.
    int decimals = decimals_needed(call.work, least);
    if (options.small_values) decimals = decimals_for_small(call.work, decimals);
    if (!call.typing && !call.left) call.work = without_negative_zero(call.work, decimals);
    const std::string format = escape_percent(map_text(options.prefix)) + "%." + std::to_string(decimals) +
                               "f" + escape_percent(map_text(options.suffix));
    // As wide as its text needs (a value with many digits is never cut), up to three times the usual width.
    const float usual = options.width > 0.0f ? options.width : ImGui::GetFrameHeight() * 3.5f;
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), call.work);
    const float needed = ImGui::CalcTextSize(text).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    const float width = std::clamp(needed, usual, 3.0f * usual);
    before_item(ctx, {width, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(width);
    const bool dragged =
        ImGui::DragScalar("##drag", ImGuiDataType_Double, &call.work, static_cast<float>(options.speed), &lo,
                          &hi, format.c_str(), ImGuiSliderFlags_None);
    const bool apply = end_field(ctx, call, ImGui::TempInputIsActive(id), dragged);
    ImGui::PopID();
    // Only what the user gives is clamped: a value outside the range (from a file) shows and stays as it is.
    double v = apply ? call.work : old;
    if (!std::isfinite(v)) v = old;
    if (apply) v = std::clamp(v, options.min, options.max);
    const bool changed = apply && v != old;
    value = v;
    // What was drawn before this field (a mass above the size it follows) shows the edit next frame.
    if (changed) ctx.request_repaint();
    Response r = item_response(ctx, false);
    r.changed = changed;
    int shown_decimals = decimals_needed(value, least);
    if (options.small_values) shown_decimals = decimals_for_small(value, shown_decimals);
    char shown[128];
    std::snprintf(shown, sizeof shown, ("%s%." + std::to_string(shown_decimals) + "f%s").c_str(),
                  options.prefix.c_str(), without_negative_zero(value, shown_decimals),
                  options.suffix.c_str());
    record_widget(ctx, WidgetKind::DragValue, options.id.value_or(""), shown, r);
    return r;
}

Response drag_value(Context& ctx, float& value, const DragOptions& options) {
    return through_double(ctx, value, options, drag_value);
}

Response drag_value(Context& ctx, int& value, const DragOptions& options) {
    DragOptions o = options;
    o.decimals = 0;
    o.min = std::max(o.min, static_cast<double>(std::numeric_limits<int>::min()));
    o.max = std::min(o.max, static_cast<double>(std::numeric_limits<int>::max()));
    return through_double(ctx, value, o, drag_value);
}

Response drag_value(Context& ctx, std::uint32_t& value, const DragOptions& options) {
    DragOptions o = options;
    o.decimals = 0;
    o.min = std::max(o.min, 0.0);
    o.max = std::min(o.max, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return through_double(ctx, value, o, drag_value);
}

// The slider's value in the frame on the side away from the knob, in the text colour made to read on the
// frame's fill, and its caption to the right of the frame (the places Dear ImGui would use).
static void slider_texts(double v, const SliderOptions& options, const std::string& format, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 min = ImGui::GetItemRectMin();
    const float height = ImGui::GetFrameHeight();
    const float left = min.x, right = min.x + width;
    // Dear ImGui's knob: GrabMinSize wide, 2 px in from either end, at the value's share of the range.
    double t = 0.0;
    if (options.max > options.min) {
        t = options.logarithmic && options.min > 0.0
                ? std::log(v / options.min) / std::log(options.max / options.min)
                : (v - options.min) / (options.max - options.min);
    }
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    const float grab = std::min(style.GrabMinSize, width - 4.0f);
    const float grab_left = left + 2.0f + static_cast<float>(t) * (width - 4.0f - grab);
    char buf[128];
    std::snprintf(buf, sizeof buf, format.c_str(), v);
    const ImVec2 size = ImGui::CalcTextSize(buf);
    const bool on_left = grab_left - left >= right - (grab_left + grab);
    const float x = on_left ? std::max(left + style.FramePadding.x, grab_left - 3.0f - size.x)
                            : std::min(right - style.FramePadding.x - size.x, grab_left + grab + 3.0f);
    const float y = min.y + (height - size.y) / 2.0f;
    const Color text = from_imgui(style.Colors[ImGuiCol_Text]);
    const Color fill = from_imgui(style.Colors[ImGuiCol_FrameBg]);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddText(ImVec2(x, y), to_imgui(readable_on(text, fill)), buf);
    if (!options.text.empty()) {
        const std::string caption = map_text(options.text);
        list->AddText(ImVec2(right + style.ItemInnerSpacing.x, min.y + style.FramePadding.y), to_imgui(text),
                      caption.c_str());
    }
}

Response slider(Context& ctx, double& value, const SliderOptions& options) {
    const int decimals = options.integer ? 0 : std::max(0, options.decimals);
    const std::string format =
        "%." + std::to_string(decimals) + "f" + escape_percent(map_text(options.suffix));
    const float width = options.width > 0.0f ? options.width : ImGui::GetFrameHeight() * 6.0f;
    const Point text_size = ctx.text_size(options.text, kBodyFont);
    before_item(ctx,
                {width + (options.text.empty() ? 0.0f : ImGui::GetStyle().ItemInnerSpacing.x + text_size.x),
                 ImGui::GetFrameHeight()});
    const double old = value;
    if (options.id) {
        ImGui::PushID(options.id->c_str());
    } else {
        ImGui::PushID(&value);
    }
    ImGui::SetNextItemWidth(width);
    const std::string label = options.text.empty() ? "##slider" : map_text(options.text) + "##slider";
    const ImGuiID id = ImGui::GetID(label.c_str());
    // Dear ImGui centres the value over the frame, where the knob passes over it; it draws its texts
    // unseen here and we draw the value beside the knob (and the caption) ourselves. While the value is
    // typed in (Ctrl+click) its own field shows.
    const bool typing = ImGui::TempInputIsActive(id);
    FieldCall<double> call = begin_field(ctx, id, typing, value);
    call.work = std::clamp(call.work, options.min, options.max);
    if (!typing) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    const bool slid =
        ImGui::SliderScalar(label.c_str(), ImGuiDataType_Double, &call.work, &options.min, &options.max,
                            format.c_str(), options.logarithmic ? ImGuiSliderFlags_Logarithmic : 0);
    if (!typing) {
        ImGui::PopStyleColor();
        slider_texts(call.work, options, format, width);
    }
    const bool apply = end_field(ctx, call, ImGui::TempInputIsActive(id), slid);
    ImGui::PopID();
    double v = apply ? call.work : old;
    if (!std::isfinite(v)) v = old;
    v = std::clamp(v, options.min, options.max);
    if (options.integer) v = std::round(v);
    const bool changed = apply && v != old;
    value = v;
    if (changed) ctx.request_repaint();
    Response r = item_response(ctx, false);
    r.changed = changed;
    record_widget(ctx, WidgetKind::Slider, options.id.value_or(options.text), options.text, r);
    return r;
}

Response slider(Context& ctx, float& value, const SliderOptions& options) {
    return through_double(ctx, value, options, slider);
}

Response slider(Context& ctx, int& value, const SliderOptions& options) {
    SliderOptions o = options;
    o.integer = true;
    return through_double(ctx, value, o, slider);
}

Response combo_box(Context& ctx, std::string_view id, std::string_view selected_text,
                   const ComboOptions& options, const Body& body) {
    const float width = options.width > 0.0f ? options.width : ImGui::GetFrameHeight() * 6.0f;
    before_item(ctx, {width, ImGui::GetFrameHeight()});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    Response r;
    r.rect = {at.x, at.y, at.x + width, at.y + ImGui::GetFrameHeight()};
    r.hovered =
        ImGui::IsMouseHoveringRect(at, ImVec2(r.rect.right, r.rect.bottom)) && ImGui::IsWindowHovered();
    ImGui::SetNextItemWidth(width);
    const std::string label = "##combo:" + std::string(id);
    if (ImGui::BeginCombo(label.c_str(), map_text(selected_text).c_str())) {
        r.active = true;
        ++ctx.impl().menu_depth;
        ImGui::PushID(label.c_str());
        auto& path = ctx.impl().id_path;
        path.emplace_back(id);
        const size_t depth = path.size();
        auto& layout = ctx.impl().layout;
        layout.push_back(LayoutLevel{});
        const size_t ldepth = layout.size();
        body();
        layout.resize(ldepth - 1);
        path.resize(depth - 1);
        ImGui::PopID();
        --ctx.impl().menu_depth;
        ImGui::EndCombo();
    }
    record_widget(ctx, WidgetKind::ComboBox, id, selected_text, r);
    return r;
}

Response color_button(Context& ctx, std::string_view id, Color& color) {
    before_item(ctx, {ImGui::GetFrameHeight(), ImGui::GetFrameHeight()});
    const UnmultipliedRgba u = unmultiply(color);
    float rgb[3] = {u.r / 255.0f, u.g / 255.0f, u.b / 255.0f};
    const std::string label = "##color:" + std::string(id);
    const bool changed =
        ImGui::ColorEdit3(label.c_str(), rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
    if (changed) {
        auto byte = [](float f) {
            return static_cast<std::uint8_t>(std::clamp(std::lround(f * 255.0f), 0L, 255L));
        };
        color =
            Color::from_unmultiplied(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), color.a == 0 ? 255 : color.a);
    }
    Response r = item_response(ctx, false);
    r.changed = changed;
    record_widget(ctx, WidgetKind::ColorButton, id, "", r);
    return r;
}

Response text_field(Context& ctx, std::string& text, const TextFieldOptions& options) {
    const float line = ImGui::GetFrameHeight();
    const float height =
        options.multiline ? ImGui::GetTextLineHeightWithSpacing() * options.rows + 8.0f : line;
    float width = options.width;
    const auto& layout = ctx.impl().layout;
    if (width > 0.0f) {
        before_item(ctx, {width, height});
    } else if (!layout.empty() && layout.back().mode == LayoutMode::Wrapped) {
        // A wrapped row gives a field without a width a line of its own.
        width = available_size(ctx).x;
        before_item(ctx, {width, height});
    } else {
        // The rest of the row, measured once the field has moved onto it (at least a point: Dear ImGui
        // would take 0 as its default width, past the edge).
        before_item(ctx, {0.0f, height});
        width = std::max(available_size(ctx).x, 1.0f);
    }
    if (options.id) {
        ImGui::PushID(options.id->c_str());
    } else {
        ImGui::PushID(&text);
    }
    if (options.request_focus) ImGui::SetKeyboardFocusHere();
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui(ctx.style().visuals.extreme_bg));
    if (options.monospace) push_font(ctx, kMonospaceFont);
    const ImGuiID id = ImGui::GetID("##text");
    FieldCall<std::string> call = begin_field(ctx, id, ImGui::GetActiveID() == id, text);
    bool typed = false;
    if (options.multiline) {
        typed = ImGui::InputTextMultiline("##text", &call.work, ImVec2(width, height));
    } else {
        ImGui::SetNextItemWidth(width);
        const std::string hint = map_text(options.hint);
        typed = ImGui::InputTextWithHint("##text", hint.c_str(), &call.work);
    }
    const bool apply = end_field(ctx, call, ImGui::GetActiveID() == id, typed);
    if (options.monospace) pop_font();
    ImGui::PopStyleColor();
    ImGui::PopID();
    const bool changed = apply && call.work != text;
    if (changed) {
        text = call.work;
        ctx.request_repaint();
    }
    Response r = item_response(ctx, false);
    r.changed = changed;
    r.has_focus = ImGui::IsItemActive();
    // The record shows what the field shows: the text being typed, until the edit ends.
    record_widget(ctx, WidgetKind::TextField, options.id.value_or(options.hint),
                  r.has_focus ? call.work : text, r);
    return r;
}

// Dear ImGui 1.86 has no link widget: an invisible button over coloured, underlined text.
Response hyperlink(Context& ctx, std::string_view text, std::string_view url) {
    const std::string mapped = map_text(text);
    const Point size = ctx.text_size(text, kBodyFont);
    before_item(ctx, size);
    ImGui::PushID(std::string(url).c_str());
    const bool clicked = ImGui::InvisibleButton(("##link:" + mapped).c_str(),
                                                ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    ImGui::PopID();
    Response r = item_response(ctx, clicked);
    const Color color = ctx.style().visuals.hyperlink;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ctx.font(kBodyFont);
    dl->AddText(font, kBodyFont.size, to_imgui(r.rect.min()), to_imgui(color), mapped.data(),
                mapped.data() + mapped.size());
    const float y = r.rect.bottom - 1.0f;
    dl->AddLine(ImVec2(r.rect.left, y), ImVec2(r.rect.right, y), to_imgui(color), r.hovered ? 1.5f : 1.0f);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        tooltip(ctx, url);
    }
    if (clicked) ctx.open_url(std::string(url));
    record_widget(ctx, WidgetKind::Hyperlink, url, text, r);
    return r;
}

Response progress_bar(Context& ctx, float fraction, std::string_view text, float width) {
    const float w = width > 0.0f ? width : available_size(ctx).x;
    before_item(ctx, {w, ImGui::GetFrameHeight()});
    const std::string mapped = map_text(text);
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(w, 0.0f),
                       mapped.empty() ? nullptr : mapped.c_str());
    Response r = item_response(ctx, false);
    record_widget(ctx, WidgetKind::ProgressBar, "", text, r);
    return r;
}

// Dear ImGui 1.86 has no spinner: a three-quarter arc turning once a second.
Response spinner(Context& ctx, float size) {
    const float s = size > 0.0f ? size : ImGui::GetTextLineHeight();
    const Rect rect = allocate(ctx, {s, s});
    const float radius = s / 2 - 1.5f;
    const float start = static_cast<float>(std::fmod(ctx.time(), 1.0) * 2.0 * IM_PI);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathClear();
    dl->PathArcTo(to_imgui(rect.center()), std::max(1.0f, radius), start, start + 1.5f * IM_PI, 24);
    dl->PathStroke(to_imgui(ctx.style().visuals.text()), 0, std::max(1.5f, s / 8));
    ctx.request_repaint();
    Response r;
    r.rect = rect;
    r.hovered = ImGui::IsItemHovered();
    record_widget(ctx, WidgetKind::Spinner, "spinner", "", r);
    return r;
}

void tooltip(Context& ctx, std::string_view text) {
    const std::string mapped = map_text(text);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
    ImGui::TextUnformatted(mapped.data(), mapped.data() + mapped.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    if (ctx.recording()) {
        WidgetRecord w;
        w.id = "tooltip";
        w.kind = WidgetKind::Tooltip;
        w.text = std::string(text);
        ctx.record_mut().widgets.push_back(std::move(w));
    }
}

}  // namespace kinora::gui
