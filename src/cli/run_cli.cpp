/*
 * Takes the process from its arguments to an exit status. run_main() collects the arguments,
 * run_cli() parses them, and dispatch_cli() picks one mode: preset list, benchmark, update,
 * headless run, MCP server or GUI. The helpers between them merge top-level and subcommand options
 * into what that mode needs. Modes return a Status, and run_main() alone turns a failure into a
 * message and status 1; a parser answer carries its own texts and status.
 */
#include "cli/run_cli.h"

#include "app/classic_app.h"
#include "cli/benchmark.h"
#include "cli/console.h"
#include "cli/preset_list.h"
#include "cli/update_command.h"
#include "exports/text_format.h"
#include "lazy_link/libraries.h"
#include "mcp/server.h"
#include "presets/builders.h"
#include "services/scene_source.h"
#include "services/start_record.h"
#include "studio_shell/run_studio.h"

namespace kinora {

namespace {

// Returns a Status although the run reports none, so that dispatch_cli() can return each mode
// alike.
Status benchmark_mode(double seconds) {
    run_benchmark(seconds);
    return ok_status();
}
Status preset_list_mode() {
    print_stdout(format_preset_list());
    return ok_status();
}
Status update_mode(bool install) { return run_update_command(install); }

// Presence decides, not the value: a subcommand's own 0 still wins over a top-level 5.
template <typename T>
std::optional<T> own_else_top(const std::optional<T>& own, const std::optional<T>& top) {
    return own ? own : top;
}

// Keeps both lists in full, duplicates included, with the entries of the first ahead.
std::vector<std::string> joined(const std::vector<std::string>& first,
                                const std::vector<std::string>& second) {
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// Scene and preset fall back to the top level separately, so one may come from each place. The
// top-level overrides, such as gravity, are not applied in this mode.
Status mcp_mode(const Cli& cli, const McpCommand& mcp) {
    Result<std::optional<Scene>> scene =
        load_scene_source(own_else_top(mcp.scene, cli.scene), own_else_top(mcp.preset, cli.preset));
    if (!scene) return make_error(scene.error());
    McpSession session =
        new_mcp_session(scene.value() ? std::move(*scene.value()) : preset_inclined_pulley());
    return serve_stdio(session);
}

// The scene (with the overrides), theme and play flag that either GUI starts from.
Result<GuiStartRecord> gui_start_record(const Cli& cli) {
    Result<std::optional<Scene>> loaded = load_scene_source(cli.scene, cli.preset);
    if (!loaded) return make_error(loaded.error());
    GuiStartRecord record;
    // May still be empty here, which leaves the choice of a scene to the GUI.
    record.scene = std::move(loaded.value());
    const bool overrides = cli.gravity || cli.substeps || cli.fluid_density || !cli.density.empty();
    if (overrides) {
        // With no scene given the overrides apply to the default scene; without overrides the GUI
        // builds its own default.
        if (!record.scene) record.scene = preset_inclined_pulley();
        Status st =
            apply_scene_overrides(*record.scene, cli.gravity, cli.substeps, cli.density, cli.fluid_density);
        if (!st) return make_error(st.error());
    }
    // Without --theme the record keeps its own default. An unknown name is an error, not a
    // fallback.
    if (cli.theme) {
        const std::optional<StudioTheme> theme = parse_theme_name(*cli.theme);
        if (!theme) {
            return make_error("Unknown theme '" + *cli.theme +
                              "'. Expected: liquid-ochre, dark, light, or blueprint");
        }
        record.theme = *theme;
    }
    record.play = cli.play;
    return record;
}

// The classic GUI's libraries load before its window opens, so that a machine without them is told which
// package to install. (The studio's window loads its own.)
Status load_classic_gui_libraries() {
    // Stops at the first library that fails, so the error names one problem at a time.
    for (LazyLibrary* library : {&lazy::sdl2, &lazy::gl}) {
        if (Status loaded = load_lazy_library(*library, "the classic GUI"); !loaded) return loaded;
    }
    return ok_status();
}

Status gui_mode(const Cli& cli) {
    // The record comes first, so a bad scene or theme is reported before any GUI library is
    // loaded.
    Result<GuiStartRecord> record = gui_start_record(cli);
    if (!record) return make_error(record.error());
    if (cli.classic_gui) {
        if (Status loaded = load_classic_gui_libraries(); !loaded) return loaded;
        return classic::run_classic_gui(std::move(record.value()));
    }
    return run_studio(std::move(record->scene), record->play, record->theme);
}

}  // namespace

HeadlessRunOptions headless_options_top_level(const Cli& cli) {
    HeadlessRunOptions o;
    o.scene = cli.scene;
    o.preset = cli.preset;
    o.gravity = cli.gravity;
    o.substeps = cli.substeps;
    o.fluid_density = cli.fluid_density;
    o.densities = cli.density;
    // A given time wins. Otherwise --export-svg without --headless or --export-csv gets 0 s, and
    // adding either of them brings back 2 s.
    if (cli.time) {
        o.duration = *cli.time;
    } else {
        // "--export-svg" alone renders the initial scene.
        o.duration = cli.export_svg && !cli.headless && !cli.export_csv ? 0.0 : 2.0;
    }
    o.fps = cli.fps;
    o.csv = cli.export_csv;
    o.svg = cli.export_svg;
    o.save_scene = cli.save_scene;
    o.show_fbd = true;
    o.quiet = false;
    return o;
}

// Gravity, substeps and fluid density fall back to the top level, and the density lists are joined
// with the top level's first. Scene, preset, time, fps and output files come from run alone.
HeadlessRunOptions headless_options_run(const Cli& cli, const RunCommand& run) {
    HeadlessRunOptions o;
    o.scene = run.scene;
    o.preset = run.preset;
    o.gravity = own_else_top(run.gravity, cli.gravity);
    o.substeps = own_else_top(run.substeps, cli.substeps);
    o.fluid_density = own_else_top(run.fluid_density, cli.fluid_density);
    o.densities = joined(cli.density, run.density);
    o.duration = run.time;
    o.fps = run.fps;
    o.csv = run.csv;
    o.svg = run.svg;
    o.save_scene = run.save_scene;
    o.show_fbd = true;
    o.quiet = run.quiet;
    return o;
}

// This subcommand declares no gravity or substeps option, so those two come straight from the top
// level.
HeadlessRunOptions headless_options_export_svg(const Cli& cli, const ExportSvgCommand& svg) {
    HeadlessRunOptions o;
    o.scene = svg.scene;
    o.preset = svg.preset;
    o.gravity = cli.gravity;
    o.substeps = cli.substeps;
    o.fluid_density = own_else_top(svg.fluid_density, cli.fluid_density);
    o.densities = joined(cli.density, svg.density);
    o.duration = svg.time;
    o.fps = 60;
    o.svg = svg.output;
    o.show_fbd = !svg.no_fbd;
    // Silences the report and the export line of run_headless(); dispatch_cli() prints its own
    // line instead.
    o.quiet = true;
    return o;
}

// The first matching mode wins; options the chosen mode does not read are ignored.
static Status dispatch_cli(const Cli& cli) {
    // Stands before everything else, so --list-presets wins over a subcommand as well.
    if (cli.list_presets || (cli.command && std::holds_alternative<PresetsCommand>(*cli.command))) {
        return preset_list_mode();
    }
    if (!cli.command) {
        // The same 10 s that the bench subcommand has as its default.
        if (cli.benchmark) return benchmark_mode(cli.time.value_or(10.0));
        // With both flags given, --update decides and the update is installed.
        if (cli.check_update || cli.update) return update_mode(cli.update);
        // Any output file or a given time implies a headless run; the GUI is left for when none of
        // these is set.
        if (cli.headless || cli.time || cli.export_csv || cli.export_svg || cli.save_scene) {
            return run_headless(headless_options_top_level(cli));
        }
        return gui_mode(cli);
    }
    const CliCommand& command = *cli.command;
    // Top-level flags are tested ahead of the subcommands they compete with: "--benchmark run"
    // runs the benchmark, with the top-level time.
    if (cli.benchmark) return benchmark_mode(cli.time.value_or(10.0));
    if (const auto* bench = std::get_if<BenchCommand>(&command)) return benchmark_mode(bench->time);
    if (cli.check_update || cli.update) return update_mode(cli.update);
    if (const auto* svg = std::get_if<ExportSvgCommand>(&command)) {
        // The confirmation is printed only after the run has succeeded.
        Status st = run_headless(headless_options_export_svg(cli, *svg));
        if (!st) return st;
        print_stdout("Exported SVG diagram -> " + display_text(svg->output) + "\n");
        return ok_status();
    }
    if (const auto* mcp = std::get_if<McpCommand>(&command)) return mcp_mode(cli, *mcp);
    if (const auto* update = std::get_if<UpdateCommand>(&command)) return update_mode(!update->check);
    if (const auto* run = std::get_if<RunCommand>(&command))
        return run_headless(headless_options_run(cli, *run));
    // Each CliCommand alternative has returned by now, so this only closes the function.
    return ok_status();
}

std::variant<Status, ParserExit> run_cli(const std::vector<std::string>& args) {
    std::variant<Cli, ParserExit> parsed = parse_cli(args);
    if (auto* exit = std::get_if<ParserExit>(&parsed)) return std::move(*exit);
    return dispatch_cli(std::get<Cli>(parsed));
}

int run_main(int argc, char** argv) {
    // Has to come before the first output: a closed pipe then reaches print_stdout() as a failed
    // write, which ends the process with status 1 and a message instead of a signal.
    ignore_broken_pipe();
    std::vector<std::string> args;
    // Starts at 1 because parse_cli() expects the arguments without the program name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::variant<Status, ParserExit> outcome = run_cli(args);
    // Help and version texts go to standard output, usage errors to standard error, and empty
    // texts are skipped.
    if (const auto* exit = std::get_if<ParserExit>(&outcome)) {
        if (!exit->out.empty()) print_stdout(exit->out);
        if (!exit->err.empty()) print_stderr(exit->err);
        return exit->status;
    }
    const Status& st = std::get<Status>(outcome);
    if (!st) {
        print_stderr("error: " + st.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace kinora
