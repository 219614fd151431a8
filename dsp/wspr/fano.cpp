/*
 * Searches the code tree for the 50 data bits, following one path and backing up when its metric
 * falls below a moving threshold. metricTable turns soft symbols into scores, expand ranks the
 * branches of a node, and decode walks the nodes, which keep the current path so that a retreat
 * needs no recomputation. A Fano object holds that path and its cycle count, so it serves one
 * decode at a time.
 */
#include "wspr/fano.hpp"

#include <bit>
#include <cmath>
#include <numbers>

namespace kvn::dsp::wspr {
namespace {
// Must equal the encoder's pair, or the right path would score like a wrong one.
constexpr std::uint32_t kPoly1 = 0xF2D05351, kPoly2 = 0xE4613C47;
}

MetricTable metricTable(double sigma) {
  MetricTable t{};
  for (int i = 0; i < 256; ++i) {
    const double y = (i - 128) / 64.0;
    const double p1 = std::exp(-(y - 1) * (y - 1) / (2 * sigma * sigma));
    const double p0 = std::exp(-(y + 1) * (y + 1) / (2 * sigma * sigma));
    const double mid = (p0 + p1) / 2;
    auto entry = [&](double p) {
      const double v = p > 0 ? std::log2(p / mid) : -100.0;
      // The 0.5 makes an uninformative symbol cost something: s = 128 gives -5 for either bit,
      // while a clear match approaches +5. The right path thus tends to climb and wrong ones to
      // sink.
      return static_cast<int>(std::lround(10 * (std::max(v, -100.0) - 0.5)));
    };
    t[0][i] = entry(p0);
    t[1][i] = entry(p1);
  }
  return t;
}

void Fano::expand(Node& n, int index, std::span<const std::uint8_t> symbols, const MetricTable& metric) const {
  const std::uint8_t s0 = symbols[2 * index], s1 = symbols[2 * index + 1];
  int m[2];
  for (int b = 0; b < 2; ++b) {
    const std::uint32_t reg = (n.state << 1) | static_cast<std::uint32_t>(b);
    m[b] = metric[std::popcount(reg & kPoly1) & 1][s0] + metric[std::popcount(reg & kPoly2) & 1][s1];
  }
  n.branches = index < 50 ? 2 : 1;  // the tail is all zeros
  // Best branch first, 0 on a tie. In the tail the 0 branch stays first even if it scores worse,
  // and the other is never followed.
  if (n.branches == 1 || m[0] >= m[1]) {
    n.bm[0] = m[0]; n.bit[0] = 0;
    n.bm[1] = m[1]; n.bit[1] = 1;
  } else {
    n.bm[0] = m[1]; n.bit[0] = 1;
    n.bm[1] = m[0]; n.bit[1] = 0;
  }
  n.cur = 0;
}

bool Fano::decode(std::span<const std::uint8_t> symbols, const MetricTable& metric, int delta, int maxCyclesPerBit,
                  std::array<std::uint8_t, 50>& out) {
  if (symbols.size() < 2 * kBits) return false;
  int n = 0, threshold = 0;
  nodes_[0].state = 0;
  nodes_[0].gamma = 0;
  expand(nodes_[0], 0, symbols, metric);
  const long maxCycles = static_cast<long>(maxCyclesPerBit) * kBits;
  for (cycles_ = 0; cycles_ < maxCycles; ++cycles_) {
    Node& node = nodes_[n];
    const int forward = node.gamma + node.bm[node.cur];
    if (forward >= threshold) {
      // First visit of the next node: tighten the threshold.
      if (node.gamma < threshold + delta)
        while (forward >= threshold + delta) threshold += delta;
      Node& next = nodes_[n + 1];
      next.state = (node.state << 1) | node.bit[node.cur];
      next.gamma = forward;
      if (++n == kBits) {
        // The low bit of each state is the bit that led to it, so data bit i is read from node i +
        // 1. On failure out is left untouched.
        for (int i = 0; i < 50; ++i) out[i] = static_cast<std::uint8_t>(nodes_[i + 1].state & 1);
        return true;
      }
      expand(next, n, symbols, metric);
      continue;
    }
    // Look back for an unexplored branch, lowering the threshold when stuck.
    for (;;) {
      // No way back at this threshold: lower it and retry from the best branch here.
      if (n == 0 || nodes_[n - 1].gamma < threshold) {
        threshold -= delta;
        nodes_[n].cur = 0;
        break;
      }
      --n;
      Node& back = nodes_[n];
      // The second branch is taken only after a step back: at the node that got stuck it scores no
      // better than the first, so it would fail too.
      if (back.cur == 0 && back.branches == 2) {
        back.cur = 1;
        break;
      }
    }
  }
  return false;
}

}  // namespace kvn::dsp::wspr
