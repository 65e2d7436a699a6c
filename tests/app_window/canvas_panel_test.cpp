// The canvas's labels in the real program under a virtual X display: the springs show every force and element
// label whole and apart. The same frames laid out headless at the window's size say where each label box
// lies (and that no two overlap); the window's screenshot must show each label's text there.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "canvas/palette.h"
#include "classic_window.h"

namespace kinora {
namespace {

using test::kClassicSize;
using test::read_text;
using test::window_shot;

struct Label {
    gui::Rect box;
    gui::Rect text;
    std::string words;
    gui::Color colour;
};

// The preset's frames laid out headless at the window's size, after `steps` single steps (the Period key):
// the canvas's label boxes with their texts.
std::vector<Label> labels_of(const std::string& slug, int steps) {
    test::DesktopLayout headless(build_preset(find_preset(slug)));
    gui::Headless& ui = headless.ui;
    const std::unique_ptr<classic::ClassicApp>& app = headless.app;
    const gui::UpdateFn& update = headless.update;
    ui.settle(update, 8);
    for (int i = 0; i < steps; ++i) {
        ui.frame(update, gui::with_key(ui.next_input(), gui::Key::Period));
        ui.settle(update, 2);
    }
    const gui::FrameRecord& rec = ui.settle(update, 2);
    gui::Rect canvas;
    for (const gui::WidgetRecord& w : rec.widgets)
        if (w.kind == gui::WidgetKind::Canvas) canvas = w.rect;
    const gui::Color fill = canvas_palette(app->shell.theme).label_fill;
    std::vector<Label> out;
    for (size_t i = 0; i + 1 < rec.shapes.size(); ++i) {
        const gui::ShapeRecord& box = rec.shapes[i];
        const gui::ShapeRecord& text = rec.shapes[i + 1];
        if (box.kind != gui::ShapeKind::Rect || box.fill != fill || box.clip != canvas ||
            text.kind != gui::ShapeKind::Text)
            continue;
        out.push_back({box.rect, text.rect, text.text, text.fill});
    }
    return out;
}

// The share of the pixels of `area` that are more the text's colour than the box's fill under it (sampled in
// the box's padding left of the text): how much of the text shows there.
double ink_share(const test::Screenshot& shot, const Label& l) {
    const int bx = static_cast<int>(std::lround(l.box.left + 2.0f)),
              by = static_cast<int>(std::lround(l.box.center().y));
    if (bx < 0 || by < 0 || bx >= shot.width || by >= shot.height) return 0.0;
    const unsigned char* bg = shot.at(bx, by);
    const double d[3] = {double(l.colour.r) - bg[0], double(l.colour.g) - bg[1], double(l.colour.b) - bg[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd < 900.0) return 0.0;  // text and fill alike: nothing to tell
    int hits = 0, total = 0;
    for (int y = static_cast<int>(std::floor(l.text.top)); y < static_cast<int>(std::ceil(l.text.bottom));
         ++y) {
        for (int x = static_cast<int>(std::floor(l.text.left)); x < static_cast<int>(std::ceil(l.text.right));
             ++x) {
            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
            const unsigned char* p = shot.at(x, y);
            const double t = ((p[0] - bg[0]) * d[0] + (p[1] - bg[1]) * d[1] + (p[2] - bg[2]) * d[2]) / dd;
            ++total;
            hits += t > 0.5;
        }
    }
    return total ? static_cast<double>(hits) / total : 0.0;
}

bool overlap(const gui::Rect& a, const gui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The springs, two steps in (the spring forces are worked out then), the most crowded of the presets' labels
// (three springs and their bodies' weights in one column): laid out headless, no two label boxes overlap; in
// the window, each label's text shows in its box. One program start: the headless tests check every preset.
TEST(ClassicCanvasLabels, TheSpringsShowEveryLabelWholeAndApart) {
    constexpr int kSteps = 2;
    const std::string slug = "springs";
    const std::vector<Label> labels = labels_of(slug, kSteps);
    // The spring readings, weights and spring forces are all there, and no two boxes overlap.
    ASSERT_GE(labels.size(), 12u);
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(overlap(labels[i].box, labels[j].box))
                << "\"" << labels[i].words << "\" and \"" << labels[j].words << "\"";

    const std::string dir =
        testing::TempDir() + "classic_window/canvas_labels_" + slug + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string png = dir + "/" + slug + ".png";
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    test::ChildProcess child(test::start_classic(&display, dir, {.args = {"-p", slug}}));
    const auto id = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(id.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> origin = test::wait_for_origin(display, *id);
    ASSERT_TRUE(origin.has_value()) << "the window has no place on the screen";
    auto xdotool = [&](const std::string& args) { return test::xdotool(display, args); };
    std::optional<test::Screenshot> before = test::wait_for_shot(
        display, *id, png, test::kStateSeconds,
        [](const test::Screenshot& s) { return test::share_unlike(s, 0, 0, 0, 3) > 0.5; });
    ASSERT_TRUE(before.has_value()) << "the window was not painted\n" << read_text(dir + "/stderr.txt");
    // The pointer on the status line (the keyboard follows it; nothing on the canvas is hovered), then
    // each step waited for until the canvas shows it.
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(static_cast<int>(origin->x) + 700) + " " +
                        std::to_string(static_cast<int>(origin->y + kClassicSize.y) - 6)));
    // The shot to compare each step with: the window at rest under the moved pointer (two shots agree).
    before = test::settled_shot(display, *id, png);
    ASSERT_TRUE(before.has_value());
    for (int i = 0; i < kSteps; ++i) {
        ASSERT_TRUE(xdotool("key period"));
        bool stepped = false;
        for (int k = 0; k < test::polls(100) && !stepped; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::optional<test::Screenshot> now = window_shot(display, *id, png);
            stepped = now && now->rgb != before->rgb;
            if (stepped) before = now;
        }
        ASSERT_TRUE(stepped) << "step " << i + 1 << " did not show";
    }
    // Each label's text inside its box, in its colour: the window lays them out as the headless frame
    // did. Polled until the window has painted them all.
    std::vector<std::string> missing;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::optional<test::Screenshot> shot = window_shot(display, *id, png);
        missing.clear();
        if (!shot) {
            missing.push_back("(no shot of the window's size)");
        } else {
            // About a tenth of a text's rectangle is inked; none where the text is not.
            for (const Label& l : labels)
                if (ink_share(*shot, l) < 0.05) missing.push_back(l.words);
        }
        if (missing.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string list;
    for (const std::string& m : missing) list += " \"" + m + "\"";
    EXPECT_TRUE(missing.empty()) << "not shown where laid out:" << list << " (see " << png << ")\n"
                                 << read_text(dir + "/stderr.txt");
}

}  // namespace
}  // namespace kinora
