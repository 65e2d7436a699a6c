#pragma once

#include <optional>
#include <string>
#include <vector>

#include "studio/host.h"
#include "webview/app.h"

namespace kinora {

// The studio's file dialogs and quit on the desktop: GTK's native file chooser (which goes through the
// desktop portal where there is one), always shown on the main thread while the calling worker waits.
class GtkFileHost : public StudioHost {
public:
    explicit GtkFileHost(webview::App& app) : app_(app) {}
    std::optional<std::string> pick_open_file(const std::string& title,
                                              const std::vector<FileFilter>& filters) override;
    std::optional<std::string> pick_save_file(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& default_name) override;
    void quit(int exit_code) override;

private:
    webview::App& app_;
};

}  // namespace kinora
