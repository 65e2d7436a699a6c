/*
 * Drives the `export_diagram` and `scene_file` tools through a session and checks the JSON reply,
 * the exact error text and what ends up on disk. Most expected values come from calling the
 * exporter or serializer directly on the same session, so what is pinned here is how the tools
 * treat their arguments, not the drawing or the file format itself. Calls within a test share one
 * session and often one folder, so their order matters: several tests copy the scene before a run
 * of refused calls and compare it afterwards. The later tests name paths that could block, hold a
 * NUL byte or lead to devices, and watch for a call that waited.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "exports/fbd_svg.h"
#include "exports/telemetry_csv.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "support/special_files.h"
#include "tool_call.h"

namespace kinora {
namespace {

namespace fs = std::filesystem;
using test::call_error;
using test::call_ok;

// A fresh folder per test and process: CTest runs the cases side by side.
std::string fresh_dir(const std::string& name) {
    // The caller's name separates tests within one process, the process id those in processes that
    // run at the same time. remove_all accepts a missing folder and clears what an earlier process
    // with the same id left, so names_in can be compared with an exact list.
    const fs::path dir = fs::path(KINORA_BINARY_DIR) / "mcp_files" / (name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Binary mode keeps the bytes as they are on disk, so the size can be compared with the reply's
// `bytes`. A file that cannot be opened gives an empty string, not an error; a missing file shows
// only through the comparison that follows.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directory order is unspecified, hence the sort. Folders and dot files are listed too, so a
// forgotten temporary file would show up in the comparison.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The step moves the clock past zero, which lets the load and import tests see that `sim_time`
// really went back to 0.
McpSession stepped_atwood() {
    McpSession session = new_mcp_session(build_preset(find_preset("atwood")));
    call_ok(session, "step_simulation", R"({"duration":0.2})");
    return session;
}

TEST(ExportDiagram, InlineTextIsTheExportersOwn) {
    McpSession session = stepped_atwood();
    Json r = call_ok(session, "export_diagram");
    EXPECT_EQ(r["format"], "svg");
    // With no arguments the format is svg and the third exporter argument is true; `show_fbd` set
    // to false below turns just that one off.
    EXPECT_EQ(r["content"], export_fbd_svg(session.scene, session.runtime, true, false));
    EXPECT_EQ(r["bytes"], r["content"].get<std::string>().size());
    // A `format` that is not a string counts as absent and falls back to svg, whereas the empty
    // string further down is taken as a given, unknown format.
    EXPECT_EQ(call_ok(session, "export_diagram", R"({"format":7})")["format"], "svg");
    r = call_ok(session, "export_diagram", R"({"show_fbd":false})");
    EXPECT_EQ(r["content"], export_fbd_svg(session.scene, session.runtime, false, false));
    r = call_ok(session, "export_diagram", R"({"format":"CSV"})");
    EXPECT_EQ(r["format"], "csv");
    EXPECT_EQ(r["content"], write_telemetry_csv(session.scene, session.runtime));
    // Case is ignored by lowering the name first, which is why the message quotes 'pdf' for "PDF".
    EXPECT_EQ(call_error(session, "export_diagram", R"({"format":"PDF"})"),
              "Unknown export format 'pdf'. Expected svg or csv.");
    EXPECT_EQ(call_error(session, "export_diagram", R"({"format":""})"),
              "Unknown export format ''. Expected svg or csv.");
}

TEST(ExportDiagram, WritesWholeFilesOrFailsCleanly) {
    McpSession session = stepped_atwood();
    const std::string dir = fresh_dir("export");
    const std::string path = dir + "/t.csv";
    const Json r = call_ok(session, "export_diagram", R"({"format":"csv","output_path":")" + path + R"("})");
    // With an `output_path` the text goes to the file, and the reply carries the path and byte
    // count in place of the content.
    EXPECT_FALSE(r.contains("content"));
    EXPECT_EQ(r["output_path"], path);
    EXPECT_EQ(read_all(path), write_telemetry_csv(session.scene, session.runtime));
    EXPECT_EQ(r["bytes"], read_all(path).size());
    // Parent folders are not created on the way: the write fails with the system's own reason.
    const std::string missing = dir + "/no/such/dir/fbd.svg";
    EXPECT_EQ(call_error(session, "export_diagram", R"({"output_path":")" + missing + R"("})"),
              "Failed to write '" + missing + "': No such file or directory");
    // A folder in the way: the old entry stays and no temporary file is left beside it.
    fs::create_directory(dir + "/taken.svg");
    const std::string err =
        call_error(session, "export_diagram", R"({"output_path":")" + dir + R"(/taken.svg"})");
    // Only the start of the message is fixed; the reason after the colon is left open and printed
    // if the check fails. `rfind(prefix, 0) == 0` is a "starts with" test.
    EXPECT_EQ(err.rfind("Failed to write '" + dir + "/taken.svg': ", 0), 0u) << err;
    // The exact list also shows that the failed write to `no/such/dir` created no folder.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"t.csv", "taken.svg"}));
}

TEST(SceneFile, SaveChoosesExtensionAndForm) {
    McpSession session = stepped_atwood();
    const std::string dir = fresh_dir("save");
    struct Row {
        std::string path;
        // Where the file is expected, which differs from `path` when the tool adds an extension.
        std::string saved;
        const char* format;
    };
    // A name without an extension gets `.kinx`. Only `.json`, in any case, selects JSON; another
    // extension such as `.txt` is kept but holds the kinx form. The leading dot of `.hidden` does
    // not start an extension, so one is added, while the trailing dot of `dot.` counts as an
    // extension already there. The five saved names differ, so no row overwrites another.
    const Row rows[] = {
        {dir + "/lab", dir + "/lab.kinx", "kinx"},    {dir + "/lab.JSON", dir + "/lab.JSON", "json"},
        {dir + "/lab.txt", dir + "/lab.txt", "kinx"}, {dir + "/.hidden", dir + "/.hidden.kinx", "kinx"},
        {dir + "/dot.", dir + "/dot.", "kinx"},
    };
    for (const Row& row : rows) {
        const Json r = call_ok(session, "scene_file", R"({"action":"SAVE","path":")" + row.path + R"("})");
        EXPECT_EQ(r["saved"], row.saved);
        EXPECT_EQ(r["format"], row.format);
        const std::string text = read_all(row.saved);
        EXPECT_EQ(r["bytes"], text.size());
        // The conversion to std::string makes this compare text; two `const char*` would be
        // compared by address.
        EXPECT_EQ(text, std::string(row.format) == "json" ? *scene_to_pretty_json(session.scene)
                                                          : *write_preset_file(session.scene));
    }
    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"save"})"), "Missing required string `path`");
    // The error names the completed path, with `.kinx` added, not the one in the request.
    const std::string missing = dir + "/none/lab";
    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"save","path":")" + missing + R"("})"),
              "Failed to write '" + missing + ".kinx': No such file or directory");
}

TEST(SceneFile, LoadReplacesTheSceneAtTimeZero) {
    McpSession session = stepped_atwood();
    const std::string dir = fresh_dir("load");
    const Scene springs = build_preset(find_preset("springs"));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before any load reads it.
    std::ofstream(dir + "/s.kinx") << *write_preset_file(springs);
    // The byte 0xff cannot occur in UTF-8, so this file opens and reads but fails when its text is
    // checked.
    std::ofstream(dir + "/bad.kinx") << "\"\xff\"";
    const Scene before = session.scene;
    const std::pair<std::string, std::string> errors[] = {
        {dir + "/none.kinx", "Failed to read '" + dir + "/none.kinx': No such file or directory"},
        {dir + "/bad.kinx", "Failed to read '" + dir + "/bad.kinx': stream did not contain valid UTF-8"},
        {dir, "Failed to read '" + dir + "': Is a directory"},
    };
    for (const auto& [path, message] : errors) {
        EXPECT_EQ(call_error(session, "scene_file", R"({"action":"load","path":")" + path + R"("})"),
                  message);
    }
    // Each failed load must leave the running scene as it was: a load may replace it only once the
    // file has been read.
    EXPECT_EQ(session.scene, before);
    const Json r = call_ok(session, "scene_file", R"({"action":"Load","path":")" + dir + R"(/s.kinx"})");
    EXPECT_EQ(r["loaded"], dir + "/s.kinx");
    EXPECT_EQ(r["scene"]["sim_time"], 0.0);
    EXPECT_EQ(r["scene"]["name"], springs.name);
    EXPECT_EQ(session.runtime.sim_time, 0.0);
    // The snapshot has to move with the scene, or a later reset would bring back the atwood scene
    // instead of the loaded one.
    EXPECT_EQ(session.reset_snapshot, session.scene);
}

TEST(SceneFile, ExportAndImportText) {
    McpSession session = stepped_atwood();
    const Scene stepped = session.scene;
    const Json json = call_ok(session, "scene_file", R"({"action":"export_json"})");
    EXPECT_EQ(json["json"], *scene_to_pretty_json(stepped));
    const Json preset = call_ok(session, "scene_file", R"({"action":"export_preset"})");
    EXPECT_EQ(preset["extension"], "kinx");
    EXPECT_EQ(preset["filename"], preset_file_name(stepped));
    EXPECT_EQ(preset["content"], *write_preset_file(stepped));

    // Either text under either action; `content` wins over `json`.
    Json args = Json::object();
    // Built as a Json object because the scene text holds quotes, which would have to be escaped
    // inside a literal. The action asks for a preset but the content is JSON, and the unusable
    // `json` value proves that it is not looked at while `content` is a string.
    args["action"] = "import_preset";
    args["content"] = json["json"];
    args["json"] = "not a scene";
    ASSERT_TRUE(call_tool(session, "scene_file", args).ok());
    // The expected scene is the same text parsed directly, so the check does not depend on the
    // round trip giving back `stepped` exactly.
    EXPECT_EQ(session.scene, *read_preset_file(json["json"].get<std::string>()));
    EXPECT_EQ(session.runtime.sim_time, 0.0);
    args["action"] = "import_json";
    // A `content` that is not a string is passed over and `json` is used, here holding preset text
    // under the JSON action.
    args["content"] = 5;
    args["json"] = preset["content"];
    ASSERT_TRUE(call_tool(session, "scene_file", args).ok());
    EXPECT_EQ(session.scene, *read_preset_file(preset["content"].get<std::string>()));

    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"import_json"})"),
              "Missing required `content` (or `json`) string");
    // `{}` is valid JSON but no scene, so the failure comes from reading the scene; only the first
    // word of the message is fixed.
    EXPECT_EQ(
        call_error(session, "scene_file", R"({"action":"import_json","content":"{}"})").rfind("Invalid", 0),
        0u);
    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"delete"})"),
              "Unknown action 'delete'. Expected save, load, export_preset, import_preset, export_json, or "
              "import_json.");
    EXPECT_EQ(call_error(session, "scene_file", R"({})"), "Missing required string `action`");
}

// Opens the far end of a FIFO after two seconds, so that a call waiting on it ends (and fails the test)
// instead of hanging it: a waiting reader meets a writer that closes at once, a waiting writer a reader
// that drains what it writes.
class FifoRescue {
public:
    explicit FifoRescue(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    // Raising the flag first ends the wait within one 5 ms sleep. If the rescue has already begun,
    // the join lasts until the drain is over, up to about a second.
    ~FifoRescue() {
        stop_ = true;
        thread_.join();
    }
    // Read this before the object goes out of scope. The flag is atomic because the helper thread
    // writes it.
    bool rescued() const { return rescued_; }

private:
    void run() {
        using namespace std::chrono_literals;
        const auto start = std::chrono::steady_clock::now();
        while (!stop_ && std::chrono::steady_clock::now() - start < 2s) std::this_thread::sleep_for(5ms);
        // The call returned in time, so the FIFO is left untouched.
        if (stop_) return;
        // Set before the opens, because they release the waiting call and the test reads the flag
        // as soon as that call returns.
        rescued_ = true;
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, so this
        // succeeds only if a reader is there; closing at once gives that reader end of file.
        if (const int w = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
        // A non-blocking open for reading succeeds without a writer, and releases one that is
        // waiting in its own open.
        const int r = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (r < 0) return;
        char buf[4096];
        const auto drained = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - drained < 1s) {
            // Zero means no writer is connected and a negative result that nothing has arrived
            // yet; neither ends the drain, which runs for its full second so that a writer that is
            // slow to start is still served.
            if (::read(r, buf, sizeof buf) <= 0) std::this_thread::sleep_for(5ms);
        }
        ::close(r);
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> rescued_{false};
    // Must stay the last member: members are initialised in declaration order, and run() uses the
    // path and both flags as soon as the thread starts.
    std::thread thread_;
};

// A listening Unix socket at `path`.
int bound_socket(const std::string& path) {
    // The caller owns the returned descriptor and closes it; -1 reports a failure. bind creates
    // the entry in the file system and fails if the name already exists, so the folder has to be
    // empty beforehand.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the last zero of `addr` in place as
    // terminator; a longer path would be cut, hence the short folder name in the test below.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
        return -1;
    return fd;
}

// A FIFO, a socket or a terminal named as a path would leave the server waiting for ever (opening a FIFO
// waits for its other end), so that no later request is answered: refused at once, nothing replaced.
TEST(FilePaths, WhatCouldBlockTheServerIsRefusedAtOnce) {
    McpSession session = stepped_atwood();
    const Scene before = session.scene;
    // Short: a socket's path has room for about a hundred bytes.
    const std::string dir = fs::temp_directory_path() / ("kinora_block_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string fifo = dir + "/wait.kinx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A relative target is resolved from the link's own folder, so `link.svg` leads to the FIFO.
    // The messages below still name the link, as the request did.
    fs::create_symlink("wait.kinx", dir + "/link.svg");
    const int sock = bound_socket(dir + "/sock.kinx");
    ASSERT_GE(sock, 0);
    const std::string waits = "it is a FIFO or pipe, which would keep the server waiting";
    const std::string socket = "it is a socket, not a file";
    struct Case {
        const char* tool;
        std::string args;
        std::string message;
    };
    std::vector<Case> cases = {
        {"scene_file", R"({"action":"load","path":")" + fifo + R"("})",
         "Failed to read '" + fifo + "': " + waits},
        {"scene_file", R"({"action":"save","path":")" + fifo + R"("})",
         "Failed to write '" + fifo + "': " + waits},
        {"export_diagram", R"({"output_path":")" + fifo + R"("})",
         "Failed to write '" + fifo + "': " + waits},
        {"export_diagram", R"({"format":"csv","output_path":")" + dir + R"(/link.svg"})",
         "Failed to write '" + dir + "/link.svg': " + waits},
        {"scene_file", R"({"action":"load","path":")" + dir + R"(/link.svg"})",
         "Failed to read '" + dir + "/link.svg': " + waits},
        {"scene_file", R"({"action":"load","path":")" + dir + R"(/sock.kinx"})",
         "Failed to read '" + dir + "/sock.kinx': " + socket},
        {"scene_file", R"({"action":"save","path":")" + dir + R"(/sock.kinx"})",
         "Failed to write '" + dir + "/sock.kinx': " + socket},
    };
    // A terminal can keep a reader or a writer waiting too (here only written: a read would wait today).
    struct stat tty {};
    // Added only where the device exists, since elsewhere the message would be about a missing
    // file.
    if (stat("/dev/tty", &tty) == 0 && S_ISCHR(tty.st_mode)) {
        cases.push_back({"export_diagram", R"({"output_path":"/dev/tty"})",
                         "Failed to write '/dev/tty': it is a device, which could keep the server waiting"});
    }
    for (const Case& c : cases) {
        // A new rescue for each case starts with a clear flag, and its destructor joins the thread
        // before the next case. It opens only the FIFO, so it can release just the calls that lead
        // there, directly or through the link.
        FifoRescue rescue(fifo);
        EXPECT_EQ(call_error(session, c.tool, c.args), c.message) << c.args;
        EXPECT_FALSE(rescue.rescued()) << "waited on the FIFO: " << c.args;
    }
    ::close(sock);
    EXPECT_EQ(session.scene, before);
    struct stat st {};
    // lstat does not follow links, so this looks at the entry itself: a save that wrote a
    // temporary file and renamed it over the path would have left a regular file here.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The socket's entry is still listed although its descriptor is closed, because only removing
    // the name deletes it.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link.svg", "sock.kinx", "wait.kinx"}));
    fs::remove_all(dir);
}

// The system reads a path up to its first NUL byte: every path argument that holds one is refused, and the
// file its first part names is neither read nor written.
TEST(FilePaths, APathWithANulByteIsRefused) {
    McpSession session = stepped_atwood();
    const std::string dir = fresh_dir("nul");
    const std::string kinx = dir + "/x.kinx";
    call_ok(session, "scene_file", R"({"action":"save","path":")" + kinx + R"("})");
    const std::string saved = read_all(kinx);
    // Moves the scene on from what was saved, so that a save or load that got through would change
    // either the file's bytes or the scene.
    call_ok(session, "step_simulation", R"({"duration":0.1})");
    const Scene before = session.scene;
    const std::string why = "the path contains a NUL byte, which no file name can hold";
    const std::string nul(1, '\0');
    const struct {
        const char* tool;
        std::string args;
        std::string message;
    } cases[] = {
        {"scene_file", R"({"action":"save","path":")" + kinx + R"(\u0000.json"})",
         "Failed to write '" + kinx + nul + ".json': " + why},
        {"scene_file", R"({"action":"load","path":")" + kinx + R"(\u0000whatever"})",
         "Failed to read '" + kinx + nul + "whatever': " + why},
        {"export_diagram", R"({"output_path":")" + dir + R"(/y.svg\u0000zzz"})",
         "Failed to write '" + dir + "/y.svg" + nul + "zzz': " + why},
        {"export_diagram", R"({"format":"csv","output_path":")" + dir + R"(/t.csv\u0000"})",
         "Failed to write '" + dir + "/t.csv" + nul + "': " + why},
    };
    for (const auto& c : cases) EXPECT_EQ(call_error(session, c.tool, c.args), c.message) << c.args;
    EXPECT_EQ(session.scene, before);
    EXPECT_EQ(read_all(kinx), saved);
    // Neither `y.svg` nor `t.csv` may appear, the names that would be left if the paths were cut
    // at the NUL.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"x.kinx"}));
}

// A device that never ends kept the server reading, and deaf to every other request, for many seconds:
// it is refused before anything is read, as every path that could keep the server waiting.
TEST(FilePaths, SpecialPathsAreRefusedBeforeReading) {
    McpSession session = stepped_atwood();
    const Scene before = session.scene;
    test::SpecialFiles files("mcp");
    ASSERT_TRUE(files.made());
    const std::string device = "it is a device, which could keep the server waiting";
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"/dev/zero", device},
        {"/dev/urandom", device},
        {files.fifo, "it is a FIFO or pipe, which would keep the server waiting"},
        {files.folder, "Is a directory"},
        {files.socket, "it is a socket, not a file"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Only the tool call is timed; the error is carried out of the lambda by reference.
        const auto took = test::time_of([&] {
            error = call_error(session, "scene_file", R"({"action":"load","path":")" + c.path + R"("})");
        });
        EXPECT_EQ(error, "Failed to read '" + c.path + "': " + c.reason);
        EXPECT_LT(took.count(), 5.0) << c.path;
    }
    EXPECT_EQ(session.scene, before);
}

// The memory devices never wait: writing to /dev/null is a way to discard, and reading it is an empty file.
TEST(FilePaths, TheNullDeviceIsAFile) {
    McpSession session = stepped_atwood();
    const Json r = call_ok(session, "export_diagram", R"({"format":"csv","output_path":"/dev/null"})");
    EXPECT_EQ(r["output_path"], "/dev/null");
    const std::string err = call_error(session, "scene_file", R"({"action":"load","path":"/dev/null"})");
    // The load may still fail, since an empty text has to be parsed as a scene, but not with a
    // read error: `npos` means that the message does not start that way.
    EXPECT_EQ(err.rfind("Failed to read", 0), std::string::npos) << err;
}

}  // namespace
}  // namespace kinora
