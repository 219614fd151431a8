// Concurrency primitives shared by every long-lived task: a bounded queue
// whose producers never wait, and a signal that is closed exactly once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kvn {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Adds the item unless the queue is full; never blocks the producer.
    bool tryPush(T item) {
        {
            std::lock_guard lock(mu_);
            if (items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }

    // Adds the item, discarding the oldest one when the queue is full.
    void pushDropOldest(T item) {
        {
            std::lock_guard lock(mu_);
            if (items_.size() >= capacity_ && !items_.empty()) items_.pop_front();
            items_.push_back(std::move(item));
        }
        cv_.notify_one();
    }

    std::optional<T> tryPop() {
        std::lock_guard lock(mu_);
        return popLocked();
    }

    // Waits up to `timeout` for an item.
    template <typename Rep, typename Period>
    std::optional<T> popFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, timeout, [&] { return !items_.empty(); });
        return popLocked();
    }

    std::size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }

    std::size_t capacity() const { return capacity_; }

private:
    std::optional<T> popLocked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    const std::size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<T> items_;
};

// Closed once, observed by many: the shutdown broadcast, a session's end,
// a window that went away.
class Signal {
public:
    // Returns true for the call that actually closed the signal.
    bool close() {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(mu_);
            if (closed_) return false;
            closed_ = true;
            callbacks.swap(callbacks_);
        }
        cv_.notify_all();
        for (auto& fn : callbacks) fn();
        return true;
    }

    bool isClosed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

    void wait() const {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_; });
    }

    // Returns true when the signal is closed, false on timeout.
    template <typename Rep, typename Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return closed_; });
    }

    // Runs `fn` once the signal closes (at once if it already is), on the
    // closing thread.
    void onClose(std::function<void()> fn) {
        {
            std::lock_guard lock(mu_);
            if (!closed_) {
                callbacks_.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool closed_ = false;
    std::vector<std::function<void()>> callbacks_;
};

}  // namespace kvn
