/*
 * Tests the server at two levels: whole byte streams through serve_fds, and single messages
 * through handle_jsonrpc_message. The stream cases cover line framing, which messages get a reply,
 * and which faults are answered and which end the run. The message cases cover initialize, tool
 * calls, notifications and the two lists. Many expected replies are exact text, so a change in
 * member order, spacing or wording has to be made here too.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mcp/tools.h"
#include "presets/builders.h"
#include "serve_bytes.h"

namespace kinora {
namespace {

using test::reply_to;
using test::serve_bytes;

McpSession fresh_session() { return new_mcp_session(preset_inclined_pulley()); }

// Members come out in alphabetical order whatever the order in the request.
const std::string kPong1 = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// One input stream and the exact bytes expected in return; `name` only labels a failure.
struct FramingCase {
    const char* name;
    std::string input;
    std::string output;
};

TEST(ServeStdio, FramingGivesExactReplyBytes) {
    const std::string invalid_request_5 =
        R"({"error":{"code":-32600,"message":"Invalid Request: missing method"},"id":5,"jsonrpc":"2.0"})";
    // A message without an id, or with a null one, gets no reply, with one exception: a null id
    // that is present without a method is answered with an error. Arrays, numbers, strings and an
    // empty object are valid JSON and are passed over in silence. Blanks, a CR before the line
    // feed and a missing last line feed do not matter.
    const FramingCase cases[] = {
        {"crlf", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n", kPong1 + "\n"},
        {"blank lines", "   \t \n\n\r\n", ""},
        {"blanks around a message", " \t{\"id\":1,\"method\":\"ping\"}  \n", kPong1 + "\n"},
        {"last line without lf", "{\"id\":1,\"method\":\"ping\"}", kPong1 + "\n"},
        {"null id", "{\"id\":null,\"method\":\"ping\"}\n", ""},
        {"no id", "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n", ""},
        {"id 5 without method", "{\"id\":5}\n", invalid_request_5 + "\n"},
        {"method not a string", "{\"id\":5,\"method\":7}\n", invalid_request_5 + "\n"},
        {"null id without method", "{\"id\":null}\n",
         R"({"error":{"code":-32600,"message":"Invalid Request: missing method"},"id":null,"jsonrpc":"2.0"})"
         "\n"},
        {"batch", "[{\"id\":1,\"method\":\"ping\"}]\n", ""},
        {"empty object, number, string", "{}\n3\n\"ping\"\n", ""},
        {"string id, unknown method", "{\"id\":\"a-1\",\"method\":\"foo\"}\n",
         R"({"error":{"code":-32601,"message":"Method not found: foo"},"id":"a-1","jsonrpc":"2.0"})"
         "\n"},
        {"method names are case-sensitive", "{\"id\":1,\"method\":\"Ping\"}\n",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":1,"jsonrpc":"2.0"})"
         "\n"},
        {"object id copied whole", "{\"id\":{\"k\":[1,\"x\"]},\"method\":\"ping\"}\n",
         R"({"id":{"k":[1,"x"]},"jsonrpc":"2.0","result":{}})"
         "\n"},
        {"repeated member keeps the last", "{\"id\":1,\"id\":2,\"method\":\"foo\",\"method\":\"ping\"}\n",
         R"({"id":2,"jsonrpc":"2.0","result":{}})"
         "\n"},
        {"replies in request order", "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n",
         kPong1 + "\n" + R"({"id":2,"jsonrpc":"2.0","result":{}})" + "\n"},
    };
    for (const FramingCase& c : cases) {
        // A new session for each case keeps one case from affecting the next.
        McpSession session = fresh_session();
        test::Served served = serve_bytes(session, c.input);
        EXPECT_TRUE(served.status.ok()) << c.name;
        EXPECT_EQ(served.out, c.output) << c.name;
    }
}

// The reader's own description follows "Parse error: "; the frame around it is fixed.
void expect_parse_error(const std::string& line, const std::string& description_part) {
    const std::string head = R"({"error":{"code":-32700,"message":"Parse error: )";
    const std::string tail = R"("},"id":null,"jsonrpc":"2.0"})";
    // Guards the substr() calls below: on a shorter line the unsigned subtraction would wrap
    // around. A failing ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_GE(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_NE(line.find(description_part), std::string::npos) << line;
}

// std::getline drops the line feeds, so a last line without one looks the same as a finished line;
// tests that care about it compare the raw output.
std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ServeStdio, MessageSplitOverTwoLinesGivesTwoParseErrors) {
    McpSession session = fresh_session();
    test::Served served = serve_bytes(session, "{\"id\":1,\n\"method\":\"ping\"}\n");
    ASSERT_TRUE(served.status.ok());
    const auto lines = lines_of(served.out);
    ASSERT_EQ(lines.size(), 2u);
    // The first line stops inside an open object. The second starts with a complete string,
    // "method", so the colon after it counts as trailing text.
    expect_parse_error(lines[0], "EOF");
    expect_parse_error(lines[1], "trailing");
}

TEST(ServeStdio, BadTextAndDeepNestingAreParseErrors) {
    McpSession session = fresh_session();
    expect_parse_error(reply_to(session, "not json"), "expected");
    // The valid ping in front is not answered: a line is taken whole or refused whole.
    expect_parse_error(reply_to(session, "{\"id\":1,\"method\":\"ping\"} x"), "trailing");
    // Far deeper than the reader's limit: refused, not a stack overflow.
    expect_parse_error(reply_to(session, std::string(100000, '[')), "recursion limit exceeded");
    // One object and 200 arrays make 201 levels, so objects and arrays nested in each other are
    // held to the limit as well.
    expect_parse_error(reply_to(session, "{\"a\":" + std::string(200, '[')), "recursion limit exceeded");
}

TEST(ServeStdio, InvalidUtf8EndsTheServerAfterEarlierReplies) {
    McpSession session = fresh_session();
    test::Served served =
        serve_bytes(session, "{\"id\":1,\"method\":\"ping\"}\n\"\xff\"\n{\"id\":2,\"method\":\"ping\"}\n");
    ASSERT_FALSE(served.status.ok());
    EXPECT_EQ(served.status.error(), "stdin read error: stream did not contain valid UTF-8");
    EXPECT_EQ(served.out, kPong1 + "\n");
}

TEST(ServeStdio, OverlongLineIsRefusedAndSkipped) {
    McpSession session = fresh_session();
    // One byte over the limit of 67108864, which is 64 × 1024 × 1024. The rest of the line has to
    // be skipped up to its line feed, or the leftover would be read as a further message ahead of
    // the ping.
    std::string input(kMaxLineBytes + 1, 'x');
    input += "\n{\"id\":1,\"method\":\"ping\"}\n";
    test::Served served = serve_bytes(session, input);
    ASSERT_TRUE(served.status.ok());
    const std::string refused =
        R"({"error":{"code":-32700,"message":"Parse error: line exceeds 67108864 bytes"},"id":null,"jsonrpc":"2.0"})";
    EXPECT_EQ(served.out, refused + "\n" + kPong1 + "\n");
}

TEST(ServeStdio, WriteFailureEndsTheRun) {
    McpSession session = fresh_session();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char* input_path = "/tmp/kinora_mcp_write_fail_in";
    // The stream closes at the end of this statement, so the request is on disk before fopen()
    // reads it.
    std::ofstream(input_path) << "{\"id\":1,\"method\":\"ping\"}\n";
    FILE* in = fopen(input_path, "r");
    ASSERT_NE(in, nullptr);
    close(fds[0]);  // nobody reads: writing fails with EPIPE (SIGPIPE ignored below)
    // By default SIGPIPE would end the whole test process before write() could return its error.
    // The setting stays in force for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    const Status st = serve_fds(session, fileno(in), fds[1]);
    fclose(in);
    close(fds[1]);
    std::remove(input_path);
    // Checked after the clean-up, because a failing ASSERT returns at once and would skip it.
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("stdout write error: ", 0), 0u) << st.error();
}

TEST(HandleJsonrpcMessage, InitializeEchoesOnlyKnownProtocolVersions) {
    McpSession session = fresh_session();
    // The two known versions come back as asked. An unknown date, a number in place of a string,
    // or parameters that are no object fall back to 2025-03-26.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-03-26"},
        {R"({"protocolVersion":20241105})", "2025-03-26"},
        {R"("2024-11-05")", "2025-03-26"},
    };
    for (const auto& [params, version] : cases) {
        auto reply =
            handle_jsonrpc_message(session, R"({"id":1,"method":"initialize","params":)" + params + "}");
        ASSERT_TRUE(reply) << params;
        EXPECT_EQ((*reply)["result"]["protocolVersion"], version) << params;
    }
    // Leaving out the parameters gives the same fallback. The whole reply is compared, so the
    // instructions and the server version are pinned here too.
    const std::string line = reply_to(session, R"({"id":1,"method":"initialize"})");
    EXPECT_EQ(
        line,
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"resources":{},"tools":{}},"instructions":)"
        R"("Kinora Physics 2D school mechanics studio (XPBD). Coordinates: +x right, +y up, meters, kg, )"
        R"(seconds, N, J. 2D water area density is 2.5 kg/m^2 (wood ~1.25 floats, steel ~7.8 sinks). )"
        R"(Use load_preset or new_scene, build/edit with add_body/add_constraint/add_force/add_fluid, run )"
        R"(step_simulation, inspect forces via inspect_scene, and export SVG or CSV via export_diagram.",)"
        R"("protocolVersion":"2025-03-26","serverInfo":{"name":"kinora-physics","version":"0.14.2"}}})");
}

TEST(HandleJsonrpcMessage, ToolsCallFailuresAreToolResults) {
    McpSession session = fresh_session();
    // Such failures arrive as an ordinary result with `isError` set, not as a JSON-RPC error. Tool
    // names are matched exactly, so a trailing space makes one unknown.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":1,"method":"tools/call"})", "Missing tool `name`"},
        {R"({"id":1,"method":"tools/call","params":{"name":5}})", "Missing tool `name`"},
        {R"({"id":1,"method":"tools/call","params":[]})", "Missing tool `name`"},
        {R"({"id":1,"method":"tools/call","params":{"name":"nope"}})", "Unknown tool 'nope'"},
        {R"({"id":1,"method":"tools/call","params":{"name":"list_presets "}})",
         "Unknown tool 'list_presets '"},
    };
    for (const auto& [request, text] : cases) {
        // The text is pasted in without escaping, which works because these messages hold no
        // double quote or backslash.
        const std::string expected =
            std::string(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")") + text +
            R"(","type":"text"}],"isError":true}})";
        EXPECT_EQ(reply_to(session, request), expected) << request;
    }
}

TEST(HandleJsonrpcMessage, ToolResultIsPrettyTextOnOneLine) {
    McpSession session = fresh_session();
    const std::string line =
        reply_to(session, R"({"id":7,"method":"tools/call","params":{"name":"list_presets"}})");
    // The tool's text has line feeds of its own, but inside a JSON string they are written as the
    // two characters \n. A raw one would split the reply and break the framing of one message per
    // line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto reply = parse_json_text(line);
    ASSERT_TRUE(reply.ok());
    const Json& result = (*reply)["result"];
    EXPECT_EQ(result["isError"], false);
    const std::string text = result["content"][0]["text"].get<std::string>();
    // After parsing, the escapes are real line feeds again, so the indented layout can be
    // compared.
    EXPECT_EQ(text.rfind("{\n  \"presets\": [\n    {\n      \"slug\": \"inclined-pulley\",\n", 0), 0u)
        << text;
    EXPECT_NE(text.back(), '\n');
}

TEST(HandleJsonrpcMessage, NotificationsChangeNothing) {
    McpSession session = fresh_session();
    const Scene before = session.scene;
    // Being unanswered is not enough: the call must not be carried out either, or new_scene would
    // alter the scene. A null id is treated like a missing one.
    EXPECT_FALSE(handle_jsonrpc_message(session, R"({"method":"tools/call","params":{"name":"new_scene"}})"));
    EXPECT_FALSE(handle_jsonrpc_message(
        session, R"({"id":null,"method":"tools/call","params":{"name":"new_scene"}})"));
    EXPECT_EQ(session.scene, before);
}

TEST(HandleJsonrpcMessage, ListsAreStableAcrossCalls) {
    McpSession session = fresh_session();
    const std::string tools = reply_to(session, R"({"id":1,"method":"tools/list"})");
    const std::string resources = reply_to(session, R"({"id":1,"method":"resources/list"})");
    // An edit of the scene between the calls shows that neither list depends on the session's
    // content.
    session.scene.name = "edited";
    EXPECT_EQ(reply_to(session, R"({"id":1,"method":"tools/list"})"), tools);
    EXPECT_EQ(reply_to(session, R"({"id":1,"method":"resources/list"})"), resources);
    EXPECT_EQ(
        resources.rfind(R"x({"id":1,"jsonrpc":"2.0","result":{"resources":[{"description":"Full serialized )x"
                        R"x(Kinora Physics scene currently loaded in this MCP session.","mimeType":)x"
                        R"x("application/json","name":"Current Physics Scene (JSON)","uri":)x"
                        R"x("kinora-physics://scene/current"},)x",
                        0),
        0u)
        << resources;
}

}  // namespace
}  // namespace kinora
