#pragma once
// Sequential (Fano) decoder for WSPR's K=32 rate-1/2 convolutional code.

#include <array>
#include <cstdint>
#include <span>

namespace kvn::dsp::wspr {

// Branch metric table: metric[b][s] for a received soft symbol s (0..255,
// 128 = no information, high = bit 1) when bit b was sent. Entry for s:
// y = (s - 128)/64, p1/p0 the Gaussian likelihoods of y around +1/-1 with
// deviation sigma, round(10·(log2(p_b / ((p0 + p1)/2)) - 0.5)).
using MetricTable = std::array<std::array<int, 256>, 2>;
MetricTable metricTable(double sigma);

class Fano {
public:
  static constexpr int kBits = 81;  // 50 data + 31 tail
  // symbols: 162 soft symbols in encoder output order. Returns true and the
  // 50 data bits when the path reached the end within
  // maxCyclesPerBit * 81 steps.
  bool decode(std::span<const std::uint8_t> symbols, const MetricTable& metric, int delta, int maxCyclesPerBit,
              std::array<std::uint8_t, 50>& out);
  long lastCycles() const { return cycles_; }

private:
  struct Node {
    std::uint32_t state;  // encoder register before this node's bit
    int gamma;            // path metric on arrival
    int bm[2];            // branch metrics, best first
    std::uint8_t bit[2];  // input bit of each branch
    int branches;         // 2, or 1 in the tail
    int cur;              // branch being followed
  };
  void expand(Node& n, int index, std::span<const std::uint8_t> symbols, const MetricTable& metric) const;
  std::array<Node, kBits + 1> nodes_;
  long cycles_ = 0;
};

}  // namespace kvn::dsp::wspr
