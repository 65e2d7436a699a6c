// The `mcp` subcommand of the built executable, driven through real standard streams.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "presets/registry.h"
#include "scene_file/json_text.h"

namespace kinora {
namespace {

struct ExeRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ExeRun run_mcp(const std::string& args, const std::string& input) {
    // One folder per process: CTest runs the cases of this file side by side.
    const std::string dir = std::string(KINORA_BINARY_DIR) + "/mcp_mode_test/" + std::to_string(getpid());
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::ofstream(dir + "/in", std::ios::binary) << input;
    const std::string command = std::string("'") + KINORA_EXE + "' " + args + " < '" + dir + "/in' > '" +
                                dir + "/out' 2> '" + dir + "/err'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/out"), slurp(dir + "/err")};
}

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

std::string preset_name(const char* slug) { return build_preset(find_preset(slug)).name; }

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

    const ExeRun bad = run_mcp("mcp", "{\"id\":1,\"method\":\"ping\"}\n\xc3\x28\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(bad.err, "error: stdin read error: stream did not contain valid UTF-8\n");
}

TEST(McpMode, UnknownPresetEndsBeforeServing) {
    const ExeRun run = run_mcp("mcp --preset no-such-preset", "{\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("error: Unknown preset 'no-such-preset'", 0), 0u) << run.err;
}

}  // namespace
}  // namespace kinora
