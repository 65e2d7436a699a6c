/*
 * Starts a program as a child process with a filtered copy of this environment and its standard
 * streams on /dev/null. A detached thread then waits for the child, so that it does not remain a
 * zombie while this process lives. Success means that the program was started, not that it kept
 * running.
 */
#include "updater/relaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace kinora {
namespace {

// Set by an AppImage runtime; a relaunched program must find its own.
bool dropped_variable(std::string_view entry) {
    static constexpr std::string_view kDropped[] = {"APPIMAGE", "APPDIR", "ARGV0", "OWD", "LD_LIBRARY_PATH"};
    // The whole name must match: APPDIR=/x is dropped, APPDIR_OLD=/x stays.
    const std::string_view name = entry.substr(0, entry.find('='));
    for (std::string_view d : kDropped) {
        if (name == d) return true;
    }
    return false;
}

void reap_relaunched_child(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; the exit status is not used.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Status relaunch_program(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!dropped_variable(*e)) env.push_back(*e);
    }
    env.push_back(nullptr);
    std::string program = path;
    // The argument array needs writable pointers, hence the copies. The pointers lead into these
    // strings, which must stay unchanged until the spawn returns.
    std::vector<std::string> arg_copies = args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : arg_copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t child = 0;
    const int err = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return make_error("Failed to relaunch " + path + ": " + std::strerror(err));
    try {
        std::thread(reap_relaunched_child, child).detach();
    } catch (const std::system_error&) {
        // No waiter: the child still runs; it is reaped when this process ends.
    }
    return ok_status();
}

}  // namespace kinora
