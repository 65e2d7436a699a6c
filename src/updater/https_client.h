#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinora {

struct HttpsClientConfig {
    std::string user_agent;
    long connect_timeout_ms = 10000;
    long read_timeout_s = 15;  // the longest wait for data
    long max_redirects = 5;    // 0: a redirect reply is returned as it came
    std::string ca_bundle;     // empty: the system's store
};

struct HttpsReply {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // of the last reply only
    // The value of the first header with that name, compared without letter case; empty when absent.
    std::string header(std::string_view name) const;
    const std::string* find_header(std::string_view name) const;  // nullptr when absent
};

// Receives each piece of the body as it arrives (at most 32 KiB). Returning false stops the transfer;
// the sink keeps its own reason.
using HttpsBodySink = std::function<bool(const HttpsReply& reply, std::string_view piece)>;

struct HttpsResult {
    bool ok = false;
    std::string error;          // the client's text when not ok
    bool body_started = false;  // a failure after the first body piece is a broken read
    bool stopped_by_sink = false;
    HttpsReply reply;
};

inline constexpr size_t kHttpsPieceBytes = 32768;

// A GET over HTTPS only (redirects included), certificates verified, no proxy. A status of 400 or above
// is a failure.
HttpsResult https_get(const HttpsClientConfig& config, const std::string& url,
                      const std::vector<std::string>& extra_headers, const HttpsBodySink& sink);

// Frees this thread's TLS library state at once rather than at thread exit: a worker calls it before its
// last message, since the caller may end the process as soon as that message arrives.
void end_https_use_on_this_thread();

}  // namespace kinora
