#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kinora {

static bool write_all(int fd, std::string_view text, int& err) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void print_stdout(std::string_view text) {
    int err = 0;
    if (write_all(STDOUT_FILENO, text, err)) return;
    const std::string msg = std::string("error: failed printing to stdout: ") + std::strerror(err) + "\n";
    write_all(STDERR_FILENO, msg, err);
    std::_Exit(1);
}

void print_stderr(std::string_view text) {
    int err = 0;
    write_all(STDERR_FILENO, text, err);
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kinora
