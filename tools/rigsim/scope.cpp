/*
 * Draws a sweep from the stations on the band, the received audio and the radio's own carrier, and
 * packs it into command bodies. range() gives the edges for sweep(), whose amplitudes go on to
 * waveFrames(); interval() says how long to wait between sweeps. sweep() works in dB above the
 * noise and turns to display units only in its last loop. It also keeps each sweep it draws, which
 * is what hold shows again.
 */
#include "scope.hpp"

#include <algorithm>
#include <cmath>

namespace rigsim {
namespace {
constexpr std::size_t kSectionBytes = 50;
// Display units per dB: the full scale of 160 spans 100 dB.
constexpr double kUnitsPerDb = 1.6;
}  // namespace

bool validHalfSpan(std::uint64_t hz) {
    for (const std::uint64_t span : {2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000})
        if (hz == span) return true;
    return false;
}

std::pair<std::uint64_t, std::uint64_t> Scope::range(const ScopeSettings& settings, const RadioState& state) {
    if (!settings.centred()) return {settings.fixedLo, settings.fixedHi};
    const std::uint64_t centre = state.current().hz;
    // The min stops the lower edge at 0, where the unsigned difference would wrap: 10000 Hz with a
    // half-span of 25000 gives 0..35000.
    return {centre - std::min(centre, settings.halfSpan), centre + settings.halfSpan};
}

Millis Scope::interval(const ScopeSettings& settings, std::size_t bytesPerSweep, std::uint32_t baud) {
    const Millis chosen{settings.speed == 0 ? 50 : settings.speed == 1 ? 100 : 200};
    if (baud == 0) return chosen;
    // Ten bits on the line per byte, rounded up by the + 1: 600 bytes at 19200 baud take 313 ms,
    // which overrides even the slow setting. Baud 0 means no line limit.
    const Millis line{static_cast<long>(bytesPerSweep * 10 * 1000 / baud) + 1};
    return std::max(chosen, line);
}

int Scope::audioSide(std::uint8_t m) {
    return m == mode::LSB || m == mode::CWR || m == mode::RTTYR || m == mode::PSKR ? -1 : 1;
}

Bytes Scope::sweep(std::uint64_t lo, std::uint64_t hi, const RadioState& state, const ScopeSettings& settings,
                   Millis now, const AudioSpectrum* audio) {
    const auto points = static_cast<std::size_t>(model_.scopePoints);
    // A held sweep comes back whatever edges are asked for now. With none kept yet, one is drawn
    // first and then stays.
    if (settings.hold && held_.size() == points) return held_;

    const double t = static_cast<double>(now.count()) / 1000.0;
    // Needs lo below hi, since paint divides by the step.
    const double step = static_cast<double>(hi - lo) / static_cast<double>(points);
    std::vector<double> db(points, -100.0);  // strongest station per point, dB above noise
    // Marks the points a signal touches and one weaker point on either side. At 100 Hz a point, a
    // signal 10000 to 10250 Hz above lo fills points 100..102, with skirts at 99 and 103. Points
    // off the sweep are dropped.
    const auto paint = [&](double fLo, double fHi, double strength) {
        const double first = (fLo - static_cast<double>(lo)) / step, last = (fHi - static_cast<double>(lo)) / step;
        for (long i = static_cast<long>(std::floor(first)) - 1; i <= static_cast<long>(std::floor(last)) + 1; ++i) {
            if (i < 0 || i >= static_cast<long>(points)) continue;
            const bool skirt = i < static_cast<long>(std::floor(first)) || i > static_cast<long>(std::floor(last));
            auto& cell = db[static_cast<std::size_t>(i)];
            cell = std::max(cell, skirt ? strength - 14 : strength);
        }
    };
    for (const auto& s : band_.signalsIn(lo, hi)) {
        const double strength = BandActivity::strengthAt(s, t);
        if (!std::isfinite(strength)) continue;
        paint(static_cast<double>(s.hz) - s.widthHz / 2.0, static_cast<double>(s.hz) + s.widthHz / 2.0, strength);
    }
    if (audio && !state.transmitting) {  // what the receiver hears, added to what is there
        const auto dial = static_cast<double>(state.current().hz);
        const int side = audioSide(state.current().mode);
        for (std::size_t i = 0; i < points; ++i) {
            const double f0 = static_cast<double>(lo) + step * static_cast<double>(i), f1 = f0 + step;
            // Turns the point's edges into audio frequencies, mirrored below the dial for side -1:
            // 1000..1100 Hz shows above the dial by that much in USB and below it in LSB. A point
            // on the wrong side ends up with a1 <= a0 and is skipped.
            const double a0 = std::max(side > 0 ? f0 - dial : dial - f1, 0.0);
            const double a1 = std::min(side > 0 ? f1 - dial : dial - f0, kAudioTopHz);
            if (a1 <= a0) continue;
            const double power = audio->between(a0, a1);
            if (power <= 0) continue;
            const double heard = 10 * std::log10(power) + kFullScaleAudioDb;
            // Powers add, decibels do not: 30 dB on top of 30 dB gives 33.
            db[i] = 10 * std::log10(std::pow(10.0, db[i] / 10) + std::pow(10.0, heard / 10));
        }
    }
    if (state.transmitting) {  // our own carrier towers over everything
        // With split on, the carrier shows at the other VFO, not at the centre of a centred sweep.
        const auto tx = static_cast<double>(state.transmitVfo().hz);
        paint(tx - 50, tx + 50, 60);
    }

    const int preamp = state.functions.at(fn::Preamp);
    // Gain lifts noise and signals alike, as both stand on the floor: preamp 1, attenuator on and
    // a reference of +5 dB make -5 dB, or 8 units down.
    const double gain = (preamp == 1 ? 10 : preamp == 2 ? 16 : 0) - (state.attenuator ? 20 : 0) +
                        settings.refLevelTenths / 10.0;
    const double floor = 10 + BandActivity::noiseFloorDb(state.current().hz) + gain * kUnitsPerDb;
    std::normal_distribution<> jitter(0.0, 2.5);
    Bytes out(points);
    for (std::size_t i = 0; i < points; ++i) {
        const double above = db[i] > 0 ? db[i] * kUnitsPerDb : 0;
        // The clamp has to come before the cast to a byte, where 300 would wrap to 44.
        out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(floor + above + jitter(rng_)), 0L, 160L));
    }
    held_ = out;
    return out;
}

std::vector<Bytes> Scope::waveFrames(const ScopeSettings& settings, std::uint64_t first, std::uint64_t second,
                                     const Bytes& amplitudes, bool singleFrame) {
    // One section for the range plus the amplitudes in fifties, rounded up: 475 points make 11
    // sections, the last with 25 bytes.
    const std::size_t sections = singleFrame ? 1 : 1 + (amplitudes.size() + kSectionBytes - 1) / kSectionBytes;
    const auto head = [&](std::size_t section) {
        return Bytes{0x27, 0x00, 0x00, bcdBig(section, 1)[0], bcdBig(sections, 1)[0]};
    };
    std::vector<Bytes> frames;
    Bytes range = head(1);
    range.push_back(settings.centred() ? 0x00 : 0x01);
    const auto a = bcdLittle(first, 5), b = bcdLittle(second, 5);
    range.insert(range.end(), a.begin(), a.end());
    range.insert(range.end(), b.begin(), b.end());
    range.push_back(0x00);  // within the radio's range
    if (singleFrame) range.insert(range.end(), amplitudes.begin(), amplitudes.end());
    frames.push_back(std::move(range));
    for (std::size_t s = 2; s <= sections && !singleFrame; ++s) {
        Bytes frame = head(s);
        // Section 2 starts at amplitude 0, as section 1 carries only the range.
        const auto from = amplitudes.begin() + static_cast<std::ptrdiff_t>((s - 2) * kSectionBytes);
        const auto to = amplitudes.begin() + static_cast<std::ptrdiff_t>(std::min((s - 1) * kSectionBytes, amplitudes.size()));
        frame.insert(frame.end(), from, to);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace rigsim
