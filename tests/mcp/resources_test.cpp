/*
 * Checks what read_resource returns for each kind of URI: a JSON result with the document as text,
 * or an RpcError with a code and message. The success cases compare the text with what the scene
 * file and diagram writers give for the same session, and show that a document follows the session
 * as it is stepped. The failure cases cover unknown URIs, unusable parameters and a scene that
 * cannot be serialized.
 */
#include "mcp/resources.h"

#include <gtest/gtest.h>

#include "exports/fbd_svg.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

McpSession atwood_session() { return new_mcp_session(build_preset(find_preset("atwood"))); }

// An error is recorded as a test failure but does not stop the test; the caller then gets a null
// Json. Use it only where the read is meant to succeed.
Json read_ok(const McpSession& session, const std::string& uri) {
    Json params = Json::object();
    params["uri"] = uri;
    auto read = read_resource(session, params);
    EXPECT_TRUE(std::holds_alternative<Json>(read)) << uri;
    return std::holds_alternative<Json>(read) ? std::get<Json>(read) : Json();
}

std::string text_of(const McpSession& session, const std::string& uri) {
    return read_ok(session, uri)["contents"][0]["text"].get<std::string>();
}

TEST(ReadResource, DocumentsMatchTheSceneFileAndDiagramWriters) {
    McpSession session = atwood_session();
    // Half a second of motion (30 × 1/60) moves the scene away from the preset, so a document
    // built from the preset instead of the live scene would not match.
    for (int i = 0; i < 30; ++i) physics_step(session.scene, session.runtime, 1.0 / 60.0);
    const Scene before = session.scene;
    EXPECT_EQ(text_of(session, "kinora-physics://scene/current"), *scene_to_pretty_json(session.scene));
    EXPECT_EQ(text_of(session, "kinora-physics://preset/current.kinx"), *write_preset_file(session.scene));
    EXPECT_EQ(text_of(session, "kinora-physics://diagram/current.svg"),
              export_fbd_svg(session.scene, session.runtime, true, false));
    // Reading back the scene document gives the live scene.
    Result<Scene> reread = read_preset_file(text_of(session, "kinora-physics://scene/current"));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(reread->bodies.size(), session.scene.bodies.size());
    // Exact equality is meant: positions must survive the trip through text in full, so this
    // document may not be rounded to four decimals like the telemetry.
    EXPECT_EQ(reread->bodies[1].pos, session.scene.bodies[1].pos);
    EXPECT_EQ(session.scene, before);  // reading changes nothing
}

TEST(ReadResource, JsonDocumentsArePrettyAndCurrent) {
    McpSession session = atwood_session();
    const std::string telemetry = text_of(session, "kinora-physics://telemetry/current");
    // Pins the layout byte for byte: two-space indent, an empty list on one line, and `belts`
    // ahead of `cables`. The text also has to end without a line feed.
    EXPECT_EQ(telemetry.rfind("{\n  \"belts\": [],\n  \"cables\": [\n", 0), 0u) << telemetry;
    EXPECT_NE(telemetry.back(), '\n');
    EXPECT_EQ((*parse_json_text(telemetry))["sim_time"], 0.0);
    physics_step(session.scene, session.runtime, 0.5);
    // The same URI now gives 0.5 where it gave 0.0, so the text is built anew for the read and not
    // kept from the first one.
    EXPECT_EQ((*parse_json_text(text_of(session, "kinora-physics://telemetry/current")))["sim_time"], 0.5);
    const Json presets = *parse_json_text(text_of(session, "kinora-physics://presets"));
    ASSERT_EQ(presets.size(), 20u);
    EXPECT_EQ(json_to_compact_text(presets[0]).rfind("{\"slug\":\"inclined-pulley\",\"summary\":", 0), 0u);
}

TEST(ReadResource, ContentCarriesRequestedUriAndMimeType) {
    McpSession session = atwood_session();
    const Json read = read_ok(session, "kinora-physics://diagram/current.svg");
    ASSERT_EQ(read["contents"].size(), 1u);
    const Json& content = read["contents"][0];
    // The three members are the two checked below and `text`, which text_of() reads.
    EXPECT_EQ(content.size(), 3u);
    EXPECT_EQ(content["mimeType"], "image/svg+xml");
    EXPECT_EQ(content["uri"], "kinora-physics://diagram/current.svg");
}

TEST(ReadResource, BadRequestsGiveTheirCodes) {
    McpSession session = atwood_session();
    struct Case {
        const char* params;
        int32_t code;
        const char* message;
    };
    // URIs are matched exactly, so other letter case, a trailing slash or a leading space makes
    // them unknown (-32002), and the message repeats the URI unchanged, hence the two spaces in
    // the third case. A `uri` that is absent or not a string, or parameters that are not an
    // object, give -32602 instead.
    const Case cases[] = {
        {R"({"uri":"KINORA-PHYSICS://PRESETS"})", -32002, "Unknown resource URI: KINORA-PHYSICS://PRESETS"},
        {R"({"uri":"kinora-physics://presets/"})", -32002, "Unknown resource URI: kinora-physics://presets/"},
        {R"({"uri":" kinora-physics://presets"})", -32002, "Unknown resource URI:  kinora-physics://presets"},
        {R"({"uri":5})", -32602, "Missing resource `uri`"},
        {R"({})", -32602, "Missing resource `uri`"},
        {R"(["kinora-physics://presets"])", -32602, "Missing resource `uri`"},
    };
    for (const Case& c : cases) {
        auto read = read_resource(session, *parse_json_text(c.params));
        ASSERT_TRUE(std::holds_alternative<RpcError>(read)) << c.params;
        EXPECT_EQ(std::get<RpcError>(read).code, c.code) << c.params;
        EXPECT_EQ(std::get<RpcError>(read).message, c.message) << c.params;
    }
}

TEST(ReadResource, SceneThatCannotBeWrittenIsAnInternalError) {
    McpSession session = atwood_session();
    // JSON has no form for NaN, so both the scene document and the preset file must refuse this
    // mass and not write something that cannot be read back.
    session.scene.bodies[0].mass = std::numeric_limits<double>::quiet_NaN();
    for (const char* uri : {"kinora-physics://scene/current", "kinora-physics://preset/current.kinx"}) {
        Json params = Json::object();
        params["uri"] = uri;
        auto read = read_resource(session, params);
        ASSERT_TRUE(std::holds_alternative<RpcError>(read)) << uri;
        EXPECT_EQ(std::get<RpcError>(read).code, -32603);
        // Only the prefix is fixed; the writer's own description follows it.
        EXPECT_EQ(std::get<RpcError>(read).message.rfind("Serialize error: ", 0), 0u);
    }
}

}  // namespace
}  // namespace kinora
