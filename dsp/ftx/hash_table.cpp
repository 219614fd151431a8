/*
 * Hashes call signs and looks them up again by a linear scan over the stored 22-bit hashes.
 */
#include "ftx/hash_table.hpp"

#include <algorithm>

namespace kvn::dsp::ftx {

std::int32_t callHash(std::string_view call, int bits) {
  static constexpr std::string_view kAlphabet = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/";
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    const char c = i < call.size() ? call[i] : ' ';
    const auto k = kAlphabet.find(c);
    if (k == std::string_view::npos) return -1;
    n = n * 38 + k;
  }
  // The product wraps modulo 2^64 and its top bits are the hash, so a 12-bit hash equals the
  // 22-bit one shifted right by 10. find() relies on this.
  return static_cast<std::int32_t>((47055833459ULL * n) >> (64 - bits));
}

void CallHashTable::add(std::string_view call, double now) {
  if (call.empty() || call.size() > 11) return;
  const auto h = callHash(call, 22);
  if (h < 0) return;
  // A repeated call keeps its first entry and time.
  if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.call == call; })) return;
  entries_.push_back({std::string(call), static_cast<std::uint32_t>(h), now});
}

// The pointer refers into entries_, so a later add() or clear() can invalidate it.
const std::string* CallHashTable::find(std::uint32_t hash, int bits) const {
  for (const auto& e : entries_)
    if ((e.h22 >> (22 - bits)) == hash) return &e.call;
  return nullptr;
}

}  // namespace kvn::dsp::ftx
