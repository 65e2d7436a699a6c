#pragma once

#include <span>
#include <string>
#include <string_view>

#include "webview/assets.h"

namespace kinora::webview {

// What the custom scheme answers for one request.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string_view body;
    // Sent as the Content-Security-Policy header; empty for anything but HTML.
    std::string content_security_policy;
};

// Answers a request of the web view from the embedded table: the asset whose key the address names, typed
// by its extension, HTML with the policy; 404 for any other address or a missing file.
AssetResponse answer_asset_request(std::span<const EmbeddedAsset> table, std::string_view uri,
                                   std::string_view start_page, std::string_view content_security_policy);

}  // namespace kinora::webview
