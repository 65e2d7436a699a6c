#pragma once

#include <string>
#include <vector>

namespace kinora {

// One entry of a file dialog's type list, e.g. {"Kinora Physics Preset", {"kinx"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

}  // namespace kinora
