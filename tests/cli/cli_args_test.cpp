/*
 * Pins down the command-line grammar by calling parse_cli in-process, without starting the
 * program. A parse ends either in a Cli holding the options or in a ParserExit holding a status
 * and the text to print, and the two helpers at the top each unwrap one outcome and fail the test
 * on the other. The tests go from defaults and accepted spellings to usage errors, then to the
 * help text, which is compared with the same argument table the parser exposes through cli_args.
 */
#include "cli/cli_args.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/text.h"
#include "model/version.h"

namespace kinora {
namespace {

// An unexpected exit is recorded without stopping the test, and a default Cli comes back, so the
// checks that follow still run and the parser's own message shows up in the log.
Cli parsed(const std::vector<std::string>& args) {
    auto r = parse_cli(args);
    if (auto* exit = std::get_if<ParserExit>(&r)) {
        ADD_FAILURE() << "parser exited: " << exit->err;
        return {};
    }
    return std::get<Cli>(r);
}

// The mirror of parsed: it expects help, version or an error, and hands back a default ParserExit
// if the arguments were accepted.
ParserExit exited(const std::vector<std::string>& args) {
    auto r = parse_cli(args);
    if (auto* exit = std::get_if<ParserExit>(&r)) return *exit;
    ADD_FAILURE() << "parsed, expected the parser to answer";
    return {};
}

TEST(CliArgs, NoArgumentsGivesDefaults) {
    const Cli cli = parsed({});
    // The optional members are tested for presence, not value: an option given as 0 would count as
    // set here.
    EXPECT_FALSE(cli.scene || cli.preset || cli.theme || cli.gravity || cli.fluid_density || cli.substeps ||
                 cli.time || cli.export_csv || cli.export_svg || cli.save_scene || cli.command);
    EXPECT_FALSE(cli.play || cli.classic_gui || cli.list_presets || cli.headless || cli.benchmark ||
                 cli.check_update || cli.update);
    EXPECT_TRUE(cli.density.empty());
    // The frame rate is a plain number with its default already filled in, so a caller cannot tell
    // an explicit 60 from an omitted one.
    EXPECT_EQ(cli.fps, 60u);
}

TEST(CliArgs, SubcommandDefaults) {
    const Cli run = parsed({"run"});
    // The reference points into the named Cli, which has to outlive it. std::get throws if the
    // command holds another subcommand's type, so this line also checks which one was chosen.
    const auto& r = std::get<RunCommand>(*run.command);
    EXPECT_EQ(r.time, 2.0);
    EXPECT_EQ(r.fps, 60u);
    EXPECT_FALSE(r.quiet || r.csv || r.svg || r.gravity);
    EXPECT_EQ(std::get<ExportSvgCommand>(*parsed({"export-svg", "-o", "a.svg"}).command).time, 0.0);
    EXPECT_EQ(std::get<BenchCommand>(*parsed({"bench"}).command).time, 10.0);
    EXPECT_FALSE(std::get<UpdateCommand>(*parsed({"update"}).command).check);
    EXPECT_TRUE(std::get<UpdateCommand>(*parsed({"update", "--check"}).command).check);
    EXPECT_TRUE(std::holds_alternative<PresetsCommand>(*parsed({"presets"}).command));
    // The top-level time has no default of its own; it stays empty so that later code can choose a
    // duration by mode.
    EXPECT_FALSE(parsed({}).time.has_value());
}

TEST(CliArgs, ValuesAndForms) {
    // One call mixes the accepted spellings: a value as the next argument, after an equals sign,
    // or glued to a short option as in -t2.5. For -g=9 the equals sign is dropped and 9 is the
    // value.
    const Cli cli = parsed({"scene.kinx",
                            "-p",
                            "atwood",
                            "--play",
                            "--theme=dark",
                            "--sdl",
                            "-g=9",
                            "--density",
                            "3",
                            "--density=Box=5",
                            "--density",
                            "=1",
                            "--fluid-density",
                            "1e3",
                            "--substeps",
                            "0",
                            "--list-presets",
                            "--headless",
                            "-t2.5",
                            "--fps",
                            "4294967295",
                            "--export-csv",
                            "a.csv",
                            "--export-svg",
                            "b.svg",
                            "--save-scene",
                            "c.kinx",
                            "--benchmark",
                            "--check-update",
                            "--update"});
    EXPECT_EQ(cli.scene, "scene.kinx");
    EXPECT_EQ(cli.preset, "atwood");
    // No --classic-gui was passed: its hidden alias --sdl sets classic_gui.
    EXPECT_TRUE(cli.play && cli.classic_gui && cli.list_presets && cli.headless && cli.benchmark &&
                cli.check_update && cli.update);
    EXPECT_EQ(cli.theme, "dark");
    EXPECT_EQ(cli.gravity, 9.0);
    // Density may repeat, and its texts are kept raw and in order. Even =1, with no label, gets
    // through, because the parser leaves the meaning of these texts to later code.
    EXPECT_EQ(cli.density, (std::vector<std::string>{"3", "Box=5", "=1"}));
    EXPECT_EQ(cli.fluid_density, 1000.0);
    // Zero is accepted and remains distinct from an omitted option, since an empty optional never
    // equals 0.
    EXPECT_EQ(cli.substeps, 0u);
    EXPECT_EQ(cli.time, 2.5);
    // This is the largest 32-bit unsigned value; the usage errors below include the next number
    // up.
    EXPECT_EQ(cli.fps, 4294967295u);
    EXPECT_EQ(cli.export_csv, "a.csv");
    EXPECT_EQ(cli.export_svg, "b.svg");
    EXPECT_EQ(cli.save_scene, "c.kinx");
}

// A separate argument that starts with a dash is taken as an option, so --gravity -3 leaves
// --gravity without its value and is a usage error.
TEST(CliArgs, NegativeValuesMustBeAttached) {
    EXPECT_EQ(parsed({"--gravity=-3"}).gravity, -3.0);
    EXPECT_EQ(parsed({"-g-3"}).gravity, -3.0);
    EXPECT_EQ(exited({"--gravity", "-3"}).status, 2);
    EXPECT_EQ(exited({"run", "--time", "-1"}).status, 2);
    // NaN compares unequal to itself, so the check needs isnan. The parser lets it through, and
    // code that uses the time has to cope with it.
    EXPECT_TRUE(std::isnan(*parsed({"--time", "nan"}).time));
}

// Options before the subcommand fill the Cli and those after it fill the subcommand's own struct.
// Gravity stays 3 in one and 5 in the other, and the density lists are not merged.
TEST(CliArgs, TopLevelBeforeSubcommandAndOwnAfter) {
    const Cli cli = parsed({"--gravity=3", "--density", "3", "run", "--gravity", "5", "--density", "Box=5",
                            "-q", "--export-csv", "x.csv", "--export-svg", "y.svg"});
    EXPECT_EQ(cli.gravity, 3.0);
    EXPECT_EQ(cli.density, (std::vector<std::string>{"3"}));
    const auto& r = std::get<RunCommand>(*cli.command);
    EXPECT_EQ(r.gravity, 5.0);
    EXPECT_EQ(r.density, (std::vector<std::string>{"Box=5"}));
    EXPECT_TRUE(r.quiet);
    EXPECT_EQ(r.csv, "x.csv");  // hidden aliases fill the `run` fields
    EXPECT_EQ(r.svg, "y.svg");
}

TEST(CliArgs, UsageErrors) {
    // The numeric rows mark the edges of the grammar: one past the 32-bit maximum, a fraction,
    // hexadecimal, a leading plus or minus, and plain words are all refused.
    const std::vector<std::vector<std::string>> cases = {
        {"--gravity", "1", "--gravity", "2"},  // repeated single-valued option
        {"--play", "--play"},
        {"run", "-q", "-q"},
        {"--fps", "4294967296"},
        {"--fps", "2.5"},
        {"--fps", "0x10"},
        {"--fps", "-1"},
        {"--substeps", "+3"},
        {"--time", "soon"},
        {"--time", "0x1p3"},
        {"--frobnicate"},
        {"run", "--theme", "dark"},          // top-level option after the subcommand
        {"export-svg", "-p", "archimedes"},  // --output is required
        {"a.kinx", "b.kinx"},
        {"--preset"},
        {"--play=yes"},
        {"-x"},
        {"--preset", "bad\xFF"},  // text must be UTF-8
        {"help", "nosuch"},
        {"presets", "extra"},
    };
    for (const auto& args : cases) {
        const ParserExit e = exited(args);
        EXPECT_EQ(e.status, 2) << args[0];
        EXPECT_TRUE(e.out.empty());
        // A search backwards from position 0 can match only at the start, so this means "begins
        // with".
        EXPECT_EQ(e.err.rfind("error: ", 0), 0u) << e.err;
        EXPECT_NE(e.err.find("Usage: kinora-physics"), std::string::npos) << e.err;
    }
}

// The byte FF can never occur in UTF-8, yet a path carries it through unchanged, whereas --preset
// refuses it as text.
TEST(CliArgs, PathsMayHoldAnyBytes) {
    EXPECT_EQ(parsed({"run", "--csv", "out\xFF.csv"}).command.has_value(), true);
    EXPECT_EQ(std::get<RunCommand>(*parsed({"run", "--csv", "out\xFF.csv"}).command).csv, "out\xFF.csv");
}

// Only --output is required by the grammar; a missing scene and preset is not a usage error.
TEST(CliArgs, ExportSvgWithoutSceneParses) {
    const Cli cli = parsed({"export-svg", "--output", "o.svg", "--no-fbd"});
    const auto& c = std::get<ExportSvgCommand>(*cli.command);
    EXPECT_EQ(c.output, "o.svg");
    EXPECT_TRUE(c.no_fbd);
    EXPECT_FALSE(c.scene || c.preset);
}

TEST(CliArgs, HelpAndVersionAnswers) {
    // The last row shows that -h still answers after another option and its value.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"help"}, {"-p", "x", "-h"}}) {
        const ParserExit e = exited(args);
        EXPECT_EQ(e.status, 0);
        // At top level the command and its root are the same table, hence the repeated argument.
        EXPECT_EQ(e.out, format_help(cli_args(), cli_args()));
    }
    EXPECT_EQ(exited({"run", "--help"}).out, exited({"help", "run"}).out);
    EXPECT_EQ(exited({"run", "-h"}).out.rfind("Run a scene or preset headlessly", 0), 0u);
    const std::string version_line = std::string("kinora-physics ") + kAppVersion + "\n";
    EXPECT_EQ(exited({"-V"}).out, version_line);
    EXPECT_EQ(exited({"--version"}).out, version_line);
    EXPECT_EQ(exited({"run", "-V"}).status, 2);  // version is a top-level option only
}

TEST(CliArgs, HelpShowsDefaultsButNoHiddenAliases) {
    const std::string top = exited({"--help"}).out;
    EXPECT_NE(top.find("Frame rate (Hz) used to step headless simulation [default: 60]"), std::string::npos);
    // Six spaces stand before an option without a short form, so that its long name lines up with
    // those after "-q, ": two for the indent and four for the missing short form.
    EXPECT_NE(top.find("      --classic-gui "), std::string::npos);
    EXPECT_NE(
        top.find("Launch classic SDL2/Dear ImGui GUI instead of the WebKitGTK LiquidOchre desktop studio"),
        std::string::npos);
    EXPECT_EQ(top.find("--sdl"), std::string::npos);
    const std::string run = exited({"help", "run"}).out;
    EXPECT_NE(run.find("Duration to simulate in seconds [default: 2]"), std::string::npos);
    EXPECT_NE(run.find("  -q, --quiet "), std::string::npos);
    EXPECT_EQ(run.find("--export-csv"), std::string::npos);
    EXPECT_EQ(run.find("--export-svg"), std::string::npos);
    EXPECT_NE(exited({"help", "export-svg"}).out.find("[default: 0]"), std::string::npos);
    EXPECT_NE(exited({"help", "bench"})
                  .out.find("  -t, --time <TIME>  Simulated duration in seconds [default: 10]"),
              std::string::npos);
}

// Any default shows as its shortest decimal text, and that text reads back as the same number.
TEST(CliArgs, DefaultTextOfAnyValue) {
    // One third needs 16 digits to read back exactly, while 1e21 is written out in full with no
    // exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2"},
        {0.0, "0"},
        {10.0, "10"},
        {0.5, "0.5"},
        {2.25, "2.25"},
        {60.0, "60"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.001, "0.001"},
        {-1.5, "-1.5"},
        {1e21, "1000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_text(c.value), c.text) << c.value;
        double back = 0.0;
        EXPECT_TRUE(parse_decimal_float(default_text(c.value), back));
        // Exact equality is intended: the text must restore the very same double.
        EXPECT_EQ(back, c.value);
    }
}

TEST(CliArgs, ExamplesBlockEndsTheHelp) {
    const std::string examples =
        "EXAMPLES:\n"
        "  kinora-physics                                    Launch modern studio GUI\n"
        "  kinora-physics preset.kinx                        Open saved preset (.kinx or .json) in GUI\n"
        "  kinora-physics -p projectiles --play              Launch GUI and auto-play preset\n"
        "  kinora-physics presets                            List all 20 built-in school presets\n"
        "  kinora-physics run -p atwood -t 2.0 --csv out.csv Run headless simulation & export CSV\n"
        "  kinora-physics export-svg -p archimedes -o fbd.svg Export publication-grade textbook SVG\n"
        "  kinora-physics bench                              Benchmark XPBD solver speed & accuracy\n"
        "  kinora-physics mcp                                Run MCP stdio server for AI agents\n"
        "  kinora-physics update --check                     Check GitHub for newer releases";
    EXPECT_EQ(cli_args().after_help, examples);
    const std::string top = exited({"--help"}).out;
    // Sizes are unsigned, so without this guard a help text that is too short would wrap the
    // subtraction below.
    ASSERT_GE(top.size(), examples.size() + 1);
    // The help adds exactly one line feed after the block, which itself ends without one.
    EXPECT_EQ(top.substr(top.size() - examples.size() - 1), examples + "\n");
    EXPECT_EQ(top.rfind("Kinora Physics — Modern 2D school physics simulation studio & headless CLI\n", 0),
              0u);
    EXPECT_NE(top.find("  presets     List all 20 built-in school physics presets and their CLI slugs\n"),
              std::string::npos);
}

TEST(CliArgs, SubcommandNames) {
    for (const char* name : {"presets", "run", "export-svg", "bench", "update", "mcp"}) {
        EXPECT_TRUE(cli_command_has_subcommand(name)) << name;
    }
    // The parser answers help itself, but it is not counted as a subcommand here.
    EXPECT_FALSE(cli_command_has_subcommand("help"));
    EXPECT_FALSE(cli_command_has_subcommand("export_svg"));
}

}  // namespace
}  // namespace kinora
