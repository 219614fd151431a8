/*
 * Makes random hex text and compares strings.
 */
#include "host/token.hpp"

#include <vector>

#include "platform/platform.hpp"

namespace kvn {

Result<std::string> randomHex(std::size_t n) {
    std::vector<std::byte> bytes(n);
    if (auto r = platform::secureRandom(bytes); !r) return std::unexpected(r.error());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::byte b : bytes) {
        auto v = std::to_integer<unsigned>(b);
        // The high four bits come first: 0x3F gives "3", then "f".
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 0xF]);
    }
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // The loop indexes both strings by a's length, so unequal sizes have to leave here.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace kvn
