/*
 * Finds out in advance whether bubblewrap can build a sandbox by running it once on a trivial
 * command. check_web_sandbox first rules out the cheap causes, a tool that is not on the PATH or
 * user namespaces limited to zero, and then starts a process through try_bwrap. That child's
 * stderr comes back through a pipe, and its first line becomes the reason when the run fails. The
 * call blocks until the child ends or the timeout passes.
 */
#include "webview/sandbox.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>

extern char** environ;

namespace kinora::webview {

static std::string found_in_path(const char* program) {
    gchar* path = g_find_program_in_path(program);
    std::string found = path ? path : "";
    g_free(path);
    return found;
}

// The first line the tool wrote, trimmed, as the reason it gives.
static std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// Runs `bwrap ... true` and says whether it ended with status 0; `why` gets its complaint otherwise.
static bool try_bwrap(const std::string& bwrap, int timeout_ms, std::string& why) {
    // The -try binds skip a source that does not exist, while a missing /usr fails the run. The
    // final "true" is the command, looked up inside the new mounts.
    std::vector<std::string> args{bwrap,
                                  "--die-with-parent",
                                  "--unshare-user-try",
                                  "--unshare-pid",
                                  "--unshare-ipc",
                                  "--unshare-uts",
                                  "--unshare-cgroup-try",
                                  "--ro-bind",
                                  "/usr",
                                  "/usr",
                                  "--ro-bind-try",
                                  "/lib",
                                  "/lib",
                                  "--ro-bind-try",
                                  "/lib64",
                                  "/lib64",
                                  "--ro-bind-try",
                                  "/bin",
                                  "/bin",
                                  "--proc",
                                  "/proc",
                                  "--dev",
                                  "/dev",
                                  "--tmpfs",
                                  "/tmp",
                                  "true"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as descriptor
    // 2 loses the flag and stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        why = "cannot make a pipe for the sandbox check";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, bwrap.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end, or the pipe would never report end of file.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        why = "cannot run " + bwrap;
        return false;
    }

    std::string output;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ended) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        // Waits at most 10 ms per round, so the exit of a silent child and the deadline are still
        // noticed.
        if (poll(&fd, 1, 10) > 0) {
            char buffer[512];
            const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
            // Reading goes on past the limit and drops the data, so a talkative child does not
            // block on a full pipe. The limit is tested before the append: at 4000 bytes a read of
            // 512 still goes in and makes 4512.
            if (n > 0 && output.size() < 4096) output.append(buffer, static_cast<size_t>(n));
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child so that no zombie stays behind.
            waitpid(pid, &status, 0);
            close(pipe_fds[0]);
            why = "bwrap did not finish within " + std::to_string(timeout_ms) + " ms";
            return false;
        }
    }
    // What it wrote just before it ended.
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    char buffer[512];
    ssize_t n;
    // An empty pipe now ends the loop with -1 at once, even if a descendant still holds stderr
    // open.
    while (output.size() < 4096 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    why = first_line(output);
    if (why.empty())
        why = WIFEXITED(status) ? "bwrap exited with status " + std::to_string(WEXITSTATUS(status))
                                : "bwrap ended by signal " + std::to_string(WTERMSIG(status));
    return false;
}

SandboxCheck check_web_sandbox(int timeout_ms) {
    const std::string bwrap = found_in_path("bwrap");
    if (bwrap.empty()) return {false, "bubblewrap (bwrap) is not installed"};
    if (found_in_path("xdg-dbus-proxy").empty()) return {false, "xdg-dbus-proxy is not installed"};
    std::ifstream limit("/proc/sys/user/max_user_namespaces");
    long count = 0;
    // Only a number that was read and is zero or less counts; where the file is missing the
    // extraction fails and the bwrap run decides.
    if ((limit >> count) && count <= 0) return {false, "user namespaces are disabled"};
    std::string why;
    if (!try_bwrap(bwrap, timeout_ms, why)) return {false, why};
    return {true, ""};
}

}  // namespace kinora::webview
