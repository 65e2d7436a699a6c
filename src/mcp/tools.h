#pragma once

#include <string_view>

#include "json/json_text.h"
#include "mcp/session.h"
#include "model/result.h"

namespace kinora {

// Runs one tool of the catalogue on the session: its JSON result, or the error text for the agent.
Result<Json> call_tool(McpSession& session, std::string_view name, const Json& arguments);

}  // namespace kinora
