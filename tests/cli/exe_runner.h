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
// The same with standard output a pipe whose reading end is already closed.
ExeResult run_exe_closed_stdout(const std::vector<std::string>& args);

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// A fresh empty directory under the build tree for one test.
std::string fresh_dir(const std::string& name);

}  // namespace kinora::test
