#pragma once

#include <optional>

#include "model/scene.h"
#include "services/theme.h"

namespace kinora {

// What either GUI receives: no scene means the GUI builds its own default.
struct GuiStartRecord {
    std::optional<Scene> scene;
    bool play = false;
    StudioTheme theme = StudioTheme::LiquidOchre;
};

}  // namespace kinora
