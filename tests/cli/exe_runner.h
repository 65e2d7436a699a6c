#pragma once

#include <string>
#include <vector>

namespace kinora::test {

struct ExeResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built executable with the arguments in `cwd`, capturing both streams.
ExeResult run_exe(const std::vector<std::string>& args, const std::string& cwd = ".");

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// A fresh empty directory under the build tree for one test.
std::string fresh_dir(const std::string& name);

}  // namespace kinora::test
