/*
 * Finds embedded files by exact key and derives a content type from a path's extension, keeping no
 * state between calls.
 */
#include "webview/assets.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kinora::webview {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view key) {
    // The first match wins if a key occurs twice. The returned pointer refers into the caller's
    // table and is valid only as long as that storage.
    for (const EmbeddedAsset& asset : table) {
        if (asset.key == key) return &asset;
    }
    return nullptr;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain; charset=utf-8"},
        {"wasm", "application/wasm"},
    };
    // Cutting at the last slash keeps a dot in a folder name from counting: "/v1.2/readme" leaves
    // "readme", which has no dot and gets the opaque type.
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        // Only the text after the last dot counts: "app.min.JS" gives "JS", lowered to "js". A
        // trailing dot gives an empty extension, which matches no entry.
        std::string extension(name.substr(dot + 1));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const Type& type : kTypes) {
            if (type.extension == extension) return type.content_type;
        }
    }
    return "application/octet-stream";
}

}  // namespace kinora::webview
