#pragma once
// FT8/FT4 transmit side: payload -> 91-bit word -> codeword -> tones ->
// continuous-phase GFSK audio.

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "ftx/ldpc.hpp"
#include "ftx/message.hpp"
#include "ftx/protocol.hpp"

namespace kvn::dsp::ftx {

using A91 = std::array<std::uint8_t, kLdpcK>;

// Message bits (FT4: scrambled) followed by their CRC-14.
A91 withCrc(const Payload& payload, const Protocol& proto);

// The channel symbols of a codeword, in transmission order: FT8 79, FT4 105
// (FT4's first and last are the ramp symbols, written as tone 0).
std::vector<std::uint8_t> codewordTones(const Codeword& cw, const Protocol& proto);
std::vector<std::uint8_t> tones(const Payload& payload, const Protocol& proto);

// Gaussian-filtered frequency modulator. Allocates at construction for one
// transmission of `proto` at 12 kHz.
class GfskModulator {
public:
  explicit GfskModulator(const Protocol& proto);

  // Samples of one transmission: FT8 79 symbols with 1/8-symbol amplitude
  // ramps, FT4 105 symbols whose first and last are raised-cosine ramps.
  std::size_t length() const { return envelope_.size(); }

  // Unit-amplitude complex waveform e^{jφ(t)}·envelope for the given channel
  // symbols (as from codewordTones) with tone 0 at f0 Hz.
  void complexWave(std::span<const std::uint8_t> symbols, double f0, std::span<std::complex<float>> out);
  // Real waveform amplitude·cos(φ(t)).
  void realWave(std::span<const std::uint8_t> symbols, double f0, float amplitude, std::span<float> out);

private:
  void phaseSteps(std::span<const std::uint8_t> symbols, double f0);
  const Protocol& proto_;
  std::vector<double> pulse_;     // 3 symbols long
  std::vector<double> dphi_;      // per-sample phase step, with one symbol of margin a side
  std::vector<float> envelope_;
};

// Convenience: audio of one message at f0 Hz, `amplitude` peak, starting
// `startSeconds` into a buffer of `totalSeconds` at 12 kHz. Returns nothing
// when the text cannot be packed.
std::vector<float> synthesize(std::string_view text, const Protocol& proto, double f0, double startSeconds,
                              double totalSeconds, float amplitude = 1.f, CallHashTable* table = nullptr);

}  // namespace kvn::dsp::ftx
