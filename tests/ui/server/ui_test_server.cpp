// Test-only web server for the studio page's browser tests: serves ui/ and answers the page's commands
// through the real studio dispatcher. The shipped program never contains it.
//
//   ui_test_server --ui DIR --bridge FILE [--port N]
//
// Prints "listening on PORT" once ready. Endpoints besides the page's files:
//   POST /invoke/<command>      body: the argument object; answers {"ok":true,"value":…} or
//   {"ok":false,"error":…} POST /test/reset            a fresh studio state (default scene, paused, Liquid
//   Ochre) POST /test/fail/<command>   the next call of that command fails with the body text POST
//   /test/next-path        the next file dialog answers the body text (empty body: cancelled)
#include <httplib.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "studio/dispatch.h"
#include "studio/host.h"
#include "studio/state.h"

namespace {

using kinora::FileFilter;
using kinora::ManagedState;

// File dialogs answered from a queue the test fills; no queued answer means the user cancelled.
class QueuedDialogs : public kinora::StudioHost {
public:
    void push(std::optional<std::string> path) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(std::move(path));
    }
    std::optional<std::string> pick_open_file(const std::string&, const std::vector<FileFilter>&) override {
        return pop();
    }
    std::optional<std::string> pick_save_file(const std::string&, const std::vector<FileFilter>&,
                                              const std::string&) override {
        return pop();
    }
    void quit(int) override {}

private:
    std::optional<std::string> pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answers_.empty()) return std::nullopt;
        auto a = std::move(answers_.front());
        answers_.pop_front();
        return a;
    }
    std::mutex mutex_;
    std::deque<std::optional<std::string>> answers_;
};

struct Studio {
    std::mutex mutex;
    std::shared_ptr<ManagedState> state;
    std::shared_ptr<QueuedDialogs> dialogs;
    std::map<std::string, std::string> failures;

    void reset() {
        auto fresh = std::shared_ptr<ManagedState>(
            kinora::new_studio_state(std::nullopt, false, kinora::StudioTheme::LiquidOchre));
        auto host = std::make_shared<QueuedDialogs>();
        kinora::set_studio_host(*fresh, host);
        std::lock_guard<std::mutex> lock(mutex);
        state = std::move(fresh);
        dialogs = std::move(host);
        failures.clear();
    }
};

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const char* content_type(const std::string& path) {
    auto ends = [&](const char* ext) {
        std::string e(ext);
        return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

// The release service is never reached from tests: the update commands get fixed local answers.
std::optional<std::string> offline_answer(const std::string& name) {
    if (name == "check_updates_cmd") return R"({"available":null})";
    if (name == "install_update_cmd") return R"("Already up to date")";
    return std::nullopt;
}

std::string envelope(const kinora::Result<std::string>& r) {
    if (r.ok()) return R"({"ok":true,"value":)" + r.value() + "}";
    return nlohmann::json{{"ok", false}, {"error", r.error()}}.dump();
}

// One command as the page's bridge calls it: an injected failure, a fixed offline answer or the real
// dispatcher, wrapped in the envelope the bridge unpacks.
std::string answer(Studio& studio, const std::string& name, const std::string& args) {
    std::shared_ptr<ManagedState> state;
    std::optional<std::string> failure;
    {
        std::lock_guard<std::mutex> lock(studio.mutex);
        state = studio.state;
        auto it = studio.failures.find(name);
        if (it != studio.failures.end()) {
            failure = it->second;
            studio.failures.erase(it);
        }
    }
    if (failure) return nlohmann::json{{"ok", false}, {"error", *failure}}.dump();
    if (auto fixed = offline_answer(name)) return R"({"ok":true,"value":)" + *fixed + "}";
    return envelope(kinora::dispatch_studio_command(*state, name, args.empty() ? "{}" : args));
}

// The page's per-frame commands travel over one kept-open WebSocket: in a browser on a busy machine a
// fetch took 10 to 20 ms per round trip, a WebSocket message about 1 ms, and the frame loop waits for
// every answer. cpp-httplib has no WebSocket server, so this small one is written here: unfragmented
// or continued text frames from one local page, no extensions; OpenSSL gives the handshake's SHA-1.
class FrameSocket {
public:
    explicit FrameSocket(Studio& studio) : studio_(studio) {}

    int listen_loopback() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return -1;
        std::thread([this] { accept_loop(); }).detach();
        return ntohs(addr.sin_port);
    }

private:
    void accept_loop() {
        for (;;) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([this, client] {
                serve(client);
                ::close(client);
            }).detach();
        }
    }

    static bool read_exact(int fd, void* buf, size_t n) {
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    static bool write_all(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    static bool send_frame(int fd, unsigned opcode, const std::string& payload) {
        std::string frame(1, static_cast<char>(0x80 | opcode));
        const uint64_t n = payload.size();
        if (n < 126) {
            frame += static_cast<char>(n);
        } else if (n < 65536) {
            frame += static_cast<char>(126);
            for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        } else {
            frame += static_cast<char>(127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        }
        return write_all(fd, frame + payload);
    }

    static std::optional<std::string> accept_key(const std::string& request) {
        static const std::string kName = "sec-websocket-key:";
        std::string lower = request;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find(kName);
        if (at == std::string::npos) return std::nullopt;
        size_t begin = at + kName.size();
        const size_t end = request.find("\r\n", begin);
        while (begin < end && request[begin] == ' ') ++begin;
        const std::string key = request.substr(begin, end - begin) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
        unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
        EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
        return std::string(reinterpret_cast<char*>(text));
    }

    void serve(int fd) {
        std::string request;
        char c;
        while (request.size() < 16384 && request.find("\r\n\r\n") == std::string::npos) {
            if (!read_exact(fd, &c, 1)) return;
            request += c;
        }
        auto key = accept_key(request);
        if (!key) return;
        if (!write_all(fd,
                       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " +
                           *key + "\r\n\r\n"))
            return;
        std::string message;
        for (;;) {
            unsigned char head[2];
            if (!read_exact(fd, head, 2)) return;
            const unsigned opcode = head[0] & 0x0f;
            uint64_t n = head[1] & 0x7f;
            if (n >= 126) {
                unsigned char ext[8];
                const size_t bytes = n == 126 ? 2 : 8;
                if (!read_exact(fd, ext, bytes)) return;
                n = 0;
                for (size_t i = 0; i < bytes; ++i) n = (n << 8) | ext[i];
            }
            if (n > (64u << 20)) return;
            unsigned char mask[4] = {0, 0, 0, 0};
            if ((head[1] & 0x80) && !read_exact(fd, mask, 4)) return;
            std::string payload(n, '\0');
            if (n > 0 && !read_exact(fd, payload.data(), n)) return;
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            if (opcode == 0x8) {
                send_frame(fd, 0x8, "");
                return;
            }
            if (opcode == 0x9) {
                if (!send_frame(fd, 0xA, payload)) return;
                continue;
            }
            if (opcode != 0x1 && opcode != 0x0) continue;
            message += payload;
            if (!(head[0] & 0x80)) continue;
            if (!send_frame(fd, 0x1, reply(message))) return;
            message.clear();
        }
    }

    std::string reply(const std::string& message) {
        auto call = nlohmann::json::parse(message, nullptr, false);
        if (call.is_discarded() || !call.is_object() || !call.contains("id") || !call.contains("cmd"))
            return R"({"id":null,"reply":{"ok":false,"error":"malformed frame message"}})";
        const std::string args = call.contains("args") ? call["args"].dump() : "{}";
        return R"({"id":)" + call["id"].dump() + R"(,"reply":)" +
               answer(studio_, call["cmd"].get<std::string>(), args) + "}";
    }

    Studio& studio_;
    int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    std::string ui_dir;
    std::string bridge_path;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--ui")
            ui_dir = argv[i + 1];
        else if (key == "--bridge")
            bridge_path = argv[i + 1];
        else if (key == "--port")
            port = std::atoi(argv[i + 1]);
    }
    if (ui_dir.empty() || bridge_path.empty()) {
        std::fprintf(stderr, "usage: ui_test_server --ui DIR --bridge FILE [--port N]\n");
        return 2;
    }

    Studio studio;
    studio.reset();
    FrameSocket frames(studio);
    const int frame_port = frames.listen_loopback();
    if (frame_port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1 for the frame socket\n");
        return 1;
    }
    httplib::Server server;
    // Small answers on a kept-alive connection would otherwise wait for delayed acknowledgements.
    server.set_tcp_nodelay(true);
    // The page's other commands reuse their connections instead of opening one every few requests.
    server.set_keep_alive_max_count(100000);

    server.Get(R"(/([A-Za-z0-9_.-]*))", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        if (name.empty()) name = "index.html";
        if (name == "favicon.ico") {
            res.status = 204;  // a page without an icon link asks for one
            return;
        }
        bool bridge = name == "test-bridge.js";
        auto text = read_file(bridge ? bridge_path : ui_dir + "/" + name);
        if (!text) {
            res.status = 404;
            return;
        }
        if (bridge)
            text->insert(
                0, "window.__KINORA_TEST_WS__ = \"ws://127.0.0.1:" + std::to_string(frame_port) + "/\";\n");
        if (name == "index.html") {
            // The bridge must exist before the page's modules run.
            auto at = text->find("<script type=\"module\"");
            if (at != std::string::npos) text->insert(at, "<script src=\"test-bridge.js\"></script>\n");
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(*text, content_type(name));
    });

    server.Post(R"(/invoke/([a-z_]+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(answer(studio, req.matches[1], req.body), "application/json");
    });

    server.Post("/test/reset", [&](const httplib::Request&, httplib::Response& res) {
        studio.reset();
        res.set_content("{}", "application/json");
    });
    server.Post(R"(/test/fail/([a-z_]+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(studio.mutex);
        studio.failures[req.matches[1]] = req.body;
        res.set_content("{}", "application/json");
    });
    server.Post("/test/next-path", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(studio.mutex);
        studio.dialogs->push(req.body.empty() ? std::nullopt : std::optional<std::string>(req.body));
        res.set_content("{}", "application/json");
    });

    int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                         : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening on %d\n", bound);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
