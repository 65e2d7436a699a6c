/*
 * Runs the server loop inside the test process on temporary files, so that tests can compare the
 * exact bytes it writes. The input is written in full and rewound first, so the loop meets end of
 * input and returns; only then is the output rewound and collected. Changes to the session stay
 * with the caller.
 */
#include "serve_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace kinora::test {

namespace {

// An unlinked temporary file: the loop reads and writes real descriptors as it does on a terminal or pipe.
int temp_fd() {
    // mkstemp() fills in the X characters in place, so this must be a writable array.
    char name[] = "/tmp/kinora_mcp_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    return fd;
}

}  // namespace

Served serve_bytes(McpSession& session, const std::string& input) {
    const int in = temp_fd();
    const int out = temp_fd();
    size_t done = 0;
    while (done < input.size()) {
        // write() may take fewer bytes than asked for.
        const ssize_t n = write(in, input.data() + done, input.size() - done);
        if (n <= 0) throw std::runtime_error("write failed");
        done += static_cast<size_t>(n);
    }
    lseek(in, 0, SEEK_SET);
    Served served;
    served.status = serve_fds(session, in, out);
    lseek(out, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) served.out.append(buf, static_cast<size_t>(n));
    close(in);
    close(out);
    return served;
}

std::string reply_to(McpSession& session, const std::string& line) {
    Served served = serve_bytes(session, line + "\n");
    if (!served.status) throw std::runtime_error(served.status.error());
    if (!served.out.empty() && served.out.back() == '\n') served.out.pop_back();
    return served.out;
}

}  // namespace kinora::test
