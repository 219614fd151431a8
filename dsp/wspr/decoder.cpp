#include "wspr/decoder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "primitives/fir.hpp"
#include "wspr/encoder.hpp"
#include "wspr/message.hpp"

namespace kvn::dsp::wspr {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kInputSamples = 116 * 12000;
constexpr int kRate = 375;                        // baseband Hz
constexpr int kBaseband = 116 * kRate;            // 43500
constexpr int kNfft = 512, kHop = 128, kSym = 256;  // at 375 Hz
constexpr double kBinHz = double(kRate) / kNfft;  // 0.732 Hz, half the tone spacing
constexpr double kSpacing = double(kRate) / kSym;  // 1.465 Hz
constexpr double kDelay = 47.5 / 12000 + 47.5 / 1500;  // the two filters, s
constexpr int kMaxCandidates = 30;
// Coherent blocks: the fine search scores symbol ± kSearchHalf, the soft
// symbols come from symbol ± kSoftHalf.
constexpr int kSearchHalf = 1, kSoftHalf = 2;
// Our cycle counts a forward move or a whole retreat to the next open
// branch, so it is cheaper than a step-by-step count; 10000 decodes 1 dB
// deeper than 4000 for about 15 % more time on weak periods.
constexpr int kFanoCyclesPerBit = 10000;

}  // namespace

WsprDecoder::WsprDecoder()
    : h1_(firLP(96, 500, 12000)),
      h2_(firLP(96, 170, 1500)),
      stage1_(kInputSamples / 8),
      bb_(kBaseband),
      fft_(kNfft, false),
      win_(kNfft),
      fftIn_(kNfft),
      fftOut_(kNfft),
      spec_(static_cast<std::size_t>((kBaseband - kNfft) / kHop + 1) * kNfft),
      avg_(kNfft),
      smooth_(kNfft),
      events_(64) {
  for (int i = 0; i < kNfft; ++i) {
    const double s = std::sin(kPi * i / kNfft);
    win_[i] = static_cast<float>(s * s);
  }
  for (int k = 0; k < 4; ++k)
    for (int n = 0; n < kSym; ++n) toneTable_[k * kSym + n] = std::polar(1.f, static_cast<float>(-2 * kPi * k * n / kSym));
  metrics_[0] = metricTable(0.9);
  metrics_[1] = metricTable(1.2);
  results_.reserve(64);
}

// Mix 1500 Hz to 0 Hz, then two decimating low-pass stages: 8 (96 taps at
// 500 Hz) and 4 (96 taps at 170 Hz). Output sample m belongs to time
// m/375 - kDelay.
void WsprDecoder::baseband(std::span<const float> x) {
  const int len = static_cast<int>(std::min<std::size_t>(x.size(), kInputSamples));
  // e^{-j·2π·1500·n/12000} repeats every 8 samples.
  std::complex<float> lo[8];
  for (int k = 0; k < 8; ++k) lo[k] = std::polar(1.f, static_cast<float>(-2 * kPi * k / 8));
  const int n1 = static_cast<int>(stage1_.size());
  for (int m = 0; m < n1; ++m) {
    std::complex<float> acc;
    const int i0 = 8 * m;
    for (int k = 0; k < 96; ++k) {
      const int i = i0 - k;
      if (i < 0) break;
      if (i < len) acc += h1_[k] * x[i] * lo[i & 7];
    }
    stage1_[m] = acc;
  }
  for (int m = 0; m < kBaseband; ++m) {
    std::complex<float> acc;
    const int i0 = 4 * m;
    for (int k = 0; k < 96; ++k) {
      const int i = i0 - k;
      if (i < 0) break;
      if (i < n1) acc += h2_[k] * stage1_[i];
    }
    bb_[m] = acc;
  }
}

void WsprDecoder::spectrogram() {
  columns_ = (kBaseband - kNfft) / kHop + 1;
  std::fill(avg_.begin(), avg_.end(), 0.f);
  for (int c = 0; c < columns_; ++c) {
    for (int i = 0; i < kNfft; ++i) fftIn_[i] = bb_[c * kHop + i] * win_[i];
    fft_.transform(fftIn_.data(), fftOut_.data());
    float* row = &spec_[static_cast<std::size_t>(c) * kNfft];
    for (int k = 0; k < kNfft; ++k) {
      row[k] = std::norm(fftOut_[(k + kNfft / 2) % kNfft]);  // index 256 is 0 Hz
      avg_[k] += row[k];
    }
  }
  for (auto& v : avg_) v /= static_cast<float>(columns_);
  for (int k = 0; k < kNfft; ++k) {
    float s = 0;
    for (int j = -3; j <= 3; ++j) s += avg_[std::clamp(k + j, 0, kNfft - 1)];
    smooth_[k] = s / 7;
  }
}

// Tone amplitudes of every symbol by 256-sample correlation. The tones are
// whole cycles per symbol, so against a reference whose phase runs on from
// symbol to symbol a continuous-phase signal keeps its phase: amp_ can be
// summed coherently over neighbouring symbols.
void WsprDecoder::toneAmplitudes(const Params& p) {
  double ph = 0;  // phase of the running reference at the symbol's start
  for (int i = 0; i < kSymbols; ++i) {
    const double base = p.freq + p.drift * (i - 81) / 162.0 - 1.5 * kSpacing;
    const std::complex<float> step = std::polar(1.f, static_cast<float>(-2 * kPi * base / kRate));
    std::complex<float> rot = std::polar(1.f, static_cast<float>(-ph));
    std::complex<float> c[4] = {};
    const int s0 = p.start + i * kSym;
    for (int n = 0; n < kSym; ++n, rot *= step) {
      const int idx = s0 + n;
      if (idx < 0 || idx >= kBaseband) continue;
      const auto v = bb_[idx] * rot;
      for (int k = 0; k < 4; ++k) c[k] += v * toneTable_[k * kSym + n];
    }
    for (int k = 0; k < 4; ++k) {
      amp_[i][k] = c[k];
      mag_[i][k] = std::abs(c[k]);
    }
    ph = std::fmod(ph + 2 * kPi * base * kSym / kRate, 2 * kPi);
  }
}

// Best coherent sum over symbols a..b, each on one of the two tones its sync
// bit allows; returns the best magnitudes with symbol i's data bit set and
// clear.
std::pair<float, float> WsprDecoder::blockBest(int a, int b, int i) const {
  const int n = b - a + 1;
  float best1 = 0, best0 = 0;
  for (int c = 0; c < (1 << n); ++c) {
    std::complex<float> sum;
    for (int j = a; j <= b; ++j) sum += amp_[j][2 * ((c >> (j - a)) & 1) + kSync[j]];
    const float m = std::abs(sum);
    float& best = ((c >> (i - a)) & 1) ? best1 : best0;
    best = std::max(best, m);
  }
  return {best1, best0};
}

// Power caught by the best coherent three-symbol sums, as a fraction of the
// power on all four tones. Near the threshold this pins the start to a few
// samples and the frequency to a few hundredths of a hertz, where the
// symbol-by-symbol sync metric wandered by up to a fifth of a symbol.
double WsprDecoder::fineMetric(const Params& p) {
  toneAmplitudes(p);
  double num = 0, den = 0;
  for (int i = 0; i < kSymbols; ++i) {
    const auto [b1, b0] = blockBest(std::max(0, i - kSearchHalf), std::min(kSymbols - 1, i + kSearchHalf), i);
    const double best = std::max(b1, b0);
    num += best * best;
    const auto& m = mag_[i];
    den += m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  }
  return den > 0 ? num / den : 0;
}

bool WsprDecoder::decodeCandidate(int bin, double ratio) {
  // Coarse search on the spectrogram: bin ±2, drift ±4 Hz, start -8..39 hops.
  double best = -1;
  int bestBin = bin, bestStart = 0, bestDrift = 0;
  for (int db = -2; db <= 2; ++db)
    for (int drift = -4; drift <= 4; ++drift)
      for (int s = -8; s <= 39; ++s) {
        double num = 0, den = 0;
        for (int i = 0; i < kSymbols; ++i) {
          const int col = s + 2 * i;
          if (col < 0 || col >= columns_) continue;
          const int c = bin + db + static_cast<int>(std::lround(drift * (i - 81) / 162.0 / kBinHz));
          if (c - 3 < 0 || c + 3 >= kNfft) continue;
          const float* row = &spec_[static_cast<std::size_t>(col) * kNfft];
          const double p0 = row[c - 3], p1 = row[c - 1], p2 = row[c + 1], p3 = row[c + 3];
          num += (2 * kSync[i] - 1.0) * ((p1 + p3) - (p0 + p2));
          den += p0 + p1 + p2 + p3;
        }
        const double v = den > 0 ? num / den : 0;
        if (v > best) {
          best = v;
          bestBin = bin + db;
          bestStart = s;
          bestDrift = drift;
        }
      }
  if (best < 0.12) return false;
  const double fCoarse = (bestBin - kNfft / 2) * kBinHz;
  for (const auto& r : results_)
    if (std::abs(r.fOff - fCoarse) < 4) return false;

  // Fine coherent search: start ±96 samples by 16 and ±0.6 Hz by 0.15, then
  // ±12 by 4 and ±0.1 Hz by 0.05.
  Params p{kHop * (bestStart + 1), fCoarse, static_cast<double>(bestDrift)};
  double bestFine = fineMetric(p);
  for (const auto& [dtReach, dtStep, dfReach, dfStep] :
       {std::array<double, 4>{96, 16, 0.6, 0.15}, std::array<double, 4>{12, 4, 0.1, 0.05}}) {
    const Params centre = p;
    for (int dt = -static_cast<int>(dtReach); dt <= dtReach; dt += static_cast<int>(dtStep))
      for (double df = -dfReach; df <= dfReach + 1e-9; df += dfStep) {
        const Params q{centre.start + dt, centre.freq + df, centre.drift};
        if (dt == 0 && std::abs(df) < 1e-9) continue;
        const double v = fineMetric(q);
        if (v > bestFine) {
          bestFine = v;
          p = q;
        }
      }
  }

  // Soft symbols: the best coherent sum over the symbol and its neighbours
  // with its data bit set, minus the best with it clear; failing that (a
  // transmitter whose phase wanders within seconds), the tone for a 1 minus
  // the tone for a 0 of the symbol alone.
  toneAmplitudes(p);
  std::optional<Message> msg;
  for (const bool coherent : {true, false}) {
    std::array<float, kSymbols> d;
    double rms = 0;
    for (int i = 0; i < kSymbols; ++i) {
      if (coherent) {
        const auto [b1, b0] = blockBest(std::max(0, i - kSoftHalf), std::min(kSymbols - 1, i + kSoftHalf), i);
        d[i] = b1 - b0;
      } else {
        d[i] = mag_[i][2 + kSync[i]] - mag_[i][kSync[i]];
      }
      rms += double(d[i]) * d[i];
    }
    rms = std::sqrt(rms / kSymbols);
    if (rms <= 0) return false;
    std::array<std::uint8_t, kSymbols> soft;
    for (const double scale : {64.0, 48.0, 80.0}) {
      for (int k = 0; k < kSymbols; ++k) {
        const double v = 128 + scale * d[kInterleave[k]] / rms;
        soft[k] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
      for (const auto& table : metrics_) {
        Bits50 bits;
        if (fano_.decode(soft, table, 60, kFanoCyclesPerBit, bits) && (msg = unpack(bits))) break;
      }
      if (msg) break;
    }
    if (msg) break;
  }
  if (!msg) return false;
  for (const auto& r : results_)
    if (r.text == msg->text) return false;

  double snr;
  if (msg->type == 1) {
    const auto sym = channelSymbols(*pack(msg->text));
    double S = 0, N = 0;
    for (int i = 0; i < kSymbols; ++i)
      for (int k = 0; k < 4; ++k) {
        const double pw = double(mag_[i][k]) * mag_[i][k];
        if (k == sym[i]) S += pw; else N += pw;
      }
    S /= kSymbols;
    N /= 3.0 * kSymbols;
    snr = 10 * std::log10(std::max(1e-6, N > 0 ? S / N - 1 : 1e-6)) - 10 * std::log10(2500 * 8192 / 12000.0);
  } else {
    snr = 10 * std::log10(std::max(1e-6, ratio - 1)) - 10 * std::log10(2500 / kBinHz) + 1.76;
  }
  WsprResult r;
  r.text = msg->text;
  r.call = msg->call;
  r.grid = msg->grid;
  r.dbm = msg->dbm;
  r.fOff = p.freq;
  r.freq = 1500 + p.freq;
  r.dt = double(p.start) / kRate - kDelay - 1.0;
  r.drift = static_cast<int>(std::lround(p.drift));
  r.snr = std::max(-33, static_cast<int>(std::lround(snr)));
  results_.push_back(std::move(r));
  return true;
}

std::span<const WsprResult> WsprDecoder::decode(std::span<const float> samples) {
  results_.clear();
  baseband(samples);
  spectrogram();
  // Candidates: peaks of the smoothed spectrum within ±150 Hz, 0.6 dB over
  // the noise (30th percentile of that range), strongest first.
  const int lo = kNfft / 2 - static_cast<int>(150 / kBinHz), hi = kNfft / 2 + static_cast<int>(150 / kBinHz);
  std::array<float, kNfft> sorted;
  int count = 0;
  for (int k = lo; k <= hi; ++k) sorted[count++] = smooth_[k];
  std::nth_element(sorted.begin(), sorted.begin() + count * 3 / 10, sorted.begin() + count);
  const float noise = sorted[count * 3 / 10];
  if (noise <= 0) return results_;
  std::array<std::pair<float, int>, kNfft> peaks;
  int np = 0;
  for (int k = std::max(lo, 1); k <= std::min(hi, kNfft - 2); ++k)
    if (smooth_[k] > smooth_[k - 1] && smooth_[k] >= smooth_[k + 1] && 10 * std::log10(smooth_[k] / noise) > 0.6)
      peaks[np++] = {smooth_[k] / noise, k};
  std::sort(peaks.begin(), peaks.begin() + np, [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int i = 0; i < std::min(np, kMaxCandidates); ++i) decodeCandidate(peaks[i].second, peaks[i].first);
  std::sort(results_.begin(), results_.end(), [](const WsprResult& a, const WsprResult& b) { return a.freq < b.freq; });
  for (const auto& r : results_) events_.push(r);
  return results_;
}

}  // namespace kvn::dsp::wspr
