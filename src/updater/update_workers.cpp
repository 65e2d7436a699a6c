#include "updater/update_workers.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "updater/download.h"

namespace kinora {
namespace {

std::atomic<bool> download_running{false};

}  // namespace

UpdateReceiver spawn_update_check() { return spawn_update_check(default_update_settings()); }

UpdateReceiver spawn_update_check(const UpdateSettings& settings) {
    auto [sender, receiver] = make_channel<UpdateMessage>();
    auto shared = std::make_shared<UpdateSender>(std::move(sender));
    try {
        std::thread([shared, settings] { check_update_worker(std::move(*shared), settings); }).detach();
    } catch (const std::system_error& e) {
        // Without a thread the caller still gets its one message.
        shared->send(UpdateMessage{UpdateMessage::Error{std::string("Update check failed: ") + e.what()}});
    }
    return std::move(receiver);
}

UpdateReceiver spawn_update_download(UpdateInfo info) {
    return spawn_update_download(std::move(info), default_update_settings());
}

UpdateReceiver spawn_update_download(UpdateInfo info, const UpdateSettings& settings) {
    auto [sender, receiver] = make_channel<UpdateMessage>();
    bool expected = false;
    if (!download_running.compare_exchange_strong(expected, true)) {
        sender.send(
            UpdateMessage{UpdateMessage::Finished{make_error("An update download is already running")}});
        return std::move(receiver);
    }
    auto shared = std::make_shared<UpdateSender>(std::move(sender));
    try {
        std::thread([shared, info = std::move(info), settings]() mutable {
            UpdateSender sender = std::move(*shared);
            Result<InstalledUpdate> outcome = download_and_install(sender, info, settings);
            // Free the slot before the last message, so a caller may start the next download at once.
            download_running.store(false);
            sender.send(UpdateMessage{UpdateMessage::Finished{std::move(outcome)}});
        }).detach();
    } catch (const std::system_error& e) {
        download_running.store(false);
        shared->send(
            UpdateMessage{UpdateMessage::Finished{make_error(std::string("Download failed: ") + e.what())}});
    }
    return std::move(receiver);
}

}  // namespace kinora
