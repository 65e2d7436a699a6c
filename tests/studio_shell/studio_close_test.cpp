// Closing the studio window as a person does, with real input on a virtual display: unsaved changes are
// offered a save (Save / Discard / Cancel), a save that fails keeps the window open with its error, and a
// scene with nothing unsaved closes at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/window_deadlines.h"
#include "webview/x_display.h"

namespace kinora {
namespace {

using Json = nlohmann::json;

constexpr const char* kTitle = "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio";

// What the boot probe reads from the page every 250 ms: the HUD, the toast, whether the close question is
// shown, and where its buttons and the top bar's Save button are.
constexpr const char* kPageFacts =
    "JSON.stringify((() => {"
    "  const el = (id) => document.getElementById(id);"
    "  const at = (id) => { const r = el(id).getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
    "r.height / 2]; };"
    "  return { hud: el('hud-stats').textContent, toast: el('status-toast').textContent,"
    "    toast_shown: !el('status-toast').classList.contains('hidden'),"
    "    asking: !el('close-modal').classList.contains('hidden'),"
    "    save: at('close-save'), discard: at('close-discard'), cancel: at('close-cancel'),"
    "    top_save: at('btn-save') };"
    "})())";

// A point of the viewport well away from the panels around it.
constexpr int kCanvasX = 700;
constexpr int kCanvasY = 520;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_until(double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class Studio {
public:
    // The studio on `display`; every file dialog answers `dialog_answer`.
    Studio(const test::VirtualDisplay& display, const std::string& dir, const std::string& dialog_answer)
        : display_(display), dir_(dir), probe_(dir + "/probe.txt"), err_(dir + "/stderr.txt") {
        pid_ = fork();
        if (pid_ == 0) {
            test::set_quiet_desktop_environment(display);
            setenv("KINORA_WEBVIEW_PROBE", probe_.c_str(), 1);
            setenv("KINORA_WEBVIEW_PROBE_EVAL", kPageFacts, 1);
            setenv("KINORA_TEST_DIALOG_ANSWER", dialog_answer.c_str(), 1);
            setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
            for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
                setenv(name, (dir + "/home").c_str(), 1);
            setenv("LSAN_OPTIONS", "suppressions=" KINORA_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            execl(KINORA_EXE, KINORA_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        child_.emplace(pid_);
    }

    test::ChildProcess& child() { return *child_; }
    std::string stderr_text() const { return read_text(err_); }

    // Waits for the booted page in its window; false when it never came.
    bool open() {
        const bool booted =
            wait_until(test::kWindowSeconds,
                       [&] {
                           return read_text(probe_).find("booted") != std::string::npos || !child_->running();
                       }) &&
            child_->running();
        if (!booted) return false;
        window_ = display_.wait_for_window(kTitle, test::kStateSeconds);
        return window_.has_value() && wait_until(test::kStateSeconds, [&] { return facts().has_value(); });
    }

    // The page's newest facts; none before the first report after boot.
    std::optional<Json> facts() const {
        const std::string text = read_text(probe_);
        const size_t line = text.rfind("\ntick ");
        if (line == std::string::npos) return std::nullopt;
        const size_t value = text.find('\t', text.find('\t', line + 1) + 1);
        const size_t end = text.find('\n', line + 1);
        if (value == std::string::npos || end == std::string::npos || value > end) return std::nullopt;
        Json parsed = Json::parse(text.substr(value + 1, end - value - 1), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        return parsed;
    }

    // Polls the page until `holds` is true of its facts.
    bool wait_for(const std::function<bool(const Json&)>& holds) const {
        return wait_until(test::kStateSeconds, [&] {
            const std::optional<Json> f = facts();
            return f && holds(*f);
        });
    }

    int bodies() const {
        const std::optional<Json> f = facts();
        std::smatch m;
        const std::string hud = f ? (*f)["hud"].get<std::string>() : "";
        return std::regex_search(hud, m, std::regex("(\\d+) bodies")) ? std::stoi(m[1]) : -1;
    }

    bool xdotool(const std::string& args) const {
        return std::system(("DISPLAY=" + display_.name() + " xdotool " + args).c_str()) == 0;
    }
    // Real input through XTEST at a point of the window (which sits at the screen's corner: no window
    // manager places it).
    bool click(double x, double y) const {
        return xdotool("mousemove " + std::to_string(static_cast<int>(x)) + " " +
                       std::to_string(static_cast<int>(y)) + " click 1");
    }
    bool click(const Json& point) const { return click(point[0].get<double>(), point[1].get<double>()); }

    // A ball drawn with the Ball tool: one more body; the body count before it.
    int draw_ball() const {
        const int before = bodies();
        EXPECT_GT(before, 0);
        // The first click gives the window the keyboard focus.
        EXPECT_TRUE(click(kCanvasX, kCanvasY));
        EXPECT_TRUE(xdotool("key c"));
        EXPECT_TRUE(click(kCanvasX, kCanvasY));
        EXPECT_TRUE(wait_until(test::kStateSeconds, [&] { return bodies() == before + 1; }))
            << "no ball was drawn; bodies: " << bodies();
        return before;
    }

    bool request_close() const { return display_.request_close(*window_); }

private:
    const test::VirtualDisplay& display_;
    std::string dir_;
    std::string probe_;
    std::string err_;
    pid_t pid_ = -1;
    std::optional<test::ChildProcess> child_;
    std::optional<unsigned long> window_;
};

std::string fresh_dir(const std::string& name) {
    const std::string dir = KINORA_BINARY_DIR "/studio_close/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    return dir;
}

const auto asking = [](const Json& f) { return f["asking"].get<bool>(); };
const auto not_asking = [](const Json& f) { return !f["asking"].get<bool>(); };

TEST(StudioClose, UnsavedChangesAskAndAFailedSaveKeepsTheWindowOpen) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("failed_save");
    // A folder that does not exist: the save fails.
    const std::string target = dir + "/missing/scene.kinx";
    Studio studio(display, dir, target);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    studio.draw_ball();

    // Cancel: the question goes, the window stays.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "closing with unsaved changes did not ask";
    ASSERT_TRUE(studio.click((*studio.facts())["cancel"]));
    ASSERT_TRUE(studio.wait_for(not_asking));
    EXPECT_TRUE(studio.child().running());

    // Save, which fails: the error is shown and the window stays open, nothing half-written on the disk.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "the second close did not ask";
    ASSERT_TRUE(studio.click((*studio.facts())["save"]));
    ASSERT_TRUE(studio.wait_for([](const Json& f) {
        return f["toast_shown"].get<bool>() && f["toast"].get<std::string>().rfind("Write error: ", 0) == 0;
    })) << "no write error shown: "
        << studio.facts().value_or(Json()).dump();
    EXPECT_FALSE(asking(*studio.facts()));
    EXPECT_TRUE(studio.child().running());
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));

    // Discard: the window closes and the program ends normally, without writing anything.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "the third close did not ask";
    ASSERT_TRUE(studio.click((*studio.facts())["discard"]));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

TEST(StudioClose, SaveFromTheQuestionWritesTheSceneThenCloses) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("save");
    const std::string target = dir + "/scene.kinx";
    Studio studio(display, dir, target);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    const int before = studio.draw_ball();

    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asking)) << "closing with unsaved changes did not ask";
    ASSERT_TRUE(studio.click((*studio.facts())["save"]));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();

    // The file holds the scene with the ball.
    const Json file = Json::parse(read_text(target), nullptr, false);
    ASSERT_FALSE(file.is_discarded()) << read_text(target);
    EXPECT_EQ(file["format"], "kinora-physics-preset");
    EXPECT_EQ(static_cast<int>(file["scene"]["bodies"].size()), before + 1);
}

TEST(StudioClose, NothingUnsavedClosesAtOnce) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("saved");
    const std::string target = dir + "/scene.kinx";
    Studio studio(display, dir, target);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    studio.draw_ball();
    // Saved with the top bar's button: nothing is left unsaved.
    ASSERT_TRUE(studio.click((*studio.facts())["top_save"]));
    ASSERT_TRUE(studio.wait_for([&](const Json& f) { return f["toast"] == "Saved " + target; }));

    ASSERT_TRUE(studio.request_close());
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
}

}  // namespace
}  // namespace kinora
