/*
 * Converts between message text and the 50 bits of a WSPR frame, a 28-bit call field followed by a
 * 22-bit field. pack picks one of three layouts from the shape of the text, and unpack tells them
 * apart by the low seven bits of the second field: below 64 is a hashed call with a 6-character
 * grid, otherwise the last digit of the power separates plain calls from those with a prefix or
 * suffix. That works only because roundPower limits powers to final digits 0, 3 and 7. The
 * functions keep no state, and both directions report bad input as nullopt.
 */
#include "wspr/message.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kvn::dsp::wspr {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isAlnum(char c) { return isDigit(c) || isLetter(c); }

// Digits 0-9, letters 10-35, space 36.
int charCode(char c) {
  if (isDigit(c)) return c - '0';
  if (isLetter(c)) return c - 'A' + 10;
  if (c == ' ') return 36;
  return -1;
}
char codeChar(int v) {
  if (v < 10) return static_cast<char>('0' + v);
  if (v < 36) return static_cast<char>('A' + v - 10);
  return ' ';
}

// Call in a 6-character field with its area digit in the third position.
std::optional<std::uint32_t> callValue(std::string_view call) {
  if (call.empty() || call.size() > 6) return std::nullopt;
  std::string f;
  // A digit in third place fits as it is; otherwise a digit in second place is moved there by a
  // leading space, so K1ABC becomes " K1ABC".
  if (call.size() >= 3 && isDigit(call[2])) f = std::string(call);
  else if (call.size() >= 2 && isDigit(call[1]) && call.size() <= 5) f = " " + std::string(call);
  else return std::nullopt;
  f.resize(6, ' ');
  const int c1 = charCode(f[0]), c2 = charCode(f[1]), c3 = charCode(f[2]);
  // Only the first position may be a space.
  if (c1 < 0 || c2 < 0 || c2 > 35 || c3 < 0 || c3 > 9) return std::nullopt;
  std::uint32_t n = static_cast<std::uint32_t>((c1 * 36 + c2) * 10 + c3);
  for (int i = 3; i < 6; ++i) {
    const int c = charCode(f[i]);
    if (c < 10) return std::nullopt;  // letters or space only
    // Base 27 with A = 0 and space = 26. " K1ABC" starts from 13161 and ends at 259047992.
    n = n * 27 + static_cast<std::uint32_t>(c - 10);
  }
  return n;
}

// Inverse of callValue, taking the digits off from the last position. n must be below 262177560,
// or the first character would be out of range.
std::string callText(std::uint32_t n) {
  char f[6];
  for (int i = 5; i >= 3; --i) {
    f[i] = codeChar(static_cast<int>(n % 27) + 10);
    n /= 27;
  }
  f[2] = codeChar(static_cast<int>(n % 10));
  n /= 10;
  f[1] = codeChar(static_cast<int>(n % 36));
  n /= 36;
  f[0] = codeChar(static_cast<int>(n));
  return std::string(f, 6);
}

std::string trim(std::string s) {
  // For a string of spaces find_first_not_of gives npos and everything is erased; the next line
  // then erases from npos + 1, which is 0, and the result is empty.
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// 1 to 3 letters or digits, the area digit, 1 to 3 letters.
bool validCall(std::string_view c) {
  if (c.empty() || c.find(' ') != std::string_view::npos) return false;
  // Walks back over the trailing letters to the area digit: for K1ABC k stops at 2, leaving a tail
  // of 3 and the head "K".
  std::size_t k = c.size();
  while (k > 0 && isLetter(c[k - 1])) --k;
  const std::size_t tail = c.size() - k;
  if (tail < 1 || tail > 3 || k < 2 || !isDigit(c[k - 1])) return false;
  const auto head = c.substr(0, k - 1);
  return head.size() >= 1 && head.size() <= 3 && std::all_of(head.begin(), head.end(), isAlnum);
}

bool validGrid4(std::string_view g) {
  return g.size() == 4 && g[0] >= 'A' && g[0] <= 'R' && g[1] >= 'A' && g[1] <= 'R' && isDigit(g[2]) && isDigit(g[3]);
}
bool validGrid6(std::string_view g) {
  return g.size() == 6 && validGrid4(g.substr(0, 4)) && g[4] >= 'A' && g[4] <= 'X' && g[5] >= 'A' && g[5] <= 'X';
}

int roundPower(int dbm) {
  dbm = std::clamp(dbm, 0, 60);
  // Moves the last digit to 0, 3 or 7: 25 becomes 27, 38 becomes 37 and 59 becomes 60.
  static constexpr int kAdjust[10] = {0, -1, 1, 0, -1, 2, 1, 0, -1, 1};
  return std::min(60, dbm + kAdjust[dbm % 10]);
}

// Most significant bit first; bits of n above 28 and of m above 22 would be lost.
Bits50 toBits(std::uint32_t n, std::uint32_t m) {
  Bits50 b{};
  for (int i = 0; i < 28; ++i) b[i] = (n >> (27 - i)) & 1;
  for (int i = 0; i < 22; ++i) b[28 + i] = (m >> (21 - i)) & 1;
  return b;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> w;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) w.push_back(cur);
      cur.clear();
    } else {
      // Upper case here lets the later checks look only for A to Z.
      cur.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

std::optional<int> number(const std::string& s) {
  // Three digits at most, so stoi cannot overflow, and a sign is refused.
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), isDigit)) return std::nullopt;
  return std::stoi(s);
}

// k must be 1 to 31, since a shift by 32 is undefined.
std::uint32_t rot(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

}  // namespace

std::uint32_t callHash15(std::string_view key) {
  // Bob Jenkins' lookup3 hashlittle over the bytes, little-endian words.
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeef + static_cast<std::uint32_t>(key.size()) + 146;
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])); };
  std::size_t len = key.size(), o = 0;
  // Strictly greater, so that a key of exactly 12 bytes is left for the final mixing below.
  while (len > 12) {
    a += byte(o) | byte(o + 1) << 8 | byte(o + 2) << 16 | byte(o + 3) << 24;
    b += byte(o + 4) | byte(o + 5) << 8 | byte(o + 6) << 16 | byte(o + 7) << 24;
    c += byte(o + 8) | byte(o + 9) << 8 | byte(o + 10) << 16 | byte(o + 11) << 24;
    a -= c; a ^= rot(c, 4); c += b;
    b -= a; b ^= rot(a, 6); a += c;
    c -= b; c ^= rot(b, 8); b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4); b += a;
    len -= 12;
    o += 12;
  }
  if (len == 0) return c & 0x7FFF;
  // The last 1 to 12 bytes fill a, b and c in turn; absent bytes count as zero.
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint32_t v = byte(o + i) << (8 * (i % 4));
    if (i < 4) a += v; else if (i < 8) b += v; else c += v;
  }
  c ^= b; c -= rot(b, 14);
  a ^= c; a -= rot(c, 11);
  b ^= a; b -= rot(a, 25);
  c ^= b; c -= rot(b, 16);
  a ^= c; a -= rot(c, 4);
  b ^= a; b -= rot(a, 14);
  c ^= b; c -= rot(b, 24);
  return c & 0x7FFF;
}

std::optional<Bits50> pack(std::string_view text) {
  const auto w = words(text);
  if (w.size() == 3 && w[0].size() > 2 && w[0].front() == '<' && w[0].back() == '>') {
    const auto p = number(w[2]);
    if (!validGrid6(w[1]) || !p) return std::nullopt;
    // Moving the first letter to the end gives a grid the shape of a call: FN42AB becomes N42ABF,
    // with a digit third and three letters last.
    const std::string rotated = w[1].substr(1) + w[1][0];
    const auto n = callValue(rotated);
    if (!n) return std::nullopt;
    const auto h = callHash15(std::string_view(w[0]).substr(1, w[0].size() - 2));
    // Low seven bits of 3 to 63 mark this type. 37 dBm is stored as 26; unpack gets t = -38 and
    // returns -(t + 1) = 37.
    return toBits(*n, h * 128 + static_cast<std::uint32_t>(63 - roundPower(*p)));
  }
  if (w.size() == 3) {
    const auto n = callValue(w[0]);
    const auto p = number(w[2]);
    if (!n || !p || !validGrid4(w[1])) return std::nullopt;
    const auto& g = w[1];
    const int l1 = g[0] - 'A', l2 = g[1] - 'A', d3 = g[2] - '0', d4 = g[3] - '0';
    // FN42 gives (179 - 50 - 4) * 180 + 130 + 2 = 22632. The largest value is 32399, which fits in
    // 15 bits.
    const auto grid = static_cast<std::uint32_t>((179 - 10 * l1 - d3) * 180 + 10 * l2 + d4);
    return toBits(*n, grid * 128 + static_cast<std::uint32_t>(roundPower(*p) + 64));
  }
  if (w.size() == 2) {
    const auto p = number(w[1]);
    const auto slash = w[0].find('/');
    if (!p || slash == std::string::npos || w[0].find('/', slash + 1) != std::string::npos) return std::nullopt;
    const std::string a = w[0].substr(0, slash), b = w[0].substr(slash + 1);
    std::uint32_t x;
    std::optional<std::uint32_t> n;
    // x numbers the add-on: prefixes stay below 60000, one-character suffixes take 60000 to 60035
    // and two-digit suffixes 60036 to 60125.
    if (b.size() == 1 && isAlnum(b[0])) {
      n = callValue(a);
      x = 60000 + static_cast<std::uint32_t>(charCode(b[0]));
    } else if (b.size() == 2 && isDigit(b[0]) && isDigit(b[1]) && std::stoi(b) >= 10) {
      n = callValue(a);
      x = 60000 + 26 + static_cast<std::uint32_t>(std::stoi(b));
    } else if (!a.empty() && a.size() <= 3 && std::all_of(a.begin(), a.end(), isAlnum)) {
      n = callValue(b);
      x = 0;
      // Short prefixes are padded on the left with spaces (36), which unpack trims off again.
      for (std::size_t i = a.size(); i < 3; ++i) x = x * 37 + 36;
      for (char c : a) x = x * 37 + static_cast<std::uint32_t>(charCode(c));
    } else {
      return std::nullopt;
    }
    if (!n) return std::nullopt;
    // x can exceed 15 bits, so its top bit travels in the power: PJ4 is 34932, giving g = 2164 and
    // hi = 1. At 37 dBm the low bits are 37 + 1 + 1 + 64 = 103.
    const std::uint32_t g = x % 32768, hi = x / 32768;
    return toBits(*n, g * 128 + static_cast<std::uint32_t>(roundPower(*p) + 1) + hi + 64);
  }
  return std::nullopt;
}

std::optional<Message> unpack(const Bits50& bits) {
  std::uint32_t n = 0, m = 0;
  for (int i = 0; i < 28; ++i) n = (n << 1) | bits[i];
  for (int i = 28; i < 50; ++i) m = (m << 1) | bits[i];
  // 37 * 36 * 10 * 27³, the number of values callValue can produce; 28 bits can hold more.
  if (n >= 262177560u) return std::nullopt;
  const int t = static_cast<int>(m % 128) - 64;
  const std::string field = callText(n);
  Message msg;
  if (t < 0) {  // type 3: the call field holds the rotated 6-character grid
    const std::string g = field.substr(5, 1) + field.substr(0, 5);
    if (!validGrid6(g)) return std::nullopt;
    msg.type = 3;
    // Only a hash of the call was sent, so the text cannot name it.
    msg.call = "<...>";
    msg.grid = g;
    msg.dbm = -(t + 1);
    if (msg.dbm > 60) return std::nullopt;
    msg.text = msg.call + " " + g + " " + std::to_string(msg.dbm);
    return msg;
  }
  const std::string call = trim(field);
  if (!validCall(call)) return std::nullopt;
  const int u = t % 10;
  if (u == 0 || u == 3 || u == 7) {  // type 1
    const std::uint32_t g = m / 128;
    if (g >= 32400 || t > 60) return std::nullopt;
    // Undoes pack: 22632 gives q = 179 - 125 = 54 and r = 132, which read F, N, 4, 2.
    const int q = 179 - static_cast<int>(g / 180), r = static_cast<int>(g % 180);
    msg.type = 1;
    msg.call = call;
    msg.grid = {static_cast<char>('A' + q / 10), static_cast<char>('A' + r / 10), static_cast<char>('0' + q % 10),
                static_cast<char>('0' + r % 10)};
    msg.dbm = t;
    msg.text = call + " " + msg.grid + " " + std::to_string(t);
    return msg;
  }
  // The highest power, 60, plus the largest offset, 2.
  if (t > 62) return std::nullopt;
  // The distance from the 0, 3 or 7 below, which is 1 plus the top bit of x. For t = 39, k is 2
  // and the power is 37. A last digit of 6 gives k = 3, which puts x at 65536 or more and is
  // refused as a suffix below.
  const int k = u <= 3 ? u : u <= 7 ? u - 3 : u - 7;  // 1 or 2
  const std::uint32_t x = m / 128 + 32768u * static_cast<std::uint32_t>(k - 1);
  msg.type = 2;
  msg.dbm = t - k;
  if (x < 60000) {
    std::string pfx;
    std::uint32_t v = x;
    for (int i = 0; i < 3; ++i) {
      pfx.insert(pfx.begin(), codeChar(static_cast<int>(v % 37)));
      v /= 37;
    }
    // Three base-37 digits reach only 50652; larger values below 60000 name no prefix.
    if (v != 0) return std::nullopt;
    pfx = trim(pfx);
    // Padding belongs on the left only, so a space left after trimming means a bad frame.
    if (pfx.empty() || pfx.find(' ') != std::string::npos) return std::nullopt;
    msg.call = pfx + "/" + call;
  } else {
    const std::uint32_t v = x - 60000;
    if (v <= 35) msg.call = call + "/" + codeChar(static_cast<int>(v));
    else if (v <= 125) msg.call = call + "/" + std::to_string(v - 26);
    else return std::nullopt;
  }
  msg.text = msg.call + " " + std::to_string(msg.dbm);
  return msg;
}

}  // namespace kvn::dsp::wspr
