/*
 * Checks font bytes and serves an open face to the shaper and the rasterizer. Font::try_from_bytes
 * and FontFace::open both go through open_ft; the first closes what it opened at once, the second
 * keeps it for the face's life. hb_font and metrics then answer from HarfBuzz and rasterize from
 * FreeType, with sizes rounded by to_26_6 on both sides. Neither library copies the bytes, so the
 * face holds a share of them until its destructor has closed both.
 */
#include "engine/text/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace engine::inline text {

namespace {

std::atomic<std::uint64_t> next_serial{1};

std::string ft_error_text(FT_Error e) {
  const char* s = FT_Error_String(e);
  return s ? s : "FreeType error " + std::to_string(e);
}

// Opens a face over bytes that outlive it.
std::expected<std::pair<FT_Library, FT_Face>, std::string> open_ft(const std::vector<std::uint8_t>& bytes) {
  FT_Library lib = nullptr;
  if (auto e = FT_Init_FreeType(&lib)) return std::unexpected("FreeType could not start: " + ft_error_text(e));
  FT_Face face = nullptr;
  if (auto e = FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)) {
    FT_Done_FreeType(lib);
    return std::unexpected("not a font FreeType can read (" + ft_error_text(e) + ")");
  }
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return std::unexpected("the font has no outlines");
  }
  return std::pair{lib, face};
}

}  // namespace

std::expected<Font, std::string> Font::try_from_bytes(std::vector<std::uint8_t> bytes) {
  // Fonts compare by this pointer, so two calls with equal bytes give fonts that are not equal.
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  auto ft = open_ft(*data);
  if (!ft) return std::unexpected(ft.error());
  FT_Done_Face(ft->second);
  FT_Done_FreeType(ft->first);
  return Font{std::move(data)};
}

std::expected<std::shared_ptr<FontFace>, std::string> FontFace::open(const Font& font) {
  if (!font.data) return std::unexpected("the font has no data");
  auto ft = open_ft(*font.data);
  if (!ft) return std::unexpected(ft.error());
  std::shared_ptr<FontFace> f(new FontFace());
  f->serial_ = next_serial.fetch_add(1);
  f->data_ = font.data;
  f->library_ = ft->first;
  f->face_ = ft->second;
  // The blob points into data_ and has no release callback, so data_ must outlive hb_face_.
  // hb_face_create takes its own reference, which is why the blob can be dropped right after it.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f->data_->data()),
                                   static_cast<unsigned>(f->data_->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  f->hb_face_ = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  return f;
}

FontFace::~FontFace() {
  for (auto& [size, font] : hb_fonts_) hb_font_destroy(font);
  if (hb_face_) hb_face_destroy(hb_face_);
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

// The face owns the returned font and destroys it in its destructor, so callers must not.
hb_font_t* FontFace::hb_font(float px) {
  const auto key = to_26_6(px);
  if (auto it = hb_fonts_.find(key); it != hb_fonts_.end()) return it->second;
  hb_font_t* font = hb_font_create(hb_face_);
  hb_font_set_scale(font, static_cast<int>(key), static_cast<int>(key));
  hb_fonts_.emplace(key, font);
  return font;
}

FontMetrics FontFace::metrics(float px) {
  hb_font_extents_t e{};
  hb_font_get_h_extents(hb_font(px), &e);
  return {e.ascender / 64.0f, e.descender / 64.0f, e.line_gap / 64.0f};
}

float FontFace::embolden_advance(float px, std::uint16_t weight) {
  // At 16 px, weight 700 adds 0.667 px and weight 550 half of that.
  if (weight <= 400) return 0;
  return px / 24.0f * static_cast<float>(weight - 400) / 300.0f;
}

GlyphBitmap FontFace::rasterize(std::uint32_t glyph, float px, std::uint16_t weight) {
  GlyphBitmap out;
  const auto size = to_26_6(px);
  // The FreeType face has one current size, remembered in ft_size_ only once setting it worked, so
  // a failed size is tried again on the next call.
  if (size != ft_size_) {
    // At 72 dpi a point is a pixel, so the size in 1/64 px can be passed as 1/64 points.
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(size), 72, 72)) return out;
    ft_size_ = size;
  }
  // Light hinting moves outlines only vertically, so the shaper's horizontal positions stay right.
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT)) return out;
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return out;
  if (const float extra = embolden_advance(px, weight); extra > 0) {
    const auto strength = static_cast<FT_Pos>(extra * 64.0f);
    FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    // Emboldening grows the outline on both sides; move it back so it starts where it did.
    FT_Outline_Translate(&slot->outline, strength / 2, 0);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT)) return out;
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0) return out;
  out.width = b.width;
  out.height = b.rows;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.coverage.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Rows are copied one by one because the pitch can be wider than the glyph, and coverage has
    // no padding. A negative pitch means rows stored bottom up: with 3 rows, y 0 reads the one
    // stored last.
    const unsigned char* row =
        b.pitch >= 0 ? b.buffer + std::size_t{y} * b.pitch : b.buffer + (std::size_t{out.height} - 1 - y) * -b.pitch;
    std::memcpy(out.coverage.data() + std::size_t{y} * out.width, row, out.width);
  }
  return out;
}

}  // namespace engine::inline text
