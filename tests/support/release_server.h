#pragma once

// A real HTTPS release service on 127.0.0.1 for the tests of the updater and of its callers: its own CA
// and server certificate and its own release signing key, all made here with OpenSSL.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "updater/update_settings.h"

namespace httplib {
struct Request;
struct Response;
class SSLServer;
}  // namespace httplib

namespace kinora::test {

using Route = std::function<void(const httplib::Request&, httplib::Response&)>;

class ReleaseServer {
public:
    ReleaseServer();
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    std::string base_url() const;  // "https://127.0.0.1:{port}"
    std::string url(const std::string& path) const { return base_url() + path; }

    // Answers GET on the exact path; a later route for the same path replaces the earlier one.
    void route(const std::string& path, Route handler);
    // The bytes with a Content-Length (or chunked, without one), and "<path>.sig": the release key's
    // signature of the statement for the release `tag` and the asset named by the path's last segment.
    void publish(const std::string& path, const std::string& bytes, bool with_length = true,
                 const std::string& tag = "v0.15.0");
    void json(const std::string& path, const std::string& text);
    void redirect(const std::string& path, const std::string& location, int status = 302);
    void not_found(const std::string& path);

    // The user agent and Accept header of the last request to the path; empty when none came.
    std::string last_header(const std::string& path, const std::string& name) const;
    int hits(const std::string& path) const;

    // Settings that point both hosts here and trust this server's CA and signing key.
    UpdateSettings settings() const;
    std::string sign(std::string_view bytes) const;  // base64 of the Ed25519 signature
    // The signature a release publishes beside an asset: over the statement of product, tag, asset name,
    // size and SHA-256, written here the way the release notes describe it.
    std::string sign_release(const std::string& tag, const std::string& asset_name, std::string_view bytes,
                             const std::string& product = "kinora-physics") const;
    const std::string& ca_file() const;
    const std::string& public_key() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A free loopback port with nothing listening on it.
int closed_port();

// A fresh empty directory under the build tree.
std::string fresh_dir(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);

// Polls until done() holds, for at most about five seconds; whether it did.
bool wait_for(const std::function<bool()>& done);

// Bytes that start with the ELF header of a 64-bit x86-64 program, `size` long; `fill` picks the rest.
std::string fake_elf(size_t size, char fill = 'x');

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program with extra environment entries ("NAME=value") and names to remove, capturing its output.
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& set_env = {},
                          const std::vector<std::string>& unset_env = {});

}  // namespace kinora::test
