#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kinora::webview {

// The one origin the window serves its page from: the custom scheme and the host "app".
inline constexpr std::string_view kScheme = "kinora";
inline constexpr std::string_view kHost = "app";

// The page address of an embedded file: "kinora://app/" followed by the file name.
std::string own_url(std::string_view file);

// Whether the address belongs to our own origin: exactly "kinora://app" followed by the end, a path, a
// query or a fragment. Scheme and host compare case-insensitively, as browsers do.
bool is_own_origin(std::string_view uri);

// The asset key ("/index.html" …) of an own-origin address, query and fragment removed and "/" meaning
// the start page; none for any other address or a path with a ".." segment or an escape.
std::optional<std::string> asset_key_of(std::string_view uri, std::string_view start_page);

// Addresses that a link may open in the desktop's browser or mail program.
bool is_external_link(std::string_view uri);

}  // namespace kinora::webview

namespace kinora::webview {

enum class NavigationVerdict { Allow, OpenExternally, Refuse };

// Where a navigation request of the page may go: our own origin loads in place (never in a new window);
// a web or mail link that the user clicked opens in the desktop's program; everything else (other
// schemes, script-driven redirects, dropped files) is refused so that the studio page is never lost.
NavigationVerdict judge_navigation(std::string_view uri, bool user_clicked, bool new_window);

}  // namespace kinora::webview
