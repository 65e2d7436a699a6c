#pragma once

#include <cstdint>
#include <string>

#include "model/result.h"
#include "studio/state.h"

namespace kinora {

// One displayed frame at normal speed, s.
inline constexpr double kFrameSeconds = 0.016666666666666666;
inline constexpr uint32_t kMaxStepsPerCommand = 10;

// Appends the runtime's current energies, dropping the oldest sample beyond 600.
void append_energy_sample(StudioState& state);

// max(1, min(steps, 10)) physics steps of clamp(sim_speed, 0.1, 3) / 60 s, then one energy sample. A step
// that leaves a state not worth stepping on from (a crowd beyond the contact limit, a diverged body) ends
// the steps there and pauses the studio; the error says why, and the scene stays as that step left it.
Status step_studio(StudioState& state, uint32_t steps);

// What moves between frames, as compact JSON.
std::string build_frame_delta(const StudioState& state);

// Every energy sample and every body's recorded telemetry, as compact JSON.
std::string build_telemetry_history(const StudioState& state);

}  // namespace kinora
