#pragma once

#include "scene_file/json_text.h"

namespace kinora {

// The fifteen tools with their argument schemas, in the order "tools/list" announces them.
Json tool_definitions();

}  // namespace kinora
