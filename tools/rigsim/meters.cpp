/*
 * Computes meter readings from the radio state, the band and the time. Meters::read() first works
 * out a physical value such as dB, percent, volts or amperes, and then turns it into the radio's
 * scale through sReading() or readingFor(). The transmit side shares powerFraction() and the voice
 * envelope, so its meters move together for the same time. The receive side goes through
 * receivedDb(), which draws from the random generator on each call, so two readings at one instant
 * can differ.
 */
#include "meters.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace rigsim {
namespace {

using Curve = std::initializer_list<std::pair<double, double>>;  // (reading, value)

// Inverse of the radio's piecewise-linear meter scale: value -> reading.
int readingFor(Curve curve, double value) {
    // Values must rise along the curve. The first point is dealt with here, so the loop does not
    // interpolate from a point to itself. On kPower, 75 % lies halfway between 143 and 213 and
    // reads 178; values past the end give the last reading.
    auto prev = *curve.begin();
    if (value <= prev.second) return static_cast<int>(prev.first);
    for (const auto& point : curve) {
        if (value <= point.second) {
            const double t = (value - prev.second) / (point.second - prev.second);
            return static_cast<int>(std::lround(prev.first + t * (point.first - prev.first)));
        }
        prev = point;
    }
    return static_cast<int>(prev.first);
}

constexpr Curve kPower{{0, 0}, {143, 50}, {213, 100}, {255, 120}};  // percent of rated power
constexpr Curve kSwr{{0, 1.0}, {48, 1.5}, {80, 2.0}, {120, 3.0}, {255, 10}};
constexpr Curve kComp{{0, 0}, {130, 15}, {241, 30}};  // dB
constexpr Curve kVd{{0, 0}, {13, 10}, {241, 16}};  // volts
constexpr Curve kId{{0, 0}, {97, 10}, {146, 15}, {241, 25}};  // amperes

double seconds(Millis now) { return static_cast<double>(now.count()) / 1000.0; }

// Speech: a syllabic envelope between 20 % and 100 %.
double voiceEnvelope(Millis now) {
    const double t = seconds(now);
    // Two slow sines multiplied stay within -1..1, so this lies in 0..1 and the result in 0.2..1.
    const double syllables = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.1 * t) * std::sin(2 * std::numbers::pi * 0.7 * t);
    return 0.2 + 0.8 * std::abs(syllables);
}

bool modulatedByVoice(const RadioState& state) {
    const auto& vfo = state.transmitVfo();
    // Other modes, data operation and tuning (tuner 2) give steady power here.
    return state.tuner != 2 && !vfo.data && (vfo.mode == mode::USB || vfo.mode == mode::LSB || vfo.mode == mode::AM);
}

}  // namespace

int sReading(double db) {
    // Two slopes meeting at 54 dB: 27 dB reads 60, 54 reads 120 and 114 reads 241.
    const double v = db <= 54 ? db * 120.0 / 54.0 : 120.0 + (db - 54.0) * 121.0 / 60.0;
    return std::clamp(static_cast<int>(std::lround(v)), 0, 241);
}

double Meters::receivedDb(const RadioState& state, Millis now) {
    const auto& vfo = state.current();
    const std::uint64_t width = static_cast<std::uint64_t>(state.width());
    // The passband lies above the dial frequency in USB, below it in LSB and around it otherwise.
    // The frequencies are unsigned, so the subtraction is limited to keep a low one from wrapping.
    std::uint64_t lo = vfo.hz, hi = vfo.hz;
    switch (vfo.mode) {
        case mode::USB: hi += width; break;
        case mode::LSB: lo -= std::min(lo, width); break;
        default: lo -= std::min(lo, width / 2); hi += width / 2; break;
    }
    const double noise = BandActivity::noiseFloorDb(vfo.hz);
    double power = 1.0;  // the noise floor itself, in linear units relative to it
    for (const auto& s : band_.signalsIn(lo, hi)) {
        const double sLo = static_cast<double>(s.hz) - s.widthHz / 2.0, sHi = sLo + s.widthHz;
        const double overlap = std::min<double>(sHi, static_cast<double>(hi)) - std::max<double>(sLo, static_cast<double>(lo));
        // Also skips signals of zero width, which would otherwise divide by zero below.
        if (overlap <= 0) continue;
        // Decibels cannot be added, so powers are summed, each by the share of the signal inside
        // the passband. A signal of 10 dB half inside gives 1 + 10 * 0.5 = 6, about 7.8 dB above
        // the noise.
        power += std::pow(10.0, BandActivity::strengthAt(s, seconds(now)) / 10.0) * overlap / s.widthHz;
    }
    double db = noise + 10 * std::log10(power);
    const int preamp = state.functions.at(fn::Preamp);
    db += preamp == 1 ? 10 : preamp == 2 ? 16 : 0;
    if (state.attenuator != 0) db -= 20;
    // RF gain 255 takes nothing away, and 0 takes away 40 dB.
    db -= (255 - state.levels.at(lvl::Rf)) * 40.0 / 255.0;
    return db + std::normal_distribution<>(0.0, 0.8)(rng_);
}

double Meters::powerFraction(const RadioState& state, Millis now) const {
    if (!state.transmitting) return 0;
    double fraction = state.levels.at(lvl::Power) / 255.0;
    // A limit of 10 W: 0.1 on a 100 W radio, and no limit on a 10 W one.
    if (state.tuner == 2) fraction = std::min(fraction, 10.0 / model_.maxWatts);  // the tuner tunes at low power
    if (modulatedByVoice(state)) fraction *= voiceEnvelope(now);
    return fraction;
}

double Meters::swr(const RadioState& state) {
    const double hz = static_cast<double>(state.transmitVfo().hz);
    const double antenna = 1.2 + 1.8 * std::abs(std::sin(hz / 1.3e6));
    // The tuner leaves 5 % of the mismatch: 3.0 becomes 1.1. While it is still tuning (2), the
    // bare antenna shows.
    if (state.tuner == 1) return 1.0 + (antenna - 1.0) * 0.05;
    return antenna;
}

std::optional<int> Meters::read(std::uint8_t sub, const RadioState& state, Millis now) {
    const bool tx = state.transmitting;
    const double fraction = powerFraction(state, now);
    switch (sub) {
        case meter::S: return tx ? 0 : sReading(receivedDb(state, now));
        case meter::Squelch: {
            if (tx) return 0;
            const int sql = state.levels.at(lvl::Sql);
            // Readings do not go below 0, so a squelch level of 0 is open.
            return sReading(receivedDb(state, now)) >= sql ? 1 : 0;
        }
        case meter::Power: return tx ? readingFor(kPower, fraction * 100.0) : 0;
        case meter::Swr: return tx && fraction > 0 ? readingFor(kSwr, swr(state)) : 0;
        case meter::Alc: {
            if (!tx || state.tuner == 2) return 0;
            return modulatedByVoice(state) ? static_cast<int>(60 * voiceEnvelope(now)) : 8;
        }
        case meter::Comp: {
            const bool on = state.functions.at(fn::Comp) != 0 && modulatedByVoice(state);
            if (!tx || !on) return 0;
            // Full level means 20 dB at the voice peak, which reads 167.
            return readingFor(kComp, state.levels.at(lvl::Comp) / 255.0 * 20.0 * voiceEnvelope(now));
        }
        case meter::Vd: return readingFor(kVd, 13.8 - 0.6 * fraction);
        // 0.9 A at rest; at full power a 100 W radio draws 20.5 A and reads 198, a 10 W one 3.4 A
        // and reads 33.
        case meter::Id: return readingFor(kId, tx ? 1.5 + 19.0 * fraction * (model_.maxWatts / 100.0) : 0.9);
        default: return std::nullopt;
    }
}

}  // namespace rigsim
