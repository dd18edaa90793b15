// Small text helpers of the launcher: ASCII case folding for fixed file names, the Unicode white
// space that separates words in tool output, and unsigned decimals as files and tools write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::text {

std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// The text without Unicode white space at either end, and its non-empty words between white space.
// Bytes that are not valid UTF-8 count as word characters.
std::string_view trim(std::string_view s);
std::vector<std::string_view> words(std::string_view s);

// One or more ASCII digits after an optional "+", with no other character, that fit the type.
std::optional<std::uint32_t> unsigned_decimal_32(std::string_view s);
std::optional<std::uint64_t> unsigned_decimal_64(std::string_view s);

// The byte length of the Unicode white-space character that starts at byte `at`, 0 when none does.
std::size_t space_length_at(std::string_view s, std::size_t at);

// The first `limit` Unicode scalar values of a UTF-8 text (all of it when it has fewer).
std::string_view first_scalars(std::string_view s, std::size_t limit);

}  // namespace launcher::text
