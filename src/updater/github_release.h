#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace kinora {

struct GithubAsset {
    std::string name;
    std::string browser_download_url;
    uint64_t size = 0;
};

struct GithubRelease {
    std::string tag_name;
    std::string name;
    std::string body;
    std::string html_url;
    std::vector<GithubAsset> assets;
};

// Reads the release service's reply: exactly one JSON object (or the array of its members in order),
// unknown members skipped, a repeated member refused. Every message ends with the line and column,
// e.g. "missing field `tag_name` at line 1 column 2".
Result<GithubRelease> read_github_release(std::string_view text);

}  // namespace kinora
