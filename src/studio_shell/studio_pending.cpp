#include "studio_shell/run_studio.h"

namespace kinora {

// Stands in until the studio's command layer is part of the build.
Status run_studio(std::optional<Scene>, bool, StudioTheme) {
    return make_error("the desktop studio is not available in this build yet");
}

}  // namespace kinora
