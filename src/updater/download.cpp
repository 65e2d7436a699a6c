#include "updater/download.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>

#include "updater/elf_check.h"
#include "updater/https_client.h"
#include "updater/install_file.h"
#include "updater/signature.h"
#include "updater/tar_extract.h"
#include "updater/versions.h"

namespace kinora {
namespace {

constexpr size_t kReserveCapBytes = 33554432;

HttpsClientConfig download_client(const UpdateSettings& settings) {
    HttpsClientConfig c;
    c.user_agent = kUpdateUserAgent;
    c.connect_timeout_ms = settings.connect_timeout_ms;
    c.read_timeout_s = settings.download_read_timeout_s;
    c.max_redirects = 5;
    c.ca_bundle = settings.ca_bundle;
    return c;
}

// An unsigned decimal number that fits in 64 bits, a leading "+" allowed.
bool parse_content_length(std::string_view text, uint64_t& out) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

const char* const kTooLarge = "Update payload is too large";
const char* const kSizeMismatch = "Downloaded update size does not match the release";

// Room for `needed` bytes, doubling as it goes but never past the cap: the string's own growth would
// double beyond it, to twice the largest payload we accept.
void make_room(std::string& buffer, uint64_t needed, uint64_t cap) {
    if (needed <= buffer.capacity()) return;
    std::string bigger;
    bigger.reserve(
        static_cast<size_t>(std::max<uint64_t>(needed, std::min<uint64_t>(buffer.capacity() * 2, cap))));
    bigger.append(buffer);
    buffer.swap(bigger);
}

struct Payload {
    std::string bytes;
    bool started = false;
    const char* refusal = nullptr;  // why the body was not read to its end
    uint64_t total = 0;
};

Result<std::string> download_payload(UpdateSender& sender, const UpdateInfo& info,
                                     const UpdateSettings& settings) {
    const uint64_t cap = settings.max_payload_bytes;
    Payload p;
    const HttpsResult r = https_get(
        download_client(settings), info.download_url, {},
        [&](const HttpsReply& reply, std::string_view piece) {
            if (!p.started) {
                p.started = true;
                uint64_t length = 0;
                const bool has_length = parse_content_length(reply.header("Content-Length"), length);
                p.total = has_length ? length : info.size;
                if (p.total > cap) {
                    p.refusal = kTooLarge;
                    return false;
                }
                // A reply announcing more than the release published cannot pass.
                if (has_length && info.size != 0 && length > info.size) {
                    p.refusal = kSizeMismatch;
                    return false;
                }
                p.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(p.total, kReserveCapBytes)));
            }
            // Stop at the first byte that cannot pass, not after reading the rest.
            const uint64_t count = p.bytes.size() + piece.size();
            if (info.size != 0 && count > info.size) {
                p.refusal = kSizeMismatch;
                return false;
            }
            if (count > cap) {
                p.refusal = kTooLarge;
                return false;
            }
            make_room(p.bytes, count, cap);
            p.bytes.append(piece);
            sender.send(UpdateMessage{UpdateMessage::Progress{p.bytes.size(), p.total}});
            return true;
        });
    if (p.refusal) return make_error(p.refusal);
    if (!r.ok) return make_error((r.body_started ? "Download interrupted: " : "Download failed: ") + r.error);
    return std::move(p.bytes);
}

// Every asset is published with "<asset>.sig": the base64 of an Ed25519 signature over the release
// statement, which names the release and the asset and holds the asset's size and digest. The statement
// is rebuilt here from the release chosen and the bytes downloaded, so the signature of another release
// or asset does not pass.
Status check_signature(const std::string& payload, const UpdateInfo& info, const UpdateSettings& settings) {
    std::string signature;
    bool too_long = false;
    const HttpsResult r = https_get(download_client(settings), info.download_url + ".sig", {},
                                    [&](const HttpsReply&, std::string_view piece) {
                                        if (signature.size() + piece.size() > kSignatureMaxBytes) {
                                            too_long = true;
                                            return false;
                                        }
                                        signature.append(piece);
                                        return true;
                                    });
    const std::string prefix = "Update signature check failed: ";
    if (too_long) return make_error(prefix + "the signature file is larger than 4096 bytes");
    if (!r.ok) return make_error(prefix + "no signature for " + info.asset_name + " (" + r.error + ")");
    Result<std::string> statement = release_statement(info.tag_name, info.asset_name, payload);
    if (!statement) return make_error(prefix + statement.error());
    if (Status s = verify_release_signature(statement.value(), signature, settings.public_key); !s)
        return make_error(prefix + s.error());
    return ok_status();
}

}  // namespace

Result<InstalledUpdate> download_and_install(UpdateSender& sender, const UpdateInfo& info,
                                             const UpdateSettings& settings) {
    // An older signed release must never replace a newer program, whatever the caller asks for.
    if (compare_versions(version_from_tag(info.tag_name), kAppVersion) <= 0)
        return make_error("Release " + info.tag_name + " is not newer than the running version " +
                          std::string(kAppVersion));
    Result<std::string> target = settings.install_target.empty()
                                     ? update_target_path(std::getenv("APPIMAGE"), std::getenv("APPDIR"))
                                     : resolve_target_link(settings.install_target);
    if (!target) return make_error(target.error());
    Result<std::string> directory = update_target_directory(target.value());
    if (!directory) return make_error(directory.error());

    Result<std::string> payload = download_payload(sender, info, settings);
    if (!payload) return make_error(payload.error());
    if (payload->size() < kUpdateMinBytes)
        return make_error("Downloaded update payload is unexpectedly small");
    if (info.size != 0 && payload->size() != info.size) return make_error(kSizeMismatch);
    if (Status s = check_signature(payload.value(), info, settings); !s) return make_error(s.error());

    std::string executable;
    if (ends_with(info.asset_name, ".tar.gz")) {
        Result<std::string> extracted = extract_binary_from_tar_gz(payload.value());
        if (!extracted) return make_error(extracted.error());
        executable = std::move(extracted.value());
    } else {
        executable = std::move(payload.value());
    }
    if (Status s = check_linux_executable(executable); !s) return make_error(s.error());

    Result<std::string> temp = write_update_file(directory.value(), executable);
    if (!temp) return make_error(temp.error());
    if (Status s = replace_executable(temp.value(), target.value()); !s) return make_error(s.error());
    return InstalledUpdate{info.version, target.value()};
}

static std::atomic<bool> download_running{false};

bool claim_download_slot() {
    bool expected = false;
    return download_running.compare_exchange_strong(expected, true);
}

void release_download_slot() { download_running.store(false); }

void download_update_worker(UpdateSender sender, UpdateInfo info, const UpdateSettings& settings) {
    Result<InstalledUpdate> outcome = download_and_install(sender, info, settings);
    // Freed before the last message, so a caller may start the next download at once.
    release_download_slot();
    end_https_use_on_this_thread();
    sender.send(UpdateMessage{UpdateMessage::Finished{std::move(outcome)}});
}

}  // namespace kinora
