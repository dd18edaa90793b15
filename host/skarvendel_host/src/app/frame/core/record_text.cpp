/*
 * Copies the core's texts into owned strings, decoding them through files::lossy_utf8, so the
 * results outlive the memory they came from.
 */
#include "app/frame/core/record_text.hpp"

#include <algorithm>
#include <string_view>

#include "files/utf8.hpp"

namespace skarvendel_host::core {

std::string buffer_text(std::span<const std::uint8_t> buffer) {
  // Without a NUL the search ends at the buffer's end, so nothing past it is read.
  const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
  return files::lossy_utf8(
      std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(end - buffer.begin())));
}

std::optional<std::string> c_string_text(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return files::lossy_utf8(text);
}

}  // namespace skarvendel_host::core
