#pragma once

// Paths that are not regular files, for the tests of what each front end refuses to read: a FIFO, a
// listening socket and a folder, each in a fresh folder of its own, a writer that keeps a FIFO full and one
// that comes late.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kinora::test {

class SpecialFiles {
public:
    // Under /tmp with a short name: a socket's path has room for about a hundred bytes.
    explicit SpecialFiles(const std::string& name)
        : dir_("/tmp/kinora_special_" + name + "_" + std::to_string(getpid())) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/folder.kinx");
        fifo = dir_ + "/fifo.kinx";
        socket = dir_ + "/socket.kinx";
        folder = dir_ + "/folder.kinx";
        mkfifo(fifo.c_str(), 0600);
        socket_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        if (socket_fd_ >= 0) {
            (void)::bind(socket_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            (void)::listen(socket_fd_, 1);
        }
    }
    ~SpecialFiles() {
        if (socket_fd_ >= 0) ::close(socket_fd_);
        std::filesystem::remove_all(dir_);
    }
    SpecialFiles(const SpecialFiles&) = delete;
    SpecialFiles& operator=(const SpecialFiles&) = delete;

    // Whether the FIFO, the socket and the folder were all made.
    bool made() const {
        struct stat st {};
        return socket_fd_ >= 0 && stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) &&
               stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }

    std::string fifo;
    std::string socket;
    std::string folder;

private:
    std::string dir_;
    int socket_fd_ = -1;
};

// Writes zeros into a FIFO for as long as anyone reads it, as `cat /dev/zero > fifo` would: a reader that
// stops at its limit meets a source that never ends. Gone with the object, read or not.
class EndlessFifoWriter {
public:
    explicit EndlessFifoWriter(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { run(); }) {}
    ~EndlessFifoWriter() {
        stop_ = true;
        thread_.join();
    }
    EndlessFifoWriter(const EndlessFifoWriter&) = delete;
    EndlessFifoWriter& operator=(const EndlessFifoWriter&) = delete;

private:
    void run() {
        // A write after the reader left fails with EPIPE instead of ending the test program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = -1;
        // Opening for writing fails (ENXIO) until a reader has the FIFO open.
        while (!stop_ && (fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fd < 0) return;
        (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);
        const std::vector<char> zeros(1 << 20, '\0');
        while (!stop_) {
            const ssize_t n = ::write(fd, zeros.data(), zeros.size());
            if (n < 0 && errno == EAGAIN) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (n < 0) break;
        }
        ::close(fd);
    }

    std::string fifo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Writes `bytes` into a FIFO `after` a while and closes it, as `(sleep 1; cat scene.kinx) > fifo` would;
// an empty text only opens and closes it. Given up when the object goes first, so that a reader that
// refused the FIFO leaves nothing behind, and one that waits for ever is woken when it goes.
class LateFifoWriter {
public:
    LateFifoWriter(std::string fifo, std::chrono::milliseconds after, std::string bytes = {})
        : fifo_(std::move(fifo)), bytes_(std::move(bytes)), thread_([this, after] { run(after); }) {}
    ~LateFifoWriter() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }
    LateFifoWriter(const LateFifoWriter&) = delete;
    LateFifoWriter& operator=(const LateFifoWriter&) = delete;

private:
    void run(std::chrono::milliseconds after) {
        {
            std::unique_lock lock(mutex_);
            if (woken_.wait_for(lock, after, [this] { return stop_; })) return;
        }
        // Not while nobody reads: that open would wait for ever.
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        (void)fcntl(fd, F_SETFL, 0);
        std::string_view rest = bytes_;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fd);
    }

    std::string fifo_;
    std::string bytes_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stop_ = false;
    std::thread thread_;
};

// How long `answer` takes.
template <typename F>
std::chrono::duration<double> time_of(F&& answer) {
    const auto start = std::chrono::steady_clock::now();
    answer();
    return std::chrono::steady_clock::now() - start;
}

}  // namespace kinora::test
