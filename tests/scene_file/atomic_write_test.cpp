#include "scene_file/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
    }

    // Runs `save` in a child process that has given up root's right to write anything (as the user
    // nobody), so that file permissions apply; returns the error text, "" on success.
    static std::string unprivileged(const std::function<Status()>& save) {
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        const pid_t child = fork();
        if (child == 0) {
            ::close(fds[0]);
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            const Status st = save();
            const std::string text = st ? "" : st.error();
            (void)!::write(fds[1], text.data(), text.size());
            _exit(0);
        }
        ::close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
        return out;
    }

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

// The system reads a path up to its first NUL byte: "x.kinx\0.json" would write JSON into x.kinx. Such a
// path is refused for reading and writing, and the file its first part names stays as it was.
TEST_F(AtomicWrite, APathWithANulByteIsRefused) {
    const std::string kept = (dir_ / "x.kinx").string();
    ASSERT_TRUE(write_file_atomic(kept, "old").ok());
    const std::string why = "the path contains a NUL byte, which no file name can hold";
    for (const std::string& tail : {std::string(".json"), std::string("whatever"), std::string()}) {
        const std::string path = kept + '\0' + tail;
        const Status written = write_file_atomic(path, "new", PathUse::Server);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), why);
        for (PathUse use : {PathUse::Person, PathUse::Window, PathUse::Server}) {
            const Result<std::string> read = read_file_bytes(path, kMaxReadFileBytes, use);
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), why);
        }
    }
    const Status absent = write_file_atomic((dir_ / "y.svg").string() + '\0' + "zzz", "svg");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error(), why);
    EXPECT_EQ(slurp(kept), "old");
    EXPECT_EQ(entries(), 1u);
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

// `--csv /dev/stdout` into a pipe, a FIFO read by another program, a device such as /dev/null: the
// bytes go into the target, which stays what it was.
TEST_F(AtomicWrite, WritesIntoTargetsThatAreNotRegularFiles) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string through_proc = "/proc/self/fd/" + std::to_string(fds[1]);
    ASSERT_TRUE(write_file_atomic(through_proc, "into the pipe").ok());
    ::close(fds[1]);
    char buf[64] = {};
    EXPECT_EQ(std::string(buf, static_cast<size_t>(::read(fds[0], buf, sizeof buf))), "into the pipe");
    ::close(fds[0]);

    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open first, so that opening the FIFO for writing does not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(write_file_atomic(fifo.string(), "through the fifo").ok());
    const ssize_t got = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(got, 0))), "through the fifo");
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));

    // A device node of our own (the same device as /dev/null) where we may make one.
    const fs::path null_device = dir_ / "null";
    if (mknod(null_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const fs::path link = dir_ / "null-link";
        fs::create_symlink(null_device, link);
        for (const fs::path& p : {null_device, link}) {
            EXPECT_TRUE(write_file_atomic(p.string(), "discarded").ok()) << p;
            EXPECT_TRUE(S_ISCHR(mode_of(null_device))) << p;
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_EQ(slurp(dir_ / "null"), "");
}

TEST_F(AtomicWrite, FollowsSymlinksAndNeverReplacesThem) {
    // A dangling link (also through a second, relative link) creates the file it names.
    fs::create_symlink("made.csv", dir_ / "dangling");
    fs::create_symlink("dangling", dir_ / "to-dangling");
    ASSERT_TRUE(write_file_atomic((dir_ / "to-dangling").string(), "made").ok());
    EXPECT_EQ(slurp(dir_ / "made.csv"), "made");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "to-dangling"));

    fs::create_symlink(dir_ / "missing" / "a.csv", dir_ / "into-missing");
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"into-missing", "No such file or directory"},
        {"loop-a", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        const Status s = write_file_atomic((dir_ / c.name).string(), "data");
        ASSERT_FALSE(s.ok()) << c.name;
        EXPECT_EQ(s.error(), c.reason) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir_ / c.name)) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_EQ(entries(), 6u);
}

// A file we may not write to is not replaced behind its permissions' back, even in a folder we may write.
TEST_F(AtomicWrite, ReadOnlyTargetsFailAsOpeningThemWould) {
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const fs::path read_only = dir_ / "read-only.kinx";
    ASSERT_TRUE(write_file_atomic(read_only.string(), "keep me").ok());
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(unprivileged([&] { return write_file_atomic(read_only.string(), "replaced"); }),
                  "Permission denied");
        EXPECT_EQ(slurp(read_only), "keep me");
        // Then as a file of another user that only that user may write.
        ASSERT_EQ(chmod(read_only.c_str(), 0644), 0);
        if (geteuid() != 0) break;
    }
    EXPECT_EQ(entries(), 1u);
}

// Root may write another user's file; the replacement is still that user's, with its group and mode, as
// writing into it would have left it.
TEST_F(AtomicWrite, ReplacedFilesKeepTheirOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const fs::path theirs = dir_ / "theirs.csv";
    ASSERT_TRUE(write_file_atomic(theirs.string(), "their run").ok());
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0664), 0);
    ASSERT_TRUE(write_file_atomic(theirs.string(), "our run").ok());
    struct stat st {};
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(slurp(theirs), "our run");
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    // So its owner can still write it.
    EXPECT_EQ(unprivileged([&] { return write_file_atomic(theirs.string(), "their next run"); }), "");
    EXPECT_EQ(slurp(theirs), "their next run");
    EXPECT_EQ(entries(), 1u);
}

// A save killed half-way leaves nothing others can read, and the next save clears what dead processes
// left behind.
TEST_F(AtomicWrite, TemporariesAreNeverWiderThanTheTargetAndStaleOnesGo) {
    const fs::path p = dir_ / "private.kinx";
    ASSERT_TRUE(write_file_atomic(p.string(), "secret").ok());
    ASSERT_EQ(chmod(p.c_str(), 0600), 0);
    const pid_t child = fork();
    if (child == 0) {
        struct rlimit small {
            4096, 4096
        };
        std::signal(SIGXFSZ, SIG_DFL);
        setrlimit(RLIMIT_FSIZE, &small);
        (void)write_file_atomic(p.string(), std::string(100000, 's'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(slurp(p), "secret");
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(mode_of(e.path()) & 077, 0u) << e.path();

    // The child has ended: a temporary named for it is stale; one of a live process (our parent) is not.
    const std::string dead = ".private.kinx." + std::to_string(child) + ".0.tmp";
    const std::string live = ".private.kinx." + std::to_string(getppid()) + ".0.tmp";
    const std::string other = ".private.kinx.old.tmp";
    for (const std::string& name : {dead, live, other}) std::ofstream(dir_ / name) << "x";
    ASSERT_TRUE(write_file_atomic(p.string(), "next").ok());
    EXPECT_FALSE(fs::exists(dir_ / dead));
    EXPECT_TRUE(fs::exists(dir_ / live));
    EXPECT_TRUE(fs::exists(dir_ / other));
    EXPECT_EQ(slurp(p), "next");
    EXPECT_EQ(mode_of(p) & 07777, 0600u);
}

TEST_F(AtomicWrite, NewFilesGetTheUsualModeAndReadsStopAtTheirLimit) {
    const mode_t old_mask = umask(027);
    const Status made = write_file_atomic((dir_ / "new.csv").string(), "0123456789");
    umask(old_mask);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(mode_of(dir_ / "new.csv") & 07777, 0640u);

    EXPECT_EQ(read_file_bytes((dir_ / "new.csv").string(), 10).value(), "0123456789");
    const struct {
        std::string path;
        std::size_t limit;
        const char* message;
    } cases[] = {
        {(dir_ / "new.csv").string(), 9, "the file is larger than the limit of 9 bytes"},
        {"/dev/zero", 3 * 1024 * 1024, "the file is larger than the limit of 3 MiB"},
    };
    for (const auto& c : cases) {
        const auto r = read_file_bytes(c.path, c.limit);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.message) << c.path;
    }
}

}  // namespace
}  // namespace kinora
