// Collects the events that reach one page.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "host/hub.hpp"

namespace kvn::test {

// Subscribes on construction, so it must exist before the action whose events a test wants to see.
// Events stay in the list until clear(), and the waiting methods work on everything gathered so
// far.
class EventLog {
public:
    explicit EventLog(Hub& hub) : q_(hub.subscribe()) {}

    // `n` counts events already held too. On a timeout the list is simply shorter.
    std::vector<std::string> waitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (events_.size() < n && std::chrono::steady_clock::now() < deadline)
            if (auto e = q_->popFor(std::chrono::milliseconds(50))) events_.push_back(*e);
        return events_;
    }
    // Returns after a gap of `quiet` without events, so a source that never pauses would keep it
    // waiting.
    std::vector<std::string> settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(400)) {
        while (auto e = q_->popFor(quiet)) events_.push_back(*e);
        return events_;
    }
    // Waits for an event containing `text`; returns it, or empty.
    std::string waitForText(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // `seen` lets each event be searched once, starting with those held before the call. The
        // deadline is tested after the search, so the last event taken is still looked at.
        for (std::size_t seen = 0;;) {
            for (; seen < events_.size(); ++seen)
                if (events_[seen].find(text) != std::string::npos) return events_[seen];
            if (std::chrono::steady_clock::now() > deadline) return "";
            if (auto e = q_->popFor(std::chrono::milliseconds(50))) events_.push_back(*e);
        }
    }
    void clear() { events_.clear(); }

private:
    std::shared_ptr<Hub::Queue> q_;
    std::vector<std::string> events_;
};

}  // namespace kvn::test
