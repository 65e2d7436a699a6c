/*
 * Runs one blocking HTTPS GET through libcurl and streams the body to the caller's sink. https_get
 * loads the library, initialises it, sets the options and performs the transfer; meanwhile libcurl
 * calls on_header and on_body on the same thread, both working on one Transfer held on the stack.
 * Its flags and reply are handed to the result whether or not the transfer succeeded, so a caller
 * can still see the status and headers after a failure.
 */
#include "updater/https_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "lazy_link/libraries.h"
#include "model/text.h"

namespace kinora {

// The pointer leads into `headers`, so it lasts only as long as the reply and its list stay
// unchanged.
const std::string* HttpsReply::find_header(std::string_view name) const {
    const std::string wanted = ascii_lower(name);
    for (const auto& [key, value] : headers) {
        if (ascii_lower(key) == wanted) return &value;
    }
    return nullptr;
}

std::string HttpsReply::header(std::string_view name) const {
    const std::string* value = find_header(name);
    return value ? *value : std::string();
}

namespace {

struct Transfer {
    // Borrowed from the caller of https_get, which blocks until the last callback has run.
    const HttpsBodySink* sink = nullptr;
    HttpsReply reply;
    bool body_started = false;
    bool stopped_by_sink = false;
};

std::string_view trim_header_space(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// libcurl passes one complete header line per call, without a terminating null. Returning anything
// but the full byte count would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        t->reply.headers.clear();  // a new reply in a redirect chain
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Only the first colon splits the line, so "Date: 10:20:30" keeps "10:20:30" as its value.
        // The blank line that ends the headers has no colon and adds nothing.
        t->reply.headers.emplace_back(std::string(trim_header_space(line.substr(0, colon))),
                                      std::string(trim_header_space(line.substr(colon + 1))));
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Set before the sink runs, so a transfer refused at its very first piece still counts as
    // started.
    t->body_started = true;
    const size_t n = size * count;
    // Zero equals the byte count here, so libcurl carries on and the sink is not called for an
    // empty piece.
    if (n == 0) return 0;
    if (!(*t->sink)(t->reply, std::string_view(data, n))) {
        // The return value below makes the transfer fail with a write error; this flag lets the
        // caller tell a deliberate stop from a real failure.
        t->stopped_by_sink = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Worker threads may arrive here together, and global initialisation must happen once, before any
// handle is created.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpsResult https_get(const HttpsClientConfig& config, const std::string& url,
                      const std::vector<std::string>& extra_headers, const HttpsBodySink& sink) {
    HttpsResult result;
    if (Status loaded = load_lazy_library(lazy::curl, "the updater"); !loaded) {
        result.error = loaded.error();
        return result;
    }
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = "cannot start the HTTPS client";
        return result;
    }
    curl_slist* header_list = nullptr;
    for (const std::string& h : extra_headers) header_list = curl_slist_append(header_list, h.c_str());
    // libcurl copies each string but not the list set through CURLOPT_HTTPHEADER, so this owner
    // must stay alive until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_owner(header_list,
                                                                              curl_slist_free_all);

    Transfer transfer;
    transfer.sink = &sink;
    // Starts empty so that the failure branch can tell whether libcurl wrote a detailed message or
    // only the general text for the code is available.
    char error_text[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
    // HTTPS only, also after a redirect: a release must never arrive over plain HTTP.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // an empty proxy: the proxy variables are not read
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the requested host; the option above only
    // checks its chain.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_bundle.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, config.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, config.connect_timeout_ms);
    // No byte for read_timeout_s seconds ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, config.read_timeout_s);
    // For a limit of 0, following is switched off altogether. Following with a limit of 0 would
    // instead fail at the first redirect.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, config.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, config.max_redirects);
    // A status of 400 or above fails the transfer without passing the error page to the sink as if
    // it were the body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpsPieceBytes));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(c);
    // The status is filled in only now, so during the transfer the sink sees 0 there. It is read
    // before the error test so that a failed request, such as a 404, reports it too.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    result.body_started = transfer.body_started;
    result.stopped_by_sink = transfer.stopped_by_sink;
    result.reply = std::move(transfer.reply);
    if (code != CURLE_OK) {
        result.error = error_text[0] != 0 ? error_text : curl_easy_strerror(code);
        return result;
    }
    result.ok = true;
    return result;
}

void end_https_use_on_this_thread() {
    // A thread that never reached the network has no state to free, and must not load the library for it.
    if (lazy_library_loaded(lazy::crypto)) OPENSSL_thread_stop();
}

}  // namespace kinora
