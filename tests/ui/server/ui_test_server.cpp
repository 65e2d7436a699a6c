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
    httplib::Server server;
    // Small answers on a kept-alive connection would otherwise wait for delayed acknowledgements.
    server.set_tcp_nodelay(true);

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
        if (name == "index.html") {
            // The bridge must exist before the page's modules run.
            auto at = text->find("<script type=\"module\"");
            if (at != std::string::npos) text->insert(at, "<script src=\"test-bridge.js\"></script>\n");
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(*text, content_type(name));
    });

    server.Post(R"(/invoke/([a-z_]+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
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
        std::string body;
        if (failure)
            body = nlohmann::json{{"ok", false}, {"error", *failure}}.dump();
        else if (auto fixed = offline_answer(name))
            body = R"({"ok":true,"value":)" + *fixed + "}";
        else
            body =
                envelope(kinora::dispatch_studio_command(*state, name, req.body.empty() ? "{}" : req.body));
        res.set_content(body, "application/json");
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
