#pragma once

#include <string>

#include "mcp/tools.h"

namespace kinora::test {

// A tool call with its arguments written as JSON text; the tool must succeed.
inline Json call_ok(McpSession& session, const char* tool, const std::string& arguments = "{}") {
    Result<Json> r = call_tool(session, tool, *parse_json_text(arguments));
    if (!r) throw std::runtime_error(std::string(tool) + " " + arguments + ": " + r.error());
    return std::move(r.value());
}

// The error text of a tool call that must fail.
inline std::string call_error(McpSession& session, const char* tool, const std::string& arguments) {
    Result<Json> r = call_tool(session, tool, *parse_json_text(arguments));
    return r ? "succeeded: " + json_to_compact_text(*r) : r.error();
}

}  // namespace kinora::test
