#include "engine/text/atlas.hpp"

#include <algorithm>

namespace engine::inline text {

namespace {
constexpr std::uint32_t kGap = 1;  // empty pixels between glyphs, so that filtering never reads a neighbour
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> GlyphAtlas::place(std::uint32_t w, std::uint32_t h,
                                                                         Assets<Image>& images) {
  const std::uint32_t cw = w + kGap, ch = h + kGap;
  if (cw > kPageSize || ch > kPageSize) return std::nullopt;
  auto on_page = [&](std::uint32_t pi) -> std::optional<std::uint32_t> {
    Page& p = pages_[pi];
    // The lowest shelf it fits on without wasting more than a third of the shelf's height.
    for (std::uint32_t s = 0; s < p.shelves.size(); ++s) {
      Shelf& sh = p.shelves[s];
      if (sh.height >= ch && ch * 3 >= sh.height * 2 && sh.x + cw <= kPageSize) return s;
    }
    if (p.next_y + ch > kPageSize) return std::nullopt;
    p.shelves.push_back({p.next_y, ch, 0});
    p.next_y += ch;
    return static_cast<std::uint32_t>(p.shelves.size() - 1);
  };
  for (std::uint32_t pi = 0; pi < pages_.size(); ++pi)
    if (auto s = on_page(pi)) return std::pair{pi, *s};
  // White, with the coverage in alpha, so that the quad's tint gives the text's colour.
  Image img = Image::new_fill(1, 1, Rgba8{255, 255, 255, 0}, TextureFormat::Rgba8Unorm);
  img.size = {kPageSize, kPageSize, 1};
  img.data->assign(std::size_t{kPageSize} * kPageSize * 4, 255);
  for (std::size_t i = 3; i < img.data->size(); i += 4) (*img.data)[i] = 0;
  img.sampler = ImageSampler::nearest();
  pages_.push_back({images.add(std::move(img)), {}, 0, {}});
  if (auto s = on_page(static_cast<std::uint32_t>(pages_.size() - 1)))
    return std::pair{static_cast<std::uint32_t>(pages_.size() - 1), *s};
  return std::nullopt;
}

const AtlasGlyph* GlyphAtlas::glyph(FontFace& face, std::uint32_t glyph, float px, std::uint16_t weight,
                                    Assets<Image>& images) {
  const Key key{face.serial(), to_26_6(px), weight, glyph};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
  // Glyphs of a size beyond a page would not fit; they are not rasterized at all.
  if (!(px <= kPageSize)) return nullptr;
  GlyphBitmap bm = face.rasterize(glyph, px, weight);
  AtlasGlyph g;
  g.left = bm.left;
  g.top = bm.top;
  if (bm.width && bm.height) {
    auto spot = place(bm.width, bm.height, images);
    if (!spot) return nullptr;
    auto [pi, si] = *spot;
    Shelf& sh = pages_[pi].shelves[si];
    g.page = pi;
    g.rect = {{sh.x, sh.y}, {sh.x + bm.width, sh.y + bm.height}};
    sh.x += bm.width + kGap;
    pages_[pi].pending.push_back({si, g.rect, std::move(bm.coverage)});
  }
  return &glyphs_.emplace(key, g).first->second;
}

void GlyphAtlas::flush(Assets<Image>& images) {
  for (auto& p : pages_) {
    if (p.pending.empty()) continue;
    Image* img = images.get_mut(p.image);
    if (!img) {
      p.pending.clear();
      continue;
    }
    // One rectangle per shelf around its new glyphs: they lie side by side at the shelf's top, right
    // of everything written before.
    std::unordered_map<std::uint32_t, URect> spans;
    for (auto& g : p.pending) {
      auto [it, fresh] = spans.try_emplace(g.shelf, g.rect);
      it->second.min.x = std::min(it->second.min.x, g.rect.min.x);
      it->second.max.x = std::max(it->second.max.x, g.rect.max.x);
      it->second.max.y = std::max(it->second.max.y, g.rect.max.y);
    }
    std::vector<std::pair<std::uint32_t, URect>> ordered(spans.begin(), spans.end());
    std::sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [si, span] : ordered) {
      std::vector<std::uint8_t> rgba(std::size_t{span.width()} * span.height() * 4, 255);
      for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
      for (auto& g : p.pending) {
        if (g.shelf != si) continue;
        for (std::uint32_t y = 0; y < g.rect.height(); ++y)
          for (std::uint32_t x = 0; x < g.rect.width(); ++x)
            rgba[((std::size_t{g.rect.min.y - span.min.y} + y) * span.width() + (g.rect.min.x - span.min.x) + x) * 4 +
                 3] = g.coverage[std::size_t{y} * g.rect.width() + x];
      }
      img->write_region(span, rgba);
    }
    p.pending.clear();
  }
}

}  // namespace engine::inline text
