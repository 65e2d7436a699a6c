#pragma once

#include "model/result.h"
#include "updater/update_settings.h"

namespace kinora {

// The console update: checks for a newer release and, when `install` is set, downloads and installs it,
// printing its lines on standard output. Errors are the updater's texts.
Status run_update_command(bool install);
Status run_update_command(bool install, const UpdateSettings& settings);

}  // namespace kinora
