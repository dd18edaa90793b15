// Feeds arbitrary bytes as text to the UTF-8 decoder, the shaper (the built-in font at a size taken
// from the first byte), line breaking and arrangement: no crash, every code point decoded valid, and
// every line within the text's clusters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/text/shaping.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<engine::FontFace> face = *engine::FontFace::open(engine::default_font());
  if (size == 0) return 0;
  const float px = 4.0f + static_cast<float>(data[0] % 64);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char32_t c : engine::decode_utf8_lossy(text))
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) __builtin_trap();
  const auto shaped = engine::shape_text(*face, text, px, data[0] & 0x80 ? 700 : 400);
  for (float width : {0.0f, 40.0f, 1e9f}) {
    for (const auto& line : engine::break_lines(shaped, width)) {
      if (line.paragraph >= shaped.paragraphs.size()) __builtin_trap();
      const auto& p = shaped.paragraphs[line.paragraph];
      if (line.cluster_begin > line.cluster_end || line.cluster_end > p.clusters.size()) __builtin_trap();
      std::size_t glyphs = 0;
      for (auto c = line.cluster_begin; c < line.cluster_end; ++c) glyphs += p.clusters[c].glyph_count;
      if (engine::arrange_line(shaped, line).size() != glyphs) __builtin_trap();
    }
  }
  return 0;
}
