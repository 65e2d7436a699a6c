#pragma once

#include "updater/release_check.h"
#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora {

inline constexpr size_t kUpdateMinBytes = 4096;
inline constexpr size_t kSignatureMaxBytes = 4096;

// Downloads, verifies and installs the release asset, sending Progress messages; the outcome is what
// Finished carries.
Result<InstalledUpdate> download_and_install(UpdateSender& sender, const UpdateInfo& info,
                                             const UpdateSettings& settings);

// One download per process: the temporary file's name depends only on the process id. The starter
// claims the slot; the worker frees it just before its Finished message.
bool claim_download_slot();
void release_download_slot();

// The whole download: Progress messages, then one Finished.
void download_update_worker(UpdateSender sender, UpdateInfo info, const UpdateSettings& settings);

}  // namespace kinora
