/*
 * Checks the message codec without any audio. Text is packed into 77 bits, extended by a CRC,
 * encoded as an LDPC codeword and mapped to tones, and each stage is compared with stored
 * reference vectors before the payload is unpacked again. Further tests cover the CRC, call
 * hashes, the table that resolves hashed calls, forbidden payloads and round trips of text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ftx/crc14.hpp"
#include "ftx/encoder.hpp"
#include "ftx/message.hpp"
#include "test_data.hpp"

using namespace kvn::dsp::ftx;
using kvn::dsp::test::loadJson;

namespace {

std::string bitString(std::span<const std::uint8_t> bits) {
  std::string s;
  for (auto b : bits) s += static_cast<char>('0' + b);
  return s;
}

// Reads the first 77 characters; at() throws on a shorter string, so a damaged vector cannot pass
// as a payload.
Payload payloadFrom(const std::string& s) {
  Payload p{};
  for (int i = 0; i < 77; ++i) p[i] = static_cast<std::uint8_t>(s.at(i) - '0');
  return p;
}

// The subtype n3 matters only when i3 is 0, so it is read only in that case.
bool supported(const nlohmann::json& v) {
  const int i3 = v["i3"];
  if (i3 == 0) {
    const int n3 = v["n3"];
    return n3 == 0 || n3 == 1 || n3 == 5;
  }
  return i3 >= 1 && i3 <= 4;
}

// Packs four bits per digit, first bit highest, and fills the last digit with zeros. A 174-bit
// codeword gives 43 full digits and one from the last two bits, so a final 1, 1 prints as C.
std::string hexOfBits(std::span<const std::uint8_t> bits) {
  std::string s;
  for (std::size_t i = 0; i < bits.size(); i += 4) {
    int v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v * 2 + (i + k < bits.size() ? bits[i + k] : 0);
    s += "0123456789ABCDEF"[v];
  }
  return s;
}

}  // namespace

// Every reference message of a supported type packs, checks, encodes and
// modulates bit for bit as the reference tools do, and unpacks to their text.
TEST(FtxMessage, ReferenceVectorsBitForBit) {
  for (const auto* file : {"ft8_test_vectors.json", "ft4_test_vectors.json"}) {
    const auto& proto = std::string(file).starts_with("ft8") ? kFt8 : kFt4;
    for (const auto& v : loadJson(std::string("protocols/ftx-wspr/") + file)["vectors"]) {
      const std::string msg = v["message"];
      SCOPED_TRACE(std::string(file) + ": " + msg);
      const auto want = payloadFrom(v["payload77_bits"]);
      // A fresh table for each vector keeps calls from one message from resolving hashes in
      // another.
      CallHashTable table;
      if (!supported(v)) {
        EXPECT_FALSE(unpack(want, &table)) << "type outside the supported set must give no result";
        continue;
      }
      const auto p = pack(msg, &table);
      ASSERT_TRUE(p);
      EXPECT_EQ(bitString(*p), v["payload77_bits"].get<std::string>());
      const auto a = withCrc(*p, proto);
      // The payload fills the first 77 bits, so the rest is the CRC alone.
      EXPECT_EQ(bitString(std::span(a).subspan(77)), v["crc14_bits"].get<std::string>());
      const auto cw = ldpcEncode(a);
      // 44 digits stand for 22 bytes, or 176 bits: the 174 of the codeword and two of padding.
      EXPECT_EQ(hexOfBits(cw).substr(0, 44), v["codeword174_hex22"].get<std::string>().substr(0, 44));
      EXPECT_EQ(parityErrors(cw), 0);
      const auto t = tones(*p, proto);
      std::string ts;
      for (auto x : t) ts += static_cast<char>('0' + x);
      EXPECT_EQ(ts, v["tones"].get<std::string>());
      // Unpacks the reference bits rather than the packed ones, so a packing error does not carry
      // over into this check.
      const auto u = unpack(want, &table);
      ASSERT_TRUE(u);
      EXPECT_EQ(u->text, v["decoded_by_tool"].get<std::string>());
    }
  }
}

// Fixed payloads with known checksums test the CRC apart from packing; each expected value is
// below 16384, the limit for 14 bits.
TEST(FtxMessage, Crc14WorkedExamples) {
  struct Case { const char* bits; std::uint16_t crc; };
  for (const Case c : {Case{"00000000000000000000000000100000010011011110111100011010100010100001100110001", 2862},
                       Case{"01100011111011011100111011100010101001001010111000000111111101010000000000000", 16267},
                       Case{"01001010010111101000100110010100111111010110010101100011110111111010011110100", 14948}}) {
    const auto p = payloadFrom(c.bits);
    EXPECT_EQ(crc14(p), c.crc) << c.bits;
  }
}

// Each call is hashed at the three widths, 10, 12 and 22 bits, and compared with the reference.
TEST(FtxMessage, CallHashesMatchReference) {
  for (const auto& v : loadJson("protocols/ftx-wspr/ftx_hash_test_vectors.json")["vectors"]) {
    const std::string call = v["callsign"];
    EXPECT_EQ(callHash(call, 10), v["h10"].get<int>()) << call;
    EXPECT_EQ(callHash(call, 12), v["h12"].get<int>()) << call;
    EXPECT_EQ(callHash(call, 22), v["h22"].get<int>()) << call;
  }
}

// A hashed call never seen prints "<...>"; once decoded in full (in any
// earlier message) it prints as "<CALL>".
TEST(FtxMessage, HashedCallsResolveOnceSeen) {
  CallHashTable sender;
  const auto hashed = pack("W9XYZ <PJ4/K1ABC> -11", &sender);
  const auto full = pack("CQ PJ4/K1ABC", &sender);
  ASSERT_TRUE(hashed && full);
  // The receiver has its own table, so it can learn the call only from what it unpacks, not from
  // the sender. The order of the next three lines matters: the same hashed payload is read before
  // and after the full call.
  CallHashTable rx;
  EXPECT_EQ(unpack(*hashed, &rx)->text, "W9XYZ <...> -11");
  EXPECT_EQ(unpack(*full, &rx)->text, "CQ PJ4/K1ABC");
  EXPECT_EQ(unpack(*hashed, &rx)->text, "W9XYZ <PJ4/K1ABC> -11");
  // The 12-bit form resolves through the same table.
  const auto t4 = pack("PJ4/K1ABC <W9XYZ> 73", &sender);
  EXPECT_EQ(unpack(*t4, &rx)->text, "PJ4/K1ABC <W9XYZ> 73");  // W9XYZ seen in full above
  // With nothing learned, the same payload shows the placeholder, which proves that the text above
  // came from the table.
  CallHashTable empty;
  EXPECT_EQ(unpack(*t4, &empty)->text, "PJ4/K1ABC <...> 73");
}

// Payloads the protocol forbids never produce text.
TEST(FtxMessage, InvalidPayloadsGiveNoResult) {
  const auto cq = pack("CQ K1ABC FN42");
  ASSERT_TRUE(cq);
  struct Case { const char* name; std::function<void(Payload&)> edit; };
  // The edits write type bits directly: 74 to 76 hold i3 with the high bit first, so 1, 1, 0 is 6,
  // and 71 to 73 hold n3 when i3 is 0, so 0, 1, 0 is 2.
  const std::vector<Case> cases{
      {"i3=6", [](Payload& p) { p[74] = 1; p[75] = 1; p[76] = 0; }},
      {"i3=7", [](Payload& p) { p[74] = 1; p[75] = 1; p[76] = 1; }},
      {"CQ with R and grid", [](Payload& p) { p[58] = 1; }},
      {"type 0.2", [](Payload& p) { p[74] = p[75] = p[76] = 0; p[71] = 0; p[72] = 1; p[73] = 0; }},
      {"type 0.7", [](Payload& p) { p[74] = p[75] = p[76] = 0; p[71] = p[72] = p[73] = 1; }},
      {"blank free text", [](Payload& p) { p.fill(0); }},
  };
  for (const auto& c : cases) {
    // Each case edits its own copy of a valid message, so edits do not add up and a rejection
    // comes from that edit alone.
    Payload p = *cq;
    c.edit(p);
    EXPECT_FALSE(unpack(p)) << c.name;
  }
}

TEST(FtxMessage, TextsRoundTrip) {
  for (const char* text : {"CQ K1ABC FN42", "K1ABC W9XYZ -05", "W9XYZ K1ABC R+12", "CQ DX K1ABC FN42",
                           "CQ 290 K1ABC FN42", "K1ABC W9XYZ RR73", "HELLO WORLD", "KA1ABC G3AAA 529 0013",
                           "TU; KA0DEF K1ABC R 569 MA", "CQ YW18FIFA", "DEADBEEF", "K1ABC W9XYZ -45"}) {
    CallHashTable t;
    // Packing and unpacking share one table here, unlike the hash tests, which keep the two sides
    // apart.
    const auto p = pack(text, &t);
    ASSERT_TRUE(p) << text;
    const auto u = unpack(*p, &t);
    ASSERT_TRUE(u) << text;
    EXPECT_EQ(u->text, text);
  }
  // At 33 characters this exceeds the 13 that free text can carry, so packing must give no payload
  // rather than a shortened one.
  EXPECT_FALSE(pack("THIS TEXT IS FAR TOO LONG FOR FT8"));
}
