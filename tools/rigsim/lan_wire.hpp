// The Icom network protocol as the radio sees it: the common header of every
// datagram, the packet types the streams share, and the credential encoding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bcd.hpp"

namespace rigsim::lan {

// Header: length (LE32), type (LE16), sequence (LE16), sender and receiver
// stream identifiers (BE32).
inline constexpr std::size_t kHeader = 16;

namespace type {
inline constexpr std::uint16_t Data = 0;  // also the idle packet: a header alone
inline constexpr std::uint16_t Retransmit = 1, AreYouThere = 3, IAmHere = 4, Disconnect = 5, Ready = 6, Ping = 7;
}  // namespace type

void put16le(Bytes& b, std::size_t at, std::uint16_t v);
void put16be(Bytes& b, std::size_t at, std::uint16_t v);
void put32le(Bytes& b, std::size_t at, std::uint32_t v);
void put32be(Bytes& b, std::size_t at, std::uint32_t v);
std::uint16_t get16le(std::span<const std::uint8_t> b, std::size_t at);
std::uint16_t get16be(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t get32le(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t get32be(std::span<const std::uint8_t> b, std::size_t at);

// A packet of `length` bytes (at least the header), zero after the header.
Bytes packet(std::size_t length, std::uint16_t type, std::uint16_t seq, std::uint32_t sender, std::uint32_t receiver);
std::uint16_t typeOf(std::span<const std::uint8_t> p);
std::uint16_t seqOf(std::span<const std::uint8_t> p);

// A stream identifier: address octets 3 and 4, then the UDP port.
std::uint32_t streamId(std::uint32_t ipv4, std::uint16_t port);

// The 16-byte field a controller sends for a user name or password, and back.
// Only printable ASCII survives the trip, as on the radio's own menu.
Bytes encodeCredential(std::string_view text);
std::string decodeCredential(std::span<const std::uint8_t> field);

}  // namespace rigsim::lan
