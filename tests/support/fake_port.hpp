// An in-memory transport: the test scripts what the radio says, sees what
// was written, and can make reads or writes fail or block.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include "radio/civ.hpp"
#include "radio/serial_port.hpp"

namespace kvn::test {

// Scripted reads and read errors share one queue, so they come out in the order the test put them
// in, while accepted writes are recorded for later inspection. One mutex guards this state between
// the test and the code using the port. The condition variable wakes a waiting read() for new
// input and a waiting write() when it is unblocked; close() wakes both.
class FakePort : public SerialPort {
public:
    // Called for every write; may queue an answer with radioSays().
    std::function<void(const Bytes&)> onWrite;

    void radioSays(const Bytes& bytes) {
        std::lock_guard lock(mu_);
        reads_.push_back(bytes);
        cv_.notify_all();
    }
    void readFails(PortError e) {
        std::lock_guard lock(mu_);
        reads_.push_back(std::move(e));
        cv_.notify_all();
    }
    // A held write() waits without a time limit until this is called with false or the port is
    // closed.
    void blockWrites(bool block) {
        std::lock_guard lock(mu_);
        blockWrites_ = block;
        cv_.notify_all();
    }
    // The error stays in force for later writes until std::nullopt clears it, and the refused
    // frames do not appear in written().
    void failWrites(std::optional<PortError> e) {
        std::lock_guard lock(mu_);
        writeError_ = std::move(e);
    }
    std::vector<Bytes> written() {
        std::lock_guard lock(mu_);
        return written_;
    }
    bool isClosed() {
        std::lock_guard lock(mu_);
        return closed_;
    }
    // Closing order as seen by the port: everything written before close.
    std::size_t writesBeforeClose() {
        std::lock_guard lock(mu_);
        return writesAtClose_;
    }

    PortResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        std::unique_lock lock(mu_);
        // Waits at most 200 ms; with nothing queued by then, read() returns 0 bytes rather than an
        // error.
        cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return closed_ || !reads_.empty(); });
        // Closing wins over input that is still queued.
        if (closed_) return errClosed();
        if (reads_.empty()) return 0;
        auto item = std::move(reads_.front());
        reads_.pop_front();
        if (auto* e = std::get_if<PortError>(&item)) return std::unexpected(*e);
        auto& bytes = std::get<Bytes>(item);
        std::size_t n = std::min(buf.size(), bytes.size());
        std::copy_n(bytes.begin(), n, buf.begin());
        // What did not fit goes back to the front, so order holds: 10 queued bytes read into a
        // 4-byte buffer give 4 now and leave 6 for the next call.
        if (n < bytes.size()) reads_.push_front(Bytes(bytes.begin() + static_cast<long>(n), bytes.end()));
        return n;
    }

    PortResult<std::size_t> write(std::span<const std::uint8_t> data) override {
        std::function<void(const Bytes&)> hook;
        Bytes frame(data.begin(), data.end());
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return closed_ || !blockWrites_; });
            if (closed_) return errClosed();
            if (writeError_) return std::unexpected(*writeError_);
            written_.push_back(frame);
            hook = onWrite;
        }
        // Runs after the lock is released, because a hook that answers with radioSays() takes the
        // same mutex and would deadlock.
        if (hook) hook(frame);
        return data.size();
    }

    void close() override {
        std::lock_guard lock(mu_);
        // A second close() must not change the count taken at the first.
        if (!closed_) writesAtClose_ = written_.size();
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::variant<Bytes, PortError>> reads_;
    std::vector<Bytes> written_;
    std::optional<PortError> writeError_;
    bool blockWrites_ = false;
    bool closed_ = false;
    std::size_t writesAtClose_ = 0;
};

}  // namespace kvn::test
