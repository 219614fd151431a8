/*
 * Follows WSPR messages from text to bits, symbols and audio and back, first stage by stage and
 * then through the whole decoder. pack gives 50 bits, channelSymbols or convolve codes them, and
 * the waveform is mixed into seeded noise for WsprDecoder; reference vectors and recordings tie
 * the results to outside data. Start times count from the beginning of the buffer but a result's
 * dt from 1 s into it, so a start of 1.5 s must come back as 0.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "io/wav.hpp"
#include "signals.hpp"
#include "test_data.hpp"
#include "wspr/decoder.hpp"
#include "wspr/encoder.hpp"
#include "wspr/fano.hpp"
#include "wspr/message.hpp"

using namespace kvn::dsp;
using namespace kvn::dsp::wspr;

namespace {

std::string digits(std::span<const std::uint8_t> v) {
  std::string s;
  for (auto x : v) s += static_cast<char>('0' + x);
  return s;
}

}  // namespace

// Packing, coding, interleaving and symbols match the reference tool bit for
// bit; unpacking prints what it printed (type 3 calls as "<...>").
TEST(WsprMessage, ReferenceVectorsBitForBit) {
  for (const auto& v : test::loadJson("protocols/ftx-wspr/wspr_test_vectors.json")["vectors"]) {
    const std::string msg = v["message"];
    SCOPED_TRACE(msg);
    const auto bits = pack(msg);
    ASSERT_TRUE(bits);
    EXPECT_EQ(digits(*bits), v["payload50_bits"].get<std::string>());
    const auto sym = channelSymbols(*bits);
    EXPECT_EQ(digits(sym), v["channel_symbols"].get<std::string>());
    std::string data;
    // A channel symbol is twice the data bit plus the sync bit, so halving drops the sync: 2 and 3
    // both give 1.
    for (auto s : sym) data += static_cast<char>('0' + s / 2);
    EXPECT_EQ(data, v["data_symbols"].get<std::string>());
    const auto u = unpack(*bits);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->text, v["decoded_by_tool"].get<std::string>());
    EXPECT_EQ(u->type, v["wspr_type"].get<int>());
  }
}

TEST(WsprMessage, FieldsOfEachType) {
  // The last two cases do not come back as written. Type 3 carries a hash in place of the call, so
  // unpack, given the bits alone, can print only <...>. Power levels end in 0, 3 or 7, so 22 dBm
  // is sent as 23.
  struct Case { const char* text; int type; const char* call; const char* grid; int dbm; const char* printed; };
  for (const Case c : {Case{"K1ABC FN42 37", 1, "K1ABC", "FN42", 37, "K1ABC FN42 37"},
                       Case{"K1ABC/12 40", 2, "K1ABC/12", "", 40, "K1ABC/12 40"},
                       Case{"K1ABC/P 33", 2, "K1ABC/P", "", 33, "K1ABC/P 33"},
                       Case{"PJ4/K1ABC 37", 2, "PJ4/K1ABC", "", 37, "PJ4/K1ABC 37"},
                       Case{"<PJ4/K1ABC> FK52UD 37", 3, "<...>", "FK52UD", 37, "<...> FK52UD 37"},
                       Case{"G4JNT IO90 22", 1, "G4JNT", "IO90", 23, "G4JNT IO90 23"}}) {
    const auto u = unpack(*pack(c.text));
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->type, c.type) << c.text;
    EXPECT_EQ(u->call, c.call) << c.text;
    EXPECT_EQ(u->grid, c.grid) << c.text;
    EXPECT_EQ(u->dbm, c.dbm) << c.text;
    EXPECT_EQ(u->text, c.printed) << c.text;
  }
  EXPECT_EQ(callHash15("PJ4/K1ABC"), 19735u);
  EXPECT_EQ(callHash15("K1ABC"), 6521u);
}

// A suffix value of 40 is the two-digit number 14; out-of-range fields give
// no message.
TEST(WsprMessage, SuffixValuesAndInvalidFields) {
  auto bits = *pack("K1ABC/P 33");
  // Rewrite the add-on (X = 60000 + v) for v = 40: low 15 bits of X, top bit via power.
  const std::uint32_t x = 60000 + 40, g = x % 32768;
  // x is 60040, too large for 15 bits, so g is 60040 - 32768 = 27272. In the low seven bits 64 is
  // the fixed offset of the power, the first 1 marks an add-on, and the second says that 32768 was
  // taken off. The suffix is then 40 - 26 = 14.
  std::uint32_t m = g * 128 + (33 + 1 + 1 + 64);
  // The 22 bits go in highest first, behind the 28 bits of the call, which stay as packed.
  for (int i = 0; i < 22; ++i) bits[28 + i] = (m >> (21 - i)) & 1;
  EXPECT_EQ(unpack(bits)->call, "K1ABC/14");
  // All ones make the 28-bit call field 268435455, above the largest packed call, 262177559.
  Bits50 all{};
  all.fill(1);
  EXPECT_FALSE(unpack(all)) << "call value beyond the range";
  EXPECT_FALSE(pack("K1ABC FN42"));
  EXPECT_FALSE(pack("HELLO"));
}

TEST(WsprFano, DecodesCleanAndNoisySymbols) {
  const auto bits = *pack("VK2XYZ QF56 10");
  const auto code = convolve(bits);
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 0.8);
  const auto table = metricTable(0.9);
  Fano fano;
  int ok = 0;
  for (int t = 0; t < 20; ++t) {
    std::array<std::uint8_t, kSymbols> soft;
    for (int k = 0; k < kSymbols; ++k) {
      // Trial 0 has no noise. Clean bits map to 192 and 64 around the undecided 128, and y beyond
      // about ±2 saturates at the ends of the byte. The order is convolve's own, without
      // interleaving.
      const double y = (code[k] ? 1.0 : -1.0) + (t == 0 ? 0 : g(rng));
      soft[k] = static_cast<std::uint8_t>(std::clamp(std::lround(128 + 64 * y), 0L, 255L));
    }
    std::array<std::uint8_t, 50> out;
    if (fano.decode(soft, table, 60, 10000, out) && out == bits) ++ok;
  }
  EXPECT_GE(ok, 18);
}

// The reference synthetic files decode like wsprd down to -29 dB, with
// frequency and time close to the truth.
TEST(WsprDecoder, SyntheticSets) {
  WsprDecoder dec;
  for (const char* name : {"wspr_snr-20_01", "wspr_snr-27_01", "wspr_snr-29_01", "wspr_mixed_01"}) {
    const std::string base = test::sharedPath(std::string("testdata/ftx/synth/") + name);
    const auto audio = readWav(base + ".wav");
    ASSERT_TRUE(audio) << audio.error();
    const auto rs = dec.decode(audio->samples);
    std::vector<std::string> truth;
    for (const auto& ref : test::readReference(base + ".txt")) {
      // Listed messages count as true even under -29.5 dB, where they need not be found. Recording
      // them before the continue keeps a lucky decode of one from being called false.
      truth.push_back(ref.msg);
      const auto it = std::find_if(rs.begin(), rs.end(), [&](const WsprResult& r) { return r.text == ref.msg; });
      if (ref.snr < -29.5) continue;
      ASSERT_NE(it, rs.end()) << name << ": " << ref.msg;
      EXPECT_NEAR(it->freq, ref.freq, 0.2) << ref.msg;
      EXPECT_NEAR(it->dt, ref.dt, 0.1) << ref.msg;
      EXPECT_NEAR(it->snr, ref.snr, 2) << ref.msg;
    }
    for (const auto& r : rs) EXPECT_NE(std::find(truth.begin(), truth.end(), r.text), truth.end()) << name << ": false " << r.text;
  }
}

// At -31 dB (2 dB under what single-symbol soft decisions reach) every
// signal decodes, placed to 10 ms and 0.05 Hz by the coherent fine search.
TEST(WsprDecoder, DecodesAtMinus31dBWithTimeAndFrequency) {
  const float sigma = 0.02f;
  WsprDecoder dec;
  for (unsigned seed = 0; seed < 4; ++seed) {
    auto x = test::noise(120 * 12000, sigma, 400 + seed);
    const double freq = 1420 + 47.3 * seed, dt = 0.25 * seed;
    // At -31 dB the peak is about 0.0005, near 1/39 of the noise deviation. The last seed puts the
    // signal at 1561.9 Hz and 0.75 s late.
    test::mixInto(x, synthesize("K1ABC FN42 37", freq, 1.0 + dt, 120, test::amplitudeFor(-31, sigma)));
    const auto rs = dec.decode(x);
    ASSERT_EQ(rs.size(), 1u) << "seed " << seed;
    EXPECT_EQ(rs[0].text, "K1ABC FN42 37");
    EXPECT_NEAR(rs[0].freq, freq, 0.05);
    EXPECT_NEAR(rs[0].dt, dt, 0.015);
  }
}

// A transmitter whose frequency wanders by 0.3 Hz RMS (3 s correlation) spoils
// the five-symbol coherent sums; the single-symbol soft decisions still
// decode it.
TEST(WsprDecoder, DecodesSignalWhosePhaseWanders) {
  const float sigma = 0.02f;
  const auto sym = channelSymbols(*pack("K1ABC FN42 37"));
  WsprDecoder dec;
  for (unsigned seed = 0; seed < 3; ++seed) {
    auto x = test::noise(120 * 12000, sigma, 900 + seed);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    // a is the decay per sample for a 3 s correlation at 12 kHz. Scaling the fresh noise by sqrt(1
    // - a * a), about 0.0075, keeps the wander's spread from growing past 0.3 Hz.
    const double a = std::exp(-1.0 / (3 * 12000)), amp = test::amplitudeFor(-26, sigma), f0 = 1450 + 10 * seed;
    double wander = 0, phi = 0;
    for (int s = 0; s < kSymbols; ++s)
      for (int k = 0; k < kSamplesPerSymbol; ++k) {
        wander = a * wander + std::sqrt(1 - a * a) * 0.3 * g(rng);
        // The phase is summed sample by sample so that it stays continuous when the tone or the
        // wander changes. Symbols 0 to 3 lie -1.5 to 1.5 spacings from f0, which is thus the
        // centre.
        phi += 2 * std::numbers::pi * (f0 + (sym[s] - 1.5) * kToneSpacing + wander) / 12000;
        x[12000 + s * kSamplesPerSymbol + k] += static_cast<float>(amp * std::cos(phi));
      }
    const auto rs = dec.decode(x);
    ASSERT_EQ(rs.size(), 1u) << "seed " << seed;
    EXPECT_EQ(rs[0].text, "K1ABC FN42 37");
  }
}

// Encoder to decoder, every message type, with drift-free tones and noise.
TEST(WsprDecoder, RecoversEncodedMessagesOfEveryType) {
  const float sigma = 0.05f;
  auto x = test::noise(120 * 12000, sigma, 21);
  struct Sig { const char* text; double freq; const char* printed; };
  // Listed by rising frequency, because the results are compared by index below.
  const Sig sigs[] = {{"K1ABC FN42 37", 1450, "K1ABC FN42 37"},
                      {"PJ4/K1ABC 37", 1490.5, "PJ4/K1ABC 37"},
                      {"K1ABC/12 40", 1530, "K1ABC/12 40"},
                      {"<PJ4/K1ABC> FK52UD 37", 1580, "<...> FK52UD 37"}};
  for (const auto& s : sigs) test::mixInto(x, synthesize(s.text, s.freq, 1.5, 120, test::amplitudeFor(-22, sigma)));
  WsprDecoder dec;
  const auto rs = dec.decode(x);
  ASSERT_EQ(rs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rs[i].text, sigs[i].printed);
    EXPECT_NEAR(rs[i].freq, sigs[i].freq, 0.2);
    EXPECT_NEAR(rs[i].dt, 0.5, 0.1);
  }
  EXPECT_EQ(rs[3].call, "<...>");
  EXPECT_EQ(rs[3].grid, "FK52UD");
  EXPECT_EQ(dec.events().size(), 4u);
}

TEST(WsprDecoder, NoDecodesFromSilenceNoiseOrShortInput) {
  WsprDecoder dec;
  EXPECT_TRUE(dec.decode(std::vector<float>(120 * 12000, 0.f)).empty());
  auto loud = test::noise(120 * 12000, 0.5f, 2);
  // Clipping at ±1, two deviations, flattens about 5 % of the samples, as an overdriven input
  // would.
  for (auto& v : loud) v = std::clamp(v, -1.f, 1.f);
  EXPECT_TRUE(dec.decode(loud).empty());
  // 5000 samples are less than one symbol of 8192.
  EXPECT_TRUE(dec.decode(std::vector<float>(5000, 0.3f)).empty());
  EXPECT_TRUE(dec.decode({}).empty());
}
