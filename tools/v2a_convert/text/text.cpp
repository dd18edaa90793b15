/*
 * Case, white space and number helpers for UTF-8 text. Trimming, collapsing and non-ASCII
 * lower-casing work on the list from units(), in which an undecodable byte is an entry of its own,
 * so that broken input is carried through instead of failing. The ASCII helpers and
 * unsigned_decimal work on single bytes and need no locale.
 */
#include "text/text.hpp"

#include <charconv>

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "files/utf8.hpp"

namespace v2a_convert::text {
namespace {

struct Decoded {
  char32_t cp;
  std::size_t length;
};

// The well-formed code point at `at`, or nothing.
std::optional<Decoded> decode(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<std::uint8_t>(s[at]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t need;
  char32_t cp;
  // These bounds hold for the second byte only; later bytes may be 80 to BF. The narrower ranges
  // set below refuse overlong forms (after E0 and F0), surrogates (after ED) and values above
  // U+10FFFF (after F4).
  std::uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  // at + need is the index of the sequence's last byte, so a sequence cut off by the end of the
  // text is refused before it is read.
  if (at + need >= s.size()) return std::nullopt;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<std::uint8_t>(s[at + i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return std::nullopt;
    // Six more bits per byte: C3 A9 starts with 3, and 3 << 6 | 0x29 gives E9, "é".
    cp = (cp << 6) | (b & 0x3F);
  }
  return Decoded{cp, need + 1};
}

// The system's Unicode character tables, independent of the process's own locale.
locale_t unicode_locale() {
  // Made once, on the first call, and kept until the process ends. If "C.UTF-8" cannot be loaded,
  // the "C" locale takes its place, and letters beyond ASCII may then have no case.
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l != static_cast<locale_t>(nullptr) ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

bool is_cased(char32_t cp) {
  const auto w = static_cast<wint_t>(cp);
  return ::iswupper_l(w, unicode_locale()) || ::iswlower_l(w, unicode_locale());
}

// Letters that the final-sigma rule looks through: apostrophes, the middle dot and combining marks.
bool is_case_ignorable(char32_t cp) {
  return cp == U'\'' || cp == U'.' || cp == U':' || cp == 0x00B7 || cp == 0x2019 || (cp >= 0x0300 && cp <= 0x036F);
}

bool is_space(char32_t cp) {
  return (cp >= 9 && cp <= 13) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code points of a text, each with its byte range; a byte that is not valid UTF-8 is one entry
// that is not white space and has no case.
struct Unit {
  std::optional<char32_t> cp;
  std::size_t at;
  std::size_t length;
};

// The entries cover the text without gap or overlap, so callers can cut pieces out of it by at and
// length. After a bad byte decoding resumes at the very next one: the bytes E2 41 give an entry
// without a code point and then "A".
std::vector<Unit> units(std::string_view s) {
  std::vector<Unit> out;
  for (std::size_t at = 0; at < s.size();) {
    if (auto d = decode(s, at)) {
      out.push_back({d->cp, at, d->length});
      at += d->length;
    } else {
      out.push_back({std::nullopt, at, 1});
      ++at;
    }
  }
  return out;
}

// The sigma at i is final when the nearest entry before it that is not ignorable is cased and the
// nearest one after it is not, or does not exist. In "ΣΑΣ" the first stays σ, as nothing precedes
// it, and the last becomes ς. An undecodable byte counts as uncased and ends the search.
bool final_sigma(const std::vector<Unit>& u, std::size_t i) {
  bool cased_before = false;
  // Testing before the decrement lets the unsigned index run from i - 1 down to 0 without
  // wrapping.
  for (std::size_t j = i; j-- > 0;) {
    if (u[j].cp && is_case_ignorable(*u[j].cp)) continue;
    cased_before = u[j].cp && is_cased(*u[j].cp);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t j = i + 1; j < u.size(); ++j) {
    if (u[j].cp && is_case_ignorable(*u[j].cp)) continue;
    return !(u[j].cp && is_cased(*u[j].cp));
  }
  return true;
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(s);
  const auto u = units(s);
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (!u[i].cp) {
      out.append(s.substr(u[i].at, u[i].length));
      continue;
    }
    const char32_t cp = *u[i].cp;
    // towlower_l returns a single code point, so the one mapping that gives two is written out
    // here.
    if (cp == 0x0130) {
      out += "i\xCC\x87";  // i and a combining dot above
    } else if (cp == 0x03A3) {
      files::append_utf8(out, final_sigma(u, i) ? 0x03C2 : 0x03C3);
    } else {
      files::append_utf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), unicode_locale())));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const auto u = units(s);
  std::size_t first = 0, last = u.size();
  while (first < last && u[first].cp && is_space(*u[first].cp)) ++first;
  while (last > first && u[last - 1].cp && is_space(*u[last - 1].cp)) --last;
  if (first == last) return {};
  // The result is a view into the caller's text and is valid only as long as that text is.
  return s.substr(u[first].at, u[last - 1].at + u[last - 1].length - u[first].at);
}

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  bool pending_blank = false;
  for (const Unit& unit : units(s)) {
    if (unit.cp && is_space(*unit.cp)) {
      // The blank is only noted here and written before the next visible entry, so runs at either
      // end leave nothing: "  a \t b " becomes "a b".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(s.substr(unit.at, unit.length));
  }
  return out;
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  return files::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string lossy_utf8(std::string_view bytes) { return files::lossy_utf8(bytes); }

std::optional<std::uint64_t> unsigned_decimal(std::string_view s) {
  // Only one sign is dropped: "+7" is 7, while "+", "++7" and "-7" give nothing.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits are already checked, so what can still fail is the range: 18446744073709551615 fits
  // and the next number gives nothing.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace v2a_convert::text
