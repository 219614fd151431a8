#pragma once
// Hann-windowed power spectrum.

#include <complex>
#include <span>
#include <vector>

#include <kissfft.hh>

namespace kvn::dsp {

// Power spectrum of the first n samples of x (zero-padded when x is
// shorter) after a Hann window; n is a power of two >= 2. Buffers are
// allocated once, at construction.
class RealFFTPow {
public:
  explicit RealFFTPow(std::size_t n);
  // Returns n/2 values re² + im², valid until the next call.
  std::span<const float> operator()(std::span<const float> x);
  std::size_t size() const { return n_; }

private:
  std::size_t n_;
  kissfft<float> fft_;
  std::vector<float> win_, in_, pow_;
  std::vector<std::complex<float>> out_;
};

// Convenience form that allocates (for one-off analyses).
std::vector<float> realFFTpow(std::span<const float> x, std::size_t n);

}  // namespace kvn::dsp
