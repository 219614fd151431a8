#pragma once
// 77-bit FT8/FT4 messages: packing of typed text and unpacking to text.
// Supported: free text (0.0), DXpedition (0.1), telemetry (0.5), standard
// messages with /R or /P (1, 2), RTTY Roundup (3) and one non-standard call
// (4). Other types are refused in both directions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftx/hash_table.hpp"

namespace kvn::dsp::ftx {

using Payload = std::array<std::uint8_t, 77>;  // one bit per element, first sent first

struct Unpacked {
  std::string text;
  int i3 = 0, n3 = 0;
};

// Packs text as WSJT-X chooses the type; full calls go into `table` (the
// transmitting station's own hashes must be known to it). Returns nothing
// when the text fits none of the supported types.
std::optional<Payload> pack(std::string_view text, CallHashTable* table = nullptr);

// Unpacks a payload; every call decoded in full is added to `table`, hashed
// calls are looked up there ("<...>" when unknown). Returns nothing for
// unsupported types and invalid field values.
std::optional<Unpacked> unpack(const Payload& bits, CallHashTable* table = nullptr, double now = 0);

// Call-sign rules shared with the encoder and tests.
bool isStandardCall(std::string_view call);

}  // namespace kvn::dsp::ftx
