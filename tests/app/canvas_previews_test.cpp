// The drawing tools' previews near the canvas's edges: their readouts stay whole on the canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/canvas_tools.h"
#include "canvas/palette.h"
#include "canvas_harness.h"

namespace kinora {
namespace {

using classic::Gesture;
namespace gesture = classic::gesture;

// Every shape-drawing drag, started near the middle, with the pointer at each edge and corner of the
// canvas: every label box and text of the preview lies inside the canvas.
TEST(DrawingPreview, ReadoutsStayOnTheCanvasAtItsEdges) {
    Scene scene = empty_scene();
    // Copied out of the scene before the move below hands the scene to the harness; the force drag
    // still needs the crate's position and id.
    const Body crate = test::box_body(scene, {0.0, 2.0}, 1.0, 1.0, "crate");
    test::CanvasHarness h(std::move(scene));
    const gui::Rect canvas{0.0f, 0.0f, 1000.0f, 700.0f};
    // World point under the canvas's middle pixel, so each shape drag can stretch up to 499 px
    // sideways and 349 px up or down.
    const Vec2 start = screen_to_world(h.app->view.camera, canvas, {500.0f, 350.0f});
    const std::vector<std::pair<std::string, Gesture>> drags = {
        {"box", gesture::BoxDrag{start}},
        {"water", gesture::WaterDrag{start}},
        {"ball", gesture::BallDrag{start}},
        {"cog", gesture::CogDrag{start}},
        {"wheel", gesture::WheelDrag{start}},
        {"ramp", gesture::RampDrag{start}},
        {"polygon", gesture::PolygonPoints{{start, start + Vec2{1.0, 0.0}}}},
        {"force", gesture::ForceDrag{{0.0, 0.0}, crate.pos, crate.id}},
    };
    // One pixel inside each edge and corner: at x = 999 a label placed to the right of the pointer
    // has 1 px before it crosses 1000.
    const gui::Point pointers[] = {{999.0f, 350.0f}, {1.0f, 350.0f},   {500.0f, 1.0f}, {500.0f, 699.0f},
                                   {999.0f, 1.0f},   {999.0f, 699.0f}, {1.0f, 699.0f}, {1.0f, 1.0f}};
    const CanvasPalette palette = canvas_palette(h.app->shell.theme);
    // A second headless context the size of the canvas: the harness only supplies the app state,
    // and the app's own panels don't add shapes to the record.
    gui::Headless ui({1000.0f, 700.0f});
    for (const auto& [name, state] : drags) {
        // The state is set directly, with no press or move; the pointer reaches the preview as the
        // argument `at`.
        h.app->tools.gesture = state;
        for (const gui::Point at : pointers) {
            const gui::FrameRecord& rec = ui.frame([&](gui::Context& ctx) {
                gui::central_panel(ctx, std::nullopt, [&] {
                    classic::paint_drawing_preview(gui::Painter(ctx, canvas), classic::preview_parts(*h.app),
                                                   canvas, at);
                });
            });
            int boxes = 0;
            for (const gui::ShapeRecord& s : rec.shapes) {
                // Label boxes are told apart by their fill alone; the drawn shape's other parts
                // may cross the edges and are skipped.
                const bool box = s.kind == gui::ShapeKind::Rect && s.fill == palette.label_fill;
                if (!box && s.kind != gui::ShapeKind::Text) continue;
                boxes += box;
                EXPECT_TRUE(s.rect.left >= canvas.left && s.rect.right <= canvas.right &&
                            s.rect.top >= canvas.top && s.rect.bottom <= canvas.bottom)
                    << name << " at " << at.x << "," << at.y << ": \"" << s.text << "\" " << s.rect.left
                    << "," << s.rect.top << " – " << s.rect.right << "," << s.rect.bottom;
            }
            // Without this count, a preview that drew no label would pass, since the loop would
            // have nothing to check.
            EXPECT_GE(boxes, 1) << name << " at " << at.x << "," << at.y;
        }
    }
}

}  // namespace
}  // namespace kinora
