/*
 * Moves audio between disk and the in-memory codec. Reading loads the whole file before decoding,
 * and a non-empty reason from the decoder becomes the error value; writing encodes everything
 * first, then saves it in one binary write.
 */
#include "io/wav.hpp"

#include <fstream>
#include <iterator>

namespace kvn::dsp {

std::expected<Audio, std::string> parseWav(std::span<const std::uint8_t> bytes) {
  Audio a;
  if (auto why = decodeWav(bytes, a); !why.empty()) return std::unexpected(std::move(why));
  return a;
}

std::expected<Audio, std::string> readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseWav(bytes);
}

bool writeWav16(const std::string& path, std::span<const float> samples, int rate) {
  const auto bytes = encodeWav16(samples, rate);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace kvn::dsp
