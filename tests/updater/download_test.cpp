/*
 * Runs the updater's download and install path end to end against a local ReleaseServer and checks
 * what ends up on disk. The fixture gives each test its own directory with an old program to
 * replace; a test puts files on the server, describes one with info_for, and download() drains the
 * worker's channel into a DownloadRun that is then compared with the expected outcome. Refusals
 * are judged by their message and by the target still holding its old bytes. The server and the
 * downloads share this process, so handlers synchronise with the test body through atomics or a
 * mutex, and the replaced operator new sees the allocations of both.
 */
#include "updater/download.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>

#include "support/release_server.h"
#include "updater/install_file.h"
#include "updater/update_workers.h"

// The largest single allocation while watched, to see how far a download's buffer grows. The sanitizer
// build keeps its own allocator and is not watched.
namespace {
std::atomic<size_t> largest_allocation{0};
// Switched on just around the download being measured, so that building payloads and starting the
// server do not count.
std::atomic<bool> watching_allocations{false};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocationsWatched = false;
#else
constexpr bool kAllocationsWatched = true;
#endif
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Replaces the global allocator for the whole test program, on all threads, because the download
// does its work away from the thread that reads its messages. The default array form forwards to
// this one, so arrays are seen too.
void* operator new(std::size_t n) {
    if (watching_allocations.load(std::memory_order_relaxed)) {
        size_t seen = largest_allocation.load(std::memory_order_relaxed);
        // A lost race reloads `seen` with the other thread's value, so the loop ends as soon as
        // this size is stored or a size at least as large is already there. With 100 stored, a
        // thread bringing 300 and one bringing 200 leave 300 in either order.
        while (n > seen && !largest_allocation.compare_exchange_weak(seen, n)) {
        }
    }
    // The library's own delete frees with free().
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    // operator new must not return null; callers use the pointer unchecked.
    throw std::bad_alloc();
}
#endif

namespace kinora {
namespace {

using test::ReleaseServer;

// Everything one download reported. `outcome` stays empty if the channel closed without a Finished
// message, which failure() then shows as its own text.
struct DownloadRun {
    std::vector<UpdateMessage::Progress> progress;
    std::optional<Result<InstalledUpdate>> outcome;
    // Messages that came after Finished. Finished has to be the last one, so anything but 0 means
    // the worker went on reporting.
    int after_finished = 0;
};

// Blocks until receive() returns nothing, not merely until Finished, so that messages sent too
// late are still noticed.
DownloadRun download(const UpdateInfo& info, const UpdateSettings& settings) {
    DownloadRun run;
    UpdateReceiver receiver = spawn_update_download(info, settings);
    while (std::optional<UpdateMessage> m = receiver.receive()) {
        // Has to stand before the line that stores the outcome; otherwise the Finished message
        // would count itself and after_finished would be 1 on a normal run.
        if (run.outcome) ++run.after_finished;
        if (auto* p = std::get_if<UpdateMessage::Progress>(&m->value)) run.progress.push_back(*p);
        if (auto* f = std::get_if<UpdateMessage::Finished>(&m->value)) run.outcome = f->outcome;
    }
    return run;
}

// Turns a run into one string to compare. The two bracketed texts stand for the cases without an
// error, so a test expecting a refusal fails with a readable difference instead of reading an
// error that is not there.
std::string failure(const DownloadRun& run) {
    if (!run.outcome) return "(no Finished)";
    return run.outcome->ok() ? "(success)" : run.outcome->error();
}

// Each test installs over a copy in its own directory, never over a real program.
class Download : public ::testing::Test {
protected:
    // The directory carries the test's name, so tests do not find each other's files. The target
    // must exist with known content before the download, since the refusal tests prove themselves
    // by reading "old program" back.
    void SetUp() override {
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = test::fresh_dir(std::string("download_") + t->name());
        target = dir + "/kinora-physics";
        test::write_file(target, "old program", 0755);
        settings = server.settings();
        settings.install_target = target;
    }

    // Describes release 0.15.0, newer than the running 0.14.2 that the tests expect, so the
    // version check lets it through. A size of 0 means the release publishes none: the size
    // comparison does not apply and progress has no total to fall back on.
    UpdateInfo info_for(const std::string& asset_name, uint64_t size = 0) {
        UpdateInfo info;
        info.tag_name = "v0.15.0";
        info.version = "0.15.0";
        info.asset_name = asset_name;
        info.download_url = server.url("/dl/" + asset_name);
        info.size = size;
        return info;
    }

    // The temporary's name holds the process id, and the worker runs in this process, so getpid()
    // gives the same name. Looks in `dir` only; a test that installs elsewhere cannot rely on it.
    bool no_temporary_left() const {
        return !std::filesystem::exists(dir + "/.kinora-physics-update-" + std::to_string(::getpid()) +
                                        ".part");
    }

    ReleaseServer server;
    UpdateSettings settings;
    std::string dir;
    std::string target;
};

// The successful path in full: version, path, content, mode, cleanup, progress and request header.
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
    // The mask keeps the set-id and sticky bits in the comparison, so the installed file must have
    // exactly 0755 and none of those.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(no_temporary_left());
    ASSERT_FALSE(run.progress.empty());
    uint64_t previous = 0;
    for (const auto& p : run.progress) {
        EXPECT_GT(p.downloaded, previous);
        // Progress comes in steps of at most 32 KiB, each larger than the last total. For 200000
        // bytes that makes at least 7 messages, as 6 * 32768 is 196608.
        EXPECT_LE(p.downloaded - previous, 32768u);
        EXPECT_EQ(p.total, payload.size());
        previous = p.downloaded;
    }
    EXPECT_EQ(run.progress.back().downloaded, payload.size());
    EXPECT_EQ(server.last_header("/dl/Kinora_Physics-0.15.0-x86_64.AppImage", "User-Agent"),
              "KinoraPhysics/0.14.2");
}

// With neither a Content-Length header nor a published size, no total can be known. Progress must
// then say 0 and still count the bytes up to the full payload.
TEST_F(Download, WithoutContentLengthOrSizeTheTotalIsZero) {
    const std::string payload = test::fake_elf(50000);
    server.publish("/dl/app.AppImage", payload, /*with_length=*/false);
    const DownloadRun run = download(info_for("app.AppImage"), settings);
    ASSERT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    ASSERT_FALSE(run.progress.empty());
    for (const auto& p : run.progress) EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(run.progress.back().downloaded, payload.size());
}

// Pins the boundary from both sides: 4095 bytes are refused, 4096 install. Both files have a
// program's header, so nothing but the size differs. The refusal runs first because the second
// download replaces the target.
TEST_F(Download, SizeFloorIsFourKibibytes) {
    server.publish("/dl/small", test::fake_elf(4095));
    server.publish("/dl/exact", test::fake_elf(4096));
    EXPECT_EQ(failure(download(info_for("small"), settings)),
              "Downloaded update payload is unexpectedly small");
    EXPECT_EQ(test::read_file(target), "old program");
    const DownloadRun run = download(info_for("exact"), settings);
    EXPECT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
}

// One refusal per stage of the download, from the redirect to the signature. Files given with
// publish() come with a matching signature, so they reach the later checks; those given with
// route() have just the answers set here.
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
        // A well-formed signature, but over eight more bytes than are served, so it decodes and
        // then fails to match.
        res.set_content(server.sign_release("v0.15.0", "badsig", elf + "tampered"), "text/plain");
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
        // 5000 characters against the limit of 4096. The length alone must refuse it, before the
        // text is decoded.
        res.set_content(std::string(5000, 'A'), "text/plain");
    });
    // Announces more than it sends, then drops the connection.
    server.route("/dl/cut", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(20000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call sends 6000 of the 20000 announced bytes; the
                                     // second, at offset 6000, returns false and ends the
                                     // connection. 6000 is above the 4096-byte floor, so the
                                     // message can only come from the interruption.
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
    // Nothing needs to listen on that port: the redirect has to be turned down for its scheme
    // before a connection is tried, which the check after the loop confirms.
    server.redirect("/dl/to-http", "http://127.0.0.1:1/dl/good");
    server.redirect("/dl/loop", "/dl/loop");

    // `message` is the start of the expected error. Some errors go on with a detail from a
    // library, such as the text after "Download interrupted: ", which these cases leave open.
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
    // The cases share one target that is not rewritten in between, so a case that did replace it
    // would also show up in those after it.
    for (const Case& c : cases) {
        const std::string got = failure(download(c.info, settings));
        // Cuts the error to the expected length and compares, which makes it a prefix test. An
        // error shorter than the expected text stays whole and fails the comparison.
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
    // "good" carries a valid signature by the server's key, so the changed key in the settings is
    // the sole reason for the refusal.
    EXPECT_EQ(failure(download(info_for("good"), other_key)),
              "Update signature check failed: the signature does not match the downloaded file");
}

TEST_F(Download, UnwritableDirectoryNamesTheDirectory) {
    // Permission bits do not stop root, so the download would succeed and the test would fail for
    // the wrong reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    server.publish("/dl/good", test::fake_elf(8000));
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // The result is kept first so that the directory gets its write permission back before
    // anything is checked; left at 0555 it could not be emptied by a later run.
    const std::string got = failure(download(info_for("good"), settings));
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(got, "Cannot write to " + dir + " (Permission denied)");
    EXPECT_EQ(test::read_file(target), "old program");
}

// The error names the directory and the system's reason. The updater does not create a missing
// directory for the target.
TEST_F(Download, AMissingDirectoryIsACreateFailure) {
    server.publish("/dl/good", test::fake_elf(8000));
    settings.install_target = dir + "/gone/kinora-physics";
    EXPECT_EQ(failure(download(info_for("good"), settings)),
              "Cannot write to " + dir + "/gone (No such file or directory)");
}

// The temporary's name can be worked out from the process id, so something may already be there. A
// symbolic link must make the download fail with "File exists" instead of writing through it into
// the file it points to.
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
    // The same name, now a regular file: this one is removed and the download goes through, so a
    // leftover with a reused process id does not block updates.
    test::write_file(temp, "stale leftover");
    const DownloadRun run = download(info_for("good"), settings);
    EXPECT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    EXPECT_TRUE(no_temporary_left());
}

// Covers how the target is chosen. The AppImage path counts only if the given mount directory
// holds the running program; otherwise the program's own file is the target.
TEST_F(Download, AppImageTargetIsReplacedItself) {
    const std::string appimage = dir + "/Kinora.AppImage";
    test::write_file(appimage, "old image", 0755);
    // Running from inside the AppImage's mount (here: the directory of this test program).
    const std::string mount = std::filesystem::canonical("/proc/self/exe").parent_path();
    const Result<std::string> found = update_target_path(appimage.c_str(), mount.c_str());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found.value(), appimage);
    // Inherited from another AppImage, whose mount does not hold this program: our own file.
    for (const std::string& other_mount : {dir, std::string("/"), std::string(""), dir + "/gone"}) {
        // The root directory is in the list because it is a parent of everything: a plain prefix
        // comparison would accept it. The empty and the missing directory must lead to the
        // program's own file too, not to an error.
        const Result<std::string> own = update_target_path(appimage.c_str(), other_mount.c_str());
        ASSERT_TRUE(own) << own.error();
        EXPECT_EQ(own.value(), std::filesystem::canonical("/proc/self/exe")) << other_mount;
    }
    // No AppImage at all, given once as an empty string and once as a null pointer; both count as
    // not set.
    const Result<std::string> own = update_target_path("", nullptr);
    ASSERT_TRUE(own);
    EXPECT_EQ(std::filesystem::canonical(own.value()), std::filesystem::canonical("/proc/self/exe"));
    EXPECT_FALSE(update_target_directory("/"));
    EXPECT_EQ(update_target_directory("/").error(), "Invalid executable directory");
    // A bare file name has no directory part, so the result is the current directory and not an
    // empty string.
    EXPECT_EQ(update_target_directory("Kinora.AppImage").value(), ".");
    EXPECT_EQ(update_target_directory("/opt/Kinora.AppImage").value(), "/opt");
}

// Two links in a row, kinora-again to kinora to the real file. The install must follow them to the
// end and replace the file there; replacing a link would leave the real program old.
TEST_F(Download, ALinkedTargetIsReplacedWhereItLeads) {
    const std::string real = dir + "/Kinora_Physics.AppImage";
    test::write_file(real, "old image", 0755);
    ASSERT_EQ(::symlink("Kinora_Physics.AppImage", (dir + "/kinora").c_str()), 0);
    ASSERT_EQ(::symlink("kinora", (dir + "/kinora-again").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir + "/dangling").c_str()), 0);
    const std::string payload = test::fake_elf(8000);
    server.publish("/dl/good", payload);
    settings.install_target = dir + "/kinora-again";
    const DownloadRun run = download(info_for("good"), settings);
    ASSERT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    EXPECT_EQ(run.outcome->value().path, std::filesystem::canonical(real));
    EXPECT_TRUE(test::read_file(real) == payload);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/kinora"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/kinora-again"));
    // A link that leads nowhere gives no file to replace. It is reported as an error and the link
    // itself stays.
    settings.install_target = dir + "/dangling";
    EXPECT_EQ(failure(download(info_for("good"), settings)),
              "Cannot resolve " + dir + "/dangling: No such file or directory");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling"));
}

// The server holds the first answer back until `release` is set, which keeps that download running
// for as long as the test needs it.
TEST_F(Download, OneDownloadAtATime) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false, started = false;
    const std::string payload = test::fake_elf(8000);
    server.route("/dl/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        // The wait gives up the mutex while it sleeps, so the test body can read `started` and set
        // `release`.
        cv.wait(lock, [&] { return release; });
        res.set_content(payload, "application/octet-stream");
    });
    server.route("/dl/slow.sig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(server.sign_release("v0.15.0", "slow", payload), "text/plain");
    });
    UpdateReceiver first = spawn_update_download(info_for("slow"), settings);
    {
        std::unique_lock lock(m);
        // Without this wait the second download could start before the first had reached the
        // server, and it would be open which of the two is refused.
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
    // Assigning a new receiver destroys the old one while the first download may still be under
    // way. The replacement comes from a fresh channel that nobody uses.
    first = UpdateReceiver(make_channel<UpdateMessage>().second);
    // With the receiver gone there is no message to wait for, so the file itself is polled, for at
    // most 500 * 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && test::read_file(target) != payload; ++i) ::usleep(10000);
    EXPECT_EQ(test::read_file(target), payload);
    for (int i = 0; i < 500 && !no_temporary_left(); ++i) ::usleep(10000);
    // Once it has ended, the next download may start.
    server.publish("/dl/next", test::fake_elf(9000));
    DownloadRun next;
    // The new file can be visible a moment before the worker counts as ended, so "already running"
    // is tolerated for up to 100 tries. Any other outcome ends the loop and is judged below.
    for (int i = 0; i < 100; ++i) {
        next = download(info_for("next"), settings);
        if (failure(next) != "An update download is already running") break;
        ::usleep(10000);
    }
    EXPECT_TRUE(next.outcome && next.outcome->ok()) << failure(next);
}

// The signature vouches for one asset of one release: served for another, it is refused. The first case
// is a correctly signed older build offered as a newer release.
TEST_F(Download, ASignatureOnlyVouchesForItsOwnReleaseAndAsset) {
    const std::string asset = "Kinora_Physics-0.15.0-x86_64.AppImage";
    const std::string bytes = test::fake_elf(9000, 'o');
    const std::string refused =
        "Update signature check failed: the signature does not match the downloaded file";
    // Each refused case changes one thing the signed statement covers, or signs the bytes alone,
    // while the served file stays the same.
    struct Case {
        std::string name;
        std::string signature;
        std::string message;  // empty: it installs
    } cases[] = {
        {"older_release_and_its_asset",
         server.sign_release("v0.13.0", "Kinora_Physics-0.13.0-x86_64.AppImage", bytes), refused},
        {"older_release_this_name", server.sign_release("v0.13.0", asset, bytes), refused},
        {"this_release_other_asset",
         server.sign_release("v0.15.0", "kinora-physics-linux-x86_64.tar.gz", bytes), refused},
        {"other_product", server.sign_release("v0.15.0", asset, bytes, "other-program"), refused},
        {"other_size", server.sign_release("v0.15.0", asset, bytes + "x"), refused},
        {"bare_bytes", server.sign(bytes), refused},
        {"this_release_and_asset", server.sign_release("v0.15.0", asset, bytes), ""},
    };
    for (const Case& c : cases) {
        // The target is written anew for each case, so no case depends on what the one before it
        // installed.
        test::write_file(target, "old program", 0755);
        // The handlers stay registered on the server, which outlives the list of cases, so they
        // hold their own copies and no references.
        const std::string signature = c.signature;
        server.route("/dl/" + asset, [bytes](const httplib::Request&, httplib::Response& res) {
            res.set_content(bytes, "application/octet-stream");
        });
        server.route("/dl/" + asset + ".sig", [signature](const httplib::Request&, httplib::Response& res) {
            res.set_content(signature, "text/plain");
        });
        const DownloadRun run = download(info_for(asset), settings);
        if (c.message.empty()) {
            EXPECT_TRUE(run.outcome && run.outcome->ok()) << c.name << ": " << failure(run);
            EXPECT_TRUE(test::read_file(target) == bytes) << c.name;
        } else {
            EXPECT_EQ(failure(run), c.message) << c.name;
            EXPECT_EQ(test::read_file(target), "old program") << c.name;
        }
        EXPECT_TRUE(no_temporary_left()) << c.name;
    }
    // A line break in the tag would let one statement pass for another.
    UpdateInfo odd = info_for(asset);
    // The signature statement has one field per line. This tag would add a line of its own that
    // looks like the asset field, so it is refused before any signature is compared.
    odd.tag_name = "v0.15.0\nasset: other";
    EXPECT_EQ(failure(download(odd, settings)),
              "Update signature check failed: the release tag or the asset name holds a line break");
}

TEST_F(Download, OnlyANewerReleaseIsInstalled) {
    server.publish("/dl/same", test::fake_elf(8000));
    // Equal, equal with a trailing zero part, older, older with a capital V, and no version at
    // all. 0.9.99 guards against comparing as text, where "9" sorts after "14"; by number 9 is
    // below 14.
    for (const std::string tag : {"v0.14.2", "0.14.2.0", "v0.13.0", "V0.9.99", "nightly"}) {
        UpdateInfo info = info_for("same");
        info.tag_name = tag;
        info.version = tag;  // what a careless caller might hand over; the tag decides
        EXPECT_EQ(failure(download(info, settings)),
                  "Release " + tag + " is not newer than the running version 0.14.2");
    }
    EXPECT_EQ(server.hits("/dl/same"), 0) << "refused before anything is downloaded";
    EXPECT_EQ(test::read_file(target), "old program");
}

// A temporary is removed only if its name holds the id of a process that no longer runs.
TEST_F(Download, LeftoversOfKilledInstallsAreRemovedBeforeWriting) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    // Reaping the child matters: until then it remains as a zombie whose id still counts as
    // existing, and the file would look as if it were in use.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const auto part = [&](const std::string& id) { return dir + "/.kinora-physics-update-" + id + ".part"; };
    test::write_file(part(std::to_string(ended)), std::string(1 << 20, 'k'));
    // Still running (the process that started these tests), or not a temporary of ours at all.
    const std::vector<std::string> kept = {part(std::to_string(::getppid())), part("12x"), part(""),
                                           dir + "/.kinora-physics-update-1.partial", dir + "/notes.part"};
    for (const std::string& path : kept) test::write_file(path, "keep");
    server.publish("/dl/good", test::fake_elf(8000));
    const DownloadRun run = download(info_for("good"), settings);
    ASSERT_TRUE(run.outcome && run.outcome->ok()) << failure(run);
    EXPECT_FALSE(std::filesystem::exists(part(std::to_string(ended))));
    // A live process id, ids that are not plain numbers, a different ending and an unrelated name
    // must all survive the cleanup.
    for (const std::string& path : kept) EXPECT_EQ(test::read_file(path), "keep") << path;
}

// A header like the one of a 64-bit x86-64 program, then changed by `edit`.
std::string elf_with(const std::function<void(Elf64_Ehdr&)>& edit) {
    std::string bytes = test::fake_elf(8000, 'e');
    Elf64_Ehdr header;
    // Copied out and back because the string's bytes are not an Elf64_Ehdr object; a cast pointer
    // could break alignment and aliasing rules.
    std::memcpy(&header, bytes.data(), sizeof header);
    edit(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// Each refused case changes a single header field, so its message shows which check caught it.
// "elf32", for example, keeps the x86-64 machine number and differs in the class byte alone.
TEST_F(Download, OnlyAProgramForThisMachineIsInstalled) {
    const std::string lead = "Downloaded file is not a valid Linux executable/AppImage";
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;  // empty: it installs
    } cases[] = {
        {"aarch64", elf_with([](Elf64_Ehdr& h) { h.e_machine = EM_AARCH64; }),
         lead + ": it is built for AArch64 (ELF machine 183), not x86-64"},
        {"i386", elf_with([](Elf64_Ehdr& h) { h.e_machine = EM_386; }),
         lead + ": it is built for 32-bit x86 (ELF machine 3), not x86-64"},
        {"riscv", elf_with([](Elf64_Ehdr& h) { h.e_machine = EM_RISCV; }),
         lead + ": it is built for RISC-V (ELF machine 243), not x86-64"},
        {"unknown_machine", elf_with([](Elf64_Ehdr& h) { h.e_machine = 4242; }),
         lead + ": it is built for another machine (ELF machine 4242), not x86-64"},
        {"elf32", elf_with([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }),
         lead + ": it is not a 64-bit program"},
        {"big_endian", elf_with([](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }),
         lead + ": it is not a little-endian program"},
        {"object_file", elf_with([](Elf64_Ehdr& h) { h.e_type = ET_REL; }),
         lead + ": it is neither a program nor a shared object (ELF type 1)"},
        {"core_dump", elf_with([](Elf64_Ehdr& h) { h.e_type = ET_CORE; }),
         lead + ": it is neither a program nor a shared object (ELF type 4)"},
        {"static_program", elf_with([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }), ""},
        {"position_independent", elf_with([](Elf64_Ehdr&) {}), ""},
        {"real_shell", test::read_file("/bin/sh"), ""},
    };
    for (const Case& c : cases) {
        test::write_file(target, "old program", 0755);
        server.publish("/dl/" + c.name, c.bytes);
        const DownloadRun run = download(info_for(c.name), settings);
        if (c.message.empty()) {
            EXPECT_TRUE(run.outcome && run.outcome->ok()) << c.name << ": " << failure(run);
            // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary
            // bytes.
            EXPECT_TRUE(test::read_file(target) == c.bytes) << c.name;
        } else {
            EXPECT_EQ(failure(run), c.message) << c.name;
            EXPECT_EQ(test::read_file(target), "old program") << c.name;
        }
    }
}

// Serves `total` bytes in 64 KiB blocks, counting what the connection took before it closed.
struct LongReply {
    uint64_t total = 0;
    // Written by the server's thread while the test reads it, hence atomic.
    std::atomic<uint64_t> sent{0};
    // Set when a write fails or the whole reply has gone out. `sent` is final from then on, so
    // tests wait for this before reading it.
    std::atomic<bool> ended{false};
    std::string block = test::fake_elf(65536, 'l');

    bool write_block(httplib::DataSink& sink) {
        // The last block is cut to what remains: with a total of 100000, the first call sends
        // 65536 bytes and the second 34464.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), total - sent));
        if (!sink.write(block.data(), n)) {
            ended = true;
            return false;
        }
        sent += n;
        return true;
    }
};

// Chunked replies have no Content-Length, so the client cannot see the size beforehand. The
// handler keeps a reference to `reply`, which must therefore live until `ended` is set.
void serve_chunked(ReleaseServer& server, const std::string& path, LongReply& reply) {
    server.route(path, [&reply](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&reply](size_t, httplib::DataSink& sink) {
                                             if (!reply.write_block(sink)) return false;
                                             if (reply.sent == reply.total) {
                                                 sink.done();
                                                 reply.ended = true;
                                             }
                                             return true;
                                         });
    });
}

// The release says 8000 bytes and the server offers 96 MiB, once chunked and once with the length
// announced. Both must be cut off early and not merely refused after reading everything.
TEST_F(Download, APayloadPastItsPublishedSizeIsNotReadWhole) {
    constexpr uint64_t kServed = uint64_t{96} << 20;
    LongReply chunked{kServed}, sized{kServed};
    serve_chunked(server, "/dl/chunked", chunked);
    server.route("/dl/sized", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kServed, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     if (!sized.write_block(sink)) return false;
                                     if (sized.sent == sized.total) sized.ended = true;
                                     return true;
                                 });
    });
    for (auto [name, reply] : {std::pair{"chunked", &chunked}, std::pair{"sized", &sized}}) {
        EXPECT_EQ(failure(download(info_for(name, 8000), settings)),
                  "Downloaded update size does not match the release")
            << name;
        // The client can report its refusal before the server notices the closed connection, so
        // `sent` may still be growing at this point.
        ASSERT_TRUE(test::wait_for([&] { return reply->ended.load(); })) << name;
        // What the connection's buffers hold is all that went out: far less than the whole reply.
        EXPECT_LT(reply->sent, kServed / 4) << name;
        EXPECT_EQ(test::read_file(target), "old program");
    }
}

// With a cap of 1 MiB, 16 blocks of 64 KiB fill it and the next byte is too many. No size is
// published here, so the cap is what stops the download.
TEST_F(Download, APayloadPastTheCapStopsThereAndItsBufferStaysWithinIt) {
    constexpr uint64_t kCap = uint64_t{1} << 20;
    settings.max_payload_bytes = kCap;
    LongReply chunked{uint64_t{96} << 20};
    serve_chunked(server, "/dl/endless", chunked);
    largest_allocation = 0;
    watching_allocations = true;
    const std::string got = failure(download(info_for("endless"), settings));
    watching_allocations = false;
    EXPECT_EQ(got, "Update payload is too large");
    ASSERT_TRUE(test::wait_for([&] { return chunked.ended.load(); }));
    EXPECT_LT(chunked.sent, chunked.total / 4);
    // Skipped only here, so the message and the early stop are checked in the sanitizer build as
    // well.
    if (!kAllocationsWatched) GTEST_SKIP() << "the sanitizer keeps its own allocator";
    // The buffer is the largest allocation of a download; it grew to the cap and no further.
    EXPECT_GT(largest_allocation, kCap / 2);
    EXPECT_LE(largest_allocation, kCap + 1);  // the string's terminating zero
}

// Calls the last step directly, with a directory as the target so that the rename fails. The
// temporary must be gone afterwards even though nothing was replaced.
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
