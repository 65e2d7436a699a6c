#pragma once

#include <optional>

#include "services/theme.h"
#include "model/result.h"
#include "model/scene.h"

namespace kinora {

// The desktop studio: builds the studio state, opens the one window and runs its event loop. On success
// the process ends from within with the loop's exit code; an error text returns when the window system
// or the web view cannot start.
Status run_studio(std::optional<Scene> scene, bool play, StudioTheme theme);

}  // namespace kinora
