#pragma once

#include <string>
#include <vector>

#include "model/result.h"

namespace kinora {

// Starts the program file with `args` (none by default), the null device as its standard streams and this
// environment minus APPIMAGE, APPDIR, ARGV0, OWD and LD_LIBRARY_PATH; returns once it runs.
// A waiter thread reaps it. "Failed to relaunch {}: {}".
Status relaunch_program(const std::string& path, const std::vector<std::string>& args = {});

}  // namespace kinora
