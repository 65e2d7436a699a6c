// The classic GUI as a person starts and uses it: the program with --classic-gui on a virtual X display,
// its window found by its exact title, its sizes and class, a screenshot of the painted toolbar, panels
// and canvas, a real Space key press that starts the simulation, the light theme, --play, and the error
// without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classic_window.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "webview/x_display.h"

namespace kinora {
namespace {

using test::kClassicTitle;
using test::read_text;

std::string test_dir(const std::string& name) { return test::test_dir("classic_window", name); }

// The share of pixels of the canvas area (right of the tool column, between the toolbar and the status
// bar, left of the side panel) that differ between two shots by more than a little.
double canvas_change(const test::Screenshot& a, const test::Screenshot& b) {
    return test::change_in(a, b, {120.0f, 140.0f, 960.0f, 760.0f}, 30, 2);
}

// Polls until the window shows more than its clear colour (the first frame can be slow under load) and
// two shots in a row agree (the first frames still measure the toolbar's height).
std::optional<test::Screenshot> painted_shot(const test::VirtualDisplay& display, unsigned long window,
                                             const std::string& png, bool settled = true) {
    std::optional<test::Screenshot> shot, previous;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    while (std::chrono::steady_clock::now() < end) {
        shot = test::screenshot_window(display, window, png);
        if (shot && shot->width > 0) {
            const unsigned char* middle = shot->at(shot->width / 2, shot->height / 2);
            const unsigned char* top = shot->at(20, 10);
            const bool painted = middle[0] != top[0] || middle[1] != top[1] || middle[2] != top[2];
            if (painted && !settled) break;
            if (painted && previous && previous->width == shot->width &&
                canvas_change(*previous, *shot) < 0.002)
                break;
            if (painted) previous = shot;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shot;
}

TEST(ClassicWindow, OpensPaintedAndSpaceStartsTheSimulation) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("atwood");
    test::ChildProcess child(test::start_classic(&display, dir, {.args = {"-p", "atwood"}}));

    const auto window = display.wait_for_window(kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << "no window titled exactly " << kClassicTitle << "\n"
                                    << read_text(dir + "/stderr.txt");
    const test::VirtualDisplay::WindowFacts facts = display.facts(*window);
    EXPECT_EQ(facts.min_width, 880);
    EXPECT_EQ(facts.min_height, 560);
    EXPECT_EQ(facts.res_class, "kinora-physics");
    EXPECT_FALSE(facts.icon_sizes.empty());

    const std::optional<test::Screenshot> before = painted_shot(display, *window, dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->width, 1320);
    EXPECT_EQ(before->height, 820);
    // Liquid Ochre: the canvas background (11, 7, 10) fills most of the canvas; the panels are (20, 12, 16);
    // the toolbar's green Play button (22, 163, 74) is there.
    const unsigned char* canvas = before->at(300, 250);
    EXPECT_LT(canvas[0] + canvas[1] + canvas[2], 3 * 40);
    const unsigned char* side = before->at(1200, 500);
    EXPECT_NEAR(side[0], 20, 6);
    EXPECT_NEAR(side[1], 12, 6);
    int green = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 600; x < 900; ++x) green += before->at(x, y)[1] > 140 && before->at(x, y)[0] < 60;
    EXPECT_GT(green, 100) << "no Play button in the toolbar";
    EXPECT_GT(test::share_unlike(*before, 11, 7, 10, 12), 0.08) << "nothing drawn over the canvas";

    // Nothing moves while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::optional<test::Screenshot> still =
        test::screenshot_window(display, *window, dir + "/still.png");
    ASSERT_TRUE(still.has_value());
    EXPECT_LT(canvas_change(*before, *still), 0.002);

    // A real key press (XTEST): a click into the canvas gives the window the keyboard, Space plays. The
    // scene moves from then on: shots until one shows it, however slowly the frames come.
    ASSERT_TRUE(test::xdotool(display, "mousemove 700 700 click 1 sleep 0.3 key space"));
    const std::optional<test::Screenshot> after =
        test::shot_until(display, *window, dir + "/after.png",
                         [&](const test::Screenshot& s) { return canvas_change(*before, s) > 0.003; });
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(canvas_change(*before, *after), 0.003) << "the canvas did not change after Space";

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

TEST(ClassicWindow, PaperLightPaintsALightCanvasAndPlayMovesWithoutAKey) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("light");
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {"-p", "atwood", "--theme", "paper-light", "--play"}}));
    const auto window = display.wait_for_window(kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<test::Screenshot> first = painted_shot(display, *window, dir + "/first.png", false);
    ASSERT_TRUE(first.has_value());
    // Paper Light's canvas background is (248, 250, 252).
    const unsigned char* canvas = first->at(300, 250);
    EXPECT_GT(canvas[0], 230);
    EXPECT_GT(canvas[1], 230);
    EXPECT_GT(canvas[2], 230);
    const std::optional<test::Screenshot> later =
        test::shot_until(display, *window, dir + "/later.png",
                         [&](const test::Screenshot& s) { return canvas_change(*first, s) > 0.003; });
    ASSERT_TRUE(later.has_value());
    EXPECT_GT(canvas_change(*first, *later), 0.003) << "--play did not move the scene";
    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
}

// The Atwood machine's box deleted in the headless twin, as delete_the_box does in the window.
void delete_box_in(test::HeadlessLayout& twin) {
    for (const Body& b : twin.app->doc.scene.bodies)
        if (!b.is_static && std::holds_alternative<BoxShape>(b.shape) && !twin.app->doc.selection)
            twin.app->doc.selection = Selection{SelectionKind::Body, b.id};
    twin.ui.frame(twin.update(), gui::with_key(twin.ui.next_input(), gui::Key::Delete));
}

// Where a person clicks for the close question, from the same frames laid out headless: a body of the
// Atwood machine on the canvas, and the question's three buttons once that body is deleted and the window
// asked to close.
struct CloseQuestionLayout {
    gui::Point body{};
    gui::Rect save{}, discard{}, cancel{};
    std::size_t bodies_left = 0;
};

// The question's three buttons in the last frame of the headless twin.
void question_buttons(test::HeadlessLayout& twin, gui::Rect& save, gui::Rect& discard, gui::Rect& cancel) {
    for (const gui::WidgetRecord* w : twin.settle().widgets_of(gui::WidgetKind::Button)) {
        if (w->id.find("Unsaved Changes") == std::string::npos) continue;
        if (w->text == "Save") save = w->rect;
        if (w->text == "Discard") discard = w->rect;
        if (w->text == "Cancel") cancel = w->rect;
    }
}

CloseQuestionLayout close_question_layout() {
    test::HeadlessLayout twin("atwood");
    CloseQuestionLayout l;
    const gui::FrameRecord& laid = twin.settle();
    gui::Rect canvas{};
    for (const gui::WidgetRecord* w : laid.widgets_of(gui::WidgetKind::Canvas)) canvas = w->rect;
    const Body* target = nullptr;
    for (const Body& b : twin.app->doc.scene.bodies)
        if (!target && !b.is_static && std::holds_alternative<BoxShape>(b.shape)) target = &b;
    if (!target) {
        ADD_FAILURE() << "no box to delete in the Atwood machine";
        return l;
    }
    l.body = world_to_screen(twin.app->view.camera, canvas, target->pos);
    twin.app->doc.selection = Selection{SelectionKind::Body, target->id};
    twin.ui.frame(twin.update(), gui::with_key(twin.ui.next_input(), gui::Key::Delete));
    l.bodies_left = twin.app->doc.scene.bodies.size();
    gui::FrameInput close = twin.ui.next_input();
    close.close_requested = true;
    twin.ui.frame(twin.update(), close);
    question_buttons(twin, l.save, l.discard, l.cancel);
    EXPECT_GT(l.save.width(), 0.0f) << "no close question in the headless layout";
    return l;
}

// The share of the pixels of `r` within 12 of the colour.
double share_of(const test::Screenshot& s, const gui::Rect& r, int red, int green, int blue) {
    const int n = test::count_in(s, r, red, green, blue, 12);
    return n / std::max(1.0f, r.width() * r.height());
}

// A body deleted with real input (a click selects it, Delete removes it), the pointer then taken off the
// canvas so that it hovers over none of the question's buttons.
void delete_the_box(test::ClassicWindow& w, const CloseQuestionLayout& l) {
    const std::optional<test::Screenshot> before =
        test::settled_shot(w.display, w.window, w.dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, l.body));
    ASSERT_TRUE(test::xdotool(w.display, "key Delete"));
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, {1250.0f, 700.0f})));
    const gui::Rect at{l.body.x - 6.0f, l.body.y - 6.0f, l.body.x + 6.0f, l.body.y + 6.0f};
    const std::optional<test::Screenshot> gone =
        test::shot_until(w.display, w.window, w.dir + "/gone.png",
                         [&](const test::Screenshot& s) { return test::change_in(*before, s, at) > 0.5; });
    ASSERT_TRUE(gone && test::change_in(*before, *gone, at) > 0.5) << "the box is still drawn";
}

// A click on one of the question's buttons; the pointer then leaves it, so that the button does not look
// hovered when the question comes again.
void answer(test::ClassicWindow& w, const gui::Rect& button) {
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, button.center()) + " click 1"));
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, {1250.0f, 700.0f})));
}

// Asks the window to close as the window manager does, then waits for the question: its green Save button
// at `save`.
void ask_to_close_at(test::ClassicWindow& w, const gui::Rect& save) {
    ASSERT_TRUE(w.display.request_close(w.window));
    const std::optional<test::Screenshot> asked =
        test::shot_until(w.display, w.window, w.dir + "/asked.png",
                         [&](const test::Screenshot& s) { return share_of(s, save, 22, 163, 74) > 0.3; });
    ASSERT_TRUE(asked && share_of(*asked, save, 22, 163, 74) > 0.3) << "no question after the close request\n"
                                                                    << w.errors();
}

// The same for the close question over the Atwood machine with its box deleted.
void ask_to_close(test::ClassicWindow& w, const CloseQuestionLayout& l) { ask_to_close_at(w, l.save); }

// The title bar's × (as the window manager sends it) with an edit no save wrote: Cancel keeps the window,
// a failed Save keeps it with the error in the status bar, Discard closes it; in a second run Save writes
// the file and closes.
TEST(ClassicWindow, ClosingWithUnsavedChangesAsksSaveDiscardOrCancel) {
    const CloseQuestionLayout l = close_question_layout();
    ASSERT_GT(l.save.width(), 0.0f);
    const auto strip = [](const test::Screenshot& s) {
        return gui::Rect{0.0f, s.height - 26.0f, 900.0f, s.height - 1.0f};
    };
    {
        test::ClassicWindow w;
        const std::string nowhere =
            testing::TempDir() + "no_such_folder_" + std::to_string(getpid()) + "/x.kinx";
        ASSERT_TRUE(
            w.start("classic_window", "close_unsaved", {.args = {"-p", "atwood"}, .dialog_answer = nowhere}))
            << w.errors();
        delete_the_box(w, l);
        ask_to_close(w, l);
        answer(w, l.cancel);
        const std::optional<test::Screenshot> kept = test::shot_until(
            w.display, w.window, w.dir + "/kept.png",
            [&](const test::Screenshot& s) { return share_of(s, l.save, 22, 163, 74) < 0.05; });
        ASSERT_TRUE(kept.has_value());
        EXPECT_LT(share_of(*kept, l.save, 22, 163, 74), 0.05) << "the question stayed after Cancel";
        // Still open: the next close asks again.
        ask_to_close(w, l);
        // Save: the dialog answers a folder that does not exist; the error shows in the status bar's
        // amber and the window stays.
        const int amber_before = test::count_in(*kept, strip(*kept), 245, 158, 11, 40);
        answer(w, l.save);
        const std::optional<test::Screenshot> failed =
            test::shot_until(w.display, w.window, w.dir + "/failed.png", [&](const test::Screenshot& s) {
                return share_of(s, l.save, 22, 163, 74) < 0.05 &&
                       test::count_in(s, strip(s), 245, 158, 11, 40) > amber_before + 30;
            });
        ASSERT_TRUE(failed.has_value());
        EXPECT_GT(test::count_in(*failed, strip(*failed), 245, 158, 11, 40), amber_before + 30)
            << "no error in the status bar";
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        ask_to_close(w, l);
        answer(w, l.discard);
        EXPECT_EQ(w.child->wait_exit(test::kExitSeconds), 0) << w.errors();
    }
    {
        test::ClassicWindow w;
        const std::string dir = test_dir("close_saved");
        const std::string saved = dir + "/kept.kinx";
        ASSERT_TRUE(
            w.start("classic_window", "close_saving", {.args = {"-p", "atwood"}, .dialog_answer = saved}))
            << w.errors();
        delete_the_box(w, l);
        ask_to_close(w, l);
        answer(w, l.save);
        EXPECT_EQ(w.child->wait_exit(test::kExitSeconds), 0) << w.errors();
        const nlohmann::json file = nlohmann::json::parse(read_text(saved));
        EXPECT_EQ(file.at("scene").at("bodies").size(), l.bodies_left);
    }
}

// Where the preset box and the springs entry of its list are, and the buttons of the question that the
// entry brings up over the Atwood machine with its box deleted.
struct PresetQuestionLayout {
    gui::Rect box{}, entry{};
    gui::Rect save{}, discard{}, cancel{};
};

PresetQuestionLayout preset_question_layout(const CloseQuestionLayout& close) {
    test::HeadlessLayout twin("atwood");
    PresetQuestionLayout l;
    delete_box_in(twin);
    EXPECT_EQ(twin.app->doc.scene.bodies.size(), close.bodies_left);
    l.box = twin.rect(gui::WidgetKind::ComboBox, "Atwood Machine");
    twin.ui.click(twin.update(), l.box.center());
    l.entry = twin.rect(gui::WidgetKind::Selectable, std::string(preset_title(find_preset("springs"))));
    twin.ui.click(twin.update(), l.entry.center());
    question_buttons(twin, l.save, l.discard, l.cancel);
    EXPECT_GT(l.save.width(), 0.0f) << "no question before the preset in the headless layout";
    return l;
}

// A shot of the window once the question's green Save button shows at `save`; none when it never does.
std::optional<test::Screenshot> question_shown(test::ClassicWindow& w, const gui::Rect& save,
                                               const std::string& name) {
    return test::shot_until(w.display, w.window, w.dir + "/" + name + ".png",
                            [&](const test::Screenshot& s) { return share_of(s, save, 22, 163, 74) > 0.3; });
}
// A shot once the question has gone from `save`.
std::optional<test::Screenshot> question_gone(test::ClassicWindow& w, const gui::Rect& save,
                                              const std::string& name) {
    return test::shot_until(w.display, w.window, w.dir + "/" + name + ".png",
                            [&](const test::Screenshot& s) { return share_of(s, save, 22, 163, 74) < 0.05; });
}

// A preset chosen over an edit no save wrote asks first. Delete and Space pressed while it asks change
// nothing; Cancel keeps the scene as it was. Closing then asks again, and Save writes the scene as it was
// edited: the box gone, nothing moved.
TEST(ClassicWindow, APresetOverUnsavedWorkAsksFirstAndKeysBehindTheQuestionChangeNothing) {
    const CloseQuestionLayout l = close_question_layout();
    const PresetQuestionLayout p = preset_question_layout(l);
    ASSERT_GT(p.save.width(), 0.0f);
    test::ClassicWindow w;
    const std::string saved = test_dir("preset_over_work_saved") + "/kept.kinx";
    ASSERT_TRUE(
        w.start("classic_window", "preset_over_work", {.args = {"-p", "atwood"}, .dialog_answer = saved}))
        << w.errors();
    delete_the_box(w, l);
    const std::optional<test::Screenshot> edited =
        test::settled_shot(w.display, w.window, w.dir + "/edited.png");
    ASSERT_TRUE(edited.has_value());
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, p.box.center()) + " click 1"));
    const gui::Rect shown{p.box.left, p.box.bottom + 2.0f, p.box.right, p.entry.bottom};
    const std::optional<test::Screenshot> list =
        test::shot_until(w.display, w.window, w.dir + "/list.png",
                         [&](const test::Screenshot& s) { return test::change_in(*edited, s, shown) > 0.3; });
    ASSERT_TRUE(list && test::change_in(*edited, *list, shown) > 0.3) << "the preset list did not open";
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, p.entry.center()) + " click 1"));
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, {1250.0f, 700.0f})));
    const std::optional<test::Screenshot> asked = question_shown(w, p.save, "preset_asked");
    ASSERT_TRUE(asked && share_of(*asked, p.save, 22, 163, 74) > 0.3) << "no question before the preset\n"
                                                                      << w.errors();
    // Behind the question: the selection's Delete, the play key.
    ASSERT_TRUE(test::xdotool(w.display, "key Delete space"));
    answer(w, p.cancel);
    const std::optional<test::Screenshot> kept = question_gone(w, p.save, "kept");
    ASSERT_TRUE(kept.has_value());
    EXPECT_LT(canvas_change(*edited, *kept), 0.002) << "the scene changed behind the question or on Cancel";
    ask_to_close(w, l);
    answer(w, l.save);
    EXPECT_EQ(w.child->wait_exit(test::kExitSeconds), 0) << w.errors();
    const nlohmann::json file = nlohmann::json::parse(read_text(saved));
    const nlohmann::json& bodies = file.at("scene").at("bodies");
    EXPECT_EQ(bodies.size(), l.bodies_left) << "a body deleted behind the question";
    const Scene atwood = build_preset(find_preset("atwood"));
    for (const nlohmann::json& b : bodies) {
        for (const Body& original : atwood.bodies) {
            if (b.at("id").get<std::uint64_t>() != original.id) continue;
            EXPECT_EQ(b.at("pos").at("x").get<double>(), original.pos.x) << original.label << " moved";
            EXPECT_EQ(b.at("pos").at("y").get<double>(), original.pos.y) << original.label << " moved";
        }
    }
}

// Ctrl+O over an edit no save wrote asks before the open dialog; Discard opens the file, which then holds
// nothing unsaved: the window closes at once and the file stays as it was.
TEST(ClassicWindow, AnOpenOverUnsavedWorkAsksFirst) {
    const CloseQuestionLayout l = close_question_layout();
    test::HeadlessLayout twin("atwood");
    delete_box_in(twin);
    twin.ui.frame(twin.update(), gui::with_key(twin.ui.next_input(), gui::Key::O, {.ctrl = true}));
    gui::Rect save{}, discard{}, cancel{};
    question_buttons(twin, save, discard, cancel);
    ASSERT_GT(save.width(), 0.0f) << "no question before Open in the headless layout";

    const std::string dir = test_dir("open_over_work_file");
    const std::string file = dir + "/springs.kinx";
    const std::string text = write_preset_file(build_preset(find_preset("springs"))).value();
    std::ofstream(file) << text;
    test::ClassicWindow w;
    ASSERT_TRUE(
        w.start("classic_window", "open_over_work", {.args = {"-p", "atwood"}, .dialog_answer = file}))
        << w.errors();
    delete_the_box(w, l);
    const std::optional<test::Screenshot> edited =
        test::settled_shot(w.display, w.window, w.dir + "/edited.png");
    ASSERT_TRUE(edited.has_value());
    ASSERT_TRUE(test::xdotool(w.display, "key ctrl+o"));
    const std::optional<test::Screenshot> asked = question_shown(w, save, "asked");
    ASSERT_TRUE(asked && share_of(*asked, save, 22, 163, 74) > 0.3) << "no question before Open\n"
                                                                    << w.errors();
    EXPECT_LT(canvas_change(*edited, *asked), 0.2) << "opened before the answer";
    answer(w, discard);
    const std::optional<test::Screenshot> opened =
        test::shot_until(w.display, w.window, w.dir + "/opened.png", [&](const test::Screenshot& s) {
            return share_of(s, save, 22, 163, 74) < 0.05 && canvas_change(*edited, s) > 0.02;
        });
    ASSERT_TRUE(opened.has_value());
    EXPECT_GT(canvas_change(*edited, *opened), 0.02) << "the canvas still shows the edited Atwood machine";
    EXPECT_EQ(w.close(), 0) << "the opened file held something unsaved\n" << w.errors();
    EXPECT_EQ(read_text(file), text);
}

// An edit in the Circuit Lab (its schematic's name) that no import took into the scene: closing asks,
// Cancel keeps the window, and Discard closes it.
TEST(ClassicWindow, ALabEditNotImportedAsksBeforeClosing) {
    test::HeadlessLayout twin("atwood");
    const gui::Rect tab = twin.rect(gui::WidgetKind::Selectable, "⚡ Circuit Lab");
    twin.ui.click(twin.update(), tab.center());
    twin.settle();
    const gui::WidgetRecord* name = nullptr;
    for (const gui::WidgetRecord* f : twin.settle().widgets_of(gui::WidgetKind::TextField))
        if (f->id.find("schematic name") != std::string::npos) name = f;
    ASSERT_NE(name, nullptr) << "no name field in the Lab";
    const gui::Rect field = name->rect;
    twin.app->lab.schematic.name += "x";
    twin.app->lab.edited = true;
    gui::FrameInput close = twin.ui.next_input();
    close.close_requested = true;
    twin.ui.frame(twin.update(), close);
    gui::Rect save{}, discard{}, cancel{};
    question_buttons(twin, save, discard, cancel);
    ASSERT_GT(save.width(), 0.0f) << "no question in the headless layout";

    test::ClassicWindow w;
    ASSERT_TRUE(w.start("classic_window", "lab_edit", {.args = {"-p", "atwood"}})) << w.errors();
    const std::optional<test::Screenshot> first =
        test::settled_shot(w.display, w.window, w.dir + "/first.png");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(test::xdotool(w.display, test::move_to(w.origin, tab.center()) + " click 1"));
    const std::optional<test::Screenshot> lab =
        test::shot_until(w.display, w.window, w.dir + "/lab.png",
                         [&](const test::Screenshot& s) { return test::change_in(*first, s, field) > 0.3; });
    ASSERT_TRUE(lab.has_value()) << "the Lab did not show";
    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, field.center()));
    ASSERT_TRUE(test::xdotool(w.display, "key End type x"));
    ASSERT_TRUE(test::xdotool(w.display, "key Return"));
    ask_to_close_at(w, save);
    answer(w, cancel);
    ASSERT_TRUE(question_gone(w, save, "kept").has_value());
    EXPECT_TRUE(w.child->running());
    ask_to_close_at(w, save);
    answer(w, discard);
    EXPECT_EQ(w.child->wait_exit(test::kExitSeconds), 0) << w.errors();
}

// A termination signal with unsaved work ends the window at once, without a question, by that signal, and
// no file is written. The program is started as from a terminal's foreground: a program started in the
// background inherits SIGINT ignored (and one under nohup SIGHUP), which it rightly keeps.
TEST(ClassicWindow, ATerminationSignalEndsItAtOnceWithUnsavedWork) {
    const CloseQuestionLayout l = close_question_layout();
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        test::ClassicWindow w;
        const std::string never = test_dir(std::string("signal_never_") + std::to_string(sig)) + "/x.kinx";
        const auto foreground = [] {
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
            return true;
        };
        ASSERT_TRUE(w.start("classic_window", "signal_" + std::to_string(sig),
                            {.args = {"-p", "atwood"}, .dialog_answer = never, .in_child = foreground}))
            << w.errors();
        delete_the_box(w, l);
        // It ends by the signal, with no answer to wait for: a window that asked would run on until the
        // deadline. The end itself comes within tens of milliseconds on an idle machine; with every core
        // busy the system takes up to a second or two to tear a process with its drawing threads down.
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(w.pid, sig), 0);
        const int status = w.child->wait_exit(test::kExitSeconds);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        RecordProperty(std::string("seconds_to_end_after_") + strsignal(sig), std::to_string(took));
        EXPECT_EQ(status, -1) << "not ended by the signal " << took << " s after it\n" << w.errors();
        EXPECT_FALSE(std::filesystem::exists(never));
    }
}

TEST(ClassicWindow, WithoutADisplayItIsAGuiErrorAndStatusOne) {
    const std::string dir = test_dir("no_display");
    test::ChildProcess child(test::start_classic(nullptr, dir, {}));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 1);
    const std::string err = read_text(dir + "/stderr.txt");
    EXPECT_EQ(err.rfind("error: GUI error: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace kinora
