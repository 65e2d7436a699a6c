/*
 * Fixes the application's identity strings at compile time, one shared definition program-wide.
 */
#pragma once

namespace kinora {

inline constexpr const char* kAppName = "kinora-physics";
inline constexpr const char* kAppDisplayName = "Kinora Physics";
inline constexpr const char* kAppVersion = "0.14.2";

}  // namespace kinora
