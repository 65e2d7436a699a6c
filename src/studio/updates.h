#pragma once

#include <optional>
#include <string>

#include "model/result.h"
#include "studio/state.h"
#include "updater/release_check.h"
#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora {

// Where the update commands look for releases and what they replace; the program's own settings until set
// (only tests point them elsewhere).
void set_studio_update_settings(ManagedState& managed, UpdateSettings settings);

// The waits on the updater's channels, each on the command's worker task.
// {"available": null | {asset_name, download_url, tag_name, version}}, or the check's failure text.
Result<std::string> wait_update_check_reply(UpdateReceiver receiver);
// The release found, nothing when up to date, or the check's failure text.
Result<std::optional<UpdateInfo>> wait_update_check(UpdateReceiver receiver);
// The installed version and path; the download's failure text, or "Update download aborted".
Result<InstalledUpdate> wait_update_download(UpdateReceiver receiver);

// Both commands answer "Update check failed: update checks are turned off by KINORA_NO_UPDATE_CHECK" when
// that variable is set, without reaching the network.
Result<std::string> check_updates(ManagedState& managed);
// Checks afresh, installs, relaunches and asks the host to quit with status 0: "Updated to {}", or
// "Already up to date" when nothing is newer.
Result<std::string> install_update(ManagedState& managed);

}  // namespace kinora
