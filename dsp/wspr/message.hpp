#pragma once
// WSPR 50-bit messages: type 1 (call, 4-character grid, power), type 2
// (call with prefix or suffix, power) and type 3 (hashed call, 6-character
// grid, power).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn::dsp::wspr {

using Bits50 = std::array<std::uint8_t, 50>;  // first sent first

struct Message {
  int type = 0;
  std::string text;   // as printed
  std::string call;   // "<...>" for type 3
  std::string grid;   // "" for type 2
  int dbm = 0;
};

// Packs "CALL GRID4 DBM", "PFX/CALL DBM", "CALL/SFX DBM" or "<CALL> GRID6 DBM".
// Powers are rounded to the allowed levels as WSJT-X does.
std::optional<Bits50> pack(std::string_view text);
std::optional<Message> unpack(const Bits50& bits);

// 15-bit call hash (lookup3 over the call's characters, initial value 146).
std::uint32_t callHash15(std::string_view call);

}  // namespace kvn::dsp::wspr
