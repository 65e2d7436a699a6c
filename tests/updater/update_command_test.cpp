// The console update through a built driver program against the loopback release service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/release_server.h"

namespace kinora {
namespace {

using test::ReleaseServer;

const std::string kRest = "/repos/corvane/kinora-physics/releases/latest";
const std::string kChecking = "Checking GitHub releases for Kinora Physics (current v0.14.2)...\n";

test::ProgramResult run_driver(const ReleaseServer& server, const char* mode, const std::string& program,
                               const std::vector<std::string>& env = {}) {
    return test::run_program(
        program, {mode, server.base_url(), server.base_url(), server.ca_file(), server.public_key()}, env,
        {"APPIMAGE"});
}

std::string release_with(const ReleaseServer& server, const std::string& tag, const std::string& asset) {
    return R"({"tag_name": ")" + tag +
           R"(", "name": "Kinora Physics 0.15", "html_url": "https://example.invalid/r",
 "assets": [{"name": ")" +
           asset + R"(", "browser_download_url": ")" + server.url("/dl/" + asset) + R"(", "size": 9000}]})";
}

TEST(UpdateCommand, UpToDate) {
    ReleaseServer server;
    server.json(kRest, release_with(server, "v0.14.2", "kinora-physics-linux-x86_64.tar.gz"));
    const auto r = run_driver(server, "install", KINORA_UPDATE_TEST_DRIVER);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kChecking + "Up to date (v0.14.2).\n");
    EXPECT_EQ(r.err, "");
}

TEST(UpdateCommand, CheckFailureEndsWithTheUpdaterText) {
    ReleaseServer server;  // answers 404 to both requests
    const auto r = run_driver(server, "check", KINORA_UPDATE_TEST_DRIVER);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kChecking);
    EXPECT_EQ(r.err, "error: Update check failed: The requested URL returned error: 404\n");
}

TEST(UpdateCommand, CheckOnlyNamesTheReleaseAndDownloadsNothing) {
    ReleaseServer server;
    server.json(kRest, release_with(server, "v0.15.0", "Kinora_Physics-0.15.0-x86_64.AppImage"));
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
    EXPECT_EQ(test::read_file(copy), payload);
}

TEST(UpdateCommand, InstallFailureIsTheDownloadText) {
    ReleaseServer server;
    const std::string asset = "Kinora_Physics-0.15.0-x86_64.AppImage";
    server.json(kRest, release_with(server, "v0.15.0", asset));
    server.publish("/dl/" + asset, test::fake_elf(100));
    const std::string dir = test::fresh_dir("command_small");
    const std::string appimage = dir + "/Kinora.AppImage";
    test::write_file(appimage, "old image", 0755);
    const auto r = run_driver(server, "install", KINORA_UPDATE_TEST_DRIVER, {"APPIMAGE=" + appimage});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: Downloaded update payload is unexpectedly small\n");
    EXPECT_EQ(test::read_file(appimage), "old image");
}

}  // namespace
}  // namespace kinora
