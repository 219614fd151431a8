/*
 * Takes the controller's bytes through a splitter for each link and handles every complete frame
 * according to the power state. receive() returns the direct answers, while poll() returns what
 * the radio says unasked: dial turns, change reports and whatever tick() yields. No timer runs
 * here, so both first call advanceBoot() to catch up with the clock. reported_ holds the last
 * frequency, mode and filter looked at, and both paths compare against it.
 */
#include "engine.hpp"

namespace rigsim {
namespace {
// The simulated operator makes ten turns up, then ten down, so the dial swings over 1000 Hz
// instead of running away.
constexpr long kDialStepHz = 100;
constexpr int kTurnsPerDirection = 10;
}  // namespace

Engine::Engine(const EngineOptions& options, const Clock& clock)
    : options_(options),
      clock_(clock),
      radio_(options.radio, clock),
      rng_(options.radio.seed + 3),
      power_(options.standby ? Power::Standby : Power::On),
      nextDialTurn_(clock.now() + options.transceiveEvery) {
    // Starting from the radio's real state keeps the first poll from reporting the initial
    // frequency as a change.
    const auto& vfo = radio_.state().current();
    reported_ = {vfo.hz, vfo.mode, vfo.filter};
}

// The limits are exclusive: 57600 baud needs 75 bytes, and anything faster needs 150. Speed 0,
// meaning unknown, falls through to 7.
std::size_t Engine::wakePreamble(std::uint32_t baud) {
    if (baud > 57600) return 150;
    if (baud > 38400) return 75;
    if (baud > 19200) return 50;
    if (baud > 9600) return 25;
    if (baud > 4800) return 13;
    return 7;
}

Bytes Engine::receive(std::span<const std::uint8_t> bytes, Link link) {
    Bytes out;
    // A command that arrives after the boot delay is answered even if poll() has not run since.
    advanceBoot();
    const bool serial = link == Link::Serial;
    if (serial && deaf()) return out;  // at the wrong speed the radio hears only noise
    auto& splitter = splitters_[serial ? 0 : 1];
    for (const auto byte : bytes) {
        // The run is counted before the splitter sees the byte, so the awake window is already
        // open when the power-on frame behind the preamble is complete.
        if (serial && power_ == Power::Standby) trackWakeRun(byte);
        if (auto frame = splitter.push(byte)) handleFrame(*frame, out, link);
    }
    return out;
}

Bytes Engine::poll() {
    Bytes out;
    advanceBoot();
    if (power_ != Power::On || deaf()) return out;
    const Millis now = clock_.now();
    if (options_.transceiveEvery.count() > 0 && now >= nextDialTurn_) {
        // Turns 0 to 9 go up, 10 to 19 go down, and so on.
        const bool up = (dialTurns_++ / kTurnsPerDirection) % 2 == 0;
        radio_.turnDial(up ? kDialStepHz : -kDialStepHz);
        // Counted from now rather than from the missed time, so a late poll makes one turn and not
        // a burst.
        nextDialTurn_ = now + options_.transceiveEvery;
    }
    reportChanges(out, false);
    for (const auto& u : radio_.tick(lineSpeed_)) emit(out, buildFrame(u.to, radio_.address(), u.body));
    return out;
}

// The run is judged when the first other byte ends it, so the FE bytes that open the frame itself
// count too. At 115200 baud 149 are too few and 150 open the window; a shorter run leaves the
// window as it was.
void Engine::trackWakeRun(std::uint8_t byte) {
    if (byte == kPreamble) {
        ++feRun_;
        return;
    }
    if (feRun_ >= wakePreamble(lineSpeed_)) awakeUntil_ = clock_.now() + kAwakeWindow;
    feRun_ = 0;
}

void Engine::advanceBoot() {
    if (power_ == Power::Booting && clock_.now() >= bootAt_) power_ = Power::On;
}

// The frame is obeyed or dropped without any answer. Only 18 01 to the radio or to everybody
// starts the boot, and a serial sender must be within the awake window.
void Engine::standbyFrame(const Frame& frame, Link link) {
    const bool forUs = frame.to == radio_.address() || frame.to == kBroadcast;
    const bool powerOn = frame.body == Bytes{0x18, 0x01};
    const bool awake = link == Link::Network || clock_.now() <= awakeUntil_;
    if (forUs && powerOn && awake) {
        power_ = Power::Booting;
        bootAt_ = clock_.now() + options_.bootDelay;
    }
}

void Engine::handleFrame(const Frame& frame, Bytes& out, Link link) {
    // Frames that arrive during the boot are lost, not queued, and get no echo either.
    if (power_ == Power::Booting) return;
    if (power_ == Power::Standby) {
        standbyFrame(frame, link);
        return;
    }
    // The echo comes before the address check, so frames meant for other stations are repeated as
    // well.
    if (options_.echo && link == Link::Serial) emit(out, frame.raw);
    const std::uint8_t self = radio_.address();
    if (frame.from == self || (frame.to != self && frame.to != kBroadcast)) return;

    if (!frame.body.empty() && frame.body[0] == 0x18) {
        const bool off = frame.body == Bytes{0x18, 0x00};
        const bool on = frame.body == Bytes{0x18, 0x01};
        // The acknowledgement is emitted before the radio goes to standby. 18 01 is acknowledged
        // too, though the radio is already on.
        emit(out, buildFrame(frame.from, self, (off || on) ? Answer::ok().body : Answer::ng().body));
        if (off) {
            radio_.powerOff();
            power_ = Power::Standby;
            feRun_ = 0;
        }
        return;
    }
    const Answer answer = radio_.execute(frame.body, frame.from);
    emit(out, buildFrame(frame.from, self, answer.body));
    reportChanges(out, true);
}

// Transceive: when the radio's frequency or mode changes, it tells everybody
// (destination 00). Changes a controller made over CI-V are reported only
// when asked to, since that controller knows them already.
void Engine::reportChanges(Bytes& out, bool fromCiv) {
    const auto& vfo = radio_.state().current();
    const Reported now{vfo.hz, vfo.mode, vfo.filter};
    const bool freqChanged = now.hz != reported_.hz;
    const bool modeChanged = now.mode != reported_.mode || now.filter != reported_.filter;
    // Updated before the early return, so a change that is not to be reported is forgotten rather
    // than announced by a later poll.
    reported_ = now;
    if (!radio_.transceive() || (fromCiv && !options_.reportCivChanges)) return;
    const std::uint8_t self = radio_.address();
    if (freqChanged) {
        Bytes body{0x00};
        const auto bcd = bcdLittle(now.hz, 5);
        body.insert(body.end(), bcd.begin(), bcd.end());
        emit(out, buildFrame(kBroadcast, self, body));
    }
    if (modeChanged) emit(out, buildFrame(kBroadcast, self, Bytes{0x01, now.mode, now.filter}));
}

// All output passes through here so that the silence can be measured. Noise precedes the very
// first output and any that follows a gap of at least kGarbageGap; frames sent close together get
// none between them.
void Engine::emit(Bytes& out, std::span<const std::uint8_t> frame) {
    const Millis now = clock_.now();
    if (options_.garbage > 0 && (!emitted_ || now - lastEmit_ >= kGarbageGap)) {
        // Line noise that never contains FE, FD or FC, so it can't make or break a frame.
        std::uniform_int_distribution<int> noise(0x00, 0xFB);
        for (std::size_t i = 0; i < options_.garbage; ++i) out.push_back(static_cast<std::uint8_t>(noise(rng_)));
    }
    emitted_ = true;
    lastEmit_ = now;
    out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace rigsim
