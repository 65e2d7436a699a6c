#pragma once

#include <cstdint>
#include <string>

#include "model/version.h"

namespace kinora {

// Where the updater looks for releases and whom it trusts. The program always uses
// `default_update_settings()`; only tests build other records (a loopback server, their own CA and key,
// shorter time-outs).
struct UpdateSettings {
    std::string api_base_url;    // "https://host[:port]" of the release service's REST interface
    std::string web_base_url;    // "https://host[:port]" of its web pages and asset downloads
    std::string repository;      // "owner/name"
    std::string ca_bundle;       // PEM file of trusted CAs; empty: the system's store
    std::string public_key;      // base64 of the raw 32-byte Ed25519 key that signs release assets
    std::string install_target;  // the file an update replaces; empty: the AppImage or this executable
    long connect_timeout_ms = 10000;
    long check_read_timeout_s = 15;
    long download_read_timeout_s = 120;
    uint64_t max_payload_bytes = uint64_t{512} * 1024 * 1024;  // a larger download is refused
};

// Product word, a slash and the running version.
inline const std::string kUpdateUserAgent = std::string("KinoraPhysics/") + kAppVersion;
inline constexpr const char* kUpdateOs = "linux";
inline constexpr const char* kUpdateArch = "x86_64";
inline constexpr const char* kReleaseProgramName = "kinora-physics";

UpdateSettings default_update_settings();

}  // namespace kinora
