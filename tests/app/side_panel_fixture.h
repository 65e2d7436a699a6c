#pragma once

// The classic app on a display tall enough that the whole side panel shows, with helpers to read and use
// its rows as a person does: find a row by its label, double-click a field and type, click a button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "model/scene.h"

namespace kinora::test {

struct PanelHarness : AppHarness {
    explicit PanelHarness(Scene scene) : AppHarness(std::move(scene)) {
        ui = gui::Headless({1320.0f, 2400.0f});
        settle();
    }

    void select(std::optional<Selection> selection) {
        app->doc.selection = selection;
        settle();
    }

    // The first widget of `kind` drawn after the first widget showing `label` (a grid row's editor after
    // its label cell), or null.
    const gui::WidgetRecord* after(const std::string& label, gui::WidgetKind kind) const {
        const auto& widgets = last().widgets;
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            if (widgets[i].text != label) continue;
            for (std::size_t j = i + 1; j < widgets.size(); ++j)
                if (widgets[j].kind == kind) return &widgets[j];
            return nullptr;
        }
        return nullptr;
    }
    bool shows(const std::string& text) const { return last().widget(text) != nullptr; }
    std::vector<const gui::WidgetRecord*> buttons(const std::string& text) const {
        std::vector<const gui::WidgetRecord*> out;
        for (const gui::WidgetRecord* w : last().widgets_of(gui::WidgetKind::Button))
            if (w->text == text) out.push_back(w);
        return out;
    }

    // A pause longer than a double click lasts, so that the next click is a click of its own.
    void pause() {
        gui::FrameInput in = ui.next_input();
        in.dt = 0.5f;
        record = &ui.frame(update(), in);
        frame();
    }
    void click_on(const gui::WidgetRecord& w) {
        const gui::Point at = w.rect.center();
        pause();
        record = &ui.click(update(), at);
        settle();
    }
    // Double-clicks a drag field into its text mode and selects all of its text.
    void start_typing(const gui::WidgetRecord& w) {
        const gui::Point at = w.rect.center();
        pause();
        const gui::UpdateFn fn = update();
        ui.frame(fn, gui::with_pointer(ui.next_input(), at));
        ui.frame(fn, gui::with_button(ui.next_input(), gui::PointerButton::Primary, true));
        ui.frame(fn, gui::with_button(ui.next_input(), gui::PointerButton::Primary, false));
        ui.frame(fn, gui::with_button(ui.next_input(), gui::PointerButton::Primary, true, true));
        ui.frame(fn, gui::with_button(ui.next_input(), gui::PointerButton::Primary, false, true));
        record = &ui.frame(fn, gui::with_key(ui.next_input(), gui::Key::A, {.ctrl = true}));
    }
    // Double-clicks a drag field into its text mode, selects all, types `text` and presses Enter.
    void type_into(const gui::WidgetRecord& w, const std::string& text) {
        start_typing(w);
        ui.frame(update(), gui::with_text(ui.next_input(), text));
        ui.frame(update(), gui::with_key(ui.next_input(), gui::Key::Enter));
        settle();
    }
    // The same, typing one character a frame as a person does, and ending the edit with `end`.
    void type_keys_into(const gui::WidgetRecord& w, const std::string& text, gui::Key end = gui::Key::Enter) {
        start_typing(w);
        for (char c : text) ui.frame(update(), gui::with_text(ui.next_input(), std::string(1, c)));
        record = &ui.frame(update(), gui::with_key(ui.next_input(), end));
        settle();
    }
    // The editor of `kind` that shows `label` itself (a checkbox's or a slider's own text), else the first
    // one after it (a grid row's editor after its label cell).
    const gui::WidgetRecord* editor(const std::string& label, gui::WidgetKind kind) const {
        if (const gui::WidgetRecord* own = last().widget(kind, label)) return own;
        return after(label, kind);
    }
    // Types into the field of the row labelled `label` (a drag value, or a slider or text field when asked).
    void type_row(const std::string& label, const std::string& text,
                  gui::WidgetKind kind = gui::WidgetKind::DragValue) {
        const gui::WidgetRecord* w = editor(label, kind);
        ASSERT_NE(w, nullptr) << "no field after " << label;
        if (kind == gui::WidgetKind::Slider) {
            // A slider takes typing after a Ctrl+click.
            const gui::Point at = w->rect.center();
            pause();
            const gui::UpdateFn fn = update();
            gui::FrameInput in = gui::with_pointer(ui.next_input(), at);
            in.modifiers.ctrl = true;
            ui.frame(fn, in);
            in = gui::with_button(ui.next_input(), gui::PointerButton::Primary, true);
            in.modifiers.ctrl = true;
            ui.frame(fn, in);
            in = gui::with_button(ui.next_input(), gui::PointerButton::Primary, false);
            in.modifiers = {};
            ui.frame(fn, in);
            ui.frame(fn, gui::with_key(ui.next_input(), gui::Key::A, {.ctrl = true}));
            ui.frame(fn, gui::with_text(ui.next_input(), text));
            ui.frame(fn, gui::with_key(ui.next_input(), gui::Key::Enter));
            settle();
            return;
        }
        type_into(*w, text);
    }
    // Clicks the checkbox labelled `label`, or the one without text in the row labelled `label`.
    void toggle_row(const std::string& label) {
        const gui::WidgetRecord* w = editor(label, gui::WidgetKind::Checkbox);
        ASSERT_NE(w, nullptr) << "no checkbox for " << label;
        click_on(*w);
    }
    void press_button(const std::string& button_text) {
        const gui::WidgetRecord* w = last().widget(gui::WidgetKind::Button, button_text);
        ASSERT_NE(w, nullptr) << "no button " << button_text;
        click_on(*w);
    }
};

}  // namespace kinora::test
