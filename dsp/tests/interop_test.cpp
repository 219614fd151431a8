// Our encoders against WSJT-X's decoders: a file we write must decode in
// jt9 (FT8, FT4) and wsprd (WSPR).

#include <gtest/gtest.h>

#include <filesystem>

#include "ftx/encoder.hpp"
#include "io/wav.hpp"
#include "process.hpp"
#include "signals.hpp"
#include "wspr/encoder.hpp"

using namespace kvn::dsp;
namespace fs = std::filesystem;

namespace {

// The process id keeps parallel test runs apart, and the suffix keeps the cases of one run apart.
// The directory outlives this call; each test removes it after checking the output.
fs::path scratch(const std::string& name) {
  const auto dir = fs::temp_directory_path() / ("kvn_interop_" + std::to_string(::getpid()) + "_" + name);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(Interop, Jt9DecodesOurFt8AndFt4) {
  if (!test::haveProgram("jt9")) GTEST_SKIP() << "jt9 (Debian package wsjtx) not installed";
  struct Case { const ftx::Protocol* p; const char* flag; const char* text; };
  for (const Case c : {Case{&ftx::kFt8, "-8", "CQ K1ABC FN42"}, Case{&ftx::kFt4, "-5", "K1ABC W9XYZ R-09"}}) {
    const auto dir = scratch(c.p->name);
    auto x = test::noise(c.p->slotSamples(), 0.05f, 1);
    // The level is relative to the noise, so both calls need the same deviation: at -6 dB over
    // 0.05 the sine's peak is about 0.023, less than half the deviation.
    test::mixInto(x, ftx::synthesize(c.text, *c.p, 1200, 0.6, c.p->slotPeriod, test::amplitudeFor(-6, 0.05f)));
    const auto wav = dir / "000000_000000.wav";
    ASSERT_TRUE(writeWav16(wav.string(), x, 12000));
    // Changing directory first makes the dots after -a and -t mean the scratch directory, so files
    // left there go with remove_all.
    const auto r = test::run("cd " + dir.string() + " && jt9 " + c.flag + " -d 3 -a . -t . " + wav.string());
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.p->name << ":\n" << r.out;
    fs::remove_all(dir);
  }
}

TEST(Interop, WsprdDecodesOurWspr) {
  if (!test::haveProgram("wsprd")) GTEST_SKIP() << "wsprd (Debian package wsjtx) not installed";
  const auto dir = scratch("wspr");
  auto x = test::noise(120 * 12000, 0.05f, 2);
  // The signals sit 50 Hz apart with peaks of about 0.0046, so wsprd has to separate a plain call
  // from a prefixed one in the same recording.
  test::mixInto(x, wspr::synthesize("K1ABC FN42 37", 1510, 1.0, 120, test::amplitudeFor(-20, 0.05f)));
  test::mixInto(x, wspr::synthesize("PJ4/K1ABC 37", 1460, 1.0, 120, test::amplitudeFor(-20, 0.05f)));
  const auto wav = dir / "000000_0000.wav";
  ASSERT_TRUE(writeWav16(wav.string(), x, 12000));
  const auto r = test::run("cd " + dir.string() + " && wsprd -a . -f 14.0956 " + wav.string());
  EXPECT_NE(r.out.find("K1ABC FN42 37"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PJ4/K1ABC 37"), std::string::npos) << r.out;
  fs::remove_all(dir);
}
