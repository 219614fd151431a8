// The radio's CI-V port: bytes in, bytes out. It cuts frames, answers those
// addressed to the radio, echoes when asked to, sleeps in standby, and sends
// what the radio says on its own (transceive reports, scope data).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "clock.hpp"
#include "frame.hpp"
#include "line_device.hpp"
#include "radio.hpp"

namespace rigsim {

enum class Power { On, Standby, Booting };

// Where a controller's bytes come from. Over the network there is no line:
// no speed, no echo, no noise, and the network server hears a power-on
// command without a wake-up preamble.
enum class Link { Serial, Network };

struct EngineOptions {
    RadioOptions radio;
    bool echo = false;             // repeat every received frame first, as the bus does
    bool standby = false;          // start switched off
    Millis bootDelay{1500};        // from the power-on command to the first answer
    std::uint32_t requiredBaud = 0;  // 0 = any line speed
    std::size_t garbage = 0;       // noise bytes before output that follows a silence
    Millis transceiveEvery{0};     // the operator turns the dial this often (0 = never)
    bool reportCivChanges = false; // transceive reports also for changes made over CI-V
    std::vector<std::string> catRejects;  // Yaesu: commands answered with "?;" besides the model's own
};

class Engine final : public LineDevice {
public:
    Engine(const EngineOptions& options, const Clock& clock);

    // The speed the controller opened the line at (0 = unknown).
    void setLineSpeed(std::uint32_t baud) override { lineSpeed_ = baud; }

    // Bytes from the controller; returns what the radio sends back at once.
    Bytes receive(std::span<const std::uint8_t> bytes) override { return receive(bytes, Link::Serial); }
    Bytes receive(std::span<const std::uint8_t> bytes, Link link);

    // What the radio sends on its own by now: boot completion, dial turns,
    // transceive reports, scope sweeps.
    Bytes poll() override;

    // The operator at the front panel; changes are reported at the next poll.
    void operate(const std::function<void(Radio&)>& action) { action(radio_); }

    Power power() const {
        return power_ == Power::Booting && clock_.now() >= bootAt_ ? Power::On : power_;
    }
    Radio& radio() override { return radio_; }

    // Contiguous FE bytes the radio needs to wake from standby at `baud`
    // (150 at 115200 down to 7 at 4800 and below, or when the speed is unknown).
    static std::size_t wakePreamble(std::uint32_t baud);
    // After a wake-up run of FE the radio listens for the power-on command this long.
    static constexpr Millis kAwakeWindow{10000};
    static constexpr Millis kGarbageGap{1000};

private:
    struct Reported {
        std::uint64_t hz;
        std::uint8_t mode;
        std::uint8_t filter;
    };

    void handleFrame(const Frame& frame, Bytes& out, Link link);
    void standbyFrame(const Frame& frame, Link link);
    void trackWakeRun(std::uint8_t byte);
    void advanceBoot();
    void reportChanges(Bytes& out, bool fromCiv);
    void emit(Bytes& out, std::span<const std::uint8_t> frame);
    bool deaf() const { return options_.requiredBaud != 0 && lineSpeed_ != options_.requiredBaud; }

    EngineOptions options_;
    const Clock& clock_;
    Radio radio_;
    FrameSplitter splitters_[2];  // one per link, so their frames never mix
    std::mt19937 rng_;
    Power power_;
    std::uint32_t lineSpeed_ = 0;
    std::size_t feRun_ = 0;
    Millis awakeUntil_{0};
    Millis bootAt_{0};
    bool emitted_ = false;
    Millis lastEmit_{0};
    Millis nextDialTurn_{0};
    int dialTurns_ = 0;
    Reported reported_;
};

}  // namespace rigsim
