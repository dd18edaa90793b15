#pragma once
// Large numbers as the player reads them: gold, prices and experience with the language's thousands
// separator (the translation of ","; a language may make it ".", a space or a longer text).
#include <cstdint>
#include <string>
#include <string_view>

namespace morvellian {

/// Writes the decimal digits of the number at the buffer (room for 20), with no terminator; the end.
char *WriteUnsignedInteger(char *buffer, uint64_t number);

[[nodiscard]] std::string FormatIntegerGrouped(int32_t value);
/// The same for sums past the 32-bit range (the gold of the hero and the stash together, repair totals).
[[nodiscard]] std::string FormatIntegerGrouped(int64_t value);
[[nodiscard]] std::string FormatUnsignedGrouped(uint32_t value);

/// The decimal text of a value of `negative` sign and these digits, groups of three from the right
/// joined by the separator (numbers of at most three digits stay plain).
[[nodiscard]] std::string GroupDigits(std::string_view digits, bool negative, std::string_view separator);

} // namespace morvellian
