#include "ftx/decoder.hpp"

#include <tuple>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ftx/crc14.hpp"
#include "ftx/message.hpp"

namespace kvn::dsp::ftx {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBpIterations = 30;
constexpr int kSmoothHalf = 1200;  // samples each side of the subtraction smoother
constexpr int kFineSteps = 6;      // fine frequency search: -6..+6 steps

}  // namespace

FtxDecoder::FtxDecoder(Mode mode, CallHashTable* table, FtxOptions options)
    : p_(protocol(mode)),
      opt_(options),
      table_(table),
      nss_(p_.samplesPerSymbol / p_.decimation),
      firstBin_(static_cast<int>(200 * p_.symbolPeriod)),
      nbins_(static_cast<int>(3000 * p_.symbolPeriod) - static_cast<int>(200 * p_.symbolPeriod) + 1),
      nblocks_(p_.maxBlocks()),
      x_(p_.slotSamples()),
      specFft_(2 * p_.samplesPerSymbol, false),
      specWin_(2 * p_.samplesPerSymbol),
      specIn_(2 * p_.samplesPerSymbol),
      specOut_(2 * p_.samplesPerSymbol),
      wf_(static_cast<std::size_t>(nblocks_) * 4 * nbins_),
      bigFft_(p_.fftLength / 2, false),
      bigOut_(p_.fftLength / 2),
      bigIn_(p_.fftLength),
      bbFft_(p_.fftLength / p_.decimation, true),
      bbIn_(p_.fftLength / p_.decimation),
      bb_(p_.fftLength / p_.decimation),
      toneRef_(static_cast<std::size_t>(p_.tones) * nss_),
      sym_(static_cast<std::size_t>(p_.symbols) * p_.tones),
      rot_(p_.fftLength / p_.decimation),
      fineRot_(p_.coherentSync ? static_cast<std::size_t>(2 * kFineSteps + 1) * p_.symbols * nss_ : 0),
      mod_(p_),
      wave_(mod_.length()),
      prod_(p_.slotSamples()),
      tmp_(p_.slotSamples()),
      mask_(p_.slotSamples()),
      maskTmp_(p_.slotSamples()),
      events_(256) {
  const int n = 2 * p_.samplesPerSymbol;
  for (int i = 0; i < n; ++i) {
    const double s = std::sin(kPi * i / n);
    specWin_[i] = static_cast<float>(2.0 / n * s * s);
  }
  if (p_.coherentSync) {
    const double fs = 12000.0 / p_.decimation;
    const int len = p_.symbols * nss_;
    for (int k = -kFineSteps; k <= kFineSteps; ++k)
      for (int n = 0; n < len; ++n)
        fineRot_[static_cast<std::size_t>(k + kFineSteps) * len + n] =
            std::polar(1.f, static_cast<float>(-2 * kPi * k * p_.fineStepHz * n / fs));
  }
  for (int t = 0; t < p_.tones; ++t)
    for (int k = 0; k < nss_; ++k) toneRef_[t * nss_ + k] = std::polar(1.f, static_cast<float>(-2 * kPi * t * k / nss_));
  if (p_.slideHalfWidth > 0) {
    int n = 1;
    for (int i = 0; i <= p_.slideHalfWidth; ++i) n *= p_.tones;
    left_.reserve(n);
    right_.reserve(n);
  }
  cands_.reserve(opt_.maxCandidates + 1);
  kept_.reserve(opt_.maxCandidates + 1);
  decoded_.reserve(256);
  results_.reserve(256);
}

// Block k, sub-step s analyses the two-symbol window centred on a symbol
// starting at k·nsps + s·nsps/2, so a spectrogram position maps to
// (block + sub-step/2) symbol periods.
void FtxDecoder::spectrogram() {
  const int nsps = p_.samplesPerSymbol, half = nsps / 2, n = 2 * nsps;
  const int len = static_cast<int>(x_.size());
  for (int j = 0; j < 2 * nblocks_; ++j) {
    const int start = j * half - half;
    for (int i = 0; i < n; ++i) {
      const int k = start + i;
      specIn_[i] = (k >= 0 && k < len) ? x_[k] * specWin_[i] : 0.f;
    }
    specFft_.transform(specIn_.data(), specOut_.data());
    const int block = j / 2, tsub = j % 2;
    for (int fsub = 0; fsub < 2; ++fsub) {
      std::uint8_t* row = &wf_[((static_cast<std::size_t>(block) * 2 + tsub) * 2 + fsub) * nbins_];
      for (int b = 0; b < nbins_; ++b) {
        const float pw = std::norm(specOut_[2 * (firstBin_ + b) + fsub]);
        const double db = 10 * std::log10(1e-12 + pw);
        row[b] = static_cast<std::uint8_t>(std::clamp(std::floor(2 * db + 240), 0.0, 255.0));
      }
    }
  }
}

void FtxDecoder::findCandidates() {
  cands_.clear();
  auto at = [&](int block, int tsub, int fsub) {
    return &wf_[((static_cast<std::size_t>(block) * 2 + tsub) * 2 + fsub) * nbins_];
  };
  // A total order, so that every standard library (native and wasm) keeps
  // and ranks the same candidates when scores tie.
  auto better = [](const Candidate& a, const Candidate& b) {
    return std::tie(b.score, a.block, a.tsub, a.fsub, a.bin) < std::tie(a.score, b.block, b.tsub, b.fsub, b.bin);
  };
  auto worse = better;  // as a heap order: the worst candidate on top
  const int L = p_.syncLength;
  for (int tsub = 0; tsub < 2; ++tsub)
    for (int fsub = 0; fsub < 2; ++fsub)
      for (int off = -10; off <= 19; ++off)
        for (int bin = 0; bin + p_.tones <= nbins_; ++bin) {
          int sum = 0, count = 0;
          for (int g = 0; g < p_.syncGroups; ++g)
            for (int k = 0; k < L; ++k) {
              const int block = off + p_.syncStart[g] + k;
              if (block < 0 || block >= nblocks_) continue;
              const int t = p_.costas[g][k];
              const std::uint8_t* r = at(block, tsub, fsub) + bin;
              const int a = r[t];
              if (t > 0) { sum += a - r[t - 1]; ++count; }
              if (t + 1 < p_.tones) { sum += a - r[t + 1]; ++count; }
              if (k > 0 && block > 0) { sum += a - at(block - 1, tsub, fsub)[bin + t]; ++count; }
              if (k + 1 < L && block + 1 < nblocks_) { sum += a - at(block + 1, tsub, fsub)[bin + t]; ++count; }
            }
          if (count == 0) continue;
          const int score = sum / count;
          if (score < opt_.minScore) continue;
          if (static_cast<int>(cands_.size()) == opt_.maxCandidates) {
            if (!better(Candidate{score, off, tsub, fsub, bin, 0, 0}, cands_.front())) continue;
            std::pop_heap(cands_.begin(), cands_.end(), worse);
            cands_.pop_back();
          }
          cands_.push_back({score, off, tsub, fsub, bin,
                            (firstBin_ + bin + fsub / 2.0) / p_.symbolPeriod,
                            (off + tsub / 2.0) * p_.symbolPeriod});
          std::push_heap(cands_.begin(), cands_.end(), worse);
        }
  std::sort(cands_.begin(), cands_.end(), better);
  kept_.clear();
  const double fTol = 0.6 / p_.symbolPeriod, tTol = 1.2 * p_.symbolPeriod;
  for (const auto& c : cands_) {
    const bool near = std::any_of(kept_.begin(), kept_.end(), [&](const Candidate& k) {
      return std::abs(k.freq - c.freq) < fTol && std::abs(k.time - c.time) < tTol;
    });
    if (!near) kept_.push_back(c);
  }
  cands_.swap(kept_);
}

void FtxDecoder::wholeFft() {
  std::fill(bigIn_.begin(), bigIn_.end(), 0.f);
  std::copy(x_.begin(), x_.end(), bigIn_.begin());
  bigFft_.transform_real(bigIn_.data(), bigOut_.data());
  bigOut_[0] = 0;  // DC and Nyquist share this slot; neither is wanted
}

// Bins from 1.5 baud below to (tones + 0.5) baud above `freq`, edges tapered
// over half a baud, rotated so the candidate bin is 0 Hz, back to the time
// domain at the decimated rate and scaled to unit mean power.
void FtxDecoder::baseband(double freq, double* binFreq) {
  const int m = static_cast<int>(bb_.size());
  const double df = 12000.0 / p_.fftLength;
  const int i0 = static_cast<int>(std::lround(freq / df));
  *binFreq = i0 * df;
  const int lo = i0 - static_cast<int>(std::lround(1.5 * p_.baud() / df));
  const int hi = i0 + static_cast<int>(std::lround((p_.tones + 0.5) * p_.baud() / df));
  const int taper = static_cast<int>(std::lround(0.5 * p_.baud() / df));
  std::fill(bbIn_.begin(), bbIn_.end(), std::complex<float>{});
  const int nHalf = static_cast<int>(bigOut_.size());
  for (int k = lo; k <= hi; ++k) {
    if (k <= 0 || k >= nHalf) continue;
    float w = 1.f;
    if (k - lo < taper) w = static_cast<float>(0.5 * (1 - std::cos(kPi * (k - lo) / taper)));
    if (hi - k < taper) w = static_cast<float>(0.5 * (1 - std::cos(kPi * (hi - k) / taper)));
    bbIn_[((k - i0) % m + m) % m] = bigOut_[k] * w;
  }
  bbFft_.transform(bbIn_.data(), bb_.data());
  double power = 0;
  for (const auto& z : bb_) power += std::norm(z);
  const float scale = power > 0 ? static_cast<float>(1 / std::sqrt(power / m)) : 0.f;
  for (auto& z : bb_) z *= scale;
}

double FtxDecoder::syncPower(int start, double df) const {
  const int m = static_cast<int>(bb_.size());
  const double fs = 12000.0 / p_.decimation;
  double total = 0;
  for (int g = 0; g < p_.syncGroups; ++g)
    for (int k = 0; k < p_.syncLength; ++k) {
      const int s0 = start + (p_.syncStart[g] + k) * nss_;
      const std::complex<float>* ref = &toneRef_[p_.costas[g][k] * nss_];
      std::complex<double> acc;
      for (int n = 0; n < nss_; ++n) {
        const int i = s0 + n;
        if (i < 0 || i >= m) continue;
        const auto r = df == 0 ? std::complex<float>(1, 0) : std::polar(1.f, static_cast<float>(-2 * kPi * df * n / fs));
        acc += std::complex<double>(bb_[i] * ref[n] * r);
      }
      total += std::norm(acc);
    }
  return total;
}

// Sync power with each Costas group summed coherently. The tones are whole
// cycles per symbol, so once the frequency offset is taken out a
// continuous-phase signal keeps its phase from one symbol to the next, and
// a group of four FT4 symbols resolves frequency and time four times finer
// than its symbols one by one.
double FtxDecoder::groupSyncPower(int start, int step) const {
  const int m = static_cast<int>(bb_.size());
  const std::complex<float>* rot = &fineRot_[static_cast<std::size_t>(step + kFineSteps) * p_.symbols * nss_];
  double total = 0;
  for (int g = 0; g < p_.syncGroups; ++g) {
    std::complex<float> group;
    for (int k = 0; k < p_.syncLength; ++k) {
      const int s = p_.syncStart[g] + k, s0 = start + s * nss_;
      const std::complex<float>* ref = &toneRef_[p_.costas[g][k] * nss_];
      const std::complex<float>* r = rot + s * nss_;
      std::complex<float> acc;
      for (int n = std::max(0, -s0); n < nss_ && s0 + n < m; ++n) acc += bb_[s0 + n] * ref[n] * r[n];
      group += acc;
    }
    total += std::norm(group);
  }
  return total;
}

void FtxDecoder::symbolAmplitudes(int start, double df) {
  const int m = static_cast<int>(bb_.size());
  for (int s = 0; s < p_.symbols; ++s)
    for (int t = 0; t < p_.tones; ++t) {
      const std::complex<float>* ref = &toneRef_[t * nss_];
      std::complex<float> acc;
      const int s0 = start + s * nss_;
      for (int n = 0; n < nss_; ++n) {
        const int i = s0 + n;
        if (i < 0 || i >= m) continue;
        acc += bb_[i] * ref[n] * rot_[n + s * nss_];
      }
      sym_[s * p_.tones + t] = acc;
    }
  (void)df;
}

// The coherent sums over several symbols need every symbol's tone phase to
// line up. Two small errors spoil that: a start off by a fraction τ of a
// baseband sample turns tone k by 2π·k·τ/nss, and a frequency left over from
// the search step turns symbol s by 2π·δ·s·T. Both are fitted on the sync
// symbols (whose tones are known) and taken out of all symbols.
void FtxDecoder::alignPhases() {
  double bestMag = -1, tau = 0, delta = 0;
  const double T = p_.symbolPeriod;
  for (int dstep = -8; dstep <= 8; ++dstep) {
    const double d = dstep * p_.fineStepHz / 16;
    for (int step = -10; step <= 10; ++step) {
      const double t = step * 0.05;
      std::complex<double> acc;
      for (int g = 0; g < p_.syncGroups; ++g)
        for (int k = 0; k < p_.syncLength; ++k) {
          const int s = p_.syncStart[g] + k, tone = p_.costas[g][k];
          acc += std::complex<double>(sym_[s * p_.tones + tone]) *
                 std::polar(1.0, -2 * kPi * (tone * t / nss_ + d * s * T));
        }
      if (std::abs(acc) > bestMag) { bestMag = std::abs(acc); tau = t; delta = d; }
    }
  }
  for (int s = 0; s < p_.symbols; ++s)
    for (int t = 0; t < p_.tones; ++t)
      sym_[s * p_.tones + t] *= std::polar(1.f, static_cast<float>(-2 * kPi * (t * tau / nss_ + delta * s * T)));
}

void FtxDecoder::bitMetrics() {
  const int bps = p_.bitsPerSymbol, tones = p_.tones;
  auto& norm = metrics_[3];
  for (int gi = 0; gi < 3; ++gi) {
    const int g = p_.groupSizes[gi];
    auto& out = metrics_[gi];
    for (int blk = 0; blk < p_.dataBlocks; ++blk)
      for (int s0 = 0; s0 < 29; s0 += g) {
        const int gs = std::min(g, 29 - s0);
        const int nbits = gs * bps;
        float max1[12], max0[12];
        std::fill(max1, max1 + nbits, 0.f);
        std::fill(max0, max0 + nbits, 0.f);
        int combos = 1;
        for (int i = 0; i < gs; ++i) combos *= tones;
        for (int c = 0; c < combos; ++c) {
          std::complex<float> sum;
          int bits = 0, rest = c;
          for (int i = gs - 1; i >= 0; --i) {
            const int tone = rest % tones;
            rest /= tones;
            sum += sym_[(p_.dataStart[blk] + s0 + i) * tones + tone];
            bits |= p_.toneToBits[tone] << ((gs - 1 - i) * bps);
          }
          const float mag = std::abs(sum);
          for (int b = 0; b < nbits; ++b) {
            float& mx = ((bits >> (nbits - 1 - b)) & 1) ? max1[b] : max0[b];
            mx = std::max(mx, mag);
          }
        }
        const int base = (blk * 29 + s0) * bps;
        for (int b = 0; b < nbits; ++b) {
          out[base + b] = max1[b] - max0[b];
          if (g == 1) {
            const float d = std::max(max1[b], max0[b]);
            norm[base + b] = d > 0 ? (max1[b] - max0[b]) / d : 0.f;
          }
        }
      }
  }
  if (p_.slideHalfWidth > 0) slidingMetrics(metrics_[4]);
  for (auto& set : std::span(metrics_).first(metricSets())) {
    double sum = 0, sum2 = 0;
    for (float v : set) { sum += v; sum2 += double(v) * v; }
    const double mean = sum / kLdpcN;
    const double var = sum2 / kLdpcN - mean * mean;
    const float scale = var > 0 ? static_cast<float>(2.83 / std::sqrt(var)) : 0.f;
    for (float& v : set) v *= scale;
  }
}

// Each symbol's bits from the best coherent sum over it and its neighbours
// within the data block (every tone combination of the window), so no bit
// sits at the edge of its group. The window is split at the symbol: every
// left part (ending on the symbol's tone) meets every right part.
void FtxDecoder::slidingMetrics(Llr& out) {
  const int bps = p_.bitsPerSymbol, tones = p_.tones, hw = p_.slideHalfWidth;
  // Partial sums over `count` symbols from `row`, every tone combination;
  // the first symbol's tone varies slowest.
  auto partials = [&](const std::complex<float>* row, int count, std::vector<std::complex<float>>& dst) {
    dst.assign(1, {});
    for (int i = 0; i < count; ++i) {
      const std::size_t n = dst.size();
      dst.resize(n * tones);
      for (std::size_t c = n; c-- > 0;)
        for (int t = tones - 1; t >= 0; --t) dst[c * tones + t] = dst[c] + row[i * tones + t];
    }
  };
  for (int blk = 0; blk < p_.dataBlocks; ++blk)
    for (int s = 0; s < 29; ++s) {
      const int a = std::max(0, s - hw), b = std::min(28, s + hw);
      const std::complex<float>* row = &sym_[(p_.dataStart[blk] + a) * tones];
      partials(row, s - a + 1, left_);   // last tone is the symbol's own
      partials(row + (s - a + 1) * tones, b - s, right_);
      std::array<float, 8> best{};      // best power per tone of the symbol
      for (std::size_t l = 0; l < left_.size(); ++l) {
        float& bt = best[l % tones];
        for (const auto& r : right_) bt = std::max(bt, std::norm(left_[l] + r));
      }
      float max1[3] = {0, 0, 0}, max0[3] = {0, 0, 0};
      for (int t = 0; t < tones; ++t) {
        const float mag = std::sqrt(best[t]);
        const int bits = p_.toneToBits[t];
        for (int q = 0; q < bps; ++q) {
          float& mx = ((bits >> (bps - 1 - q)) & 1) ? max1[q] : max0[q];
          mx = std::max(mx, mag);
        }
      }
      for (int q = 0; q < bps; ++q) out[(blk * 29 + s) * bps + q] = max1[q] - max0[q];
    }
}

bool FtxDecoder::tryCodeword(const Codeword& cw, Payload& out) const {
  if (parityErrors(cw) != 0) return false;
  const auto rx = crc14(std::span<const std::uint8_t>(cw.data(), 77));
  std::uint16_t got = 0;
  for (int i = 0; i < 14; ++i) got = static_cast<std::uint16_t>((got << 1) | cw[77 + i]);
  if (rx != got) return false;
  bool any = false;
  for (int i = 0; i < 77; ++i) {
    out[i] = cw[i] ^ (p_.scrambled ? kFt4Scramble[i] : 0);
    any |= out[i] != 0;
  }
  return any;
}

bool FtxDecoder::decodeCandidate(const Candidate& c, int pass, double now) {
  const double T = p_.symbolPeriod;
  for (const auto& r : results_)
    if (std::abs(r.freq - c.freq) < 0.5 / T && std::abs(r.t0 - c.time) < 2 * T) return false;
  double f0;
  baseband(c.freq, &f0);
  const double fs = 12000.0 / p_.decimation;
  int best = static_cast<int>(std::lround(c.time * fs));
  const int coarse = best;
  double bestP = -1, bestDf = 0;
  const int span = static_cast<int>(std::lround(1.2 * nss_));
  if (p_.coherentSync) {
    // Joint search: a coherent group sum fades when the frequency is off
    // by a fraction of the tone spacing, so time alone cannot go first.
    for (int k = -kFineSteps; k <= kFineSteps; ++k)
      for (int dt = -span; dt <= span; ++dt) {
        const double pw = groupSyncPower(coarse + dt, k);
        if (pw > bestP) { bestP = pw; best = coarse + dt; bestDf = k * p_.fineStepHz; }
      }
  } else {
    // Time, then frequency, then time again.
    for (int dt = -span; dt <= span; ++dt) {
      const double pw = syncPower(coarse + dt, 0);
      if (pw > bestP) { bestP = pw; best = coarse + dt; }
    }
    for (int k = -kFineSteps; k <= kFineSteps; ++k) {
      const double pw = syncPower(best, k * p_.fineStepHz);
      if (pw > bestP) { bestP = pw; bestDf = k * p_.fineStepHz; }
    }
    const int mid = best;
    for (int dt = -3; dt <= 3; ++dt) {
      const double pw = syncPower(mid + dt, bestDf);
      if (pw > bestP) { bestP = pw; best = mid + dt; }
    }
  }
  // Frequency correction with a phase that runs continuously over the symbols.
  for (int n = 0; n < p_.symbols * nss_; ++n)
    rot_[n] = std::polar(1.f, static_cast<float>(-2 * kPi * bestDf * n / fs));
  symbolAmplitudes(best, bestDf);
  alignPhases();
  int syncOk = 0;
  for (int g = 0; g < p_.syncGroups; ++g)
    for (int k = 0; k < p_.syncLength; ++k) {
      const auto* row = &sym_[(p_.syncStart[g] + k) * p_.tones];
      int arg = 0;
      for (int t = 1; t < p_.tones; ++t)
        if (std::norm(row[t]) > std::norm(row[arg])) arg = t;
      syncOk += arg == p_.costas[g][k];
    }
  if (syncOk < p_.minSync) return false;
  bitMetrics();

  Payload payload{};
  Codeword cw{};
  bool ok = false, byOsd = false;
  for (std::size_t si = 0; si < metricSets() && !ok; ++si)
    ok = bpDecode(metrics_[si], kBpIterations, cw) == 0 && tryCodeword(cw, payload);
  if (!ok && opt_.osd && syncOk >= p_.minSyncOsd) {
    std::array<Codeword, 6> list;
    const auto tries = std::span(list).first(static_cast<std::size_t>(std::clamp(opt_.osdTries, 1, 6)));
    // The single- and two-symbol metrics, and FT4's sliding window.
    const std::array<int, 3> osdSets{0, 1, 4};
    for (std::size_t oi = 0; oi < (metricSets() == 5 ? 3u : 2u) && !ok; ++oi) {
      const int n = osd_.decode(metrics_[osdSets[oi]], tries, 40, opt_.osdMaxDistance);
      for (int i = 0; i < n && !ok; ++i)
        if (tryCodeword(list[i], payload)) { ok = true; byOsd = true; cw = list[i]; }
    }
  }
  if (!ok) return false;
  for (const auto& d : decoded_)
    if (d.payload == payload) return false;
  const auto text = unpack(payload, table_, now);
  if (!text) return false;

  auto tonesSent = codewordTones(cw, p_);
  // With every tone known, all symbols (not only the sync) pin the
  // frequency down to a fraction of the search step.
  double bestFit = -1, refined = bestDf;
  for (int k = -8; k <= 8; ++k) {
    const double df = bestDf + k * p_.fineStepHz / 8;
    double fit = 0;
    for (int s = 0; s < p_.symbols; ++s) {
      const std::complex<float>* ref = &toneRef_[tonesSent[s] * nss_];
      std::complex<float> acc;
      for (int n = 0; n < nss_; ++n) {
        const int i = best + s * nss_ + n;
        if (i >= 0 && i < static_cast<int>(bb_.size()))
          acc += bb_[i] * ref[n] * std::polar(1.f, static_cast<float>(-2 * kPi * df * n / fs));
      }
      fit += std::norm(acc);
    }
    if (fit > bestFit) { bestFit = fit; refined = df; }
  }
  if (refined != bestDf) {
    bestDf = refined;
    for (int n = 0; n < p_.symbols * nss_; ++n)
      rot_[n] = std::polar(1.f, static_cast<float>(-2 * kPi * bestDf * n / fs));
    symbolAmplitudes(best, bestDf);
  }
  Decoded d{payload, std::move(tonesSent), f0 + bestDf, best / fs};
  // SNR from the symbol amplitudes: transmitted tone against the others.
  // The direct neighbours are left out of the noise: the Gaussian frequency
  // transitions leak a little of every symbol into them, which would cap
  // the estimate near 0 dB for strong signals.
  double S = 0, N = 0;
  int ns = 0, nn = 0;
  for (int s = 0; s < p_.symbols; ++s) {
    if (p_.mode == Mode::FT4 && (s == 0 || s == p_.symbols - 1)) continue;  // ramps
    const int tx = d.tones[s];
    for (int t = 0; t < p_.tones; ++t) {
      const double pw = std::norm(sym_[s * p_.tones + t]);
      if (t == tx) { S += pw; ++ns; }
      else if (std::abs(t - tx) > 1) { N += pw; ++nn; }
    }
  }
  S /= std::max(ns, 1);
  N /= std::max(nn, 1);
  int snr = -24;
  if (N > 0) {
    const double v = 10 * std::log10(std::max(0.001, S / N - 1)) - 10 * std::log10(2500 * T);
    snr = std::clamp(static_cast<int>(std::lround(v)), -30, 40);
  }
  int hard = 0;
  for (int i = 0; i < kLdpcN; ++i) hard += (metrics_[0][i] > 0) != (cw[i] != 0);
  FtxResult r{text->text, d.freq, d.t0, d.t0 - 0.5, snr, byOsd, pass, hard, syncOk};
  results_.push_back(r);
  decoded_.push_back(std::move(d));
  return true;
}

// Rebuilds the decoded signal, estimates its slowly varying complex
// amplitude by smoothing x·conj(wave) over ±0.1 s, and removes it.
void FtxDecoder::subtract(const Decoded& d) {
  const int len = static_cast<int>(x_.size());
  mod_.complexWave(d.tones, d.freq, wave_);
  const int wl = static_cast<int>(wave_.size());
  // The decoder's time is good to a baseband sample (1/64 or 1/32 of a
  // symbol); a misplaced tone transition would leave a strong residue, so
  // the start is refined at the full rate by symbol-wise correlation.
  const int nsps = p_.samplesPerSymbol;
  auto fit = [&](int st) {
    double total = 0;
    for (int s = 0; s < p_.symbols; ++s) {
      std::complex<float> acc;
      const int lo = std::max(0, st + s * nsps), hi = std::min(len, st + (s + 1) * nsps);
      for (int n = lo; n < hi; ++n) acc += x_[n] * std::conj(wave_[n - st]);
      total += std::norm(acc);
    }
    return total;
  };
  const int coarse = static_cast<int>(std::lround(d.t0 * 12000));
  const int step = p_.decimation / 8, reach = p_.decimation / 2 + step;
  int start = coarse;
  double best = fit(coarse);
  for (int off = -reach; off <= reach; off += step) {
    const double v = off == 0 ? best : fit(coarse + off);
    if (v > best) { best = v; start = coarse + off; }
  }
  for (const int off : {-step / 2, step / 2}) {
    const double v = fit(start + off);
    if (v > best) { best = v; start += off; }
  }
  const int a = std::max(0, start - 2 * kSmoothHalf), b = std::min(len, start + wl + 2 * kSmoothHalf);
  if (a >= b) return;
  for (int n = a; n < b; ++n) {
    const int k = n - start;
    if (k >= 0 && k < wl) {
      prod_[n] = x_[n] * std::conj(wave_[k]);
      mask_[n] = 1.f;
    } else {
      prod_[n] = 0;
      mask_[n] = 0;
    }
  }
  // Two passes of a centred moving sum over ±kSmoothHalf.
  for (int rep = 0; rep < 2; ++rep) {
    std::complex<double> acc;
    double macc = 0;
    for (int n = a; n < std::min(b, a + kSmoothHalf); ++n) { acc += std::complex<double>(prod_[n]); macc += mask_[n]; }
    for (int n = a; n < b; ++n) {
      const int in = n + kSmoothHalf, out = n - kSmoothHalf - 1;
      if (in < b) { acc += std::complex<double>(prod_[in]); macc += mask_[in]; }
      if (out >= a) { acc -= std::complex<double>(prod_[out]); macc -= mask_[out]; }
      tmp_[n] = std::complex<float>(acc);
      maskTmp_[n] = static_cast<float>(macc);
    }
    std::copy(tmp_.begin() + a, tmp_.begin() + b, prod_.begin() + a);
    std::copy(maskTmp_.begin() + a, maskTmp_.begin() + b, mask_.begin() + a);
  }
  for (int n = std::max(0, start); n < std::min(len, start + wl); ++n) {
    if (mask_[n] <= 0) continue;
    const auto amp = prod_[n] / mask_[n];
    x_[n] -= 2 * (amp * wave_[n - start]).real();
  }
}

std::span<const FtxResult> FtxDecoder::decode(std::span<const float> samples, double now) {
  std::fill(x_.begin(), x_.end(), 0.f);
  std::copy_n(samples.begin(), std::min(samples.size(), x_.size()), x_.begin());
  results_.clear();
  decoded_.clear();
  for (int pass = 0; pass < opt_.passes; ++pass) {
    const std::size_t before = decoded_.size();
    spectrogram();
    findCandidates();
    wholeFft();
    for (const auto& c : cands_) decodeCandidate(c, pass, now);
    if (decoded_.size() == before || pass + 1 == opt_.passes) break;
    for (std::size_t i = before; i < decoded_.size(); ++i) subtract(decoded_[i]);
  }
  std::sort(results_.begin(), results_.end(), [](const FtxResult& a, const FtxResult& b) { return a.freq < b.freq; });
  for (const auto& r : results_) events_.push(r);
  return results_;
}

}  // namespace kvn::dsp::ftx
