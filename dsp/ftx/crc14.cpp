/*
 * Computes the message checksum bit by bit in a 14-bit shift register; positions past the input or
 * past bit 77 read as zero.
 */
#include "ftx/crc14.hpp"

namespace kvn::dsp::ftx {

std::uint16_t crc14(std::span<const std::uint8_t> bits77) {
  std::uint16_t reg = 0;
  for (std::size_t i = 0; i < 82; ++i) {
    const int in = i < bits77.size() && i < 77 ? (bits77[i] & 1) : 0;
    const int feedback = ((reg >> 13) & 1) ^ in;
    reg = static_cast<std::uint16_t>((reg << 1) & 0x3FFF);
    if (feedback) reg ^= 0x2757;
  }
  return reg;
}

}  // namespace kvn::dsp::ftx
