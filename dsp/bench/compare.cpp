// Our decoders against WSJT-X's jt9 and wsprd on the same files, in one run:
//   1. the off-air FT8 recordings: decodes and time, file by file;
//   2. SNR sweeps at 1 dB steps: FT8 files from ft8sim, FT4 and WSPR files
//      from our encoders (whose symbols equal ft4code's and wsprsim's) plus
//      white noise; decode fraction per step and the 50 % point.
// Prints ratios (ours / theirs). Usage: kvn_dsp_compare [--quick]
//
// jt9 decodes with a priori knowledge of "my call" and "his call" (AP, shown
// as "a1".."a6"); its built-in defaults are K1ABC and W9XYZ, exactly the
// calls of the test message, which lifts its curves. The sweeps therefore
// also run jt9 with two unrelated calls ("jt9 no-AP"): that is the
// comparison for a decoder without prior knowledge, like ours.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "ftx/decoder.hpp"
#include "ftx/encoder.hpp"
#include "io/wav.hpp"
#include "wspr/decoder.hpp"
#include "wspr/encoder.hpp"

using namespace kvn::dsp;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Captured standard output of a command and its wall-clock time in seconds.
struct Out { std::string text; double seconds; };

// The command goes through a shell with its error output discarded. A failure is not reported: if
// the pipe can't be opened, or the program doesn't exist, the text is empty and the caller counts
// no decodes.
Out run(const std::string& cmd) {
  const auto t0 = Clock::now();
  Out o{{}, 0};
  if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) o.text.append(buf.data(), n);
    ::pclose(p);
  }
  // Taken after pclose, which waits for the child to exit, so the time covers shell start, program
  // start, file reading and decoding.
  o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return o;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Messages of jt9 output lines "HHMMSS SNR DT FREQ ~ MESSAGE".
std::set<std::string> jt9Messages(const std::string& out) {
  // A set, so a message printed twice counts once and count() in the sweeps adds 0 or 1 per file.
  std::set<std::string> m;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const auto end = out.find('\n', pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    // The mark before the message is "~" for FT8 and "+" for FT4. Lines with neither, such as
    // status lines, are skipped.
    auto mark = line.find(" ~ ");
    if (mark == std::string::npos) mark = line.find(" + ");
    if (mark == std::string::npos) continue;
    std::string msg = line.substr(mark + 3);
    msg.erase(0, msg.find_first_not_of(' '));
    // Drops the a-priori tag so that the text compares equal to the plain message: "K1ABC W9XYZ
    // EN37   a1" has a space and an 'a' in the third and second last places, loses three
    // characters here, and loses its padding on the next line.
    if (msg.size() > 3 && msg[msg.size() - 3] == ' ' && msg[msg.size() - 2] == 'a') msg.resize(msg.size() - 3);
    msg.erase(msg.find_last_not_of(' ') + 1);
    m.insert(msg);
  }
  return m;
}

// Builds the command without running it. It changes into tmp first so that jt9's working files
// land there, which means a relative wav path would be looked up inside tmp.
std::string jt9(const fs::path& tmp, const std::string& flag, const std::string& wav, bool ap = true) {
  return "cd " + tmp.string() + " && jt9 " + flag + " -d 3 " + (ap ? "" : "-c G0AAA -x F9ZZZ ") + "-a . -t . " + wav;
}

double fiftyPercent(const std::vector<std::pair<double, double>>& curve) {  // (snr, fraction), ascending snr
  for (std::size_t i = 1; i < curve.size(); ++i)
    if (curve[i - 1].second < 0.5 && curve[i].second >= 0.5) {
      const auto [s0, f0] = curve[i - 1];
      const auto [s1, f1] = curve[i];
      // The divisor can't be zero, because f0 is below 0.5 and f1 is not.
      return s0 + (0.5 - f0) * (s1 - s0) / (f1 - f0);
    }
  return curve.empty() ? 0 : (curve.front().second >= 0.5 ? curve.front().first : curve.back().first);
}

// The same seed gives the same noise, so a sweep can be repeated with identical input.
std::vector<float> noise(std::size_t n, float sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0, sigma);
  std::vector<float> x(n);
  for (auto& v : x) v = g(rng);
  return x;
}

// SNR refers to a 2500 Hz bandwidth, while white noise sampled at 12 kHz spreads its power sigma²
// over 6000 Hz; hence the factor 2500 / 6000. A sine of amplitude A has power A² / 2, hence the 2.
// For sigma 0.05 and 0 dB this gives sqrt(2 * 0.0025 * 0.4167) = 0.0456, and a tenth of that at
// -20 dB.
float amplitude(double snr, float sigma) { return float(std::sqrt(2.0 * sigma * sigma * 2500 / 6000 * std::pow(10, snr / 10))); }

void realSet(const fs::path& tmp) {
  std::printf("\n== FT8 off-air recordings (testdata/ftx/real): ours vs jt9 -8 -d 3\n");
  std::printf("%-15s %6s %6s %9s %9s %7s\n", "file", "ours", "jt9", "ours s", "jt9 s", "time");
  std::vector<fs::path> wavs;
  for (const auto& e : fs::directory_iterator(std::string(KVN_SHARED_DIR) + "/testdata/ftx/real"))
    if (e.path().extension() == ".wav") wavs.push_back(e.path());
  // Directory order is unspecified; sorting keeps the table in the same order between runs.
  std::sort(wavs.begin(), wavs.end());
  run(jt9(tmp, "-8", wavs.front().string()));  // warm-up: FFTW plans
  ftx::CallHashTable table;
  ftx::FtxDecoder dec(ftx::Mode::FT8, &table);
  double tOurs = 0, tJt9 = 0, worstRatio = 0;
  int nOurs = 0, nJt9 = 0;
  for (const auto& w : wavs) {
    const auto a = readWav(w.string());
    // Forgets calls learned from earlier files, to match jt9, which starts as a new process for
    // each file.
    table.clear();
    // Our time covers the decode call alone. Reading the file and building the decoder stay
    // outside, whereas the jt9 time includes both, so the ratio is not purely one of decoding
    // speed.
    const auto t0 = Clock::now();
    const auto n = dec.decode(a->samples).size();
    const double ours = since(t0);
    const auto j = run(jt9(tmp, "-8", w.string()));
    const auto nj = jt9Messages(j.text).size();
    std::printf("%-15s %6zu %6zu %9.3f %9.3f %7.2f\n", w.stem().c_str(), n, nj, ours, j.seconds, ours / j.seconds);
    tOurs += ours;
    tJt9 += j.seconds;
    nOurs += static_cast<int>(n);
    nJt9 += static_cast<int>(nj);
    // The largest ratio marks the file on which we compare worst, which the total could hide.
    worstRatio = std::max(worstRatio, ours / j.seconds);
  }
  std::printf("%-15s %6d %6d %9.3f %9.3f %7.2f   decodes ratio %.3f, worst file time ratio %.2f\n", "TOTAL", nOurs,
              nJt9, tOurs, tJt9, tOurs / tJt9, double(nOurs) / nJt9, worstRatio);
}

// Decode rates per SNR step of one FT8/FT4 sweep: ours, jt9 as it is and jt9
// without a-priori calls; prints each step and the 50 % points.
struct FtxSweepTable {
  // Pairs of SNR and decoded fraction, in the order step() is called. fiftyPercent() needs them
  // ascending, so the sweeps must run from low to high SNR.
  std::vector<std::pair<double, double>> ours, theirs, plain;

  // Prints the column heads, so the object has to be created after the section title.
  FtxSweepTable() { std::printf("%6s %6s %6s %11s\n", "SNR", "ours", "jt9", "jt9 no-AP"); }

  // a, b and c are the numbers of decoded files for ours, jt9 and jt9 without a-priori calls.
  void step(int snr, int a, int b, int c, int files) {
    ours.push_back({snr, double(a) / files});
    theirs.push_back({snr, double(b) / files});
    plain.push_back({snr, double(c) / files});
    std::printf("%6d %6.2f %6.2f %11.2f\n", snr, double(a) / files, double(b) / files, double(c) / files);
  }

  void summary() const {
    std::printf("50 %% decode SNR: ours %.1f dB, jt9 %.1f dB, jt9 no-AP %.1f dB\n", fiftyPercent(ours),
                fiftyPercent(theirs), fiftyPercent(plain));
  }
};

void ft8Sweep(const fs::path& tmp, int files) {
  std::printf("\n== FT8 SNR sweep, ft8sim \"K1ABC W9XYZ EN37\" 1500 Hz, %d files per step\n", files);
  FtxSweepTable sweep;
  ftx::CallHashTable table;
  ftx::FtxDecoder dec(ftx::Mode::FT8, &table);
  for (int snr = -24; snr <= -16; ++snr) {
    // One directory per step, as the generated file names repeat from step to step; -24 dB goes to
    // ft8_24.
    const auto dir = tmp / ("ft8_" + std::to_string(-snr));
    fs::create_directories(dir);
    run("cd " + dir.string() + " && ft8sim \"K1ABC W9XYZ EN37\" 1500 0.0 0 0 " + std::to_string(files) + " " +
        std::to_string(snr));
    int a = 0, b = 0, c = 0;
    for (int i = 1; i <= files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "000000_%06d.wav", i);
      const auto path = (dir / name).string();
      const auto audio = readWav(path);
      // An unreadable file is left out for all three decoders but still counts in the divisor, so
      // it lowers their fractions alike.
      if (!audio) continue;
      table.clear();
      for (const auto& r : dec.decode(audio->samples)) a += r.text == "K1ABC W9XYZ EN37";
      b += jt9Messages(run(jt9(tmp, "-8", path)).text).count("K1ABC W9XYZ EN37");
      c += jt9Messages(run(jt9(tmp, "-8", path, false)).text).count("K1ABC W9XYZ EN37");
    }
    sweep.step(snr, a, b, c, files);
  }
  sweep.summary();
}

void ft4Sweep(const fs::path& tmp, int files) {
  std::printf("\n== FT4 SNR sweep, our encoder + white noise, \"K1ABC W9XYZ EN37\", %d files per step\n", files);
  FtxSweepTable sweep;
  ftx::CallHashTable table;
  ftx::FtxDecoder dec(ftx::Mode::FT4, &table);
  for (int snr = -20; snr <= -12; ++snr) {
    int a = 0, b = 0, c = 0;
    for (int i = 0; i < files; ++i) {
      // Step and file number make up the seed: -20 dB and i = 3 give 20003, so no two files of the
      // sweep share their noise.
      auto x = noise(ftx::kFt4.slotSamples(), 0.05f, 1000 * (-snr) + i);
      // The carrier moves by 7 Hz per file, so the result doesn't hang on one position relative to
      // the decoder's frequency bins.
      const auto s = ftx::synthesize("K1ABC W9XYZ EN37", ftx::kFt4, 1500 + 7 * i, 0.5, 7.5, amplitude(snr, 0.05f));
      for (std::size_t k = 0; k < x.size(); ++k) x[k] += s[k];
      const auto path = (tmp / "ft4.wav").string();
      writeWav16(path, x, 12000);
      table.clear();
      // Our decoder takes the samples from memory, while jt9 reads the WAV copy, which each round
      // overwrites.
      for (const auto& r : dec.decode(x)) a += r.text == "K1ABC W9XYZ EN37";
      b += jt9Messages(run(jt9(tmp, "-5", path)).text).count("K1ABC W9XYZ EN37");
      c += jt9Messages(run(jt9(tmp, "-5", path, false)).text).count("K1ABC W9XYZ EN37");
    }
    sweep.step(snr, a, b, c, files);
  }
  sweep.summary();
}

void wsprSweep(const fs::path& tmp, int files) {
  std::printf("\n== WSPR SNR sweep, our encoder + white noise, \"K1ABC FN42 37\", %d files per step\n", files);
  std::printf("%6s %6s %6s\n", "SNR", "ours", "wsprd");
  std::vector<std::pair<double, double>> ours, theirs;
  wspr::WsprDecoder dec;
  double tOurs = 0, tTheirs = 0;
  for (int snr = -35; snr <= -27; ++snr) {
    int a = 0, b = 0;
    for (int i = 0; i < files; ++i) {
      // A full two-minute period at 12 kHz, 1,440,000 samples.
      auto x = noise(120 * 12000, 0.05f, 5000 * (-snr) + i);
      const auto s = wspr::synthesize("K1ABC FN42 37", 1480 + 5 * i, 1.0, 120, amplitude(snr, 0.05f));
      for (std::size_t k = 0; k < x.size(); ++k) x[k] += s[k];
      const auto path = (tmp / "000000_0000.wav").string();
      writeWav16(path, x, 12000);
      const auto t0 = Clock::now();
      for (const auto& r : dec.decode(x)) a += r.text == "K1ABC FN42 37";
      tOurs += since(t0);
      const auto w = run("cd " + tmp.string() + " && wsprd -a . -C 500 -o 4 -d -f 14.0956 " + path);
      tTheirs += w.seconds;
      // Searches the whole output and adds at most 1 per file, however often the message is
      // printed.
      b += w.text.find("K1ABC FN42 37") != std::string::npos;
    }
    ours.push_back({snr, double(a) / files});
    theirs.push_back({snr, double(b) / files});
    std::printf("%6d %6.2f %6.2f\n", snr, double(a) / files, double(b) / files);
  }
  std::printf("50 %% decode SNR: ours %.1f dB, wsprd %.1f dB; time ours/wsprd %.2f\n", fiftyPercent(ours),
              fiftyPercent(theirs), tOurs / tTheirs);
}

}  // namespace

int main(int argc, char** argv) {
  // The option is recognised only as the first argument. It makes the fractions coarser: four
  // files allow steps of 0.25, two files steps of 0.5.
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  // The process id keeps runs that overlap from writing into each other's files.
  const fs::path tmp = fs::temp_directory_path() / ("kvn_compare_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  realSet(tmp);
  ft8Sweep(tmp, quick ? 4 : 10);
  ft4Sweep(tmp, quick ? 4 : 20);
  wsprSweep(tmp, quick ? 2 : 10);
  fs::remove_all(tmp);
  return 0;
}
