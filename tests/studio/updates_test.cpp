#include "studio/updates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "studio/host.h"
#include "studio_host.h"

namespace kinora {
namespace {

using studio_test::PageHost;

struct QuitRecorder : StudioHost {
    std::optional<std::string> pick_open_file(const std::string&, const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    std::optional<std::string> pick_save_file(const std::string&, const std::vector<FileFilter>&,
                                              const std::string&) override {
        return std::nullopt;
    }
    void quit(int exit_code) override { codes.push_back(exit_code); }
    std::vector<int> codes;
};

const StudioUpdateInfo kRelease{"0.15.0", "v0.15.0", "kinora-physics-x86_64.AppImage",
                                "https://127.0.0.1/download/kinora-physics-x86_64.AppImage"};

struct UpdateLog {
    std::atomic<int> checks{0};
    std::atomic<int> downloads{0};
    std::vector<std::string> relaunched;
};

StudioUpdater fake(UpdateLog& log, Result<std::optional<StudioUpdateInfo>> check,
                   Result<StudioInstalledUpdate> download) {
    return StudioUpdater{
        [&log, check] {
            ++log.checks;
            return check;
        },
        [&log, download](const StudioUpdateInfo& info) {
            ++log.downloads;
            EXPECT_EQ(info.download_url, kRelease.download_url);
            return download;
        },
        [&log](const std::string& path) { log.relaunched.push_back(path); },
    };
}

TEST(StudioUpdates, CheckRepliesWithTheReleaseOrNull) {
    PageHost host;
    UpdateLog log;
    set_studio_updater(*host.state,
                       fake(log, std::optional<StudioUpdateInfo>(kRelease), make_error("unused")));
    EXPECT_EQ(*host.call("check_updates_cmd"),
              R"({"available":{"asset_name":"kinora-physics-x86_64.AppImage",)"
              R"("download_url":"https://127.0.0.1/download/kinora-physics-x86_64.AppImage",)"
              R"("tag_name":"v0.15.0","version":"0.15.0"}})");
    set_studio_updater(*host.state, fake(log, std::optional<StudioUpdateInfo>(), make_error("unused")));
    EXPECT_EQ(*host.call("check_updates_cmd"), R"({"available":null})");
    EXPECT_EQ(*host.call("install_update_cmd"), R"("Already up to date")");
    EXPECT_EQ(log.downloads, 0);
    set_studio_updater(*host.state,
                       fake(log, make_error("Update check failed: connection refused"), make_error("")));
    EXPECT_EQ(host.fails("check_updates_cmd"), "Update check failed: connection refused");
    EXPECT_EQ(host.fails("install_update_cmd"), "Update check failed: connection refused");
}

TEST(StudioUpdates, InstallChecksAfreshThenRelaunchesAndQuits) {
    PageHost host;
    auto window = std::make_shared<QuitRecorder>();
    set_studio_host(*host.state, window);
    UpdateLog log;
    set_studio_updater(*host.state, fake(log, std::optional<StudioUpdateInfo>(kRelease),
                                         StudioInstalledUpdate{"0.15.0", "/opt/kinora/kinora-physics"}));
    host.ok("check_updates_cmd");
    EXPECT_EQ(*host.call("install_update_cmd"), R"("Updated to 0.15.0")");
    EXPECT_EQ(log.checks, 2);  // the earlier check is not reused
    EXPECT_EQ(log.relaunched, (std::vector<std::string>{"/opt/kinora/kinora-physics"}));
    EXPECT_EQ(window->codes, (std::vector<int>{0}));

    set_studio_updater(*host.state, fake(log, std::optional<StudioUpdateInfo>(kRelease),
                                         make_error("Downloaded update payload is unexpectedly small")));
    EXPECT_EQ(host.fails("install_update_cmd"), "Downloaded update payload is unexpectedly small");
    EXPECT_EQ(log.relaunched.size(), 1u);
    EXPECT_EQ(window->codes.size(), 1u);
}

// The update commands never take the studio lock: they answer even when it is poisoned, and the frame loop
// runs while a check waits.
TEST(StudioUpdates, ChecksNeverTakeTheStudioLock) {
    PageHost host;
    std::promise<void> let_go;
    std::shared_future<void> gate = let_go.get_future().share();
    std::promise<void> entered;
    StudioUpdater slow{[&, gate] {
                           entered.set_value();
                           gate.wait();
                           return Result<std::optional<StudioUpdateInfo>>(std::optional<StudioUpdateInfo>());
                       },
                       nullptr, nullptr};
    set_studio_updater(*host.state, slow);
    std::promise<std::string> replied;
    forward_studio_invoke(*host.state, "check_updates_cmd", "{}",
                          [&](Result<std::string> r) { replied.set_value(r.ok() ? *r : r.error()); });
    entered.get_future().wait();
    EXPECT_TRUE(host.call("step_frame_cmd", R"({"steps":1})").ok());
    auto poisoned = host.state->with_lock([](StudioState&) -> Status { throw std::runtime_error("boom"); });
    EXPECT_FALSE(poisoned.ok());
    let_go.set_value();
    EXPECT_EQ(replied.get_future().get(), R"({"available":null})");
}

}  // namespace
}  // namespace kinora
