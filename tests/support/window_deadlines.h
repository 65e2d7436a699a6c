#pragma once

// How long a window test waits: for the window to appear (a sanitized start on a machine with every core
// busy), for a state that input brings about, and for the program to exit once asked. A wait ends as soon
// as its state shows, so on an idle machine these deadlines cost nothing.
namespace kinora::test {

inline constexpr double kWindowSeconds = 180.0;
inline constexpr double kStateSeconds = 120.0;
inline constexpr double kExitSeconds = 90.0;

// How many polls `every_ms` apart fill the state deadline (at least: each poll's own work adds to it).
inline constexpr int polls(int every_ms) { return static_cast<int>(kStateSeconds * 1000.0) / every_ms; }

}  // namespace kinora::test
