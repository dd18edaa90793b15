#pragma once
// Text shaping and line breaking, on the CPU and independent of the app.
//   auto shaped = shape_text(face, "Hello, world", 16.0f, 400);
//   auto lines = break_lines(shaped, 120.0f);       // none: no wrapping
//   auto glyphs = arrange_line(shaped, lines[0]);   // glyphs left to right with their pen positions
// Text is UTF-8; every ill-formed sequence shows as U+FFFD. Each "\n" ends a paragraph ("\r\n" too).
// Paragraphs run left to right; runs of right-to-left scripts inside them are reversed for display,
// with numbers after a right-to-left letter kept left to right (the embedding levels of the Unicode
// bidirectional algorithm for a left-to-right paragraph, without explicit embeddings). Each run of
// one level and script is shaped by HarfBuzz at the size in pixels; combining marks stay in the
// cluster of their base. Lines break after white space, greedily, where the next word would pass the
// width (trailing white space does not count); a word wider than the line stays whole on a line of
// its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/font.hpp"

namespace engine::inline text {

std::u32string decode_utf8_lossy(std::string_view utf8);

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  float advance = 0, x_offset = 0, y_offset = 0;  // pixels, y up
};

// Glyphs of one cluster (a base character with its marks, or a ligature), in logical order of the
// paragraph; its glyphs are in display order.
struct ShapedCluster {
  std::uint32_t first_codepoint = 0;  // index into the paragraph's code points
  std::uint32_t glyph_begin = 0, glyph_count = 0;
  float advance = 0;
  std::uint8_t level = 0;  // bidirectional level: odd runs right to left
  bool whitespace = false;
};

struct ShapedParagraph {
  std::u32string text;
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedCluster> clusters;
};

struct ShapedText {
  float size = 0;
  FontMetrics metrics;
  std::vector<ShapedParagraph> paragraphs;
  std::size_t glyph_count() const;
};

ShapedText shape_text(FontFace& face, std::string_view utf8, float px, std::uint16_t weight = 400);

struct TextLine {
  std::uint32_t paragraph = 0;
  std::uint32_t cluster_begin = 0, cluster_end = 0;  // logical range of clusters
  float width = 0;                                   // without trailing white space
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

std::vector<TextLine> break_lines(const ShapedText& text, std::optional<float> max_width);

struct LineGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t codepoint = 0;  // first code point of its cluster, in its paragraph
  float x = 0;                  // pen position from the line's start, offset included
  float y_offset = 0;
};
// The glyphs of a line in display order.
std::vector<LineGlyph> arrange_line(const ShapedText& text, const TextLine& line);

}  // namespace engine::inline text
