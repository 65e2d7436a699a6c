// The layer in a real window on a virtual display: a page served from embedded files calls native
// commands through the bridge, is kept on its own origin, and the window closes with the loop's code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/window_deadlines.h"
#include "webview/app.h"
#include "webview/x_display.h"

namespace kinora::webview {
namespace {

// The characters outside ASCII make the title lookup depend on the UTF-8 window property being set
// correctly.
constexpr const char* kTitle = "Layer check — ü";

// The page runs its checks, reports them through the bridge, then marks itself booted.
constexpr std::string_view kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;height:100%;background:#204080}</style></head>
<body><div style="width:200px;height:120px;background:#f0c020"></div>
<script type="module">
const out = {};
const core = window.__KINORA__.core;
const failure = async (p) => { try { await p; return "resolved"; } catch (e) { return e.message; } };
out.echo = await core.invoke("echo", { a: [1, "ü"], b: null });
out.later = await core.invoke("later");
out.fail = await failure(core.invoke("fail", {}));
out.dropped = await failure(core.invoke("drop", {}));
out.bad_json = await failure(core.invoke("bad_json", {}));
out.bad_args = await failure(core.invoke("echo", [1, 2]));
out.module = (await import("./mod.js")).value;
out.style = getComputedStyle(document.body).backgroundColor;
out.fetch_other = await failure(fetch("http://127.0.0.1:9/x"));
out.fetch_own = await (await fetch("./data.json")).json();
out.bridge_frozen = (() => { try { window.__KINORA__.core.invoke = null; } catch (e) {} return typeof window.__KINORA__.core.invoke; })();
const frame = document.createElement("iframe");
frame.src = "./index.html";
document.body.append(frame);
await new Promise((r) => setTimeout(r, 300));
out.frame_blocked = (() => { try { return !frame.contentWindow.__KINORA__; } catch (e) { return true; } })();
location.href = "https://example.org/";
await new Promise((r) => setTimeout(r, 300));
out.still_here = location.href;
await core.invoke("report", out);
document.documentElement.dataset.booted = "1";
</script></body></html>)HTML";

// Each test opens one of the three pages; mod.js and data.json are loaded by the first page to
// prove that relative imports and fetches reach this table.
const EmbeddedAsset kAssets[] = {
    {"/index.html", kPage},
    {"/mod.js", "export const value = 42;"},
    {"/data.json", R"({"own":true})"},
    {"/blank.html",
     R"(<!doctype html><script type="module">await window.__KINORA__.core.invoke("report", {});</script>)"},
    {"/quit.html", R"(<!doctype html><script>window.__KINORA__.core.invoke("quit", {})</script>)"},
};

// The tests read these values back from outside: size and background from screenshots, the minimum
// size and program name from window properties.
AppConfig test_config(const char* page) {
    AppConfig config;
    config.program_name = "kinora-layer-test";
    config.window.label = "main";
    config.window.title = kTitle;
    config.window.width = 640;
    config.window.height = 400;
    config.window.min_width = 320;
    config.window.min_height = 200;
    config.window.background = Rgba{11, 7, 10, 255};
    config.window.start_page = page;
    config.assets = kAssets;
    // The inline scripts and styles of the test pages need 'unsafe-inline'. connect-src makes the
    // fetch to another address fail, and frame-src keeps the iframe from loading the page again.
    config.content_security_policy =
        "default-src 'self' 'unsafe-inline' blob: data:; connect-src 'self'; img-src 'self' blob: data:; "
        "frame-src 'none'";
    return config;
}

// Runs the layer in a child process on the display; the "report" command's arguments go to `report_fd`.
pid_t start_child(const test::VirtualDisplay& display, const char* page, int report_fd) {
    // The parent returns here, also with -1 when fork fails, which ChildProcess treats as no
    // child. Everything below runs in the child and must leave through _exit: returning would run
    // the test's destructors in the child too, and its copy of VirtualDisplay would stop the
    // parent's Xvfb.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // This has to come before App::create, since GTK reads these variables when it starts up.
    test::set_quiet_desktop_environment(display);
    // The handler is built before the App exists, so it reaches it through this pointer, which is
    // filled in before run() starts the loop.
    static App* self = nullptr;
    Result<std::unique_ptr<App>> app = App::create(
        test_config(page), [report_fd](const std::string& name, const std::string& args, CommandReply reply) {
            if (name == "echo") {
                reply(args);
            } else if (name == "later") {
                // The closure holds its own copy of reply, because the handler has returned long
                // before the 50 ms are over. This case proves that an answer may come from another
                // thread.
                std::thread([reply] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    reply(std::string(R"({"from":"worker"})"));
                }).detach();
            } else if (name == "fail") {
                // An error rejects the page's promise, and its text arrives there as e.message.
                reply(make_error("Unknown preset 'nope'"));
            } else if (name == "bad_json") {
                reply(std::string("{not json"));
            } else if (name == "report") {
                // The arguments are compact JSON without raw line breaks, so the newline marks the
                // end of the report for read_line in the parent.
                const std::string line = args + "\n";
                (void)!write(report_fd, line.data(), line.size());
                reply(std::string("null"));
            } else if (name == "quit") {
                reply(std::string("null"));
                // The code given here comes back from run() and becomes the child's exit status.
                self->quit(7);
            }
            // "drop": the reply goes out of scope unanswered.
        });
    // A status of its own tells a failed start apart from the 0 and 7 the tests expect.
    if (!app) _exit(90);
    self = app->get();
    _exit(self->run());
}

TEST(WebviewWindow, PageTalksToNativeCommandsAndStaysOnItsOrigin) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Declared after the display and so destroyed before it: when an assertion fails, the child is
    // gone before its X server stops.
    test::ChildProcess child(start_child(display, "index.html", fds[1]));
    // The parent must give up its copy of the write end, or the pipe could not end when the child
    // dies early and the read would wait out its whole limit.
    close(fds[1]);
    const std::string report = test::read_line(fds[0], static_cast<int>(test::kWindowSeconds * 1000));
    close(fds[0]);
    ASSERT_FALSE(report.empty()) << "the page never reported";
    const nlohmann::json got = nlohmann::json::parse(report);
    // Most values follow from the handler above: echo returns its arguments, drop lets the reply
    // die unanswered, which the layer reports as an error. The style is the page's #204080 in
    // decimal: 0x20 is 32, 0x40 is 64, 0x80 is 128.
    const nlohmann::json want = nlohmann::json::parse(R"J({
        "echo": {"a": [1, "ü"], "b": null},
        "later": {"from": "worker"},
        "fail": "Unknown preset 'nope'",
        "dropped": "Command drop ended without an answer",
        "bad_json": "Command answered with malformed JSON",
        "bad_args": "Command echo expects an argument object",
        "module": 42,
        "style": "rgb(32, 64, 128)",
        "fetch_other": "Load failed",
        "fetch_own": {"own": true},
        "bridge_frozen": "function",
        "frame_blocked": true,
        "still_here": "kinora://app/index.html"
    })J");
    // A key absent from the report reads as null and fails under its own name instead of throwing.
    // Extra keys in the report are ignored.
    for (auto it = want.begin(); it != want.end(); ++it) {
        EXPECT_EQ(got.value(it.key(), nlohmann::json()), it.value()) << it.key();
    }

    const std::optional<unsigned long> window = display.wait_for_window(kTitle, test::kStateSeconds);
    ASSERT_TRUE(window);
    // The page's blue background with its yellow block at the top left. The page's report is not its
    // paint: shots until the paint shows.
    auto painted = [](const test::Screenshot& s) {
        // The block covers 200 by 120 pixels from the top left corner, so (100, 60) is its middle,
        // and (500, 300) lies well outside it on the background.
        const unsigned char* block = s.at(100, 60);
        const unsigned char* page = s.at(500, 300);
        return block[0] == 0xf0 && block[1] == 0xc0 && block[2] == 0x20 && page[0] == 0x20 &&
               page[1] == 0x40 && page[2] == 0x80;
    };
    std::optional<test::Screenshot> shot;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    // The first shot is taken at once, later ones after a pause. A failed shot is retried as well.
    // When time runs out the last shot is kept, so the checks below show the size and colours
    // actually seen.
    do {
        if (shot) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        shot = test::screenshot_window(display, *window, KINORA_BINARY_DIR "/webview_window.png");
    } while (!(shot && shot->width == 640 && shot->height == 400 && painted(*shot)) &&
             std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 640);
    EXPECT_EQ(shot->height, 400);
    const unsigned char* block = shot->at(100, 60);
    const unsigned char* page = shot->at(500, 300);
    EXPECT_EQ(std::vector<int>(block, block + 3), (std::vector<int>{0xf0, 0xc0, 0x20}));
    EXPECT_EQ(std::vector<int>(page, page + 3), (std::vector<int>{0x20, 0x40, 0x80}));

    // Closing the window must end the loop with code 0, which also shows that the close request
    // arrived.
    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
}

TEST(WebviewWindow, APageWithoutColoursShowsTheWindowBackground) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    test::ChildProcess child(start_child(display, "blank.html", fds[1]));
    close(fds[1]);
    // The report proves that the page loaded and its script ran before the window is examined.
    ASSERT_EQ(test::read_line(fds[0], static_cast<int>(test::kWindowSeconds * 1000)), "{}");
    close(fds[0]);
    const std::optional<unsigned long> window = display.wait_for_window(kTitle, test::kStateSeconds);
    ASSERT_TRUE(window);
    const test::VirtualDisplay::WindowFacts facts = display.facts(*window);
    EXPECT_EQ(facts.min_width, 320);
    EXPECT_EQ(facts.min_height, 200);
    EXPECT_EQ(facts.res_name, "kinora-layer-test");
    const std::optional<test::Screenshot> shot =
        test::screenshot_window(display, *window, KINORA_BINARY_DIR "/webview_blank.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 640);
    EXPECT_EQ(shot->height, 400);
    // Zero means that each of the 640 × 400 pixels is within 1 per channel of the configured
    // background, so no white page may show through.
    EXPECT_EQ(test::share_unlike(*shot, 11, 7, 10, 1), 0.0);
    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
}

TEST(WebviewWindow, QuitFromACommandEndsWithItsCode) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    // The quit page sends no report, so there is no pipe and -1 stands in for it.
    test::ChildProcess child(start_child(display, "quit.html", -1));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 7);
}

}  // namespace
}  // namespace kinora::webview
