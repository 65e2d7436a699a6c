#include "studio/updates.h"

#include <fmt/format.h>

#include "studio/host.h"
#include "studio/json_out.h"

namespace kinora {

// Until the updater is part of the program, checks answer with a failure the page shows as it is.
static std::shared_ptr<const StudioUpdater> builtin_updater() {
    static const auto updater = std::make_shared<const StudioUpdater>(StudioUpdater{
        [] {
            return Result<std::optional<StudioUpdateInfo>>(
                make_error("Update check failed: updates are not available in this build"));
        },
        [](const StudioUpdateInfo&) {
            return Result<StudioInstalledUpdate>(make_error("Update download aborted"));
        },
        [](const std::string&) {},
    });
    return updater;
}

void set_studio_updater(ManagedState& managed, StudioUpdater updater) {
    managed.set_updater(std::make_shared<const StudioUpdater>(std::move(updater)));
}

static std::shared_ptr<const StudioUpdater> updater_of(ManagedState& managed) {
    auto updater = managed.updater();
    return updater ? updater : builtin_updater();
}

Result<std::string> check_updates(ManagedState& managed) {
    auto found = updater_of(managed)->check();
    if (!found) return make_error(found.error());
    JsonOut out;
    out.begin_object().key("available");
    if (*found) {
        // Sorted member order, as a value tree would write them.
        const StudioUpdateInfo& info = **found;
        out.begin_object()
            .key("asset_name")
            .str(info.asset_name)
            .key("download_url")
            .str(info.download_url)
            .key("tag_name")
            .str(info.tag_name)
            .key("version")
            .str(info.version)
            .end_object();
    } else {
        out.null();
    }
    return out.end_object().take();
}

Result<std::string> install_update(ManagedState& managed) {
    auto updater = updater_of(managed);
    auto found = updater->check();
    if (!found) return make_error(found.error());
    if (!*found) return std::string(R"("Already up to date")");
    auto installed = updater->download(**found);
    if (!installed) return make_error(installed.error());
    updater->relaunch(installed->path);
    if (auto host = managed.host()) host->quit(0);
    JsonOut out;
    out.str(fmt::format("Updated to {}", installed->version));
    return out.take();
}

}  // namespace kinora
