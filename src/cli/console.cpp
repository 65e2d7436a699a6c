#include "cli/console.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "exports/text_format.h"
#include "scene_file/atomic_write.h"

namespace kinora {

// Labels and paths from a scene file or the command line must not drive the terminal.
void print_stdout(std::string_view text) {
    const Status st = write_all_fd(STDOUT_FILENO, terminal_text(text));
    if (st) return;
    (void)write_all_fd(STDERR_FILENO, "error: failed printing to stdout: " + st.error() + "\n");
    std::_Exit(1);
}

// Nothing is left to tell anyone when standard error itself fails.
void print_stderr(std::string_view text) { (void)write_all_fd(STDERR_FILENO, terminal_text(text)); }

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kinora
