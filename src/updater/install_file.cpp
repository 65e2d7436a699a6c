#include "updater/install_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Not the shared atomic writer: an installation has its own temporary name beside the target, makes the
// file executable and reports each step with its own message.

namespace kinora {
namespace {

constexpr std::string_view kTempPrefix = ".kinora-physics-update-";
constexpr std::string_view kTempSuffix = ".part";
// What the kernel adds to the executable's path once its file is gone.
constexpr std::string_view kDeletedMark = " (deleted)";

std::string reason(int err) { return std::strerror(err); }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The kernel's name for the running executable: the file itself, never a link.
Result<std::string> running_executable() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 0) return make_error("Cannot resolve current executable: " + reason(errno));
    return std::string(buf, static_cast<size_t>(n));
}

// Whether `path` lies below the directory `dir`; both are free of links.
bool lies_inside(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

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

// The process id in one of our temporary names, or 0 for any other name.
pid_t temp_owner(std::string_view name) {
    if (name.size() <= kTempPrefix.size() + kTempSuffix.size() ||
        name.substr(0, kTempPrefix.size()) != kTempPrefix || !ends_with(name, kTempSuffix))
        return 0;
    const std::string_view digits =
        name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.front() < '0' ||
        digits.front() > '9')
        return 0;
    return pid;
}

// Installs killed half-way leave their temporary file behind. The rule of the shared scene writer: remove
// those whose process has ended; a temporary of a running process (ours included) and anything that is
// not a regular file of ours stay.
void remove_stale_temporaries(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t pid = temp_owner(e->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

std::optional<std::string> running_appimage(const char* appimage_value, const char* appdir_value) {
    if (appimage_value == nullptr || appimage_value[0] == '\0' || appdir_value == nullptr ||
        appdir_value[0] == '\0')
        return std::nullopt;
    char* mount = ::realpath(appdir_value, nullptr);
    if (mount == nullptr) return std::nullopt;
    const std::string mount_dir = mount;
    std::free(mount);
    const Result<std::string> exe = running_executable();
    if (!exe || mount_dir == "/" || !lies_inside(exe.value(), mount_dir)) return std::nullopt;
    return std::string(appimage_value);
}

Result<std::string> update_target_path(const char* appimage_value, const char* appdir_value) {
    if (std::optional<std::string> image = running_appimage(appimage_value, appdir_value))
        return resolve_target_link(*image);
    Result<std::string> exe = running_executable();
    if (!exe) return exe;
    // Renaming over that name would add a file beside the one that replaced ours.
    if (ends_with(exe.value(), kDeletedMark))
        return make_error(
            "The running program's file " + exe->substr(0, exe->size() - kDeletedMark.size()) +
            " was replaced or removed since it started; start the program again before updating");
    return exe;
}

Result<std::string> resolve_target_link(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) return make_error("Cannot resolve " + target + ": " + reason(errno));
    std::string resolved = real;
    std::free(real);
    return resolved;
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
    const std::string name = std::string(kTempPrefix) + std::to_string(::getpid()) + std::string(kTempSuffix);
    const std::string path = directory == "/" ? "/" + name : directory + "/" + name;
    remove_stale_temporaries(directory);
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
