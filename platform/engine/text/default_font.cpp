// The engine's default font, compiled into the program from the system's font package (the path and
// the file's hash come from the build, so that a changed file is compiled again).

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "engine/text/font.hpp"

#ifndef SK_DEFAULT_FONT_PATH
#error "SK_DEFAULT_FONT_PATH names the font file to embed"
#endif

#ifndef SK_DEFAULT_FONT_SHA256
#error "SK_DEFAULT_FONT_SHA256 is the hash of the font file"
#endif
// The build passes the file's hash, so that compiler caches see a changed file.
[[maybe_unused]] static constexpr const char* kDefaultFontSha256 = SK_DEFAULT_FONT_SHA256;

asm(".section .rodata\n"
    ".balign 16\n"
    "sk_default_font_begin:\n"
    ".incbin \"" SK_DEFAULT_FONT_PATH
    "\"\n"
    "sk_default_font_end:\n"
    ".previous\n");

extern "C" const unsigned char sk_default_font_begin[];
extern "C" const unsigned char sk_default_font_end[];

namespace engine::inline text {

Font default_font() {
  static const Font font = [] {
    auto f = Font::try_from_bytes(std::vector<std::uint8_t>(sk_default_font_begin, sk_default_font_end));
    if (!f) throw std::runtime_error("the built-in font is unreadable: " + f.error());
    return *f;
  }();
  return font;
}

}  // namespace engine::inline text
