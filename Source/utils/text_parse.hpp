#pragma once
// Small text helpers: a decimal number within bounds read from the start of a text (the chat commands,
// amounts typed in), the joining of two C strings, and an ASCII lower-case copy.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morvellian {

enum class ParseIntRangeError : uint8_t {
	NoDigits = 1,
	OutOfRange = 2,
};

/// An optional '-' and the decimal digits that follow, from the start of the text; what comes after the
/// digits is left (its position in `end`: the start of the text when there are no digits). A value past
/// the 32-bit range, or outside minimum..maximum, is `OutOfRange`.
[[nodiscard]] std::expected<int32_t, ParseIntRangeError> ParseIntInRange(std::string_view text, int32_t minimum, int32_t maximum,
    std::size_t *end = nullptr);

/// The two strings joined; a null pointer reads as "(nullptr)".
[[nodiscard]] std::string ConcatCStrings(const char *first, const char *second);

/// A copy of the text with the ASCII letters A-Z lower-cased; every other byte is kept.
[[nodiscard]] std::string AsciiLowerCopy(std::string_view text);

} // namespace morvellian
