#pragma once
// RIFF/WAVE parsing and writing in memory, without <expected>, so that the
// fuzz targets (built by clang-14 against libstdc++) can use it too.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvn::dsp {

struct Audio {
  int rate = 0;                // samples per second
  int channels = 0;            // in the file; `samples` is always mono
  std::vector<float> samples;  // mixed to mono, full scale = ±1
};

// Parses PCM 8/16/24/32-bit and IEEE float 32/64-bit, plain or
// WAVE_FORMAT_EXTENSIBLE. Returns an empty string on success, else the reason.
std::string decodeWav(std::span<const std::uint8_t> bytes, Audio& out);

// 16-bit PCM mono file.
std::vector<std::uint8_t> encodeWav16(std::span<const float> samples, int rate);

}  // namespace kvn::dsp
