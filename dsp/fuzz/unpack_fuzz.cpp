// libFuzzer target: arbitrary 77-bit FT8/FT4 payloads and 50-bit WSPR
// payloads through the unpackers (with a hash table that fills up), and
// arbitrary text through both packers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftx/message.hpp"
#include "wspr/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvn::dsp::ftx::CallHashTable table;
  if (size >= 10) {
    kvn::dsp::ftx::Payload p{};
    for (int i = 0; i < 77; ++i) p[i] = (data[i / 8] >> (7 - i % 8)) & 1;
    if (const auto u = kvn::dsp::ftx::unpack(p, &table)) {
      // Whatever unpacks must pack again without trouble.
      (void)kvn::dsp::ftx::pack(u->text);
    }
    kvn::dsp::wspr::Bits50 w{};
    for (int i = 0; i < 50; ++i) w[i] = (data[i / 8] >> (7 - i % 8)) & 1;
    if (const auto u = kvn::dsp::wspr::unpack(w)) (void)kvn::dsp::wspr::pack(u->text);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kvn::dsp::ftx::pack(text);
  (void)kvn::dsp::wspr::pack(text);
  if (table.entries().size() > 100000) table.clear();
  return 0;
}
