// What is on the air: a reproducible set of stations that the S-meter and the
// scope both see, so that tuning onto a trace on the scope moves the meter.
#pragma once

#include <cstdint>
#include <vector>

namespace rigsim {

struct Signal {
    std::uint64_t hz;       // centre of the occupied band
    int widthHz;
    double db;              // average strength above the noise floor
    double fadePeriodS;     // slow fading (QSB)
    double fadePhase;
    int slot = -1;          // FT8 stations: 0 even, 1 odd 15-second period; -1 always on
};

class BandActivity {
public:
    explicit BandActivity(std::uint32_t seed) : seed_(seed) {}

    // Stations whose occupied band touches lo..hi, in frequency order.
    std::vector<Signal> signalsIn(std::uint64_t lo, std::uint64_t hi) const;

    // Strength in dB above the noise floor at `seconds`; minus infinity while silent.
    static double strengthAt(const Signal& signal, double seconds);

    // Band noise in dB above S0: low bands are noisier.
    static double noiseFloorDb(std::uint64_t hz);

private:
    void addCell(std::uint64_t cell, std::vector<Signal>& out) const;
    void addFt8(std::uint64_t dial, std::vector<Signal>& out) const;
    std::uint32_t seed_;
};

}  // namespace rigsim
