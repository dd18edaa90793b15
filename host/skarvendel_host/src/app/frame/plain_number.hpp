#pragma once
// A 32-bit float in the shortest decimal form that reads back to the same value, never with an exponent
// and without a fractional part for whole values: 4 -> "4", 2.5 -> "2.5", -0.75 -> "-0.75". And the
// unsigned decimal of the environment switches: one optional "+", then only digits.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvendel_host {

inline std::string plain_float(float v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

// An unsigned 32-bit decimal: an optional leading "+" and then at least one digit and nothing else;
// none for empty text, a lone sign, a minus sign, any other character or overflow.
inline std::optional<std::uint32_t> parse_plain_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
  return value;
}

}  // namespace skarvendel_host
