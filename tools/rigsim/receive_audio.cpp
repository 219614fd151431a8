/*
 * Reads the source into a ring as the clock moves on, and turns a stretch of samples into power by
 * audio frequency. Samples are numbered from the first advance(), and the number modulo kHistory
 * is the place in the ring. Only advance() reads the source: recent() calls it, while copy() sees
 * just what earlier calls put there.
 */
#include "receive_audio.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <kissfft.hh>

namespace rigsim {

ReceiveAudio::ReceiveAudio(AudioSource& source, const Clock& clock, std::uint64_t markEvery)
    : source_(source), clock_(clock), markEvery_(markEvery), history_(kHistory) {}

std::uint64_t ReceiveAudio::advance() {
    const Millis now = clock_.now();
    if (!start_) start_ = now;
    // Whole milliseconds become samples: at 48 kHz, 20 ms make 960. A clock that stepped back
    // counts as 0, since a negative count would turn huge as unsigned.
    const auto due = static_cast<std::uint64_t>(std::max<long long>(0, (now - *start_).count())) * (kAudioRate / 1000);
    if (due <= played_) return played_;
    if (due - played_ > kHistory) {  // the simulator was held up: what it missed is not worth making
        played_ = due - kHistory;
        validFrom_ = played_;
    }
    while (played_ < due) {
        const std::size_t at = played_ % kHistory;
        // A chunk stops at the end of the ring, so the span never wraps: 2000 samples from slot
        // 95000 go in as 1000 and 1000.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(due - played_, kHistory - at));
        const std::span<std::int16_t> chunk(history_.data() + at, n);
        source_.read(chunk);
        if (markEvery_ > 0)
            for (std::size_t i = 0; i < n; ++i)
                if (const auto inMarker = (played_ + i) % markEvery_; inMarker < kMarkerLength)
                    chunk[i] = static_cast<std::int16_t>(inMarker % 2 == 0 ? kMarkerLevel : -kMarkerLevel);
        played_ += n;
    }
    return played_;
}

bool ReceiveAudio::copy(std::uint64_t from, std::span<std::int16_t> out) const {
    // Until the ring is full, the min keeps this from wrapping below 0; with 100000 played it is
    // 4000.
    const std::uint64_t oldest = std::max(validFrom_, played_ - std::min<std::uint64_t>(played_, kHistory));
    if (from < oldest || from + out.size() > played_) return false;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = history_[(from + i) % kHistory];
    return true;
}

void ReceiveAudio::recent(std::span<std::int16_t> out) {
    const std::uint64_t end = advance();
    const std::size_t n = std::min(out.size(), kHistory);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t back = n - i;  // samples before the end
        // back <= end is tested first because end - back would wrap: with 100 samples played and
        // 480 wanted, the first 380 are silence.
        out[i] = back <= end && end - back >= validFrom_ ? history_[(end - back) % kHistory] : 0;
    }
}

std::optional<std::uint64_t> ReceiveAudio::markerFrom(std::uint64_t from) const {
    if (markEvery_ == 0) return std::nullopt;
    // Rounds up to a multiple: with markers 48000 apart, 48001 gives 96000 and 48000 stays.
    return (from + markEvery_ - 1) / markEvery_ * markEvery_;
}

AudioSpectrum AudioSpectrum::of(std::span<const std::int16_t> samples) {
    static const kissfft<double> fft(kSize / 2, false);
    static const std::vector<double> window = [] {
        std::vector<double> w(kSize);
        for (std::size_t i = 0; i < kSize; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kSize);
        return w;
    }();
    std::vector<double> windowed(kSize, 0.0);
    // Short input is padded with zeros; samples past kSize are ignored.
    for (std::size_t i = 0; i < std::min(kSize, samples.size()); ++i) windowed[i] = samples[i] * window[i];
    std::vector<std::complex<double>> bins(kSize / 2);
    fft.transform_real(windowed.data(), bins.data());
    bins[0] = bins[0].real();  // the Nyquist bin rides in bin 0's imaginary part
    // A sine of amplitude A makes |X| = A * sum(window) / 2 = A * kSize / 4.
    constexpr double fullScale = 32768.0 * kSize / 4;
    AudioSpectrum s;
    s.power_.resize(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k) s.power_[k] = std::norm(bins[k]) / (fullScale * fullScale);
    return s;
}

double AudioSpectrum::between(double lo, double hi) const {
    if (power_.empty() || hi < 0 || lo >= kBinHz * static_cast<double>(power_.size())) return 0;
    const auto first = static_cast<long>(std::ceil(std::max(lo, 0.0) / kBinHz));
    // The upper end is exclusive, so ranges that meet do not share a bin: 100..200 Hz takes bins
    // 18 to 34.
    const auto last = std::min(static_cast<long>(std::ceil(hi / kBinHz)) - 1, static_cast<long>(power_.size()) - 1);
    if (first > last) {
        // 100..102 Hz holds no bin centre (first is 18, last 17), so it takes bin 17.
        const auto nearest = std::clamp(std::lround((lo + hi) / 2 / kBinHz), 0L, static_cast<long>(power_.size()) - 1);
        return power_[static_cast<std::size_t>(nearest)];
    }
    double sum = 0;
    for (long k = first; k <= last; ++k) sum += power_[static_cast<std::size_t>(k)];
    return sum;
}

}  // namespace rigsim
