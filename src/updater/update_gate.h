#pragma once

#include "model/result.h"

namespace kinora {

// Set to anything non-empty, this variable keeps the windows off the release service: they check at every
// start, which test runs and managed classrooms must be able to stop. It can only turn checks off.
inline constexpr const char* kNoUpdateCheckVariable = "KINORA_NO_UPDATE_CHECK";

// An error "update checks are turned off by KINORA_NO_UPDATE_CHECK" while the variable is set.
Status update_checks_allowed();

}  // namespace kinora
