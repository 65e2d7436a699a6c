#include "studio_shell/gtk_file_host.h"

#include <future>

#include "desktop/file_dialog.h"

namespace kinora {

// The dialog shows on the main thread, which runs GTK; the worker waits for the answer.
static std::optional<std::string> pick_on_main(bool save, const std::string& title,
                                               const std::vector<FileFilter>& filters,
                                               const std::string& default_name) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> picked = answer->get_future();
    FileDialogRequest request{save ? FileDialogKind::Save : FileDialogKind::Open, title, filters,
                              default_name};
    webview::run_on_main_thread([answer, request = std::move(request)] {
        // GTK runs here, so the chooser always shows; an error would read as a cancel.
        Result<std::optional<std::string>> chosen = NativeFileDialogs().choose(request);
        answer->set_value(chosen ? std::move(*chosen) : std::nullopt);
    });
    return picked.get();
}

std::optional<std::string> GtkFileHost::pick_open_file(const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
    return pick_on_main(false, title, filters, "");
}

std::optional<std::string> GtkFileHost::pick_save_file(const std::string& title,
                                                       const std::vector<FileFilter>& filters,
                                                       const std::string& default_name) {
    return pick_on_main(true, title, filters, default_name);
}

void GtkFileHost::quit(int exit_code) { app_.quit(exit_code); }

}  // namespace kinora
