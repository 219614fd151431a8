#pragma once
// WAV file reading for the tests and the command line (not part of the
// signal-processing library, which does no I/O).

#include <expected>
#include <string>

#include "io/wav_format.hpp"

namespace kvn::dsp {

// A readable reason is the error value.
std::expected<Audio, std::string> parseWav(std::span<const std::uint8_t> bytes);
std::expected<Audio, std::string> readWav(const std::string& path);
bool writeWav16(const std::string& path, std::span<const float> samples, int rate);

}  // namespace kvn::dsp
