// The toolkit layer's own costs without a window: baking the font atlas (paid once at start-up) and a
// headless frame of a panel layout with widgets and a painted canvas. Usage: bench_gui_kit [frames]
#include "gui_kit/gui_kit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kinora::gui;

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the mean below never divides by
    // zero.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    // Only this construction lies between the two clock readings, so its whole cost is the atlas
    // figure.
    Headless ui;
    const double atlas_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    std::printf("font atlas: %.1f ms (%s)\n", atlas_ms,
                ui.context().font_error().empty() ? "DejaVu + Symbola" : ui.context().font_error().c_str());

    // Both values live outside the closure and are captured by reference, so they carry over from
    // frame to frame.
    double value = 1.0;
    bool flag = false;
    auto update = [&](Context& ctx) {
        panel(ctx, "toolbar", PanelSide::Top, {.default_size = 44.0f}, [&] {
            horizontal(ctx, [&] {
                for (const char* t : {"▶ Play", "⏭ Step", "↺ Reset", "📥 Open", "💾 Save", "🗑 Clear"})
                    button(ctx, t);
                right_aligned(ctx, "right", [&] { label(ctx, "60 fps"); });
            });
        });
        panel(ctx, "side", PanelSide::Right, {.default_size = 320.0f, .resizable = true}, [&] {
            grid(ctx, "props", {.columns = 2, .striped = true}, [&] {
                for (int i = 0; i < 12; ++i) {
                    label(ctx, "Property " + std::to_string(i));
                    // All twelve rows edit the same variable, so the row number is what gives each
                    // its own id.
                    drag_value(ctx, value, {.speed = 0.01, .suffix = " kg", .id = std::to_string(i)});
                    end_row(ctx);
                }
            });
            checkbox(ctx, flag, "Show forces");
        });
        central_panel(ctx, std::nullopt, [&] {
            const Rect r = available_screen_rect(ctx).right > 0 ? cursor_rect(ctx) : Rect{};
            Painter p(ctx, r);
            for (int i = 0; i < 400; ++i) {
                // Twenty boxes a row on a 30-unit step: i = 45 is column 5, row 2, at offset (150,
                // 60). Each box is 24 wide, leaving gaps of 6.
                const float x = r.left + static_cast<float>(i % 20) * 30.0f,
                            y = r.top + static_cast<float>(i / 20) * 30.0f;
                p.rect({x, y, x + 24, y + 24}, 2.0f, Color::from_unmultiplied(200, 120, 60, 205),
                       {1.8f, Color::white()});
            }
            p.text(r.center(), kCenterCenter, "1 m", {FontFace::Monospace, 10.0f}, Color::white());
        });
    };
    // Settling runs the same closure before the clock starts, so the first layout passes stay out
    // of the frame figure.
    ui.settle(update);
    ui.context().set_recording(false);
    const auto t1 = clock::now();
    for (int i = 0; i < frames; ++i) ui.frame(update);
    // This is the mean over the whole loop, so a single slow frame raises it; more frames dilute
    // that.
    const double frame_ms = std::chrono::duration<double, std::milli>(clock::now() - t1).count() / frames;
    std::printf("headless frame (toolbar, 12-row grid, 400 painted boxes): %.3f ms\n", frame_ms);
    return 0;
}
