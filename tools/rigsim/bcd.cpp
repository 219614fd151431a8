/*
 * Converts by peeling off or appending one pair of decimal digits per byte; the big-endian writer
 * and the little-endian reader reverse the bytes and reuse the other routine.
 */
#include "bcd.hpp"

#include <algorithm>

namespace rigsim {

Bytes bcdLittle(std::uint64_t value, std::size_t count) {
    Bytes out(count);
    for (auto& byte : out) {
        // Digits beyond `count` bytes are dropped: 12345 in two bytes gives 45 23.
        const auto pair = value % 100;
        value /= 100;
        byte = static_cast<std::uint8_t>((pair / 10) << 4 | pair % 10);
    }
    return out;
}

Bytes bcdBig(std::uint64_t value, std::size_t count) {
    Bytes out = bcdLittle(value, count);
    std::ranges::reverse(out);
    return out;
}

std::optional<std::uint64_t> parseBcdBig(std::span<const std::uint8_t> bytes) {
    // Empty input gives 0.
    std::uint64_t value = 0;
    for (const auto byte : bytes) {
        const unsigned hi = byte >> 4, lo = byte & 0x0F;
        if (hi > 9 || lo > 9) return std::nullopt;
        value = value * 100 + hi * 10 + lo;
    }
    return value;
}

std::optional<std::uint64_t> parseBcdLittle(std::span<const std::uint8_t> bytes) {
    Bytes reversed(bytes.rbegin(), bytes.rend());
    return parseBcdBig(reversed);
}

}  // namespace rigsim
