/*
 * Pulls the program's executable out of a gzip-compressed tar archive held in memory. Entries are
 * walked in order, and the first whose last path component matches the program name is read into a
 * string and returned, so later entries are never looked at. Nothing is written to disk here.
 */
#include "updater/tar_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "lazy_link/libraries.h"
#include "model/text.h"
#include "updater/update_settings.h"

namespace kinora {
namespace {

// An unpacked executable larger than this is refused rather than filling memory.
constexpr la_int64_t kMaxExtractedBytes = la_int64_t{512} * 1024 * 1024;

std::string archive_reason(archive* a) {
    // libarchive may have no message to give, and building a string from null is undefined.
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

}  // namespace

std::string_view last_path_component(std::string_view path) {
    std::string_view last;
    size_t i = 0;
    // Runs up to and including path.size(), where the remaining part is empty and ignored.
    // "./bin/./kinora-physics" gives "kinora-physics", and "/" gives an empty view. The result
    // points into path and lives no longer than it.
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") last = part;
        i = end + 1;
    }
    return last;
}

Result<std::string> extract_binary_from_tar_gz(std::string_view payload) {
    if (Status loaded = load_lazy_library(lazy::archive, "the updater"); !loaded)
        return make_error(loaded.error());
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    if (!a) return make_error("Invalid tar entry: out of memory");
    // Gzip is required, not guessed: plain tar data is refused like any other non-gzip input.
    archive_read_append_filter(a.get(), ARCHIVE_FILTER_GZIP);
    archive_read_support_format_tar(a.get());
    // libarchive reads the payload in place, so the caller's bytes must stay valid until this
    // function returns.
    if (archive_read_open_memory(a.get(), payload.data(), payload.size()) != ARCHIVE_OK)
        return make_error("Invalid tar entry: " + archive_reason(a.get()));
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning still leaves a usable header, so the walk goes on; anything worse ends it.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return make_error("Invalid tar entry: " + archive_reason(a.get()));
        const char* stored = archive_entry_pathname(entry);
        // The null test must come first, since the path may be missing. Skipped entries need no
        // reading, as the next header call passes over their data.
        if (stored == nullptr || !is_utf8_text(stored) || last_path_component(stored) != kReleaseProgramName)
            continue;
        std::string body;
        char piece[65536];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), piece, sizeof piece);
            // Stricter than for headers: libarchive's warning code is negative too, so even a
            // warning while reading the body refuses the file.
            if (n < 0) return make_error("Failed extracting binary: " + archive_reason(a.get()));
            if (n == 0) break;
            // Counts unpacked bytes, not the size the header claims, and tests before appending,
            // so body never exceeds the limit.
            if (static_cast<la_int64_t>(body.size()) + n > kMaxExtractedBytes)
                return make_error("Failed extracting binary: the file is larger than 512 MiB");
            body.append(piece, static_cast<size_t>(n));
        }
        return body;
    }
    return make_error("Archive did not contain kinora-physics binary");
}

}  // namespace kinora
