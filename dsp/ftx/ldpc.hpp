#pragma once
// LDPC(174,91) code of FT8/FT4: encoder, belief-propagation decoder and
// ordered-statistics decoder. Codeword order: [77 message][14 CRC][83 parity].

#include <array>
#include <cstdint>
#include <span>

namespace kvn::dsp::ftx {

inline constexpr int kLdpcN = 174;
inline constexpr int kLdpcK = 91;
inline constexpr int kLdpcM = 83;

extern const char* const kLdpcGenerator[kLdpcM];
extern const std::int16_t kLdpcNm[kLdpcM][7];
extern const std::int16_t kLdpcMn[kLdpcN][3];

using Codeword = std::array<std::uint8_t, kLdpcN>;  // one bit per element

// Systematic encoding of 91 bits (a91).
Codeword ldpcEncode(std::span<const std::uint8_t, kLdpcK> a91);

// Number of unsatisfied parity checks of a hard-decision word.
int parityErrors(const Codeword& c);

// Log-likelihood ratios: positive means bit 1 more likely. The scale is the
// caller's (the decoders use metrics normalised to a standard deviation of
// about 2.83).
using Llr = std::array<float, kLdpcN>;

// Sum-product decoding, at most `iterations` rounds, stopping early when all
// checks hold. Returns the parity errors of the final decision in `out`.
int bpDecode(const Llr& llr, int iterations, Codeword& out);

// Ordered-statistics decoding of order 2: Gaussian elimination of the
// generator on the 91 most reliable independent positions, re-encoding of
// their hard decisions, then every single flip of a basis position and every
// pair among the `pairSpan` least reliable basis positions, ranked by the
// summed reliability of the bits that disagree with the hard decisions.
// Writes the best candidates (at most out.size()) that differ from the hard
// decisions in at most `maxDistance` bits; returns how many.
class Osd {
public:
  Osd();
  int decode(const Llr& llr, std::span<Codeword> out, int pairSpan = 40, int maxDistance = 40);

private:
  using Row = std::array<std::uint64_t, 3>;
  struct Cand { float cost; Row w; };
  void offer(const Row& w);
  std::array<Row, kLdpcK> gen_;  // generator rows in codeword form
  std::array<Row, kLdpcK> red_;  // rows after elimination
  std::array<int, kLdpcN> order_;
  std::array<int, kLdpcK> basis_;
  std::array<Cand, 41> list_;
  Row hard_;
  std::array<float, kLdpcN> rel_;
  int listLen_ = 0;
};

}  // namespace kvn::dsp::ftx
