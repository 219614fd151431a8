/*
 * Designs low-pass taps and runs them over a complex stream, with separate real and imaginary
 * histories that share one write position.
 */
#include "primitives/fir.hpp"

#include <cmath>
#include <numbers>

namespace kvn::dsp {

std::vector<float> firLP(int n, double fc, double fs) {
  std::vector<float> h(n > 0 ? n : 0);
  if (h.empty()) return h;
  const double pi = std::numbers::pi;
  const double w = fc / fs;
  double sum = 0;
  std::vector<double> t(n);
  for (int i = 0; i < n; ++i) {
    const double x = i - (n - 1) / 2.0;
    // For odd n the centre tap has x = 0, where the sinc takes its limit 2w instead of 0/0.
    const double s = x == 0 ? 2 * w : std::sin(2 * pi * w * x) / (pi * x);
    const double win = n == 1 ? 1.0
                              : 0.42 - 0.5 * std::cos(2 * pi * i / (n - 1)) +
                                    0.08 * std::cos(4 * pi * i / (n - 1));
    t[i] = s * win;
    sum += t[i];
  }
  for (int i = 0; i < n; ++i) h[i] = static_cast<float>(t[i] / sum);
  return h;
}

CFir::CFir(std::vector<float> taps)
    : h_(std::move(taps)), re_(2 * h_.size()), im_(2 * h_.size()) {}

void CFir::reset() {
  std::fill(re_.begin(), re_.end(), 0.f);
  std::fill(im_.begin(), im_.end(), 0.f);
  p_ = 0;
  last_ = {};
}

std::complex<float> CFir::push(std::complex<float> x) {
  const std::size_t n = h_.size();
  // Without taps the input passes through, which also avoids a modulo by zero.
  if (n == 0) return last_ = x;
  // Stepping backwards leaves older samples after the newest; with n = 4, p_ goes 0, 3, 2, 1, 0.
  p_ = (p_ + n - 1) % n;
  re_[p_] = re_[p_ + n] = x.real();
  im_[p_] = im_[p_ + n] = x.imag();
  float sr = 0, si = 0;
  const float* r = re_.data() + p_;
  const float* q = im_.data() + p_;
  for (std::size_t k = 0; k < n; ++k) {
    sr += h_[k] * r[k];
    si += h_[k] * q[k];
  }
  return last_ = {sr, si};
}

}  // namespace kvn::dsp
