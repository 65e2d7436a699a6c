#pragma once

#include "json/json_text.h"

namespace kinora {

// The fifteen tools with their argument schemas, in the order "tools/list" announces them.
Json tool_definitions();

}  // namespace kinora
