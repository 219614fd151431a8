// Time as the simulator sees it. The engine never reads the system clock
// itself, so tests drive it with a ManualClock.
#pragma once

#include <chrono>

namespace rigsim {

using Millis = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds from an arbitrary origin.
    virtual Millis now() const = 0;
};

class SteadyClock final : public Clock {
public:
    Millis now() const override {
        return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

class ManualClock final : public Clock {
public:
    Millis now() const override { return now_; }
    void advance(Millis step) { now_ += step; }

private:
    Millis now_{1'000'000};
};

}  // namespace rigsim
