#pragma once
// Fonts: the Font asset (the bytes of a TrueType or OpenType file, checked by FreeType when loaded)
// and FontFace, one open face of it: HarfBuzz shapes with it and FreeType rasterizes its glyphs.
//   auto face = FontFace::open(font);             // error text when FreeType cannot read the bytes
//   hb_font_t* hb = face->hb_font(16.0f);         // shaping at 16 px, positions in 1/64 px
//   auto bitmap = face->rasterize(glyph_id, 16.0f, 700);
// Weights above 400 embolden the outlines by size / 24 x (weight - 400) / 300 pixels (a twenty-fourth
// of the size at 700), and each advance grows by as much. Lighter weights draw as 400.
// A face is used from one thread at a time.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/asset/server.hpp"

struct hb_font_t;
struct hb_face_t;
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace engine::inline text {

struct Font {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  // A font of these bytes; the error says why FreeType cannot read them.
  static std::expected<Font, std::string> try_from_bytes(std::vector<std::uint8_t> bytes);
  friend bool operator==(const Font& a, const Font& b) { return a.data == b.data; }
};

struct FontLoader {
  using Asset = Font;
  struct Settings {};
  std::vector<std::string> extensions() const { return {"ttf", "otf"}; }
  std::expected<Font, std::string> load(std::span<const std::uint8_t> bytes, const Settings&, LoadContext&) const {
    return Font::try_from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
};

// The font the engine falls back to: DejaVu Sans, compiled into the program.
Font default_font();

struct GlyphBitmap {
  std::uint32_t width = 0, height = 0;
  std::int32_t left = 0, top = 0;      // from the pen position to the bitmap's top-left corner, y up
  std::vector<std::uint8_t> coverage;  // width x height, rows top to bottom
};

struct FontMetrics {
  float ascender = 0, descender = 0, line_gap = 0;  // pixels; descender below the baseline is negative
  float line_height() const { return ascender - descender + line_gap; }
};

class FontFace {
 public:
  static std::expected<std::shared_ptr<FontFace>, std::string> open(const Font& font);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // A number no other face of this process has, for caches keyed by face.
  std::uint64_t serial() const { return serial_; }
  const std::shared_ptr<const std::vector<std::uint8_t>>& data() const { return data_; }
  // The HarfBuzz font at a size in pixels (its scale is 64 units per pixel); kept by the face.
  hb_font_t* hb_font(float px);
  FontMetrics metrics(float px);
  // The extra advance that emboldening for a weight adds to each glyph, in pixels.
  static float embolden_advance(float px, std::uint16_t weight);
  // The glyph's coverage at a size and weight; an empty bitmap for blank glyphs and on failure.
  GlyphBitmap rasterize(std::uint32_t glyph, float px, std::uint16_t weight);

 private:
  FontFace() = default;
  std::uint64_t serial_ = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  hb_face_t* hb_face_ = nullptr;
  std::unordered_map<std::int64_t, hb_font_t*> hb_fonts_;  // by size in 1/64 px
  std::int64_t ft_size_ = -1;
};

// Sizes in 1/64 px, the unit of the shaper and the rasterizer.
inline std::int64_t to_26_6(float px) { return static_cast<std::int64_t>(px * 64.0f + 0.5f); }

}  // namespace engine::inline text
