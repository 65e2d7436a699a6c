#pragma once

#include <numbers>

namespace kinora {

inline constexpr double kPi = std::numbers::pi;

// Written d·π/180 and r·180/π, the order the callers have always used, so their results stay bit for bit.
constexpr double deg_to_rad(double deg) { return deg * kPi / 180.0; }
constexpr double rad_to_deg(double rad) { return rad * 180.0 / kPi; }

// The fixed factors, for callers that scale by one.
inline constexpr double kRadPerDeg = kPi / 180.0;
inline constexpr double kDegPerRad = 180.0 / kPi;

}  // namespace kinora
