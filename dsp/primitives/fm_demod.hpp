#pragma once
// Full-rate instantaneous-frequency demodulator (used by SSTV and weather fax).

#include <complex>

#include "primitives/fir.hpp"

namespace kvn::dsp {

class FMDemod {
public:
  // fc: centre in Hz; cutoff of the complex low-pass in Hz; taps >= 1.
  explicit FMDemod(double fc, double cutoff = 1000.0, int taps = 31);

  // Feeds one 12 kHz sample; returns the smoothed frequency in Hz.
  float push(float s);
  void setFc(double fc);

private:
  double fc_, dphi_, phi_ = 0;
  CFir fir_;
  std::complex<float> prev_{};
  float f1_, f2_;  // the two previous raw estimates
};

}  // namespace kvn::dsp
