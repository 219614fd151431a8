// Byte layouts of the Icom network protocol: the common header, and the
// credential encoding the radio expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "radio/civ.hpp"

namespace kvn::lan {

inline constexpr std::size_t kHeader = 16;

inline void put16le(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put16be(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put32be(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline std::uint16_t get16le(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t get32be(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A packet of `length` bytes with the common header filled in.
Bytes packet(std::size_t length, std::uint16_t type, std::uint16_t seq, std::uint32_t sender, std::uint32_t receiver);

bool startsWith(std::span<const std::uint8_t> p, std::initializer_list<std::uint8_t> prefix);

// The radio's encoding of a user name or password (first 16 bytes used),
// padded with zeros to 16 bytes.
Bytes encodeCredential(std::string_view text);

// Text up to the first zero byte, trimmed.
std::string nullStr(std::span<const std::uint8_t> bytes);

// The stream identifier of our side: address octets 3 and 4, then the port.
std::uint32_t localSid(std::uint32_t ipv4, std::uint16_t port);

}  // namespace kvn::lan
