// Runs the built executable and checks its streams and exit statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "exe_runner.h"
#include "model/version.h"
#include "support/special_files.h"

namespace kinora {
namespace {

using test::run_exe;

TEST(Executable, HelpAndVersionExitZero) {
    const auto help = run_exe({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty());
    EXPECT_EQ(help.out, run_exe({"-h"}).out);
    EXPECT_EQ(help.out, run_exe({"help"}).out);
    EXPECT_NE(help.out.find("Usage: kinora-physics [OPTIONS] [PRESET.kinx] [COMMAND]\n"), std::string::npos);

    const auto version = run_exe({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kinora-physics ") + kAppVersion + "\n");

    const auto sub = run_exe({"help", "export-svg"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_NE(sub.out.find("Usage: kinora-physics export-svg [OPTIONS] --output <FILE.svg> [PRESET.kinx]\n"),
              std::string::npos);
    EXPECT_NE(sub.out.find("  -o, --output <FILE.svg>"), std::string::npos);
}

TEST(Executable, UsageErrorsExitTwoOnStandardError) {
    const auto r = run_exe({"--gravity", "-3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err,
              "error: a value is required for '--gravity <G>' but none was supplied\n\n"
              "Usage: kinora-physics [OPTIONS] [PRESET.kinx] [COMMAND]\n\n"
              "For more information, try '--help'.\n");
    const auto sub = run_exe({"run", "--theme", "dark"});
    EXPECT_EQ(sub.status, 2);
    EXPECT_NE(sub.err.find("Usage: kinora-physics run [OPTIONS] [PRESET.kinx]\n"), std::string::npos);
}

TEST(Executable, UnknownThemeFailsBeforeAnyWindow) {
    const auto r = run_exe({"--theme", "green", "--play"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "error: Unknown theme 'green'. Expected: liquid-ochre, dark, light, or blueprint\n");
}

TEST(Executable, WindowModesFailClearlyWithoutADisplay) {
    // The studio is the default mode: with no display to open it ends with the window layer's error.
    setenv("DISPLAY", ":kinora-none", 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    const char* no_display = "error: Kinora webview runtime error: cannot open display ':kinora-none'\n";
    // The classic GUI's text goes on with SDL's own reason, which is SDL's to word.
    const char* kClassicNoDisplay =
        "error: GUI error: cannot open a window: cannot open display ':kinora-none'";
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{}, no_display},
        {{"--theme", " Navy ", "--play"}, no_display},
        {{"--classic-gui"}, kClassicNoDisplay},
        {{"--gravity=-2", "--substeps", "0", "--density", "3", "-p", "cradle"}, no_display},
        {{"--density", "ship=3"}, "error: No dynamic body label matches 'ship'\n"},
        {{"--sdl"}, kClassicNoDisplay},
    };
    for (const Case& c : cases) {
        const auto r = run_exe(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
        if (c.err == kClassicNoDisplay) {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(Executable, UpdateModesAnnounceTheCheckFirst) {
    // The first line comes before any network use, so a closed standard output ends each update mode
    // right there: the mode was reached, and nothing leaves the machine.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"update", "--check"},
                                               {"update"},
                                               {"--check-update"},
                                               {"--update"},
                                               {"--check-update", "run"}}) {
        const auto r = test::run_exe_closed_stdout(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "error: failed printing to stdout: Broken pipe\n") << args[0];
    }
}

TEST(Executable, ClosedStandardOutputIsAnError) {
    // The broken-pipe signal is ignored, so the failed write is reported instead of killing the process.
    const auto r = test::run_exe_closed_stdout({"--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: failed printing to stdout: Broken pipe\n");
}

// A FIFO that nobody writes to, in each way the command line takes a scene file: every one is refused after
// a short wait, before any run starts or any window opens. One test per way in, so that the waits overlap.
struct FifoCase {
    const char* name;
    std::vector<std::string> args;  // "FIFO" stands for the FIFO's path
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.name; }

class FifoWithoutWriter : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoWithoutWriter, IsRefusedAfterAShortWait) {
    test::SpecialFiles files(GetParam().name);
    ASSERT_TRUE(files.made());
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
        if (a == "FIFO") a = files.fifo;
    // A writer that comes only after 20 s wakes a program that would wait for ever, so that a fault fails
    // the test rather than hanging it.
    test::LateFifoWriter rescue(files.fifo, std::chrono::seconds(20));
    const auto r = run_exe(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: Failed reading preset '" + files.fifo +
                         "': it is a FIFO or pipe, which would keep the command line waiting\n");
}

INSTANTIATE_TEST_SUITE_P(Executable, FifoWithoutWriter,
                         ::testing::Values(FifoCase{"run", {"run", "FIFO"}},
                                           FifoCase{"svg", {"export-svg", "FIFO", "-o", "x.svg"}},
                                           FifoCase{"headless", {"--headless", "FIFO"}},
                                           FifoCase{"classic", {"--classic-gui", "FIFO", "--play"}},
                                           FifoCase{"studio", {"FIFO"}}, FifoCase{"mcp", {"mcp", "FIFO"}}));

}  // namespace
}  // namespace kinora
