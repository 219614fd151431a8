/*
 * Holds the constant FT8 and FT4 records that protocol() selects by mode, plus the FT4 scrambling
 * bits. In both records sync groups alternate with 29-symbol data blocks, and toneToBits is the
 * inverse of grayToTone, so the two must change together.
 */
#include "ftx/protocol.hpp"

namespace kvn::dsp::ftx {

// Groups at 0, 36 and 72 and blocks at 7 and 43 fill all 79 symbols; 58 data symbols of 3 bits
// carry the 174-bit codeword.
const Protocol kFt8{
    .mode = Mode::FT8,
    .name = "FT8",
    .symbolPeriod = 0.160,
    .samplesPerSymbol = 1920,
    .symbols = 79,
    .tones = 8,
    .bitsPerSymbol = 3,
    .slotPeriod = 15.0,
    .syncGroups = 3,
    .syncLength = 7,
    .syncStart = {0, 36, 72, 0},
    .costas = {{{3, 1, 4, 0, 6, 5, 2}, {3, 1, 4, 0, 6, 5, 2}, {3, 1, 4, 0, 6, 5, 2}, {}}},
    .dataBlocks = 2,
    .dataStart = {7, 43, 0},
    .grayToTone = {0, 1, 3, 2, 5, 6, 4, 7},
    .toneToBits = {0, 1, 3, 2, 6, 4, 5, 7},
    .fftLength = 262144,
    .decimation = 64,
    .gaussianBt = 2.0,
    .groupSizes = {1, 2, 3},
    .minSync = 7,
    .minSyncOsd = 9,
    .fineStepHz = 0.5,
    .coherentSync = false,
    .slideHalfWidth = 0,
    .scrambled = false,
};

// Three blocks give 87 symbols of 2 bits, again 174. Symbols 0 and 104 belong to neither sync nor
// data.
const Protocol kFt4{
    .mode = Mode::FT4,
    .name = "FT4",
    .symbolPeriod = 0.048,
    .samplesPerSymbol = 576,
    .symbols = 105,
    .tones = 4,
    .bitsPerSymbol = 2,
    .slotPeriod = 7.5,
    .syncGroups = 4,
    .syncLength = 4,
    .syncStart = {1, 34, 67, 100},
    .costas = {{{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}}},
    .dataBlocks = 3,
    .dataStart = {5, 38, 71},
    .grayToTone = {0, 1, 3, 2},
    .toneToBits = {0, 1, 3, 2},
    .fftLength = 131072,
    .decimation = 32,
    .gaussianBt = 1.0,
    .groupSizes = {1, 2, 4},
    .minSync = 6,
    .minSyncOsd = 8,
    .fineStepHz = 5.0 / 3.0,
    .coherentSync = true,
    .slideHalfWidth = 2,
    .scrambled = true,
};

const std::array<std::uint8_t, 77> kFt4Scramble{
    0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0,
    1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1,
    1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1};

}  // namespace kvn::dsp::ftx
