// The radio behind the CI-V port: its state, and what each command does to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "band_activity.hpp"
#include "clock.hpp"
#include "frame.hpp"
#include "meters.hpp"
#include "models.hpp"
#include "radio_state.hpp"
#include "receive_audio.hpp"
#include "scope.hpp"
#include "settings_menu.hpp"
#include "status_lines.hpp"

namespace rigsim {

// What the radio answers to one command: FB, FA, or data that repeats the
// command and sub-command.
struct Answer {
    enum class Kind { Ok, Ng, Data };
    Kind kind;
    Bytes body;

    static Answer ok() { return {Kind::Ok, {kOk}}; }
    static Answer ng() { return {Kind::Ng, {kNg}}; }
    static Answer data(Bytes body) { return {Kind::Data, std::move(body)}; }
    bool operator==(const Answer&) const = default;
};

struct RadioOptions {
    const ModelInfo* model = nullptr;
    std::uint8_t address = 0x94;
    std::uint32_t seed = 1;
    Millis tuneTime{3000};       // a tuner cycle (1C 01 02)
    bool scopeSingleFrame = false;
};

// Something the radio sends on its own: destination and command body.
struct Unsolicited {
    std::uint8_t to;
    Bytes body;
};

class Radio {
public:
    Radio(const RadioOptions& options, const Clock& clock);

    // Runs one command (command byte onward, without FD) from controller `from`.
    // Power (18) is the engine's business and never reaches here.
    Answer execute(std::span<const std::uint8_t> body, std::uint8_t from);

    // Lets time pass: ends a tuner cycle, and returns the scope frames due now
    // (at most one sweep; `baud` 0 = line speed unknown).
    std::vector<Unsolicited> tick(std::uint32_t baud);

    // What switching off clears: transmit, a tuner cycle, the scope output.
    void powerOff();

    // What the receiver hears (may be null: nothing), shown on the scope.
    void hear(ReceiveAudio* audio) { audio_ = audio; }

    // The status lines (tx on/off, mode, power) for changes since the last
    // look; the engines look after every command and every tick.
    void noteStatus() { status_.observe(state_, statusLines_); }
    void resetStatus() { status_.baseline(state_); }
    std::vector<std::string> takeStatus() {
        noteStatus();
        return std::exchange(statusLines_, {});
    }

    // The front panel: the operator's own changes.
    void turnDial(long hz);
    void panelMode(std::uint8_t mode, std::uint8_t filter);

    RadioState& state() { return state_; }
    const RadioState& state() const { return state_; }
    const ScopeSettings& scope() const { return scope_; }
    std::uint8_t address() const { return options_.address; }
    bool transceive() const { return menu_.transceive(); }
    const ModelInfo& model() const { return *options_.model; }

private:
    using Args = std::span<const std::uint8_t>;  // the bytes after the command byte

    Answer run(std::span<const std::uint8_t> body, std::uint8_t from);

    Answer readFrequency(std::uint8_t cmd) const;
    Answer setFrequency(Args args);
    Answer readMode(std::uint8_t cmd) const;
    Answer setMode(Args args);
    Answer selectVfo(Args args);
    Answer split(Args args);
    Answer vfoFrequency(Args args);  // 25
    Answer vfoMode(Args args);       // 26
    Answer filterWidth(Args args);   // 1A 03
    Answer dataMode(Args args);      // 1A 06
    Answer extended(Args args);      // 1A

    Answer attenuator(Args args);
    Answer level(Args args);
    Answer function(Args args);
    Answer rit(Args args);

    Answer meterRead(Args args);
    Answer transceiverId(Args args) const;
    Answer transmit(Args args);
    Answer tuner(Args args);

    Answer scopeCommand(Args args, std::uint8_t from);

    bool canTransmit() const;

    RadioOptions options_;
    const Clock& clock_;
    RadioState state_;
    BandActivity band_;
    Meters meters_;
    Scope spectrum_;
    ScopeSettings scope_;
    SettingsMenu menu_;
    Millis tuneEnds_{0};
    Millis nextSweep_{0};
    ReceiveAudio* audio_ = nullptr;
    StatusLines status_;
    std::vector<std::string> statusLines_;
};

}  // namespace rigsim
