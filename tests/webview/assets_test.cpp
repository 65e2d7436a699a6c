/*
 * Checks the lookup of embedded files, the content type chosen from a path's extension, and the
 * complete answers built for request URIs. The tests share one small table and one policy string.
 * Lookup and content type are tested on their own first, then a whole request runs through
 * answer_asset_request, whose status, type, body and policy are compared field by field.
 */
#include "webview/assets.h"

#include <gtest/gtest.h>

#include "webview/asset_request.h"

namespace kinora::webview {
namespace {

// The request cases below take their expected bodies from this table by position, from 0 for the
// page to 3 for the image, so new entries belong at the end.
const EmbeddedAsset kTable[] = {
    {"/index.html", "<!doctype html><p>hi</p>"},
    {"/app.js", "export const x = 1;"},
    {"/style.css", "body{}"},
    {"/img/logo.PNG", "\x89PNG"},
};
constexpr const char* kPolicy = "default-src 'self'; frame-src 'none'";

TEST(Assets, FindsExactKeysOnly) {
    ASSERT_NE(find_asset(kTable, "/app.js"), nullptr);
    EXPECT_EQ(find_asset(kTable, "/app.js")->data, "export const x = 1;");
    EXPECT_EQ(find_asset(kTable, "app.js"), nullptr);
    EXPECT_EQ(find_asset(kTable, "/APP.js"), nullptr);
    EXPECT_EQ(find_asset(kTable, "/app.js/"), nullptr);
    // An empty table gives null like any other miss.
    EXPECT_EQ(find_asset({}, "/index.html"), nullptr);
}

TEST(Assets, ContentTypeByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The text after the last dot of the last path segment decides, whatever its case:
    // archive.tar.gz is judged by gz, and the dot in /dir.js/file belongs to a directory, so both
    // get the fallback type. A name that is nothing but an extension, /.css, still counts.
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/m.mjs", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/img/logo.PNG", "image/png"},
        {"/a.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/font.woff2", "font/woff2"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
        {"/.css", "text/css; charset=utf-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetRequest, ServesTypedFilesAndPolicyOnHtmlOnly) {
    struct Case {
        const char* uri;
        int status;
        const char* type;
        std::string_view body;
        bool policy;
    };
    // Scheme and host match in any case, a missing path means the start page, and query and
    // fragment are cut off before the lookup. The path itself is taken literally: %61pp.js would
    // decode to app.js, and img/../app.js would resolve to it, yet both must give 404.
    const Case cases[] = {
        {"kinora://app/index.html", 200, "text/html; charset=utf-8", kTable[0].data, true},
        {"kinora://app/", 200, "text/html; charset=utf-8", kTable[0].data, true},
        {"kinora://app", 200, "text/html; charset=utf-8", kTable[0].data, true},
        {"KINORA://App/app.js?v=2#top", 200, "text/javascript; charset=utf-8", kTable[1].data, false},
        {"kinora://app/style.css", 200, "text/css; charset=utf-8", kTable[2].data, false},
        {"kinora://app/img/logo.PNG", 200, "image/png", kTable[3].data, false},
        {"kinora://app/missing.js", 404, "text/plain; charset=utf-8", "Not found", false},
        {"kinora://app/img/../app.js", 404, "text/plain; charset=utf-8", "Not found", false},
        {"kinora://app/%61pp.js", 404, "text/plain; charset=utf-8", "Not found", false},
        {"kinora://other/app.js", 404, "text/plain; charset=utf-8", "Not found", false},
        {"kinora://application/app.js", 404, "text/plain; charset=utf-8", "Not found", false},
        {"https://app/app.js", 404, "text/plain; charset=utf-8", "Not found", false},
    };
    for (const Case& c : cases) {
        const AssetResponse r = answer_asset_request(kTable, c.uri, "index.html", kPolicy);
        EXPECT_EQ(r.status, c.status) << c.uri;
        EXPECT_EQ(r.content_type, c.type) << c.uri;
        EXPECT_EQ(r.body, c.body) << c.uri;
        // Answers that are not HTML, the 404 text included, must carry an empty policy.
        EXPECT_EQ(r.content_security_policy, c.policy ? kPolicy : "") << c.uri;
    }
}

}  // namespace
}  // namespace kinora::webview
