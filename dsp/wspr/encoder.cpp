/*
 * Turns a message text into WSPR audio: synthesize packs it to 50 bits, channelSymbols codes,
 * interleaves and merges them with the sync vector, and modulate plays the symbols as tones. The
 * steps share only constant tables. The receiver undoes the same layout through kSync and
 * kInterleave and rebuilds sent symbols with channelSymbols to measure SNR, so a change here must
 * hold at both ends.
 */
#include "wspr/encoder.hpp"

#include <bit>
#include <cmath>
#include <numbers>

namespace kvn::dsp::wspr {

// Sync vector of the WSPR protocol tables.
const std::array<std::uint8_t, kSymbols> kSync{
    1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1,
    0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0,
    0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1,
    0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0,
    1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0,
};

// Bit-reversal of the 8-bit addresses 0..255, keeping those below 162.
const std::array<std::uint8_t, kSymbols> kInterleave{
    0, 128, 64, 32, 160, 96, 16, 144, 80, 48, 112, 8, 136, 72, 40, 104, 24, 152, 88, 56,
    120, 4, 132, 68, 36, 100, 20, 148, 84, 52, 116, 12, 140, 76, 44, 108, 28, 156, 92, 60,
    124, 2, 130, 66, 34, 98, 18, 146, 82, 50, 114, 10, 138, 74, 42, 106, 26, 154, 90, 58,
    122, 6, 134, 70, 38, 102, 22, 150, 86, 54, 118, 14, 142, 78, 46, 110, 30, 158, 94, 62,
    126, 1, 129, 65, 33, 161, 97, 17, 145, 81, 49, 113, 9, 137, 73, 41, 105, 25, 153, 89,
    57, 121, 5, 133, 69, 37, 101, 21, 149, 85, 53, 117, 13, 141, 77, 45, 109, 29, 157, 93,
    61, 125, 3, 131, 67, 35, 99, 19, 147, 83, 51, 115, 11, 139, 75, 43, 107, 27, 155, 91,
    59, 123, 7, 135, 71, 39, 103, 23, 151, 87, 55, 119, 15, 143, 79, 47, 111, 31, 159, 95,
    63, 127,
};

namespace {
// Must equal the pair in fano.cpp, where the decoder recomputes these parities.
constexpr std::uint32_t kPoly1 = 0xF2D05351, kPoly2 = 0xE4613C47;
}

std::array<std::uint8_t, kSymbols> convolve(const Bits50& bits) {
  std::array<std::uint8_t, kSymbols> out{};
  std::uint32_t reg = 0;
  for (int i = 0; i < 81; ++i) {
    // The newest bit enters at the low end. After 50 data bits, 31 zeros push the last one up to
    // bit 31, so it has met every tap. A first bit of 1 gives the pair 1,1; a 0 after it gives
    // 0,1.
    reg = (reg << 1) | (i < 50 ? bits[i] : 0);
    out[2 * i] = std::popcount(reg & kPoly1) & 1;
    out[2 * i + 1] = std::popcount(reg & kPoly2) & 1;
  }
  return out;
}

std::array<std::uint8_t, kSymbols> channelSymbols(const Bits50& bits) {
  const auto code = convolve(bits);
  std::array<std::uint8_t, kSymbols> sym{};
  // kInterleave is a permutation, so each position is written once; code bit 1 lands on symbol
  // 128. The code bit is the high bit and sync the low one: code 1 with sync 1 is tone 3.
  for (int k = 0; k < kSymbols; ++k) sym[kInterleave[k]] = static_cast<std::uint8_t>(2 * code[k]);
  for (int n = 0; n < kSymbols; ++n) sym[n] = static_cast<std::uint8_t>(sym[n] + kSync[n]);
  return sym;
}

std::vector<float> modulate(std::span<const std::uint8_t> symbols, double freq, double startSeconds,
                            double totalSeconds, float amplitude) {
  std::vector<float> out(static_cast<std::size_t>(totalSeconds * 12000), 0.f);
  const long start = std::lround(startSeconds * 12000);
  double phi = 0;
  for (std::size_t s = 0; s < symbols.size(); ++s) {
    // Symbols 0..3 sit at -1.5, -0.5, +0.5 and +1.5 spacings around freq, about ±2.2 Hz at the
    // outside.
    const double f = freq + (symbols[s] - 1.5) * kToneSpacing;
    const double dphi = 2 * std::numbers::pi * f / 12000;
    for (int n = 0; n < kSamplesPerSymbol; ++n) {
      const long k = start + static_cast<long>(s) * kSamplesPerSymbol + n;
      // Samples outside the buffer are dropped, but the phase still advances, so a clipped signal
      // stays continuous.
      if (k >= 0 && k < static_cast<long>(out.size())) out[k] += amplitude * static_cast<float>(std::cos(phi));
      // phi carries over from symbol to symbol; wrapping it keeps its precision over a long
      // signal.
      phi = std::fmod(phi + dphi, 2 * std::numbers::pi);
    }
  }
  return out;
}

std::vector<float> synthesize(std::string_view text, double freq, double startSeconds, double totalSeconds,
                              float amplitude) {
  const auto bits = pack(text);
  if (!bits) return {};
  const auto sym = channelSymbols(*bits);
  return modulate(sym, freq, startSeconds, totalSeconds, amplitude);
}

}  // namespace kvn::dsp::wspr
