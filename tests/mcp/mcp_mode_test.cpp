// The `mcp` subcommand of the built executable, driven through real standard streams.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "json/json_text.h"
#include "presets/registry.h"

namespace kinora {
namespace {

// Outcome of one finished run. A status of -1 marks a run that did not exit normally; a real exit
// status lies between 0 and 255, so the two cannot be confused.
struct ExeRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One folder per process: CTest runs the cases of this file side by side.
std::string run_dir() {
    const std::string dir = std::string(KINORA_BINARY_DIR) + "/mcp_mode_test/" + std::to_string(getpid());
    // `mkdir -p` also succeeds on an existing folder, so run_dir() may be called again and again;
    // within a process each run writes over the `in`, `out` and `err` of the run before.
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir;
}

// Standard input is the file `in` of run_dir(), standard output and error the files `out` and `err`.
ExeRun run_mcp(const std::string& args, const std::string& input) {
    const std::string dir = run_dir();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command opens it.
    std::ofstream(dir + "/in", std::ios::binary) << input;
    // The paths stand in single quotes, but `args` does not, so the shell splits it into separate
    // arguments. `>` empties an existing `out` without replacing it, so a hard link made to it
    // before the run still names the server's output.
    const std::string command = std::string("'") + KINORA_EXE + "' " + args + " < '" + dir + "/in' > '" +
                                dir + "/out' 2> '" + dir + "/err'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/out"), slurp(dir + "/err")};
}

// Unpacks two layers of JSON: the reply line, then the tool's text, which is a JSON document of
// its own. Unparsable text comes back as a message in place of the name, so the caller's
// comparison fails and shows it.
std::string served_scene_name(const std::string& args) {
    const ExeRun run = run_mcp(args, R"({"id":1,"method":"tools/call","params":{"name":"inspect_scene"}})"
                                     "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Result<Json> reply = parse_json_text(run.out);
    if (!reply) return "unparsable reply: " + run.out;
    Result<Json> scene = parse_json_text((*reply)["result"]["content"][0]["text"].get<std::string>());
    return scene ? (*scene)["name"].get<std::string>() : "unparsable tool text";
}

// The expected name comes from the registry, so renaming a preset does not break these tests.
std::string preset_name(const char* slug) { return build_preset(find_preset(slug)).name; }

// Without `--preset` the server opens inclined-pulley; the option counts both before and after the
// subcommand.
TEST(McpMode, ServesTheChosenScene) {
    EXPECT_EQ(served_scene_name("mcp"), preset_name("inclined-pulley"));
    EXPECT_EQ(served_scene_name("--preset atwood mcp"), preset_name("atwood"));
    EXPECT_EQ(served_scene_name("mcp --preset archimedes"), preset_name("archimedes"));
}

TEST(McpMode, EndOfInputIsSuccessAndBadBytesAFailure) {
    const ExeRun quiet = run_mcp("mcp", "");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte (0x80 to 0xBF). The
    // ping on the line before must still be answered, and the failure shows only in the exit
    // status and on standard error.
    const ExeRun bad = run_mcp("mcp", "{\"id\":1,\"method\":\"ping\"}\n\xc3\x28\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(bad.err, "error: stdin read error: stream did not contain valid UTF-8\n");
}

// A valid ping waits on standard input, so the empty output shows that no request was served. Only
// the start of the message is compared.
TEST(McpMode, UnknownPresetEndsBeforeServing) {
    const ExeRun run = run_mcp("mcp --preset no-such-preset", "{\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("error: Unknown preset 'no-such-preset'", 0), 0u) << run.err;
}

// The server's own streams carry the protocol: a path that reaches one of them (by /dev/stdout,
// /proc/self/fd/N, a symbolic or a hard link) would put file bytes between the replies or feed them back
// as requests. Each is refused, the replies stay one per line, and the input file stays as it was.
TEST(McpMode, PathsToTheServersOwnStreamsAreRefused) {
    const std::string dir = run_dir();
    // link() and symlink() fail when the new name already exists, and a folder left by an earlier
    // process with the same id may still hold these files.
    for (const char* name : {"in", "out", "err", "hard.csv", "out-link.json", "in-link.kinx"})
        std::remove((dir + "/" + name).c_str());
    // link() needs an existing file, so an empty `out` is made ahead of the run.
    std::ofstream(dir + "/out").flush();
    ASSERT_EQ(link((dir + "/out").c_str(), (dir + "/hard.csv").c_str()), 0);
    // A relative target is resolved from the folder of the link. `in` does not exist at this
    // point, which symlink() allows; run_mcp() creates it before the server starts.
    ASSERT_EQ(symlink("out", (dir + "/out-link.json").c_str()), 0);
    ASSERT_EQ(symlink("in", (dir + "/in-link.kinx").c_str()), 0);
    const std::string own = "it is the server's own standard ";
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {R"({"name":"export_diagram","arguments":{"format":"csv","output_path":"/dev/stdout"}})",
         "Failed to write '/dev/stdout': " + own + "output"},
        {R"({"name":"export_diagram","arguments":{"output_path":"/proc/self/fd/0"}})",
         "Failed to write '/proc/self/fd/0': " + own + "input"},
        {R"({"name":"export_diagram","arguments":{"output_path":"/dev/stderr"}})",
         "Failed to write '/dev/stderr': " + own + "error"},
        {R"({"name":"export_diagram","arguments":{"format":"csv","output_path":")" + dir + R"(/hard.csv"}})",
         "Failed to write '" + dir + "/hard.csv': " + own + "output"},
        {R"({"name":"scene_file","arguments":{"action":"save","path":")" + dir + R"(/out-link.json"}})",
         "Failed to write '" + dir + "/out-link.json': " + own + "output"},
        {R"({"name":"scene_file","arguments":{"action":"load","path":"/dev/stdin"}})",
         "Failed to read '/dev/stdin': " + own + "input"},
        {R"({"name":"scene_file","arguments":{"action":"load","path":")" + dir + R"(/in-link.kinx"}})",
         "Failed to read '" + dir + "/in-link.kinx': " + own + "input"},
    };
    std::string input;
    int id = 0;
    for (const auto& c : cases)
        input +=
            R"({"id":)" + std::to_string(++id) + R"(,"method":"tools/call","params":)" + c.arguments + "}\n";
    // A plain ping after the seven refusals shows that the server goes on serving.
    input += R"({"id":99,"method":"ping"})"
             "\n";
    const ExeRun run = run_mcp("--preset atwood mcp", input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Had the export to /proc/self/fd/0 been carried out, its bytes would have landed in this
    // file.
    EXPECT_EQ(slurp(dir + "/in"), input);
    std::istringstream lines(run.out);
    std::string line;
    // Counts again from 1 to 7, in step with the ids given to the requests above.
    id = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(std::getline(lines, line)) << run.out;
        Result<Json> reply = parse_json_text(line);
        ASSERT_TRUE(reply.ok()) << line;
        EXPECT_EQ((*reply)["id"], ++id);
        EXPECT_EQ((*reply)["result"]["isError"], true) << line;
        EXPECT_EQ((*reply)["result"]["content"][0]["text"], c.message);
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, R"({"id":99,"jsonrpc":"2.0","result":{}})");
    // Nothing may follow the ping reply; an extra line would mean that file bytes reached standard
    // output.
    EXPECT_FALSE(std::getline(lines, line)) << run.out;
}

}  // namespace
}  // namespace kinora
