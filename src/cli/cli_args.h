#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arg_parser.h"
#include "model/result.h"

namespace kinora {

// File paths are kept as raw bytes: they need not be valid UTF-8.
using FilePath = std::string;

struct PresetsCommand {};

struct RunCommand {
    std::optional<FilePath> scene;
    std::optional<std::string> preset;
    double time = 2.0;
    uint32_t fps = 60;
    std::optional<double> gravity;
    std::vector<std::string> density;
    std::optional<double> fluid_density;
    std::optional<uint32_t> substeps;
    std::optional<FilePath> csv;
    std::optional<FilePath> svg;
    std::optional<FilePath> save_scene;
    bool quiet = false;
};

struct ExportSvgCommand {
    std::optional<FilePath> scene;
    std::optional<std::string> preset;
    FilePath output;
    double time = 0.0;
    bool no_fbd = false;
    std::vector<std::string> density;
    std::optional<double> fluid_density;
};

struct BenchCommand {
    double time = 10.0;
};

struct UpdateCommand {
    bool check = false;
};

struct McpCommand {
    std::optional<FilePath> scene;
    std::optional<std::string> preset;
};

using CliCommand =
    std::variant<PresetsCommand, RunCommand, ExportSvgCommand, BenchCommand, UpdateCommand, McpCommand>;

struct Cli {
    std::optional<FilePath> scene;
    std::optional<std::string> preset;
    bool play = false;
    std::optional<std::string> theme;
    bool classic_gui = false;
    std::optional<double> gravity;
    std::vector<std::string> density;
    std::optional<double> fluid_density;
    std::optional<uint32_t> substeps;
    bool list_presets = false;
    bool headless = false;
    std::optional<double> time;
    uint32_t fps = 60;
    std::optional<FilePath> export_csv;
    std::optional<FilePath> export_svg;
    std::optional<FilePath> save_scene;
    bool benchmark = false;
    bool check_update = false;
    bool update = false;
    std::optional<CliCommand> command;
};

// A default value as the parser shows and reads it: the shortest decimal text ("2", not "2.0").
std::string default_text(double v);

// The whole command description under the program name "kinora-physics".
const CommandSpec& cli_args();

bool cli_command_has_subcommand(const std::string& name);
Result<Cli> cli_from_arg_matches(const ArgMatches& matches);
Result<CliCommand> cli_command_from_arg_matches(const std::string& name, const ArgMatches& matches);

// Parses the arguments (without the program name): the record, or the parser's own answer.
std::variant<Cli, ParserExit> parse_cli(const std::vector<std::string>& args);

}  // namespace kinora
