/*
 * Turns typed text into 77-bit payloads and back. pack splits the text into upper-case words,
 * tries the message types in a fixed order and keeps the first that fits, with free text last. The
 * pack functions write their fields through Writer in the order in which unpack reads them through
 * Reader. The type number sits at the end of the payload, so unpack looks there first. Both
 * directions share the 28-bit call numbering and an optional hash table.
 */
#include "ftx/message.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "ftx/roundup_exchanges.hpp"

namespace kvn::dsp::ftx {
namespace {

// A 28-bit call field has three ranges: 2063592 tokens such as DE and CQ, then 4194304 (2 to the
// 22nd) hash values, then standard calls. The 37*36*10*27*27*27 call values bring the end to
// exactly 2 to the 28th, so no range can grow.
constexpr std::uint32_t kNtokens = 2063592;
constexpr std::uint32_t kMax22 = 4194304;
// 18*18*100 locators take the values 0 to 32399; blank, acknowledgements and reports lie above
// them in the same 15-bit field.
constexpr std::uint32_t kMaxGrid4 = 32400;
constexpr std::string_view kBase38 = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/";
constexpr std::string_view kBase42 = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+-./?";
constexpr std::string_view kA1 = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kA2 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kA3 = "0123456789";
constexpr std::string_view kA4 = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Unsigned integer of up to 96 bits, for the 58- and 71-bit fields.
struct Big {
  std::uint32_t limb[3] = {0, 0, 0};  // least significant first
  // Appends the digit a in base m: value = value * m + a. A carry out of the top limb is dropped,
  // so callers limit the digit count; 13 base-42 digits need just under 71 bits.
  void mulAdd(std::uint32_t m, std::uint32_t a) {
    std::uint64_t carry = a;
    for (auto& l : limb) {
      const std::uint64_t v = std::uint64_t(l) * m + carry;
      l = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
  }
  // Long division from the top limb down. The quotient stays in place and the remainder is
  // returned, so repeated calls yield digits from last to first, which is why the unpacking loops
  // count down. d must not be zero.
  std::uint32_t divmod(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (int i = 2; i >= 0; --i) {
      const std::uint64_t v = (rem << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(v / d);
      rem = v % d;
    }
    return static_cast<std::uint32_t>(rem);
  }
  int bit(int i) const { return (limb[i / 32] >> (i % 32)) & 1; }
  void setBit(int i) { limb[i / 32] |= 1u << (i % 32); }
  bool fits(int bits) const {
    for (int i = bits; i < 96; ++i)
      if (bit(i)) return false;
    return true;
  }
};

class Writer {
public:
  explicit Writer(Payload& p) : p_(p) {}
  // Most significant bit first. The position only moves forward, so fields must be put in
  // transmission order and their widths must sum to 77, as in 28+1+28+1+1+15+3 for a standard
  // message.
  void put(std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) p_[pos_++] = (v >> i) & 1;
  }
  void put(const Big& v, int width) {
    for (int i = width - 1; i >= 0; --i) p_[pos_++] = static_cast<std::uint8_t>(v.bit(i));
  }
  int pos() const { return pos_; }

private:
  Payload& p_;
  int pos_ = 0;
};

class Reader {
public:
  explicit Reader(const Payload& p) : p_(p) {}
  std::uint64_t get(int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 1) | (p_[pos_++] & 1);
    return v;
  }
  Big getBig(int width) {
    Big v;
    for (int i = width - 1; i >= 0; --i)
      if (p_[pos_++] & 1) v.setBit(i);
    return v;
  }

private:
  const Payload& p_;
  int pos_ = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Returns a view into the caller's text, which must outlive it. suffix becomes 'R' or 'P', or 0
// when there is none, and so doubles as a flag.
std::string_view stripSuffix(std::string_view call, char* suffix) {
  *suffix = 0;
  if (call.size() > 2 && (call.ends_with("/R") || call.ends_with("/P"))) {
    *suffix = call.back();
    call.remove_suffix(2);
  }
  return call;
}

bool isBracketed(std::string_view w) { return w.size() > 2 && w.front() == '<' && w.back() == '>'; }

bool isGrid4(std::string_view w) {
  return w.size() == 4 && w[0] >= 'A' && w[0] <= 'R' && w[1] >= 'A' && w[1] <= 'R' && isDigit(w[2]) &&
         isDigit(w[3]);
}

// Eleven characters is the limit because 38 to the 11th is just below 2 to the 58th, the width of
// the field. Blank is refused since it is the padding digit.
bool isBase38(std::string_view w) {
  return !w.empty() && w.size() <= 11 &&
         std::all_of(w.begin(), w.end(), [](char c) { return c != ' ' && kBase38.find(c) != std::string_view::npos; });
}

// A word that can stand as a call: standard, or spelled out in base 38 with
// at least one digit and one letter (and not a locator).
bool isCallLike(std::string_view w) {
  char sfx;
  if (isStandardCall(stripSuffix(w, &sfx))) return true;
  if (isBracketed(w)) return true;
  return isBase38(w) && w.size() >= 3 && !isGrid4(w) && std::any_of(w.begin(), w.end(), isDigit) &&
         std::any_of(w.begin(), w.end(), isLetter);
}

std::string report(int s) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%+03d", s);
  return buf;
}

// The sign is required, so a bare 73 is no report. One or two digits follow: -5 and -05 both give
// -5.
std::optional<int> parseReport(std::string_view w) {
  if (w.size() < 2 || w.size() > 3 || (w[0] != '+' && w[0] != '-')) return std::nullopt;
  int v = 0;
  for (char c : w.substr(1)) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return w[0] == '-' ? -v : v;
}

// ------------------------------------------------------------ c28

std::optional<std::uint32_t> standardCallValue(std::string_view call) {
  if (!isStandardCall(call)) return std::nullopt;
  char f[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  // The last digit of the call must land in the third position. K1ABC has a letter at index 2, so
  // it moves right by one behind a blank. isStandardCall guarantees three characters, so index 2
  // exists.
  const std::size_t off = isDigit(call[2]) ? 0 : 1;
  if (call.size() + off > 6) return std::nullopt;
  for (std::size_t i = 0; i < call.size(); ++i) f[i + off] = call[i];
  const auto i1 = kA1.find(f[0]), i2 = kA2.find(f[1]), i3 = kA3.find(f[2]);
  const auto i4 = kA4.find(f[3]), i5 = kA4.find(f[4]), i6 = kA4.find(f[5]);
  if ((i1 | i2 | i3 | i4 | i5 | i6) == std::string_view::npos) return std::nullopt;
  for (auto v : {i1, i2, i3, i4, i5, i6})
    if (v == std::string_view::npos) return std::nullopt;
  // Mixed-radix number with 37, 36, 10, 27, 27 and 27 choices per position. K1ABC gives 0, 20, 1,
  // 1, 2, 3, thus 20*196830 + 19683 + 729 + 54 + 3 = 3957069.
  return static_cast<std::uint32_t>(i1 * 7085880 + i2 * 196830 + i3 * 19683 + i4 * 729 + i5 * 27 + i6);
}

// c28 of a word (token, standard base call or <call>); full calls go into the table.
std::optional<std::uint32_t> packC28(std::string_view w, CallHashTable* table) {
  if (w == "DE") return 0;
  if (w == "QRZ") return 1;
  if (w == "CQ") return 2;
  if (w.starts_with("CQ_")) {
    const auto m = w.substr(3);
    if (m.size() == 3 && std::all_of(m.begin(), m.end(), isDigit))
      return 3 + static_cast<std::uint32_t>(std::stoi(std::string(m)));
    // Letters form a right-justified base-27 number with A as 1, so DX is 4*27 + 24 = 132 and
    // packs as 1135. ZZZZ reaches 532443, the limit tested in unpackC28.
    if (!m.empty() && m.size() <= 4 && std::all_of(m.begin(), m.end(), isLetter)) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4 - m.size(); ++i) v *= 27;
      for (char c : m) v = v * 27 + static_cast<std::uint32_t>(c - 'A' + 1);
      return 1003 + v;
    }
    return std::nullopt;
  }
  if (isBracketed(w)) {
    const auto call = w.substr(1, w.size() - 2);
    const auto h = callHash(call, 22);
    if (h < 0) return std::nullopt;
    if (table) table->add(call);
    return kNtokens + static_cast<std::uint32_t>(h);
  }
  const auto n = standardCallValue(w);
  if (!n) return std::nullopt;
  if (table) table->add(w);
  return kNtokens + kMax22 + *n;
}

bool isCqToken(std::uint32_t c28) { return c28 >= 2 && c28 < kNtokens; }

std::string hashedCall(const CallHashTable* table, std::uint32_t h, int bits) {
  if (table)
    if (const auto* c = table->find(h, bits)) return "<" + *c + ">";
  return "<...>";
}

// Text of a c28, or nothing when invalid; `full` tells a call decoded in full.
std::optional<std::string> unpackC28(std::uint32_t n, const CallHashTable* table, bool* full) {
  *full = false;
  if (n < kNtokens) {
    if (n == 0) return "DE";
    if (n == 1) return "QRZ";
    if (n == 2) return "CQ";
    if (n <= 1002) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "CQ %03u", n - 3);
      return std::string(buf);
    }
    if (n <= 532443) {
      std::uint32_t v = n - 1003;
      char s[4];
      for (int i = 3; i >= 0; --i) {
        s[i] = kA4[v % 27];
        v /= 27;
      }
      std::string m(s, 4);
      // Blanks are legal only as left padding. The value 1003 is all blanks: the search returns
      // npos and the erase empties the string. A blank after a letter is refused too.
      m.erase(0, m.find_first_not_of(' '));
      if (m.empty() || m.find(' ') != std::string::npos) return std::nullopt;
      return "CQ " + m;
    }
    return std::nullopt;
  }
  n -= kNtokens;
  if (n < kMax22) return hashedCall(table, n, 22);
  n -= kMax22;
  char f[6];
  f[0] = kA1[n / 7085880 % 37];
  n %= 7085880;
  f[1] = kA2[n / 196830];
  n %= 196830;
  f[2] = kA3[n / 19683];
  n %= 19683;
  f[3] = kA4[n / 729];
  n %= 729;
  f[4] = kA4[n / 27];
  f[5] = kA4[n % 27];
  std::string call(f, 6);
  call.erase(0, call.find_first_not_of(' '));
  call.erase(call.find_last_not_of(' ') + 1);
  if (!isStandardCall(call) || call.find(' ') != std::string::npos) return std::nullopt;
  *full = true;
  return call;
}

// Needs g below 32400. FN42 is 5*1800 + 13*100 + 42 = 10342, which splits back into 5, 13, 4 and
// 2.
std::string grid4Text(std::uint32_t g) {
  std::string s(4, ' ');
  s[0] = static_cast<char>('A' + g / 1800);
  s[1] = static_cast<char>('A' + g / 100 % 18);
  s[2] = static_cast<char>('0' + g / 10 % 10);
  s[3] = static_cast<char>('0' + g % 10);
  return s;
}

// ------------------------------------------------------------ words

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) w.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (!cur.empty()) w.push_back(std::move(cur));
  return w;
}

bool isCqModifier(std::string_view m) {
  return (m.size() == 3 && std::all_of(m.begin(), m.end(), isDigit)) ||
         (!m.empty() && m.size() <= 4 && std::all_of(m.begin(), m.end(), isLetter));
}

std::optional<Payload> packDxpedition(const std::vector<std::string>& w, CallHashTable* table) {
  if (w.size() != 5 || w[1] != "RR73;" || !isBracketed(w[3])) return std::nullopt;
  const auto a = packC28(w[0], table), b = packC28(w[2], table);
  const auto r = parseReport(w[4]);
  const auto dx = std::string_view(w[3]).substr(1, w[3].size() - 2);
  const auto h = callHash(dx, 10);
  // Values below kNtokens + kMax22 are tokens or 22-bit hashes. This type takes two standard
  // calls, and only the bracketed third is hashed, to 10 bits.
  if (!a || !b || !r || h < 0 || *a < kNtokens + kMax22 || *b < kNtokens + kMax22) return std::nullopt;
  if (table) table->add(dx);
  Payload p{};
  Writer o(p);
  o.put(*a, 28);
  o.put(*b, 28);
  o.put(static_cast<std::uint32_t>(h), 10);
  // Five bits hold even reports from -30 to +32. An odd one in that range drops to the even value
  // below: -11 gives 19/2 = 9, which unpacks as -12.
  o.put(static_cast<std::uint32_t>(std::clamp((*r + 30) / 2, 0, 31)), 5);
  o.put(1, 3);
  o.put(0, 3);
  return p;
}

std::optional<Payload> packTelemetry(const std::vector<std::string>& w) {
  if (w.size() != 1 || w[0].size() > 18) return std::nullopt;
  Big v;
  for (char c : w[0]) {
    const int d = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v.mulAdd(16, static_cast<std::uint32_t>(d));
  }
  // Eighteen hex digits are 72 bits, one more than the field, so a full-length word must start
  // with 0 to 7.
  if (!v.fits(71)) return std::nullopt;
  Payload p{};
  Writer o(p);
  o.put(v, 71);
  o.put(5, 3);
  o.put(0, 3);
  return p;
}

std::optional<Payload> packStandard(const std::vector<std::string>& w, CallHashTable* table) {
  if (w.size() < 2 || w.size() > 4) return std::nullopt;
  char s1, s2;
  const auto b1 = stripSuffix(w[0], &s1), b2 = stripSuffix(w[1], &s2);
  // i3 says which suffix is meant and the two flags only say which call has it, so /R and /P
  // cannot be mixed.
  if ((s1 == 'R' && s2 == 'P') || (s1 == 'P' && s2 == 'R')) return std::nullopt;
  // Only real calls carry a suffix.
  if ((s1 && !isStandardCall(b1)) || (s2 && !isStandardCall(b2))) return std::nullopt;
  // Trial run without the table, so a text refused further down leaves no entries behind. The
  // calls are packed again with the table once the checks have passed.
  const auto c1 = packC28(b1, nullptr), c2 = packC28(b2, nullptr);
  if (!c1 || !c2 || *c2 < kNtokens) return std::nullopt;
  std::uint32_t g = 32401;
  int r = 0;
  if (w.size() == 3) {
    const auto& x = w[2];
    if (isGrid4(x)) {
      g = static_cast<std::uint32_t>((x[0] - 'A') * 1800 + (x[1] - 'A') * 100 + (x[2] - '0') * 10 + (x[3] - '0'));
    } else if (x == "RRR") {
      g = 32402;
    } else if (x == "RR73") {
      g = 32403;
    } else if (x == "73") {
      g = 32404;
    } else {
      const bool roger = x.size() >= 3 && x[0] == 'R';
      const auto rep = parseReport(roger ? std::string_view(x).substr(1) : std::string_view(x));
      if (!rep || *rep < -50 || *rep > 50) return std::nullopt;
      r = roger ? 1 : 0;
      // -30 to 50 map to 32405 to 32485, and -50 to -31 wrap around above them to 32486 to 32505.
      // For example, -35 gives 32435 - 35 + 101 = 32501.
      g = static_cast<std::uint32_t>(*rep >= -30 ? 32435 + *rep : 32435 + *rep + 101);
    }
  } else if (w.size() == 4) {
    if (w[2] != "R" || !isGrid4(w[3])) return std::nullopt;
    const auto& x = w[3];
    g = static_cast<std::uint32_t>((x[0] - 'A') * 1800 + (x[1] - 'A') * 100 + (x[2] - '0') * 10 + (x[3] - '0'));
    r = 1;
  }
  // With a CQ token, g must be below 32400 or blank and r must be 0; unpack refuses the same
  // combinations.
  if (isCqToken(*c1) && (r || (g >= kMaxGrid4 && g != 32401))) return std::nullopt;
  if (*c1 < 2 && s1) return std::nullopt;
  packC28(b1, table);
  packC28(b2, table);
  // packC28 was given the base call alone; the suffixed form is a different string and gets its
  // own entry.
  if (table && s1) table->add(w[0]);
  if (table && s2) table->add(w[1]);
  Payload p{};
  Writer o(p);
  o.put(*c1, 28);
  o.put(s1 ? 1 : 0, 1);
  o.put(*c2, 28);
  o.put(s2 ? 1 : 0, 1);
  o.put(static_cast<std::uint32_t>(r), 1);
  o.put(g, 15);
  o.put(s1 == 'P' || s2 == 'P' ? 2 : 1, 3);
  return p;
}

// Takes w by value because it removes the optional TU; and R words, which must leave exactly two
// calls, a report and an exchange.
std::optional<Payload> packRoundup(std::vector<std::string> w, CallHashTable* table) {
  int tu = 0, r = 0;
  if (!w.empty() && w[0] == "TU;") {
    tu = 1;
    w.erase(w.begin());
  }
  if (w.size() == 5 && w[2] == "R") {
    r = 1;
    w.erase(w.begin() + 2);
  }
  if (w.size() != 4) return std::nullopt;
  if (!isStandardCall(w[0]) || !isStandardCall(w[1])) return std::nullopt;
  const auto& rst = w[2];
  if (rst.size() != 3 || rst[0] != '5' || rst[2] != '9' || rst[1] < '2' || rst[1] > '9') return std::nullopt;
  std::uint32_t s13 = 0;
  const auto& x = w[3];
  if (!x.empty() && x.size() <= 4 && std::all_of(x.begin(), x.end(), isDigit)) {
    s13 = static_cast<std::uint32_t>(std::stoi(x));
    if (s13 < 1 || s13 > 7999) return std::nullopt;
  } else {
    const auto it = std::find(kRoundupExchanges.begin(), kRoundupExchanges.end(), x);
    if (it == kRoundupExchanges.end()) return std::nullopt;
    // Serial numbers end at 7999, so a value above 8000 marks a table entry: AL, the first, gets
    // 8001. The table order is thus part of the format, and 13 bits leave room up to 8191.
    s13 = 8001 + static_cast<std::uint32_t>(it - kRoundupExchanges.begin());
  }
  // Both calls passed isStandardCall, so packC28 returns a value for each and the results are used
  // without a check.
  const auto c1 = packC28(w[0], table), c2 = packC28(w[1], table);
  Payload p{};
  Writer o(p);
  o.put(static_cast<std::uint32_t>(tu), 1);
  o.put(*c1, 28);
  o.put(*c2, 28);
  o.put(static_cast<std::uint32_t>(r), 1);
  o.put(static_cast<std::uint32_t>(rst[1] - '2'), 3);
  o.put(s13, 13);
  o.put(3, 3);
  return p;
}

Big base38(std::string_view call) {  // right-justified in 11
  Big v;
  for (std::size_t i = call.size(); i < 11; ++i) v.mulAdd(38, 0);
  for (char c : call) v.mulAdd(38, static_cast<std::uint32_t>(kBase38.find(c)));
  return v;
}

std::optional<Payload> packNonstandard(const std::vector<std::string>& w, CallHashTable* table) {
  std::string hashed, full;
  int flip = 0, r2 = 0, cq = 0;
  if (w.size() == 2 && w[0] == "CQ") {
    full = w[1];
    cq = 1;
  } else {
    if (w.size() < 2 || w.size() > 3) return std::nullopt;
    if (w.size() == 3) {
      if (w[2] == "RRR") r2 = 1;
      else if (w[2] == "RR73") r2 = 2;
      else if (w[2] == "73") r2 = 3;
      else return std::nullopt;
    }
    // One call is spelled out and the other sent as a 12-bit hash. Brackets mark the hashed one;
    // without brackets it is the standard call. flip = 1 means the spelled call comes first in the
    // text.
    const bool b0 = isBracketed(w[0]), b1 = isBracketed(w[1]);
    if (b0 && !b1) {
      hashed = w[0].substr(1, w[0].size() - 2);
      full = w[1];
    } else if (b1 && !b0) {
      full = w[0];
      hashed = w[1].substr(1, w[1].size() - 2);
      flip = 1;
    } else if (!b0 && !b1 && isStandardCall(w[1]) && !isStandardCall(w[0])) {
      full = w[0];
      hashed = w[1];
      flip = 1;
    } else if (!b0 && !b1 && isStandardCall(w[0]) && !isStandardCall(w[1])) {
      hashed = w[0];
      full = w[1];
    } else {
      return std::nullopt;
    }
  }
  if (!isBase38(full) || !isCallLike(full)) return std::nullopt;
  // A CQ has no second call, so the hash field carries the hash of the calling station itself;
  // unpack does not use it then.
  const auto h = callHash(cq ? std::string_view(full) : std::string_view(hashed), 12);
  if (h < 0) return std::nullopt;
  if (table) {
    table->add(full);
    if (!cq) table->add(hashed);
  }
  Payload p{};
  Writer o(p);
  o.put(static_cast<std::uint32_t>(h), 12);
  o.put(base38(full), 58);
  o.put(static_cast<std::uint32_t>(flip), 1);
  o.put(static_cast<std::uint32_t>(r2), 2);
  o.put(static_cast<std::uint32_t>(cq), 1);
  o.put(4, 3);
  return p;
}

// Up to 13 characters become right-justified base-42 digits in 71 bits. A character outside
// kBase42 makes pack fail, as nothing is tried after this.
std::optional<Payload> packFreeText(std::string_view text) {
  if (text.empty() || text.size() > 13) return std::nullopt;
  Big v;
  for (std::size_t i = text.size(); i < 13; ++i) v.mulAdd(42, 0);
  for (char c : text) {
    const auto k = kBase42.find(c);
    if (k == std::string_view::npos) return std::nullopt;
    v.mulAdd(42, static_cast<std::uint32_t>(k));
  }
  Payload p{};
  Writer o(p);
  o.put(v, 71);
  o.put(0, 6);
  return p;
}

}  // namespace

bool isStandardCall(std::string_view call) {
  if (call.size() < 3 || call.size() > 6 || call[0] == 'Q') return false;
  if (!std::all_of(call.begin(), call.end(), [](char c) { return isDigit(c) || isLetter(c); })) return false;
  // d ends as the index of the last digit, or as the length if there is none, which the range test
  // below refuses. In K1ABC it is 1, leaving K before it and ABC after it.
  std::size_t d = call.size();
  for (std::size_t i = 0; i < call.size(); ++i)
    if (isDigit(call[i])) d = i;
  if (d != 1 && d != 2) return false;
  const auto tail = call.substr(d + 1);
  if (tail.empty() || tail.size() > 3 || !std::all_of(tail.begin(), tail.end(), isLetter)) return false;
  return std::any_of(call.begin(), call.begin() + static_cast<long>(d), isLetter);
}

std::optional<Payload> pack(std::string_view text, CallHashTable* table) {
  auto w = words(text);
  if (w.empty()) return std::nullopt;
  // Built before CQ and its modifier are merged, so free text keeps the words as typed, apart from
  // case and spacing.
  std::string joined;
  for (const auto& x : w) joined += (joined.empty() ? "" : " ") + x;
  const bool cqFirst = w[0] == "CQ" || w[0] == "DE" || w[0] == "QRZ";
  // A lone word of up to 17 hex digits goes out as telemetry rather than free text. DE would
  // qualify too and is held back here.
  if (!cqFirst) {
    if (auto p = packDxpedition(w, table)) return p;
    if (auto p = packTelemetry(w)) return p;
  }
  // CQ DX K1ABC FN42 becomes CQ_DX K1ABC FN42, which fits the word count packStandard expects and
  // gives packC28 the modifier in one word.
  if (w.size() >= 3 && w[0] == "CQ" && isCqModifier(w[1]) && isCallLike(w[2])) {
    w[1] = "CQ_" + w[1];
    w.erase(w.begin());
  }
  if (auto p = packStandard(w, table)) return p;
  if (auto p = packRoundup(w, table)) return p;
  if (auto p = packNonstandard(w, table)) return p;
  return packFreeText(joined);
}

std::optional<Unpacked> unpack(const Payload& bits, CallHashTable* table, double now) {
  // i3 is in the final three bits and n3 in the three before. n3 has meaning only for i3 = 0, as
  // the other types use those bits for fields. The elements must be 0 or 1.
  const int i3 = bits[74] * 4 + bits[75] * 2 + bits[76];
  const int n3 = bits[71] * 4 + bits[72] * 2 + bits[73];
  Reader in(bits);
  std::vector<std::string> seen;  // calls decoded in full, added once the message is valid
  bool full = false;
  // Decodes one call and leaves in full whether it was spelled out. The next use overwrites full,
  // so it must be copied at once where it matters.
  auto call = [&](std::uint32_t c28) -> std::optional<std::string> {
    auto s = unpackC28(c28, table, &full);
    if (s && full) seen.push_back(*s);
    return s;
  };
  Unpacked u;
  u.i3 = i3;
  u.n3 = n3;
  if (i3 == 1 || i3 == 2) {
    const auto c1 = static_cast<std::uint32_t>(in.get(28));
    const int s1 = static_cast<int>(in.get(1));
    const auto c2 = static_cast<std::uint32_t>(in.get(28));
    const int s2 = static_cast<int>(in.get(1));
    const int r = static_cast<int>(in.get(1));
    const auto g = static_cast<std::uint32_t>(in.get(15));
    auto a = call(c1);
    const bool fullA = full;
    auto b = call(c2);
    const bool fullB = full;
    if (!a || !b || c2 < kNtokens) return std::nullopt;
    if (isCqToken(c1) && (r || (g >= kMaxGrid4 && g != 32401))) return std::nullopt;
    const char* sfx = i3 == 1 ? "/R" : "/P";
    // The suffix flag acts only on a call decoded in full; both the base and the suffixed form are
    // remembered.
    if (s1 && fullA) { *a += sfx; seen.push_back(*a); }
    if (s2 && fullB) { *b += sfx; seen.push_back(*b); }
    u.text = *a + " " + *b;
    if (g < kMaxGrid4) {
      const auto grid = grid4Text(g);
      u.text += (r ? " R " : " ") + grid;
    } else if (g == 32401) {
      if (r) return std::nullopt;
    } else if (g == 32402) {
      u.text += " RRR";
    } else if (g == 32403) {
      u.text += " RR73";
    } else if (g == 32404) {
      u.text += " 73";
    } else if (g >= 32405 && g <= 32505) {
      int s = static_cast<int>(g) - 32435;
      // Reverses the wrap in packStandard: 32501 gives 66, then -35.
      if (s > 50) s -= 101;
      u.text += std::string(r ? " R" : " ") + report(s);
    } else {
      return std::nullopt;
    }
  } else if (i3 == 0 && n3 == 0) {
    Big v = in.getBig(71);
    char s[13];
    for (int i = 12; i >= 0; --i) s[i] = kBase42[v.divmod(42)];
    std::string t(s, 13);
    t.erase(0, t.find_first_not_of(' '));
    if (t.empty()) return std::nullopt;
    t.erase(t.find_last_not_of(' ') + 1);
    u.text = t;
  } else if (i3 == 0 && n3 == 1) {
    const auto c1 = static_cast<std::uint32_t>(in.get(28));
    const auto c2 = static_cast<std::uint32_t>(in.get(28));
    const auto h10 = static_cast<std::uint32_t>(in.get(10));
    const int r5 = static_cast<int>(in.get(5));
    if (c1 < kNtokens + kMax22 || c2 < kNtokens + kMax22) return std::nullopt;
    const auto a = call(c1), b = call(c2);
    if (!a || !b) return std::nullopt;
    u.text = *a + " RR73; " + *b + " " + hashedCall(table, h10, 10) + " " + report(2 * r5 - 30);
  } else if (i3 == 0 && n3 == 5) {
    Big v = in.getBig(71);
    char s[18];
    for (int i = 17; i >= 0; --i) s[i] = "0123456789ABCDEF"[v.divmod(16)];
    std::string t(s, 18);
    // Leading zeros go, but the last digit stays, so an all-zero field reads 0.
    t.erase(0, std::min(t.find_first_not_of('0'), t.size() - 1));
    u.text = t;
  } else if (i3 == 3) {
    const int tu = static_cast<int>(in.get(1));
    const auto c1 = static_cast<std::uint32_t>(in.get(28));
    const auto c2 = static_cast<std::uint32_t>(in.get(28));
    const int r = static_cast<int>(in.get(1));
    const int r3 = static_cast<int>(in.get(3));
    const int s13 = static_cast<int>(in.get(13));
    if (c1 < kNtokens || c2 < kNtokens) return std::nullopt;
    const auto a = call(c1), b = call(c2);
    if (!a || !b) return std::nullopt;
    std::string exch;
    if (s13 >= 1 && s13 <= 7999) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04d", s13);
      exch = buf;
    } else if (s13 > 8000 && s13 <= 8000 + static_cast<int>(kRoundupExchanges.size())) {
      exch = kRoundupExchanges[static_cast<std::size_t>(s13 - 8001)];
    } else {
      return std::nullopt;
    }
    u.text = std::string(tu ? "TU; " : "") + *a + " " + *b + (r ? " R " : " ") + "5" +
             static_cast<char>('2' + r3) + "9 " + exch;
  } else if (i3 == 4) {
    const auto h12 = static_cast<std::uint32_t>(in.get(12));
    Big v = in.getBig(58);
    const int flip = static_cast<int>(in.get(1));
    const int r2 = static_cast<int>(in.get(2));
    const int cq = static_cast<int>(in.get(1));
    char s[11];
    for (int i = 10; i >= 0; --i) s[i] = kBase38[v.divmod(38)];
    std::string c(s, 11);
    c.erase(0, c.find_first_not_of(' '));
    if (c.empty() || c.find(' ') != std::string::npos || !isCallLike(c)) return std::nullopt;
    seen.push_back(c);
    if (cq) {
      // pack writes flip and r2 as 0 in a CQ, so other values mark an invalid payload.
      if (flip || r2) return std::nullopt;
      u.text = "CQ " + c;
    } else {
      const auto other = hashedCall(table, h12, 12);
      u.text = flip ? c + " " + other : other + " " + c;
      static const char* const kTail[] = {"", " RRR", " RR73", " 73"};
      u.text += kTail[r2];
    }
  } else {
    return std::nullopt;
  }
  // Entries are made only now, so a refused payload adds nothing, and hashes in this message were
  // looked up before its own calls were added.
  if (table)
    for (const auto& s : seen) table->add(s, now);
  return u;
}

}  // namespace kvn::dsp::ftx
