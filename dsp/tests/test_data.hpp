#pragma once
// Paths and small readers for the shared protocol tables and recordings.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kvn::dsp::test {

inline std::string sharedPath(const std::string& rel) { return std::string(KVN_SHARED_DIR) + "/" + rel; }

inline nlohmann::json loadJson(const std::string& rel) {
  std::ifstream in(sharedPath(rel));
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/true);
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/** One line of a synthetic set's list of what it holds: "snr dt freq message…". */
struct ReferenceLine {
  double snr = 0, dt = 0, freq = 0;
  std::string msg;
};

/** The lines of such a list; blank lines and '#' comments are skipped. */
inline std::vector<ReferenceLine> readReference(const std::string& path) {
  std::istringstream in(readText(path));
  std::vector<ReferenceLine> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    ReferenceLine r;
    w >> r.snr >> r.dt >> r.freq;
    std::string word;
    while (w >> word) r.msg += (r.msg.empty() ? "" : " ") + word;
    out.push_back(r);
  }
  return out;
}

}  // namespace kvn::dsp::test
