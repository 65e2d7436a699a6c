/*
 * Builds web links from the update settings and decides whether an address received with the
 * update information may be used. release_notes_url puts the received address through
 * on_release_host and falls back to a link built from the settings when it is refused.
 */
#include "app/release_links.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kinora::classic {

namespace {

constexpr std::string_view kHttps = "https://";

bool starts_with_https(std::string_view url) {
    if (url.size() < kHttps.size()) return false;
    for (std::size_t i = 0; i < kHttps.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
    return true;
}

// The "host[:port]" after the scheme, up to the first '/', '?' or '#'.
std::string_view authority(std::string_view url) {
    // Callers check starts_with_https first: removing more characters than the view holds is
    // undefined.
    url.remove_prefix(kHttps.size());
    return url.substr(0, url.find_first_of("/?#"));
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into web_base_url, which must outlive it. A base without the https scheme
// comes back whole.
std::string_view host_of(const std::string& web_base_url) {
    std::string_view base = web_base_url;
    if (starts_with_https(base)) base = authority(base);
    return base;
}

}  // namespace

WebLink repository_link(const UpdateSettings& settings) {
    const std::string text = std::string(host_of(settings.web_base_url)) + "/" + settings.repository;
    return {text, std::string(kHttps) + text};
}

bool on_release_host(const std::string& url, const std::string& web_base_url) {
    if (!starts_with_https(url) || !starts_with_https(web_base_url)) return false;
    // Blanks, control characters, backslashes and anything beyond ASCII could make a browser read another
    // host than the one compared here.
    const bool plain = std::all_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '\\';
    });
    // The port is part of the comparison, so "host:8443" does not match "host".
    return plain && same_text_ignoring_case(authority(url), authority(web_base_url));
}

std::string release_notes_url(const UpdateInfo& info, const UpdateSettings& settings) {
    if (on_release_host(info.html_url, settings.web_base_url)) return info.html_url;
    return repository_link(settings).url + "/releases";
}

}  // namespace kinora::classic
