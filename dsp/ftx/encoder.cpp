/*
 * Turns a message into FT8 or FT4 audio: the payload gains a CRC, the LDPC code extends it to 174
 * bits, and these become tone numbers placed between fixed sync groups. GfskModulator first writes
 * one phase step per sample into dphi_, then sums the steps into a running phase, which keeps the
 * wave continuous across symbols. Both wave methods overwrite dphi_, so one modulator cannot serve
 * two threads at once. It holds its Protocol by reference, so that object must outlive it.
 */
#include "ftx/encoder.hpp"

#include <cmath>
#include <numbers>

#include "ftx/crc14.hpp"

namespace kvn::dsp::ftx {

A91 withCrc(const Payload& payload, const Protocol& proto) {
  A91 a{};
  for (int i = 0; i < 77; ++i) a[i] = payload[i] ^ (proto.scrambled ? kFt4Scramble[i] : 0);
  // The CRC covers the bits as scrambled, so a receiver has to check it before undoing the XOR.
  const auto crc = crc14(std::span<const std::uint8_t>(a.data(), 77));
  // Most significant bit first: bit 13 of the CRC lands in a[77], bit 0 in a[90].
  for (int i = 0; i < 14; ++i) a[77 + i] = (crc >> (13 - i)) & 1;
  return a;
}

std::vector<std::uint8_t> codewordTones(const Codeword& cw, const Protocol& proto) {
  std::vector<std::uint8_t> t(proto.symbols, 0);
  for (int g = 0; g < proto.syncGroups; ++g)
    for (int k = 0; k < proto.syncLength; ++k) t[proto.syncStart[g] + k] = static_cast<std::uint8_t>(proto.costas[g][k]);
  const int b = proto.bitsPerSymbol;
  // This index runs on across blocks, so dataBlocks * 29 * bitsPerSymbol must come to 174: 2 * 29
  // * 3 for FT8, 3 * 29 * 2 for FT4.
  int bit = 0;
  for (int blk = 0; blk < proto.dataBlocks; ++blk)
    for (int s = 0; s < 29; ++s) {
      int v = 0;
      // The first bit is the most significant: 1, 1, 0 gives v = 6, which then selects the tone.
      for (int k = 0; k < b; ++k) v = (v << 1) | cw[bit++];
      t[proto.dataStart[blk] + s] = static_cast<std::uint8_t>(proto.grayToTone[v]);
    }
  return t;
}

std::vector<std::uint8_t> tones(const Payload& payload, const Protocol& proto) {
  const auto a = withCrc(payload, proto);
  return codewordTones(ldpcEncode(a), proto);
}

GfskModulator::GfskModulator(const Protocol& proto) : proto_(proto) {
  const int n = proto.samplesPerSymbol;
  pulse_.resize(3 * n);
  const double c = std::numbers::pi * std::sqrt(2 / std::numbers::ln2);
  for (int i = 0; i < 3 * n; ++i) {
    const double t = (i + 0.5) / n - 1.5;  // symbol periods from the pulse centre
    // A one-symbol rectangle smoothed by a Gaussian. Copies spaced one symbol apart sum to almost
    // exactly 1, so a run of equal tones holds its full frequency offset.
    pulse_[i] = 0.5 * (std::erf(c * proto.gaussianBt * (t + 0.5)) - std::erf(c * proto.gaussianBt * (t - 0.5)));
  }
  dphi_.resize((proto.symbols + 2) * static_cast<std::size_t>(n));
  envelope_.assign(static_cast<std::size_t>(proto.symbols) * n, 1.f);
  if (proto.mode == Mode::FT8) {
    const int ramp = n / 8;
    for (int i = 0; i < ramp; ++i) {
      const float e = static_cast<float>(0.5 * (1 - std::cos(std::numbers::pi * i / ramp)));
      envelope_[i] = e;
      envelope_[envelope_.size() - 1 - i] = e;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const float e = static_cast<float>(0.5 * (1 - std::cos(std::numbers::pi * i / n)));
      envelope_[i] = e;
      envelope_[envelope_.size() - 1 - i] = e;
    }
  }
}

// Phase steps of the whole transmission: the modulated symbols (FT4 without
// its two ramp symbols) each add a Gaussian frequency pulse; the first and
// last tones are extended by one symbol so the edges hold their frequency.
void GfskModulator::phaseSteps(std::span<const std::uint8_t> symbols, double f0) {
  const int n = proto_.samplesPerSymbol;
  const int first = proto_.mode == Mode::FT4 ? 1 : 0;
  const int count = proto_.symbols - 2 * first;
  // The pulses below are accumulated, so steps left by the previous call must be cleared first.
  std::fill(dphi_.begin(), dphi_.end(), 0.0);
  auto add = [&](int pos, int tone) {  // pos: symbol slot in dphi_ (0 = margin before)
    // The pulse spans three slots centred on pos and so starts one slot earlier. For pos 0 that is
    // -n, and the bounds test drops the part outside the buffer.
    const long start = static_cast<long>(pos - 1) * n;
    for (int i = 0; i < 3 * n; ++i) {
      const long k = start + i;
      if (k >= 0 && k < static_cast<long>(dphi_.size())) dphi_[k] += tone * pulse_[i];
    }
  };
  // dphi_ slot s covers transmission symbol s - 1 (one margin slot a side).
  for (int j = 0; j < count; ++j) add(first + j + 1, symbols[first + j]);
  // For FT4 these two pulses fall on the ramp symbols, which therefore carry their neighbours'
  // tones; the ramps' own entries in symbols are not read.
  add(first, symbols[first]);
  add(first + count + 1, symbols[first + count - 1]);
  const double spacing = 1.0 / proto_.symbolPeriod;
  // Until here dphi_ holds tone numbers. For FT8 with f0 = 1500, a steady tone 3 gives 1500 + 3 *
  // 6.25 = 1518.75 Hz, about 0.795 rad per sample.
  for (auto& d : dphi_) d = 2 * std::numbers::pi * (f0 + d * spacing) / 12000.0;
}

void GfskModulator::complexWave(std::span<const std::uint8_t> symbols, double f0,
                                std::span<std::complex<float>> out) {
  phaseSteps(symbols, f0);
  const int n = proto_.samplesPerSymbol;
  double phi = 0;
  for (std::size_t i = 0; i < envelope_.size() && i < out.size(); ++i) {
    out[i] = std::polar(envelope_[i], static_cast<float>(phi));
    // The offset n skips the leading margin slot. Wrapping keeps the phase small, so the cast to
    // float stays precise late in the transmission.
    phi = std::fmod(phi + dphi_[i + n], 2 * std::numbers::pi);
  }
}

void GfskModulator::realWave(std::span<const std::uint8_t> symbols, double f0, float amplitude, std::span<float> out) {
  phaseSteps(symbols, f0);
  const int n = proto_.samplesPerSymbol;
  double phi = 0;
  // Stops at the shorter of waveform and buffer; a longer buffer keeps its old contents past the
  // end.
  for (std::size_t i = 0; i < envelope_.size() && i < out.size(); ++i) {
    out[i] = amplitude * envelope_[i] * static_cast<float>(std::cos(phi));
    phi = std::fmod(phi + dphi_[i + n], 2 * std::numbers::pi);
  }
}

std::vector<float> synthesize(std::string_view text, const Protocol& proto, double f0, double startSeconds,
                              double totalSeconds, float amplitude, CallHashTable* table) {
  const auto p = pack(text, table);
  if (!p) return {};
  const auto sym = tones(*p, proto);
  GfskModulator mod(proto);
  std::vector<float> wave(mod.length());
  mod.realWave(sym, f0, amplitude, wave);
  std::vector<float> out(static_cast<std::size_t>(totalSeconds * 12000), 0.f);
  const long start = std::lround(startSeconds * 12000);
  for (std::size_t i = 0; i < wave.size(); ++i) {
    // A start of -0.1 s gives -1200, so the first 1200 samples are dropped, as is whatever runs
    // past the end.
    const long k = start + static_cast<long>(i);
    if (k >= 0 && k < static_cast<long>(out.size())) out[k] += wave[i];
  }
  return out;
}

}  // namespace kvn::dsp::ftx
