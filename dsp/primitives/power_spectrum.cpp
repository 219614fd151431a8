/*
 * Windows a block, transforms it and squares the magnitudes, reusing buffers that belong to the
 * object.
 */
#include "primitives/power_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvn::dsp {

// The transform length is n / 2 because n real values are packed as n / 2 complex ones.
RealFFTPow::RealFFTPow(std::size_t n)
    : n_(n), fft_(n / 2, false), win_(n), in_(n), pow_(n / 2), out_(n / 2) {
  for (std::size_t i = 0; i < n; ++i)
    win_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)));
}

std::span<const float> RealFFTPow::operator()(std::span<const float> x) {
  const std::size_t m = std::min(x.size(), n_);
  for (std::size_t i = 0; i < m; ++i) in_[i] = x[i] * win_[i];
  // Clears what a longer earlier block left behind.
  std::fill(in_.begin() + m, in_.end(), 0.f);
  // The packed real transform returns DC and Nyquist together in bin 0.
  fft_.transform_real(in_.data(), out_.data());
  // Uses the real part only, so bin 0 is DC without Nyquist.
  pow_[0] = out_[0].real() * out_[0].real();
  for (std::size_t k = 1; k < n_ / 2; ++k) pow_[k] = std::norm(out_[k]);
  return pow_;
}

std::vector<float> realFFTpow(std::span<const float> x, std::size_t n) {
  RealFFTPow p(n);
  auto s = p(x);
  // Copies the values, since the span points into p.
  return {s.begin(), s.end()};
}

}  // namespace kvn::dsp
