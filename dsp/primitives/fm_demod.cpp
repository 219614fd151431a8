/*
 * Shifts fc to 0 Hz, low-pass filters the result, and turns the phase step between successive
 * outputs into a frequency, averaged over three estimates.
 */
#include "primitives/fm_demod.hpp"

#include <cmath>
#include <numbers>

#include "primitives/ddc.hpp"

namespace kvn::dsp {

FMDemod::FMDemod(double fc, double cutoff, int taps)
    : fc_(fc), dphi_(2 * std::numbers::pi * fc / kDspRate), fir_(firLP(taps, cutoff, kDspRate)),
      f1_(static_cast<float>(fc)), f2_(static_cast<float>(fc)) {}

void FMDemod::setFc(double fc) {
  fc_ = fc;
  dphi_ = 2 * std::numbers::pi * fc / kDspRate;
}

float FMDemod::push(float s) {
  phi_ += dphi_;
  if (phi_ > 2 * std::numbers::pi) phi_ -= 2 * std::numbers::pi;
  const auto z = fir_.push({static_cast<float>(s * std::cos(phi_)),
                            static_cast<float>(-s * std::sin(phi_))});
  // The angle of this product is the phase advance over one sample; a quarter turn means 12000 / 4
  // = 3000 Hz above fc.
  const auto d = z * std::conj(prev_);
  prev_ = z;
  const float f = static_cast<float>(fc_ + std::atan2(d.imag(), d.real()) * kDspRate /
                                               (2 * std::numbers::pi));
  const float out = (f + f1_ + f2_) / 3.f;
  f2_ = f1_;
  f1_ = f;
  return out;
}

}  // namespace kvn::dsp
