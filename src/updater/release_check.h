#pragma once

#include <string>
#include <string_view>

#include "model/result.h"
#include "updater/github_release.h"
#include "updater/update_channel.h"
#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora {

using UpdateSender = Sender<UpdateMessage>;
using UpdateReceiver = Receiver<UpdateMessage>;

inline constexpr size_t kReleaseReplyMaxBytes = 10485760;

// Whether the program runs as an AppImage: APPIMAGE set, and this executable inside its mount (APPDIR).
bool running_as_appimage();

// The UpdateInfo of a REST reply, with the asset for linux/x86_64; "No {}/{} asset in release {}".
Result<UpdateInfo> update_info_from_release(const GithubRelease& release, bool appimage,
                                            const UpdateSettings& settings);

// The UpdateInfo named by the latest-release page's "Location" value; "No published release found yet".
Result<UpdateInfo> update_info_from_location(std::string_view location, bool appimage,
                                             const UpdateSettings& settings);

// Asks the release service and sends exactly one Available, UpToDate or Error.
void check_update_worker(UpdateSender sender, const UpdateSettings& settings);

}  // namespace kinora
