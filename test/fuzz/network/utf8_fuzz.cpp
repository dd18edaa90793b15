// Feeds arbitrary bytes to the UTF-8 decoder: every step moves forward, every answer is a Unicode scalar
// value, and text that the validity check accepts decodes without a replacement.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const bool valid = IsValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t position = 0;
  for (;;) {
    const std::size_t before = position;
    const uint32_t point = DecodeUtf8CodePoint(data, size, position);
    if (point == Utf8EndOfData) {
      if (position != size) __builtin_trap();
      break;
    }
    if (position <= before || position > size || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      __builtin_trap();
    if (valid && point == Utf8Replacement &&
        !(size - before >= 3 && data[before] == 0xEF && data[before + 1] == 0xBF && data[before + 2] == 0xBD))
      __builtin_trap();
  }
  return 0;
}
