#pragma once

// The Circuit Lab screen alone on headless frames, with pointer helpers in grid terms.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "circuit_ui/component_symbols.h"
#include "circuit_ui/lab_editor.h"
#include "circuit_ui/lab_screen.h"
#include "gui_kit/gui_kit.h"

namespace kinora::test {

struct LabHarness {
    gui::Headless ui;
    lab::CircuitLabEditor lab = lab::new_circuit_lab();
    std::optional<std::uint64_t> box;  // the scene box the Lab edits, as the window's document holds it
    StudioTheme theme = StudioTheme::LiquidOchre;
    double dt = 1.0 / 60.0;
    // The newest request the screen made (Nothing until one is made); `take_action` clears it.
    lab::LabAction action = lab::LabAction::Nothing;
    const gui::FrameRecord* record = nullptr;

    explicit LabHarness(gui::Point display = {1320.0f, 820.0f}) : ui(display) { settle(); }

    gui::UpdateFn update() {
        return [this](gui::Context& ctx) {
            const lab::LabAction a = lab::circuit_lab_ui(lab, box, ctx, theme, dt);
            if (a != lab::LabAction::Nothing) action = a;
        };
    }
    lab::LabAction take_action() { return std::exchange(action, lab::LabAction::Nothing); }

    const gui::FrameRecord& run(gui::FrameInput in) {
        in.dt = static_cast<float>(dt);
        record = &ui.frame(update(), in);
        return *record;
    }
    const gui::FrameRecord& frame() { return run(ui.next_input()); }
    const gui::FrameRecord& settle() {
        for (int i = 0; i < 4; ++i) frame();
        return *record;
    }
    const gui::WidgetRecord* widget(const std::string& text) const { return record->widget(text); }
    // Clicks the first widget showing `text`, then lets the layout settle.
    void click(const std::string& text) {
        const gui::WidgetRecord* w = record->widget(text);
        ASSERT_NE(w, nullptr) << "no widget " << text;
        click_at(w->rect.center());
        frame();
    }
    void key(gui::Key key, gui::Modifiers mods = {}, std::string text = {}) {
        gui::FrameInput in = gui::with_key(ui.next_input(), key, mods);
        in.modifiers = mods;
        in.text = std::move(text);
        run(in);
    }

    // --- The canvas ---
    gui::Rect canvas_rect() const {
        const gui::WidgetRecord* w = record->widget(gui::WidgetKind::Canvas, "lab canvas");
        if (!w) {
            ADD_FAILURE() << "no Lab canvas in the last frame";
            return {};
        }
        return w->rect;
    }
    gui::Point at(double gx, double gy) const { return lab::grid_to_screen(lab, canvas_rect(), gx, gy); }
    void move(gui::Point p) { run(gui::with_pointer(ui.next_input(), p)); }
    void press(gui::Point p, gui::PointerButton b = gui::PointerButton::Primary) {
        run(gui::with_button(gui::with_pointer(ui.next_input(), p), b, true));
    }
    void release(gui::Point p, gui::PointerButton b = gui::PointerButton::Primary) {
        run(gui::with_button(gui::with_pointer(ui.next_input(), p), b, false));
    }
    void click_at(gui::Point p, gui::PointerButton b = gui::PointerButton::Primary) {
        move(p);
        press(p, b);
        release(p, b);
    }
    void drag(gui::Point from, gui::Point to, gui::PointerButton b = gui::PointerButton::Primary,
              int steps = 4) {
        move(from);
        press(from, b);
        for (int i = 1; i <= steps; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            move({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        release(to, b);
    }
    void click_grid(double gx, double gy, gui::PointerButton b = gui::PointerButton::Primary) {
        click_at(at(gx, gy), b);
    }
    // Arms a palette entry and puts it down at a grid point; returns the new component's id.
    std::uint64_t place(const std::string& palette_caption, int gx, int gy) {
        click(palette_caption);
        click_grid(gx, gy);
        frame();  // the property panel shows the new part from the next frame on
        EXPECT_TRUE(lab.selected_component.has_value()) << palette_caption << " at " << gx << ", " << gy;
        return lab.selected_component.value_or(0);
    }
    void wire(int ax, int ay, int bx, int by) {
        click("➖ Wire");
        drag(at(ax, ay), at(bx, by));
    }
};

}  // namespace kinora::test
