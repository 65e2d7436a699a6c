#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exports/fbd_svg.h"
#include "exports/telemetry_csv.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "tool_call.h"

namespace kinora {
namespace {

namespace fs = std::filesystem;
using test::call_error;
using test::call_ok;

// A fresh folder per test and process: CTest runs the cases side by side.
std::string fresh_dir(const std::string& name) {
    const fs::path dir = fs::path(KINORA_BINARY_DIR) / "mcp_files" / (name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

McpSession stepped_atwood() {
    McpSession session = new_mcp_session(build_preset(find_preset("atwood")));
    call_ok(session, "step_simulation", R"({"duration":0.2})");
    return session;
}

TEST(ExportDiagram, InlineTextIsTheExportersOwn) {
    McpSession session = stepped_atwood();
    Json r = call_ok(session, "export_diagram");
    EXPECT_EQ(r["format"], "svg");
    EXPECT_EQ(r["content"], export_fbd_svg(session.scene, session.runtime, true, false));
    EXPECT_EQ(r["bytes"], r["content"].get<std::string>().size());
    EXPECT_EQ(call_ok(session, "export_diagram", R"({"format":7})")["format"], "svg");
    r = call_ok(session, "export_diagram", R"({"show_fbd":false})");
    EXPECT_EQ(r["content"], export_fbd_svg(session.scene, session.runtime, false, false));
    r = call_ok(session, "export_diagram", R"({"format":"CSV"})");
    EXPECT_EQ(r["format"], "csv");
    EXPECT_EQ(r["content"], write_telemetry_csv(session.scene, session.runtime));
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
    EXPECT_FALSE(r.contains("content"));
    EXPECT_EQ(r["output_path"], path);
    EXPECT_EQ(read_all(path), write_telemetry_csv(session.scene, session.runtime));
    EXPECT_EQ(r["bytes"], read_all(path).size());
    const std::string missing = dir + "/no/such/dir/fbd.svg";
    EXPECT_EQ(call_error(session, "export_diagram", R"({"output_path":")" + missing + R"("})"),
              "Failed to write '" + missing + "': No such file or directory");
    // A folder in the way: the old entry stays and no temporary file is left beside it.
    fs::create_directory(dir + "/taken.svg");
    const std::string err =
        call_error(session, "export_diagram", R"({"output_path":")" + dir + R"(/taken.svg"})");
    EXPECT_EQ(err.rfind("Failed to write '" + dir + "/taken.svg': ", 0), 0u) << err;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"t.csv", "taken.svg"}));
}

TEST(SceneFile, SaveChoosesExtensionAndForm) {
    McpSession session = stepped_atwood();
    const std::string dir = fresh_dir("save");
    struct Row {
        std::string path;
        std::string saved;
        const char* format;
    };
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
        EXPECT_EQ(text, std::string(row.format) == "json" ? *scene_to_pretty_json(session.scene)
                                                          : *write_preset_file(session.scene));
    }
    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"save"})"), "Missing required string `path`");
    const std::string missing = dir + "/none/lab";
    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"save","path":")" + missing + R"("})"),
              "Failed to write '" + missing + ".kinx': No such file or directory");
}

TEST(SceneFile, LoadReplacesTheSceneAtTimeZero) {
    McpSession session = stepped_atwood();
    const std::string dir = fresh_dir("load");
    const Scene springs = build_preset(find_preset("springs"));
    std::ofstream(dir + "/s.kinx") << *write_preset_file(springs);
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
    EXPECT_EQ(session.scene, before);
    const Json r = call_ok(session, "scene_file", R"({"action":"Load","path":")" + dir + R"(/s.kinx"})");
    EXPECT_EQ(r["loaded"], dir + "/s.kinx");
    EXPECT_EQ(r["scene"]["sim_time"], 0.0);
    EXPECT_EQ(r["scene"]["name"], springs.name);
    EXPECT_EQ(session.runtime.sim_time, 0.0);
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
    args["action"] = "import_preset";
    args["content"] = json["json"];
    args["json"] = "not a scene";
    ASSERT_TRUE(call_tool(session, "scene_file", args).ok());
    EXPECT_EQ(session.scene, *read_preset_file(json["json"].get<std::string>()));
    EXPECT_EQ(session.runtime.sim_time, 0.0);
    args["action"] = "import_json";
    args["content"] = 5;
    args["json"] = preset["content"];
    ASSERT_TRUE(call_tool(session, "scene_file", args).ok());
    EXPECT_EQ(session.scene, *read_preset_file(preset["content"].get<std::string>()));

    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"import_json"})"),
              "Missing required `content` (or `json`) string");
    EXPECT_EQ(
        call_error(session, "scene_file", R"({"action":"import_json","content":"{}"})").rfind("Invalid", 0),
        0u);
    EXPECT_EQ(call_error(session, "scene_file", R"({"action":"delete"})"),
              "Unknown action 'delete'. Expected save, load, export_preset, import_preset, export_json, or "
              "import_json.");
    EXPECT_EQ(call_error(session, "scene_file", R"({})"), "Missing required string `action`");
}

}  // namespace
}  // namespace kinora
