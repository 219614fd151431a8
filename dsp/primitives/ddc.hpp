#pragma once
// Down-converter to complex baseband with decimation by block averaging
// followed by a low-pass FIR at the decimated rate.

#include <complex>
#include <optional>

#include "primitives/fir.hpp"

namespace kvn::dsp {

inline constexpr double kDspRate = 12000.0;  // Hz, rate of every decoder input

class DDC {
public:
  // fc: centre in Hz (0..6000); decimation >= 1; taps >= 1; cutoff in Hz at
  // the output rate 12000/decimation.
  DDC(double fc, int decimation, int taps, double cutoff);

  // Feeds one 12 kHz sample; every `decimation` samples returns the filtered
  // baseband value.
  std::optional<std::complex<float>> push(float s);
  void setFc(double fc) { fc_ = fc; dphi_ = 2 * kPi * fc / kDspRate; }
  double fc() const { return fc_; }
  double outputRate() const { return kDspRate / decim_; }

private:
  static constexpr double kPi = 3.14159265358979323846;
  double fc_, dphi_, phi_ = 0;
  int decim_, count_ = 0;
  double accRe_ = 0, accIm_ = 0;
  CFir fir_;
};

}  // namespace kvn::dsp
