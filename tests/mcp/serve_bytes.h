#pragma once

#include <string>

#include "mcp/server.h"

namespace kinora::test {

struct Served {
    Status status = ok_status();
    std::string out;
};

// Runs the server loop with `input` as standard input and collects what it writes.
Served serve_bytes(McpSession& session, const std::string& input);

// One request line through the whole loop; the reply line without its line feed.
std::string reply_to(McpSession& session, const std::string& line);

}  // namespace kinora::test
