// Fuzz target for the agent server's message handler: every line of the input goes to one session in
// turn. A reply is always one JSON-RPC object that prints as text the reader takes back unchanged.
// The path tools work in a folder of the target's own, which holds scene files, a FIFO and links to the
// process's standard streams: every path an input names is moved into that folder, and a call that
// names the FIFO or a stream must fail (not hang, not write into the stream).
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/server.h"
#include "model/text.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"

namespace {

namespace fs = std::filesystem;

const kinora::Scene& start_scene() {
    static const kinora::Scene start = kinora::build_preset(kinora::find_preset("atwood"));
    return start;
}

// A stream that is one of the memory devices (/dev/null under a harness) is a file like any other.
bool stream_is_guarded(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    return !(S_ISCHR(st.st_mode) && major(st.st_rdev) == 1);
}

class Sandbox {
public:
    Sandbox() {
        remove_stale();
        std::string name =
            (fs::temp_directory_path() / (kPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr) std::abort();
        dir_ = name;
        std::atexit([] { fs::remove_all(instance().dir_); });
        guarded_ = {{"fifo.kinx", true},
                    {"fifo.svg", true},
                    {"stdin.kinx", stream_is_guarded(0)},
                    {"stdout.csv", stream_is_guarded(1)},
                    {"stderr.svg", stream_is_guarded(2)}};
        reset();
    }

    // Never destroyed, so that the exit handler still finds the folder's name.
    static Sandbox& instance() {
        static Sandbox* sandbox = new Sandbox;
        return *sandbox;
    }

    // Back to the fixtures, so that an input does not depend on the files of the one before.
    void reset() {
        if (!dirty_) return;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path(), ec);
        std::ofstream(dir_ + "/scene.kinx") << kinora::write_preset_file(start_scene()).value();
        std::ofstream(dir_ + "/scene.json") << kinora::scene_to_pretty_json(start_scene()).value();
        std::ofstream(dir_ + "/bad.kinx") << "\"\xff\"";
        fs::create_directory(dir_ + "/sub");
        fs::create_directory(dir_ + "/dir.kinx");
        fs::create_hard_link(dir_ + "/scene.kinx", dir_ + "/sub/hard.kinx");
        if (mkfifo((dir_ + "/fifo.kinx").c_str(), 0600) != 0) std::abort();
        fs::create_symlink("fifo.kinx", dir_ + "/fifo.svg");
        fs::create_symlink("/proc/self/fd/0", dir_ + "/stdin.kinx");
        fs::create_symlink("/proc/self/fd/1", dir_ + "/stdout.csv");
        fs::create_symlink("/dev/stderr", dir_ + "/stderr.svg");
        fs::create_symlink("made.csv", dir_ + "/dangling.csv");
        fs::create_symlink("../scene.json", dir_ + "/sub/up.json");
        dirty_ = false;
    }

    // The path inside the folder: empty, "." and ".." parts are dropped, so "/etc/x" and "../x" become
    // "x". The only links are the fixtures', which point inside or at the streams.
    std::string inside(std::string_view path) {
        dirty_ = true;
        std::string out = dir_;
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view part = path.substr(start, end - start);
            if (!part.empty() && part != "." && part != "..") (out += '/') += part;
            start = end + 1;
        }
        if (!path.empty() && path.back() == '/') out += '/';
        return out;
    }

    // Whether a call on `path` must fail: a FIFO, or a link to a standard stream that carries data.
    bool guarded(const std::string& path) const {
        for (const auto& [name, on] : guarded_) {
            if (on && path == dir_ + "/" + name) return true;
        }
        return false;
    }

private:
    static constexpr const char* kPrefix = "kinora-mcp-fuzz-";

    // A run that crashed or timed out left its folder behind: remove those of processes that have ended.
    static void remove_stale() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(kPrefix, 0) != 0) continue;
            const long pid = std::strtol(name.c_str() + std::string_view(kPrefix).size(), nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                fs::remove_all(entry.path(), ec);
        }
    }

    std::string dir_;
    std::vector<std::pair<std::string, bool>> guarded_;
    bool dirty_ = true;
};

// What the harness does with one line: pass it, skip it, or pass a copy whose paths lie in the sandbox.
struct Prepared {
    bool skip = false;
    bool must_fail = false;
    std::optional<std::string> rewritten;
};

Prepared prepare(std::string_view line) {
    Prepared p;
    kinora::Result<kinora::Json> message = kinora::parse_json_text(line);
    if (!message || !message->is_object()) return p;
    kinora::Json& params = (*message)["params"];
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) return p;
    const std::string name = params["name"].get<std::string>();
    if (!params.contains("arguments") || !params["arguments"].is_object()) return p;
    kinora::Json& args = params["arguments"];
    if (name == "step_simulation") {
        // Longer steps than a fuzz run can wait for.
        const auto duration = args.find("duration");
        p.skip = duration == args.end() || !duration->is_number() || duration->get<double>() > 0.1;
        return p;
    }
    if (name != "scene_file" && name != "export_diagram") return p;
    bool moved = false;
    for (const char* key : {"path", "output_path"}) {
        if (!args.contains(key) || !args[key].is_string()) continue;
        const std::string path = Sandbox::instance().inside(args[key].get<std::string>());
        args[key] = path;
        moved = true;
        const std::string action = args.contains("action") && args["action"].is_string()
                                       ? kinora::ascii_lower(args["action"].get<std::string>())
                                       : std::string();
        const bool used = std::string_view(key) == "output_path"
                              ? name == "export_diagram"
                              : name == "scene_file" && (action == "save" || action == "load");
        if (used && Sandbox::instance().guarded(path)) p.must_fail = true;
    }
    if (moved) p.rewritten = kinora::json_to_compact_text(*message);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sandbox::instance().reset();
    kinora::McpSession session = kinora::new_mcp_session(start_scene());
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; n < 16 && !rest.empty(); ++n) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        const Prepared p = prepare(line);
        if (p.skip) continue;
        std::optional<kinora::Json> reply =
            kinora::handle_jsonrpc_message(session, p.rewritten ? std::string_view(*p.rewritten) : line);
        if (!reply) continue;
        if (!reply->is_object() || reply->value("jsonrpc", "") != "2.0") __builtin_trap();
        if (reply->contains("result") == reply->contains("error")) __builtin_trap();
        if (p.must_fail && reply->contains("result") && (*reply)["result"].value("isError", false) != true)
            __builtin_trap();
        const std::string text = kinora::json_to_compact_text(*reply);
        kinora::Result<kinora::Json> again = kinora::parse_json_text(text);
        if (!again || kinora::json_to_compact_text(*again) != text) __builtin_trap();
    }
    return 0;
}
