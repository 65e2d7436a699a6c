// The one scene-file read of every front end: its limit, counted exactly also where nothing tells the size
// first, and its text check. What each reader refuses is tested with each front end's own messages.
#include "services/scene_file_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/special_files.h"

namespace kinora {
namespace {

std::string temp_file(const std::string& name, const std::string& bytes) {
    const std::string path = testing::TempDir() + "scene_file_read_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// `bytes` through a pipe, named the way a person names their standard input.
Result<std::string> read_through_pipe(const std::string& bytes, std::size_t max_bytes) {
    int fds[2];
    if (pipe(fds) != 0) return make_error("pipe failed");
    std::thread writer([&] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::write(fds[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fds[1]);
    });
    Result<std::string> r = read_scene_file("/proc/self/fd/" + std::to_string(fds[0]),
                                            {.reader = PathUse::Person, .max_bytes = max_bytes});
    ::close(fds[0]);
    writer.join();
    return r;
}

TEST(SceneFileRead, TheLimitHoldsToTheByte) {
    constexpr std::size_t kLimit = 3 * 1024 * 1024 + 5;
    const std::string at_limit(kLimit, 'x');
    EXPECT_EQ(read_through_pipe(at_limit, kLimit).value(), at_limit);
    const Result<std::string> over = read_through_pipe(at_limit + "y", kLimit);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "the file is larger than the limit of 3145733 bytes");

    const std::string file = temp_file("eleven.kinx", "eleven byte");
    for (const PathUse reader : {PathUse::Person, PathUse::Window, PathUse::Server}) {
        EXPECT_EQ(read_scene_file(file, {.reader = reader, .max_bytes = 11}).value(), "eleven byte");
        const Result<std::string> big = read_scene_file(file, {.reader = reader, .max_bytes = 10});
        ASSERT_FALSE(big);
        EXPECT_EQ(big.error(), "the file is larger than the limit of 10 bytes");
        // The null device ends at once: an empty file for every reader.
        EXPECT_EQ(read_scene_file("/dev/null", {.reader = reader}).value(), "");
    }
    std::filesystem::remove(file);
}

TEST(SceneFileRead, TextThatIsNotUtf8FailsOnlyWhereAsked) {
    const std::string latin1 = temp_file("latin1.kinx", "{\"name\": \"caf\xE9\"}");
    EXPECT_EQ(read_scene_file(latin1, {}).value(), "{\"name\": \"caf\xE9\"}");
    const Result<std::string> text = read_scene_file(latin1, {.utf8 = true});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "stream did not contain valid UTF-8");
    const std::string utf8 = temp_file("utf8.kinx", "caf\xC3\xA9");
    EXPECT_EQ(read_scene_file(utf8, {.utf8 = true}).value(), "caf\xC3\xA9");
    std::filesystem::remove(latin1);
    std::filesystem::remove(utf8);
}

// A FIFO that nobody writes to would keep whoever reads it waiting for ever: the command line gives it a
// short wait, a window and the agent server none. A writer that comes within the wait is read whole, and
// one that leaves without writing gives an empty file.
TEST(SceneFileRead, AFifoMustGiveItsFirstBytesWithinAShortWait) {
    using std::chrono::milliseconds;
    test::SpecialFiles files("wait");
    ASSERT_TRUE(files.made());
    const std::string scene = "{\"name\": \"piped\"}";
    struct Case {
        const char* name;
        PathUse reader;
        milliseconds writer_after;  // when a writer comes, if the read is still open then
        std::string writes;
        std::string result;  // the text read, or the reason of the refusal
        bool read;
    };
    // A writer that comes only after 20 s wakes a reader that would wait for ever, so that a fault fails
    // the case rather than hanging the test.
    const milliseconds never{20000};
    const Case cases[] = {
        {"nobody writes", PathUse::Person, never, scene,
         "it is a FIFO or pipe, which would keep the command line waiting", false},
        {"a window's Open", PathUse::Window, never, scene,
         "it is a FIFO or pipe, which would keep the window waiting", false},
        {"the agent server", PathUse::Server, never, scene,
         "it is a FIFO or pipe, which would keep the server waiting", false},
        {"a writer within the wait", PathUse::Person, milliseconds{300}, scene, scene, true},
        {"a writer that writes nothing", PathUse::Person, milliseconds{300}, "", "", true},
    };
    for (const Case& c : cases) {
        Result<std::string> r = Error{};
        std::chrono::duration<double> took{};
        {
            test::LateFifoWriter writer(files.fifo, c.writer_after, c.writes);
            took =
                test::time_of([&] { r = read_scene_file(files.fifo, {.reader = c.reader, .utf8 = true}); });
        }
        ASSERT_EQ(bool(r), c.read) << c.name << ": " << (r ? *r : r.error());
        EXPECT_EQ(r ? *r : r.error(), c.result) << c.name;
        EXPECT_LT(took.count(), 15.0) << c.name;
    }
}

// A pipe whose writer holds it open but never writes, named as a person names their standard input.
TEST(SceneFileRead, APipeThatGivesNothingIsRefusedAfterTheWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer lets go after 20 s, or once the read is over: a read that would wait for ever fails the
    // test rather than hanging it.
    std::promise<void> read_over;
    std::thread writer([&, over = read_over.get_future()] {
        over.wait_for(std::chrono::seconds(20));
        ::close(fds[1]);
    });
    Result<std::string> r = Error{};
    const auto took = test::time_of(
        [&] { r = read_scene_file("/proc/self/fd/" + std::to_string(fds[0]), {.reader = PathUse::Person}); });
    read_over.set_value();
    writer.join();
    ::close(fds[0]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "it is a FIFO or pipe, which would keep the command line waiting");
    // It had the whole wait to give something.
    EXPECT_GE(took, kPipeFirstBytesWait);
}

}  // namespace
}  // namespace kinora
