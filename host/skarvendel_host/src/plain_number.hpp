#pragma once
// A 32-bit float in the shortest decimal form that reads back to the same value, never with an exponent
// and without a fractional part for whole values: 4 -> "4", 2.5 -> "2.5", -0.75 -> "-0.75".
#include <charconv>
#include <string>

namespace skarvendel_host {

inline std::string plain_float(float v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace skarvendel_host
