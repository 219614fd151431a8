#pragma once
// Windowed-sinc low-pass design and a complex FIR filter.

#include <complex>
#include <span>
#include <vector>

namespace kvn::dsp {

// Low-pass taps: sinc at cutoff `fc` Hz for sample rate `fs` Hz, Blackman
// window, normalised to unit gain at 0 Hz. `n` >= 1 taps, 0 < fc < fs/2.
std::vector<float> firLP(int n, double fc, double fs);

// Complex FIR filter over a doubled circular buffer: every sample is stored
// twice (at p and p + n) so the inner product never wraps. h[0] weights the
// newest sample.
class CFir {
public:
  explicit CFir(std::vector<float> taps);

  // Pushes one sample and returns the new output.
  std::complex<float> push(std::complex<float> x);
  std::complex<float> last() const { return last_; }
  std::span<const float> taps() const { return h_; }
  void reset();

private:
  std::vector<float> h_;
  std::vector<float> re_, im_;  // 2n each
  std::size_t p_ = 0;
  std::complex<float> last_{};
};

}  // namespace kvn::dsp
