#pragma once

// The agent server's transport: JSON-RPC 2.0, one message per input line, one compact reply per line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_text.h"
#include "mcp/session.h"
#include "model/result.h"

namespace kinora {

// A longer input line is answered with a parse error and skipped rather than held in memory.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

// Answers every line of standard input until it ends; a read or write failure ends the run with its text.
Status serve_stdio(McpSession& session);
// The same loop on any pair of file descriptors.
Status serve_fds(McpSession& session, int in_fd, int out_fd);

// The reply to one message, or none (notifications, batches, empty objects).
std::optional<Json> handle_jsonrpc_message(McpSession& session, std::string_view text);

Json jsonrpc_error_response(const Json& id, int32_t code, const std::string& message);
Json handle_initialize(const Json& params);
Json handle_tools_call(McpSession& session, const Json& params);
Json tool_error_result(const std::string& message);

}  // namespace kinora
