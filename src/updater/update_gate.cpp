/*
 * Lets an environment variable turn update checks off.
 */
#include "updater/update_gate.h"

#include <cstdlib>
#include <string>

namespace kinora {

Status update_checks_allowed() {
    const char* off = std::getenv(kNoUpdateCheckVariable);
    // Any text counts, even "0"; an empty value counts as unset.
    if (off != nullptr && off[0] != '\0') {
        return make_error(std::string("update checks are turned off by ") + kNoUpdateCheckVariable);
    }
    return ok_status();
}

}  // namespace kinora
