/*
 * Answers the studio's two update commands by starting updater work and blocking on its channel
 * until a result arrives. Both pass the same gate first, then take their settings from the managed
 * state. Checking turns the result into a JSON reply; installing goes on to download, relaunch and
 * quit, and stops at the first failure.
 */
#include "studio/updates.h"

#include <fmt/format.h>

#include <exception>

#include "studio/host.h"
#include "studio/json_out.h"
#include "updater/relaunch.h"
#include "updater/update_gate.h"
#include "updater/update_workers.h"

namespace kinora {

void set_studio_update_settings(ManagedState& managed, UpdateSettings settings) {
    managed.set_update_settings(std::make_shared<const UpdateSettings>(std::move(settings)));
}

// Returns a copy, so the command keeps its settings even if others are set while it waits.
static UpdateSettings settings_of(ManagedState& managed) {
    auto settings = managed.update_settings();
    return settings ? *settings : default_update_settings();
}

// The page checks once at every start; the updater's gate keeps test runs and classrooms off the network.
static Status updates_allowed() {
    Status allowed = update_checks_allowed();
    if (!allowed) return make_error(fmt::format("Update check failed: {}", allowed.error()));
    return ok_status();
}

// A wait that did not come back is answered under the given heading; the page's promise must not stay
// pending because a worker task failed.
template <typename T, typename Wait>
static Result<T> run_wait(const char* heading, Wait&& wait) {
    // Only exceptions gain the heading; an error the wait returns as a Result passes through
    // unchanged.
    try {
        return wait();
    } catch (const std::exception& e) {
        return make_error(fmt::format("{}: {}", heading, e.what()));
    }
}

Result<std::optional<UpdateInfo>> wait_update_check(UpdateReceiver receiver) {
    std::optional<UpdateMessage> message = receiver.receive();
    // A channel that yields no message reads as no release found, not as a failure.
    if (!message) return std::optional<UpdateInfo>();
    if (auto* found = std::get_if<UpdateMessage::Available>(&message->value))
        return std::optional<UpdateInfo>(std::move(found->info));
    if (auto* failed = std::get_if<UpdateMessage::Error>(&message->value)) return make_error(failed->text);
    // Any other message also means there is nothing to install.
    return std::optional<UpdateInfo>();
}

Result<std::string> wait_update_check_reply(UpdateReceiver receiver) {
    auto found = wait_update_check(std::move(receiver));
    if (!found) return make_error(found.error());
    JsonOut out;
    out.begin_object().key("available");
    // With no release the reply is {"available":null}; otherwise the object below takes the place
    // of null.
    if (*found) {
        // Sorted member order, as a value tree would write them.
        const UpdateInfo& info = **found;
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

Result<InstalledUpdate> wait_update_download(UpdateReceiver receiver) {
    // Messages other than Finished are skipped, and the loop ends when the channel yields nothing
    // more. A Finished outcome may itself be a failure.
    while (std::optional<UpdateMessage> message = receiver.receive()) {
        // The page shows no progress.
        if (auto* finished = std::get_if<UpdateMessage::Finished>(&message->value))
            return std::move(finished->outcome);
    }
    return make_error("Update download aborted");
}

Result<std::string> check_updates(ManagedState& managed) {
    if (Status allowed = updates_allowed(); !allowed) return make_error(allowed.error());
    UpdateReceiver receiver = spawn_update_check(settings_of(managed));
    // Capturing the receiver by reference works because run_wait calls the lambda before it
    // returns.
    return run_wait<std::string>("Update check error",
                                 [&] { return wait_update_check_reply(std::move(receiver)); });
}

Result<std::string> install_update(ManagedState& managed) {
    if (Status allowed = updates_allowed(); !allowed) return make_error(allowed.error());
    // One copy serves both the check and the download, so the two cannot use different settings.
    const UpdateSettings settings = settings_of(managed);
    UpdateReceiver checking = spawn_update_check(settings);
    auto found = run_wait<std::optional<UpdateInfo>>("Update check error",
                                                     [&] { return wait_update_check(std::move(checking)); });
    if (!found) return make_error(found.error());
    // The inner quotes are part of the value: the reply is JSON text, here a string.
    if (!*found) return std::string(R"("Already up to date")");

    UpdateReceiver downloading = spawn_update_download(std::move(**found), settings);
    auto installed = run_wait<InstalledUpdate>("Update task error",
                                               [&] { return wait_update_download(std::move(downloading)); });
    // A failed install returns before the relaunch and quit, so the running studio stays open.
    if (!installed) return make_error(installed.error());
    // The studio ends even when the new program does not start: the file is already replaced.
    (void)relaunch_program(installed->path);
    // The host may not be set; the reply is built either way.
    if (auto host = managed.host()) host->quit(0);
    JsonOut out;
    // Writes a quoted JSON string: version 1.2.3 gives "Updated to 1.2.3", quotes included.
    out.str(fmt::format("Updated to {}", installed->version));
    return out.take();
}

}  // namespace kinora
