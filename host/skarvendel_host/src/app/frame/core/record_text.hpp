#pragma once
// Texts of the core's records: a char field is NUL-terminated inside its width (the whole field when it
// holds no NUL), a C string is none when null or empty; both are decoded as UTF-8 with every invalid
// sequence replaced by U+FFFD.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace skarvendel_host::core {

// The text of a buffer, up to its first NUL.
std::string buffer_text(std::span<const std::uint8_t> buffer);

// The text of a record's char field.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return buffer_text(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(field), N));
}

// A C string from the core: none when the pointer is null or the string empty.
std::optional<std::string> c_string_text(const char* text);

}  // namespace skarvendel_host::core
