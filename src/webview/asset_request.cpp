/*
 * Turns one request address into a response: the address becomes a table key, the key finds the
 * bytes, and its extension picks the type.
 */
#include "webview/asset_request.h"

#include <optional>

#include "webview/origin.h"

namespace kinora::webview {

AssetResponse answer_asset_request(std::span<const EmbeddedAsset> table, std::string_view uri,
                                   std::string_view start_page, std::string_view content_security_policy) {
    AssetResponse response;
    const std::optional<std::string> key = asset_key_of(uri, start_page);
    const EmbeddedAsset* asset = key ? find_asset(table, *key) : nullptr;
    if (!asset) {
        response.status = 404;
        response.content_type = "text/plain; charset=utf-8";
        response.body = "Not found";
        return response;
    }
    response.content_type = std::string(content_type_for(asset->key));
    // This is a view into the table's bytes, not a copy, so they must outlive whatever stream
    // reads the response.
    response.body = asset->data;
    if (response.content_type.starts_with("text/html")) {
        response.content_security_policy = std::string(content_security_policy);
    }
    return response;
}

}  // namespace kinora::webview
