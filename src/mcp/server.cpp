/*
 * Reads JSON-RPC messages line by line from one file descriptor and writes the replies to another.
 * serve_fds takes an item from LineReader; answer trims it and hands it to handle_jsonrpc_message,
 * which picks the method and builds the reply, and send writes that out as one line. Requests run
 * one after the other on the same McpSession, so a tool call works on what earlier calls left
 * there. A message that can't be used is answered with an error or ignored and the loop goes on,
 * while a read error, a write error or a line that is not UTF-8 ends it.
 */
#include "mcp/server.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include "model/text.h"
#include "mcp/resources.h"
#include "mcp/tool_catalog.h"
#include "mcp/tools.h"
#include "model/version.h"

namespace kinora {

namespace {

constexpr const char* kInstructions =
    "Kinora Physics 2D school mechanics studio (XPBD). Coordinates: +x right, +y up, meters, kg, seconds, N, "
    "J. 2D water area density is 2.5 kg/m^2 (wood ~1.25 floats, steel ~7.8 sinks). Use load_preset or "
    "new_scene, build/edit with add_body/add_constraint/add_force/add_fluid, run step_simulation, inspect "
    "forces via inspect_scene, and export SVG or CSV via export_diagram.";

constexpr std::size_t kWriteBufferBytes = 8 * 1024;
constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Replies go out through one fixed buffer that is emptied after every reply.
class ReplyWriter {
public:
    explicit ReplyWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBufferBytes); }

    // Flushes when the buffer is full and more bytes wait, so a reply may be longer than the
    // buffer. For 20000 bytes, two blocks of 8192 go out from here and the last 3616 stay in the
    // buffer until flush() is called.
    Status write(std::string_view bytes) {
        while (!bytes.empty()) {
            if (buffer_.size() == kWriteBufferBytes) {
                if (Status s = flush(); !s) return s;
            }
            const std::size_t n = std::min(bytes.size(), kWriteBufferBytes - buffer_.size());
            buffer_.append(bytes.data(), n);
            bytes.remove_prefix(n);
        }
        return ok_status();
    }

    Status flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            // The system may take fewer bytes than offered, on a pipe for instance, so `done`
            // advances by what was taken and the rest is offered again. A call interrupted by a
            // signal is repeated.
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // The unsent rest is dropped, so that a later flush can't send the tail of a
                // broken reply.
                buffer_.clear();
                return make_error(std::string("stdout write error: ") + std::strerror(errno));
            }
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return ok_status();
    }

private:
    int fd_;
    std::string buffer_;
};

// Splits the input into lines; a line past the limit is reported once and its bytes dropped.
class LineReader {
public:
    enum class Kind { Line, TooLong, End };
    struct Item {
        Kind kind = Kind::End;
        std::string text;
    };

    explicit LineReader(int fd) : fd_(fd) {}

    // Hands out one item per call and reads more input only when pending_ holds no complete line.
    // One chunk can carry several lines; the later ones wait in pending_ for the next calls.
    Result<Item> next() {
        for (;;) {
            const std::size_t lf = pending_.find('\n', scanned_);
            if (lf != std::string::npos) {
                // `lf` equals the line's length without its line feed, so a line of exactly
                // kMaxLineBytes bytes still passes. With skipping_ set, the bytes before the line
                // feed are the tail of a line whose start was already dropped, so even a short
                // tail counts as too long.
                if (skipping_ || lf > kMaxLineBytes) {
                    pending_.erase(0, lf + 1);
                    scanned_ = 0;
                    skipping_ = false;
                    return Item{Kind::TooLong, {}};
                }
                Item item{Kind::Line, pending_.substr(0, lf + 1)};
                pending_.erase(0, lf + 1);
                // The bytes that moved to the front have not been searched yet, so the next search
                // starts at 0.
                scanned_ = 0;
                return item;
            }
            // A line that arrives in many chunks is searched only in its new part each time, not
            // again from its start.
            scanned_ = pending_.size();
            // Keeps pending_ to the limit plus one chunk at most. An overlong line may fill and
            // empty it several times; the report waits for the line feed or the end of input,
            // which is why there is one per line.
            if (pending_.size() > kMaxLineBytes) {
                skipping_ = true;
                pending_.clear();
                scanned_ = 0;
            }
            if (at_end_) {
                // The last line may lack its line feed and is still handed out. The default kind
                // is End, and that is what the following call returns, because pending_ is empty
                // by then.
                Item item;
                if (skipping_) {
                    skipping_ = false;
                    item.kind = Kind::TooLong;
                } else if (!pending_.empty()) {
                    item = Item{Kind::Line, std::move(pending_)};
                }
                pending_.clear();
                scanned_ = 0;
                return item;
            }
            if (Status s = fill(); !s) return make_error(s.error());
        }
    }

private:
    Status fill() {
        char chunk[kReadChunkBytes];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return make_error(std::string("stdin read error: ") + std::strerror(errno));
            // Zero bytes mean the end of input. It is just noted here, so that next() can still
            // deal with what pending_ holds.
            if (n == 0) {
                at_end_ = true;
            } else {
                pending_.append(chunk, static_cast<std::size_t>(n));
            }
            return ok_status();
        }
    }

    int fd_;
    std::string pending_;
    std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
    bool skipping_ = false;
    bool at_end_ = false;
};

Json success_response(const Json& id, Json result) {
    Json j = Json::object();
    j["id"] = id;
    j["jsonrpc"] = "2.0";
    j["result"] = std::move(result);
    return j;
}

Json object_with_array(const char* key, Json array) {
    Json j = Json::object();
    j[key] = std::move(array);
    return j;
}

Json text_result(std::string text, bool is_error) {
    Json content = Json::object();
    content["type"] = "text";
    content["text"] = std::move(text);
    Json j = Json::object();
    j["content"] = Json::array({std::move(content)});
    j["isError"] = is_error;
    return j;
}

// One compact line, flushed at once so that the agent sees the reply before the next request is read.
Status send(const Json& reply, ReplyWriter& out) {
    std::string line = json_to_compact_text(reply);
    // The line feed is what ends a reply for the reader, so the text before it must not contain a
    // raw one.
    line += '\n';
    if (Status s = out.write(line); !s) return s;
    return out.flush();
}

Status answer(McpSession& session, std::string_view raw, ReplyWriter& out) {
    std::string_view line = raw;
    // Takes off one LF or CRLF; the last line of the input may have neither. A line that is blank
    // after the trim gets no reply.
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    line = trim_unicode_space(line);
    if (line.empty()) return ok_status();
    std::optional<Json> reply = handle_jsonrpc_message(session, line);
    if (!reply) return ok_status();
    return send(*reply, out);
}

}  // namespace

Json jsonrpc_error_response(const Json& id, int32_t code, const std::string& message) {
    Json error = Json::object();
    error["code"] = static_cast<int64_t>(code);
    error["message"] = message;
    Json j = Json::object();
    j["error"] = std::move(error);
    j["id"] = id;
    j["jsonrpc"] = "2.0";
    return j;
}

// Echoes the version asked for if it is one of the two known here. A request for any other
// version, or for none, is answered with 2025-03-26, and the client decides whether it can go on
// with that.
Json handle_initialize(const Json& params) {
    std::string version = "2025-03-26";
    // The order of the tests matters: operator[] on a const object needs the key to be present.
    if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string()) {
        const std::string& asked = params["protocolVersion"].get_ref<const std::string&>();
        if (asked == "2024-11-05" || asked == "2025-03-26") version = asked;
    }
    Json capabilities = Json::object();
    // An empty object announces the feature without any of its optional extras.
    capabilities["resources"] = Json::object();
    capabilities["tools"] = Json::object();
    Json server_info = Json::object();
    server_info["name"] = kAppName;
    server_info["version"] = kAppVersion;
    Json j = Json::object();
    j["protocolVersion"] = version;
    j["capabilities"] = std::move(capabilities);
    j["serverInfo"] = std::move(server_info);
    j["instructions"] = kInstructions;
    return j;
}

Json tool_error_result(const std::string& message) { return text_result(message, true); }

// A failing tool still gives a successful JSON-RPC response, whose result has isError set, so the
// agent can read the text and try again. JSON-RPC errors are left to faults in the message itself.
Json handle_tools_call(McpSession& session, const Json& params) {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
        return tool_error_result("Missing tool `name`");
    }
    // An absent member becomes an empty object, while an explicit null is passed on as null.
    const Json arguments = params.contains("arguments") ? params["arguments"] : Json::object();
    Result<Json> result = call_tool(session, params["name"].get_ref<const std::string&>(), arguments);
    if (!result) return tool_error_result(result.error());
    return text_result(json_to_pretty_text(result.value()), false);
}

std::optional<Json> handle_jsonrpc_message(McpSession& session, std::string_view text) {
    Result<Json> parsed = parse_json_text(text);
    if (!parsed)
        return jsonrpc_error_response(Json(nullptr), kRpcParseError, "Parse error: " + parsed.error());
    const Json& message = parsed.value();
    // Batches, which are arrays, end here as well as bare values such as 5.
    if (!message.is_object() || message.empty()) return std::nullopt;
    const auto method_it = message.find("method");
    const auto id_it = message.find("id");
    if (method_it == message.end() || !method_it->is_string()) {
        // Without a method, the presence of an id decides: {"id":7} gets an error carrying id 7,
        // {"x":1} gets nothing.
        if (id_it == message.end()) return std::nullopt;
        return jsonrpc_error_response(*id_it, kRpcInvalidRequest, "Invalid Request: missing method");
    }
    // A request without an id (or with a null one) is a notification: nothing is carried out.
    if (id_it == message.end() || id_it->is_null()) return std::nullopt;
    // `method` and `id` refer into `parsed`, which must therefore stay unmoved until the reply is
    // built.
    const std::string& method = method_it->get_ref<const std::string&>();
    const Json& id = *id_it;
    const auto params_it = message.find("params");
    const Json params = params_it == message.end() ? Json::object() : *params_it;

    if (method == "initialize") return success_response(id, handle_initialize(params));
    if (method == "ping") return success_response(id, Json::object());
    if (method == "tools/list") return success_response(id, object_with_array("tools", tool_definitions()));
    if (method == "tools/call") return success_response(id, handle_tools_call(session, params));
    if (method == "resources/list") {
        return success_response(id, object_with_array("resources", resource_definitions()));
    }
    if (method == "resources/read") {
        std::variant<Json, RpcError> read = read_resource(session, params);
        if (auto* error = std::get_if<RpcError>(&read))
            return jsonrpc_error_response(id, error->code, error->message);
        return success_response(id, std::move(std::get<Json>(read)));
    }
    return jsonrpc_error_response(id, kRpcMethodNotFound, "Method not found: " + method);
}

Status serve_fds(McpSession& session, int in_fd, int out_fd) {
    LineReader in(in_fd);
    ReplyWriter out(out_fd);
    for (;;) {
        Result<LineReader::Item> item = in.next();
        if (!item) return make_error(item.error());
        switch (item->kind) {
            case LineReader::Kind::End:
                return out.flush();
            case LineReader::Kind::TooLong: {
                // The id is null because the dropped line was never parsed.
                const Json reply = jsonrpc_error_response(
                    Json(nullptr), kRpcParseError,
                    "Parse error: line exceeds " + std::to_string(kMaxLineBytes) + " bytes");
                if (Status s = send(reply, out); !s) return s;
                break;
            }
            case LineReader::Kind::Line:
                // Unlike bad JSON, which is answered, this ends the run with an error and sends no
                // reply.
                if (!is_utf8_text(item->text)) {
                    return make_error("stdin read error: stream did not contain valid UTF-8");
                }
                if (Status s = answer(session, item->text, out); !s) return s;
                break;
        }
    }
}

Status serve_stdio(McpSession& session) { return serve_fds(session, STDIN_FILENO, STDOUT_FILENO); }

}  // namespace kinora
