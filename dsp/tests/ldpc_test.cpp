#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ftx/encoder.hpp"
#include "ftx/ldpc.hpp"

using namespace kvn::dsp::ftx;

namespace {

Codeword randomCodeword(std::mt19937& rng) {
  A91 a{};
  for (auto& b : a) b = rng() & 1;
  return ldpcEncode(a);
}

// LLRs of a codeword sent as ±1 over Gaussian noise of deviation sigma.
Llr channel(const Codeword& cw, double sigma, std::mt19937& rng) {
  std::normal_distribution<double> g(0, sigma);
  Llr llr;
  for (int i = 0; i < kLdpcN; ++i) llr[i] = static_cast<float>(2 * ((cw[i] ? 1.0 : -1.0) + g(rng)) / (sigma * sigma));
  return llr;
}

}  // namespace

TEST(Ldpc, EncodedWordsSatisfyEveryCheck) {
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(parityErrors(randomCodeword(rng)), 0);
  Codeword cw = randomCodeword(rng);
  cw[100] ^= 1;
  EXPECT_EQ(parityErrors(cw), 3) << "every bit takes part in three checks";
}

// Belief propagation corrects noisy words at Eb/N0 around 3 dB nearly always.
TEST(Ldpc, BeliefPropagationCorrectsChannelErrors) {
  std::mt19937 rng(11);
  int ok = 0, withErrors = 0;
  for (int t = 0; t < 100; ++t) {
    const auto cw = randomCodeword(rng);
    const auto llr = channel(cw, 0.75, rng);
    int hardErrors = 0;
    for (int i = 0; i < kLdpcN; ++i) hardErrors += (llr[i] > 0) != (cw[i] != 0);
    withErrors += hardErrors > 0;
    Codeword out;
    if (bpDecode(llr, 30, out) == 0 && out == cw) ++ok;
  }
  EXPECT_GT(withErrors, 80) << "the channel must actually cause errors";
  EXPECT_GE(ok, 90);
}

// Ordered statistics: with the 35 least reliable bits wrong and one error
// among the most reliable ones, the transmitted word is among the
// candidates (a single flip of the basis), though too many bits are wrong
// for belief propagation.
TEST(Ldpc, OrderedStatisticsRecoversWhereBeliefPropagationFails) {
  std::mt19937 rng(3);
  Osd osd;
  int bpFailures = 0;
  for (int t = 0; t < 10; ++t) {
    const auto cw = randomCodeword(rng);
    std::array<int, kLdpcN> order;
    for (int i = 0; i < kLdpcN; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);  // order[r] = position of rank r, most reliable first
    Llr llr;
    for (int r = 0; r < kLdpcN; ++r) {
      const float mag = 6.f - 5.5f * r / kLdpcN;
      const bool wrong = r >= kLdpcN - 35 || r == 10;
      llr[order[r]] = (cw[order[r]] != 0) != wrong ? mag : -mag;
    }
    Codeword bp;
    bpFailures += !(bpDecode(llr, 30, bp) == 0 && bp == cw);
    std::array<Codeword, 6> list;
    const int n = osd.decode(llr, list, 40, kLdpcN);
    EXPECT_TRUE(std::find(list.begin(), list.begin() + n, cw) != list.begin() + n) << t;
  }
  EXPECT_GE(bpFailures, 8);
}
