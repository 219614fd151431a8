#pragma once
// WSPR transmit side: 50 bits -> K=32 rate-1/2 convolutional code with a
// 31-bit tail -> bit-reversal interleaver -> 162 four-level symbols.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wspr/message.hpp"

namespace kvn::dsp::wspr {

inline constexpr int kSymbols = 162;
inline constexpr int kSamplesPerSymbol = 8192;  // at 12 kHz
inline constexpr double kToneSpacing = 12000.0 / 8192.0;

extern const std::array<std::uint8_t, kSymbols> kSync;
extern const std::array<std::uint8_t, kSymbols> kInterleave;  // code bit k goes to position kInterleave[k]

// 162 code bits in encoder output order.
std::array<std::uint8_t, kSymbols> convolve(const Bits50& bits);
// Channel symbols 0..3: 2 * interleaved code bit + sync bit.
std::array<std::uint8_t, kSymbols> channelSymbols(const Bits50& bits);

// Continuous-phase 4-FSK audio of the symbols, centre frequency `freq` Hz,
// `amplitude` peak, starting `startSeconds` into `totalSeconds` at 12 kHz.
std::vector<float> modulate(std::span<const std::uint8_t> symbols, double freq, double startSeconds,
                            double totalSeconds, float amplitude);
// Text to audio; empty when the text cannot be packed.
std::vector<float> synthesize(std::string_view text, double freq, double startSeconds = 1.0,
                              double totalSeconds = 120.0, float amplitude = 1.f);

}  // namespace kvn::dsp::wspr
