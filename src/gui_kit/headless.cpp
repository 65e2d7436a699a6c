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
    for (Finger& f : next.fingers) f.previous = f.pos;
    next.time = last_.time + last_.dt;
    next.slept = 0.0;
    return next;
}

const FrameRecord& Headless::frame(const UpdateFn& update, const FrameInput& input) {
    last_ = input;
    ctx_->begin_frame(input);
    if (update) update(*ctx_);
    draw_data_ = ctx_->end_frame();
    return ctx_->record();
}

const FrameRecord& Headless::click(const UpdateFn& update, Point pos, PointerButton button) {
    frame(update, with_pointer(next_input(), pos));
    frame(update, with_button(next_input(), button, true));
    return frame(update, with_button(next_input(), button, false));
}

const FrameRecord& Headless::settle(const UpdateFn& update, int frames) {
    for (int i = 1; i < frames; ++i) frame(update);
    return frame(update);
}

}  // namespace kinora::gui
