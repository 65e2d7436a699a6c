#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/file_filter.h"

namespace kinora {

// What the window around the studio provides: native file choosers and the way out. Called from worker
// threads; each call blocks until the user answers. nullopt means cancelled.
class StudioHost {
public:
    virtual ~StudioHost() = default;
    virtual std::optional<std::string> pick_open_file(const std::string& title,
                                                      const std::vector<FileFilter>& filters) = 0;
    virtual std::optional<std::string> pick_save_file(const std::string& title,
                                                      const std::vector<FileFilter>& filters,
                                                      const std::string& default_name) = 0;
    virtual void quit(int exit_code) = 0;
};

}  // namespace kinora
