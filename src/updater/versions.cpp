/*
 * Reads release tags as versions, orders them by number and names the asset files that suit a
 * platform. Comparison and asset naming both strip the tag through version_from_tag, so "v1.2" and
 * "1.2" behave alike.
 */
#include "updater/versions.h"

#include <limits>

#include "model/text.h"

namespace kinora {

std::string version_from_tag(std::string_view tag) {
    std::string_view v = trim_unicode_space(tag);
    while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    return std::string(v);
}

// "1.10-b3" gives 1, 10, 3. Text without digits gives an empty list, which compares like version
// 0.
std::vector<uint64_t> version_components(std::string_view version) {
    const std::string v = version_from_tag(version);
    std::vector<uint64_t> out;
    size_t i = 0;
    while (i < v.size()) {
        if (v[i] < '0' || v[i] > '9') {
            ++i;
            continue;
        }
        uint64_t value = 0;
        bool overflow = false;
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
            const uint64_t digit = static_cast<uint64_t>(v[i] - '0');
            // Tests before multiplying, as unsigned arithmetic would wrap silently. With value
            // 1844674407370955161, digit 5 still fits and 6 does not. After an overflow the loop
            // keeps consuming digits, so the run stays one component.
            if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
            if (!overflow) value = value * 10 + digit;
        }
        out.push_back(overflow ? 0 : value);
    }
    return out;
}

int compare_versions(std::string_view a, std::string_view b) {
    const std::vector<uint64_t> ca = version_components(a);
    const std::vector<uint64_t> cb = version_components(b);
    const size_t n = ca.size() > cb.size() ? ca.size() : cb.size();
    // Numbers are compared, not text: 1.10 is newer than 1.9, and 1.2 equals 1.2.0.
    for (size_t i = 0; i < n; ++i) {
        const uint64_t x = i < ca.size() ? ca[i] : 0;
        const uint64_t y = i < cb.size() ? cb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::vector<std::string> release_asset_candidates(std::string_view version, std::string_view os,
                                                  std::string_view arch, bool appimage) {
    const std::string v = version_from_tag(version);
    if (os == "linux" && (arch == "x86_64" || arch == "aarch64")) {
        std::string image = "Kinora_Physics-" + v + "-" + std::string(arch) + ".AppImage";
        std::string archive = "kinora-physics-linux-" + std::string(arch) + ".tar.gz";
        // Both forms are offered, the one matching the running installation first. Only the
        // AppImage name contains the version.
        if (appimage) return {std::move(image), std::move(archive)};
        return {std::move(archive), std::move(image)};
    }
    if (os == "macos" && arch == "x86_64")
        return {"kinora-physics-macos-x86_64.tar.gz", "kinora-physics-macos-arm64.tar.gz"};
    if (os == "macos" && arch == "aarch64")
        return {"kinora-physics-macos-arm64.tar.gz", "kinora-physics-macos-x86_64.tar.gz"};
    if (os == "windows" && (arch == "x86_64" || arch == "aarch64")) return {"kinora-physics.exe"};
    // An empty list means the platform is unknown; callers must test for it before taking the
    // first name.
    return {};
}

}  // namespace kinora
