#pragma once

// The updater window's links to the release service's web pages.
#include <string>

#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora::classic {

struct WebLink {
    std::string text;
    std::string url;
};

// The repository's page: "host/owner/name", opened over https.
WebLink repository_link(const UpdateSettings& settings);

// Where "Release notes" goes: the release's page as the service named it when that is an https address on
// the service's own web host, else the repository's releases page. The address comes from the network and
// is handed to the desktop's browser, so nothing else may pass.
std::string release_notes_url(const UpdateInfo& info, const UpdateSettings& settings);

// Whether `url` is "https://" followed by exactly the authority of `web_base_url` and then nothing, a path,
// a query or a fragment, with printable ASCII only.
bool on_release_host(const std::string& url, const std::string& web_base_url);

}  // namespace kinora::classic
