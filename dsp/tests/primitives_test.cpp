#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "primitives/ddc.hpp"
#include "primitives/fir.hpp"
#include "primitives/fm_demod.hpp"
#include "primitives/power_spectrum.hpp"
#include "primitives/resample.hpp"

using namespace kvn::dsp;
constexpr double kPi = std::numbers::pi;

namespace {

double gainAt(const std::vector<float>& h, double f, double fs) {
  std::complex<double> s;
  for (std::size_t i = 0; i < h.size(); ++i) s += double(h[i]) * std::polar(1.0, -2 * kPi * f / fs * double(i));
  return std::abs(s);
}

std::vector<float> tone(double f, double amp, int n, double phase = 0) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = float(amp * std::cos(2 * kPi * f * i / 12000 + phase));
  return x;
}

// Mean instantaneous frequency over the samples from `from` on (the mixer's
// image aliases into a small ripple that averages out).
double meanFrequency(const std::vector<std::complex<float>>& y, std::size_t from, double rate) {
  double sum = 0;
  for (std::size_t i = from + 1; i < y.size(); ++i) sum += std::arg(y[i] * std::conj(y[i - 1]));
  return sum / double(y.size() - from - 1) * rate / (2 * kPi);
}

}  // namespace

// The response of every design stays inside the Blackman mask: flat to
// 0.1 % below the transition band, at least 72 dB down above it.
TEST(FirLP, ResponseInsideMask) {
  struct Case { int n; double fc, fs; };
  for (const Case c : {Case{41, 200, 1000}, Case{81, 1000, 12000}, Case{96, 500, 12000}, Case{31, 2500, 12000}}) {
    const auto h = firLP(c.n, c.fc, c.fs);
    const double edge = 3.0 * c.fs / c.n;  // half the transition width, generously
    double sum = 0;
    for (int i = 0; i < c.n; ++i) {
      sum += h[i];
      EXPECT_FLOAT_EQ(h[i], h[c.n - 1 - i]) << "linear phase needs symmetric taps";
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (double f = 0; f < c.fs / 2; f += c.fs / 2000) {
      const double g = gainAt(h, f, c.fs);
      if (f < c.fc - edge) {
        EXPECT_NEAR(g, 1.0, 1e-3) << "n=" << c.n << " f=" << f;
      } else if (f > c.fc + edge) {
        EXPECT_LT(20 * std::log10(g), -72) << "n=" << c.n << " f=" << f;
      }
    }
    EXPECT_NEAR(gainAt(h, c.fc, c.fs), 0.5, 0.03) << "cutoff is the half-amplitude point";
  }
}

// The doubled buffer must behave exactly as a direct convolution, also long
// after the write position has wrapped many times.
TEST(CFir, MatchesDirectConvolution) {
  std::mt19937 rng(1);
  std::normal_distribution<float> g;
  const auto h = firLP(17, 300, 12000);
  CFir f(h);
  std::vector<std::complex<float>> x(200);
  for (auto& v : x) v = {g(rng), g(rng)};
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::complex<float> want;
    for (std::size_t k = 0; k < h.size() && k <= i; ++k) want += h[k] * x[i - k];
    const auto got = f.push(x[i]);
    EXPECT_NEAR(got.real(), want.real(), 1e-5);
    EXPECT_NEAR(got.imag(), want.imag(), 1e-5);
    EXPECT_EQ(got, f.last());
  }
}

// A tone df above the centre comes out as a phasor of amplitude 1/2 turning
// at +df; one far outside the cutoff is suppressed.
TEST(DDC, ShiftsToBasebandAndRejectsOutOfBand) {
  struct Case { double df; double wantAmp; };
  for (const Case c : {Case{+20, 0.5}, Case{-35, 0.5}, Case{+400, 0.0}}) {
    DDC d(1500, 12, 41, 100);
    const auto x = tone(1500 + c.df, 1.0, 24000);
    std::vector<std::complex<float>> y;
    for (float s : x)
      if (auto z = d.push(s)) y.push_back(*z);
    ASSERT_EQ(y.size(), 2000u);
    EXPECT_NEAR(std::abs(y[1500]), c.wantAmp, 0.01) << c.df;
    if (c.wantAmp > 0) EXPECT_NEAR(meanFrequency(y, 1000, d.outputRate()), c.df, 0.05);
  }
}

TEST(DDC, FollowsRetuning) {
  DDC d(1000, 6, 41, 150);
  std::vector<std::complex<float>> y;
  for (int i = 0; i < 24000; ++i) {
    if (i == 12000) d.setFc(1100);
    if (auto z = d.push(float(std::cos(2 * kPi * 1130 * i / 12000)))) y.push_back(*z);
  }
  EXPECT_NEAR(meanFrequency(y, 3000, d.outputRate()), 30, 0.05);
}

TEST(FMDemod, TracksFrequencySteps) {
  FMDemod fm(1900);
  std::vector<float> out;
  double phi = 0;
  for (int i = 0; i < 6000; ++i) {
    const double f = i < 3000 ? 1500 : 2300;
    phi += 2 * kPi * f / 12000;
    out.push_back(fm.push(float(std::cos(phi))));
  }
  EXPECT_NEAR(out[2900], 1500, 2);
  EXPECT_NEAR(out[5900], 2300, 2);
}

TEST(RealFFTPow, PeakAtToneBinAndZeroPadding) {
  const int n = 1024;
  const int k = 100;
  auto x = tone(12000.0 * k / n, 1.0, n);
  RealFFTPow p(n);
  const auto s = p(x);
  ASSERT_EQ(s.size(), std::size_t(n / 2));
  const auto peak = std::max_element(s.begin(), s.end()) - s.begin();
  EXPECT_EQ(peak, k);
  // Hann window: coherent gain (n-1)/2 on each of the two half-amplitude lines.
  EXPECT_NEAR(std::sqrt(s[k]), (n - 1) / 4.0, 1.0);
  // A shorter input is zero-padded: same as padding by hand.
  std::vector<float> half(x.begin(), x.begin() + n / 2), padded(half);
  padded.resize(n, 0.f);
  const auto a = realFFTpow(half, n), b = realFFTpow(padded, n);
  for (int i = 0; i < n / 2; ++i) EXPECT_FLOAT_EQ(a[i], b[i]);
}

TEST(Resample, KeepsInBandToneAndLength) {
  for (double rate : {8000.0, 11025.0, 44100.0, 48000.0}) {
    const int n = int(rate * 2);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = float(0.5 * std::sin(2 * kPi * 1000 * i / rate));
    const auto y = resample(x, rate);
    ASSERT_EQ(y.size(), 24000u) << rate;
    double err = 0;
    for (int i = 2000; i < 22000; ++i) err = std::max(err, std::abs(y[i] - 0.5 * std::sin(2 * kPi * 1000 * i / 12000)));
    EXPECT_LT(err, 2e-3) << rate;
  }
}
