#pragma once

#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora::webview {

// The name of the script message handler the page posts its command calls to.
inline constexpr const char* kBridgeHandlerName = "kinora";

// One command call of the page: the name and its argument object as compact JSON.
struct BridgeCall {
    std::string name;
    std::string args_json;
};

// Decodes the JSON form of the message {"cmd": name, "args": object}. Absent or null arguments become
// "{}"; a missing or empty name, arguments that are not an object and text that is not JSON are refused
// with a message that the page's promise rejects with.
Result<BridgeCall> decode_bridge_message(std::string_view json);

// The script injected at document start of our own pages: defines the page's global bridge object whose
// `core.invoke(cmd, args)` posts the call and returns the promise the native side settles.
const char* bridge_start_script();

// The name of the page's global bridge object (on `window`).
inline constexpr const char* kBridgeGlobalName = "__KINORA__";

}  // namespace kinora::webview
