#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/result.h"
#include "studio/state.h"

namespace kinora {

// A newer release found by a check.
struct StudioUpdateInfo {
    std::string version;  // without a leading "v"
    std::string tag_name;
    std::string asset_name;
    std::string download_url;
};

struct StudioInstalledUpdate {
    std::string version;
    std::string path;
};

// How the update commands reach the updater: each call blocks its worker task until the updater's
// channel answers. Swappable so that tests and builds without the updater can provide their own.
struct StudioUpdater {
    // A newer release, none when up to date, or the check's failure text.
    std::function<Result<std::optional<StudioUpdateInfo>>()> check;
    // Downloads and installs; the failure text of the download otherwise.
    std::function<Result<StudioInstalledUpdate>(const StudioUpdateInfo&)> download;
    // Starts the installed program; its failure is not reported.
    std::function<void(const std::string& path)> relaunch;
};

// The updater the commands use (the default one until set).
void set_studio_updater(ManagedState& managed, StudioUpdater updater);

// {"available": null | {asset_name, download_url, tag_name, version}}
Result<std::string> check_updates(ManagedState& managed);
// Checks afresh, installs, relaunches and asks the host to quit with status 0: "Updated to {}", or
// "Already up to date" when nothing is newer.
Result<std::string> install_update(ManagedState& managed);

}  // namespace kinora
