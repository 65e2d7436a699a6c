/*
 * Checks the pictures built into the program, the PNG decoder, and the file dialog's answer when
 * there is no display. Embedded bytes are compared with the asset files on disk, then decoded and
 * measured against the PNG's own header. The dialog test runs in a forked child that reports
 * through its exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/file_dialog.h"
#include "desktop/logo.h"
#include "desktop/png.h"

namespace kinora {
namespace {

// A file that cannot be opened yields an empty string, which then fails the comparison.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height as the PNG header stores them, big-endian after the signature and chunk head.
std::pair<int, int> header_size(std::string_view png) {
    auto be32 = [&](size_t at) {
        uint32_t v = 0;
        // The cast to unsigned char stops bytes from 0x80 up being sign-extended over the higher
        // ones. Bytes 0, 0, 1, 0 give 256. Indexing a string_view is unchecked, so the caller must
        // pass at least 24 bytes.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return static_cast<int>(v);
    };
    return {be32(16), be32(20)};
}

TEST(EmbeddedLogo, IsTheAssetFileAndDecodes) {
    const std::string source = KINORA_SOURCE_DIR;
    const std::pair<std::string_view, std::string> pictures[] = {
        {logo_png(), source + "/assets/logo.png"}, {window_icon_png(), source + "/assets/icons/32x32.png"}};
    for (const auto& [embedded, path] : pictures) {
        EXPECT_EQ(embedded, read_bytes(path)) << path;
        const auto image = decode_png(embedded);
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(std::pair(image->width, image->height), header_size(embedded));
        EXPECT_EQ(image->rgba.size(), static_cast<size_t>(image->width * image->height * 4));
        bool opaque_somewhere = false;
        for (size_t i = 3; i < image->rgba.size(); i += 4) opaque_somewhere |= image->rgba[i] == 255;
        EXPECT_TRUE(opaque_somewhere) << path;
    }
    EXPECT_EQ(header_size(logo_png()), std::pair(256, 256));
    EXPECT_EQ(header_size(window_icon_png()), std::pair(32, 32));
}

TEST(DecodePng, RefusesWhatIsNotAWholePng) {
    const std::string_view logo = logo_png();
    // The signature and header chunk take 33 bytes, so the 40-byte cut still states a size but
    // holds no whole picture.
    for (std::string_view bad : {std::string_view(), std::string_view("not a picture at all"),
                                 logo.substr(0, 40), logo.substr(0, logo.size() / 2)}) {
        EXPECT_FALSE(decode_png(bad)) << bad.size();
    }
}

// GTK's start-up state is process-wide, so the check runs in a child of its own.
TEST(NativeFileDialogs, WithoutADisplayAnswersAnError) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        NativeFileDialogs dialogs;
        const Result<std::optional<std::string>> answer =
            dialogs.choose({FileDialogKind::Open, "Open", {{"Scene", {"kinx"}}}, ""});
        // _exit skips the exit handlers and stream flushing that the child inherited from the test
        // runner.
        _exit(!answer && answer.error() == "cannot show a file dialog: no display" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kinora
