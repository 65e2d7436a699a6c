#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "model/result.h"

namespace kinora {

// A newer release found by the check, and what the download needs of it.
struct UpdateInfo {
    std::string tag_name;
    std::string version;  // the tag without surrounding white space and leading "v"/"V"
    std::string title;
    std::string body;
    std::string html_url;
    std::string asset_name;
    std::string download_url;
    uint64_t size = 0;  // 0 when the check had no asset list
};

// What a successful installation reports.
struct InstalledUpdate {
    std::string version;
    std::string path;  // the executable (or AppImage) that was replaced
};

// One message from an updater worker. A check sends one of Available, UpToDate or Error; a download sends
// Progress messages and then one Finished.
struct UpdateMessage {
    struct Available {
        UpdateInfo info;
    };
    struct UpToDate {};
    struct Error {
        std::string text;
    };
    struct Progress {
        uint64_t downloaded = 0;
        uint64_t total = 0;  // 0 when unknown
    };
    struct Finished {
        Result<InstalledUpdate> outcome;
    };
    std::variant<Available, UpToDate, Error, Progress, Finished> value;
};

}  // namespace kinora
