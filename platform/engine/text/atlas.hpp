#pragma once
// The glyph atlas: glyph coverage packed into pages of 1024 x 1024 RGBA images (white, coverage in
// alpha) on shelves, one glyph per size, weight and face, kept for the atlas's life.
//   const AtlasGlyph* g = atlas.glyph(face, glyph_id, 16.0f, 400, images);
//   atlas.flush(images);   // once a frame: uploads what is new
// A glyph is rasterized the first time it is asked for; flush() writes the glyphs that are new since
// the last flush into their page with write_region, one rectangle per shelf they went on, so that the
// render layer uploads only them. A glyph too large for a page (and every glyph of a size above 1024
// pixels) is not kept and not drawn.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/text/font.hpp"

namespace engine::inline text {

struct AtlasGlyph {
  std::uint32_t page = 0;
  URect rect;                      // in the page's pixels; empty for blank glyphs
  std::int32_t left = 0, top = 0;  // bitmap offset from the pen position, y up
};

class GlyphAtlas {
 public:
  static constexpr std::uint32_t kPageSize = 1024;

  const AtlasGlyph* glyph(FontFace& face, std::uint32_t glyph, float px, std::uint16_t weight, Assets<Image>& images);
  void flush(Assets<Image>& images);
  const Handle<Image>& page(std::uint32_t i) const { return pages_[i].image; }
  std::size_t page_count() const { return pages_.size(); }
  std::size_t glyph_count() const { return glyphs_.size(); }

 private:
  struct Key {
    std::uint64_t face;
    std::int64_t size;
    std::uint16_t weight;
    std::uint32_t glyph;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = k.face * 0x9E3779B97F4A7C15ull;
      h ^= static_cast<std::size_t>(k.size) + 0x9E3779B9u + (h << 6) + (h >> 2);
      h ^= (std::size_t{k.weight} << 32 | k.glyph) + 0x9E3779B9u + (h << 6) + (h >> 2);
      return h;
    }
  };
  struct Shelf {
    std::uint32_t y = 0, height = 0, x = 0;
  };
  struct Pending {
    std::uint32_t shelf;
    URect rect;
    std::vector<std::uint8_t> coverage;
  };
  struct Page {
    Handle<Image> image;
    std::vector<Shelf> shelves;
    std::uint32_t next_y = 0;
    std::vector<Pending> pending;
  };
  std::optional<std::pair<std::uint32_t, std::uint32_t>> place(std::uint32_t w, std::uint32_t h, Assets<Image>& images);

  std::vector<Page> pages_;
  std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
};

}  // namespace engine::inline text
