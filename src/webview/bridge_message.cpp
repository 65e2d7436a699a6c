/*
 * Carries command calls from the page to native code: the injected script posts an object with cmd
 * and args, and the decoder checks its JSON form and reduces it to a name and argument text. Both
 * sides must agree on those two field names. The script spells out the handler and global names
 * literally, so they must change together with the constants in the header.
 */
#include "webview/bridge_message.h"

#include "json/json_text.h"

namespace kinora::webview {

Result<BridgeCall> decode_bridge_message(std::string_view json) {
    Result<Json> parsed = parse_json_text(json);
    if (!parsed) return make_error("Malformed command message: " + parsed.error());
    const Json& message = *parsed;
    if (!message.is_object()) return make_error("Malformed command message: not an object");
    const auto cmd = message.find("cmd");
    // The order matters: the iterator is tested before it is dereferenced, and the type before
    // get_ref, which requires a string.
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return make_error("Malformed command message: missing command name");
    }
    BridgeCall call;
    call.name = cmd->get<std::string>();
    const auto args = message.find("args");
    // An args value of null yields "{}" just as an absent one does, while [1] is refused, so
    // decoded calls always carry an object's text.
    if (args == message.end() || args->is_null()) {
        call.args_json = "{}";
    } else if (args->is_object()) {
        call.args_json = json_to_compact_text(*args);
    } else {
        return make_error("Command " + call.name + " expects an argument object");
    }
    return call;
}

// Without the message handler the script leaves the global undefined. An exception thrown while
// posting becomes a rejected promise, so callers of invoke handle failures in one way.
const char* bridge_start_script() {
    // Frozen and non-writable so that page code cannot swap the bridge for another one. Answers arrive as
    // JSON text, parsed here with the parser of the moment the script ran.
    return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kinora;
  if (!handler) return;
  const parse = JSON.parse;
  const answer = (text) => {
    try {
      return parse(text);
    } catch (error) {
      throw new Error("Command answered with malformed JSON");
    }
  };
  const invoke = (cmd, args) => {
    try {
      return handler.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args }).then(answer);
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const bridge = Object.freeze({ core: Object.freeze({ invoke }) });
  Object.defineProperty(window, "__KINORA__", { value: bridge, writable: false, configurable: false });
})();)JS";
}

}  // namespace kinora::webview
