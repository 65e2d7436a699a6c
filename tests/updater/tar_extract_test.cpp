/*
 * Checks that the program is found in and read out of a release archive, first by calling the
 * reader on archives in memory, then through a whole download and install. make_archive writes a
 * file tree and packs it with the system's tar, returning the archive's bytes.
 */
#include "updater/tar_extract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/release_server.h"
#include "updater/download.h"
#include "updater/update_workers.h"

namespace kinora {
namespace {

// Archives made by the system's tar, so the reader is checked against an independent writer.
std::string make_archive(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const char* tar_flags = "czf") {
    // The directory is named after the archive, so each caller needs a name of its own.
    const std::string dir = test::fresh_dir("tar_" + name);
    std::string list;
    for (const auto& [path, bytes] : files) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/tree/" + path).parent_path());
        test::write_file(dir + "/tree/" + path, bytes, 0755);
        // Files are named one by one, so tar stores them in the given order and adds no directory
        // entries; the test for the first match depends on this.
        list += " '" + path + "'";
    }
    const std::string archive = dir + "/out.tar.gz";
    const std::string command = "tar -C '" + dir + "/tree' -" + tar_flags + " '" + archive + "'" + list;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return test::read_file(archive);
}

TEST(TarExtract, FindsTheProgramByItsLastComponent) {
    // A tar entry is padded to blocks of 512 bytes: 70000 bytes take 137 blocks, or 70144 bytes.
    // The comparison below would fail if the 144 bytes of padding came along.
    const std::string program = test::fake_elf(70000, 'p');
    const std::string archive = make_archive(
        "nested", {{"README", "read me"}, {"bin/kinora-physics", program}, {"kinora-physics", "later"}});
    const Result<std::string> got = extract_binary_from_tar_gz(archive);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value(), program) << "only the first matching entry counts";
}

TEST(TarExtract, FailuresNameTheirCause) {
    // The last component must match exactly, including case, and a longer name that begins the
    // same does not count.
    const std::string wrong = make_archive("wrong", {{"Kinora-Physics", "x"}, {"kinora-physics.bin", "y"}});
    Result<std::string> r = extract_binary_from_tar_gz(wrong);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Archive did not contain kinora-physics binary");

    // Flags without "z" give a bare tar, though the file is still called out.tar.gz. The missing
    // gzip layer shows up as an error on reading the first entry.
    const std::string plain_tar = make_archive("plain", {{"kinora-physics", test::fake_elf(5000)}}, "cf");
    r = extract_binary_from_tar_gz(plain_tar);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Invalid tar entry: ", 0), 0u) << r.error();

    const std::string gz = make_archive("cut", {{"kinora-physics", std::string(300000, 'q')}});
    // Where the cut falls in the entry depends on how well the data was compressed, so reading may
    // fail at the header or in the content; both texts are accepted.
    r = extract_binary_from_tar_gz(std::string_view(gz).substr(0, gz.size() / 2));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().rfind("Invalid tar entry: ", 0) == 0 ||
                r.error().rfind("Failed extracting binary: ", 0) == 0)
        << r.error();
}

// Trailing slashes, doubled slashes and "." parts are skipped before the last name is taken. Paths
// made of nothing else give an empty name, which can never match the program.
TEST(TarExtract, LastPathComponent) {
    struct Case {
        const char* path;
        const char* last;
    } cases[] = {
        {"kinora-physics", "kinora-physics"},
        {"bin/kinora-physics", "kinora-physics"},
        {"./bin/kinora-physics/", "kinora-physics"},
        {"bin/kinora-physics/.", "kinora-physics"},
        {"a//b", "b"},
        {"/", ""},
        {".", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(last_path_component(c.path), c.last) << c.path;
}

TEST(TarExtract, ReleaseArchiveIsUnpackedOnInstall) {
    test::ReleaseServer server;
    const std::string program = test::fake_elf(90000, 'n');
    const std::string archive = make_archive("install", {{"kinora-physics/bin/kinora-physics", program}});
    server.publish("/dl/kinora-physics-linux-x86_64.tar.gz", archive);
    const std::string dir = test::fresh_dir("tar_install_target");
    UpdateSettings settings = server.settings();
    // Points the install at a scratch file; without it the update would not be aimed at the file
    // checked below.
    settings.install_target = dir + "/kinora-physics";
    test::write_file(settings.install_target, "old", 0755);
    UpdateInfo info;
    info.tag_name = "v0.15.0";
    info.version = "0.15.0";
    info.asset_name = "kinora-physics-linux-x86_64.tar.gz";
    info.download_url = server.url("/dl/" + info.asset_name);
    UpdateReceiver receiver = spawn_update_download(info, settings);
    uint64_t last_downloaded = 0;
    // Stays empty if the channel closes without a Finished message, so that case is told apart
    // from a failed install.
    std::optional<Result<InstalledUpdate>> outcome;
    // The loop ends when the worker drops its sender, so all messages have been read by then.
    while (std::optional<UpdateMessage> m = receiver.receive()) {
        if (auto* p = std::get_if<UpdateMessage::Progress>(&m->value)) last_downloaded = p->downloaded;
        if (auto* f = std::get_if<UpdateMessage::Finished>(&m->value)) outcome = f->outcome;
    }
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error() : "no Finished");
    EXPECT_EQ(test::read_file(settings.install_target), program);
    // Progress counts the bytes of the compressed archive, not the 90000 bytes unpacked from it.
    EXPECT_EQ(last_downloaded, archive.size());
}

}  // namespace
}  // namespace kinora
