// The spectrum scope: its settings, the sweep it draws, and the 27 00 wave
// data frames that carry a sweep to the controller.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "band_activity.hpp"
#include "bcd.hpp"
#include "clock.hpp"
#include "frame.hpp"
#include "models.hpp"
#include "radio_state.hpp"
#include "receive_audio.hpp"

namespace rigsim {

struct ScopeSettings {
    bool on = false;           // 27 10
    bool output = false;       // 27 11: wave data sent over CI-V
    std::uint8_t mode = 0;     // 27 14: 00 centre, 01 fixed, 02 scroll-C, 03 scroll-F
    std::uint64_t halfSpan = 25000;  // 27 15, centre mode
    std::uint64_t fixedLo = 14000000, fixedHi = 14350000;
    std::uint8_t edge = 1;     // 27 16
    bool hold = false;         // 27 17
    int refLevelTenths = 0;    // 27 19, -200..200 in 0.5 dB steps
    std::uint8_t speed = 1;    // 27 1A: 00 fast, 01 mid, 02 slow
    std::uint8_t client = kController;  // who switched the output on: the frames go there

    bool centred() const { return mode == 0 || mode == 2; }
    bool running() const { return on && output; }
};

// Half-spans the radio offers in centre mode, in Hz.
bool validHalfSpan(std::uint64_t hz);

class Scope {
public:
    Scope(const ModelInfo& model, const BandActivity& band, std::uint32_t seed)
        : model_(model), band_(band), rng_(seed) {}

    // Amplitudes 0..160 (the radio's full scale) of one sweep across lo..hi.
    // `audio` (may be null) is what the receiver hears now: it shows at the
    // frequencies it comes from (see audioSide).
    Bytes sweep(std::uint64_t lo, std::uint64_t hi, const RadioState& state, const ScopeSettings& settings,
                Millis now, const AudioSpectrum* audio = nullptr);

    // Where audio of a Hz comes from in `m`: +1 at dial + a (USB, and CW,
    // RTTY, AM, FM as if they were USB), -1 at dial - a (LSB, CW-R, RTTY-R, PSK-R).
    static int audioSide(std::uint8_t m);
    // The audio frequencies the scope shows: the receiver's passband.
    static constexpr double kAudioTopHz = 3000;
    // A full-scale sine in the audio shows this many dB above the noise floor.
    static constexpr double kFullScaleAudioDb = 70;

    // Command bodies (27 00 ...) of one sweep. `sections` = 1 puts the whole
    // sweep in one frame (as over the network link); otherwise the first frame
    // holds the range and the amplitudes follow 50 bytes to a frame.
    static std::vector<Bytes> waveFrames(const ScopeSettings& settings, std::uint64_t first, std::uint64_t second,
                                         const Bytes& amplitudes, bool singleFrame);

    // The range a sweep covers now: lower and upper edge.
    static std::pair<std::uint64_t, std::uint64_t> range(const ScopeSettings& settings, const RadioState& state);

    // Time between sweeps at the chosen speed, never faster than the line can carry.
    static Millis interval(const ScopeSettings& settings, std::size_t bytesPerSweep, std::uint32_t baud);

private:
    const ModelInfo& model_;
    const BandActivity& band_;
    std::mt19937 rng_;
    Bytes held_;
};

}  // namespace rigsim
