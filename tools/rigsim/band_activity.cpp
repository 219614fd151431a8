/*
 * Draws the stations from generators seeded with the simulator's seed and a place on the band, so
 * a stretch of spectrum holds the same stations whatever range is asked for. signalsIn gathers
 * candidates from addCell and addFt8, then trims and sorts them; nothing is kept between calls.
 * Strength and noise are computed from their arguments alone.
 */
#include "band_activity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace rigsim {
namespace {

constexpr std::uint64_t kCell = 5000;  // one draw of stations per 5 kHz

struct Segment {
    std::uint64_t lo, hi;
    int kind;  // 0 CW, 1 SSB, 2 AM broadcast
};

// CW at the bottom of each band, phone above, and a few short-wave broadcast bands.
constexpr std::array<Segment, 27> kSegments{{
    {1810000, 1838000, 0},   {1843000, 2000000, 1},   {3500000, 3570000, 0},   {3600000, 3800000, 1},
    {7000000, 7040000, 0},   {7050000, 7200000, 1},   {10100000, 10130000, 0}, {14000000, 14070000, 0},
    {14100000, 14350000, 1}, {18068000, 18095000, 0}, {18111000, 18168000, 1}, {21000000, 21070000, 0},
    {21151000, 21450000, 1}, {24890000, 24915000, 0}, {24931000, 24990000, 1}, {28000000, 28070000, 0},
    {28300000, 29000000, 1}, {50000000, 50100000, 0}, {50100000, 50300000, 1}, {5900000, 6200000, 2},
    {7200000, 7450000, 2},   {9400000, 9900000, 2},   {11600000, 12100000, 2}, {13570000, 13870000, 2},
    {15100000, 15800000, 2}, {17480000, 17900000, 2}, {21450000, 21850000, 2},
}};

constexpr std::array<std::uint64_t, 13> kFt8Dials{1840000,  3573000,  5357000,  7074000,  10136000,
                                                  14074000, 18100000, 21074000, 24915000, 28074000,
                                                  50313000, 70154000, 144174000};

// The key goes in as two 32-bit halves because a seed_seq keeps 32 bits of each value.
std::mt19937 rngFor(std::uint32_t seed, std::uint64_t key) {
    std::seed_seq seq{seed, static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)};
    return std::mt19937(seq);
}

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); }

}  // namespace

void BandActivity::addCell(std::uint64_t cell, std::vector<Signal>& out) const {
    const std::uint64_t base = cell * kCell;
    for (const auto& seg : kSegments) {
        if (base + kCell <= seg.lo || base >= seg.hi) continue;
        // Kind is below 4, so each cell and kind has its own key; the largest, about 40,000, stays
        // far below the dial frequencies addFt8 uses as keys.
        auto rng = rngFor(seed_, cell * 4 + static_cast<std::uint64_t>(seg.kind));
        // The cell at 1835000 runs to 1840000 but its CW segment ends at 1838000, so a draw of
        // 1839500 is moved to 1838000.
        const auto clampHz = [&](std::uint64_t hz) { return std::clamp(hz, seg.lo, seg.hi); };
        if (seg.kind == 2) {  // broadcasters sit on a 5 kHz raster
            if (uniform(rng, 0, 1) < 0.55)
                out.push_back({clampHz(base), 9000, uniform(rng, 25, 60), uniform(rng, 6, 20), uniform(rng, 0, 6.28)});
            continue;
        }
        // The cast drops the fraction: CW gets 0, 1 or 2 stations, SSB 0 or 1, with 1 in about a
        // third of the draws.
        const int stations = seg.kind == 0 ? static_cast<int>(uniform(rng, 0, 2.6)) : static_cast<int>(uniform(rng, 0, 1.5));
        for (int i = 0; i < stations; ++i) {
            const auto hz = clampHz(base + static_cast<std::uint64_t>(uniform(rng, 0, kCell)) / 10 * 10);
            // Braces evaluate the three draws left to right, so their order, and with it the
            // station, is fixed.
            out.push_back({hz, seg.kind == 0 ? 100 : 2700, uniform(rng, 8, 45), uniform(rng, 4, 15),
                           uniform(rng, 0, 6.28)});
        }
    }
}

void BandActivity::addFt8(std::uint64_t dial, std::vector<Signal>& out) const {
    auto rng = rngFor(seed_, dial);
    for (int i = 0; i < 14; ++i) {
        const auto audio = static_cast<std::uint64_t>(uniform(rng, 250, 2800));
        out.push_back({dial + audio, 50, uniform(rng, 3, 30), uniform(rng, 8, 30), uniform(rng, 0, 6.28), i % 2});
    }
}

std::vector<Signal> BandActivity::signalsIn(std::uint64_t lo, std::uint64_t hi) const {
    std::vector<Signal> all;
    const std::uint64_t margin = 10000;  // wide stations centred just outside still reach in
    // Below 10 kHz the subtraction would wrap round to a huge unsigned number.
    const std::uint64_t first = (lo > margin ? lo - margin : 0) / kCell;
    const std::uint64_t last = (hi + margin) / kCell;
    for (auto cell = first; cell <= last; ++cell) addCell(cell, all);
    // The highest FT8 offset, 2800 Hz, plus half the 50 Hz width stays under the 3000 tested here.
    for (const auto dial : kFt8Dials)
        if (dial + 3000 >= lo && dial <= hi) addFt8(dial, all);
    std::erase_if(all, [&](const Signal& s) {
        const auto half = static_cast<std::uint64_t>(s.widthHz / 2);
        return s.hz + half < lo || s.hz - half > hi;
    });
    std::ranges::sort(all, {}, &Signal::hz);
    return all;
}

double BandActivity::strengthAt(const Signal& signal, double seconds) {
    if (signal.slot >= 0) {
        // At 47 s the remainder is 17: slot 0 is silent, while slot 1 is 2 s into its period and
        // heard.
        const double inPeriod = std::fmod(seconds, 30.0) - 15.0 * signal.slot;
        if (inPeriod < 0.5 || inPeriod > 13.1) return -std::numeric_limits<double>::infinity();
    }
    return signal.db + 5.0 * std::sin(2 * std::numbers::pi * seconds / signal.fadePeriodS + signal.fadePhase);
}

double BandActivity::noiseFloorDb(std::uint64_t hz) {
    if (hz < 8000000) return 18;   // S3
    if (hz < 22000000) return 12;  // S2
    if (hz < 30000000) return 7;
    return 3;
}

}  // namespace rigsim
