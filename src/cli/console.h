#pragma once

#include <string_view>

namespace kinora {

// Writes all of the text to standard output, with every control character but the line feed shown as
// U+FFFD (terminal_text). A failed write (a closed pipe, a full disk) ends the process at once with
// "failed printing to stdout: {}" on standard error.
void print_stdout(std::string_view text);
void print_stderr(std::string_view text);

// Ignore SIGPIPE so that writing to a closed pipe fails as an error instead of killing the process.
void ignore_broken_pipe();

}  // namespace kinora
