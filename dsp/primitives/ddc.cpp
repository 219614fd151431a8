/*
 * Mixes each real sample with a running oscillator, averages blocks of decim_ products, and
 * filters each average at the reduced rate.
 */
#include "primitives/ddc.hpp"

#include <cmath>

namespace kvn::dsp {

DDC::DDC(double fc, int decimation, int taps, double cutoff)
    : fc_(fc), dphi_(2 * kPi * fc / kDspRate), decim_(decimation < 1 ? 1 : decimation),
      fir_(firLP(taps, cutoff, kDspRate / (decimation < 1 ? 1 : decimation))) {}

std::optional<std::complex<float>> DDC::push(float s) {
  phi_ += dphi_;
  if (phi_ > 2 * kPi) phi_ -= 2 * kPi;
  accRe_ += s * std::cos(phi_);
  // The minus sign makes this a multiplication by e^(-j phi), which moves fc to 0 Hz.
  accIm_ -= s * std::sin(phi_);
  if (++count_ < decim_) return std::nullopt;
  const std::complex<float> z(static_cast<float>(accRe_ / decim_),
                              static_cast<float>(accIm_ / decim_));
  accRe_ = accIm_ = 0;
  count_ = 0;
  return fir_.push(z);
}

}  // namespace kvn::dsp
