#pragma once

// The desktop studio in a real window on a virtual display, driven as a person does: real input through
// XTEST, and what the page shows read back by the test builds' boot probe every 250 ms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/window_deadlines.h"
#include "webview/x_display.h"

namespace kinora::studio_window {

using Json = nlohmann::json;

inline constexpr const char* kTitle = "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio";

// What the probe reads from the page: the HUD, the toast, the modal card that is shown (its title, text and
// buttons), the centres of the controls the tests press, the preset menu's label and the open dropdown's
// entries, whether the studio plays, and which workspace is shown.
inline constexpr const char* kPageFacts =
    "JSON.stringify((() => {"
    "  const el = (id) => document.getElementById(id);"
    "  const mid = (e) => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
    "r.height / 2]; };"
    "  const shown = [...document.querySelectorAll('.modal-backdrop')].find((m) => "
    "!m.classList.contains('hidden'));"
    "  const buttons = {};"
    "  if (shown) for (const b of shown.querySelectorAll('button')) buttons[b.id] = mid(b);"
    "  const at = {};"
    "  for (const id of ['btn-save', 'btn-open', 'btn-step', 'btn-help', 'btn-close-help', 'clab-back', "
    "'w-clear'])"
    "    if (el(id)) at[id] = mid(el(id));"
    "  for (const [name, sel] of [['preset', '#sel-preset + .lg-select .lg-select-trigger'],"
    "      ['theme', '#sel-theme + .lg-select .lg-select-trigger'],"
    "      ['lab', '#seg-workspace [data-ws=\"circuit\"]'], ['world', '#seg-right-tab "
    "[data-rtab=\"world\"]'],"
    "      ['resistor', '#clab-palette [data-clplace=\"4\"]']])"
    "    { const e = document.querySelector(sel); if (e) at[name] = mid(e); }"
    "  const menu = document.querySelector('.lg-select-menu');"
    "  return { hud: el('hud-stats').textContent, toast: el('status-toast').textContent,"
    "    toast_shown: !el('status-toast').classList.contains('hidden'),"
    "    question: shown ? shown.id : '',"
    "    title: shown ? (shown.querySelector('.help-title') || {}).textContent || '' : '',"
    "    text: shown ? (shown.querySelector('.restart-text') || {}).textContent || '' : '',"
    "    buttons, at,"
    "    preset: (document.querySelector('#sel-preset + .lg-select .lg-select-label') || {}).textContent || "
    "'',"
    "    menu: menu ? [...menu.querySelectorAll('button')].map((b) => [b.textContent, ...mid(b)]) : null,"
    "    playing: el('btn-play').textContent.includes('Pause'),"
    "    theme: document.documentElement.dataset.theme || '',"
    "    tip: (document.querySelector('.page-tip:not(.hidden)') || {}).textContent || '',"
    "    save_label: el('close-save').textContent,"
    "    lab: !el('circuit-stage').classList.contains('hidden') };"
    "})())";

// A point of the physics viewport well away from the panels around it.
inline constexpr int kCanvasX = 700;
inline constexpr int kCanvasY = 520;

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool wait_until(double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A fresh folder under the build tree for one test, with a home of its own.
inline std::string fresh_dir(const std::string& group, const std::string& name) {
    const std::string dir = KINORA_BINARY_DIR "/" + group + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    return dir;
}

class Studio {
public:
    // The studio on `display` with the given arguments; every file dialog answers `dialog_answer`.
    Studio(const test::VirtualDisplay& display, const std::string& dir, const std::string& dialog_answer,
           std::vector<std::string> args = {})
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
            std::vector<char*> argv{const_cast<char*>(KINORA_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KINORA_EXE, argv.data());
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

    // The newest probe line: the commands sent so far by name, and the page's facts; none before the first
    // report after boot.
    std::optional<std::pair<std::map<std::string, long>, Json>> report() const {
        const std::string text = read_text(probe_);
        const size_t line = text.rfind("\ntick ");
        if (line == std::string::npos) return std::nullopt;
        const size_t calls = text.find('\t', line + 1);
        const size_t value = text.find('\t', calls + 1);
        const size_t end = text.find('\n', line + 1);
        if (calls == std::string::npos || value == std::string::npos || end == std::string::npos ||
            value > end)
            return std::nullopt;
        Json parsed = Json::parse(text.substr(value + 1, end - value - 1), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        std::map<std::string, long> sent;
        std::istringstream names(text.substr(calls + 1, value - calls - 1));
        for (std::string pair; names >> pair;) {
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) sent[pair.substr(0, eq)] = std::stol(pair.substr(eq + 1));
        }
        return std::make_pair(std::move(sent), std::move(parsed));
    }

    std::optional<Json> facts() const {
        auto r = report();
        if (!r) return std::nullopt;
        return r->second;
    }
    Json now() const { return facts().value_or(Json::object()); }

    // How often the page has sent a command so far.
    long sent(const std::string& command) const {
        auto r = report();
        if (!r) return -1;
        auto it = r->first.find(command);
        return it == r->first.end() ? 0 : it->second;
    }

    // Polls the page until `holds` is true of its facts.
    bool wait_for(const std::function<bool(const Json&)>& holds) const {
        return wait_until(test::kStateSeconds, [&] {
            const std::optional<Json> f = facts();
            return f && holds(*f);
        });
    }
    bool wait_sent(const std::string& command, long count) const {
        return wait_until(test::kStateSeconds, [&] { return sent(command) >= count; });
    }

    int bodies() const {
        const std::optional<Json> f = facts();
        std::smatch m;
        const std::string hud = f ? (*f)["hud"].get<std::string>() : "";
        return std::regex_search(hud, m, std::regex("(\\d+) bod(y|ies)")) ? std::stoi(m[1]) : -1;
    }
    bool wait_bodies(int n) const {
        return wait_until(test::kStateSeconds, [&] { return bodies() == n; });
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
    bool key(const std::string& keys) const { return xdotool("key " + keys); }

    // Clicks a control whose centre the facts carry (`at` or the shown question's `buttons`), once it shows.
    bool press(const char* group, const std::string& id) const {
        if (!wait_for([&](const Json& f) { return f[group].contains(id); })) return false;
        return click(now()[group][id]);
    }

    // Opens the preset menu and chooses the entry with this text.
    bool choose_preset(const std::string& title) const {
        if (!press("at", "preset")) return false;
        if (!wait_for([](const Json& f) { return f["menu"].is_array(); })) return false;
        const Json f = now();
        for (const Json& entry : f["menu"]) {
            if (entry[0] == title) return click(entry[1].get<double>(), entry[2].get<double>());
        }
        return false;
    }

    // A ball drawn with the Ball tool: one more body; the body count before it.
    int draw_ball() const {
        const int before = bodies();
        EXPECT_GT(before, 0);
        // The first click gives the window the keyboard focus.
        EXPECT_TRUE(click(kCanvasX, kCanvasY));
        EXPECT_TRUE(key("c"));
        EXPECT_TRUE(click(kCanvasX, kCanvasY));
        EXPECT_TRUE(wait_bodies(before + 1)) << "no ball was drawn; bodies: " << bodies();
        // Back to the Select tool, so that later clicks on the viewport draw nothing.
        EXPECT_TRUE(key("v"));
        return before;
    }

    bool request_close() const { return display_.request_close(*window_); }
    unsigned long window() const { return *window_; }

private:
    const test::VirtualDisplay& display_;
    std::string dir_;
    std::string probe_;
    std::string err_;
    pid_t pid_ = -1;
    std::optional<test::ChildProcess> child_;
    std::optional<unsigned long> window_;
};

inline const auto asking = [](const Json& f) { return !f["question"].get<std::string>().empty(); };
inline const auto not_asking = [](const Json& f) { return f["question"].get<std::string>().empty(); };

}  // namespace kinora::studio_window
