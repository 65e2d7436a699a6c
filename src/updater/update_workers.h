#pragma once

#include "updater/release_check.h"
#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora {

// Each starts a detached worker thread and returns the receiving end of its new channel at once. Without
// settings they use the program's own.
UpdateReceiver spawn_update_check();
UpdateReceiver spawn_update_check(const UpdateSettings& settings);
// Checks whose worker has not yet ended, its message sent or dropped: one still running when the process
// exits may be inside the network or TLS library as it is torn down.
unsigned update_checks_running();

// At most one download runs per process; another one started meanwhile ends at once with the Finished
// failure "An update download is already running".
UpdateReceiver spawn_update_download(UpdateInfo info);
UpdateReceiver spawn_update_download(UpdateInfo info, const UpdateSettings& settings);

}  // namespace kinora
