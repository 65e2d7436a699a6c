#include <cstdlib>
#include <memory>
#include <utility>

#include "lazy_link/libraries.h"
#include "studio/dispatch.h"
#include "studio/session.h"
#include "studio/state.h"
#include "studio_shell/context_thread.h"
#include "studio_shell/gtk_file_host.h"
#include "studio_shell/run_studio.h"
#include "studio_shell/studio_window.h"

namespace kinora {

Status run_studio(std::optional<Scene> scene, bool play, StudioTheme theme) {
    // The web engine (and GTK and GLib with it) loads only now; without it the studio cannot start.
    if (Status loaded = load_lazy_library(lazy::webkit2gtk, "the studio"); !loaded) return loaded;
    // The state is complete before the window exists, so the page's first command sees it whole.
    // A preset named on the command line arrives as its scene: the preset menu names it all the same.
    std::optional<std::string> slug = scene ? preset_slug_of(*scene) : std::nullopt;
    std::unique_ptr<ManagedState> state = new_studio_state(std::move(scene), play, theme);
    ManagedState& managed = *state;
    if (slug) {
        (void)managed.with_lock([&](StudioState& s) -> Status {
            s.preset_slug = std::move(slug);
            return ok_status();
        });
    }
    webview::AppConfig config = build_config_on_context_thread();
    Result<std::unique_ptr<webview::App>> app = webview::App::create(
        std::move(config),
        [&managed](const std::string& name, const std::string& args_json, webview::CommandReply reply) {
            forward_studio_invoke(managed, name, args_json, std::move(reply));
        });
    if (!app) return make_error(app.error());
    managed.set_host(std::make_shared<GtkFileHost>(**app));
    (*app)->set_setup_hook(setup_main_window);
    const int code = (*app)->run();
    std::exit(code);
}

}  // namespace kinora
