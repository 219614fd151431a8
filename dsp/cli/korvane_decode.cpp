// korvane-decode: decodes FT8, FT4 or WSPR from WAV files and prints one
// line per decode in the WSJT-X style, then the count.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ftx/decoder.hpp"
#include "io/wav.hpp"
#include "primitives/resample.hpp"
#include "wspr/decoder.hpp"

using namespace kvn::dsp;

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: korvane-decode --mode ft8|ft4|wspr [--json] [--keep-hashes] [--dial HZ] FILE.wav...\n"
               "  Decodes each file as one transmit period (any sample rate; resampled to 12 kHz).\n"
               "  --json         one JSON document on standard output\n"
               "  --keep-hashes  share the call-sign hash table across files (as a running station)\n"
               "  --dial HZ      radio dial frequency, added to WSPR frequencies\n");
}

// HHMMSS from a WSJT-X style name (YYMMDD_HHMMSS.wav), else 000000.
std::string periodTime(const std::string& path) {
  // In "YYMMDD_123045.wav" the underscore is at index 6 and the time is the six characters from
  // index 7, so 13 characters are the minimum. Those six must be digits, but their range isn't
  // checked.
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() >= 13 && name[6] == '_') {
    const std::string t = name.substr(7, 6);
    if (t.find_first_not_of("0123456789") == std::string::npos) return t;
  }
  return "000000";
}

}  // namespace

// Exit status is 0 when all files were read, 1 when at least one could not be, and 2 for wrong
// usage.
int main(int argc, char** argv) {
  std::string mode;
  bool json = false, keepHashes = false;
  double dial = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // When --mode or --dial comes last with no value, it falls through to the unknown-option
    // branch and ends with status 2.
    if (a == "--mode" && i + 1 < argc) {
      mode = argv[++i];
    } else if (a.starts_with("--mode=")) {
      mode = a.substr(7);
    } else if (a == "--json") {
      json = true;
    } else if (a == "--keep-hashes") {
      keepHashes = true;
    } else if (a == "--dial" && i + 1 < argc) {
      // Text that isn't a number gives 0, which has the same effect as leaving the option out.
      dial = std::atof(argv[++i]);
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "korvane-decode: unknown option %s\n", a.c_str());
      usage();
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if ((mode != "ft8" && mode != "ft4" && mode != "wspr") || files.empty()) {
    usage();
    return 2;
  }

  // Declared before the decoder, which keeps a pointer to it, so that it is destroyed after the
  // decoder.
  auto table = std::make_unique<ftx::CallHashTable>();
  std::unique_ptr<ftx::FtxDecoder> ftxDec;
  std::unique_ptr<wspr::WsprDecoder> wsprDec;
  nlohmann::json out = nlohmann::json::array();
  int total = 0, failed = 0;
  for (const auto& file : files) {
    auto audio = readWav(file);
    if (!audio) {
      std::fprintf(stderr, "korvane-decode: %s: %s\n", file.c_str(), audio.error().c_str());
      // A file that can't be read doesn't stop the run; it shows up in the JSON error count and in
      // the exit status.
      ++failed;
      continue;
    }
    // Samples already at 12 kHz are moved rather than copied, so audio->samples must not be used
    // after this line.
    std::vector<float> x = audio->rate == 12000 ? std::move(audio->samples) : resample(audio->samples, audio->rate);
    const std::string hhmmss = periodTime(file);
    if (mode == "wspr") {
      // Built on first use and then kept, so its setup is paid once and not at all in the other
      // modes.
      if (!wsprDec) wsprDec = std::make_unique<wspr::WsprDecoder>();
      for (const auto& r : wsprDec->decode(x)) {
        ++total;
        if (json) {
          // WSPR times are cut to HHMM. The braces of name and value pairs become a JSON object.
          out.push_back({{"file", file}, {"time", hhmmss.substr(0, 4)}, {"snr", r.snr}, {"dt", r.dt},
                         {"freq", r.freq}, {"drift", r.drift}, {"text", r.text}, {"call", r.call},
                         {"grid", r.grid}, {"dbm", r.dbm}});
        } else if (dial > 0) {
          // Dial and audio frequency are both in Hz and printed in MHz: 14095600 + 1500 gives
          // 14.097100.
          std::printf("%s %3d %4.1f %10.6f %2d  %s\n", hhmmss.substr(0, 4).c_str(), r.snr, r.dt, (dial + r.freq) / 1e6,
                      r.drift, r.text.c_str());
        } else {
          std::printf("%s %3d %4.1f %7.1f %2d  %s\n", hhmmss.substr(0, 4).c_str(), r.snr, r.dt, r.freq, r.drift,
                      r.text.c_str());
        }
      }
    } else {
      if (!keepHashes) table->clear();  // each file on its own, as jt9 decodes it
      // The mode can't change after the options are parsed, so one decoder serves all files.
      if (!ftxDec) ftxDec = std::make_unique<ftx::FtxDecoder>(mode == "ft8" ? ftx::Mode::FT8 : ftx::Mode::FT4, table.get());
      for (const auto& r : ftxDec->decode(x)) {
        ++total;
        if (json) {
          out.push_back({{"file", file}, {"time", hhmmss}, {"snr", r.snr}, {"dt", r.dt}, {"freq", r.freq},
                         {"text", r.text}, {"osd", r.osd}, {"pass", r.pass},
                         {"hardErrors", r.hardErrors}, {"sync", r.syncOk}});
        } else {
          std::printf("%s %3d %4.1f %4ld %c  %s\n", hhmmss.c_str(), r.snr, r.dt, std::lround(r.freq),
                      mode == "ft8" ? '~' : '+', r.text.c_str());
        }
      }
    }
    // Shows the lines of a finished file at once, even when the output goes to a pipe.
    std::fflush(stdout);
  }
  if (json) {
    // The records are gathered over all files and printed here in one piece, so standard output
    // holds a single valid document; read errors went to standard error.
    std::printf("%s\n", nlohmann::json{{"mode", mode}, {"decodes", out}, {"count", total}, {"errors", failed}}.dump(1).c_str());
  } else {
    std::printf("%d decodes\n", total);
  }
  return failed ? 1 : 0;
}
