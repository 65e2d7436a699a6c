#pragma once

// The whole app on headless frames with a fixed camera over a canvas of about 19 × 15 m about (0, 2), so
// that tool tests work in world points: a tool is chosen by its key, then pressed, dragged and clicked.
#include <utility>

#include "app_fixture.h"
#include "gui_kit/gui_kit.h"
#include "model/scene.h"

namespace kinora::test {

struct CanvasHarness : AppHarness {
    explicit CanvasHarness(Scene scene = empty_scene(), double scale = 50.0, bool snap = false)
        : AppHarness(std::move(scene)) {
        settle();
        app->view.camera = Camera{{0.0, 2.0}, scale};
        app->view.fitted_camera.reset();
        app->view.options.snap = snap;
        frame();
    }
    std::size_t undo_depth() const { return app->doc.history.undo_depth(); }
    void tool(gui::Key letter) { key(letter); }
    void click_world(Vec2 p) { click_at(screen_of(p)); }
    // A double click: the second release reports it, as the toolkit does.
    void double_click_world(Vec2 p) {
        const gui::Point at = screen_of(p);
        click_at(at);
        press(at);
        release(at, gui::PointerButton::Primary, {}, true);
    }
    // The status line's text, or empty.
    std::string status() const { return app->shell.status.text.value_or(""); }
};

inline Body box_body(Scene& scene, Vec2 pos, double w, double h, const char* label = "box") {
    Body b = new_body(take_id(scene), label, BoxShape{w, h}, pos);
    scene.bodies.push_back(b);
    return b;
}

inline Body pulley_body(Scene& scene, Vec2 pos, double r = 0.45, const char* label = "pulley") {
    Body b = new_body(take_id(scene), label, PulleyShape{r}, pos);
    scene.bodies.push_back(b);
    return b;
}

}  // namespace kinora::test
