#include "support/release_server.h"

#include <elf.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kinora::test {
namespace {

// Turns a failed set-up step into an exception, so that nothing goes on with a null key or an
// unsigned certificate.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// `param` is the curve name that "EC" needs; Ed25519 takes no parameter, so it is left null. The
// caller owns the key.
EVP_PKEY* new_key(const char* type, const char* param = nullptr) {
    EVP_PKEY* key =
        param ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, param) : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
    require(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is still ours to free; -1 appends it after
    // those already there.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed: its own name becomes the issuer name and its
// own key signs it. The caller owns the result.
X509* new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    // Shared by all servers in the process, so no two certificates made here have the same serial
    // number.
    static std::atomic<long> serial{1};
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from an hour ago until a day from now, so a small clock difference does not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                               -1, -1, 0);
    // The subject has to be filled in before this, because a self-signed certificate copies it as
    // issuer.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (ca) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
        // Clients connect by address, and that is matched against an IP entry here, not against a
        // DNS name.
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last because the signature covers everything set above; a later change to the
    // certificate would invalidate it.
    require(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "certificate signing");
    return cert;
}

std::string base64(const unsigned char* data, size_t n) {
    // Four characters for every started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 32 bytes need 44 + 1. The resize below drops the NUL.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

}  // namespace

// The mutex guards `routes`, `last_headers` and `hits`, which the server thread and the tests both
// use. The other members are set by the constructor and need no lock afterwards.
struct ReleaseServer::Impl {
    EVP_PKEY* ca_key = nullptr;
    X509* ca_cert = nullptr;
    EVP_PKEY* server_key = nullptr;
    X509* server_cert = nullptr;
    EVP_PKEY* signing_key = nullptr;
    std::string ca_path;
    std::string public_key;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::map<std::string, Route> routes;
    std::map<std::string, std::map<std::string, std::string>> last_headers;
    std::map<std::string, int> hits;

    // The OpenSSL free functions accept null, so this also cleans up when the constructor throws
    // halfway through.
    ~Impl() {
        X509_free(server_cert);
        X509_free(ca_cert);
        EVP_PKEY_free(server_key);
        EVP_PKEY_free(ca_key);
        EVP_PKEY_free(signing_key);
    }
};

ReleaseServer::ReleaseServer() : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.ca_key = new_key("EC", "P-256");
    m.ca_cert = new_cert(m.ca_key, "Kinora Test CA", nullptr, nullptr, true);
    m.server_key = new_key("EC", "P-256");
    m.server_cert = new_cert(m.server_key, "127.0.0.1", m.ca_cert, m.ca_key, false);
    m.signing_key = new_key("ED25519");
    unsigned char raw[32];
    size_t raw_len = sizeof raw;
    require(EVP_PKEY_get_raw_public_key(m.signing_key, raw, &raw_len) == 1 && raw_len == 32, "raw key");
    m.public_key = base64(raw, raw_len);

    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, the counter several servers
    // within one program.
    const std::string dir = fresh_dir("pki_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    m.ca_path = dir + "/ca.pem";
    BIO* bio = BIO_new_file(m.ca_path.c_str(), "w");
    require(bio && PEM_write_bio_X509(bio, m.ca_cert) == 1, "CA file");
    BIO_free(bio);

    m.server = std::make_unique<httplib::SSLServer>(m.server_cert, m.server_key);
    require(m.server->is_valid(), "server context");
    // One catch-all handler looks the path up on each request, so tests can add or replace routes
    // while the server runs. It reaches the state through `this`, so the object must stay where it
    // is.
    m.server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Route handler;
        {
            std::lock_guard lock(impl_->mutex);
            // Counted before the lookup, so requests for unregistered paths, answered with 404,
            // count too.
            impl_->hits[req.path] += 1;
            auto& seen = impl_->last_headers[req.path];
            // Only the latest request to a path is kept; if it repeats a header under the same
            // spelling, the last value wins.
            seen.clear();
            for (const auto& [k, v] : req.headers) seen[k] = v;
            // The handler is copied out and called after the lock is released, so it may itself
            // call route() or hits() without deadlock.
            if (auto it = impl_->routes.find(req.path); it != impl_->routes.end()) handler = it->second;
        }
        if (!handler) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        handler(req, res);
    });
    // Binding happens on this thread, so the port is known before base_url() can be asked for it;
    // the kernel picks a free one.
    m.port = m.server->bind_to_any_port("127.0.0.1");
    require(m.port > 0, "bind");
    // The constructor then waits until the server reports that it runs, so neither a test's first
    // request nor an early destruction overtakes the start.
    m.thread = std::thread([this] { impl_->server->listen_after_bind(); });
    while (!m.server->is_running()) std::this_thread::yield();
}

// stop() makes the listening call return and join() waits for it. Both must happen before impl_
// goes, as the thread uses it and destroying an unjoined std::thread ends the program.
ReleaseServer::~ReleaseServer() {
    impl_->server->stop();
    impl_->thread.join();
}

std::string ReleaseServer::base_url() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

void ReleaseServer::route(const std::string& path, Route handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(handler);
}

// Registers two routes: the bytes at `path` and their signature at `path` + ".sig". The signature
// is computed now, not per request; a test that wants a different one can replace the second route
// afterwards.
void ReleaseServer::publish(const std::string& path, const std::string& bytes, bool with_length,
                            const std::string& tag) {
    route(path, [bytes, with_length](const httplib::Request&, httplib::Response& res) {
        if (with_length) {
            res.set_content(bytes, "application/octet-stream");
            return;
        }
        // Chunked transfer carries no Content-Length, so the client cannot learn the size in
        // advance. 25000 bytes go out as 10000, 10000 and 5000.
        res.set_chunked_content_provider(
            "application/octet-stream", [bytes](size_t, httplib::DataSink& sink) {
                for (size_t at = 0; at < bytes.size(); at += 10000)
                    sink.write(bytes.data() + at, std::min<size_t>(10000, bytes.size() - at));
                sink.done();
                return true;
            });
    });
    // The asset name is what follows the last slash. Without a slash, rfind gives npos, npos + 1
    // wraps to 0, and the whole path is the name.
    const std::string signature = sign_release(tag, path.substr(path.rfind('/') + 1), bytes) + "\n";
    route(path + ".sig", [signature](const httplib::Request&, httplib::Response& res) {
        res.set_content(signature, "text/plain");
    });
}

void ReleaseServer::json(const std::string& path, const std::string& text) {
    route(path, [text](const httplib::Request&, httplib::Response& res) {
        res.set_content(text, "application/json");
    });
}

void ReleaseServer::redirect(const std::string& path, const std::string& location, int status) {
    route(path, [location, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
    });
}

// Replaces whatever was registered for the path, but leaves a published ".sig" route in place.
void ReleaseServer::not_found(const std::string& path) {
    route(path, [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
}

// Header names are case-insensitive but the map is not, hence the scan. An empty result can mean
// no request, no such header or an empty value; hits() tells the first apart.
std::string ReleaseServer::last_header(const std::string& path, const std::string& name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->last_headers.find(path);
    if (it == impl_->last_headers.end()) return {};
    for (const auto& [k, v] : it->second) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return {};
}

int ReleaseServer::hits(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->hits.find(path);
    return it == impl_->hits.end() ? 0 : it->second;
}

UpdateSettings ReleaseServer::settings() const {
    UpdateSettings s = default_update_settings();
    // Both addresses lead to this one server, so API and web paths share a single route table.
    s.api_base_url = base_url();
    s.web_base_url = base_url();
    s.ca_bundle = impl_->ca_path;
    s.public_key = impl_->public_key;
    // Nothing here waits for a time-out; a stuck test server still fails in seconds, not minutes.
    s.check_read_timeout_s = 10;
    s.download_read_timeout_s = 10;
    return s;
}

std::string ReleaseServer::sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t sig_len = sizeof sig;
    // Ed25519 does its own hashing, so the digest argument must be null and the message is signed
    // in one call. The 64 signature bytes become 88 base64 characters.
    require(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->signing_key) == 1 &&
                EVP_DigestSign(ctx, sig, &sig_len, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size()) == 1,
            "signing");
    EVP_MD_CTX_free(ctx);
    return base64(sig, sig_len);
}

// Signs a short text naming product, tag, asset, size and SHA-256, not the bytes themselves, so a
// signature fits only that asset of that release. Labels, order and line ends are part of the
// signed message and must match what the verifier rebuilds.
std::string ReleaseServer::sign_release(const std::string& tag, const std::string& asset_name,
                                        std::string_view bytes, const std::string& product) const {
    unsigned char digest[32];
    require(SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest) != nullptr,
            "digest");
    char hex[65];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands at
    // index 64, hence 65 bytes.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return sign("product: " + product + "\ntag: " + tag + "\nasset: " + asset_name +
                "\nsize: " + std::to_string(bytes.size()) + "\nsha256: " + hex + "\n");
}

const std::string& ReleaseServer::ca_file() const { return impl_->ca_path; }
const std::string& ReleaseServer::public_key() const { return impl_->public_key; }

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind lets the kernel choose one, and getsockname reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound but never listening: connections to it are refused
    return ntohs(addr.sin_port);
}

// Deletes whatever an earlier run or caller left under the same name, so names must differ between
// tests that run at the same time.
std::string fresh_dir(const std::string& name) {
    const std::string dir = std::string(KINORA_BINARY_DIR) + "/test_tmp/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Returns an empty string when the file cannot be opened.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes, unsigned mode) {
    {
        // The inner block closes the stream before the mode is set; Linux refuses to execute a
        // file still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(path.c_str(), mode);
}

// Polls every 10 ms, about 5 seconds in all plus the time `done` takes, with one last check after
// the final sleep.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        ::usleep(10000);
    }
    return done();
}

// The same size and `fill` give the same bytes, so results are repeatable. `fill` is a seed, not a
// repeated byte; seeds 0 and 1 give the same sequence, because this generator replaces 0 by 1.
std::string fake_elf(size_t size, char fill) {
    // Pseudo-random bytes, so that a compressed archive of them stays about as large.
    std::minstd_rand random(static_cast<unsigned char>(fill));
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    // The header of a 64-bit little-endian x86-64 program, as far as the bytes go.
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    // A size below the 64-byte header gets only its first part: size 10 copies 10 bytes, size 0
    // none.
    std::memcpy(bytes.data(), &header, std::min(size, sizeof header));
    return bytes;
}

// Runs the program to its end with output going to files, not pipes, so a child that writes a lot
// cannot block on a full pipe while this waits.
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& set_env,
                          const std::vector<std::string>& unset_env) {
    static std::atomic<int> counter{0};
    const std::string base = std::string(KINORA_BINARY_DIR) + "/test_io_" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter++);
    const std::string out_path = base + ".out", err_path = base + ".err";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset_env) drop = drop || u == name;
        // Inherited entries about to be set are dropped too, so the child never sees a name twice:
        // HOME=/a with HOME=/b in `set_env` leaves only HOME=/b. A name in both lists ends up set.
        for (const std::string& s : set_env) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set_env.begin(), set_env.end());
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, which must not change until the spawn; the
    // same holds for `all` and `argv`.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input gets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProgramResult r;
    const int err = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The program did not start, so the result keeps its initial values.
    if (err != 0) return r;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // Death by a signal is reported as a shell does: exit code 3 gives 3, SIGKILL (9) gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

}  // namespace kinora::test
