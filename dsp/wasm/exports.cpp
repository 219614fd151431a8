// C ABI of the signal-processing module for the page's FT8/FT4/WSPR worker.
//
// The worker writes samples (12 kHz float) into kvn_samples(n), calls
// kvn_decode(kind, n, now) and reads the JSON result list at
// kvn_result() (kvn_result_length() bytes). kind: 0 FT8, 1 FT4, 2 WSPR.
// The call-sign hash table lives as long as the module and serves both FT
// protocols.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ftx/decoder.hpp"
#include "wspr/decoder.hpp"

using namespace kvn::dsp;

namespace {

// What survives between calls: the decoders, each built on first use, the sample buffer and the
// last JSON text. Both FT decoders get a pointer to the table, which is declared before them and
// so is destroyed after them.
struct Module {
  ftx::CallHashTable table;
  std::unique_ptr<ftx::FtxDecoder> ft8, ft4;
  std::unique_ptr<wspr::WsprDecoder> wspr;
  std::vector<float> samples;
  std::string json;
};

Module& module() {
  static Module m;
  return m;
}

// Appends s as a JSON string: quotes and backslashes gain a backslash, and bytes below 0x20 are
// dropped.
void quoted(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  out += '"';
}

// Appends one field with a trailing comma, so another field has to follow it; the callers end each
// object with a field written by hand. NaN and infinity become 0 because JSON cannot express them.
void number(std::string& out, const char* key, double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%s\":%.*f,", key, decimals, std::isfinite(v) ? v : 0.0);
  out += buf;
}

}  // namespace

extern "C" {

__attribute__((export_name("kvn_samples"))) float* kvn_samples(int n) {
  auto& m = module();
  // This may move the buffer, so a pointer from an earlier call must not be used afterwards. Zero
  // or negative n leaves it empty.
  m.samples.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0.f);
  return m.samples.data();
}

__attribute__((export_name("kvn_decode"))) int kvn_decode(int kind, int n, double now) {
  auto& m = module();
  // The length is capped at the buffer size, so a larger n cannot read past its end.
  const std::span<const float> x(m.samples.data(), std::min<std::size_t>(m.samples.size(), n > 0 ? n : 0));
  m.json = "[";
  int count = 0;
  if (kind == 2) {
    if (!m.wspr) m.wspr = std::make_unique<wspr::WsprDecoder>();
    for (const auto& r : m.wspr->decode(x)) {
      m.json += count++ ? ",{" : "{";
      m.json += "\"text\":"; quoted(m.json, r.text); m.json += ",\"call\":"; quoted(m.json, r.call);
      m.json += ",\"grid\":"; quoted(m.json, r.grid); m.json += ",";
      number(m.json, "dbm", r.dbm, 0);
      number(m.json, "freq", r.freq, 2);
      number(m.json, "fOff", r.fOff, 2);
      number(m.json, "dt", r.dt, 2);
      number(m.json, "drift", r.drift, 0);
      m.json += "\"snr\":" + std::to_string(r.snr) + "}";
    }
    // The results are already in the JSON; emptying the queue keeps them from piling up over
    // calls.
    m.wspr->events().drain([](wspr::WsprResult&&) {});
  } else {
    // A kind other than 1 or 2 ends up here as FT8.
    auto& dec = kind == 1 ? m.ft4 : m.ft8;
    if (!dec) dec = std::make_unique<ftx::FtxDecoder>(kind == 1 ? ftx::Mode::FT4 : ftx::Mode::FT8, &m.table);
    for (const auto& r : dec->decode(x, now)) {
      m.json += count++ ? ",{" : "{";
      m.json += "\"text\":"; quoted(m.json, r.text); m.json += ",";
      number(m.json, "freq", r.freq, 2);
      number(m.json, "t0", r.t0, 3);
      number(m.json, "dt", r.dt, 3);
      m.json += "\"snr\":" + std::to_string(r.snr) + ",\"osd\":" + (r.osd ? "true" : "false") +
                ",\"pass\":" + std::to_string(r.pass) + "}";
    }
    dec->events().drain([](ftx::FtxResult&&) {});
  }
  m.json += "]";
  return count;
}

// The pointer holds only until the next kvn_decode rewrites the string.
__attribute__((export_name("kvn_result"))) const char* kvn_result() { return module().json.c_str(); }
__attribute__((export_name("kvn_result_length"))) int kvn_result_length() { return static_cast<int>(module().json.size()); }

}  // extern "C"
