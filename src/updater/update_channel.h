#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kinora {

namespace channel_detail {
template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace channel_detail

// The one sending end of an unbounded first-in first-out channel. Dropping it closes the channel.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->arrived.notify_all();
    }

    // Never blocks; false when the receiving end is gone (the message is dropped).
    bool send(T message) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_gone) return false;
            state_->queue.push_back(std::move(message));
        }
        state_->arrived.notify_one();
        return true;
    }

private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

// The one receiving end; it may be moved to another thread.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        release();
        state_ = std::move(other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    ~Receiver() { release(); }

    // The next message, waiting for it; nothing once the sender is gone and every message was taken.
    std::optional<T> receive() {
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait(lock, [&] { return !state_->queue.empty() || state_->sender_gone; });
        if (state_->queue.empty()) return std::nullopt;
        T message = std::move(state_->queue.front());
        state_->queue.pop_front();
        return message;
    }

    // Whatever is waiting, in arrival order, without blocking.
    std::vector<T> take_all() {
        std::lock_guard lock(state_->mutex);
        std::vector<T> out;
        out.reserve(state_->queue.size());
        for (T& m : state_->queue) out.push_back(std::move(m));
        state_->queue.clear();
        return out;
    }

    // True once the sender is gone and nothing is left to take.
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->sender_gone && state_->queue.empty();
    }

private:
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        state_->queue.clear();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kinora
