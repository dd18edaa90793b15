// Text helpers of the converter: full Unicode lower-casing, ASCII lower-casing, Unicode white space
// (trimming, and collapsing every run into one blank), UTF-8 decoding with U+FFFD replacement and
// unsigned decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace v2a_convert::text {

// Full lower-case mapping of every code point (İ becomes "i̇", a final Σ becomes ς). Bytes that are not
// valid UTF-8 are kept as they are.
std::string lower(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Unicode white space: the ASCII controls 9 to 13, blank, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
std::string_view trim(std::string_view s);
// The pieces between runs of white space, joined with single blanks.
std::string collapse_whitespace(std::string_view s);

// The bytes as UTF-8, each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes);
std::string lossy_utf8(std::string_view bytes);

// An optional "+" and one or more ASCII digits whose value fits 64 bits; nothing for anything else.
std::optional<std::uint64_t> unsigned_decimal(std::string_view s);

}  // namespace v2a_convert::text
