#pragma once
// FT8 and FT4 channel constants and this program's decoder tuning, one
// record per protocol. Tables from the published protocol definitions.

#include <array>
#include <cstdint>

namespace kvn::dsp::ftx {

enum class Mode { FT8, FT4 };

struct Protocol {
  Mode mode;
  const char* name;
  double symbolPeriod;     // s
  int samplesPerSymbol;    // at 12 kHz
  int symbols;             // whole transmission
  int tones;
  int bitsPerSymbol;
  double slotPeriod;       // s
  int syncGroups;          // number of Costas groups
  int syncLength;          // symbols per Costas group
  std::array<int, 4> syncStart;            // first symbol of each group
  std::array<std::array<int, 7>, 4> costas;  // tone of each sync symbol, per group
  int dataBlocks;
  std::array<int, 3> dataStart;  // first symbol of each 29-symbol data block
  std::array<int, 8> grayToTone;  // bits (first bit MSB) -> tone
  std::array<int, 8> toneToBits;
  int fftLength;           // whole-period transform
  int decimation;          // to baseband: 12000 / decimation Hz
  double gaussianBt;       // frequency pulse of the modulator
  std::array<int, 3> groupSizes;  // symbols per coherent bit-metric group
  int minSync;             // sync symbols on their tone to try decoding
  int minSyncOsd;          // ... to try ordered-statistics decoding
  double fineStepHz;       // frequency step of the fine search
  bool coherentSync;       // fine search: joint time/frequency, each Costas group summed coherently
  int slideHalfWidth;      // extra bit metrics over symbol ± this many neighbours (0: none)
  bool scrambled;          // payload XORed with kFt4Scramble

  double baud() const { return 1.0 / symbolPeriod; }
  int syncSymbols() const { return syncGroups * syncLength; }
  int maxBlocks() const { return static_cast<int>(slotPeriod / symbolPeriod); }
  int slotSamples() const { return static_cast<int>(slotPeriod * 12000 + 0.5); }
};

extern const Protocol kFt8;
extern const Protocol kFt4;
inline const Protocol& protocol(Mode m) { return m == Mode::FT8 ? kFt8 : kFt4; }

// FT4's 77-bit scrambling vector, first bit first.
extern const std::array<std::uint8_t, 77> kFt4Scramble;

}  // namespace kvn::dsp::ftx
