#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/headless.h"
#include "cli/theme.h"
#include "model/result.h"
#include "model/scene.h"

namespace kinora {

// What either GUI receives: no scene means the GUI builds its own default.
struct GuiStartRecord {
    std::optional<Scene> scene;
    bool play = false;
    StudioTheme theme = StudioTheme::LiquidOchre;
};

// The headless options of the top-level flags, of `run` and of `export-svg`.
HeadlessRunOptions headless_options_top_level(const Cli& cli);
HeadlessRunOptions headless_options_run(const Cli& cli, const RunCommand& run);
HeadlessRunOptions headless_options_export_svg(const Cli& cli, const ExportSvgCommand& svg);

// Dispatches a parsed command line to its one mode.
Status dispatch_cli(const Cli& cli);

// Parses the arguments (program name excluded) and dispatches; help, version and usage errors end the
// process with the parser's status.
Status run_cli(const std::vector<std::string>& args);

// The process main: "error: {}" and status 1 on failure.
int run_main(int argc, char** argv);

}  // namespace kinora
