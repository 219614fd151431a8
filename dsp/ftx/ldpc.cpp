/*
 * Encodes 91 bits into a 174-bit LDPC codeword and recovers codewords from soft bits, where a
 * positive value means 1. bpDecode passes messages between bits and parity checks until the checks
 * hold or the iterations run out. Osd instead rebuilds codewords from the most reliable bits and
 * ranks them by how much they contradict the input. The encoder and Osd share the parity masks,
 * while bpDecode works from the sparse check tables. Osd keeps its working state in members, so an
 * instance handles one decode at a time.
 */
#include "ftx/ldpc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// Ties broken by the codeword itself, so every standard library agrees.
template <typename C>
bool cheaper(const C& a, const C& b) {
  return a.cost < b.cost || (a.cost == b.cost && a.w < b.w);
}
}  // namespace

namespace kvn::dsp::ftx {
namespace {

// Parity bits as 91-bit masks over a91, parsed once from the table.
struct Parity {
  std::array<std::array<std::uint64_t, 2>, kLdpcM> rows{};
  Parity() {
    for (int i = 0; i < kLdpcM; ++i)
      for (int j = 0; j < kLdpcK; ++j)
        if (kLdpcGenerator[i][j] == '1') rows[i][j / 64] |= std::uint64_t(1) << (j % 64);
  }
};
const Parity& parity() {
  static const Parity p;
  return p;
}

// Rational approximations, accurate to a few 1e-3 over the clipped range.
float fastTanh(float x) {
  // Past this range the ratio grows like x / 15 instead of levelling off at 1.
  x = std::clamp(x, -4.97f, 4.97f);
  const float x2 = x * x;
  return x * (945.f + x2 * (105.f + x2)) / (945.f + x2 * (420.f + x2 * 15.f));
}
float fastAtanh(float y) {
  const float y2 = y * y;
  return y * (945.f + y2 * (-735.f + y2 * 64.f)) / (945.f + y2 * (-1050.f + y2 * 225.f));
}

}  // namespace

Codeword ldpcEncode(std::span<const std::uint8_t, kLdpcK> a91) {
  Codeword c{};
  std::array<std::uint64_t, 2> m{};
  for (int j = 0; j < kLdpcK; ++j) {
    c[j] = a91[j] & 1;
    if (c[j]) m[j / 64] |= std::uint64_t(1) << (j % 64);
  }
  const auto& p = parity();
  // XORing the two masked words preserves the parity of their combined bit count, so one popcount
  // covers all 91 message bits.
  for (int i = 0; i < kLdpcM; ++i)
    c[kLdpcK + i] = std::popcount((p.rows[i][0] & m[0]) ^ (p.rows[i][1] & m[1])) & 1;
  return c;
}

int parityErrors(const Codeword& c) {
  int errors = 0;
  for (int j = 0; j < kLdpcM; ++j) {
    int x = 0;
    // Stops at the first negative entry, so a check with fewer than seven bits must list them at
    // the front.
    for (int k = 0; k < 7 && kLdpcNm[j][k] >= 0; ++k) x ^= c[kLdpcNm[j][k]];
    errors += x;
  }
  return errors;
}

int bpDecode(const Llr& llr, int iterations, Codeword& out) {
  // Internally L = log(P0/P1), the textbook sign.
  float toc[kLdpcM][7];   // bit-to-check messages
  float tov[kLdpcN][3];   // check-to-bit messages
  for (int j = 0; j < kLdpcM; ++j)
    for (int k = 0; k < 7; ++k) toc[j][k] = kLdpcNm[j][k] >= 0 ? -llr[kLdpcNm[j][k]] : 0.f;
  for (auto& t : tov) t[0] = t[1] = t[2] = 0.f;
  int errors = kLdpcM;
  // Runs up to iterations message updates but one more hard decision, so 0 just tests the signs of
  // the input. On failure out keeps the last decision and the count of failed checks is returned.
  for (int it = 0; it <= iterations; ++it) {
    float zn[kLdpcN];
    for (int i = 0; i < kLdpcN; ++i) {
      zn[i] = -llr[i] + tov[i][0] + tov[i][1] + tov[i][2];
      out[i] = zn[i] < 0 ? 1 : 0;
    }
    errors = parityErrors(out);
    if (errors == 0 || it == iterations) break;
    // Bit-to-check: total minus what that check said.
    for (int j = 0; j < kLdpcM; ++j)
      for (int k = 0; k < 7; ++k) {
        const int i = kLdpcNm[j][k];
        if (i < 0) continue;
        // Finds which of the bit's three checks is j. The two tables must describe the same graph,
        // or this search runs off the row.
        int m = 0;
        while (kLdpcMn[i][m] != j) ++m;
        toc[j][k] = zn[i] - tov[i][m];
      }
    // Check-to-bit: product of tanh of the other inputs.
    float th[kLdpcM][7];
    for (int j = 0; j < kLdpcM; ++j)
      for (int k = 0; k < 7; ++k) th[j][k] = kLdpcNm[j][k] >= 0 ? fastTanh(0.5f * toc[j][k]) : 1.f;
    for (int i = 0; i < kLdpcN; ++i)
      for (int m = 0; m < 3; ++m) {
        const int j = kLdpcMn[i][m];
        float prod = 1.f;
        // Leaving out bit i keeps it from hearing its own opinion back. Unused slots hold 1 and do
        // not change the product.
        for (int k = 0; k < 7; ++k)
          if (kLdpcNm[j][k] != i) prod *= th[j][k];
        // fastTanh can slightly exceed 1, about 1.007 at its limit, so the product is clamped to
        // stay inside the domain of atanh. This also caps a message at about 4.6.
        tov[i][m] = 2.f * fastAtanh(std::clamp(prod, -0.9999f, 0.9999f));
      }
  }
  return errors;
}

Osd::Osd() {
  const auto& p = parity();
  // Row j is the codeword of a message with just bit j set: that bit plus the parity bits it
  // feeds, packed into three words.
  for (int j = 0; j < kLdpcK; ++j) {
    Row r{};
    r[j / 64] |= std::uint64_t(1) << (j % 64);
    for (int i = 0; i < kLdpcM; ++i)
      if ((p.rows[i][j / 64] >> (j % 64)) & 1) {
        const int b = kLdpcK + i;
        r[b / 64] |= std::uint64_t(1) << (b % 64);
      }
    gen_[j] = r;
  }
}

// The cost is the summed reliability of the bits where w differs from the hard decisions, so hard_
// and rel_ must be filled first.
void Osd::offer(const Row& w) {
  float cost = 0;
  for (int k = 0; k < 3; ++k) {
    std::uint64_t d = w[k] ^ hard_[k];
    while (d) {
      cost += rel_[k * 64 + std::countr_zero(d)];
      d &= d - 1;
    }
  }
  list_[listLen_++] = {cost, w};
  // Trimming 41 entries to 12 bounds the list and spares a full sort per offer. The 12 cheapest
  // codewords survive; ranks beyond that are not guaranteed.
  if (listLen_ > 40) {
    std::partial_sort(list_.begin(), list_.begin() + 12, list_.begin() + listLen_, cheaper<Cand>);
    listLen_ = 12;
  }
}

int Osd::decode(const Llr& llr, std::span<Codeword> out, int pairSpan, int maxDistance) {
  hard_ = {};
  for (int i = 0; i < kLdpcN; ++i) {
    rel_[i] = std::abs(llr[i]);
    if (llr[i] > 0) hard_[i / 64] |= std::uint64_t(1) << (i % 64);
    order_[i] = i;
  }
  // Stable, so equally reliable bits stay in index order and the chosen basis is reproducible.
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return rel_[a] > rel_[b]; });
  red_ = gen_;
  int rank = 0;
  for (int k = 0; k < kLdpcN && rank < kLdpcK; ++k) {
    const int c = order_[k];
    const std::uint64_t bit = std::uint64_t(1) << (c % 64);
    int r = rank;
    while (r < kLdpcK && !(red_[r][c / 64] & bit)) ++r;
    if (r == kLdpcK) continue;  // dependent on the columns already chosen
    std::swap(red_[r], red_[rank]);
    // Clears the column above and below the pivot, so each basis bit ends up set in one row alone.
    // Flipping a basis bit later is then a single row XOR.
    for (int q = 0; q < kLdpcK; ++q)
      if (q != rank && (red_[q][c / 64] & bit))
        for (int w = 0; w < 3; ++w) red_[q][w] ^= red_[rank][w];
    basis_[rank++] = c;
  }
  // c0 is the one codeword that agrees with the hard decisions on the whole basis.
  Row c0{};
  for (int r = 0; r < rank; ++r)
    if ((hard_[basis_[r] / 64] >> (basis_[r] % 64)) & 1)
      for (int w = 0; w < 3; ++w) c0[w] ^= red_[r][w];
  listLen_ = 0;
  offer(c0);
  for (int r = 0; r < rank; ++r) {
    Row c = c0;
    for (int w = 0; w < 3; ++w) c[w] ^= red_[r][w];
    offer(c);
  }
  // Pairs are tried just among the last pairSpan basis bits, the least reliable ones. A span of 20
  // adds 190 pairs to the 1 + 91 codewords already offered.
  for (int r = std::max(0, rank - pairSpan); r < rank; ++r)
    for (int s = r + 1; s < rank; ++s) {
      Row c = c0;
      for (int w = 0; w < 3; ++w) c[w] ^= red_[r][w] ^ red_[s][w];
      offer(c);
    }
  std::sort(list_.begin(), list_.begin() + listLen_, cheaper<Cand>);
  int n = 0;
  for (int k = 0; k < listLen_ && k < static_cast<int>(out.size()); ++k) {
    int dist = 0;
    for (int w = 0; w < 3; ++w) dist += std::popcount(list_[k].w[w] ^ hard_[w]);
    // Cost weighs reliability while this counts bits, so a cheap codeword can still be too far
    // off. It is not replaced by the next one, so fewer than out.size() may be returned.
    if (dist > maxDistance) continue;
    for (int i = 0; i < kLdpcN; ++i) out[n][i] = (list_[k].w[i / 64] >> (i % 64)) & 1;
    ++n;
  }
  return n;
}

}  // namespace kvn::dsp::ftx
