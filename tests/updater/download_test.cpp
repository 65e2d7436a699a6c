#include "updater/download.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "support/release_server.h"
#include "updater/install_file.h"
#include "updater/update_workers.h"

namespace kinora {
namespace {

using test::ReleaseServer;

struct DownloadRun {
    std::vector<UpdateMessage::Progress> progress;
    std::optional<Result<InstalledUpdate>> outcome;
    int after_finished = 0;
};

DownloadRun download(const UpdateInfo& info, const UpdateSettings& settings) {
    DownloadRun run;
    UpdateReceiver receiver = spawn_update_download(info, settings);
    while (std::optional<UpdateMessage> m = receiver.receive()) {
        if (run.outcome) ++run.after_finished;
        if (auto* p = std::get_if<UpdateMessage::Progress>(&m->value)) run.progress.push_back(*p);
        if (auto* f = std::get_if<UpdateMessage::Finished>(&m->value)) run.outcome = f->outcome;
    }
    return run;
}

std::string failure(const DownloadRun& run) {
    if (!run.outcome) return "(no Finished)";
    return run.outcome->ok() ? "(success)" : run.outcome->error();
}

// Each test installs over a copy in its own directory, never over a real program.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = test::fresh_dir(std::string("download_") + t->name());
        target = dir + "/kinora-physics";
        test::write_file(target, "old program", 0755);
        settings = server.settings();
        settings.install_target = target;
    }

    UpdateInfo info_for(const std::string& asset_name, uint64_t size = 0) {
        UpdateInfo info;
        info.tag_name = "v0.15.0";
        info.version = "0.15.0";
        info.asset_name = asset_name;
        info.download_url = server.url("/dl/" + asset_name);
        info.size = size;
        return info;
    }

    bool no_temporary_left() const {
        return !std::filesystem::exists(dir + "/.kinora-physics-update-" + std::to_string(::getpid()) +
                                        ".part");
    }

    ReleaseServer server;
    UpdateSettings settings;
    std::string dir;
    std::string target;
};

TEST_F(Download, InstallsASignedExecutableWithProgress) {
    const std::string payload = test::fake_elf(200000);
    server.publish("/dl/Kinora_Physics-0.15.0-x86_64.AppImage", payload);
    const DownloadRun run =
        download(info_for("Kinora_Physics-0.15.0-x86_64.AppImage", payload.size()), settings);
    ASSERT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    EXPECT_EQ(run.outcome->value().version, "0.15.0");
    EXPECT_EQ(run.outcome->value().path, target);
    EXPECT_EQ(run.after_finished, 0);
    EXPECT_EQ(test::read_file(target), payload);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(no_temporary_left());
    ASSERT_FALSE(run.progress.empty());
    uint64_t previous = 0;
    for (const auto& p : run.progress) {
        EXPECT_GT(p.downloaded, previous);
        EXPECT_LE(p.downloaded - previous, 32768u);
        EXPECT_EQ(p.total, payload.size());
        previous = p.downloaded;
    }
    EXPECT_EQ(run.progress.back().downloaded, payload.size());
    EXPECT_EQ(server.last_header("/dl/Kinora_Physics-0.15.0-x86_64.AppImage", "User-Agent"),
              "KinoraPhysics/0.14.2");
}

TEST_F(Download, WithoutContentLengthOrSizeTheTotalIsZero) {
    const std::string payload = test::fake_elf(50000);
    server.publish("/dl/app.AppImage", payload, /*with_length=*/false);
    const DownloadRun run = download(info_for("app.AppImage"), settings);
    ASSERT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    ASSERT_FALSE(run.progress.empty());
    for (const auto& p : run.progress) EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(run.progress.back().downloaded, payload.size());
}

TEST_F(Download, SizeFloorIsFourKibibytes) {
    server.publish("/dl/small", test::fake_elf(4095));
    server.publish("/dl/exact", test::fake_elf(4096));
    EXPECT_EQ(failure(download(info_for("small"), settings)),
              "Downloaded update payload is unexpectedly small");
    EXPECT_EQ(test::read_file(target), "old program");
    const DownloadRun run = download(info_for("exact"), settings);
    EXPECT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
}

TEST_F(Download, RefusedPayloadsLeaveTheTargetAlone) {
    const std::string elf = test::fake_elf(8000);
    server.publish("/dl/good", elf);
    server.publish("/dl/NOT-UNPACKED.TAR.GZ", std::string(8000, 'z'));
    server.publish("/dl/plain.bin", std::string(8000, 'z'));
    server.publish("/dl/fake.tar.gz", std::string(8000, 'z'));
    server.route("/dl/badsig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(elf, "application/octet-stream");
    });
    server.route("/dl/badsig.sig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(server.sign(elf + "tampered"), "text/plain");
    });
    server.route("/dl/nosig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(elf, "application/octet-stream");
    });
    server.route("/dl/garbledsig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(elf, "application/octet-stream");
    });
    server.route("/dl/garbledsig.sig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("not*base64", "text/plain");
    });
    server.route("/dl/hugesig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(elf, "application/octet-stream");
    });
    server.route("/dl/hugesig.sig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'A'), "text/plain");
    });
    // Announces more than it sends, then drops the connection.
    server.route("/dl/cut", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(20000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     sink.write(elf.data(), 6000);
                                     return true;
                                 });
    });
    // Announces 600 MiB: refused at the first piece instead of being gathered in memory.
    server.route("/dl/huge", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(uint64_t{600} << 20, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     sink.write(elf.data(), elf.size());
                                     return true;
                                 });
    });
    server.redirect("/dl/to-http", "http://127.0.0.1:1/dl/good");
    server.redirect("/dl/loop", "/dl/loop");

    struct Case {
        UpdateInfo info;
        std::string message;
    } cases[] = {
        {info_for("NOT-UNPACKED.TAR.GZ"), "Downloaded file is not a valid Linux executable/AppImage"},
        {info_for("plain.bin"), "Downloaded file is not a valid Linux executable/AppImage"},
        {info_for("fake.tar.gz"), "Invalid tar entry: "},
        {info_for("good", 7999), "Downloaded update size does not match the release"},
        {info_for("badsig"),
         "Update signature check failed: the signature does not match the downloaded file"},
        {info_for("nosig"),
         "Update signature check failed: no signature for nosig (The requested URL returned error: 404)"},
        {info_for("garbledsig"),
         "Update signature check failed: the signature is not a base64 Ed25519 signature"},
        {info_for("hugesig"), "Update signature check failed: the signature file is larger than 4096 bytes"},
        {info_for("missing"), "Download failed: The requested URL returned error: 404"},
        {info_for("cut"), "Download interrupted: "},
        {info_for("huge"), "Update payload is too large"},
        {info_for("to-http"), "Download failed: "},
        {info_for("loop"), "Download failed: Maximum (5) redirects followed"},
    };
    for (const Case& c : cases) {
        const std::string got = failure(download(c.info, settings));
        EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.info.asset_name << ": " << got;
        EXPECT_EQ(test::read_file(target), "old program") << c.info.asset_name;
        EXPECT_TRUE(no_temporary_left()) << c.info.asset_name;
    }
    // The HTTP redirect is refused by the client, not by a failed connection.
    const std::string http = failure(download(info_for("to-http"), settings));
    EXPECT_NE(http.find("http"), std::string::npos) << http;
    EXPECT_EQ(http.find("Failed to connect"), std::string::npos) << http;
    // Another release key refuses a correctly signed file.
    UpdateSettings other_key = settings;
    other_key.public_key = "q4AEIwNszpj7b4+q3RTSXwEtA6Y1Okay0M8Z58uiOxo=";
    EXPECT_EQ(failure(download(info_for("good"), other_key)),
              "Update signature check failed: the signature does not match the downloaded file");
}

TEST_F(Download, UnwritableDirectoryNamesTheDirectory) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    server.publish("/dl/good", test::fake_elf(8000));
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const std::string got = failure(download(info_for("good"), settings));
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(got, "Cannot write to " + dir + " (Permission denied)");
    EXPECT_EQ(test::read_file(target), "old program");
}

TEST_F(Download, AMissingDirectoryIsACreateFailure) {
    server.publish("/dl/good", test::fake_elf(8000));
    settings.install_target = dir + "/gone/kinora-physics";
    EXPECT_EQ(failure(download(info_for("good"), settings)),
              "Cannot write to " + dir + "/gone (No such file or directory)");
}

TEST_F(Download, APlantedLinkAtTheTemporaryNameIsNeverFollowed) {
    server.publish("/dl/good", test::fake_elf(8000));
    const std::string victim = dir + "/victim";
    test::write_file(victim, "precious");
    const std::string temp = dir + "/.kinora-physics-update-" + std::to_string(::getpid()) + ".part";
    ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
    EXPECT_EQ(failure(download(info_for("good"), settings)), "Cannot write to " + dir + " (File exists)");
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_EQ(test::read_file(target), "old program");
    // A stale regular file of ours is replaced.
    ASSERT_EQ(::unlink(temp.c_str()), 0);
    test::write_file(temp, "stale leftover");
    const DownloadRun run = download(info_for("good"), settings);
    EXPECT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    EXPECT_TRUE(no_temporary_left());
}

TEST_F(Download, AppImageTargetIsReplacedItself) {
    const std::string appimage = dir + "/Kinora.AppImage";
    test::write_file(appimage, "old image", 0755);
    ASSERT_EQ(::setenv("APPIMAGE", appimage.c_str(), 1), 0);
    const Result<std::string> found = update_target_path(std::getenv("APPIMAGE"));
    ::unsetenv("APPIMAGE");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.value(), appimage);
    const Result<std::string> own = update_target_path("");
    ASSERT_TRUE(own);
    EXPECT_EQ(std::filesystem::canonical(own.value()), std::filesystem::canonical("/proc/self/exe"));
    EXPECT_FALSE(update_target_directory("/"));
    EXPECT_EQ(update_target_directory("/").error(), "Invalid executable directory");
    EXPECT_EQ(update_target_directory("Kinora.AppImage").value(), ".");
    EXPECT_EQ(update_target_directory("/opt/Kinora.AppImage").value(), "/opt");
}

TEST_F(Download, OneDownloadAtATime) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false, started = false;
    const std::string payload = test::fake_elf(8000);
    server.route("/dl/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        res.set_content(payload, "application/octet-stream");
    });
    server.route("/dl/slow.sig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(server.sign(payload), "text/plain");
    });
    UpdateReceiver first = spawn_update_download(info_for("slow"), settings);
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    const DownloadRun second = download(info_for("slow"), settings);
    EXPECT_EQ(failure(second), "An update download is already running");
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The first one was not disturbed; dropping its receiver halfway does not stop the installation.
    while (std::optional<UpdateMessage> msg = first.receive()) {
        if (std::holds_alternative<UpdateMessage::Progress>(msg->value)) break;
    }
    first = UpdateReceiver(make_channel<UpdateMessage>().second);
    for (int i = 0; i < 500 && test::read_file(target) != payload; ++i) ::usleep(10000);
    EXPECT_EQ(test::read_file(target), payload);
    for (int i = 0; i < 500 && !no_temporary_left(); ++i) ::usleep(10000);
    // Once it has ended, the next download may start.
    server.publish("/dl/next", test::fake_elf(9000));
    DownloadRun next;
    for (int i = 0; i < 100; ++i) {
        next = download(info_for("next"), settings);
        if (failure(next) != "An update download is already running") break;
        ::usleep(10000);
    }
    EXPECT_TRUE(next.outcome && next.outcome->ok()) << failure(next);
}

TEST(ReplaceExecutable, FailureRemovesTheTemporaryFile) {
    const std::string dir = test::fresh_dir("replace_failure");
    const std::string temp = dir + "/.part";
    test::write_file(temp, "new");
    ASSERT_EQ(::mkdir((dir + "/target").c_str(), 0755), 0);
    test::write_file(dir + "/target/keep", "x");  // a non-empty directory cannot be replaced by a file
    const Status s = replace_executable(temp, dir + "/target");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed replacing " + dir + "/target: Is a directory");
    EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace kinora
