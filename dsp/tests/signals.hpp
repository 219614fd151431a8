#pragma once
// Generated test signals: white Gaussian noise and the signal amplitude for
// an SNR in WSJT-X's definition (signal power over noise power in 2500 Hz).

#include <cmath>
#include <random>
#include <vector>

namespace kvn::dsp::test {

inline std::vector<float> noise(std::size_t n, float sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.f, sigma);
  std::vector<float> x(n);
  for (auto& v : x) v = g(rng);
  return x;
}

// Peak amplitude of a sine at `snrDb` over white noise of deviation sigma at 12 kHz.
inline float amplitudeFor(double snrDb, float sigma) {
  return static_cast<float>(std::sqrt(2.0 * sigma * sigma * 2500.0 / 6000.0 * std::pow(10.0, snrDb / 10)));
}

inline void mixInto(std::vector<float>& x, const std::vector<float>& s) {
  for (std::size_t i = 0; i < x.size() && i < s.size(); ++i) x[i] += s[i];
}

}  // namespace kvn::dsp::test
