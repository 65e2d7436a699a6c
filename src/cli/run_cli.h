#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/cli_args.h"
#include "cli/headless.h"
#include "model/result.h"

namespace kinora {

// The headless options of the top-level flags, of `run` and of `export-svg`.
HeadlessRunOptions headless_options_top_level(const Cli& cli);
HeadlessRunOptions headless_options_run(const Cli& cli, const RunCommand& run);
HeadlessRunOptions headless_options_export_svg(const Cli& cli, const ExportSvgCommand& svg);

// Parses the arguments (program name excluded) and dispatches. Help, version and usage errors come back
// as the parser's answer, for the process entry to print and exit with.
std::variant<Status, ParserExit> run_cli(const std::vector<std::string>& args);

// The process main: the parser's own answer and status, or "error: {}" and status 1 on failure.
int run_main(int argc, char** argv);

}  // namespace kinora
