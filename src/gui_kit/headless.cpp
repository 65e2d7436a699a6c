/*
 * Runs GUI frames without a window or GPU and reads back what they drew. Each frame stores its
 * input, passes it to the context, runs the update and keeps the resulting draw data. The next
 * scripted input is derived from the stored one, so state carries over from frame to frame. The
 * glyph and atlas queries read the context's fonts, not the draw data.
 */
#include "gui_kit/headless.h"

#include <imgui.h>

#include "gui_kit/internal.h"

namespace kinora::gui {

namespace {

// Textures are only numbered: nothing is uploaded without OpenGL.
class CountingTextures : public TextureBackend {
public:
    TextureId create(const RgbaImage&, bool) override { return {next_++}; }

private:
    std::uint64_t next_ = 1000;
};

}  // namespace

Headless::Headless(Point display_size, const FontConfig& fonts)
    : ctx_(std::make_unique<Context>(fonts, std::make_unique<CountingTextures>())) {
    ctx_->set_recording(true);
    // The atlas texture has no GL name here; any non-null id keeps draw commands apart from "no texture".
    ctx_->impl().fonts->atlas.TexID = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1));
    // As a window's OpenGL 3 renderer does: a draw list may pass 65536 vertices, drawn in parts.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // GetIO() acts on the current context, so this one is made current for the change and the
    // caller's is restored afterwards.
    ImGui::SetCurrentContext(ctx_->imgui());
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::SetCurrentContext(previous);
    last_.screen_size = display_size;
    last_.time = 0.0;
    last_.pointer.reset();
}

FrameInput Headless::next_input() const {
    FrameInput next = last_;
    next.buttons.clear();
    next.keys.clear();
    next.text.clear();
    next.wheel = {};
    next.touches.clear();
    next.modifiers = {};
    next.close_requested = false;
    // A finger the script leaves alone then counts as still: multi_touch() gives no translation
    // and a zoom of 1.
    for (Finger& f : next.fingers) f.previous = f.pos;
    next.time = last_.time + last_.dt;
    next.slept = 0.0;
    return next;
}

const FrameRecord& Headless::frame(const UpdateFn& update, const FrameInput& input) {
    last_ = input;
    ctx_->begin_frame(input);
    if (update) update(*ctx_);
    // Dear ImGui owns this data and reuses it at its next frame, so drawn() describes only the
    // latest one.
    draw_data_ = ctx_->end_frame();
    return ctx_->record();
}

// Three frames, because Dear ImGui sees one state of a button per frame. Each input is derived
// after the frame before it has run, which carries the pointer and the held button along.
const FrameRecord& Headless::click(const UpdateFn& update, Point pos, PointerButton button) {
    frame(update, with_pointer(next_input(), pos));
    frame(update, with_button(next_input(), button, true));
    return frame(update, with_button(next_input(), button, false));
}

// The last frame runs outside the loop to supply the result: 3 means two passes and one more, and
// zero or less still runs one.
const FrameRecord& Headless::settle(const UpdateFn& update, int frames) {
    for (int i = 1; i < frames; ++i) frame(update);
    return frame(update);
}

DrawnFrame Headless::drawn() const {
    DrawnFrame out;
    if (!draw_data_) return out;
    auto vertex = [](const ImDrawVert& v) {
        const auto channel = [&](int shift) { return static_cast<std::uint8_t>((v.col >> shift) & 0xFF); };
        return DrawnVertex{from_imgui(v.pos),
                           from_imgui(v.uv),
                           {channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT),
                            channel(IM_COL32_A_SHIFT)}};
    };
    for (int l = 0; l < draw_data_->CmdListsCount; ++l) {
        const ImDrawList* list = draw_data_->CmdLists[l];
        for (const ImDrawVert& v : list->VtxBuffer) out.vertices.push_back(vertex(v));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const Rect clip{cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            // Indices count from the command's VtxOffset: with an offset of 65000, index 10 means
            // vertex 65010.
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                DrawnTriangle t{.clip = clip};
                for (unsigned k = 0; k < 3; ++k)
                    t.corners[k] =
                        vertex(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i + k]]);
                out.triangles.push_back(t);
            }
        }
    }
    return out;
}

float Headless::baked_size(const FontSpec& spec) const { return ctx_->font(spec)->FontSize; }

// Without the range check the cast would cut U+1F50C down to U+F50C and look up another character.
// A character the font lacks gives none, not the fallback glyph.
std::optional<BakedGlyph> Headless::glyph(const FontSpec& spec, char32_t code) const {
    // Dear ImGui numbers glyphs in 16 bits.
    if (code > 0xFFFF) return std::nullopt;
    const ImFontGlyph* g = ctx_->font(spec)->FindGlyphNoFallback(static_cast<ImWchar>(code));
    if (!g) return std::nullopt;
    return BakedGlyph{{g->U0, g->V0, g->U1, g->V1}, {g->X0, g->Y0, g->X1, g->Y1}, g->AdvanceX};
}

std::vector<Rect> Headless::glyph_rects() const {
    std::vector<Rect> out;
    for (const ImFont* font : ctx_->impl().fonts->atlas.Fonts)
        for (const ImFontGlyph& g : font->Glyphs) out.push_back({g.U0, g.V0, g.U1, g.V1});
    return out;
}

// The span views the atlas's own pixels, so it must not outlive this object.
AtlasCoverage Headless::atlas_coverage() const {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ctx_->impl().fonts->atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    return {w, h, {pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h)}};
}

void Headless::refused_item_frame() {
    frame([](Context&) { ImGui::InvisibleButton("zero", ImVec2(0.0f, 0.0f)); });
}

}  // namespace kinora::gui
