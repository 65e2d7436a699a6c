/*
 * Runs the classic app on headless GUI frames so that a test can act as the user and read back
 * what was drawn. The harness hands the app scripted services: dialogs answered from a queue,
 * update channels whose sending end the test holds, and a relaunch that only logs the path. The
 * pointer and keyboard helpers build an input, run it through classic_app_update and keep the
 * resulting record for later lookups. A frame must therefore have run before click, last or
 * canvas_rect is used.
 */
#pragma once

// A classic app on headless frames with scripted file dialogs and an update channel the test holds.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/classic_app.h"
#include "gui_kit/gui_kit.h"
#include "updater/update_channel.h"

namespace kinora::test {

// Answers each dialog with the next scripted answer (cancel when none is left) and keeps the requests.
class ScriptedDialogs : public FileDialogHost {
public:
    std::vector<FileDialogRequest> asked;
    std::deque<Result<std::optional<std::string>>> answers;

    Result<std::optional<std::string>> choose(const FileDialogRequest& request) override {
        asked.push_back(request);
        // An empty optional is a success without a path, which stands for a cancelled dialog; to
        // script a failure, a test pushes an error Result into answers itself.
        if (answers.empty()) return std::optional<std::string>();
        Result<std::optional<std::string>> a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
    void answer(std::string path) { answers.push_back(std::optional<std::string>(std::move(path))); }
    void cancel() { answers.push_back(std::optional<std::string>()); }
};

struct AppHarness {
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // The sending end of the newest update check the app started.
    std::shared_ptr<std::unique_ptr<Sender<UpdateMessage>>> check_sender =
        std::make_shared<std::unique_ptr<Sender<UpdateMessage>>>();
    // Counts update checks only; a download replaces the sender but leaves this number alone.
    std::shared_ptr<int> checks_started = std::make_shared<int>(0);
    std::shared_ptr<std::vector<std::string>> relaunched = std::make_shared<std::vector<std::string>>();
    gui::Headless ui{};
    std::unique_ptr<classic::ClassicApp> app;
    // Null until the first frame has run through one of the helpers below.
    const gui::FrameRecord* record = nullptr;

    explicit AppHarness(GuiStartRecord start = {}) {
        app = classic::new_classic_app(std::move(start), services());
    }
    explicit AppHarness(Scene scene, gui::Point window = {1320.0f, 820.0f}) : ui(window) {
        GuiStartRecord start;
        start.scene = std::move(scene);
        app = classic::new_classic_app(std::move(start), services());
    }

    classic::ClassicServices services() {
        classic::ClassicServices s;
        s.dialogs = dialogs;
        // The callbacks capture copies of the shared pointers rather than the harness, so they do
        // not depend on its address or lifetime.
        auto sender = check_sender;
        auto started = checks_started;
        s.start_check = [sender, started] {
            // Storing the new sender destroys the one from an earlier check; a test that resets
            // the slot plays the worker's end.
            auto [tx, rx] = make_channel<UpdateMessage>();
            *sender = std::make_unique<Sender<UpdateMessage>>(std::move(tx));
            ++*started;
            return std::move(rx);
        };
        // Downloads share the slot with checks, so once one starts, check_sender feeds the
        // download.
        s.start_download = [sender](UpdateInfo) {
            auto [tx, rx] = make_channel<UpdateMessage>();
            *sender = std::make_unique<Sender<UpdateMessage>>(std::move(tx));
            return std::move(rx);
        };
        auto log = relaunched;
        s.relaunch = [log](const std::string& path) {
            log->push_back(path);
            return ok_status();
        };
        return s;
    }

    gui::UpdateFn update() {
        // Captures this, so the function must not outlive the harness.
        return [this](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    }
    const gui::FrameRecord& frame(double dt = 1.0 / 60.0) {
        gui::FrameInput in = ui.next_input();
        // Replaces the dt of next_input, so a test can pose a slow frame: frame(0.2) hands the app
        // 0.2 s.
        in.dt = static_cast<float>(dt);
        record = &ui.frame(update(), in);
        return *record;
    }
    const gui::FrameRecord& settle() {
        record = &ui.settle(update(), 4);
        return *record;
    }
    const gui::FrameRecord& last() const { return *record; }
    // Clicks the first widget showing `text` in the last frame.
    void click(const std::string& text) {
        const gui::WidgetRecord* w = record->widget(text);
        // The assertion returns from click only; the calling test runs on with the old record.
        ASSERT_NE(w, nullptr) << "no widget " << text;
        record = &ui.click(update(), w->rect.center());
    }
    // --- Pointer on the canvas: each call runs one frame. ---
    // The canvas region of the last frame.
    gui::Rect canvas_rect() const {
        for (const gui::WidgetRecord& w : record->widgets)
            if (w.kind == gui::WidgetKind::Canvas) return w.rect;
        // ASSERT cannot be used in a function that returns a value, so this notes the failure and
        // goes on with an empty rectangle.
        ADD_FAILURE() << "no canvas in the last frame";
        return {};
    }
    // Where a world point shows on the canvas with the app's camera.
    gui::Point screen_of(Vec2 world) const { return world_to_screen(app->view.camera, canvas_rect(), world); }
    void move(gui::Point pos, gui::Modifiers mods = {}) {
        gui::FrameInput in = gui::with_pointer(ui.next_input(), pos);
        in.modifiers = mods;
        record = &ui.frame(update(), in);
    }
    void press(gui::Point pos, gui::PointerButton button = gui::PointerButton::Primary,
               gui::Modifiers mods = {}) {
        gui::FrameInput in = gui::with_button(gui::with_pointer(ui.next_input(), pos), button, true);
        in.modifiers = mods;
        record = &ui.frame(update(), in);
    }
    void release(gui::Point pos, gui::PointerButton button = gui::PointerButton::Primary,
                 gui::Modifiers mods = {}, bool double_click = false) {
        gui::FrameInput in =
            gui::with_button(gui::with_pointer(ui.next_input(), pos), button, false, double_click);
        in.modifiers = mods;
        record = &ui.frame(update(), in);
    }
    // Moves to `from`, presses, moves to `to` in `steps` frames and releases there.
    void drag(gui::Point from, gui::Point to, gui::PointerButton button = gui::PointerButton::Primary,
              int steps = 4) {
        move(from);
        press(from, button);
        for (int i = 1; i <= steps; ++i) {
            // With 4 steps from x 0 to 100 the moves go to 25, 50, 75 and 100, so the pointer is
            // already at the target when the button goes up.
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            move({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        release(to, button);
    }
    void drag_world(Vec2 from, Vec2 to, gui::PointerButton button = gui::PointerButton::Primary) {
        // Both points are converted before the first frame of the drag, so a camera that moves
        // meanwhile does not shift the target.
        drag(screen_of(from), screen_of(to), button);
    }
    void click_at(gui::Point pos, gui::PointerButton button = gui::PointerButton::Primary) {
        // Three frames, so the app sees the pointer arrive before the button goes down, and the
        // press apart from the release.
        move(pos);
        press(pos, button);
        release(pos, button);
    }
    void type(std::string text) {
        record = &ui.frame(update(), gui::with_text(ui.next_input(), std::move(text)));
    }
    void key(gui::Key key, gui::Modifiers mods = {}) {
        gui::FrameInput in = gui::with_key(ui.next_input(), key, mods);
        // The modifiers go on the key event and on the frame's own state, as if they were held for
        // the whole frame.
        in.modifiers = mods;
        record = &ui.frame(update(), in);
    }
};

}  // namespace kinora::test
