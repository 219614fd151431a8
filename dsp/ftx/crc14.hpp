#pragma once
// CRC-14 of FT8/FT4 (polynomial 0x2757, initial value 0, over the 77
// message bits followed by 5 zero bits, most significant bit first).

#include <cstdint>
#include <span>

namespace kvn::dsp::ftx {

std::uint16_t crc14(std::span<const std::uint8_t> bits77);

}  // namespace kvn::dsp::ftx
