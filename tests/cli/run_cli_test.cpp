/*
 * Checks how argument lists become headless run options, how many frames a duration gives, and how
 * refusals reach the caller. The option tests parse with parse_cli and hand the Cli to the
 * headless_options function for that mode, so nothing is simulated. The refusal tests call run_cli
 * or parse_cli and look at which alternative of the returned variant is held: a ParserExit carries
 * a status and both streams' text, while a Status carries the failure of a mode that was reached.
 */
#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli/headless.h"

namespace kinora {
namespace {

// For argument lists that must parse: std::get throws if the parser answered with a ParserExit,
// which fails the test at once.
Cli parsed(const std::vector<std::string>& args) { return std::get<Cli>(parse_cli(args)); }

// A usage error: status 2, nothing on standard output, `message` as the first line on standard error.
void expect_usage_error(const ParserExit* exit, const std::string& message) {
    // A null `exit` means the variant held its other alternative. ASSERT_NE returns from this
    // helper only, so a caller's loop goes on to its next case.
    ASSERT_NE(exit, nullptr) << message;
    EXPECT_EQ(exit->status, 2) << message;
    EXPECT_EQ(exit->out, "");
    // Only the first line is compared; the usage text after it may change freely.
    EXPECT_EQ(exit->err.substr(0, exit->err.find('\n')), "error: " + message);
}

TEST(RunCli, TopLevelHeadlessDuration) {
    struct Case {
        std::vector<std::string> args;
        double duration;
    };
    // Without `--time` the duration is 2 s, except when an SVG is the sole output asked for: then
    // it is 0, which runs no frame. Adding `--headless` or a CSV export brings the 2 s back, and
    // an explicit `-t 1` wins over both defaults.
    const Case cases[] = {
        {{"--headless"}, 2.0},
        {{"--time", "5"}, 5.0},
        {{"--export-svg", "a.svg"}, 0.0},
        {{"--export-svg", "a.svg", "--headless"}, 2.0},
        {{"--export-svg", "a.svg", "--export-csv", "a.csv"}, 2.0},
        {{"--export-svg", "a.svg", "-t", "1"}, 1.0},
        {{"--save-scene", "a.kinx"}, 2.0},
    };
    for (const Case& c : cases) {
        const HeadlessRunOptions o = headless_options_top_level(parsed(c.args));
        EXPECT_EQ(o.duration, c.duration) << c.args[0];
        EXPECT_TRUE(o.show_fbd);
        EXPECT_FALSE(o.quiet);
    }
}

TEST(RunCli, RunIgnoresTopLevelOutputsButTakesOverrides) {
    const Cli cli = parsed({"--fps", "30", "--time", "4", "--export-csv", "top.csv", "--preset", "atwood",
                            "--gravity=3", "--density", "3", "--substeps", "8", "run", "--density", "Box=5"});
    // `run` has its own duration, frame rate, preset and outputs, so the top-level `--time 4`,
    // `--fps 30`, `atwood` and `top.csv` are dropped and the defaults of 2 s and 60 fps stand.
    // Gravity, substeps and densities are scene overrides and carry over.
    const HeadlessRunOptions o = headless_options_run(cli, std::get<RunCommand>(*cli.command));
    EXPECT_EQ(o.duration, 2.0);
    EXPECT_EQ(o.fps, 60u);
    EXPECT_FALSE(o.csv || o.svg || o.save_scene || o.preset || o.scene);
    EXPECT_EQ(o.gravity, 3.0);
    EXPECT_EQ(o.substeps, 8u);
    // Densities add up instead of replacing each other, with the top-level ones first.
    EXPECT_EQ(o.densities, (std::vector<std::string>{"3", "Box=5"}));

    const Cli own = parsed({"--gravity=3", "run", "-g", "5", "--fluid-density", "9", "-p", "atwood", "-q"});
    const HeadlessRunOptions p = headless_options_run(own, std::get<RunCommand>(*own.command));
    // For a single-valued override given in both places, the subcommand's value wins: 5 here, not
    // the 3 before `run`.
    EXPECT_EQ(p.gravity, 5.0);
    EXPECT_EQ(p.fluid_density, 9.0);
    EXPECT_EQ(p.preset, "atwood");
    EXPECT_TRUE(p.quiet);
}

TEST(RunCli, ExportSvgOptions) {
    const Cli cli = parsed({"--gravity=4", "--fluid-density", "3", "--fps", "20", "export-svg", "-p",
                            "archimedes", "-o", "fbd.svg", "--no-fbd"});
    // An SVG export fixes its duration at 0 and is quiet without being told. The top-level `--fps
    // 20` is ignored as it is for `run`, while gravity and fluid density still apply.
    const HeadlessRunOptions o = headless_options_export_svg(cli, std::get<ExportSvgCommand>(*cli.command));
    EXPECT_EQ(o.svg, "fbd.svg");
    EXPECT_FALSE(o.csv || o.save_scene);
    EXPECT_EQ(o.duration, 0.0);
    EXPECT_EQ(o.fps, 60u);
    EXPECT_FALSE(o.show_fbd);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.gravity, 4.0);
    EXPECT_EQ(o.fluid_density, 3.0);
}

TEST(Headless, FrameCount) {
    struct Case {
        double duration;
        uint32_t fps;
        uint64_t frames;
    };
    // The frame rate is held between 10 and 1000, so 0 and 5 both count as 10. The product is
    // rounded to the nearest whole frame: 0.004 s at 60 fps is 0.24 and gives 0, 0.01 s is 0.6 and
    // gives 1, and 0.025 s is 1.5 and gives 2. NaN and negative durations give 0. Products too
    // large for the result give UINT64_MAX, since converting such a double to an integer directly
    // would be undefined.
    const Case cases[] = {
        {2.0, 60, 120},
        {0.0, 60, 0},
        {0.004, 60, 0},
        {0.01, 60, 1},
        {-1.0, 60, 0},
        {NAN, 60, 0},
        {1.0, 0, 10},
        {1.0, 5, 10},
        {1.0, 5000, 1000},
        {0.025, 60, 2},
        {INFINITY, 60, UINT64_MAX},
        {1e300, 60, UINT64_MAX},
        {-INFINITY, 60, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(headless_frame_count(c.duration, c.fps), c.frames) << c.duration;
}

// Scene overrides that are not finite numbers, or that would overflow the simulation, are refused before
// any run starts, naming the option. (The duration keeps its own rules: NaN runs no frame.)
TEST(RunCli, NonFiniteAndOverflowingOverridesAreRefused) {
    // 1 followed by 400 zeros is beyond the range of a double, so it counts as not finite although
    // each character is a digit. The message must quote the text as typed, not the value read from
    // it.
    const std::string big = "1" + std::string(400, '0');
    const struct {
        std::vector<std::string> args;
        std::string message;
    } usage[] = {
        {{"run", "-g", "inf"}, "invalid value 'inf' for '--gravity <G>': expected a finite number"},
        {{"--gravity=-inf", "--headless"},
         "invalid value '-inf' for '--gravity <G>': expected a finite number"},
        {{"run", "-g", "1e308"},
         "invalid value '1e308' for '--gravity <G>': expected a number no greater than 1000000"},
        {{"--gravity", "1000000.5"},
         "invalid value '1000000.5' for '--gravity <G>': expected a number no greater than 1000000"},
        {{"run", "-g", "nan"}, "invalid value 'nan' for '--gravity <G>': expected a finite number"},
        {{"run", "--fluid-density", "1e999"},
         "invalid value '1e999' for '--fluid-density <RHO>': expected a finite number"},
        {{"export-svg", "-o", "a.svg", "--fluid-density", "nan"},
         "invalid value 'nan' for '--fluid-density <RHO>': expected a finite number"},
        {{"--fluid-density=-" + big, "--headless"},
         "invalid value '-" + big + "' for '--fluid-density <RHO>': expected a finite number"},
    };
    for (const auto& c : usage) {
        // The variant needs a name, because the pointer from std::get_if points into it and is
        // used in the next call.
        std::variant<Status, ParserExit> outcome = run_cli(c.args);
        expect_usage_error(std::get_if<ParserExit>(&outcome), c.message);
    }
    // Gravity up to the ceiling is taken as given.
    EXPECT_EQ(parsed({"-g", "1000000"}).gravity, 1e6);

    // Density texts are read by the overrides themselves; theirs are plain errors (exit status 1).
    const struct {
        std::vector<std::string> args;
        // The plain form reports the number as read, so `1e999` appears as inf; the labelled form
        // quotes the whole argument as well.
        const char* message;
    } errors[] = {
        {{"run", "-p", "atwood", "--density", "nan"}, "Density must be > 0, got NaN"},
        {{"run", "-p", "atwood", "--density", "1e999"}, "Density must be > 0, got inf"},
        {{"run", "-p", "atwood", "--density", "box=-inf"}, "Density must be > 0 in 'box=-inf'"},
    };
    for (const auto& c : errors) {
        std::variant<Status, ParserExit> outcome = run_cli(c.args);
        const auto* st = std::get_if<Status>(&outcome);
        ASSERT_NE(st, nullptr) << c.message;
        // The error text is read only once the status is known to be a failure.
        ASSERT_FALSE(st->ok()) << c.message;
        EXPECT_EQ(st->error(), c.message);
    }
}

// An infinite or huge duration would start a run that never ends: every `--time` refuses it, naming the
// option. Not-a-number and negative durations still run no frame.
TEST(RunCli, EndlessDurationsAreRefused) {
    const std::string big = "1" + std::string(400, '0');
    // Gravity has separate wordings for non-finite and too large values, but durations share this
    // one: infinity is simply above the limit. `bench` differs only in naming its value `<TIME>`.
    const std::string limit = "expected a number no greater than 1000000";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } usage[] = {
        {{"run", "-p", "atwood", "-t", "inf"}, "invalid value 'inf' for '--time <SECONDS>': " + limit},
        {{"-p", "atwood", "-t", "1e308"}, "invalid value '1e308' for '--time <SECONDS>': " + limit},
        {{"--headless", "--time=" + big}, "invalid value '" + big + "' for '--time <SECONDS>': " + limit},
        {{"run", "--time", "1000000.5"}, "invalid value '1000000.5' for '--time <SECONDS>': " + limit},
        {{"export-svg", "-o", "a.svg", "-t", "infinity"},
         "invalid value 'infinity' for '--time <SECONDS>': " + limit},
        {{"bench", "-t", "1e308"}, "invalid value '1e308' for '--time <TIME>': " + limit},
        {{"--benchmark", "--time", "inf"}, "invalid value 'inf' for '--time <SECONDS>': " + limit},
    };
    for (const auto& c : usage) {
        // Parsed only: before the check such a command ran without end.
        std::variant<Cli, ParserExit> outcome = parse_cli(c.args);
        expect_usage_error(std::get_if<ParserExit>(&outcome), c.message);
    }
    // The limit itself is allowed: 1e6 passes where 1000000.5 is refused above.
    EXPECT_EQ(std::get<RunCommand>(*parsed({"run", "-t", "1e6"}).command).time, 1e6);
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(std::get<RunCommand>(*parsed({"run", "-t", "nan"}).command).time));
    EXPECT_EQ(std::get<RunCommand>(*parsed({"run", "--time=-inf"}).command).time, -INFINITY);
}

// Help, version and usage errors come back to the caller as the parser's answer; nothing ends the process.
TEST(RunCli, ParserAnswersReturnToTheCaller) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out_prefix;
        const char* err_prefix;
    } cases[] = {
        {{"--help"}, 0, "Kinora Physics — Modern 2D school physics simulation studio & headless CLI\n", ""},
        {{"help", "run"}, 0, "Run a scene or preset headlessly", ""},
        {{"run", "-t", "soon"},
         2,
         "",
         "error: invalid value 'soon' for '--time <SECONDS>': invalid float literal"},
        {{"--nope"}, 2, "", "error: unexpected argument '--nope' found"},
    };
    for (const auto& c : cases) {
        std::variant<Status, ParserExit> outcome = run_cli(c.args);
        const auto* exit = std::get_if<ParserExit>(&outcome);
        ASSERT_NE(exit, nullptr) << c.args[0];
        EXPECT_EQ(exit->status, c.status) << c.args[0];
        // rfind with position 0 can match only at the start, which makes it a prefix test; an
        // empty prefix matches whatever the stream holds.
        EXPECT_EQ(exit->out.rfind(c.out_prefix, 0), 0u) << exit->out;
        EXPECT_EQ(exit->err.rfind(c.err_prefix, 0), 0u) << exit->err;
    }
    // A mode's failure is a status, not a parser answer.
    std::variant<Status, ParserExit> failed = run_cli({"run", "-p", "no-such-preset"});
    ASSERT_TRUE(std::holds_alternative<Status>(failed));
    // Only the start is compared, so the list of slugs can grow without touching this test.
    EXPECT_EQ(std::get<Status>(failed).error().rfind("Unknown preset 'no-such-preset'. Available slugs: ", 0),
              0u);
}

}  // namespace
}  // namespace kinora
