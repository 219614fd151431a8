#pragma once
// Sample-rate conversion of a whole recording to the decoders' 12 kHz.

#include <span>
#include <vector>

namespace kvn::dsp {

// Windowed-sinc interpolation from `rateIn` Hz (>= 1000) to `rateOut` Hz;
// the anti-alias cutoff sits at 0.45 of the lower of the two rates.
std::vector<float> resample(std::span<const float> x, double rateIn, double rateOut = 12000.0);

}  // namespace kvn::dsp
