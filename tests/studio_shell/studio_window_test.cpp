/*
 * Checks what the studio window is built from: its configuration, the files compiled into the
 * program, and the PNG decoder that turns picture bytes into RGBA. Embedded files are compared
 * byte for byte with the source tree under KINORA_SOURCE_DIR, so an embedded copy that lags behind
 * the tree fails here. The decoder test makes its own pictures under KINORA_BINARY_DIR with
 * ImageMagick's convert, which must be installed.
 */
#include "studio_shell/studio_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "studio_shell/embedded_files.h"
#include "webview/asset_request.h"

namespace kinora {
namespace {

// A file that cannot be opened gives an empty string, not an error, so a wrong path shows up as a
// failed comparison or decode in the caller.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StudioWindow, ConfigurationOfTheOneWindow) {
    const webview::AppConfig config = studio_app_config();
    EXPECT_EQ(config.program_name, "kinora-physics");
    EXPECT_EQ(config.window.label, "main");
    EXPECT_EQ(config.window.title, "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio");
    EXPECT_EQ(config.window.width, 1480);
    EXPECT_EQ(config.window.height, 900);
    EXPECT_EQ(config.window.min_width, 960);
    EXPECT_EQ(config.window.min_height, 620);
    EXPECT_EQ(config.window.background.r, 0x0b);
    EXPECT_EQ(config.window.background.g, 0x07);
    EXPECT_EQ(config.window.background.b, 0x0a);
    EXPECT_EQ(config.window.background.a, 255);
    EXPECT_EQ(config.window.start_page, "index.html");
    // The policy is compared as one whole string, so even a changed order or spacing of its
    // directives has to be repeated here.
    EXPECT_EQ(config.content_security_policy,
              "default-src 'self' 'unsafe-inline' blob: data:; script-src 'self'; object-src 'none'; "
              "base-uri 'none'; form-action 'none'; connect-src 'self'; img-src 'self' blob: data:; "
              "frame-src 'none'");
#ifdef NDEBUG
    EXPECT_FALSE(config.developer_tools);
#endif
    // ASSERT, because the next lines dereference the optional. The size below is 32 × 32 pixels of
    // 4 bytes, 4096.
    ASSERT_TRUE(config.default_icon);
    EXPECT_EQ(config.default_icon->width, 32);
    EXPECT_EQ(config.default_icon->height, 32);
    EXPECT_EQ(config.default_icon->rgba.size(), 4096u);
}

// Compares in both directions: the loop finds each file on disk among the embedded ones, and the
// equal counts afterwards rule out an embedded file that is gone from disk.
TEST(StudioWindow, EveryFileOfTheUiFolderIsEmbeddedUnchanged) {
    std::set<std::string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(KINORA_SOURCE_DIR "/ui")) {
        // The iterator does not descend, so files inside a sub-folder of ui are not compared.
        if (!entry.is_regular_file()) continue;
        const std::string key = "/" + entry.path().filename().string();
        on_disk.insert(key);
        const webview::EmbeddedAsset* asset = webview::find_asset(ui_files(), key);
        ASSERT_NE(asset, nullptr) << key;
        EXPECT_EQ(asset->data, read_bytes(entry.path())) << key;
    }
    // Keeps an empty folder from passing, since the loop would then have checked nothing.
    EXPECT_EQ(on_disk.count("/index.html"), 1u);
    EXPECT_EQ(ui_files().size(), on_disk.size());

    // The start page is served with the policy.
    const webview::AssetResponse page = webview::answer_asset_request(
        ui_files(), "kinora://app/", "index.html", studio_content_security_policy());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.content_security_policy, studio_content_security_policy());
}

TEST(StudioWindow, LogoDecodesToRgbaOfItsSize) {
    const webview::EmbeddedAsset* logo = webview::find_asset(image_files(), "/logo.png");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->data, read_bytes(KINORA_SOURCE_DIR "/assets/logo.png"));
    const std::optional<webview::Image> image = decode_png_rgba(logo->data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
    EXPECT_EQ(image->rgba.size(), 256u * 256u * 4u);
}

TEST(StudioWindow, PngOfAnyPixelFormatBecomesRgbaAndJunkDoesNotDecode) {
    // ImageMagick writes the references: a grey picture without alpha and a palette picture.
    struct Case {
        // The last word is ImageMagick's output format prefix; the path is joined straight onto
        // it.
        const char* args;
        int r, g, b;
    };
    const Case cases[] = {
        {"-size 3x2 xc:gray50 -type Grayscale PNG8:", 127, 127, 127},
        {"-size 3x2 xc:#204080 -type Palette PNG8:", 0x20, 0x40, 0x80},
        {"-size 3x2 xc:#f0c020 PNG24:", 0xf0, 0xc0, 0x20},
    };
    const std::string dir = KINORA_BINARY_DIR "/studio_shell_png";
    std::filesystem::create_directories(dir);
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = dir + "/case" + std::to_string(index++) + ".png";
        std::string args = c.args;
        // Splits before the format prefix: the first case becomes "convert -size 3x2 xc:gray50
        // -type Grayscale PNG8:" followed directly by the path of case0.png. The # in the colours
        // stands inside a word, so the shell does not read it as a comment.
        const size_t split = args.rfind(' ');
        const std::string command =
            "convert " + args.substr(0, split) + " " + args.substr(split + 1) + path + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::optional<webview::Image> image = decode_png_rgba(read_bytes(path));
        ASSERT_TRUE(image) << c.args;
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        // 3 × 2 pixels of 4 bytes; ASSERT keeps the indexing below in range.
        ASSERT_EQ(image->rgba.size(), 24u);
        EXPECT_NEAR(image->rgba[0], c.r, 1) << c.args;
        EXPECT_NEAR(image->rgba[1], c.g, 1) << c.args;
        EXPECT_NEAR(image->rgba[2], c.b, 1) << c.args;
        EXPECT_EQ(image->rgba[3], 255) << c.args;
    }
    const std::string logo = read_bytes(KINORA_SOURCE_DIR "/assets/logo.png");
    EXPECT_FALSE(decode_png_rgba(""));
    EXPECT_FALSE(decode_png_rgba("not a picture at all"));
    // 40 bytes cover the PNG signature (8) and the header chunk (25), so this input begins as a
    // real picture and breaks off in what follows.
    EXPECT_FALSE(decode_png_rgba(std::string_view(logo).substr(0, 40)));
}

}  // namespace
}  // namespace kinora
