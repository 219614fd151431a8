// The 15h meters: an S-meter that follows the band and the receiver settings,
// and transmit meters that follow PTT, power and the antenna.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "band_activity.hpp"
#include "clock.hpp"
#include "models.hpp"
#include "radio_state.hpp"

namespace rigsim {

namespace meter {
inline constexpr std::uint8_t Squelch = 0x01, S = 0x02, Power = 0x11, Swr = 0x12, Alc = 0x13, Comp = 0x14,
                              Vd = 0x15, Id = 0x16;
}

class Meters {
public:
    Meters(const ModelInfo& model, const BandActivity& band, std::uint32_t seed)
        : model_(model), band_(band), rng_(seed) {}

    // The reading 0..255 of meter `sub`, or nothing for a meter the radio lacks.
    // 15 01 answers 00 (squelch closed) or 01 (open).
    std::optional<int> read(std::uint8_t sub, const RadioState& state, Millis now);

    // Received level in dB above S0 at the operating frequency (with jitter).
    double receivedDb(const RadioState& state, Millis now);
    // Output power as a fraction of the rated power, while transmitting.
    double powerFraction(const RadioState& state, Millis now) const;
    // SWR of the antenna as the radio sees it (after the tuner when it is on).
    static double swr(const RadioState& state);

private:
    const ModelInfo& model_;
    const BandActivity& band_;
    std::mt19937 rng_;
};

// Converts a level in dB above S0 to the S-meter reading (S9 = 120, S9+60 = 241).
int sReading(double db);

}  // namespace rigsim
