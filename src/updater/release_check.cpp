/*
 * Finds out whether a newer release exists and reports the answer as a single message. The worker
 * asks the REST interface first. Only if that request fails before any reply body arrives does it
 * turn to the web page, whose redirect target names the latest tag. Both routes build an
 * UpdateInfo, and verdict() compares its version with the running one. A reply that arrived but is
 * too long, cut short or unreadable ends the check with an error and does not trigger the second
 * route.
 */
#include "updater/release_check.h"

#include <cstdlib>

#include "model/text.h"
#include "model/version.h"
#include "updater/https_client.h"
#include "updater/install_file.h"
#include "updater/versions.h"

namespace kinora {
namespace {

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid prefix.
std::string decode_utf8_lossy(std::string_view in) {
    // Each pass either copies one complete sequence or writes one U+FFFD, and it consumes at least
    // one byte, so the loop ends on any input. For example, E2 82 41 starts a three-byte sequence
    // that breaks at 41: good stops at 2, one U+FFFD replaces E2 82, and 41 is then read as "A".
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        size_t n = 0;
        // lo and hi bound the second byte only; later bytes use 80..BF. The narrowed bounds refuse
        // overlong forms (after E0 and F0), surrogates (after ED) and code points above U+10FFFF
        // (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        // Counts the valid bytes so far. It stays 0 for a byte that cannot start a sequence, such
        // as C0 or a stray 80, and that byte is then skipped alone.
        size_t good = n == 0 ? 0 : 1;
        while (good > 0 && good < n && i + good < in.size()) {
            const auto b = static_cast<unsigned char>(in[i + good]);
            if (b < (good == 1 ? lo : 0x80) || b > (good == 1 ? hi : 0xBF)) break;
            ++good;
        }
        if (n > 0 && good == n) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += good == 0 ? 1 : good;
        }
    }
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string web_url(const UpdateSettings& settings, const std::string& path) {
    return settings.web_base_url + "/" + settings.repository + path;
}

HttpsClientConfig check_client(const UpdateSettings& settings, long max_redirects) {
    HttpsClientConfig c;
    c.user_agent = kUpdateUserAgent;
    c.connect_timeout_ms = settings.connect_timeout_ms;
    c.read_timeout_s = settings.check_read_timeout_s;
    c.max_redirects = max_redirects;
    c.ca_bundle = settings.ca_bundle;
    return c;
}

// The REST reply as text, or the message that ends the check; nothing when the request itself failed.
struct RestReply {
    // Must be tested before text: when this is true, text still holds its initial empty string,
    // which looks like a success.
    bool request_failed = false;
    Result<std::string> text = std::string();
};

RestReply fetch_rest_reply(const UpdateSettings& settings) {
    std::string body;
    bool too_long = false;
    const HttpsResult r =
        https_get(check_client(settings, 5),
                  settings.api_base_url + "/repos/" + settings.repository + "/releases/latest",
                  {"Accept: application/vnd.github+json"}, [&](const HttpsReply&, std::string_view piece) {
                      // Tested before appending, so body never grows past the limit; a reply of
                      // exactly 10485760 bytes is still accepted.
                      if (body.size() + piece.size() > kReleaseReplyMaxBytes) {
                          too_long = true;
                          return false;
                      }
                      body.append(piece);
                      return true;
                  });
    RestReply out;
    // Comes first so that the length message wins, whatever https_get reports for a transfer the
    // callback stopped.
    if (too_long) {
        out.text = make_error("Invalid GitHub response: the reply is longer than 10485760 bytes");
    } else if (!r.ok && r.body_started) {
        out.text = make_error("Invalid GitHub response: " + r.error);
    } else if (!r.ok) {
        out.request_failed = true;
    } else {
        out.text = decode_utf8_lossy(body);
    }
    return out;
}

UpdateMessage verdict(Result<UpdateInfo> info) {
    if (!info) return UpdateMessage{UpdateMessage::Error{info.error()}};
    // Only a strictly greater version counts as an update; an equal or older release gives
    // UpToDate. Errors from either route pass through here unchanged.
    if (compare_versions(info->version, kAppVersion) > 0)
        return UpdateMessage{UpdateMessage::Available{std::move(info.value())}};
    return UpdateMessage{UpdateMessage::UpToDate{}};
}

// Allows no redirects, because the Location header of the first reply is itself the answer;
// following it would lose the tag. The body is ignored.
Result<UpdateInfo> check_through_fallback(const UpdateSettings& settings, bool appimage) {
    // "Accept:" with no value keeps the client from sending its default one.
    const HttpsResult r = https_get(check_client(settings, 0), web_url(settings, "/releases/latest"),
                                    {"Accept:"}, [](const HttpsReply&, std::string_view) { return true; });
    if (!r.ok) return make_error("Update check failed: " + r.error);
    const std::string* location = r.reply.find_header("Location");
    if (!location) return make_error("No published release found yet");
    return update_info_from_location(*location, appimage, settings);
}

}  // namespace

bool running_as_appimage() {
    return running_appimage(std::getenv("APPIMAGE"), std::getenv("APPDIR")).has_value();
}

Result<UpdateInfo> update_info_from_release(const GithubRelease& release, bool appimage,
                                            const UpdateSettings& settings) {
    UpdateInfo info;
    info.tag_name = release.tag_name;
    info.version = version_from_tag(release.tag_name);
    const GithubAsset* chosen = nullptr;
    // Candidates form the outer loop so that preference decides, not the order of assets in the
    // release. With appimage true and tag v1.2.0, Kinora_Physics-1.2.0-x86_64.AppImage wins even
    // if the tar.gz is listed first.
    for (const std::string& candidate :
         release_asset_candidates(info.version, kUpdateOs, kUpdateArch, appimage)) {
        for (const GithubAsset& asset : release.assets) {
            if (equal_ignoring_ascii_case(asset.name, candidate)) {
                chosen = &asset;
                break;
            }
        }
        if (chosen) break;
    }
    if (!chosen)
        return make_error(std::string("No ") + kUpdateOs + "/" + kUpdateArch + " asset in release " +
                          release.tag_name);
    const std::string_view title = trim_unicode_space(release.name);
    info.title = title.empty() ? "Kinora Physics " + release.tag_name : std::string(title);
    info.body = std::string(trim_unicode_space(release.body));
    info.html_url =
        release.html_url.empty() ? web_url(settings, "/releases/tag/" + release.tag_name) : release.html_url;
    // Takes the name as published, which may differ in letter case from the candidate that
    // matched.
    info.asset_name = chosen->name;
    info.download_url = chosen->browser_download_url;
    info.size = chosen->size;
    return info;
}

Result<UpdateInfo> update_info_from_location(std::string_view location, bool appimage,
                                             const UpdateSettings& settings) {
    // The tag is whatever follows the last slash: ".../releases/tag/v1.4.0" gives tag "v1.4.0" and
    // version "1.4.0". A target ending in "/" or "/releases" names no tag and is reported as no
    // release.
    const auto slash = location.rfind('/');
    const std::string tag(slash == std::string_view::npos ? location : location.substr(slash + 1));
    if (tag.empty() || tag == "releases") return make_error("No published release found yet");
    UpdateInfo info;
    info.tag_name = tag;
    info.version = version_from_tag(tag);
    const std::vector<std::string> candidates =
        release_asset_candidates(info.version, kUpdateOs, kUpdateArch, appimage);
    if (candidates.empty())
        return make_error(std::string("Unsupported platform ") + kUpdateOs + "/" + kUpdateArch);
    info.title = "Kinora Physics " + tag;
    info.html_url = web_url(settings, "/releases/tag/" + tag);
    // There is no asset list on this route, so the preferred name is used to build the download
    // address and the size stays 0 for unknown.
    info.asset_name = candidates.front();
    info.download_url = web_url(settings, "/releases/download/" + tag + "/" + info.asset_name);
    info.size = 0;
    return info;
}

static UpdateMessage check_for_update(const UpdateSettings& settings) {
    const bool appimage = running_as_appimage();
    RestReply rest = fetch_rest_reply(settings);
    if (rest.request_failed) return verdict(check_through_fallback(settings, appimage));
    if (!rest.text) return UpdateMessage{UpdateMessage::Error{rest.text.error()}};
    Result<GithubRelease> release = read_github_release(rest.text.value());
    if (!release) return UpdateMessage{UpdateMessage::Error{"Invalid GitHub JSON: " + release.error()}};
    return verdict(update_info_from_release(release.value(), appimage, settings));
}

void check_update_worker(UpdateSender sender, const UpdateSettings& settings) {
    UpdateMessage message = check_for_update(settings);
    // The message goes out only after this thread has ended its HTTPS use, so a receiver acting on
    // it does not overlap with that step. The sender is owned here and closes the channel on
    // return; the queued message can still be taken.
    end_https_use_on_this_thread();
    sender.send(std::move(message));
}

}  // namespace kinora
