// libFuzzer target: any bytes through the WAV parser, and whatever it
// accepts through resampling to 12 kHz.

#include <cstddef>
#include <cstdint>

#include "io/wav_format.hpp"
#include "primitives/resample.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvn::dsp::Audio a;
  if (kvn::dsp::decodeWav({data, size}, a).empty() && a.samples.size() < 50000) {
    const auto y = kvn::dsp::resample(a.samples, a.rate);
    (void)y;
  }
  return 0;
}
