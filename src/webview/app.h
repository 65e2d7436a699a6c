#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "webview/assets.h"

namespace kinora::webview {

// How failures of this layer name it.
inline constexpr const char* kLayerName = "Kinora webview";

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// 8-bit RGBA pixels, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    // Shown until the page paints.
    Rgba background;
    std::string start_page = "index.html";
    // The body of an asynchronous script function that the page runs when the window is asked to close;
    // only its answer true closes the window. Empty, or a page that cannot answer, closes it at once.
    std::string close_query;
};

struct AppConfig {
    // Program name and window class, as the desktop file names them.
    std::string program_name;
    WindowConfig window;
    std::span<const EmbeddedAsset> assets;
    std::string content_security_policy;
    // The folder under the user's data and cache directories where the page's local storage persists;
    // empty keeps it in memory only.
    std::string data_directory_name;
    bool developer_tools = false;
    std::optional<Image> default_icon;
};

// Settles the page's promise: the JSON text of the result, or the error text it rejects with. Callable
// from any thread, once; a reply dropped unanswered rejects the promise instead of leaving it pending.
using CommandReply = std::function<void(Result<std::string>)>;
using CommandHandler =
    std::function<void(const std::string& name, const std::string& args_json, CommandReply reply)>;

// One window whose whole content is a page served from the embedded assets, on GTK's main loop.
class App {
public:
    // Opens the display; fails with "Kinora webview runtime error: {}".
    static Result<std::unique_ptr<App>> create(AppConfig config, CommandHandler handler);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs once on the main thread after the window exists and before the loop starts.
    void set_setup_hook(std::function<void(App&)> hook);
    bool has_window(std::string_view label) const;
    Status set_window_icon(std::string_view label, const Image& icon);

    // Creates the window, loads the start page, runs the setup hook and the loop; the exit code.
    int run();
    // Ends the loop with the code; callable from any thread.
    void quit(int exit_code);

    struct Impl;

private:
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Runs the closure on the GTK main thread: at once when called there, else queued to the main loop.
void run_on_main_thread(std::function<void()> fn);

}  // namespace kinora::webview
