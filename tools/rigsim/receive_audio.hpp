// What the receiver hears, on the simulator's clock. The network audio
// stream and the scope read the same samples: once somebody first listens,
// the source plays on in real time whether a controller is connected or not,
// and the last two seconds stay at hand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio.hpp"
#include "clock.hpp"

namespace rigsim {

class ReceiveAudio {
public:
    static constexpr std::size_t kHistory = 2 * kAudioRate;  // samples kept
    // Every `markEvery` samples (0 = never) a marker replaces the audio.
    ReceiveAudio(AudioSource& source, const Clock& clock, std::uint64_t markEvery = 0);

    // A marker: 16 samples of a full-scale tone at half the sample rate, which
    // neither the test signal nor speech ever contains. Benchmarks look for it.
    static constexpr std::size_t kMarkerLength = 16;
    static constexpr std::int16_t kMarkerLevel = 30000;

    // Samples played by now: the index of the next one. The first call starts
    // the playing, at the first sample of the source.
    std::uint64_t advance();
    // Copies samples from index `from` on; false if some are no longer (or
    // not yet) at hand.
    bool copy(std::uint64_t from, std::span<std::int16_t> out) const;
    // The `out.size()` most recent samples (at most kHistory), silence before the start.
    void recent(std::span<std::int16_t> out);
    // The first marker at or after sample `from`, if markers are on.
    std::optional<std::uint64_t> markerFrom(std::uint64_t from) const;

private:
    AudioSource& source_;
    const Clock& clock_;
    std::uint64_t markEvery_;
    std::optional<Millis> start_;
    std::uint64_t played_ = 0;  // samples written into the history
    std::uint64_t validFrom_ = 0;  // the first sample the history really holds (after a skipped stall)
    std::vector<std::int16_t> history_;  // ring, sample i at i % kHistory
};

// The power of a stretch of audio by audio frequency (Hann window, real FFT),
// linear, 1.0 = a full-scale sine.
class AudioSpectrum {
public:
    static constexpr std::size_t kSize = 8192;  // 171 ms at 48 kHz, bins of 5.9 Hz
    static constexpr double kBinHz = static_cast<double>(kAudioRate) / kSize;

    // `samples` holds kSize samples.
    static AudioSpectrum of(std::span<const std::int16_t> samples);

    // Bins 0 .. kSize/2 - 1.
    const std::vector<double>& bins() const { return power_; }
    // The power in audio frequencies lo..hi Hz: the bins whose centre lies
    // there, or the nearest bin when the range is narrower than a bin.
    double between(double lo, double hi) const;

private:
    std::vector<double> power_;
};

}  // namespace rigsim
