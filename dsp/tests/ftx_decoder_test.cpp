#include <gtest/gtest.h>

#include <cmath>

#include "ftx/decoder.hpp"
#include "ftx/encoder.hpp"
#include "io/wav.hpp"
#include "signals.hpp"
#include "test_data.hpp"

using namespace kvn::dsp;
using namespace kvn::dsp::ftx;
using test::amplitudeFor;

namespace {

constexpr float kSigma = 0.02f;

struct Signal { const char* text; double freq, dt, snr; };

std::vector<float> period(const Protocol& p, const std::vector<Signal>& sigs, unsigned seed) {
  auto x = test::noise(p.slotSamples(), kSigma, seed);
  for (const auto& s : sigs)
    test::mixInto(x, synthesize(s.text, p, s.freq, s.dt + 0.5, p.slotPeriod, amplitudeFor(s.snr, kSigma)));
  return x;
}

const FtxResult* find(std::span<const FtxResult> rs, const std::string& text) {
  for (const auto& r : rs)
    if (r.text == text) return &r;
  return nullptr;
}

}  // namespace

// What the encoder sends, the decoder reads back with its frequency, time
// and SNR, in both protocols.
TEST(FtxDecoder, RecoversEncodedSignals) {
  for (const Protocol* p : {&kFt8, &kFt4}) {
    const std::vector<Signal> sigs{{"CQ K1ABC FN42", 612.5, 0.0, -8},
                                   {"K1ABC W9XYZ -15", 1234.0, 0.35, -12},
                                   {"W9XYZ K1ABC R-09", 1890.6, -0.2, 0},
                                   {"TNX BOB 73 GL", 2400.0, 0.3, -10}};
    CallHashTable table;
    FtxDecoder dec(p->mode, &table);
    const auto rs = dec.decode(period(*p, sigs, 5));
    EXPECT_EQ(rs.size(), sigs.size()) << p->name;
    for (const auto& s : sigs) {
      const auto* r = find(rs, s.text);
      ASSERT_TRUE(r) << p->name << ": " << s.text;
      EXPECT_NEAR(r->freq, s.freq, 0.1 * p->baud()) << s.text;
      EXPECT_NEAR(r->dt, s.dt, p->symbolPeriod / 8) << s.text;
      EXPECT_NEAR(r->snr, s.snr, 3.5) << s.text;
    }
    for (std::size_t i = 1; i < rs.size(); ++i) EXPECT_LT(rs[i - 1].freq, rs[i].freq) << "sorted by frequency";
  }
}

// A strong signal hides a weak one 11 Hz away until it is subtracted.
TEST(FtxDecoder, SubtractionUncoversOverlappingSignal) {
  int second = 0;
  for (unsigned seed = 0; seed < 4; ++seed) {
    const auto x = period(kFt8, {{"CQ K1ABC FN42", 1000, 0.0 + 0.013 * seed, 12}, {"W9XYZ G4ABC IO91", 1011, 0.4, -12}}, seed);
    CallHashTable table;
    FtxDecoder dec(Mode::FT8, &table);
    const auto rs = dec.decode(x);
    ASSERT_TRUE(find(rs, "CQ K1ABC FN42"));
    if (const auto* r = find(rs, "W9XYZ G4ABC IO91")) {
      ++second;
      EXPECT_GT(r->pass, 0);
    }
  }
  EXPECT_GE(second, 3);
}

// Sensitivity gate: a ramp of SNRs must give a decode count inside a band,
// catching losses and "too good to be true" changes alike.
TEST(FtxDecoder, SensitivityRampStaysInBand) {
  struct Band { const Protocol* p; double from, step; int lo, hi; };
  for (const Band b : {Band{&kFt8, -17, -1, 13, 21}, Band{&kFt4, -12, -1, 15, 23}}) {
    int decoded = 0, wrong = 0;
    const char* texts[] = {"CQ K1ABC FN42", "W9XYZ G4ABC IO91", "K1ABC W9XYZ -12", "DL1ABC JA1XYZ RR73",
                           "CQ DX VK2ABC QF56", "G4ABC K1ABC R+05", "JA1XYZ DL1ABC 73", "CQ TEST W1AW FN31"};
    for (unsigned seed = 0; seed < 4; ++seed) {
      std::vector<Signal> sigs;
      for (int k = 0; k < 8; ++k) sigs.push_back({texts[k], 400.0 + 300 * k + 7 * seed, 0.1 * (k % 4) - 0.1, b.from + b.step * k});
      CallHashTable table;
      FtxDecoder dec(b.p->mode, &table);
      for (const auto& r : dec.decode(period(*b.p, sigs, 100 + seed))) {
        bool known = false;
        for (auto* t : texts) known |= r.text == t;
        known ? ++decoded : ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << b.p->name;
    EXPECT_GE(decoded, b.lo) << b.p->name;
    EXPECT_LE(decoded, b.hi) << b.p->name;
  }
}

// FT4 near its threshold: the coherent fine search and the sliding-window
// metrics carry most single signals at -17 dB (without them about 1 in 6).
TEST(FtxDecoder, Ft4DecodesMostSignalsAtMinus17dB) {
  int decoded = 0;
  for (unsigned seed = 0; seed < 12; ++seed) {
    const std::vector<Signal> sigs{{"K1ABC W9XYZ EN37", 600.0 + 170 * seed, 0.05 * (seed % 4), -17}};
    CallHashTable table;
    FtxDecoder dec(Mode::FT4, &table);
    for (const auto& r : dec.decode(period(kFt4, sigs, 300 + seed))) {
      ASSERT_EQ(r.text, "K1ABC W9XYZ EN37");
      EXPECT_NEAR(r.freq, sigs[0].freq, 2.0);
      EXPECT_NEAR(r.dt, sigs[0].dt, 0.01);
      ++decoded;
    }
  }
  EXPECT_GE(decoded, 8);
}

// The reference synthetic files: every FT8 message at -18 dB and above (FT4
// -15 dB) decodes, and nothing else appears.
TEST(FtxDecoder, SyntheticSetsDecodeDownToThreshold) {
  struct File { const char* name; Mode mode; double threshold; };
  for (const File f : {File{"ft8_snr-10_01", Mode::FT8, -18}, File{"ft8_snr-16_01", Mode::FT8, -18},
                       File{"ft8_fading_01", Mode::FT8, -18}, File{"ft8_snr-19_01", Mode::FT8, -18},
                       File{"ft8_snr-22_01", Mode::FT8, -18}, File{"ft8_mixed_01", Mode::FT8, -18},
                       File{"ft4_snr-10_01", Mode::FT4, -15}, File{"ft4_snr-14_01", Mode::FT4, -15},
                       File{"ft4_mixed_01", Mode::FT4, -15}}) {
    const std::string base = test::sharedPath(std::string("testdata/ftx/synth/") + f.name);
    const auto audio = readWav(base + ".wav");
    ASSERT_TRUE(audio) << audio.error();
    CallHashTable table;
    FtxDecoder dec(f.mode, &table);
    const auto rs = dec.decode(audio->samples);
    std::vector<std::string> truth;
    for (const auto& ref : test::readReference(base + ".txt")) {
      truth.push_back(ref.msg);
      if (ref.snr >= f.threshold) {
        EXPECT_TRUE(find(rs, ref.msg)) << f.name << ": " << ref.msg << " at " << ref.snr << " dB";
      }
    }
    for (const auto& r : rs) EXPECT_NE(std::find(truth.begin(), truth.end(), r.text), truth.end()) << f.name << ": false " << r.text;
  }
}

// Audio that began 5 s into the period: the zeros do not stop later signals.
TEST(FtxDecoder, DecodesPeriodWhoseStartIsMissing) {
  auto x = period(kFt8, {{"CQ K1ABC FN42", 1500, 0.1, -5}, {"K1ABC W9XYZ EN37", 800, 0.3, 0}}, 9);
  std::fill(x.begin(), x.begin() + 5 * 12000, 0.f);
  CallHashTable table;
  FtxDecoder dec(Mode::FT8, &table);
  const auto rs = dec.decode(x);
  EXPECT_TRUE(find(rs, "CQ K1ABC FN42"));
  EXPECT_TRUE(find(rs, "K1ABC W9XYZ EN37"));
}

// One message heard twice (two frequencies, or again after subtraction) is
// reported once.
TEST(FtxDecoder, SameMessageAppearsOnce) {
  const auto x = period(kFt8, {{"CQ K1ABC FN42", 900, 0.0, -5}, {"CQ K1ABC FN42", 1700, 0.2, -3}}, 4);
  CallHashTable table;
  FtxDecoder dec(Mode::FT8, &table);
  const auto rs = dec.decode(x);
  EXPECT_EQ(std::count_if(rs.begin(), rs.end(), [](const auto& r) { return r.text == "CQ K1ABC FN42"; }), 1);
}

// The hash table lives across periods: a hashed call prints "<...>" until
// its full form has been decoded in an earlier period.
TEST(FtxDecoder, HashedCallResolvesFromEarlierPeriod) {
  CallHashTable table;
  FtxDecoder dec(Mode::FT8, &table);
  CallHashTable sender;
  const auto hashedPeriod = period(kFt8, {{"W9XYZ <PJ4/K1ABC> -11", 1000, 0, -5}}, 1);
  const auto fullPeriod = period(kFt8, {{"CQ PJ4/K1ABC", 1000, 0, -5}}, 2);
  ASSERT_EQ(dec.decode(hashedPeriod).size(), 1u);
  EXPECT_EQ(dec.decode(hashedPeriod)[0].text, "W9XYZ <...> -11");
  ASSERT_EQ(dec.decode(fullPeriod).size(), 1u);
  EXPECT_EQ(dec.decode(hashedPeriod)[0].text, "W9XYZ <PJ4/K1ABC> -11");
  EXPECT_FALSE(dec.events().empty());
  int drained = 0;
  dec.events().drain([&](FtxResult&&) { ++drained; });
  EXPECT_EQ(drained, 4);
  EXPECT_TRUE(dec.events().empty());
}

// Hostile audio gives no decodes and no crash.
TEST(FtxDecoder, NoDecodesFromSilenceNoiseOrClipping) {
  struct Case { const char* name; std::vector<float> x; };
  std::vector<Case> cases;
  cases.push_back({"silence", std::vector<float>(180000, 0.f)});
  auto loud = test::noise(180000, 0.6f, 3);
  for (auto& v : loud) v = std::clamp(v, -1.f, 1.f);
  cases.push_back({"full-scale noise", loud});
  auto clipped = period(kFt8, {}, 8);
  for (auto& v : clipped) v = v > 0 ? 1.f : -1.f;
  cases.push_back({"hard-clipped noise", clipped});
  cases.push_back({"short", std::vector<float>(1000, 0.1f)});
  cases.push_back({"empty", {}});
  for (const Protocol* p : {&kFt8, &kFt4})
    for (const auto& c : cases) {
      CallHashTable table;
      FtxDecoder dec(p->mode, &table);
      EXPECT_TRUE(dec.decode(c.x).empty()) << p->name << ": " << c.name;
    }
}
