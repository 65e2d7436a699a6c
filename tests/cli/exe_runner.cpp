/*
 * Runs the built program as a child process and returns its exit status and output. The child
 * sends its streams to temporary files and then becomes the program; the parent waits, reads the
 * files and deletes them. With files, the parent can wait first: a full pipe would block the
 * child.
 */
#include "exe_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kinora::test {

// A file that cannot be opened reads as empty text.
static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

static ExeResult run(const std::vector<std::string>& args, const std::string& cwd, bool closed_stdout) {
    static int counter = 0;
    // The process id separates test processes running side by side, the counter successive runs
    // within one.
    const std::string base = std::string(KINORA_BINARY_DIR) + "/test_cli_io_" + std::to_string(::getpid()) +
                             "_" + std::to_string(counter++);
    const std::string out_path = base + ".out", err_path = base + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) std::_Exit(126);
        std::FILE* o = std::freopen(out_path.c_str(), "w", stdout);
        std::FILE* e = std::freopen(err_path.c_str(), "w", stderr);
        if (!o || !e) std::_Exit(126);
        // An ignored signal stays ignored across exec, so the default is restored here.
        std::signal(SIGPIPE, SIG_DFL);  // as a shell would start it
        if (closed_stdout) {
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(126);
            ::close(fds[0]);
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[1]);
        }
        std::vector<char*> argv;
        std::string exe = KINORA_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        // Reached only if exec fails; _Exit skips the exit handlers inherited from the test
        // process.
        std::_Exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ExeResult r;
    // Death by signal is reported as a shell does: SIGPIPE, 13, gives 141.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

ExeResult run_exe(const std::vector<std::string>& args, const std::string& cwd) {
    return run(args, cwd, false);
}

ExeResult run_exe_closed_stdout(const std::vector<std::string>& args) { return run(args, ".", true); }

std::string read_file(const std::string& path) { return slurp(path); }

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// Tests that may run together need different names, since this deletes the existing folder.
std::string fresh_dir(const std::string& name) {
    const std::string dir = std::string(KINORA_BINARY_DIR) + "/test_cli_tmp/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace kinora::test
