#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinora {

// The tag without surrounding Unicode white space and without every leading "v" or "V".
std::string version_from_tag(std::string_view tag);

// Each maximal run of ASCII digits is one number (0 when it does not fit in 64 bits); the rest separates.
std::vector<uint64_t> version_components(std::string_view version);

// Negative when a is older than b, 0 when the same, positive when newer; missing components count as 0.
int compare_versions(std::string_view a, std::string_view b);

// The asset file names acceptable for a platform, most preferred first.
std::vector<std::string> release_asset_candidates(std::string_view version, std::string_view os,
                                                  std::string_view arch, bool appimage);

}  // namespace kinora
