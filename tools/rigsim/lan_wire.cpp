/*
 * Packs and unpacks the integers, headers and credential fields of the network packets. packet()
 * lays down the 16-byte header through the put functions, and typeOf() and seqOf() read two of its
 * fields back through get16le(). Byte order is part of the format: length, type and sequence are
 * little-endian, while the two stream identifiers are big-endian. The put and get functions do no
 * bounds check, so the caller must make sure that the bytes from `at` on exist.
 */
#include "lan_wire.hpp"

#include <array>

namespace rigsim::lan {
namespace {

// The radio's substitution table for keys 20h..7Eh.
constexpr std::array<std::uint8_t, 95> kTable{
    0x47, 0x5D, 0x4C, 0x42, 0x66, 0x20, 0x23, 0x46, 0x4E, 0x57, 0x45, 0x3D, 0x67, 0x76, 0x60, 0x41,
    0x62, 0x39, 0x59, 0x2D, 0x68, 0x7E, 0x7C, 0x65, 0x7D, 0x49, 0x29, 0x72, 0x73, 0x78, 0x21, 0x6E,
    0x5A, 0x5E, 0x4A, 0x3E, 0x71, 0x2C, 0x2A, 0x54, 0x3C, 0x3A, 0x63, 0x4F, 0x43, 0x75, 0x27, 0x79,
    0x5B, 0x35, 0x70, 0x48, 0x6B, 0x56, 0x6F, 0x34, 0x32, 0x6C, 0x30, 0x61, 0x6D, 0x7B, 0x2F, 0x4B,
    0x64, 0x38, 0x2B, 0x2E, 0x50, 0x40, 0x3F, 0x55, 0x33, 0x37, 0x25, 0x77, 0x24, 0x26, 0x74, 0x6A,
    0x28, 0x53, 0x4D, 0x69, 0x22, 0x5C, 0x44, 0x31, 0x36, 0x58, 0x3B, 0x7A, 0x51, 0x5F, 0x52,
};
constexpr std::size_t kField = 16;

}  // namespace

void put16le(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put16be(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32be(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint16_t get16le(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint16_t get16be(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t get32le(std::span<const std::uint8_t> b, std::size_t at) {
    // Each byte is widened before its shift, since a plain byte promotes to int and a top byte of
    // 80h or more would not fit there after 24 places.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t get32be(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

Bytes packet(std::size_t length, std::uint16_t type, std::uint16_t seq, std::uint32_t sender, std::uint32_t receiver) {
    // A length below 16 is raised to a bare header, and the length field is taken from the real
    // size, so the two agree.
    Bytes p(std::max(length, kHeader), 0);
    put32le(p, 0, static_cast<std::uint32_t>(p.size()));
    put16le(p, 4, type);
    put16le(p, 6, seq);
    put32be(p, 8, sender);
    put32be(p, 12, receiver);
    return p;
}

std::uint16_t typeOf(std::span<const std::uint8_t> p) { return get16le(p, 4); }
std::uint16_t seqOf(std::span<const std::uint8_t> p) { return get16le(p, 6); }

std::uint32_t streamId(std::uint32_t ipv4, std::uint16_t port) {
    // Wants the address in host order: low octets 01h and 14h with port C350h give 0114C350h.
    return ((ipv4 >> 8) & 0xFF) << 24 | (ipv4 & 0xFF) << 16 | port;
}

// Byte b at position i becomes table[i + b], the key wrapping into 20h..2Eh
// past 7Eh.
Bytes encodeCredential(std::string_view text) {
    Bytes out(kField, 0);
    for (std::size_t i = 0; i < text.size() && i < kField; ++i) {
        int k = static_cast<int>(i) + static_cast<std::uint8_t>(text[i]);
        // 'z' (122) at position 5 gives 127, which wraps to 32 and so takes the first table entry,
        // 47h.
        if (k > 126) k = 32 + k % 127;
        // Bytes outside ASCII can still miss the table after the wrap: FDh at position 0 gives 158
        // and is stored as 0, which ends the text for decodeCredential().
        out[i] = k >= 0x20 && k <= 0x7E ? kTable[static_cast<std::size_t>(k - 0x20)] : 0;
    }
    return out;
}

// For a printable character exactly one of the two keys that lead to a table
// entry gives a printable character back: i + b, or i + b - 95 after the wrap.
std::string decodeCredential(std::span<const std::uint8_t> field) {
    std::string text;
    // No table entry is 0, so a zero byte marks the end; a text of 16 characters fills the field
    // and has no such mark.
    for (std::size_t i = 0; i < field.size() && i < kField && field[i] != 0; ++i) {
        int key = -1;
        for (std::size_t k = 0; k < kTable.size(); ++k)
            if (kTable[k] == field[i]) key = static_cast<int>(k) + 0x20;
        // 7Fh cannot come out of the arithmetic below, so the result differs from every properly
        // decoded text.
        if (key < 0) return text + '\x7F';  // not a character the table makes
        int b = key - static_cast<int>(i);
        // Undoes the wrap: 47h at position 5 is key 32, 32 - 5 = 27 lies below 20h, and 27 + 95 =
        // 122 is 'z' again.
        if (b < 0x20) b += 95;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

}  // namespace rigsim::lan
