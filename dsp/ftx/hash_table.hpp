#pragma once
// Call signs seen in full, keyed by their 22-bit hash, so that a later
// hashed reference can be shown as "<CALL>". Entries keep insertion order and
// are never pruned; a lookup on fewer bits takes the first entry that agrees.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvn::dsp::ftx {

// Hash of a call of up to 11 characters (base 38, left-justified), `bits`
// = 10, 12 or 22. Returns -1 when the call holds a character outside
// " 0-9A-Z/".
std::int32_t callHash(std::string_view call, int bits);

class CallHashTable {
public:
  struct Entry { std::string call; std::uint32_t h22; double added; };

  // `now` is the caller's clock (seconds); stored with new entries.
  void add(std::string_view call, double now = 0);
  // The call for a hash of `bits` bits, or nullptr.
  const std::string* find(std::uint32_t hash, int bits) const;
  const std::vector<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

private:
  std::vector<Entry> entries_;
};

}  // namespace kvn::dsp::ftx
