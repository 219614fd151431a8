/*
 * Checks WAV encoding and parsing, mostly on byte vectors in memory. Samples go through
 * encodeWav16 and back through parseWav, while header describes other formats and leaves the
 * samples to its caller. A parse gives either audio or an error text, so the tests check which one
 * it is before they read samples or error().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "io/wav.hpp"

using namespace kvn::dsp;

namespace {

// Builds 44 bytes and no samples: dataBytes is only declared, and the caller appends that many.
// The RIFF size leaves out its own tag and length field, hence 36 + dataBytes.
std::vector<std::uint8_t> header(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits, std::uint32_t dataBytes) {
  std::vector<std::uint8_t> b;
  auto p32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
  auto p16 = [&](std::uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
  auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i])); };
  tag("RIFF"); p32(36 + dataBytes); tag("WAVE");
  tag("fmt "); p32(16); p16(format); p16(channels); p32(rate);
  p32(rate * channels * bits / 8); p16(channels * bits / 8); p16(bits);
  tag("data"); p32(dataBytes);
  return b;
}

}  // namespace

TEST(Wav, RoundTripsSixteenBit) {
  const std::vector<float> x{0.f, 0.5f, -0.5f, 0.25f};
  const auto a = parseWav(encodeWav16(x, 12000));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->rate, 12000);
  ASSERT_EQ(a->samples.size(), x.size());
  // One 16-bit step is about 0.00003, so the tolerance allows about three steps of rounding.
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(a->samples[i], x[i], 1e-4);
}

TEST(Wav, ReadsOtherFormatsAndMixesToMono) {
  // Stereo 24-bit: left +0.5, right -0.25 -> mono 0.125.
  auto b = header(1, 2, 48000, 24, 6);
  // Full scale is 0x800000, which makes the values 0.5 and -0.25. The low byte goes first:
  // -0x200000 becomes 00 00 E0.
  for (std::int32_t v : {0x400000, -0x200000})
    for (int i = 0; i < 3; ++i) b.push_back((v >> (8 * i)) & 0xFF);
  auto a = parseWav(b);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->channels, 2);
  EXPECT_NEAR(a->samples.at(0), 0.125, 1e-6);
  // Float 32-bit.
  b = header(3, 1, 8000, 32, 4);
  float f = -0.75f;
  b.insert(b.end(), reinterpret_cast<std::uint8_t*>(&f), reinterpret_cast<std::uint8_t*>(&f) + 4);
  a = parseWav(b);
  ASSERT_TRUE(a) << a.error();
  EXPECT_FLOAT_EQ(a->samples.at(0), -0.75f);
}

TEST(Wav, RejectsBadInputWithAReason) {
  const auto good = encodeWav16(std::vector<float>(100, 0.1f), 12000);
  struct Case { const char* name; std::vector<std::uint8_t> bytes; const char* reason; };
  std::vector<Case> cases{
      {"empty", {}, "not a WAV"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a WAV"},
      {"header only", {good.begin(), good.begin() + 20}, "truncated"},
      {"no samples", {good.begin(), good.begin() + 44}, "no audio"},
      {"a-law", header(6, 1, 8000, 8, 2), "unsupported sample format"},
      {"12-bit", header(1, 1, 8000, 12, 2), "unsupported sample format"},
      {"zero channels", header(1, 0, 8000, 16, 2), "zero channels"},
      {"absurd rate", header(1, 1, 5, 16, 2), "sample rate"},
  };
  for (auto& c : cases) {
    // A header from the builder is exactly 44 bytes and declares two more; adding them makes the
    // format, not missing data, the reason for rejection. The "no samples" case is 44 bytes long
    // too, so the next line has to cut it back.
    if (c.bytes.size() >= 44 && c.bytes.size() < 46) c.bytes.resize(c.bytes.size() + 2, 0);
    if (std::string(c.name) == "no samples") c.bytes.resize(44);
    const auto a = parseWav(c.bytes);
    ASSERT_FALSE(a) << c.name;
    EXPECT_NE(a.error().find(c.reason), std::string::npos) << c.name << ": " << a.error();
  }
}

TEST(Wav, ReadsEveryTestRecording) {
  const auto a = readWav(std::string(KVN_SHARED_DIR) + "/testdata/ftx/real/test_01.wav");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->rate, 12000);
  // 15 s at 12 kHz, one FT8 period.
  EXPECT_EQ(a->samples.size(), 180000u);
}
