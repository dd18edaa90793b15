#pragma once
// Reading the core's fixed-size records: little-endian numbers at byte offsets, and texts, which are
// NUL-terminated inside their field (the whole field when it holds no NUL) or C strings, decoded as
// UTF-8 with every invalid sequence replaced by U+FFFD.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace skarvendel_host::core {

using RecordBytes = std::span<const std::uint8_t>;

// The value at `offset`; the caller keeps offset + sizeof(T) within the record.
template <class T>
T read_le(RecordBytes record, std::size_t offset) {
  T value;
  std::memcpy(&value, record.data() + offset, sizeof value);  // the host is little-endian, as the core
  return value;
}

// The text of the field of `width` bytes at `offset`.
std::string field_text(RecordBytes record, std::size_t offset, std::size_t width);
// The text of a whole buffer, up to its first NUL.
std::string buffer_text(RecordBytes buffer);
// The text of a record's char field.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return buffer_text(RecordBytes(reinterpret_cast<const std::uint8_t*>(field), N));
}
// A C string from the core: none when the pointer is null or the string empty.
std::optional<std::string> c_string_text(const char* text);

}  // namespace skarvendel_host::core
