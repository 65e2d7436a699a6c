#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "json/json_text.h"
#include "mcp/session.h"

namespace kinora {

// A protocol fault answered as a JSON-RPC error.
struct RpcError {
    int32_t code = 0;
    std::string message;
};

inline constexpr int32_t kRpcParseError = -32700;
inline constexpr int32_t kRpcInvalidRequest = -32600;
inline constexpr int32_t kRpcMethodNotFound = -32601;
inline constexpr int32_t kRpcInvalidParams = -32602;
inline constexpr int32_t kRpcInternalError = -32603;
inline constexpr int32_t kRpcUnknownResource = -32002;

// The five read-only documents in list order.
Json resource_definitions();

// {"contents": [{"mimeType", "text", "uri"}]} for one URI; nothing in the session changes.
std::variant<Json, RpcError> read_resource(const McpSession& session, const Json& params);

}  // namespace kinora
