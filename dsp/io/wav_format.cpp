/*
 * Turns RIFF/WAVE bytes into mono floats, and mono floats into a 16-bit file image. Decoding walks
 * the chunks in order, keeps the fields of the format chunk, and finishes at the first data chunk,
 * so the format has to come before it. The caller's Audio is filled only after the checks pass, so
 * a returned reason means it was left as it was.
 */
#include "io/wav_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvn::dsp {
namespace {

// The top byte is made unsigned before the shift, since a byte promotes to signed int and 0x80 <<
// 24 does not fit in one.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

}  // namespace

std::string decodeWav(std::span<const std::uint8_t> b, Audio& a) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return std::string("not a WAV file (no RIFF/WAVE header)");
  std::size_t pos = 12;
  bool haveFmt = false;
  std::uint16_t format = 0, channels = 0, bits = 0, align = 0;
  std::uint32_t rate = 0;
  while (pos + 8 <= b.size()) {
    const std::uint32_t size = le32(b.data() + pos + 4);
    const std::uint8_t* id = b.data() + pos;
    const std::size_t body = pos + 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > b.size()) return std::string("truncated format chunk");
      const std::uint8_t* f = b.data() + body;
      format = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      align = le16(f + 12);
      bits = le16(f + 14);
      if (format == kExtensible) {
        if (size < 40 || body + 40 > b.size()) return std::string("truncated extensible format chunk");
        format = le16(f + 24);  // first two bytes of the sub-format GUID
      }
      haveFmt = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!haveFmt) return std::string("data chunk before the format chunk");
      if (channels == 0) return std::string("zero channels");
      if (rate < 1000 || rate > 1'000'000) return std::string("unsupported sample rate " + std::to_string(rate));
      const bool pcm = format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool flt = format == kFloat && (bits == 32 || bits == 64);
      if (!pcm && !flt)
        return std::string("unsupported sample format (format " + std::to_string(format) + ", " +
                               std::to_string(bits) + " bits)");
      const std::size_t bytesPer = bits / 8;
      // Requires frames without padding, such as 6 bytes for two 24-bit channels. It also
      // guarantees that align is not zero in the division below.
      if (align != bytesPer * channels) return std::string("inconsistent block alignment");
      // A data size past the end (streamed files write 0 or 0xFFFFFFFF) means "to the end".
      std::size_t avail = b.size() - body;
      std::size_t len = size == 0 || size > avail ? avail : size;
      // A partial frame at the end is dropped: 1003 bytes at 4 per frame give 250 frames.
      const std::size_t frames = len / align;
      if (frames == 0) return std::string("no audio samples");
      a.rate = static_cast<int>(rate);
      a.channels = channels;
      a.samples.resize(frames);
      const std::uint8_t* d = b.data() + body;
      for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
          const std::uint8_t* s = d + i * align + c * bytesPer;
          double v = 0;
          if (flt && bits == 32) {
            float f;
            // Copied bytewise because a sample may sit at an unaligned address.
            std::memcpy(&f, s, 4);
            v = f;
          } else if (flt) {
            double f;
            std::memcpy(&f, s, 8);
            v = f;
          } else if (bits == 8) {
            // 8-bit samples are unsigned around 128, so 0 becomes -1 and 255 becomes about 0.992.
            v = (s[0] - 128) / 128.0;
          } else if (bits == 16) {
            v = static_cast<std::int16_t>(le16(s)) / 32768.0;
          } else if (bits == 24) {
            std::int32_t x = s[0] | (s[1] << 8) | (s[2] << 16);
            // Extends the 24-bit sign by hand: 0xFFFFFF is 16777215, less 16777216 gives -1.
            if (x & 0x800000) x -= 0x1000000;
            v = x / 8388608.0;
          } else {
            v = static_cast<std::int32_t>(le32(s)) / 2147483648.0;
          }
          // Float files can carry NaN or infinity; one such value would spoil the mix of all
          // channels in its frame.
          if (!std::isfinite(v)) v = 0;
          sum += v;
        }
        a.samples[i] = static_cast<float>(sum / channels);
      }
      return {};
    }
    // Chunks are padded to an even length, so a 5-byte body moves pos by 8 + 5 + 1 = 14.
    const std::size_t next = body + size + (size & 1);
    // Stops on a size that runs past the end or wraps around, so pos always advances.
    if (next <= pos || next > b.size()) break;
    pos = next;
  }
  return std::string(haveFmt ? "no data chunk (truncated file?)" : "no format chunk (truncated file?)");
}

std::vector<std::uint8_t> encodeWav16(std::span<const float> samples, int rate) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF); };
  auto put16 = [&](std::uint16_t v) { out.push_back(v & 0xFF); out.push_back(v >> 8); };
  auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i])); };
  // The 36 counts what follows the size field besides samples: 4 for the WAVE tag, 24 for the
  // format chunk and 8 for the data header.
  tag("RIFF"); put32(36 + dataBytes); tag("WAVE");
  tag("fmt "); put32(16); put16(kPcm); put16(1); put32(rate); put32(rate * 2); put16(2); put16(16);
  tag("data"); put32(dataBytes);
  for (float s : samples) {
    // Clamping comes first so that the result fits 16 bits. An input of 0.5 gives 16383.5, which
    // rounds to 16384.
    const long v = std::lround(std::clamp(s, -1.f, 1.f) * 32767.f);
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return out;
}

}  // namespace kvn::dsp
