#pragma once

#include "updater/release_check.h"
#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora {

// Each starts a detached worker thread and returns the receiving end of its new channel at once. Without
// settings they use the program's own.
UpdateReceiver spawn_update_check();
UpdateReceiver spawn_update_check(const UpdateSettings& settings);

// At most one download runs per process; another one started meanwhile ends at once with the Finished
// failure "An update download is already running".
UpdateReceiver spawn_update_download(UpdateInfo info);
UpdateReceiver spawn_update_download(UpdateInfo info, const UpdateSettings& settings);

}  // namespace kinora
