#include "scene_file/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kinora {
namespace {

std::string system_reason(int err) { return std::strerror(err); }

// Writes to a symlink's target rather than replacing the link by a plain file.
std::string resolve_target(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    }
    return path;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Status write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(system_reason(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok_status();
}

Status write_file_atomic(const std::string& path, std::string_view bytes) {
    if (path.empty()) return make_error(system_reason(ENOENT));
    const std::string target = resolve_target(path);
    if (!target.empty() && target.back() == '/') return make_error(system_reason(EISDIR));
    struct stat target_stat {};
    const bool exists = stat(target.c_str(), &target_stat) == 0;
    if (exists && S_ISDIR(target_stat.st_mode)) return make_error(system_reason(EISDIR));

    const std::string folder = folder_of(target);
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + name_of(target) + "." + std::to_string(getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return make_error(system_reason(errno));
    }
    if (fd < 0) return make_error(system_reason(EEXIST));

    Status st = write_all_fd(fd, bytes);
    // An existing file keeps its permissions.
    if (st && exists && fchmod(fd, target_stat.st_mode & 07777) != 0) st = make_error(system_reason(errno));
    if (st && fsync(fd) != 0) st = make_error(system_reason(errno));
    if (::close(fd) != 0 && st) st = make_error(system_reason(errno));
    if (st && std::rename(temp.c_str(), target.c_str()) != 0) st = make_error(system_reason(errno));
    if (!st) {
        ::unlink(temp.c_str());
        return st;
    }
    // Make the rename itself durable; a failure here cannot undo the save, so it is not reported.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        ::close(dir_fd);
    }
    return st;
}

Result<std::string> read_file_bytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(system_reason(errno));
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return make_error(system_reason(EISDIR));
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return make_error(system_reason(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace kinora
