/*
 * Launches small shell scripts through relaunch_program and checks what the started process sees
 * and how failures come back. The script writes its own view of the launch to a record file, which
 * the test waits for and then searches line by line. The recorded pid then serves to check that
 * the finished child is reaped.
 */
#include "updater/relaunch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/release_server.h"

namespace kinora {
namespace {

using test::wait_for;

TEST(Relaunch, StartsTheProgramAloneWithACleanedEnvironment) {
    const std::string dir = test::fresh_dir("relaunch");
    const std::string record = dir + "/record.txt";
    // The script builds the record under a .tmp name and renames it last, so once the final name
    // exists the content is complete. It reads /proc/$$/fd because $$ stays the script's own pid
    // inside $(...), where the subshell's stdout is a pipe.
    const std::string program = dir + "/fake-program";
    // Records its arguments, environment and standard streams, and writes to the streams it was given.
    test::write_file(
        program,
        "#!/bin/sh\n"
        "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
        "{ echo \"pid=$$\"; echo \"args=$#\"; echo \"stdin=$in\"; echo \"stdout=$out\"; echo "
        "\"stderr=$err\"; env; }"
        " > '" +
            record +
            ".tmp'\n"
            "echo noise; echo noise >&2\n"
            "mv '" +
            record + ".tmp' '" + record + "'\n",
        0755);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("LD_LIBRARY_PATH", "/opt/appimage/lib", 1);
    ::setenv("APPDIR", "/tmp/.mount_kinora", 1);
    ::setenv("APPIMAGE", "/tmp/Kinora.AppImage", 1);
    ::setenv("OWD", "/home", 1);
    ::setenv("ARGV0", "kinora", 1);
    ::setenv("KINORA_KEEP_ME", "yes", 1);
    // The variables are set in the test process itself, so they are removed before the first
    // assertion: a failed ASSERT returns at once and would leave them to later tests.
    const Status started = relaunch_program(program);
    for (const char* name : {"LD_LIBRARY_PATH", "APPDIR", "APPIMAGE", "OWD", "ARGV0", "KINORA_KEEP_ME"})
        ::unsetenv(name);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(record); }));

    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The match must start the line and include the equals sign, so a longer name that merely
    // begins with APPDIR does not count.
    auto has_name = [&](const std::string& name) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(name + "=", 0) == 0; });
    };
    EXPECT_TRUE(has("args=0"));
    EXPECT_TRUE(has("stdin=/dev/null"));
    EXPECT_TRUE(has("stdout=/dev/null"));
    EXPECT_TRUE(has("stderr=/dev/null"));
    for (const char* gone : {"LD_LIBRARY_PATH", "APPDIR", "APPIMAGE", "OWD", "ARGV0"})
        EXPECT_FALSE(has_name(gone)) << gone;
    EXPECT_TRUE(has("KINORA_KEEP_ME=yes"));
    EXPECT_TRUE(has("HOME=" + home));
    EXPECT_TRUE(has("PATH=" + path));

    // The waiter thread reaps the child: its process entry disappears instead of staying a zombie.
    std::string pid;
    // For "pid=1234", substr(4) drops the four-character prefix and leaves "1234".
    for (const std::string& l : lines)
        if (l.rfind("pid=", 0) == 0) pid = l.substr(4);
    // An empty pid would make the next check look at /proc/ itself, which never disappears.
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists("/proc/" + pid); }))
        << "child " << pid << " not reaped";
}

TEST(Relaunch, AMissingProgramIsReported) {
    const std::string missing = test::fresh_dir("relaunch_missing") + "/nothing-here";
    const Status s = relaunch_program(missing);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Failed to relaunch " + missing + ": No such file or directory");
    // This file exists but mode 0644 has no execute bit, so the launch fails with a different
    // system error than the missing path above.
    const std::string not_executable = test::fresh_dir("relaunch_noexec") + "/plain";
    test::write_file(not_executable, "#!/bin/sh\n", 0644);
    const Status t = relaunch_program(not_executable);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Failed to relaunch " + not_executable + ": Permission denied");
}

}  // namespace
}  // namespace kinora
