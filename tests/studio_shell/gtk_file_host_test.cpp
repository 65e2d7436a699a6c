// The studio's file dialogs on a virtual display: a worker asks, the dialog shows on the main thread with
// the caller's title, and closing it answers "cancelled" to the waiting worker.
#include "studio_shell/gtk_file_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "webview/x_display.h"

namespace kinora {
namespace {

const webview::EmbeddedAsset kPage[] = {{"/index.html", "<!doctype html><p>dialogs</p>"}};

pid_t start_child(const test::VirtualDisplay& display, int out) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    test::set_quiet_desktop_environment(display);
    // No portal here: the native chooser falls back to GTK's own dialog, as on a desktop without one.
    setenv("GTK_USE_PORTAL", "0", 1);
    webview::AppConfig config;
    config.program_name = "kinora-dialog-test";
    config.window.label = "main";
    config.window.title = "Dialog host";
    config.assets = kPage;
    Result<std::unique_ptr<webview::App>> app = webview::App::create(config, nullptr);
    if (!app) _exit(90);
    static GtkFileHost* host = new GtkFileHost(**app);
    (*app)->set_setup_hook([out](webview::App&) {
        std::thread([out] {
            const std::vector<FileFilter> filters{{"Kinora Physics Preset", {"kinx"}},
                                                  {"Scene JSON", {"json"}}};
            std::string answers;
            const std::optional<std::string> opened =
                host->pick_open_file("Open Kinora Physics Preset", filters);
            answers += opened ? "open:" + *opened : "open:cancelled";
            const std::optional<std::string> saved =
                host->pick_save_file("Save Kinora Physics Preset", filters, "scene.kinx");
            answers += saved ? " save:" + *saved : " save:cancelled";
            answers += "\n";
            (void)!write(out, answers.data(), answers.size());
            host->quit(5);
        }).detach();
    });
    _exit((*app)->run());
}

TEST(GtkFileHost, DialogsShowOnTheMainThreadAndClosingCancels) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    test::ChildProcess child(start_child(display, fds[1]));
    close(fds[1]);
    for (const char* title : {"Open Kinora Physics Preset", "Save Kinora Physics Preset"}) {
        const std::optional<unsigned long> dialog = display.wait_for_window(title, 60);
        ASSERT_TRUE(dialog) << title;
        ASSERT_TRUE(display.request_close(*dialog));
    }
    EXPECT_EQ(test::read_line(fds[0], 20000), "open:cancelled save:cancelled");
    close(fds[0]);
    EXPECT_EQ(child.wait_exit(20), 5);
}

}  // namespace
}  // namespace kinora
