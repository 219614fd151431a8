// korvane-decode as a user runs it: WSJT-X style lines, JSON, any sample
// rate, and clear errors for bad files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ftx/encoder.hpp"
#include "io/wav.hpp"
#include "primitives/resample.hpp"
#include "process.hpp"
#include "signals.hpp"
#include "test_data.hpp"

using namespace kvn::dsp;
namespace fs = std::filesystem;

namespace {

const std::string kExe = KVN_DECODE_EXE;

// A temporary directory that lives as long as the object. The process id in its name keeps test
// programs running at the same time apart, and the destructor removes it with everything inside.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("kvn_cli_" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
  std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
};

}  // namespace

TEST(DecodeCli, PrintsWsjtxStyleLinesAndCount) {
  const auto r = test::run(kExe + " --mode ft8 " + test::sharedPath("testdata/ftx/synth/ft8_snr-10_01.wav"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("000000 -10  0.0 1500 ~  CQ K1ABC FN42\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n1 decodes\n"), std::string::npos) << r.out;
  // The expected frequency is in MHz and includes the dial: 14.097121 MHz lies 1521 Hz above
  // 14095600 Hz.
  const auto w = test::run(kExe + " --mode wspr --dial 14095600 " + test::sharedPath("testdata/ftx/synth/wspr_snr-20_01.wav"));
  EXPECT_NE(w.out.find(" 14.097121  0  LU2V RK45 47\n"), std::string::npos) << w.out;
}

TEST(DecodeCli, JsonAndResampledInput) {
  Scratch s;
  // The same period at 48 kHz and 8 kHz decodes like the 12 kHz original.
  auto x = test::noise(ftx::kFt8.slotSamples(), 0.05f, 4);
  // The signal starts 0.7 s into the slot, but dt is counted from 0.5 s, hence the 0.2 expected
  // below.
  test::mixInto(x, ftx::synthesize("W9XYZ K1ABC -11", ftx::kFt8, 1234, 0.7, 15, test::amplitudeFor(-8, 0.05f)));
  const auto f48 = s.file("a48.wav", encodeWav16(resample(x, 12000, 48000), 48000));
  const auto f8 = s.file("a8.wav", encodeWav16(resample(x, 12000, 8000), 8000));
  // Both files go into one run, so the count of 2 covers them together.
  const auto r = test::run(kExe + " --mode ft8 --json " + f48 + " " + f8);
  // Has to stop the test here, because parsing an error message as JSON would throw.
  ASSERT_EQ(r.status, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["count"], 2);
  for (const auto& d : j["decodes"]) {
    EXPECT_EQ(d["text"], "W9XYZ K1ABC -11");
    EXPECT_NEAR(d["freq"].get<double>(), 1234, 1);
    EXPECT_NEAR(d["dt"].get<double>(), 0.2, 0.05);
  }
}

TEST(DecodeCli, BadInputGivesClearErrors) {
  Scratch s;
  const auto good = encodeWav16(std::vector<float>(12000, 0.f), 12000);
  struct Case { std::string path; const char* message; };
  // The first file is never created. The cut one keeps 30 bytes: 12 of RIFF header, 8 of chunk
  // header and only 10 of the 16 format bytes, so decoding fails inside the format chunk. The
  // empty one opens, but is too short for a header.
  const std::vector<Case> cases{
      {(s.dir / "missing.wav").string(), "cannot open"},
      {s.file("text.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', ' ', 'f', 'i', 'l', 'e'}), "not a WAV"},
      {s.file("cut.wav", {good.begin(), good.begin() + 30}), "truncated"},
      {s.file("empty.wav", {}), "not a WAV"},
  };
  for (const auto& c : cases) {
    const auto r = test::run(kExe + " --mode ft8 " + c.path);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // Silence decodes to nothing, successfully; a bad mode is a usage error.
  const auto silent = s.file("silent.wav", good);
  // These are the same bytes that were cut above, now whole, so only the truncation can explain
  // the earlier failure.
  EXPECT_EQ(test::run(kExe + " --mode ft4 " + silent).status, 0);
  const auto usage = test::run(kExe + " --mode jt65 " + silent);
  // Status 2 marks a wrong command line, as opposed to 1 for an input file that could not be used.
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.out.find("usage:"), std::string::npos);
}
