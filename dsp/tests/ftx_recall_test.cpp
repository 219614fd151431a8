// Recall and false decodes on the off-air recordings of testdata/ftx/real,
// against WSJT-X's own decodes (NAME.txt) and jt9's (NAME.jt9.txt).
//
// A decode counts as false when it is in neither list for its file. Because
// the set is a run of consecutive periods of one band, a decode that jt9 or
// WSJT-X made in another period of the set is a real transmission jt9
// missed here ("confirmed"); so are the few hand-checked entries of
// data/ftx_real_verified.txt. Everything else fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "ftx/decoder.hpp"
#include "io/wav.hpp"
#include "test_data.hpp"

using namespace kvn::dsp;
namespace fs = std::filesystem;

namespace {

// Messages of a WSJT-X style listing: "HHMMSS SNR DT FREQ ~ MESSAGE [a1]".
std::set<std::string> listing(const fs::path& path) {
  std::set<std::string> out;
  std::istringstream in(test::readText(path.string()));
  std::string line;
  static const std::regex apMark(R"(\s+a\d\s*$)");
  while (std::getline(in, line)) {
    const auto tilde = line.find('~');
    if (tilde == std::string::npos) continue;
    std::string m = std::regex_replace(line.substr(tilde + 1), apMark, "");
    std::istringstream w(m);
    std::string word, joined;
    while (w >> word) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) out.insert(joined);
  }
  return out;
}

// WSJT-X appends the country to CQ lines of its own list.
bool sameMessage(const std::string& ref, const std::string& got) {
  return ref == got || (got.starts_with("CQ ") && ref.starts_with(got + " "));
}

bool contains(const std::set<std::string>& refs, const std::string& got) {
  return std::any_of(refs.begin(), refs.end(), [&](const std::string& r) { return sameMessage(r, got); });
}

}  // namespace

TEST(FtxRecall, RealRecordingsAgainstWsjtx) {
  const fs::path dir = test::sharedPath("testdata/ftx/real");
  std::vector<fs::path> wavs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".wav") wavs.push_back(e.path());
  std::sort(wavs.begin(), wavs.end());
  ASSERT_EQ(wavs.size(), 28u) << "missing recordings in " << dir;

  std::set<std::string> everywhere;  // every message either reference has anywhere in the set
  std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> refs;
  for (const auto& w : wavs) {
    const auto stem = w.stem().string();
    auto ref = listing(dir / (stem + ".txt"));
    auto jt9 = listing(dir / (stem + ".jt9.txt"));
    everywhere.insert(ref.begin(), ref.end());
    everywhere.insert(jt9.begin(), jt9.end());
    refs[stem] = {std::move(ref), std::move(jt9)};
  }
  std::set<std::pair<std::string, std::string>> verified;
  {
    std::istringstream in(test::readText(std::string(KVN_TEST_DATA_DIR) + "/ftx_real_verified.txt"));
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      std::istringstream w(line);
      std::string file, word, msg;
      if (!(w >> file)) continue;
      while (w >> word) msg += (msg.empty() ? "" : " ") + word;
      verified.insert({file, msg});
    }
  }

  ftx::CallHashTable table;
  ftx::FtxDecoder decoder(ftx::Mode::FT8, &table);
  int total = 0, found = 0, extra = 0, confirmed = 0;
  std::vector<std::string> falseDecodes;
  std::printf("%-15s %5s %5s %6s %5s %9s %5s\n", "file", "total", "found", "missed", "extra", "confirmed", "false");
  for (const auto& w : wavs) {
    const auto stem = w.stem().string();
    const auto audio = readWav(w.string());
    ASSERT_TRUE(audio) << audio.error();
    table.clear();  // each file is decoded as jt9 did: without earlier periods' calls
    const auto results = decoder.decode(audio->samples);
    const auto& [ref, jt9] = refs[stem];
    int f = 0, x = 0, c = 0, bad = 0;
    for (const auto& r : ref)
      f += std::any_of(results.begin(), results.end(), [&](const auto& d) { return sameMessage(r, d.text); });
    for (const auto& d : results) {
      if (contains(ref, d.text)) continue;
      if (contains(jt9, d.text)) { ++x; continue; }
      if (contains(everywhere, d.text) || verified.count({stem, d.text})) { ++c; continue; }
      ++bad;
      falseDecodes.push_back(stem + ": " + d.text);
    }
    std::printf("%-15s %5zu %5d %6zu %5d %9d %5d\n", stem.c_str(), ref.size(), f, ref.size() - f, x, c, bad);
    total += static_cast<int>(ref.size());
    found += f;
    extra += x;
    confirmed += c;
  }
  const double recall = double(found) / total;
  std::printf("%-15s %5d %5d %6d %5d %9d %5zu   recall %.3f\n", "TOTAL", total, found, total - found, extra,
              confirmed, falseDecodes.size(), recall);
  EXPECT_GE(recall, 0.90);
  EXPECT_TRUE(falseDecodes.empty()) << ::testing::PrintToString(falseDecodes);
}
