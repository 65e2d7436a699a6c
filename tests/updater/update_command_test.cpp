// The console update through a built driver program against the loopback release service.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>

#include "support/release_server.h"

namespace kinora {
namespace {

using test::ReleaseServer;

const std::string kRest = "/repos/corvane/kinora-physics/releases/latest";
const std::string kChecking = "Checking GitHub releases for Kinora Physics (current v0.14.2)...\n";

// The same server stands in for both the API and the web site, so its base address is passed
// twice. Its CA file and public key go along too, since the driver is a separate process and
// shares nothing with the test.
test::ProgramResult run_driver(const ReleaseServer& server, const char* mode, const std::string& program,
                               const std::vector<std::string>& env = {}) {
    return test::run_program(
        program, {mode, server.base_url(), server.base_url(), server.ca_file(), server.public_key()}, env,
        {"APPIMAGE", "APPDIR"});
}

// The size is fixed at 9000, so a payload meant to install must have exactly that length. The
// release holds a single asset, which is therefore chosen whether or not the driver runs as an
// AppImage.
std::string release_with(const ReleaseServer& server, const std::string& tag, const std::string& asset) {
    return R"({"tag_name": ")" + tag +
           R"(", "name": "Kinora Physics 0.15", "html_url": "https://example.invalid/r",
 "assets": [{"name": ")" +
           asset + R"(", "browser_download_url": ")" + server.url("/dl/" + asset) + R"(", "size": 9000}]})";
}

TEST(UpdateCommand, UpToDate) {
    ReleaseServer server;
    server.json(kRest, release_with(server, "v0.14.2", "kinora-physics-linux-x86_64.tar.gz"));
    // Uses install mode, so it also shows that an equal version ends the command with status 0
    // before any download.
    const auto r = run_driver(server, "install", KINORA_UPDATE_TEST_DRIVER);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kChecking + "Up to date (v0.14.2).\n");
    EXPECT_EQ(r.err, "");
}

TEST(UpdateCommand, CheckFailureEndsWithTheUpdaterText) {
    ReleaseServer server;  // answers 404 to both requests
    const auto r = run_driver(server, "check", KINORA_UPDATE_TEST_DRIVER);
    EXPECT_EQ(r.status, 1);
    // The progress line goes to standard output and the error to standard error, so a script can
    // tell them apart.
    EXPECT_EQ(r.out, kChecking);
    EXPECT_EQ(r.err, "error: Update check failed: The requested URL returned error: 404\n");
}

TEST(UpdateCommand, CheckOnlyNamesTheReleaseAndDownloadsNothing) {
    ReleaseServer server;
    server.json(kRest, release_with(server, "v0.15.0", "Kinora_Physics-0.15.0-x86_64.AppImage"));
    // The asset is really there to fetch, so the zero hits below mean that the check did not ask
    // for it.
    server.publish("/dl/Kinora_Physics-0.15.0-x86_64.AppImage", test::fake_elf(9000));
    const auto r = run_driver(server, "check", KINORA_UPDATE_TEST_DRIVER);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kChecking +
                         "Update available: Kinora Physics 0.15 (v0.15.0) -> https://example.invalid/r\n"
                         "Run `kinora-physics update` to download and install automatically.\n");
    EXPECT_EQ(server.hits("/dl/Kinora_Physics-0.15.0-x86_64.AppImage"), 0);
}

TEST(UpdateCommand, InstallReplacesTheRunningProgram) {
    ReleaseServer server;
    const std::string asset = "Kinora_Physics-0.15.0-x86_64.AppImage";
    server.json(kRest, release_with(server, "v0.15.0", asset));
    // A real executable as the new release: a copy of the driver itself, padded to the published size.
    const std::string dir = test::fresh_dir("command_install");
    const std::string copy = dir + "/kinora-physics";
    // The copy is the installed program that runs and is replaced, which keeps the built driver
    // intact for the other tests.
    std::filesystem::copy_file(KINORA_UPDATE_TEST_DRIVER, copy);
    const std::string payload = test::fake_elf(9000, 'u');
    server.publish("/dl/" + asset, payload);
    const auto r = run_driver(server, "install", copy);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kChecking +
                         "Update available: Kinora Physics 0.15 (v0.15.0) -> https://example.invalid/r\n"
                         "Downloading " +
                         asset +
                         "...\n"
                         "Successfully updated to v0.15.0 at " +
                         copy + "\n");
    // No APPIMAGE was passed, so the file replaced is the one the process was started from.
    EXPECT_EQ(test::read_file(copy), payload);
}

TEST(UpdateCommand, InstallFailureIsTheDownloadText) {
    ReleaseServer server;
    const std::string asset = "Kinora_Physics-0.15.0-x86_64.AppImage";
    server.json(kRest, release_with(server, "v0.15.0", asset));
    // 100 bytes is too few for a program, and the command must report the downloader's own text
    // after "error: ".
    server.publish("/dl/" + asset, test::fake_elf(100));
    const std::string dir = test::fresh_dir("command_small");
    const std::string appimage = dir + "/Kinora.AppImage";
    test::write_file(appimage, "old image", 0755);
    const auto r = run_driver(server, "install", KINORA_UPDATE_TEST_DRIVER, {"APPIMAGE=" + appimage});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: Downloaded update payload is unexpectedly small\n");
    // A refused payload must leave the file named by APPIMAGE as it was.
    EXPECT_EQ(test::read_file(appimage), "old image");
}

// A copy of the driver to run as the installed program, and the release that replaces it.
struct InstalledCopy {
    // With an inside path the program is placed in that subdirectory, as in an AppImage's mount;
    // without one it lies directly in dir. The constructor can already use asset and payload,
    // although they are declared below, because their initialisers run before its body.
    InstalledCopy(ReleaseServer& server, const std::string& name, const std::string& inside = "") {
        dir = test::fresh_dir(name);
        if (!inside.empty()) std::filesystem::create_directories(dir + "/" + inside);
        program = dir + "/" + (inside.empty() ? "" : inside + "/") + "kinora-physics";
        std::filesystem::copy_file(KINORA_UPDATE_TEST_DRIVER, program);
        // Read before the run, so that a test can later show that this file did not change.
        program_bytes = test::read_file(program);
        server.json(kRest, release_with(server, "v0.15.0", asset));
        server.publish("/dl/" + asset, payload);
    }
    std::string dir, program, program_bytes;
    const std::string asset = "Kinora_Physics-0.15.0-x86_64.AppImage";
    const std::string payload = test::fake_elf(9000, 'u');
};

// Every program started from an AppImage application (a terminal, say) inherits its APPIMAGE and APPDIR.
TEST(UpdateCommand, AnInheritedAppImageIsNeverReplaced) {
    ReleaseServer server;
    InstalledCopy copy(server, "command_inherited");
    const std::string other = copy.dir + "/Other_Program.AppImage";
    test::write_file(other, "another program", 0755);
    // The program lies in copy.dir, not below .mount_Other, so the two variables cannot be its own
    // and the update falls to the program's file.
    const auto r = run_driver(server, "install", copy.program,
                              {"APPIMAGE=" + other, "APPDIR=" + copy.dir + "/.mount_Other"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(other), "another program");
    // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the failure message.
    EXPECT_TRUE(test::read_file(copy.program) == copy.payload);
    EXPECT_NE(r.out.find("Successfully updated to v0.15.0 at " + copy.program + "\n"), std::string::npos)
        << r.out;
}

// Run from inside the AppImage's mount: the AppImage file is replaced where it lies, behind any link to it.
TEST(UpdateCommand, AnAppImageReachedThroughALinkIsReplacedWhereItLies) {
    ReleaseServer server;
    // The driver sits below .mount_Kinora, which is also the APPDIR it is given, so it counts as
    // running from that AppImage.
    InstalledCopy copy(server, "command_linked_appimage", ".mount_Kinora/usr/bin");
    const std::string image = copy.dir + "/Kinora_Physics.AppImage";
    test::write_file(image, "old image", 0755);
    const std::string link = copy.dir + "/kinora";
    // The link's target is relative and is resolved from the link's own directory, not from the
    // directory the driver runs in.
    ASSERT_EQ(::symlink("Kinora_Physics.AppImage", link.c_str()), 0);
    const auto r = run_driver(server, "install", copy.program,
                              {"APPIMAGE=" + link, "APPDIR=" + copy.dir + "/.mount_Kinora"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Renaming a new file onto the link's path would replace the link and leave the old image
    // behind, so the link must be resolved first.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(test::read_file(image) == copy.payload);
    EXPECT_TRUE(test::read_file(copy.program) == copy.program_bytes) << "the program inside the mount stays";
    // The path reported is the real file, not the link that APPIMAGE named.
    EXPECT_NE(
        r.out.find("Successfully updated to v0.15.0 at " + std::filesystem::canonical(image).string() + "\n"),
        std::string::npos)
        << r.out;
}

// A package manager may replace the program file while the program runs.
TEST(UpdateCommand, AProgramFileReplacedWhileRunningIsNotUpdated) {
    ReleaseServer server;
    InstalledCopy copy(server, "command_replaced");
    // The error text names the file by its resolved path, so the test has to resolve it as well,
    // before the file is replaced.
    const std::string path = std::filesystem::canonical(copy.program);
    const std::string release = release_with(server, "v0.15.0", copy.asset);
    // The handler runs while the driver waits for this reply, so the program has surely started by
    // then. Unlinking comes first because Linux refuses to write to a file being executed; the new
    // file at the same path is then a different one, while the process keeps running from the old.
    server.route(kRest, [&](const httplib::Request&, httplib::Response& res) {
        ::unlink(path.c_str());
        test::write_file(path, "newer package", 0755);
        res.set_content(release, "application/json");
    });
    const auto r = run_driver(server, "install", copy.program);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "error: The running program's file " + path +
                  " was replaced or removed since it started; start the program again before updating\n");
    EXPECT_EQ(test::read_file(path), "newer package");
    // Linux appends " (deleted)" to the target of /proc/self/exe once the file is unlinked. Taking
    // that text as a path would create a stray file with this name.
    EXPECT_FALSE(std::filesystem::exists(path + " (deleted)"));
    // The replaced file is noticed before anything is downloaded.
    EXPECT_EQ(server.hits("/dl/" + copy.asset), 0);
}

}  // namespace
}  // namespace kinora
