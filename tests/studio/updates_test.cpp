// The update commands against the loopback HTTPS release service, through the real updater.
#include "studio/updates.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "studio/host.h"
#include "studio_host.h"
#include "support/release_server.h"
#include "updater/download.h"
#include "updater/update_channel.h"

namespace kinora {
namespace {

using studio_test::PageHost;
using test::ReleaseServer;

// Path of the latest release's description; the hits counted on it tell how many checks reached
// the server.
const std::string kRest = "/repos/corvane/kinora-physics/releases/latest";
// Asset names follow the release: the image's carries the version, the archive's does not.
const std::string kAsset = "Kinora_Physics-0.15.0-x86_64.AppImage";
const std::string kArchive = "kinora-physics-linux-x86_64.tar.gz";

// Takes the place of the window. The pickers answer as if the user had cancelled, and quit notes
// the code without ending the test process, so an empty list means the studio was not told to
// close.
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

std::string release_json(const ReleaseServer& server, const std::string& tag, const std::string& asset,
                         size_t size) {
    return R"({"tag_name": ")" + tag + R"(", "name": "Kinora Physics 0.15", "assets": [{"name": ")" + asset +
           R"(", "browser_download_url": ")" + server.url("/dl/" + asset) + R"(", "size": )" +
           std::to_string(size) + "}]}";
}

// A studio whose update commands use the server, installing over a file of its own.
struct UpdatingStudio {
    explicit UpdatingStudio(const ReleaseServer& server, const std::string& name) {
        // Each name gets a directory of its own, so a case cannot find a file that another one
        // installed.
        const std::string dir = test::fresh_dir("studio_" + name);
        target = dir + "/kinora-physics";
        // The known contents let a test tell afterwards whether the program was replaced.
        test::write_file(target, "old program", 0755);
        UpdateSettings settings = server.settings();
        settings.install_target = target;
        set_studio_update_settings(*page.state, settings);
        // window is declared after page, but its initialiser has run before this body starts, so
        // it is ready to be handed over.
        set_studio_host(*page.state, window);
    }

    PageHost page;
    std::shared_ptr<QuitRecorder> window = std::make_shared<QuitRecorder>();
    std::string target;
};

// Folds both outcomes into one string. A successful reply is JSON text, so a plain message keeps
// its quotes and cannot be mistaken for one with the error prefix.
std::string text_of(const Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error(); }

// Failures of the service must reach both commands with the same text. The older release, 0.9.0,
// shows that versions are compared as numbers: as text it would sort after 0.14.2 and be offered
// as an update.
TEST(StudioUpdates, CheckAndInstallAnswerWhatTheServiceSays) {
    struct Case {
        std::string name;
        std::function<void(ReleaseServer&)> serve;
        std::string check;    // the reply ({base}: the server's address), or "error: " and the rejection
        std::string install;  // likewise
    } cases[] = {
        {"newer", [](ReleaseServer& s) { s.json(kRest, release_json(s, "v0.15.0", kAsset, 9000)); },
         R"({"available":{"asset_name":"Kinora_Physics-0.15.0-x86_64.AppImage","download_url":")" +
             std::string("{base}/dl/") + kAsset + R"(","tag_name":"v0.15.0","version":"0.15.0"}})",
         ""},
        {"same_version",
         [](ReleaseServer& s) {
             // The space before the v must not upset the reading of the tag; the release still
             // counts as no newer than the running program.
             s.json(kRest, release_json(s, " v0.14.2", "Kinora_Physics-0.14.2-x86_64.AppImage", 9000));
         },
         R"({"available":null})", R"("Already up to date")"},
        {"older", [](ReleaseServer& s) { s.json(kRest, release_json(s, "v0.9.0", kArchive, 9000)); },
         R"({"available":null})", R"("Already up to date")"},
        {"server_error", [](ReleaseServer&) {},  // 404 on both the REST and the web address
         "error: Update check failed: The requested URL returned error: 404",
         "error: Update check failed: The requested URL returned error: 404"},
        {"not_json", [](ReleaseServer& s) { s.json(kRest, "not json"); },
         "error: Invalid GitHub JSON: expected ident at line 1 column 2",
         "error: Invalid GitHub JSON: expected ident at line 1 column 2"},
        {"no_asset_here",
         [](ReleaseServer& s) { s.json(kRest, release_json(s, "v0.15.0", "kinora-physics.exe", 9000)); },
         "error: No linux/x86_64 asset in release v0.15.0",
         "error: No linux/x86_64 asset in release v0.15.0"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer server;
        c.serve(server);
        UpdatingStudio studio(server, c.name);
        // The server's address is known only once it runs, so it is filled in here, which is why
        // the cases are not const.
        if (auto at = c.check.find("{base}"); at != std::string::npos)
            c.check.replace(at, 6, server.base_url());
        EXPECT_EQ(text_of(studio.page.call("check_updates_cmd")), c.check);
        // Empty marks the case with a real update. No payload is published for it here, so
        // installing is left to the tests below.
        if (!c.install.empty()) {
            EXPECT_EQ(text_of(studio.page.call("install_update_cmd")), c.install);
            EXPECT_EQ(test::read_file(studio.target), "old program");
            EXPECT_TRUE(studio.window->codes.empty());
        }
        // A check reads only the release's description; the asset must not be fetched even when a
        // newer version is offered.
        EXPECT_EQ(server.hits("/dl/" + kAsset), 0);
    }
}

TEST(StudioUpdates, InstallChecksAfreshAndEndsTheStudioEvenWhenTheNewProgramCannotStart) {
    ReleaseServer server;
    const std::string payload = test::fake_elf(9000);  // ELF magic, but no program the kernel can run
    server.json(kRest, release_json(server, "v0.15.0", kAsset, payload.size()));
    server.publish("/dl/" + kAsset, payload);
    UpdatingStudio studio(server, "install");
    // Install must not lean on this check: each of the two commands asks the service once, which
    // makes the 2 hits below.
    studio.page.ok("check_updates_cmd");
    EXPECT_EQ(text_of(studio.page.call("install_update_cmd")), R"("Updated to 0.15.0")");
    EXPECT_EQ(server.hits(kRest), 2) << "the earlier check is not reused";
    EXPECT_EQ(test::read_file(studio.target), payload);
    // One quit with code 0, although the new file cannot be started; by then it has already
    // replaced the old program.
    EXPECT_EQ(studio.window->codes, (std::vector<int>{0}));
}

TEST(StudioUpdates, TheInstalledProgramIsStartedWithoutArguments) {
    // A real program as the release: bash runs the file named by BASH_ENV when started without a
    // terminal, so its start leaves a record.
    ReleaseServer server;
    const std::string payload = test::read_file("/bin/bash");
    // The updater refuses payloads that are too small, so with a smaller file the test would fail
    // before reaching the restart.
    ASSERT_GT(payload.size(), kUpdateMinBytes);
    server.json(kRest, release_json(server, "v0.15.0", kAsset, payload.size()));
    server.publish("/dl/" + kAsset, payload);
    UpdatingStudio studio(server, "relaunch");
    const std::string dir = std::filesystem::path(studio.target).parent_path();
    const std::string record = dir + "/started.txt";
    // The script writes under a temporary name and then renames. A rename within a directory is
    // atomic, so the test, which waits for the record to exist, cannot read it half written.
    test::write_file(dir + "/on_start.sh",
                     "echo \"args=$#\" > '" + record + ".tmp'; mv '" + record + ".tmp' '" + record + "'\n");
    ::setenv("BASH_ENV", (dir + "/on_start.sh").c_str(), 1);
    // The variable is set only around this call: the new program inherits the environment at its
    // start, and processes started later do not run the script.
    const Result<std::string> reply = studio.page.call("install_update_cmd");
    ::unsetenv("BASH_ENV");
    EXPECT_EQ(text_of(reply), R"("Updated to 0.15.0")");
    EXPECT_EQ(test::read_file(studio.target), payload);
    // The new program runs beside the test, so its record may appear only after the reply has
    // come.
    ASSERT_TRUE(test::wait_for([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(test::read_file(record), "args=0\n");
    EXPECT_EQ(studio.window->codes, (std::vector<int>{0}));
}

TEST(StudioUpdates, AFailedInstallKeepsTheStudioAndTheProgram) {
    // Serves no release; it is here for its signing key, which differs from that of the server in
    // each case.
    ReleaseServer other_key;
    // The first two cases pair an acceptable payload with a wrong signature, the last two a bad
    // payload with the right one, so each error comes from a single check.
    struct Case {
        std::string name;
        std::string payload;
        std::function<std::string(const ReleaseServer&, const std::string&)>
            signature;  // empty: the right one
        std::string error;
    } cases[] = {
        {"signed_by_another_key", test::fake_elf(9000),
         [&](const ReleaseServer&, const std::string& bytes) {
             return other_key.sign_release("v0.15.0", kAsset, bytes);
         },
         "Update signature check failed: the signature does not match the downloaded file"},
        {"signature_of_other_bytes", test::fake_elf(9000),
         [](const ReleaseServer& s, const std::string& bytes) {
             // Signed with the right key, but over bytes the served payload does not have.
             return s.sign_release("v0.15.0", kAsset, bytes + "tampered");
         },
         "Update signature check failed: the signature does not match the downloaded file"},
        {"too_small", test::fake_elf(100), nullptr, "Downloaded update payload is unexpectedly small"},
        {"not_a_program", std::string(9000, '#'), nullptr,
         "Downloaded file is not a valid Linux executable/AppImage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer server;
        server.json(kRest, release_json(server, "v0.15.0", kAsset, c.payload.size()));
        server.publish("/dl/" + kAsset, c.payload);
        if (c.signature) {
            // Made before the route is set and captured by value, because the handler runs later,
            // on a thread of the server.
            const std::string signature = c.signature(server, c.payload);
            server.route("/dl/" + kAsset + ".sig",
                         [signature](const httplib::Request&, httplib::Response& res) {
                             res.set_content(signature, "text/plain");
                         });
        }
        UpdatingStudio studio(server, c.name);
        EXPECT_EQ(studio.page.fails("install_update_cmd"), c.error);
        EXPECT_EQ(test::read_file(studio.target), "old program");
        EXPECT_TRUE(studio.window->codes.empty());
        EXPECT_TRUE(studio.page.call("step_frame_cmd", R"({"steps":1})").ok()) << "the studio keeps running";
    }
}

// The commands never take the studio lock: the frame loop runs while a check waits on the network, and the
// reply comes even when the lock was poisoned meanwhile.
TEST(StudioUpdates, ChecksNeverTakeTheStudioLock) {
    ReleaseServer server;
    std::promise<void> let_go;
    std::shared_future<void> gate = let_go.get_future().share();
    // Fulfilled by the first request. Setting a promise twice throws, so the test counts on the
    // check asking this path once.
    std::promise<void> asked;
    const std::string release = release_json(server, "v0.14.2", kArchive, 9000);
    server.route(kRest, [&, gate](const httplib::Request&, httplib::Response& res) {
        asked.set_value();
        // Holds the answer back until the test opens the gate, which keeps the check waiting on
        // the network for as long as needed.
        gate.wait();
        res.set_content(release, "application/json");
    });
    UpdatingStudio studio(server, "lock");
    std::promise<std::string> replied;
    // This has to return while the check is still running, since the gate is shut and only this
    // thread opens it.
    forward_studio_invoke(*studio.page.state, "check_updates_cmd", "{}",
                          [&](Result<std::string> r) { replied.set_value(text_of(r)); });
    // Once the server has the request, the check is surely under way. If it held the lock, the
    // step below would block and the test would hang rather than fail.
    asked.get_future().wait();
    EXPECT_TRUE(studio.page.call("step_frame_cmd", R"({"steps":1})").ok());
    // The exception does not escape with_lock; it comes back as a failed result and leaves the
    // lock poisoned.
    auto poisoned =
        studio.page.state->with_lock([](StudioState&) -> Status { throw std::runtime_error("boom"); });
    EXPECT_FALSE(poisoned.ok());
    // Must come before the wait for the reply, or the test and the handler would wait for each
    // other forever.
    let_go.set_value();
    EXPECT_EQ(replied.get_future().get(), R"({"available":null})");
}

TEST(StudioUpdates, TurnedOffTheyNeverReachTheNetwork) {
    ReleaseServer server;
    server.json(kRest, release_json(server, "v0.15.0", kAsset, 9000));
    UpdatingStudio studio(server, "turned_off");
    const std::string off = "Update check failed: update checks are turned off by KINORA_NO_UPDATE_CHECK";
    ::setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
    EXPECT_EQ(studio.page.fails("check_updates_cmd"), off);
    // Install begins with a check of its own, so it is refused with the same message.
    EXPECT_EQ(studio.page.fails("install_update_cmd"), off);
    EXPECT_EQ(server.hits(kRest), 0);
    ::setenv("KINORA_NO_UPDATE_CHECK", "", 1);  // empty counts as unset
    // The same studio now goes through, so the variable is read at each command and not once at
    // the start.
    studio.page.ok("check_updates_cmd");
    ::unsetenv("KINORA_NO_UPDATE_CHECK");
    EXPECT_EQ(server.hits(kRest), 1);
}

// The sender goes out of scope on return and closes the channel, so a reader gets the queued
// messages and then the end, where it would otherwise wait forever.
UpdateReceiver channel_of(std::vector<UpdateMessage> messages) {
    auto [sender, receiver] = make_channel<UpdateMessage>();
    for (UpdateMessage& m : messages) sender.send(std::move(m));
    // A name from a structured binding is not moved implicitly on return, so the std::move is
    // needed.
    return std::move(receiver);
}

// What no real worker sends, but a reader must still answer: other messages and channels closed early.
TEST(StudioUpdates, WaitsReadOnlyTheMessagesTheyExpect) {
    using M = UpdateMessage;
    // For a check, a channel that closes without an answer means no update, and progress does not
    // count as an answer.
    EXPECT_EQ(text_of(wait_update_check_reply(channel_of({}))), R"({"available":null})");
    EXPECT_EQ(text_of(wait_update_check_reply(channel_of({M{M::Progress{1, 2}}}))), R"({"available":null})");
    EXPECT_EQ(text_of(wait_update_check_reply(channel_of({M{M::Error{"Update check failed: x"}}}))),
              "error: Update check failed: x");

    // A download is stricter than a check: a channel that closes before Finished is an error.
    struct Case {
        const char* name;
        std::vector<UpdateMessage> messages;
        std::string outcome;
    };
    Case cases[3] = {
        {"closed_early", {}, "error: Update download aborted"},
        {"progress_then_closed", {}, "error: Update download aborted"},
        {"finished_after_progress", {}, "0.15.0 at /opt/kinora-physics"},
    };
    cases[1].messages.push_back(M{M::Progress{4096, 9000}});
    cases[2].messages.push_back(M{M::Progress{4096, 9000}});
    // This message belongs to a check; the wait for a download passes over it as it does over
    // progress.
    cases[2].messages.push_back(M{M::UpToDate{}});
    cases[2].messages.push_back(M{M::Finished{InstalledUpdate{"0.15.0", "/opt/kinora-physics"}}});
    // Queued behind the Finished that ends the wait. If it were read, the outcome would be an
    // error.
    cases[2].messages.push_back(M{M::Finished{make_error("not read")}});
    for (Case& c : cases) {
        const Result<InstalledUpdate> r = wait_update_download(channel_of(std::move(c.messages)));
        EXPECT_EQ(r.ok() ? r->version + " at " + r->path : "error: " + r.error(), c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace kinora
