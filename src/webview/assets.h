#pragma once

#include <span>
#include <string_view>

namespace kinora::webview {

// One file embedded in the executable, keyed by "/" and its path under the embedded folder.
struct EmbeddedAsset {
    std::string_view key;
    std::string_view data;
};

// The entry with exactly this key, or none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view key);

// The Content-Type header for a file name by its extension (case-insensitive); unknown types are
// served as opaque bytes so that the web view never guesses them into something runnable.
std::string_view content_type_for(std::string_view path);

}  // namespace kinora::webview
