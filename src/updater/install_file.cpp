#include "updater/install_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// Not the shared atomic writer: an installation has its own temporary name beside the target, makes the
// file executable and reports each step with its own message.

namespace kinora {
namespace {

std::string reason(int err) { return std::strerror(err); }

// Creates the file without following or truncating through anything already there. A leftover regular
// file of ours is removed first; anything else (a planted link, another user's file) is refused.
int create_exclusive(const std::string& path, int& err) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        err = errno;
        if (err != EEXIST || attempt > 0) return -1;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return -1;
        if (::unlink(path.c_str()) != 0) return -1;
    }
    return -1;
}

}  // namespace

Result<std::string> update_target_path(const char* appimage_value) {
    if (appimage_value != nullptr && appimage_value[0] != '\0') return std::string(appimage_value);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) return make_error("Cannot resolve current executable: " + reason(errno));
    return std::string(buf, static_cast<size_t>(n));
}

Result<std::string> update_target_directory(const std::string& target) {
    std::string t = target;
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    if (t.empty() || t == "/") return make_error("Invalid executable directory");
    const auto slash = t.rfind('/');
    if (slash == std::string::npos) return std::string(".");
    if (slash == 0) return std::string("/");
    return t.substr(0, slash);
}

Result<std::string> write_update_file(const std::string& directory, std::string_view bytes) {
    const std::string name = ".kinora-physics-update-" + std::to_string(::getpid()) + ".part";
    const std::string path = directory == "/" ? "/" + name : directory + "/" + name;
    int err = 0;
    const int fd = create_exclusive(path, err);
    if (fd < 0) return make_error("Cannot write to " + directory + " (" + reason(err) + ")");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return make_error("Failed writing update file: " + reason(err));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::fsync(fd);  // best effort: the rename below is what readers see
    if (::fchmod(fd, 0755) != 0) {
        err = errno;
        ::close(fd);
        return make_error("Failed setting executable permission: " + reason(err));
    }
    if (::close(fd) != 0) return make_error("Failed writing update file: " + reason(errno));
    return path;
}

Status replace_executable(const std::string& temp_path, const std::string& target) {
    if (std::rename(temp_path.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp_path.c_str());
        return make_error("Failed replacing " + target + ": " + reason(err));
    }
    return ok_status();
}

}  // namespace kinora
