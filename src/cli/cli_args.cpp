/*
 * Declares the command line as tables and turns the parser's matches into typed records.
 * cli_args() builds the tables once; parse_cli() hands them to parse_args(), then reads the
 * matches by argument id through Reader, first the top-level options and then those of the
 * subcommand. The ids and value kinds in the tables and the reads at the end of the file form one
 * contract: a renamed id, a changed kind or a dropped default has to be followed in both places. A
 * breach shows up at run time as a usage error, not at compile time.
 */
#include "cli/cli_args.h"

#include <cassert>

#include "exports/text_format.h"
#include "model/version.h"
#include "presets/registry.h"

namespace kinora {

std::string default_text(double v) { return format_shortest(v); }

namespace {

// Taken from the registry so that the help texts follow the table. This string and the two shared
// help strings below are set up during static initialisation, so cli_args() should first be called
// once main is running.
const std::string kPresetCountText = std::to_string(kPresets.size());

// Leaves the short and long names unset, which is what makes ArgSpec::positional() true. The id is
// fixed to "scene", the key that the readers look up, so a command can hold one such argument.
ArgSpec positional(std::string help) {
    ArgSpec a;
    a.id = "scene";
    a.value_name = "PRESET.kinx";
    a.kind = ValueKind::Path;
    a.help = std::move(help);
    return a;
}

// Fills only the common fields. Required, the numeric limits and the hidden aliases keep their
// defaults, and callers set them on the result or through arg_by_id().
ArgSpec option(std::string id, char short_name, std::string long_name, std::string value_name, ValueKind kind,
               std::string help, std::optional<std::string> default_text = std::nullopt) {
    ArgSpec a;
    a.id = std::move(id);
    a.short_name = short_name;
    a.long_name = std::move(long_name);
    a.value_name = std::move(value_name);
    a.kind = kind;
    a.help = std::move(help);
    a.default_text = std::move(default_text);
    return a;
}

// A flag has neither a value name nor a default text. It can still be read with req<bool>, since
// the matches hold every flag, given or not.
ArgSpec flag(std::string id, char short_name, std::string long_name, std::string help) {
    return option(std::move(id), short_name, std::move(long_name), "", ValueKind::Flag, std::move(help));
}

// The declaration of argument `id`; a wrong id is a fault of these tables, which the tests would show.
ArgSpec& arg_by_id(CommandSpec& command, std::string_view id) {
    // The result refers into command.args, so it must be used before that vector grows or is
    // replaced.
    for (ArgSpec& a : command.args) {
        if (a.id == id) return a;
    }
    // With NDEBUG the assert is gone and the first declaration is returned, which needs a
    // non-empty list.
    assert(false && "no argument with this id");
    return command.args.front();
}

// Far beyond any planet or star of a school lesson, and small enough that positions, speeds and energies of
// long runs stay within the range of a double.
constexpr double kMaxGravity = 1e6;

// The overrides change the scene itself: a value that is not finite would only make every number NaN.
ArgSpec gravity_option(std::string help) {
    // The declaration bounds the value from above only: 9.81 and 1e6 are within it, 2e6 is not.
    ArgSpec a = option("gravity", 'g', "gravity", "G", ValueKind::Float, std::move(help));
    a.finite_only = true;
    a.max_float = kMaxGravity;
    return a;
}

// Must be finite like gravity, but has no upper limit.
ArgSpec fluid_density_option(std::string help) {
    ArgSpec a = option("fluid_density", '\0', "fluid-density", "RHO", ValueKind::Float, std::move(help));
    a.finite_only = true;
    return a;
}

// Eleven and a half days of simulated time, far beyond any lesson: an infinite or huge duration would
// only run until someone stops it. Not-a-number and negative durations stay accepted: they run no frame.
constexpr double kMaxDuration = 1e6;

// The default comes from the caller because it differs: 2 for run, 0 for export-svg, 10 for bench
// and none at the top level. With finite_only left off, positive infinity is turned away by
// max_float alone, being larger than 1e6.
ArgSpec time_option(std::string value_name, std::string help, std::optional<std::string> default_text) {
    ArgSpec a = option("time", 't', "time", std::move(value_name), ValueKind::Float, std::move(help),
                       std::move(default_text));
    a.max_float = kMaxDuration;
    return a;
}

// Shared by run and export-svg so that their help texts stay alike.
const std::string kDensityHelp = "Set body area density (`RHO` or `LABEL=RHO` in kg/m²)";
const std::string kFluidHelp = "Override density (kg/m²) of fluid buoyancy tanks";

// Each name used here also has to appear in cli_command_has_subcommand() and as a branch of
// cli_command_from_arg_matches().
std::vector<CommandSpec> cli_subcommands() {
    std::vector<CommandSpec> subs;
    // The braces fill CommandSpec in field order: name, about, version, after_help, args,
    // subcommands. This command takes no arguments of its own.
    subs.push_back({"presets",
                    "List all " + kPresetCountText + " built-in school physics presets and their CLI slugs",
                    "",
                    "",
                    {},
                    {}});

    CommandSpec run{
        "run", "Run a scene or preset headlessly and print/export scientific telemetry", "", "", {}, {}};
    // The time and fps options carry defaults because the reader fetches them with req; the
    // options without one are read with opt and may stay empty.
    run.args = {
        positional("Optional `.kinx` or `.json` preset file to load"),
        option("preset", 'p', "preset", "SLUG", ValueKind::Text,
               "Built-in preset slug (e.g. `atwood`, `inclined-pulley`, `archimedes`)"),
        time_option("SECONDS", "Duration to simulate in seconds", default_text(2.0)),
        option("fps", '\0', "fps", "HZ", ValueKind::U32, "Simulation frame rate in Hz", "60"),
        gravity_option("Override gravitational acceleration g (m/s²)"),
        option("density", '\0', "density", "[LABEL=]RHO", ValueKind::RepeatText, kDensityHelp),
        fluid_density_option(kFluidHelp),
        option("substeps", '\0', "substeps", "N", ValueKind::U32, "Override physics substeps per frame"),
        option("csv", '\0', "csv", "FILE.csv", ValueKind::Path, "Export time-series telemetry CSV"),
        option("svg", '\0', "svg", "FILE.svg", ValueKind::Path, "Export textbook SVG diagram at end of run"),
        option("save_scene", '\0', "save-scene", "FILE.kinx", ValueKind::Path,
               "Save final preset state as `.kinx` (or `.json`)"),
        flag("quiet", 'q', "quiet", "Suppress human-readable report table on stdout"),
    };
    // With these aliases run also takes the top-level spellings --export-csv and --export-svg.
    // They have to be set before push_back, which stores a copy of the command.
    arg_by_id(run, "csv").hidden_aliases = {"export-csv"};
    arg_by_id(run, "svg").hidden_aliases = {"export-svg"};
    subs.push_back(run);

    CommandSpec svg{"export-svg", "Render a scene or preset directly to a standalone textbook SVG diagram",
                    "",           "",
                    {},           {}};
    svg.args = {
        positional("Optional `.kinx` or `.json` preset file to render"),
        option("preset", 'p', "preset", "SLUG", ValueKind::Text, "Built-in preset slug"),
        option("output", 'o', "output", "FILE.svg", ValueKind::Path, "Output `.svg` path"),
        time_option("SECONDS", "Optional warm-up simulation time in seconds before rendering",
                    default_text(0.0)),
        flag("no_fbd", '\0', "no-fbd", "Hide Free-Body Diagram force vectors in exported SVG"),
        option("density", '\0', "density", "[LABEL=]RHO", ValueKind::RepeatText, kDensityHelp),
        fluid_density_option(kFluidHelp),
    };
    // The output has no default, so being required is what lets the reader fetch it with req.
    arg_by_id(svg, "output").required = true;
    subs.push_back(svg);

    CommandSpec bench{"bench", "Run solver performance and SHM energy-conservation benchmark", "", "", {},
                      {}};
    // This default text, "10", is what a plain bench command runs with.
    bench.args = {time_option("TIME", "Simulated duration in seconds", default_text(10.0))};
    subs.push_back(bench);

    CommandSpec update{"update", "Check GitHub for updates or self-update binary/AppImage", "", "", {}, {}};
    update.args = {
        flag("check", '\0', "check", "Only check whether an update is available without installing")};
    subs.push_back(update);

    CommandSpec mcp{
        "mcp", "Start Model Context Protocol (MCP) JSON-RPC stdio server for AI agents", "", "", {}, {}};
    // The default preset is only named in the help text. As a default_text it would count as a
    // given value, and mcp_mode() would no longer fall back to the top level's --preset.
    mcp.args = {
        positional("Optional initial `.kinx` or `.json` preset file to load"),
        option("preset", 'p', "preset", "SLUG", ValueKind::Text,
               "Optional initial built-in preset slug (default: inclined-pulley)"),
    };
    subs.push_back(mcp);
    return subs;
}

std::string examples_block() {
    const std::pair<const char*, std::string> rows[] = {
        {"kinora-physics", "Launch modern studio GUI"},
        {"kinora-physics preset.kinx", "Open saved preset (.kinx or .json) in GUI"},
        {"kinora-physics -p projectiles --play", "Launch GUI and auto-play preset"},
        {"kinora-physics presets", "List all " + kPresetCountText + " built-in school presets"},
        {"kinora-physics run -p atwood -t 2.0 --csv out.csv", "Run headless simulation & export CSV"},
        {"kinora-physics export-svg -p archimedes -o fbd.svg", "Export publication-grade textbook SVG"},
        {"kinora-physics bench", "Benchmark XPBD solver speed & accuracy"},
        {"kinora-physics mcp", "Run MCP stdio server for AI agents"},
        {"kinora-physics update --check", "Check GitHub for newer releases"},
    };
    std::string s = "EXAMPLES:";
    // The width of 49 is the exact length of the run example; the separate space keeps a gap even
    // when a command fills the column. Each row begins with its line feed, so the block ends
    // without one.
    for (const auto& [command, description] : rows)
        s += "\n  " + pad_text(command, '<', 49) + " " + description;
    return s;
}

CommandSpec build_cli_args() {
    CommandSpec root{kAppName, "", "", "", {}, cli_subcommands()};
    // Here --time has no default on purpose of meaning: an empty value tells dispatch_cli() that
    // the option was not given, while a given one selects a headless run. The ids export_csv and
    // export_svg differ from the csv and svg of run, and the top-level reader uses the longer
    // ones.
    root.args = {
        positional("Optional `.kinx` or `.json` preset file to load"),
        option("preset", 'p', "preset", "SLUG", ValueKind::Text,
               "Load a built-in school physics preset by slug (see `kinora-physics presets`)"),
        flag("play", '\0', "play", "Start simulation playing immediately when launching GUI"),
        option("theme", '\0', "theme", "THEME", ValueKind::Text,
               "Studio color theme: `liquid-ochre` (default), `dark`, `light`, or `blueprint`"),
        flag("classic_gui", '\0', "classic-gui",
             "Launch classic SDL2/Dear ImGui GUI instead of the WebKitGTK LiquidOchre desktop studio"),
        gravity_option("Override downward gravitational acceleration g (m/s²)"),
        option("density", '\0', "density", "[LABEL=]RHO", ValueKind::RepeatText,
               "Set body area density in kg/m² (`RHO` for all dynamic bodies, or `LABEL=RHO`)"),
        fluid_density_option("Override density (kg/m²) of all liquid/fluid buoyancy tanks"),
        option("substeps", '\0', "substeps", "N", ValueKind::U32,
               "Override physics substeps per 1/60 s frame"),
        flag("list_presets", '\0', "list-presets", "List all built-in school physics presets and exit"),
        flag("headless", '\0', "headless", "Run headless in terminal without opening a GUI window"),
        time_option("SECONDS", "Simulation duration in seconds for headless mode (default: 2.0 s)",
                    std::nullopt),
        option("fps", '\0', "fps", "HZ", ValueKind::U32, "Frame rate (Hz) used to step headless simulation",
               "60"),
        option("export_csv", '\0', "export-csv", "FILE.csv", ValueKind::Path,
               "Export recorded telemetry history to a CSV file (implies headless)"),
        option("export_svg", '\0', "export-svg", "FILE.svg", ValueKind::Path,
               "Export textbook Free-Body Diagram SVG to a file (implies headless)"),
        option("save_scene", '\0', "save-scene", "FILE.kinx", ValueKind::Path,
               "Save final simulated preset to a `.kinx` (or `.json`) file (implies headless)"),
        flag("benchmark", '\0', "benchmark", "Run physics throughput and energy-conservation benchmark"),
        flag("check_update", '\0', "check-update", "Check GitHub releases for updates and exit"),
        flag("update", '\0', "update", "Download and install the latest GitHub release if newer"),
    };
    // Makes --sdl a second spelling of --classic-gui that the help does not list.
    arg_by_id(root, "classic_gui").hidden_aliases = {"sdl"};
    root.version = kAppVersion;
    root.about = "Kinora Physics — Modern 2D school physics simulation studio & headless CLI";
    root.after_help = examples_block();
    return root;
}

// Typed reads by argument id; a missing or mistyped value means the declarations and this reader disagree.
struct Reader {
    // Held by reference, so the matches must outlive the reader.
    const ArgMatches& m;
    // Empty as long as every read so far agreed with the declarations.
    std::string error;

    template <typename T>
    std::optional<T> opt(const std::string& id) {
        // An absent id is no error here and gives an empty result. A value of the expected type is
        // copied out, and a value of another type is recorded as a mismatch.
        const auto it = m.values.find(id);
        if (it == m.values.end()) return std::nullopt;
        // The type must match exactly, with no conversion between numbers: a U32 option such as
        // fps is read as uint32_t, and asking for a double would be a mismatch.
        if (const T* v = std::get_if<T>(&it->second)) return *v;
        fail(id);
        return std::nullopt;
    }
    template <typename T>
    T req(const std::string& id) {
        // When opt() has already recorded a wrong type, the second fail() changes nothing. The
        // empty T{} lets the caller go on reading and test the error once at the end.
        if (auto v = opt<T>(id)) return *v;
        fail(id);
        return T{};
    }
    void fail(const std::string& id) {
        // Keeps the first mismatch, so the message names the first argument that went wrong and
        // not a later one.
        if (error.empty()) error = "mismatch between definition and access of '" + id + "'";
    }
};

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const CommandSpec& cli_args() {
    static const CommandSpec spec = build_cli_args();
    return spec;
}

// A subcommand whose name is not listed here is skipped by cli_from_arg_matches(), which leaves
// cli.command empty, as if none had been given.
bool cli_command_has_subcommand(const std::string& name) {
    return name == "presets" || name == "run" || name == "export-svg" || name == "bench" ||
           name == "update" || name == "mcp";
}

// Takes the matches of the subcommand itself, not those of the top level. The two sets stay apart
// here; run_cli.cpp decides which of them wins.
Result<CliCommand> cli_command_from_arg_matches(const std::string& name, const ArgMatches& matches) {
    Reader r{matches, {}};
    CliCommand command;
    if (name == "presets") {
        command = PresetsCommand{};
    } else if (name == "run") {
        RunCommand c;
        c.scene = r.opt<std::string>("scene");
        c.preset = r.opt<std::string>("preset");
        c.time = r.req<double>("time");
        c.fps = r.req<uint32_t>("fps");
        c.gravity = r.opt<double>("gravity");
        // Read with req, so the matches must hold a list even when the option was not used; an
        // absent entry would be reported as a mismatch.
        c.density = r.req<std::vector<std::string>>("density");
        c.fluid_density = r.opt<double>("fluid_density");
        c.substeps = r.opt<uint32_t>("substeps");
        c.csv = r.opt<std::string>("csv");
        c.svg = r.opt<std::string>("svg");
        c.save_scene = r.opt<std::string>("save_scene");
        c.quiet = r.req<bool>("quiet");
        command = c;
    } else if (name == "export-svg") {
        ExportSvgCommand c;
        c.scene = r.opt<std::string>("scene");
        c.preset = r.opt<std::string>("preset");
        c.output = r.req<std::string>("output");
        c.time = r.req<double>("time");
        c.no_fbd = r.req<bool>("no_fbd");
        c.density = r.req<std::vector<std::string>>("density");
        c.fluid_density = r.opt<double>("fluid_density");
        command = c;
    } else if (name == "bench") {
        command = BenchCommand{r.req<double>("time")};
    } else if (name == "update") {
        command = UpdateCommand{r.req<bool>("check")};
    } else if (name == "mcp") {
        command = McpCommand{r.opt<std::string>("scene"), r.opt<std::string>("preset")};
    } else {
        return make_error("unrecognized subcommand '" + name + "'");
    }
    // Tested before the record is returned, so the placeholder values of failed reads do not reach
    // the caller.
    if (!r.error.empty()) return make_error(r.error);
    return command;
}

Result<Cli> cli_from_arg_matches(const ArgMatches& matches) {
    Reader r{matches, {}};
    Cli cli;
    cli.scene = r.opt<std::string>("scene");
    cli.preset = r.opt<std::string>("preset");
    cli.play = r.req<bool>("play");
    cli.theme = r.opt<std::string>("theme");
    cli.classic_gui = r.req<bool>("classic_gui");
    cli.gravity = r.opt<double>("gravity");
    cli.density = r.req<std::vector<std::string>>("density");
    cli.fluid_density = r.opt<double>("fluid_density");
    cli.substeps = r.opt<uint32_t>("substeps");
    cli.list_presets = r.req<bool>("list_presets");
    cli.headless = r.req<bool>("headless");
    // Stays optional, unlike the time of the subcommands, because its presence alone changes the
    // mode.
    cli.time = r.opt<double>("time");
    cli.fps = r.req<uint32_t>("fps");
    cli.export_csv = r.opt<std::string>("export_csv");
    cli.export_svg = r.opt<std::string>("export_svg");
    cli.save_scene = r.opt<std::string>("save_scene");
    cli.benchmark = r.req<bool>("benchmark");
    cli.check_update = r.req<bool>("check_update");
    cli.update = r.req<bool>("update");
    if (!r.error.empty()) return make_error(r.error);
    // The top-level record is complete at this point. The subcommand's matches are read separately
    // and added to it, and a mismatch in them fails the whole result.
    if (matches.sub && cli_command_has_subcommand(matches.subcommand)) {
        Result<CliCommand> command = cli_command_from_arg_matches(matches.subcommand, *matches.sub);
        if (!command) return make_error(command.error());
        cli.command = std::move(command.value());
    }
    return cli;
}

std::variant<Cli, ParserExit> parse_cli(const std::vector<std::string>& args) {
    const CommandSpec& spec = cli_args();
    ParseOutcome outcome = parse_args(spec, args);
    // Help, version and usage errors found by the parser end here and are passed on unchanged.
    if (auto* exit = std::get_if<ParserExit>(&outcome)) return *exit;
    Result<Cli> cli = cli_from_arg_matches(std::get<ArgMatches>(outcome));
    // A mismatch between tables and reader takes the form of a usage error for the root command,
    // with exit status 2.
    if (!cli) return usage_error(spec, spec, cli.error());
    return std::move(cli.value());
}

}  // namespace kinora
