/*
 * Scans UTF-8 text byte by byte without allocating, except where a new string or list is returned.
 * Trimming and word splitting both rest on space_at, which decodes one possible white-space
 * character and reports its length, so callers step over it whole. The string views returned point
 * into the caller's text and must not outlive it.
 */
#include "text/text.hpp"

#include <charconv>

namespace launcher::text {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The byte length of the white-space character that starts at `at`, 0 when none does.
std::size_t space_at(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return is_space(c) ? 1 : 0;
  // Two and three bytes are enough, because is_space knows no code point above U+3000.
  // Continuation bytes and four-byte leads give 0 and so count as word characters.
  std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
  if (len == 0 || at + len > s.size()) return 0;
  // The lead byte gives the top bits and each continuation byte adds six: E3 80 80 starts as 3 and
  // ends as 0x3000, the ideographic space.
  char32_t cp = c & (len == 2 ? 0x1F : 0x0F);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[at + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  return is_space(cp) ? len : 0;
}

// The byte length of the white-space character that ends just before `end`, 0 when none does.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    // The length must match exactly so that the character ends at `end`. For the bytes C2 A0,
    // length 1 sees only a continuation byte and fails, then length 2 matches.
    if (space_at(s, end - len) == len) return len;
  }
  return 0;
}

template <class T>
std::optional<T> unsigned_decimal(std::string_view s) {
  // from_chars does not accept a plus sign, so one is removed first; "++5" then fails the digit
  // test.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // 4294967296 overflows 32 bits and sets ec, while "12a" stops early and leaves `end` short of
  // the text's end.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

// `at` must be less than s.size(), since the byte is read without a check.
std::size_t space_length_at(std::string_view s, std::size_t at) { return space_at(s, at); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  std::size_t first = 0, last = s.size();
  while (first < last) {
    const std::size_t n = space_at(s, first);
    if (n == 0) break;
    first += n;
  }
  while (last > first) {
    const std::size_t n = space_before(s, last);
    if (n == 0) break;
    last -= n;
  }
  return s.substr(first, last - first);
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t at = 0, start = 0;
  while (at < s.size()) {
    const std::size_t n = space_at(s, at);
    if (n == 0) {
      ++at;
      continue;
    }
    // Adjacent spaces leave at equal to start, so no empty word is added.
    if (at > start) out.push_back(s.substr(start, at - start));
    at += n;
    start = at;
  }
  if (at > start) out.push_back(s.substr(start, at - start));
  return out;
}

std::optional<std::uint32_t> unsigned_decimal_32(std::string_view s) { return unsigned_decimal<std::uint32_t>(s); }
std::optional<std::uint64_t> unsigned_decimal_64(std::string_view s) { return unsigned_decimal<std::uint64_t>(s); }

std::string_view first_scalars(std::string_view s, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Every byte but a continuation byte starts a scalar value.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // Cutting at the start of the next scalar keeps the last one whole: for "éab" and limit 1 the
    // cut falls at byte 2.
    if (seen == limit) return s.substr(0, i);
    ++seen;
  }
  return s;
}

}  // namespace launcher::text
