/*
 * Runs the console update as one exchange of messages with the updater's workers. The first answer
 * of the check decides whether to stop or go on, and only an available release with `install` set
 * leads to a download. Failures go back to the caller as a Status and are not printed here.
 */
#include "cli/update_command.h"

#include <string>

#include "cli/console.h"
#include "model/version.h"
#include "updater/update_workers.h"

namespace kinora {
namespace {

void print_line(const std::string& text) { print_stdout(text + "\n"); }

// Skips messages of other kinds until the first Finished one, which settles the result.
Status wait_for_install(UpdateReceiver downloads) {
    while (std::optional<UpdateMessage> message = downloads.receive()) {
        if (auto* finished = std::get_if<UpdateMessage::Finished>(&message->value)) {
            // A Finished message can still carry a failure, so this test must precede reading the
            // version and path.
            if (!finished->outcome) return make_error(finished->outcome.error());
            print_line("Successfully updated to v" + finished->outcome->version + " at " +
                       finished->outcome->path);
            return ok_status();
        }
    }
    // A download that ends without its last message has not installed anything.
    return make_error("Update download aborted");
}

}  // namespace

Status run_update_command(bool install) { return run_update_command(install, default_update_settings()); }

Status run_update_command(bool install, const UpdateSettings& settings) {
    print_line(std::string("Checking GitHub releases for Kinora Physics (current v") + kAppVersion + ")...");
    std::optional<UpdateMessage> answer = spawn_update_check(settings).receive();
    // No message at all is a failure too, distinct from an Error message with its own text.
    if (!answer) return make_error("receiving on a closed channel");
    if (auto* error = std::get_if<UpdateMessage::Error>(&answer->value)) return make_error(error->text);
    if (std::holds_alternative<UpdateMessage::UpToDate>(answer->value)) {
        print_line(std::string("Up to date (v") + kAppVersion + ").");
        return ok_status();
    }
    auto* available = std::get_if<UpdateMessage::Available>(&answer->value);
    // Any other kind of message ends in success with nothing more printed.
    if (!available) return ok_status();
    const UpdateInfo& info = available->info;
    print_line("Update available: " + info.title + " (" + info.tag_name + ") -> " + info.html_url);
    // Finding an update without installing it also counts as success, so the status alone does not
    // reveal one.
    if (!install) {
        print_line("Run `kinora-physics update` to download and install automatically.");
        return ok_status();
    }
    print_line("Downloading " + info.asset_name + "...");
    return wait_for_install(spawn_update_download(info, settings));
}

}  // namespace kinora
