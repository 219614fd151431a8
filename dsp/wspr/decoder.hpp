#pragma once
// WSPR decoder for one two-minute period of 12 kHz audio.
//
// Pipeline: baseband at 375 Hz (mix down 1500 Hz, decimate 8 then 4) ->
// spectrogram (512-point, 128-sample hops, 0.73 Hz bins) -> candidates
// (peaks of the averaged spectrum within ±150 Hz) -> coarse search
// (frequency, drift, start) on the spectrogram -> fine search on the
// baseband scored by three-symbol coherent sums -> soft symbols from
// five-symbol coherent sums -> Fano decoder -> 50-bit message -> SNR.
// Everything is allocated at construction.

#include <array>
#include <complex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <kissfft.hh>

#include "events.hpp"
#include "wspr/fano.hpp"

namespace kvn::dsp::wspr {

struct WsprResult {
  std::string text;
  std::string call;
  std::string grid;  // 4 or 6 characters, or empty
  int dbm = 0;
  double freq = 0;   // Hz, 1500 + fOff (centre of the four tones)
  double fOff = 0;   // Hz from 1500
  double dt = 0;     // start minus 1 s
  int drift = 0;     // Hz over the transmission
  int snr = 0;       // dB in 2500 Hz, at least -33
};

class WsprDecoder {
public:
  WsprDecoder();
  // Decodes the first 116 s of `samples` (shorter input is zero-padded).
  // Results are sorted by frequency and also queued in events().
  std::span<const WsprResult> decode(std::span<const float> samples);
  EventQueue<WsprResult>& events() { return events_; }

private:
  struct Params { int start; double freq; double drift; };  // baseband sample, Hz from 1500, Hz
  void baseband(std::span<const float> x);
  void spectrogram();
  double fineMetric(const Params& p);
  void toneAmplitudes(const Params& p);
  std::pair<float, float> blockBest(int a, int b, int i) const;
  bool decodeCandidate(int bin, double ratio);

  std::vector<float> h1_, h2_;
  std::vector<std::complex<float>> stage1_, bb_;
  kissfft<float> fft_;
  std::vector<float> win_;
  std::vector<std::complex<float>> fftIn_, fftOut_;
  std::vector<float> spec_;  // [column][512], index 256 = 0 Hz
  int columns_ = 0;
  std::vector<float> avg_, smooth_;
  std::array<std::complex<float>, 4 * 256> toneTable_;
  std::array<std::array<float, 4>, 162> mag_;
  std::array<std::array<std::complex<float>, 4>, 162> amp_;  // the same, complex, phase running on
  std::array<MetricTable, 2> metrics_;
  Fano fano_;
  std::vector<WsprResult> results_;
  EventQueue<WsprResult> events_;
};

}  // namespace kvn::dsp::wspr
