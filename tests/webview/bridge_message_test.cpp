/*
 * Feeds JSON text to the decoder that turns a page's message into a command name and its
 * arguments. One test checks the decoded pair, the other the error text of refused messages.
 * Arguments are compared as strings, so their exact serialised form is part of what is tested.
 */
#include "webview/bridge_message.h"

#include <gtest/gtest.h>

namespace kinora::webview {
namespace {

TEST(BridgeMessage, DecodesNameAndCompactArguments) {
    struct Case {
        const char* message;
        const char* name;
        const char* args;
    };
    // Missing or null arguments become an empty object, while a null inside the object is kept.
    // Output has no spaces and its keys are sorted, so selection, extra comes out as extra,
    // selection.
    const Case cases[] = {
        {R"({"cmd":"init_studio_cmd","args":{}})", "init_studio_cmd", "{}"},
        {R"({"cmd":"step_frame_cmd"})", "step_frame_cmd", "{}"},
        {R"({"cmd":"step_frame_cmd","args":null})", "step_frame_cmd", "{}"},
        {R"({ "args" : { "steps" : 1 , "x": [1.5, -2] }, "cmd" : "a" })", "a", R"({"steps":1,"x":[1.5,-2]})"},
        {R"({"cmd":"label_cmd","args":{"label":"Ramp \"A\" — ü"}})", "label_cmd",
         R"({"label":"Ramp \"A\" — ü"})"},
        {R"({"cmd":"n","args":{"selection":null,"extra":true}})", "n", R"({"extra":true,"selection":null})"},
    };
    for (const Case& c : cases) {
        Result<BridgeCall> call = decode_bridge_message(c.message);
        ASSERT_TRUE(call) << c.message << ": " << call.error();
        EXPECT_EQ(call->name, c.name);
        EXPECT_EQ(call->args_json, c.args);
    }
}

TEST(BridgeMessage, RefusesMalformedCalls) {
    struct Case {
        const char* message;
        const char* error;
    };
    // Errors name the command once it is known; before that they use the general prefix. The empty
    // message lists just that prefix, because the parser's own wording follows it.
    const Case cases[] = {
        {"", "Malformed command message: "},
        {"[1,2]", "Malformed command message: not an object"},
        {R"("init_studio_cmd")", "Malformed command message: not an object"},
        {R"({"args":{}})", "Malformed command message: missing command name"},
        {R"({"cmd":"","args":{}})", "Malformed command message: missing command name"},
        {R"({"cmd":7})", "Malformed command message: missing command name"},
        {R"({"cmd":"move_body_cmd","args":[1,2]})", "Command move_body_cmd expects an argument object"},
        {R"({"cmd":"move_body_cmd","args":"x"})", "Command move_body_cmd expects an argument object"},
    };
    for (const Case& c : cases) {
        Result<BridgeCall> call = decode_bridge_message(c.message);
        ASSERT_FALSE(call) << c.message;
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(call.error().rfind(c.error, 0), 0u) << c.message << " -> " << call.error();
    }
}

}  // namespace
}  // namespace kinora::webview
