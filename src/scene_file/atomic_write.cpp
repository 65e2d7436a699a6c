#include "scene_file/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace kinora {
namespace {

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kMiB = 1024 * 1024;
// What a read of a pipe or a device starts with; the buffer doubles from there.
constexpr std::size_t kFirstReadBytes = 1 * kMiB;

std::string system_reason(int err) { return std::strerror(err); }

// The system reads a path up to its first NUL byte: "x.kinx\0.json" would reach x.kinx.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }
const char* const kNulInPath = "the path contains a NUL byte, which no file name can hold";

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

// The path a write through `path` lands on: symbolic links are followed one by one, also when the last
// one dangles (the file is then created where it points), so that the link itself is never replaced.
Result<std::string> follow_links(std::string path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return make_error(system_reason(errno));
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return make_error(system_reason(errno));
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : folder_of(path) + "/" + link;
    }
    return make_error(system_reason(ELOOP));
}

// The process's file creation mask, read without changing it (umask() would, for every thread).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Temporary names: ".<target name>.<pid>.<counter>.tmp" beside the target.
std::string temp_prefix(const std::string& target) { return "." + name_of(target) + "."; }

std::string temp_name(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return folder_of(target) + "/" + temp_prefix(target) + std::to_string(getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

// The process id of a temporary of `target` named `entry`, or 0 when the name is not one of ours.
pid_t temp_owner(const std::string& prefix, std::string_view entry) {
    if (entry.size() <= prefix.size() + 4 || entry.substr(0, prefix.size()) != prefix ||
        entry.substr(entry.size() - 4) != ".tmp")
        return 0;
    entry = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
    const auto dot = entry.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == entry.size()) return 0;
    long long pid = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (i == dot) continue;
        if (c < '0' || c > '9') return 0;
        if (i < dot && pid < 1'000'000'000) pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// Saves killed half-way leave their temporary behind: remove those of the same target whose process has
// ended. A temporary of a live process (ours included) is left alone.
void remove_stale_temporaries(const std::string& target) {
    const std::string folder = folder_of(target);
    const std::string prefix = temp_prefix(target);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        const pid_t pid = temp_owner(prefix, e->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        if (kill(pid, 0) != 0 && errno == ESRCH) unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// The memory devices null, zero, full, random and urandom: they never wait and carry nothing, even when
// they are one of our standard streams.
bool memory_device(const struct stat& st) {
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != 1) return false;
    const unsigned m = minor(st.st_rdev);
    return m == 3 || m == 5 || m == 7 || m == 8 || m == 9;
}

// Zero, full, random and urandom give bytes for as long as anyone reads.
bool endless_device(const struct stat& st) { return memory_device(st) && minor(st.st_rdev) != 3; }

enum class Access : uint8_t { Read, Write };

std::string pipe_waits(const std::string& who) {
    return "it is a FIFO or pipe, which would keep the " + who + " waiting";
}

// Why `use` may not open the file whose status is `st`; empty when it may. Its own streams are found
// by device and inode, so that /dev/stdout, /proc/self/fd/0, links and the file itself all count.
std::string refusal(const struct stat& st, PathUse use, Access access) {
    if (use == PathUse::Person) return {};
    const std::string who = use == PathUse::Window ? "window" : "server";
    const std::string device = "it is a device, which could keep the " + who + " waiting";
    if (memory_device(st)) return access == Access::Read && endless_device(st) ? device : std::string();
    static constexpr const char* kStreams[] = {"standard input", "standard output", "standard error"};
    for (int fd = 0; fd < 3; ++fd) {
        struct stat own {};
        if (fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino)
            return "it is the " + who + "'s own " + kStreams[fd];
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
    if (S_ISFIFO(st.st_mode)) return pipe_waits(who);
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
    return device;
}

// Opens `path`. Nothing waits in open for reading, and a window or a server not for writing either: a FIFO
// opens at once for reading (a person's is then given a short wait for its first bytes), and fails with
// ENXIO for writing while nobody reads it; what was opened is then checked again, by its descriptor.
Result<int> open_file(const std::string& path, int flags, PathUse use) {
    const Access access = (flags & O_ACCMODE) == O_RDONLY ? Access::Read : Access::Write;
    const bool waits = use == PathUse::Person && access == Access::Write;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | (waits ? 0 : O_NONBLOCK));
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (!waits && err == ENXIO && stat(path.c_str(), &st) == 0) {
            if (std::string why = refusal(st, use, access); !why.empty()) return make_error(why);
        }
        return make_error(system_reason(err));
    }
    if (waits) return fd;
    struct stat st {};
    std::string why = fstat(fd, &st) == 0 ? refusal(st, use, access) : system_reason(errno);
    if (why.empty() && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) why = system_reason(errno);
    if (!why.empty()) {
        ::close(fd);
        return make_error(why);
    }
    return fd;
}

// Writes into a target that is not a regular file (a pipe, a FIFO, a terminal, /dev/null): such a target
// cannot be replaced by renaming, and replacing it would break whatever reads from it.
Status write_in_place(const std::string& target, std::string_view bytes, PathUse use) {
    Result<int> opened = open_file(target, O_WRONLY, use);
    if (!opened) return make_error(opened.error());
    const int fd = *opened;
    Status st = write_all_fd(fd, bytes);
    if (::close(fd) != 0 && st) st = make_error(system_reason(errno));
    return st;
}

// The owner and group a replacement should keep; none for a new file.
struct Ownership {
    uid_t uid;
    gid_t gid;
};

// Replacing another user's file (as root, or as a member of its group) must not hand it to us: whoever
// could write it before still can. Giving a file away is root's right alone, so anyone else keeps at least
// the group where they may, and their save goes ahead as an editor's would.
void keep_ownership(int fd, const std::optional<Ownership>& owner) {
    if (!owner || (owner->uid == geteuid() && owner->gid == getegid())) return;
    if (fchown(fd, owner->uid, owner->gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), owner->gid);
}

Status finish_file(int fd, std::string_view bytes, mode_t mode, const std::optional<Ownership>& owner) {
    if (Status st = write_all_fd(fd, bytes); !st) return st;
    // Before the mode: a change of owner clears the set-user-id and set-group-id bits.
    keep_ownership(fd, owner);
    if (fchmod(fd, mode) != 0) return make_error(system_reason(errno));
    if (fsync(fd) != 0) return make_error(system_reason(errno));
    return ok_status();
}

// Gives a complete unnamed file a temporary name beside the target.
Result<std::string> link_unnamed(int fd, const std::string& target) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temp_name(target);
        int rc = linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH);
        if (rc == 0) return temp;
        if (errno != EEXIST) return make_error(system_reason(errno));
    }
    return make_error(system_reason(EEXIST));
}

// Writes the whole new content into a temporary beside the target and returns its name. The temporary
// is unnamed (O_TMPFILE) until complete where the file system allows; it never has wider permissions
// than the target will have.
Result<std::string> write_temporary(const std::string& target, std::string_view bytes, mode_t mode,
                                    const std::optional<Ownership>& owner) {
    const mode_t private_mode = mode & 0600;
    const std::string folder = folder_of(target);
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, private_mode);
    if (unnamed >= 0) {
        Status st = finish_file(unnamed, bytes, mode, owner);
        Result<std::string> temp =
            st ? link_unnamed(unnamed, target) : Result<std::string>(make_error(st.error()));
        ::close(unnamed);
        if (temp || !st) return temp;
        // Linking failed (no /proc, no permission to link by descriptor): write a named file instead.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return make_error(system_reason(errno));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temp_name(target);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return make_error(system_reason(errno));
        Status st = finish_file(fd, bytes, mode, owner);
        if (::close(fd) != 0 && st) st = make_error(system_reason(errno));
        if (!st) {
            ::unlink(temp.c_str());
            return make_error(st.error());
        }
        return temp;
    }
    return make_error(system_reason(EEXIST));
}

// The file a write through `path` replaces, with its status when it exists.
struct WriteTarget {
    std::string path;
    bool exists = false;
    struct stat st {};
};

Result<WriteTarget> find_target(const std::string& path) {
    WriteTarget t;
    t.path = path;
    if (stat(path.c_str(), &t.st) == 0) {
        t.exists = true;
        struct stat link {};
        if (S_ISREG(t.st.st_mode) && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // realpath also resolves the kernel's own links (/proc/self/fd/N), which readlink cannot.
            char* resolved = realpath(path.c_str(), nullptr);
            if (resolved == nullptr) return make_error(system_reason(errno));
            t.path = resolved;
            std::free(resolved);
        }
        return t;
    }
    if (errno != ENOENT) return make_error(system_reason(errno));
    Result<std::string> followed = follow_links(path);
    if (!followed) return make_error(followed.error());
    t.path = *followed;
    t.exists = stat(t.path.c_str(), &t.st) == 0;
    return t;
}

// `--csv /dev/stdout > out.txt` names the file our own output already goes to: replacing it would drop what
// was printed before, so such a target is written through the open stream, after that output.
int standard_stream_of(const struct stat& target) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) return fd;
    }
    return -1;
}

// Whether `fd` has bytes or its end (every writer gone) within `wait`. A FIFO that never had a writer shows
// neither, where a read would end at once with nothing.
bool readable_within(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Rounded up, so that the whole wait is given even where a signal cuts a poll short.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (n > 0) return true;
        if ((n < 0 && errno != EINTR) || left.count() <= 0) return false;
    }
}

std::string byte_size_text(std::size_t bytes) {
    if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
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

Status write_file_atomic(const std::string& path, std::string_view bytes, PathUse use) {
    if (path.empty()) return make_error(system_reason(ENOENT));
    if (holds_nul(path)) return make_error(kNulInPath);
    if (path.back() == '/') return make_error(system_reason(EISDIR));
    Result<WriteTarget> found = find_target(path);
    if (!found) return make_error(found.error());
    const WriteTarget& t = *found;
    const std::string& target = t.path;
    if (t.exists && S_ISDIR(t.st.st_mode)) return make_error(system_reason(EISDIR));
    if (t.exists) {
        if (std::string why = refusal(t.st, use, Access::Write); !why.empty()) return make_error(why);
    }
    if (t.exists && !S_ISREG(t.st.st_mode)) return write_in_place(path, bytes, use);
    if (t.exists && use == PathUse::Person) {
        if (const int fd = standard_stream_of(t.st); fd >= 0) return write_all_fd(fd, bytes);
    }
    if (t.exists) {
        // Replacing a file we may not write to would bypass its permissions.
        Result<int> probe = open_file(target, O_WRONLY, use);
        if (!probe) return make_error(probe.error());
        ::close(*probe);
    }

    remove_stale_temporaries(target);
    const mode_t mode = t.exists ? t.st.st_mode & 07777 : 0666 & ~current_umask();
    const std::optional<Ownership> owner =
        t.exists ? std::optional<Ownership>(Ownership{t.st.st_uid, t.st.st_gid}) : std::nullopt;
    Result<std::string> temp = write_temporary(target, bytes, mode, owner);
    if (!temp) return make_error(temp.error());
    if (std::rename(temp->c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp->c_str());
        return make_error(system_reason(err));
    }
    // Make the rename itself durable; a failure here cannot undo the save, so it is not reported.
    const int dir_fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);
        ::close(dir_fd);
    }
    return ok_status();
}

Result<std::string> read_file_bytes(const std::string& path, std::size_t max_bytes, PathUse use) {
    if (holds_nul(path)) return make_error(kNulInPath);
    const std::string too_large = "the file is larger than the limit of " + byte_size_text(max_bytes);
    struct stat named {};
    // Looked at before opening: opening some devices has effects of its own.
    if (stat(path.c_str(), &named) == 0) {
        if (std::string why = refusal(named, use, Access::Read); !why.empty()) return make_error(why);
        if (endless_device(named)) return make_error(too_large);
    }
    Result<int> opened = open_file(path, O_RDONLY, use);
    if (!opened) return make_error(opened.error());
    const int fd = *opened;
    const auto fail = [fd](std::string message) -> Result<std::string> {
        ::close(fd);
        return make_error(std::move(message));
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(system_reason(errno));
    if (S_ISDIR(st.st_mode)) return fail(system_reason(EISDIR));
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > max_bytes) return fail(too_large);
    if (endless_device(st)) return fail(too_large);
    // `run <(cat scene.kinx)` has its bytes at once; a FIFO that nobody writes to would wait for ever.
    if (S_ISFIFO(st.st_mode) && !readable_within(fd, kPipeFirstBytesWait))
        return fail(pipe_waits("command line"));
    // Pipes and devices have no size to check first: read straight into one buffer that doubles in place
    // (realloc moves the pages of a large one without copying them), and one byte past the limit tells a
    // file at the limit from a longer one.
    const std::size_t want = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
    const std::size_t first = S_ISREG(st.st_mode)
                                  ? std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096)
                                  : kFirstReadBytes;
    std::unique_ptr<char, decltype(&std::free)> buffer(nullptr, &std::free);
    std::size_t capacity = 0;
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            if (capacity == want) return fail(too_large);
            const std::size_t next = std::min(want, capacity == 0 ? first : capacity * 2);
            char* grown = static_cast<char*>(std::realloc(buffer.get(), next));
            if (grown == nullptr) return fail(system_reason(ENOMEM));
            (void)buffer.release();
            buffer.reset(grown);
            capacity = next;
        }
        const ssize_t n = ::read(fd, buffer.get() + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_reason(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::string(buffer.get(), used);
}

}  // namespace kinora
