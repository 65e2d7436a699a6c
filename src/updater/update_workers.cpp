/*
 * Runs checks and downloads on detached threads and hands the caller the receiving end of a fresh
 * channel. A failure to start a thread is also delivered as a message, so callers handle every
 * outcome in one place.
 */
#include "updater/update_workers.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "updater/download.h"

namespace kinora {

namespace {
std::atomic<unsigned> checks_running{0};
}  // namespace

unsigned update_checks_running() { return checks_running.load(); }

UpdateReceiver spawn_update_check() { return spawn_update_check(default_update_settings()); }

UpdateReceiver spawn_update_check(const UpdateSettings& settings) {
    auto [sender, receiver] = make_channel<UpdateMessage>();
    // Shared so that the catch block can still send: if the thread cannot start, its closure is
    // destroyed, but this pointer keeps the sender alive.
    auto shared = std::make_shared<UpdateSender>(std::move(sender));
    // Counted before the thread starts, so a running worker is never missed; the worker subtracts
    // itself only after its check has returned.
    checks_running.fetch_add(1);
    try {
        // settings is copied because the detached thread may outlive the caller's object.
        std::thread([shared, settings] {
            check_update_worker(std::move(*shared), settings);
            checks_running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        checks_running.fetch_sub(1);
        // Without a thread the caller still gets its one message.
        shared->send(UpdateMessage{UpdateMessage::Error{std::string("Update check failed: ") + e.what()}});
    }
    // The move is needed: a structured binding is not moved implicitly on return, and a Receiver
    // cannot be copied.
    return std::move(receiver);
}

UpdateReceiver spawn_update_download(UpdateInfo info) {
    return spawn_update_download(std::move(info), default_update_settings());
}

UpdateReceiver spawn_update_download(UpdateInfo info, const UpdateSettings& settings) {
    auto [sender, receiver] = make_channel<UpdateMessage>();
    if (!claim_download_slot()) {
        sender.send(
            UpdateMessage{UpdateMessage::Finished{make_error("An update download is already running")}});
        return std::move(receiver);
    }
    auto shared = std::make_shared<UpdateSender>(std::move(sender));
    try {
        std::thread([shared, info = std::move(info), settings]() mutable {
            download_update_worker(std::move(*shared), std::move(info), settings);
        }).detach();
    } catch (const std::system_error& e) {
        // The worker never ran, so the slot claimed above is given back here; otherwise later
        // downloads in this process would be refused.
        release_download_slot();
        shared->send(
            UpdateMessage{UpdateMessage::Finished{make_error(std::string("Download failed: ") + e.what())}});
    }
    return std::move(receiver);
}

}  // namespace kinora
