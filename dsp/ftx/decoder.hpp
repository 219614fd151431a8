#pragma once
// FT8/FT4 decoder for one transmit period of 12 kHz audio.
//
// Pipeline per pass (at most three, each after subtracting what the previous
// one decoded):
//   Spectrogram   bytes [block][time sub-step][freq half-bin][tone bin],
//                 half-dB steps, one block per symbol
//   Candidate     (time, frequency, sync score), best 200, de-duplicated
//   Baseband      4096 complex samples around the candidate, tone 0 at 0 Hz
//   Symbols       complex tone amplitudes after fine time/frequency search
//   Metrics       four sets of 174 bit metrics (1/2/3 or 1/2/4 symbols),
//                 FT4 a fifth from a sliding five-symbol window
//   Codeword      belief propagation, else ordered statistics; CRC-14
//   FtxResult     unpacked text, frequency, start, SNR
// Everything is allocated at construction; decode() only reuses buffers.

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <kissfft.hh>

#include "events.hpp"
#include "ftx/encoder.hpp"
#include "ftx/hash_table.hpp"
#include "ftx/ldpc.hpp"
#include "ftx/protocol.hpp"

namespace kvn::dsp::ftx {

struct FtxResult {
  std::string text;
  double freq = 0;  // Hz, tone 0
  double t0 = 0;    // s from the period start
  double dt = 0;    // t0 - 0.5 s
  int snr = 0;      // dB in 2500 Hz, -30..+40
  bool osd = false; // found by ordered-statistics decoding
  int pass = 0;     // 0-based subtraction pass
  int hardErrors = 0;  // codeword bits that disagree with the single-symbol decisions
  int syncOk = 0;      // sync symbols found on their expected tone
};

struct Candidate {
  int score;
  int block;    // block offset of symbol 0 (may be negative)
  int tsub;     // time sub-step 0/1 (half symbol)
  int fsub;     // frequency half-bin 0/1
  int bin;      // tone bin of tone 0 from the first analysed bin
  double freq;  // Hz
  double time;  // s
};

// Tuning knobs; the defaults are the values this program ships with.
struct FtxOptions {
  int passes = 3;
  int maxCandidates = 200;
  int minScore = 6;             // sync score, half-dB units
  bool osd = true;
  int osdTries = 2;             // best codewords CRC-checked (each check risks a false CRC match)
  int osdMaxDistance = 36;      // bits from the hard decisions
};

class FtxDecoder {
public:
  // `table` (may be null) receives every call decoded in full and resolves
  // hashed calls; it outlives the decoder and is shared across periods.
  FtxDecoder(Mode mode, CallHashTable* table, FtxOptions options = {});

  // Decodes one period; shorter input is zero-padded, longer is cut. Results
  // are sorted by frequency and also queued in events(). `now` stamps new
  // hash-table entries.
  std::span<const FtxResult> decode(std::span<const float> samples, double now = 0);
  EventQueue<FtxResult>& events() { return events_; }

  // Exposed for tests: the candidates of the last pass's spectrogram.
  std::span<const Candidate> candidates() const { return cands_; }

private:
  struct Decoded {
    Payload payload;
    std::vector<std::uint8_t> tones;
    double freq, t0;
  };
  void spectrogram();
  void findCandidates();
  void wholeFft();
  bool decodeCandidate(const Candidate& c, int pass, double now);
  void baseband(double freq, double* binFreq);
  double syncPower(int start, double df) const;
  double groupSyncPower(int start, int step) const;
  void symbolAmplitudes(int start, double df);
  void alignPhases();
  void bitMetrics();
  void slidingMetrics(Llr& out);
  std::size_t metricSets() const { return p_.slideHalfWidth > 0 ? 5 : 4; }
  bool tryCodeword(const Codeword& cw, Payload& out) const;
  void subtract(const Decoded& d);

  const Protocol& p_;
  FtxOptions opt_;
  CallHashTable* table_;
  int nss_;            // samples per symbol at the baseband rate
  int firstBin_, nbins_, nblocks_;
  std::vector<float> x_;                 // working copy of the period
  // Spectrogram
  kissfft<float> specFft_;
  std::vector<float> specWin_;
  std::vector<std::complex<float>> specIn_, specOut_;
  std::vector<std::uint8_t> wf_;
  std::vector<Candidate> cands_, kept_;
  // Whole-period transform and baseband
  kissfft<float> bigFft_;
  std::vector<std::complex<float>> bigOut_;
  std::vector<float> bigIn_;
  kissfft<float> bbFft_;
  std::vector<std::complex<float>> bbIn_, bb_;
  std::vector<std::complex<float>> toneRef_;  // [tone][sample]
  std::vector<std::complex<float>> sym_;      // [symbol][tone]
  std::vector<std::complex<float>> rot_;      // per-sample frequency correction
  std::vector<std::complex<float>> fineRot_;  // [fine step][sample] rotations of the fine search
  std::vector<std::complex<float>> left_, right_;  // partial sums of the sliding window
  std::array<Llr, 5> metrics_;  // groups of 1/2/3 (FT4 1/2/4), normalised singles, sliding window
  Osd osd_;
  // Subtraction
  GfskModulator mod_;
  std::vector<std::complex<float>> wave_, prod_, tmp_;
  std::vector<float> mask_, maskTmp_;
  // Results
  std::vector<Decoded> decoded_;
  std::vector<FtxResult> results_;
  EventQueue<FtxResult> events_;
};

}  // namespace kvn::dsp::ftx
