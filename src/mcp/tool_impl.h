#pragma once

// The tools behind `call_tool`, one group per file. Each reads its arguments from the object it is given
// and answers its result record or the error text for the agent.

#include "json/json_text.h"
#include "mcp/session.h"
#include "model/result.h"

namespace kinora::tools {

using ToolFn = Result<Json> (*)(McpSession&, const Json&);

Result<Json> add_body(McpSession& session, const Json& args);
Result<Json> update_body(McpSession& session, const Json& args);

Result<Json> add_constraint(McpSession& session, const Json& args);
Result<Json> add_force(McpSession& session, const Json& args);
Result<Json> add_fluid(McpSession& session, const Json& args);
Result<Json> remove_object(McpSession& session, const Json& args);

Result<Json> export_diagram(McpSession& session, const Json& args);
Result<Json> scene_file(McpSession& session, const Json& args);

// One member: {"key": value}.
Json single(const char* key, Json value);

}  // namespace kinora::tools
