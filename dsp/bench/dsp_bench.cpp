// Throughput of the building blocks and decoders (Google Benchmark).

#include <benchmark/benchmark.h>

#include <random>

#include "ftx/decoder.hpp"
#include "io/wav.hpp"
#include "primitives/ddc.hpp"
#include "primitives/power_spectrum.hpp"
#include "wspr/decoder.hpp"
#include "wspr/encoder.hpp"

using namespace kvn::dsp;

namespace {

// The seed is fixed, so timings from different runs are for the same input.
std::vector<float> noise(std::size_t n, float sigma) {
  std::mt19937 rng(1);
  std::normal_distribution<float> g(0, sigma);
  std::vector<float> x(n);
  for (auto& v : x) v = g(rng);
  return x;
}

void BM_CFir81(benchmark::State& s) {
  CFir f(firLP(81, 1000, 12000));
  // A constant input is enough, since the benchmark times the filter step and not the signal's
  // source.
  const std::complex<float> z(0.1f, 0.2f);
  for (auto _ : s) benchmark::DoNotOptimize(f.push(z));
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_CFir81);

void BM_DDC(benchmark::State& s) {
  DDC d(1500, 12, 41, 100);
  const auto x = noise(12000, 0.1f);
  // One iteration feeds 12000 samples, and the filter state carries over from one iteration to the
  // next. DoNotOptimize keeps the compiler from dropping results that nothing reads.
  for (auto _ : s)
    for (float v : x) benchmark::DoNotOptimize(d.push(v));
  // Counting input samples, not iterations, makes the reported rate samples per second.
  s.SetItemsProcessed(s.iterations() * 12000);
}
BENCHMARK(BM_DDC);

void BM_RealFFTPow4096(benchmark::State& s) {
  RealFFTPow p(4096);
  const auto x = noise(4096, 0.1f);
  for (auto _ : s) benchmark::DoNotOptimize(p(x).data());
}
BENCHMARK(BM_RealFFTPow4096);

void BM_Ft8BusySlot(benchmark::State& s) {
  // File reading and decoder construction come before the loop and are not timed.
  const auto a = readWav(std::string(KVN_SHARED_DIR) + "/testdata/ftx/real/test_01.wav");
  // The table is not cleared between iterations, so calls stored by the first decode are still
  // there for the later ones.
  ftx::CallHashTable t;
  ftx::FtxDecoder d(ftx::Mode::FT8, &t);
  for (auto _ : s) benchmark::DoNotOptimize(d.decode(a->samples).size());
}
BENCHMARK(BM_Ft8BusySlot)->Unit(benchmark::kMillisecond);

void BM_Ft4Slot(benchmark::State& s) {
  const auto a = readWav(std::string(KVN_SHARED_DIR) + "/testdata/ftx/synth/ft4_mixed_01.wav");
  ftx::CallHashTable t;
  ftx::FtxDecoder d(ftx::Mode::FT4, &t);
  for (auto _ : s) benchmark::DoNotOptimize(d.decode(a->samples).size());
}
BENCHMARK(BM_Ft4Slot)->Unit(benchmark::kMillisecond);

void BM_WsprPeriod(benchmark::State& s) {
  const auto a = readWav(std::string(KVN_SHARED_DIR) + "/testdata/ftx/synth/wspr_mixed_01.wav");
  wspr::WsprDecoder d;
  for (auto _ : s) benchmark::DoNotOptimize(d.decode(a->samples).size());
}
BENCHMARK(BM_WsprPeriod)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
