/*
 * Tests the two decisions that keep the window on its own page: whether a URI belongs to the
 * application's origin, and what happens to a navigation, given its target, whether the user
 * clicked, and whether it wants a new window. Both are tables of plain inputs and expected
 * results, with no window needed.
 */
#include "webview/origin.h"

#include <gtest/gtest.h>

namespace kinora::webview {
namespace {

TEST(Origin, OwnOriginIsExactlyOurSchemeAndHost) {
    struct Case {
        const char* uri;
        bool own;
    };
    // The host has to end at a slash, a question mark, a hash or the end of the text. A bare
    // prefix match would accept app.evil.example and apps, and a port makes app:80 a different
    // origin.
    const Case cases[] = {
        {"kinora://app/index.html", true},
        {"kinora://app", true},
        {"kinora://app?x", true},
        {"kinora://app#frag", true},
        {"Kinora://APP/app.js", true},
        {"kinora://app.evil.example/", false},
        {"kinora://apps/", false},
        {"kinora://app:80/", false},
        {"kinora://other/", false},
        {"kinora:/app/", false},
        {"https://app/index.html", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"", false},
        {"xkinora://app/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
    EXPECT_EQ(own_url("index.html"), "kinora://app/index.html");
}

TEST(Origin, NavigationStaysOnTheStudioPage) {
    struct Case {
        const char* uri;
        bool clicked;
        bool new_window;
        NavigationVerdict verdict;
    };
    // Leaving for another program takes both a click and an http, https or mailto target; the same
    // https link without a click is refused. Our own page is refused too when it asks for a new
    // window.
    const Case cases[] = {
        {"kinora://app/index.html", false, false, NavigationVerdict::Allow},
        {"kinora://app/index.html", true, true, NavigationVerdict::Refuse},
        {"https://example.org/help", true, false, NavigationVerdict::OpenExternally},
        {"HTTP://example.org/", true, true, NavigationVerdict::OpenExternally},
        {"mailto:teacher@example.org", true, false, NavigationVerdict::OpenExternally},
        {"https://example.org/help", false, false, NavigationVerdict::Refuse},
        {"https://example.org/popup", false, true, NavigationVerdict::Refuse},
        {"file:///home/user/scene.kinx", false, false, NavigationVerdict::Refuse},
        {"file:///home/user/scene.kinx", true, false, NavigationVerdict::Refuse},
        {"javascript:alert(1)", true, false, NavigationVerdict::Refuse},
        {"data:text/html,hi", true, false, NavigationVerdict::Refuse},
        {"ftp://example.org/", true, false, NavigationVerdict::Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_navigation(c.uri, c.clicked, c.new_window), c.verdict) << c.uri;
    }
}

}  // namespace
}  // namespace kinora::webview
