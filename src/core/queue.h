#pragma once
// Unbounded queue with close semantics: many senders, one receiver.
//
// The queue closes for the receiver when the last Sender is gone (after the items already queued
// have been taken); a send fails once the Receiver is gone. A receiver may install a notifier,
// called (outside the lock) after every send and on close, so an event loop can wake up.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nelvora {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
struct QueueState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
    std::function<void()> notify;  // guarded by mutex; called without it

    void notify_receiver(std::unique_lock<std::mutex>& lock) {
        auto hook = notify;
        lock.unlock();
        ready.notify_one();
        if (hook) hook();
    }
};

}  // namespace detail

template <class T>
struct QueuePair {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
QueuePair<T> make_queue();

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (the item is dropped) or this sender is empty.
    bool send(T item) const {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->items.push_back(std::move(item));
        state_->notify_receiver(lock);
        return true;
    }

    bool closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    explicit operator bool() const { return state_ != nullptr; }

    // Drops this sending end; the last one closes the queue.
    void reset() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->senders == 0) {
            state_->notify_receiver(lock);
        } else {
            lock.unlock();
        }
        state_.reset();
    }

private:
    friend QueuePair<T> make_queue<T>();
    explicit Sender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) { attach(); }
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

enum class RecvStatus { Item, Empty, Closed };

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        reset();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { reset(); }

    // Takes the next item without waiting. nullopt with `closed()` true means no item will come.
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        return take();
    }

    // Waits for the next item; nullopt when the queue is closed and drained.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take();
    }

    // Waits at most `timeout`. `status` tells an item, a timeout (Empty) or the end (Closed).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, RecvStatus* status = nullptr) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
        auto item = take();
        if (status) {
            *status = item ? RecvStatus::Item : (state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty);
        }
        return item;
    }

    // Every sender is gone and nothing is left to take.
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->items.empty();
    }

    // Called after every send and when the last sender goes; from the sending thread.
    void set_notifier(std::function<void()> notify) {
        std::lock_guard lock(state_->mutex);
        state_->notify = std::move(notify);
    }

    explicit operator bool() const { return state_ != nullptr; }

    void reset() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->notify = nullptr;
            dropped.swap(state_->items);
        }
        state_.reset();
    }

private:
    friend QueuePair<T> make_queue<T>();
    explicit Receiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

    std::optional<T> take() {
        if (state_->items.empty()) return std::nullopt;
        std::optional<T> item(std::move(state_->items.front()));
        state_->items.pop_front();
        return item;
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
QueuePair<T> make_queue() {
    auto state = std::make_shared<detail::QueueState<T>>();
    return QueuePair<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace nelvora
