// Lets close() wait for the reads and writes in progress on a port while
// refusing new ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kvn {

class OpGate {
public:
    // One operation in progress for the object's lifetime; false when the
    // gate is already shut.
    class Op {
    public:
        explicit Op(OpGate& g) : g_(g) {
            std::lock_guard lock(g_.mu_);
            ok_ = !g_.shut_;
            if (ok_) ++g_.ops_;
        }
        ~Op() {
            if (!ok_) return;
            std::lock_guard lock(g_.mu_);
            if (--g_.ops_ == 0) g_.cv_.notify_all();
        }
        Op(const Op&) = delete;
        Op& operator=(const Op&) = delete;
        explicit operator bool() const { return ok_; }

    private:
        OpGate& g_;
        bool ok_;
    };

    // Shuts the gate; true for the first call only.
    bool shut() {
        std::lock_guard lock(mu_);
        if (shut_) return false;
        shut_ = true;
        return true;
    }
    bool isShut() const { return shut_; }

    // Waits until no operation is in progress, at most `limit`.
    template <typename Rep, typename Period>
    void drain(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, limit, [&] { return ops_ == 0; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<bool> shut_{false};
    int ops_ = 0;
};

}  // namespace kvn
