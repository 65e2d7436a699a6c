/*
 * Fills in the program's own release source and key; other fields keep the struct's defaults.
 */
#include "updater/update_settings.h"

namespace kinora {

UpdateSettings default_update_settings() {
    UpdateSettings s;
    s.api_base_url = "https://api.github.com";
    s.web_base_url = "https://github.com";
    s.repository = "corvane/kinora-physics";
    s.public_key = KINORA_RELEASE_PUBLIC_KEY;
    return s;
}

}  // namespace kinora
