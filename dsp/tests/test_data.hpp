#pragma once
// Paths and small readers for the shared protocol tables and recordings.

#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace kvn::dsp::test
