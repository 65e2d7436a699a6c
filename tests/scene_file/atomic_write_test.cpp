#include "scene_file/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace kinora {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kinora_atomic_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

    fs::path dir_;
};

TEST_F(AtomicWrite, CreatesAndReplacesWholeFiles) {
    const fs::path p = dir_ / "scene.kinx";
    ASSERT_TRUE(write_file_atomic(p.string(), "first version, long text").ok());
    EXPECT_EQ(slurp(p), "first version, long text");
    ASSERT_TRUE(write_file_atomic(p.string(), "short").ok());
    EXPECT_EQ(slurp(p), "short");
    ASSERT_TRUE(write_file_atomic(p.string(), std::string("a\0b", 3)).ok());
    EXPECT_EQ(slurp(p), std::string("a\0b", 3));
    EXPECT_EQ(entries(), 1u);  // no temporary file left beside it

    auto back = read_file_bytes(p.string());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, std::string("a\0b", 3));
}

TEST_F(AtomicWrite, KeepsPermissionsAndWritesThroughSymlinks) {
    const fs::path p = dir_ / "data.csv";
    ASSERT_TRUE(write_file_atomic(p.string(), "x").ok());
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    const fs::path link = dir_ / "link.csv";
    fs::create_symlink(p, link);
    ASSERT_TRUE(write_file_atomic(link.string(), "y").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(p), "y");
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AtomicWrite, FailuresReportTheReasonAndCreateNothing) {
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {dir_ / "missing" / "a.kinx", "No such file or directory"},
        {dir_, "Is a directory"},
        {fs::path(""), "No such file or directory"},
    };
    for (const auto& c : cases) {
        const Status s = write_file_atomic(c.path.string(), "data");
        ASSERT_FALSE(s.ok()) << c.path;
        EXPECT_EQ(s.error(), c.reason) << c.path;
    }
    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(read_file_bytes((dir_ / "none").string()).ok());
    EXPECT_EQ(read_file_bytes((dir_ / "none").string()).error(), "No such file or directory");
}

// A save that fails half-way (here: the file size limit) must leave the old file intact.
TEST_F(AtomicWrite, FailedWriteKeepsOldFile) {
    const fs::path p = dir_ / "keep.kinx";
    ASSERT_TRUE(write_file_atomic(p.string(), "old content").ok());

    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status s = write_file_atomic(p.string(), std::string(100000, 'z'));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "File too large");
    EXPECT_EQ(slurp(p), "old content");
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace kinora
