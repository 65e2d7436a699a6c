// Fuzz target for the agent server's message handler: every line of the input goes to one session in
// turn. A reply is always one JSON-RPC object that prints as text the reader takes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/server.h"
#include "presets/registry.h"

namespace {

// Tool calls that name a file, or step for longer than a fuzz run can wait, are left out.
bool is_skipped(std::string_view line) {
    kinora::Result<kinora::Json> message = kinora::parse_json_text(line);
    if (!message || !message->is_object()) return false;
    const kinora::Json& params = message->value("params", kinora::Json::object());
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) return false;
    const std::string& name = params["name"].get_ref<const std::string&>();
    const kinora::Json args = params.value("arguments", kinora::Json::object());
    if (name == "scene_file" || name == "export_diagram") {
        return args.is_object() && (args.contains("path") || args.contains("output_path"));
    }
    if (name != "step_simulation") return false;
    const auto duration = args.is_object() ? args.find("duration") : args.end();
    return duration == args.end() || !duration->is_number() || duration->get<double>() > 0.1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kinora::Scene start = kinora::build_preset(kinora::find_preset("atwood"));
    kinora::McpSession session = kinora::new_mcp_session(start);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; n < 16 && !rest.empty(); ++n) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (is_skipped(line)) continue;
        std::optional<kinora::Json> reply = kinora::handle_jsonrpc_message(session, line);
        if (!reply) continue;
        if (!reply->is_object() || reply->value("jsonrpc", "") != "2.0") __builtin_trap();
        if (reply->contains("result") == reply->contains("error")) __builtin_trap();
        const std::string text = kinora::json_to_compact_text(*reply);
        kinora::Result<kinora::Json> again = kinora::parse_json_text(text);
        if (!again || kinora::json_to_compact_text(*again) != text) __builtin_trap();
    }
    return 0;
}
