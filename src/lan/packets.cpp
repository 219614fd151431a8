/*
 * Builds the common packet header and converts the values that travel in packets: credentials,
 * text fields and our stream identifier. The functions keep no state, so any thread may call them.
 */
#include "lan/packets.hpp"

namespace kvn::lan {

namespace {

// Keys 20h-7Eh.
constexpr std::uint8_t kCredentialTable[] = {
    0x47, 0x5D, 0x4C, 0x42, 0x66, 0x20, 0x23, 0x46, 0x4E, 0x57, 0x45, 0x3D, 0x67, 0x76, 0x60, 0x41,
    0x62, 0x39, 0x59, 0x2D, 0x68, 0x7E, 0x7C, 0x65, 0x7D, 0x49, 0x29, 0x72, 0x73, 0x78, 0x21, 0x6E,
    0x5A, 0x5E, 0x4A, 0x3E, 0x71, 0x2C, 0x2A, 0x54, 0x3C, 0x3A, 0x63, 0x4F, 0x43, 0x75, 0x27, 0x79,
    0x5B, 0x35, 0x70, 0x48, 0x6B, 0x56, 0x6F, 0x34, 0x32, 0x6C, 0x30, 0x61, 0x6D, 0x7B, 0x2F, 0x4B,
    0x64, 0x38, 0x2B, 0x2E, 0x50, 0x40, 0x3F, 0x55, 0x33, 0x37, 0x25, 0x77, 0x24, 0x26, 0x74, 0x6A,
    0x28, 0x53, 0x4D, 0x69, 0x22, 0x5C, 0x44, 0x31, 0x36, 0x58, 0x3B, 0x7A, 0x51, 0x5F, 0x52,
};

}  // namespace

Bytes packet(std::size_t length, std::uint16_t type, std::uint16_t seq, std::uint32_t sender, std::uint32_t receiver) {
    Bytes p(length, 0);
    // Length, type and number are little-endian, the two identifiers big-endian. length must be at
    // least 16 for the header to fit.
    put32le(p, 0, static_cast<std::uint32_t>(length));
    put16le(p, 4, type);
    put16le(p, 6, seq);
    put32be(p, 8, sender);
    put32be(p, 12, receiver);
    return p;
}

bool startsWith(std::span<const std::uint8_t> p, std::initializer_list<std::uint8_t> prefix) {
    return p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin());
}

Bytes encodeCredential(std::string_view text) {
    Bytes out(16, 0);
    for (std::size_t i = 0; i < text.size() && i < 16; ++i) {
        int k = static_cast<int>(i) + static_cast<std::uint8_t>(text[i]);
        // The position shifts the key, and sums above 126 wrap to 32: code 126 at index 4 gives
        // 130, then 32 + 3 = 35, table entry 3.
        if (k > 126) k = 32 + k % 127;
        out[i] = k >= 0x20 && k <= 0x7E ? kCredentialTable[k - 0x20] : 0;
    }
    return out;
}

std::string nullStr(std::span<const std::uint8_t> bytes) {
    std::string s;
    for (auto b : bytes) {
        if (b == 0) break;
        s.push_back(static_cast<char>(b));
    }
    auto first = s.find_first_not_of(" \t\r\n");
    // Without this check substr would throw on blank text.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Expects the first octet in the top byte. Last octets 1 and 50 with port 50001 (0xC351) give
// 0x0132C351.
std::uint32_t localSid(std::uint32_t ipv4, std::uint16_t port) {
    return ((ipv4 >> 8) & 0xFF) << 24 | (ipv4 & 0xFF) << 16 | port;
}

}  // namespace kvn::lan
