/*
 * Pins the list of tools, with their argument schemas, that tool_definitions builds. One test
 * walks the list by position and checks the shape of the schemas, others look a tool up by name
 * through entry and compare parts of its schema as exact compact text. Those texts have their keys
 * in alphabetical order. A change to a tool's name, place, argument count or required list
 * therefore has to be made here too.
 */
#include "mcp/tool_catalog.h"

#include <gtest/gtest.h>

#include "model/material.h"

namespace kinora {
namespace {

// The reference points into the list passed in, so the caller must keep that list in a variable;
// calling this on a temporary would leave the result dangling. An unknown name throws, which fails
// the test with the name in its message.
const Json& entry(const Json& tools, const std::string& name) {
    for (const Json& t : tools) {
        if (t["name"] == name) return t;
    }
    throw std::runtime_error("no tool " + name);
}

TEST(ToolDefinitions, ArgumentCountsAndRequiredListsPerTool) {
    const Json tools = tool_definitions();
    struct Row {
        const char* name;
        size_t arguments;
        const char* required;  // compact JSON, or null when absent
    };
    // Rows stand in the order of the tool list and are matched by index, so a new tool needs its
    // row at the same place.
    const Row rows[] = {
        {"list_presets", 0, nullptr},
        {"load_preset", 1, R"x(["slug"])x"},
        {"new_scene", 5, nullptr},
        {"inspect_scene", 0, nullptr},
        {"set_world_settings", 6, nullptr},
        {"add_body", 28, R"x(["kind"])x"},
        {"update_body", 19, nullptr},
        {"remove_object", 3, R"x(["kind"])x"},
        {"add_constraint", 13, R"x(["kind","a","b"])x"},
        {"add_force", 10, R"x(["magnitude"])x"},
        {"add_fluid", 7, nullptr},
        {"step_simulation", 2, nullptr},
        {"reset_simulation", 1, nullptr},
        {"export_diagram", 3, nullptr},
        {"scene_file", 4, R"x(["action"])x"},
    };
    // This has to be an ASSERT, because the loop below indexes rows by the position in tools and
    // would run past the end if there were more tools than rows.
    ASSERT_EQ(tools.size(), std::size(rows));
    for (size_t i = 0; i < tools.size(); ++i) {
        const Json& t = tools[i];
        EXPECT_EQ(t["name"], rows[i].name);
        // Exactly three members per tool, so an extra one fails here even if nothing else reads
        // it.
        EXPECT_EQ(t.size(), 3u);
        const Json& schema = t["inputSchema"];
        EXPECT_EQ(schema["type"], "object");
        EXPECT_EQ(schema["properties"].size(), rows[i].arguments) << rows[i].name;
        if (rows[i].required) {
            EXPECT_EQ(json_to_compact_text(schema["required"]), rows[i].required);
        } else {
            // A tool without required arguments must leave the key out altogether; an empty list
            // would fail.
            EXPECT_FALSE(schema.contains("required")) << rows[i].name;
        }
        // Every property announces its type; no defaults or bounds anywhere.
        for (const auto& [name, property] : schema["properties"].items()) {
            EXPECT_TRUE(property.contains("type")) << rows[i].name << "." << name;
            // Only the argument's own keys are examined, not those of nested schemas. Limits on
            // array length, such as the minItems and maxItems inside `vertices`, are not among the
            // banned words.
            for (const char* banned : {"default", "minimum", "maximum", "additionalProperties", "title"}) {
                EXPECT_FALSE(property.contains(banned)) << rows[i].name << "." << name;
            }
        }
    }
}

TEST(ToolDefinitions, NestedSchemasPrintExactly) {
    const Json tools = tool_definitions();
    const Json& props = entry(tools, "add_constraint")["inputSchema"]["properties"];
    // Both ends of a constraint take the same schema, so the exact text below needs checking for
    // `a` only.
    EXPECT_EQ(props["a"], props["b"]);
    EXPECT_EQ(json_to_compact_text(props["a"]),
              R"x({"description":"Anchor attached either to a body (`body_id` or `body_label`, optional )x"
              R"x(`local_x`/`local_y`) or to a fixed world point (`x`, `y`).","properties":{"body_id":)x"
              R"x({"type":"integer"},"body_label":{"type":"string"},"local_x":{"type":"number"},"local_y":)x"
              R"x({"type":"number"},"x":{"type":"number"},"y":{"type":"number"}},"type":"object"})x");
    // Only body_id is required within a pulley entry; the wrap side may be left out.
    EXPECT_EQ(json_to_compact_text(props["pulleys"]),
              R"x({"items":{"properties":{"body_id":{"type":"integer"},"side":{"description":"+1 CCW or -1 )x"
              R"x(CW wrap","type":"number"}},"required":["body_id"],"type":"object"},"type":"array"})x");
    // The description ends in a parenthesis followed by a quote, which would close a raw string
    // without a delimiter; hence the x.
    EXPECT_EQ(json_to_compact_text(entry(tools, "add_body")["inputSchema"]["properties"]["vertices"]),
              R"x({"description":"Polygon vertices as [[x, y], ...] (supports concave shapes)","items":)x"
              R"x({"items":{"type":"number"},"maxItems":2,"minItems":2,"type":"array"},"type":"array"})x");
    // The default is told in the description, since the test above allows no `default` key.
    EXPECT_EQ(json_to_compact_text(entry(tools, "step_simulation")["inputSchema"]["properties"]["fps"]),
              R"x({"description":"Frame rate in Hz (default 60)","type":"integer"})x");
    // A tool without arguments still carries an empty `properties` object.
    EXPECT_EQ(json_to_compact_text(entry(tools, "list_presets")["inputSchema"]),
              R"x({"properties":{},"type":"object"})x");
}

// The agent's material words are the names of the material table, in its order; the classic window's
// buttons read the same rows.
TEST(ToolDefinitions, MaterialEnumIsTheMaterialTable) {
    const Json tools = tool_definitions();
    Json names = Json::array();
    for (const MaterialInfo& m : kMaterials) names.push_back(m.name);
    for (const char* tool : {"add_body", "update_body"}) {
        const Json& material = entry(tools, tool)["inputSchema"]["properties"]["material"];
        // The literal text notices a change to the material table itself, and the comparison with
        // names notices a schema that no longer follows the table.
        EXPECT_EQ(json_to_compact_text(material),
                  R"x({"enum":["ice","wood","steel","rubber","concrete"],"type":"string"})x")
            << tool;
        EXPECT_EQ(material["enum"], names) << tool;
    }
}

// Two separate calls are compared, so content that piled up or changed order between calls would
// show.
TEST(ToolDefinitions, SameContentOnEveryCall) {
    EXPECT_EQ(json_to_compact_text(tool_definitions()), json_to_compact_text(tool_definitions()));
}

}  // namespace
}  // namespace kinora
