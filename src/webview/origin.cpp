/*
 * Decides which addresses belong to the page's own origin, which embedded file such an address
 * means, and where a navigation may go. The asset lookup and the navigation verdict both rest on
 * one parser, own_rest, so they agree about what is ours. Nothing here keeps state or touches
 * files: an asset key is just text to look up elsewhere.
 */
#include "webview/origin.h"

#include <algorithm>
#include <cctype>

namespace kinora::webview {

static bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The part after "kinora://app" when the address is ours.
static std::optional<std::string_view> own_rest(std::string_view uri) {
    const std::string origin = std::string(kScheme) + "://" + std::string(kHost);
    if (!starts_with_nocase(uri, origin)) return std::nullopt;
    const std::string_view rest = uri.substr(origin.size());
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
    return rest;
}

std::string own_url(std::string_view file) {
    return std::string(kScheme) + "://" + std::string(kHost) + "/" + std::string(file);
}

bool is_own_origin(std::string_view uri) { return own_rest(uri).has_value(); }

std::optional<std::string> asset_key_of(std::string_view uri, std::string_view start_page) {
    std::optional<std::string_view> rest = own_rest(uri);
    if (!rest) return std::nullopt;
    std::string_view path = *rest;
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/") return "/" + std::string(start_page);
    // The table holds plain names only; an escaped or dotted path is never one of them.
    if (path.find('%') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return std::nullopt;
    // The path is not empty and starts with '/', so its first segment begins at 1. "/a/../b"
    // yields "a", then "..", and is refused; "/a/" ends with an empty segment at 3, where substr
    // is still valid.
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return std::string(path);
}

bool is_external_link(std::string_view uri) {
    return starts_with_nocase(uri, "https://") || starts_with_nocase(uri, "http://") ||
           starts_with_nocase(uri, "mailto:");
}

}  // namespace kinora::webview

namespace kinora::webview {

NavigationVerdict judge_navigation(std::string_view uri, bool user_clicked, bool new_window) {
    if (is_own_origin(uri)) return new_window ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
    // Here new_window plays no part: a clicked outside link leaves for the desktop either way.
    if (user_clicked && is_external_link(uri)) return NavigationVerdict::OpenExternally;
    return NavigationVerdict::Refuse;
}

}  // namespace kinora::webview
