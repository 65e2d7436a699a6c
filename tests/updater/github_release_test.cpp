/*
 * Feeds JSON texts to read_github_release and checks either the parsed fields or the exact error
 * string. The texts cover both forms a release and its assets can take: objects, matched by member
 * name, and arrays, matched by position. The success tests assert the result before reading fields
 * through it, while the table test expects a failure and compares the whole message, position
 * included.
 */
#include "updater/github_release.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

// The second asset is an array, so its values land by position: name, browser_download_url, size.
// The members `url`, `draft` and `state` are passed over without an error.
TEST(GithubRelease, ReadsTheRestReplyAndSkipsUnknownMembers) {
    const Result<GithubRelease> r = read_github_release(R"({
  "url": "x", "tag_name": "v0.15.0", "name": "Spring", "draft": false,
  "assets": [
    {"name": "a.tar.gz", "browser_download_url": "https://h/a", "size": 5000, "state": "uploaded"},
    ["b.AppImage", "https://h/b", 7]
  ],
  "body": "notes", "html_url": "https://h/r"
})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->tag_name, "v0.15.0");
    EXPECT_EQ(r->name, "Spring");
    EXPECT_EQ(r->body, "notes");
    EXPECT_EQ(r->html_url, "https://h/r");
    ASSERT_EQ(r->assets.size(), 2u);
    EXPECT_EQ(r->assets[0].name, "a.tar.gz");
    EXPECT_EQ(r->assets[0].size, 5000u);
    EXPECT_EQ(r->assets[1].browser_download_url, "https://h/b");
    EXPECT_EQ(r->assets[1].size, 7u);
}

// Two elements fill tag_name and name, and the missing rest stays empty. The table below shows the
// limit: with no elements at all the array is rejected.
TEST(GithubRelease, ArrayFormDefaultsTheTail) {
    const Result<GithubRelease> r = read_github_release(R"(["v1", "One"])");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->tag_name, "v1");
    EXPECT_EQ(r->name, "One");
    EXPECT_TRUE(r->body.empty());
    EXPECT_TRUE(r->assets.empty());
}

// Columns count from 1 and restart on a new line. A missing field is noticed at the closing brace,
// column 13 in the first case, but a duplicate at the closing quote of the repeated key, column
// 29, before its value is read.
TEST(GithubRelease, ErrorsNameTheRuleWithLineAndColumn) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"name": "x"})", "missing field `tag_name` at line 1 column 13"},
        {"{\"tag_name\": \"v1\",\n \"body\": null}",
         "invalid type: null, expected a string at line 2 column 13"},
        {R"({"tag_name": "v1", "tag_name": "v2"})", "duplicate field `tag_name` at line 1 column 29"},
        {R"({"tag_name": 5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
        {R"({"tag_name": "v1", "assets": {}})", "invalid type: map, expected a sequence at line 1 column 31"},
        {R"({"tag_name": "v1", "assets": [{"name": "a", "size": 1}]})",
         "missing field `browser_download_url` at line 1 column 54"},
        {R"({"tag_name": "v1", "assets": [{"name": "a", "browser_download_url": "u", "size": -1}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 83"},
        {R"({"tag_name": "v1", "assets": [{"name": "a", "browser_download_url": "u", "size": 1.5}]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 84"},
        {R"({"tag_name": "v1", "assets": [["a", "u"]]})",
         "invalid length 2, expected struct GithubAsset with 3 elements at line 1 column 40"},
        {"[]", "invalid length 0, expected struct GithubRelease with 5 elements at line 1 column 2"},
        {R"("v1")", "invalid type: string \"v1\", expected struct GithubRelease at line 1 column 4"},
        {R"({"tag_name": "v1"} x)", "trailing characters at line 1 column 20"},
        {R"({"tag_name": "v1")", "EOF while parsing an object at line 1 column 17"},
    };
    for (const Case& c : cases) {
        const Result<GithubRelease> r = read_github_release(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace kinora
