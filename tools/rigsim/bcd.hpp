// Binary-coded decimal as CI-V carries numbers: two decimal digits per byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rigsim {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes, least significant digit pair first (frequencies, offsets).
Bytes bcdLittle(std::uint64_t value, std::size_t count);
// `count` bytes, most significant digit pair first (levels, widths).
Bytes bcdBig(std::uint64_t value, std::size_t count);

// The value, or nothing when a nibble is not a decimal digit.
std::optional<std::uint64_t> parseBcdLittle(std::span<const std::uint8_t> bytes);
std::optional<std::uint64_t> parseBcdBig(std::span<const std::uint8_t> bytes);

}  // namespace rigsim
