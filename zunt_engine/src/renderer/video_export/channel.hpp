// A channel between threads: any number of senders (copies of one Sender),
// one receiver, messages in sending order, unbounded or bounded.
//
// The channel disconnects for the receiver when every sender is gone (the
// messages already sent are still delivered first), and for the senders when
// the receiver is gone (a send then fails and hands nothing over).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zunt {

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> messages;
    size_t capacity = 0;  // 0: unbounded
    size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { close(); }

    // Waits while a bounded channel is full. False when the receiver is gone
    // (before or while waiting), or for an empty sender.
    bool send(T message) {
        if (!state_) {
            return false;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] {
            return !state_->receiver_alive || state_->capacity == 0 ||
                   state_->messages.size() < state_->capacity;
        });
        if (!state_->receiver_alive) {
            return false;
        }
        state_->messages.push_back(std::move(message));
        state_->changed.notify_all();
        return true;
    }

    // This sender goes; the last one disconnects the channel.
    void close() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->changed.notify_all();
        state_.reset();
    }

  private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

// What try_receive found.
enum class ReceiveStatus { Message, Empty, Disconnected };

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Blocks until a message comes; none once every sender is gone and
    // nothing is left.
    std::optional<T> receive() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock,
                             [&] { return !state_->messages.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Never blocks; `out` receives the message when the status is Message.
    ReceiveStatus try_receive(std::optional<T>& out) {
        if (!state_) {
            return ReceiveStatus::Disconnected;
        }
        std::lock_guard lock(state_->mutex);
        out = pop_locked();
        if (out) {
            return ReceiveStatus::Message;
        }
        return state_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
    }

    // The receiver goes: waiting and later sends fail.
    void close() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->messages.clear();
        }
        state_->changed.notify_all();
        state_.reset();
    }

  private:
    std::optional<T> pop_locked() {
        std::optional<T> message;
        if (!state_->messages.empty()) {
            message.emplace(std::move(state_->messages.front()));
            state_->messages.pop_front();
            state_->changed.notify_all();
        }
        return message;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// `capacity` 0 makes an unbounded channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0) {
    auto state = std::make_shared<channel_detail::State<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zunt
