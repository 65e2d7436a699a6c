// The classic window's toolbar and status bar used as a person uses them, in the real program under Xvfb
// with real input (XTEST): the preset box opens its list and a click on an entry loads that preset, the
// theme button repaints the canvas in the next theme, and Ctrl+S saves the scene now shown and says so in
// amber in the status bar, a message that goes away on time with no further input. Where to click comes
// from the same layout drawn headless at the window's size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "classic_window.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

using test::at;
using test::change_in;
using test::count_in;
using test::kClassicSize;
using test::read_text;
using test::shot_until;
using test::xdotool;

// The status line's left part, where a message shows in amber (245, 158, 11).
constexpr gui::Rect kStatus{0.0f, kClassicSize.y - 30.0f, 700.0f, kClassicSize.y};
int amber(const test::Screenshot& s) { return count_in(s, kStatus, 245, 158, 11, 30); }

// The window started with atwood, the save dialog answered with `save_answer`.
bool start(test::ClassicWindow& w, const std::string& name, const std::string& save_answer) {
    return w.start("classic_toolbar_window", name, {.args = {"-p", "atwood"}, .dialog_answer = save_answer});
}

TEST(ClassicToolbarWindow, PresetMenuThemeButtonAndSaveByMouseAndKeyboard) {
    test::ClassicWindow w;
    // The test build answers the save dialog with this path.
    const std::string saved = test::test_dir("classic_toolbar_window", "toolbar_saved") + "/chosen.kinx";
    ASSERT_TRUE(start(w, "toolbar", saved)) << w.errors();
    test::HeadlessLayout layout;
    const gui::Rect box = layout.rect(gui::WidgetKind::ComboBox, "Atwood Machine");
    const gui::Rect canvas{80.0f, box.bottom + 60.0f, 980.0f, 700.0f};
    // Liquid Ochre's canvas (11, 7, 10) fills most of the canvas once the window is painted.
    const auto ochre = [&](const test::Screenshot& s) {
        return count_in(s, canvas, 11, 7, 10, 4) > canvas.width() * canvas.height() * 0.4f;
    };
    const std::optional<test::Screenshot> first =
        shot_until(w.display, w.window, w.dir + "/first.png", ochre);
    ASSERT_TRUE(first && ochre(*first)) << w.errors();

    // The preset box opens its list over the canvas; the springs preset is one entry of it.
    const std::string springs(preset_title(find_preset("springs")));
    layout.ui.click(layout.update(), box.center());
    const gui::Rect entry = layout.rect(gui::WidgetKind::Selectable, springs);
    ASSERT_GT(entry.width(), 0.0f);
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, box.center()) + " click 1"));
    const gui::Rect list{box.left, box.bottom + 2.0f, box.right, entry.bottom};
    const std::optional<test::Screenshot> open =
        shot_until(w.display, w.window, w.dir + "/list.png",
                   [&](const test::Screenshot& s) { return change_in(*first, s, list) > 0.3; });
    ASSERT_TRUE(open.has_value());
    EXPECT_GT(change_in(*first, *open, list), 0.3) << "the preset list did not open";

    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, entry.center()) + " click 1"));
    const std::optional<test::Screenshot> loaded =
        shot_until(w.display, w.window, w.dir + "/springs.png", [&](const test::Screenshot& s) {
            return change_in(*first, s, list) < 0.3 && change_in(*first, s, canvas) > 0.02;
        });
    ASSERT_TRUE(loaded.has_value());
    EXPECT_GT(change_in(*first, *loaded, canvas), 0.02) << "the canvas still shows the old scene";

    // The theme button: Liquid Ochre → Slate Dark, whose canvas is (13, 18, 26).
    const gui::Rect theme = layout.rect(gui::WidgetKind::Button, "Liquid Ochre");
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, theme.center()) + " click 1"));
    const auto slate = [&](const test::Screenshot& s) {
        return count_in(s, canvas, 13, 18, 26, 4) > canvas.width() * canvas.height() * 0.4f;
    };
    const std::optional<test::Screenshot> themed =
        shot_until(w.display, w.window, w.dir + "/slate.png", slate);
    ASSERT_TRUE(themed.has_value());
    EXPECT_TRUE(slate(*themed)) << "the canvas is not in Slate Dark";
    EXPECT_LT(amber(*themed), 10);

    // Ctrl+S writes the scene now shown, and the status bar says so in amber. The file is what the message
    // reports, and it stays; the message is seen with the window held for each shot.
    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, canvas.center()));
    ASSERT_TRUE(xdotool(w.display, "key ctrl+s"));
    const std::optional<test::Screenshot> said =
        test::held_shot_until(w.display, w.window, w.pid, w.dir + "/saved.png",
                              [&](const test::Screenshot& s) { return amber(s) > 40; });
    ASSERT_TRUE(said.has_value());
    EXPECT_GT(amber(*said), 40) << "no amber status message";
    std::optional<Scene> back;
    test::wait_until(test::kStateSeconds, [&] {
        Result<Scene> read = read_preset_file(read_text(saved));
        if (read.ok()) back = std::move(read.value());
        return back.has_value();
    });
    ASSERT_TRUE(back.has_value()) << w.errors();
    EXPECT_EQ(back->name, springs);

    EXPECT_EQ(w.close(), 0) << w.errors();
}

// Paused, the window sleeps until input comes; the amber message of a Ctrl+S still goes away once its
// 4.2 s are up, with no key or pointer touched after the save.
TEST(ClassicToolbarWindow, TheStatusMessageGoesAwayOnTimeWithoutInput) {
    test::ClassicWindow w;
    const std::string saved = test::test_dir("classic_toolbar_window", "status_saved") + "/saved.kinx";
    ASSERT_TRUE(start(w, "status", saved)) << w.errors();
    const gui::Rect canvas{80.0f, 120.0f, 980.0f, 700.0f};
    const std::optional<test::Screenshot> first =
        shot_until(w.display, w.window, w.dir + "/first.png", [&](const test::Screenshot& s) {
            return count_in(s, canvas, 11, 7, 10, 4) > canvas.width() * canvas.height() * 0.4f;
        });
    ASSERT_TRUE(first.has_value()) << w.errors();
    EXPECT_LT(amber(*first), 10);

    // A click on the canvas gives the window the keyboard; then Ctrl+S, and hands off.
    using clock = std::chrono::steady_clock;
    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, {500.0f, 200.0f}));
    const auto pressed = clock::now();
    ASSERT_TRUE(xdotool(w.display, "key ctrl+s"));
    const std::optional<test::Screenshot> said =
        test::held_shot_until(w.display, w.window, w.pid, w.dir + "/said.png",
                              [&](const test::Screenshot& s) { return amber(s) > 40; });
    const auto shown = clock::now();
    ASSERT_TRUE(said && amber(*said) > 40) << "no amber status message\n" << w.errors();
    const std::optional<test::Screenshot> gone = shot_until(
        w.display, w.window, w.dir + "/gone.png", [&](const test::Screenshot& s) { return amber(s) < 10; });
    const auto ended = clock::now();
    const double seconds = std::chrono::duration<double>(ended - shown).count();
    ASSERT_TRUE(gone.has_value());
    EXPECT_LT(amber(*gone), 10) << "the message still shows " << seconds << " s after it was seen";
    // The message lives 4.2 s from the save, which comes after the key press: never gone sooner than that
    // after the press, and gone without input. Its 4.2 s are of frame time capped at 0.05 s a frame, so on
    // a loaded machine, whose frames after the save take longer, they last longer: the upper bound is
    // loose, there to tell "on time" from "only after a long while".
    EXPECT_GT(std::chrono::duration<double>(ended - pressed).count(), 4.0);
    EXPECT_LT(seconds, 60.0);

    EXPECT_EQ(w.close(), 0) << w.errors();
}

}  // namespace
}  // namespace kinora
