/*
 * Computes each output sample as a weighted sum of the input samples around its position in time,
 * using a Blackman-windowed sinc; equal rates or empty input return a plain copy.
 */
#include "primitives/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvn::dsp {

std::vector<float> resample(std::span<const float> x, double rateIn, double rateOut) {
  if (rateIn == rateOut || x.empty()) return {x.begin(), x.end()};
  const double ratio = rateOut / rateIn;
  const double cutoff = 0.45 * std::min(1.0, ratio);  // cycles per input sample
  // Going from 48 to 12 kHz, cutoff is 0.45 * 0.25 = 0.1125 and half is ceil(71.1) = 72.
  const int half = static_cast<int>(std::ceil(16 / (2 * cutoff)));  // 16 zero crossings a side
  const auto nOut = static_cast<std::size_t>(std::floor(x.size() * ratio));
  std::vector<float> y(nOut);
  const double pi = std::numbers::pi;
  const auto n = static_cast<long>(x.size());
  for (std::size_t m = 0; m < nOut; ++m) {
    const double t = m / ratio;
    const long c = static_cast<long>(std::floor(t));
    double acc = 0, gain = 0;
    for (long k = std::max(0L, c - half + 1); k <= std::min(n - 1, c + half); ++k) {
      const double d = t - k;
      const double s = d == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * d) / (pi * d);
      const double w = 0.42 + 0.5 * std::cos(pi * d / half) + 0.08 * std::cos(2 * pi * d / half);
      acc += x[k] * s * w;
      gain += s * w;
    }
    // Dividing by the weight sum keeps a constant input constant, even at the ends where the
    // kernel is cut short.
    y[m] = static_cast<float>(gain != 0 ? acc / gain : 0);
  }
  return y;
}

}  // namespace kvn::dsp
