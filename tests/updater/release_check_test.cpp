/*
 * Runs the release check against a local HTTPS test server and compares the message it sends with
 * what the server was told to answer. A check asks the REST path first; when that request fails it
 * asks the web path and takes the release tag from the redirect there. check_once waits for a
 * check's message, and error_of and available pick out its outcome. Other cases call the asset
 * choice directly, set the variables of an AppImage run, or hold several checks at once. The
 * expected names suit a Linux x86_64 build at version 0.14.2.
 */
#include "updater/release_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/release_server.h"
#include "updater/update_workers.h"

namespace kinora {
namespace {

using test::ReleaseServer;

const std::string kRest = "/repos/corvane/kinora-physics/releases/latest";
const std::string kWeb = "/corvane/kinora-physics/releases/latest";

// Receives twice on purpose: the first call takes the message, and the second comes back empty
// only once the check has let go of its sender, which proves that no other message follows. If
// none came at all, an Error stands in, so callers need not test for an empty result.
UpdateMessage check_once(const UpdateSettings& settings) {
    UpdateReceiver receiver = spawn_update_check(settings);
    std::optional<UpdateMessage> m = receiver.receive();
    EXPECT_TRUE(m.has_value());
    EXPECT_FALSE(receiver.receive().has_value()) << "a check sends exactly one message";
    return m ? std::move(*m) : UpdateMessage{UpdateMessage::Error{"no message"}};
}

std::string error_of(const UpdateMessage& m) {
    const auto* e = std::get_if<UpdateMessage::Error>(&m.value);
    return e ? e->text : "(not an error)";
}

// The pointer leads into m, so the message must outlive its use; the tests keep it in a named
// variable for that reason. Null means that the message holds another outcome.
const UpdateInfo* available(const UpdateMessage& m) {
    const auto* a = std::get_if<UpdateMessage::Available>(&m.value);
    return a ? &a->info : nullptr;
}

// The assets text is pasted into the JSON array as it is, so it must be empty or valid JSON
// objects. Name and body have blanks and line ends around them to show that the check trims both.
std::string release_json(const std::string& tag, const std::string& assets = "") {
    return R"({"tag_name": ")" + tag + R"(", "name": "  Spring release ", "body": "\n Faster belts.\n",
 "html_url": "https://example.invalid/rel", "assets": [)" +
           assets + "]}";
}

const std::string kArchiveAsset =
    R"({"name": "kinora-physics-linux-x86_64.tar.gz", "browser_download_url": "https://d/a", "size": 123456})";

TEST(ReleaseCheck, RestReplyWithANewerReleaseIsAvailable) {
    ReleaseServer server;
    server.json(kRest, release_json("v0.15.0", kArchiveAsset));
    const UpdateMessage m = check_once(server.settings());
    const UpdateInfo* info = available(m);
    ASSERT_TRUE(info) << error_of(m);
    EXPECT_EQ(info->tag_name, "v0.15.0");
    EXPECT_EQ(info->version, "0.15.0");
    EXPECT_EQ(info->title, "Spring release");
    EXPECT_EQ(info->body, "Faster belts.");
    EXPECT_EQ(info->html_url, "https://example.invalid/rel");
    EXPECT_EQ(info->asset_name, "kinora-physics-linux-x86_64.tar.gz");
    EXPECT_EQ(info->download_url, "https://d/a");
    EXPECT_EQ(info->size, 123456u);
    EXPECT_EQ(server.last_header(kRest, "User-Agent"), "KinoraPhysics/0.14.2");
    EXPECT_EQ(server.last_header(kRest, "Accept"), "application/vnd.github+json");
    // A usable REST reply settles the check, so the web path must stay untouched.
    EXPECT_EQ(server.hits(kWeb), 0);
}

TEST(ReleaseCheck, VerdictFollowsTheVersionNumbers) {
    ReleaseServer server;
    struct Case {
        const char* tag;
        bool newer;
    } cases[] = {
        {"v0.14.2", false}, {"0.14.2.0", false}, {"0.14.10", true}, {"V0.15", true}, {"0.14.2-rc1", true}};
    for (const Case& c : cases) {
        server.json(kRest, release_json(c.tag, kArchiveAsset));
        const UpdateMessage m = check_once(server.settings());
        if (c.newer) {
            EXPECT_TRUE(available(m)) << c.tag << ": " << error_of(m);
        } else {
            EXPECT_TRUE(std::holds_alternative<UpdateMessage::UpToDate>(m.value))
                << c.tag << ": " << error_of(m);
        }
    }
}

TEST(ReleaseCheck, FallbackReadsTheTagFromTheLatestReleaseRedirect) {
    ReleaseServer server;
    server.not_found(kRest);
    server.redirect(kWeb, server.url("/corvane/kinora-physics/releases/tag/v0.15.0"));
    const UpdateMessage m = check_once(server.settings());
    const UpdateInfo* info = available(m);
    ASSERT_TRUE(info) << error_of(m);
    EXPECT_EQ(info->tag_name, "v0.15.0");
    EXPECT_EQ(info->version, "0.15.0");
    EXPECT_EQ(info->title, "Kinora Physics v0.15.0");
    EXPECT_EQ(info->body, "");
    EXPECT_EQ(info->html_url, server.url("/corvane/kinora-physics/releases/tag/v0.15.0"));
    EXPECT_EQ(info->asset_name, "kinora-physics-linux-x86_64.tar.gz");
    EXPECT_EQ(
        info->download_url,
        server.url("/corvane/kinora-physics/releases/download/v0.15.0/kinora-physics-linux-x86_64.tar.gz"));
    // The redirect tells no size, so the field stays 0, and the title and download address above
    // are built from the tag alone.
    EXPECT_EQ(info->size, 0u);
    // The JSON media type belongs to the REST request and must not be sent with this one.
    EXPECT_EQ(server.last_header(kWeb, "Accept"), "");
    EXPECT_EQ(server.hits("/corvane/kinora-physics/releases/tag/v0.15.0"), 0)
        << "the redirect is read, not followed";
}

// Three ways to have no tag: a redirect to the plain release list, one that ends right after
// "/tag/" with an empty tag, and a page that does not redirect. They give the same plain text
// rather than a failed request.
TEST(ReleaseCheck, FallbackWithoutAReleaseTag) {
    ReleaseServer server;
    server.not_found(kRest);
    for (const std::string& location :
         {server.url("/corvane/kinora-physics/releases"), server.url("/x/tag/")}) {
        server.redirect(kWeb, location);
        EXPECT_EQ(error_of(check_once(server.settings())), "No published release found yet") << location;
    }
    server.json(kWeb, "<html></html>");  // a page without Location
    EXPECT_EQ(error_of(check_once(server.settings())), "No published release found yet");
}

TEST(ReleaseCheck, BothRequestsFailingReportsTheSecond) {
    ReleaseServer server;
    UpdateSettings settings = server.settings();
    // Nothing listens on this port, so the REST request fails to connect while the web path
    // answers 404. The two errors read differently, which lets the expected text show whose error
    // is reported.
    settings.api_base_url = "https://127.0.0.1:" + std::to_string(test::closed_port());
    server.not_found(kWeb);
    EXPECT_EQ(error_of(check_once(settings)), "Update check failed: The requested URL returned error: 404");
}

TEST(ReleaseCheck, AServerOutsideTheTrustedCasIsRefused) {
    ReleaseServer server;
    // The reply would be a valid newer release, so only the certificate can make this check fail.
    server.json(kRest, release_json("v0.15.0", kArchiveAsset));
    UpdateSettings settings = server.settings();
    settings.ca_bundle.clear();  // the system's store does not know the test CA
    const std::string text = error_of(check_once(settings));
    // rfind with position 0 looks at the start only, so this tests for a prefix. The rest of the
    // text comes from the TLS side and is only searched for one word.
    EXPECT_EQ(text.rfind("Update check failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    EXPECT_EQ(server.hits(kRest), 0) << "no request reaches an unverified server";
}

// Once the REST path has answered, a bad reply is final. The web path is not set up here and would
// answer 404, so falling back to it would change the error text.
TEST(ReleaseCheck, BadRestRepliesEndTheCheck) {
    ReleaseServer server;
    // The column is the byte where the parser gave up. In the first body "null" fills columns 33
    // to 36, and the error names the last of them; in the second, the stray "{" is byte 25; in
    // "not json" the "o" at column 2 breaks the expected "null". The last body is one byte over
    // the limit, so its length is reported and not its content.
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {R"({"tag_name": "v0.15.0", "body": null})",
         "Invalid GitHub JSON: invalid type: null, expected a string at line 1 column 36"},
        {R"({"tag_name": "v0.15.0"} {})", "Invalid GitHub JSON: trailing characters at line 1 column 25"},
        {"not json", "Invalid GitHub JSON: expected ident at line 1 column 2"},
        {release_json(
             "v0.15.0",
             R"({"name": "kinora-physics-macos-arm64.tar.gz", "browser_download_url": "u", "size": 1})"),
         "No linux/x86_64 asset in release v0.15.0"},
        {std::string(kReleaseReplyMaxBytes + 1, ' '),
         "Invalid GitHub response: the reply is longer than 10485760 bytes"},
    };
    for (const Case& c : cases) {
        server.json(kRest, c.body);
        // Only the first 80 bytes are shown on failure, as one body is over ten megabytes long.
        EXPECT_EQ(error_of(check_once(server.settings())), c.message) << c.body.substr(0, 80);
    }
}

// The lone byte E9 followed by a blank is not valid UTF-8 and becomes U+FFFD, while the valid
// four-byte sequence after it is kept whole. A stray byte in a title must not hide a release.
TEST(ReleaseCheck, InvalidUtf8IsReplacedNotRefused) {
    ReleaseServer server;
    server.json(kRest, "{\"tag_name\": \"v0.15.0\", \"name\": \"caf\xE9 \xF0\x9F\x9A\x80\", \"assets\": [" +
                           kArchiveAsset + "]}");
    const UpdateMessage m = check_once(server.settings());
    ASSERT_TRUE(available(m)) << error_of(m);
    EXPECT_EQ(available(m)->title, "caf\uFFFD \U0001F680");
}

// The second argument of update_info_from_release tells whether the program runs as an AppImage.
// It puts the AppImage first when true and the archive first when false.
TEST(AssetChoice, PreferenceOrderBeatsReplyOrderAndIgnoresCase) {
    GithubRelease release;
    release.tag_name = "v0.15.0";
    release.name = "   ";
    const GithubAsset image{"Kinora_Physics-0.15.0-x86_64.AppImage", "https://d/img", 10};
    const GithubAsset archive{"KINORA-PHYSICS-LINUX-X86_64.TAR.GZ", "https://d/tgz", 20};
    const UpdateSettings settings = default_update_settings();
    // Both reply orders must give the same choice, so the position in the reply plays no part.
    for (const auto& assets :
         {std::vector<GithubAsset>{image, archive}, std::vector<GithubAsset>{archive, image}}) {
        release.assets = assets;
        const Result<UpdateInfo> plain = update_info_from_release(release, false, settings);
        ASSERT_TRUE(plain) << plain.error();
        // The name is returned as the release spells it, not in the lower case of the candidate it
        // matched.
        EXPECT_EQ(plain->asset_name, "KINORA-PHYSICS-LINUX-X86_64.TAR.GZ");
        EXPECT_EQ(plain->size, 20u);
        const Result<UpdateInfo> appimage = update_info_from_release(release, true, settings);
        ASSERT_TRUE(appimage) << appimage.error();
        EXPECT_EQ(appimage->asset_name, "Kinora_Physics-0.15.0-x86_64.AppImage");
        EXPECT_EQ(appimage->download_url, "https://d/img");
    }
    // A blank name and no release page fall back to the tag.
    const Result<UpdateInfo> info = update_info_from_release(release, false, settings);
    EXPECT_EQ(info->title, "Kinora Physics v0.15.0");
    EXPECT_EQ(info->html_url, "https://github.com/corvane/kinora-physics/releases/tag/v0.15.0");
}

// An AppImage runs its program from inside its mount, APPDIR; programs it starts inherit both variables.
TEST(AssetChoice, AppImageFlagNeedsANonEmptyValueAndThisProgramInsideTheMount) {
    // The directory of the test program itself plays the mount, so the program really lies inside
    // APPDIR and only the value of APPIMAGE decides the first two results.
    const std::string mount = std::filesystem::canonical("/proc/self/exe").parent_path();
    ASSERT_EQ(::setenv("APPDIR", mount.c_str(), 1), 0);
    ASSERT_EQ(::setenv("APPIMAGE", "", 1), 0);
    EXPECT_FALSE(running_as_appimage());
    ASSERT_EQ(::setenv("APPIMAGE", "/tmp/Kinora.AppImage", 1), 0);
    EXPECT_TRUE(running_as_appimage());
    ASSERT_EQ(::setenv("APPDIR", "/tmp/.mount_Other", 1), 0);
    EXPECT_FALSE(running_as_appimage()) << "inherited from another AppImage";
    ::unsetenv("APPDIR");
    EXPECT_FALSE(running_as_appimage());
    ::unsetenv("APPIMAGE");
    EXPECT_FALSE(running_as_appimage());
}

TEST(UpdateChannel, ChecksRunIndependentlyAndADroppedReceiverIsHarmless) {
    ReleaseServer server;
    server.json(kRest, release_json("v0.15.0", kArchiveAsset));
    { UpdateReceiver dropped = spawn_update_check(server.settings()); }
    // Each call has a channel of its own, so these two get their own message although a third
    // check, whose receiver is already gone, may still be running.
    UpdateReceiver first = spawn_update_check(server.settings());
    UpdateReceiver second = spawn_update_check(server.settings());
    for (UpdateReceiver* r : {&first, &second}) {
        std::optional<UpdateMessage> m = r->receive();
        ASSERT_TRUE(m);
        EXPECT_TRUE(available(*m));
        EXPECT_FALSE(r->receive()) << "closed after the one message";
    }
    // The dropped check ends too, its message going nowhere; the test waits for it rather than leave it
    // inside the TLS library as the program exits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline turns a check that hangs into a failed expectation below instead of an endless
    // test.
    while (update_checks_running() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(update_checks_running(), 0u);
}

}  // namespace
}  // namespace kinora
