/*
 * Turns raw numbers and masks into water records whose values are finite and in range. The basin
 * and river makers each fill a fresh record with a different shape alternative, and with_bed takes
 * a finished record by value, adds the bed and hands it back. Inputs that fail a check are
 * replaced by a default instead of being reported.
 */
#include "app/look/water/surface.hpp"

#include <algorithm>
#include <cmath>

namespace skarvendel_host::app::water {

namespace {

// clamp(x, lo, hi) for a finite x, else the fallback.
float clean(float x, float lo, float hi, float fallback) {
  // The finite test comes first because NaN would slip through min and max unpredictably. A depth
  // of 9 becomes 0.5, while a NaN depth becomes 0.08.
  return std::isfinite(x) ? std::min(hi, std::max(lo, x)) : fallback;
}

}  // namespace

WaterSurface WaterSurface::basin(float radius, float depth, float emissive_r, float emissive_g, float emissive_b) {
  WaterSurface s;
  s.shape = BasinShape{clean(radius, 0.02f, 1.5f, 0.02f), clean(depth, 0.005f, 0.5f, 0.08f)};
  s.emissive = engine::Color::linear_rgba(clean(emissive_r, 0.0f, 8.0f, 0.0f), clean(emissive_g, 0.0f, 8.0f, 0.0f),
                                          clean(emissive_b, 0.0f, 8.0f, 0.0f), 1.0f);
  s.deep_color = engine::Color::srgb(0.025f, 0.075f, 0.13f);
  s.roughness = 0.18f;
  return s;
}

WaterSurface WaterSurface::river(std::span<const std::uint8_t> first_mask, std::span<const std::uint8_t> second_mask,
                                 std::span<const float> heights, std::size_t side, float r, float g, float b,
                                 float roughness) {
  WaterSurface s;
  River river;
  const std::size_t cells = side * side;
  // The limit of 128 also rejects any side large enough to wrap the product above. On failure the
  // river keeps side 0 and empty lists.
  if (side >= 1 && side <= 128 && first_mask.size() == cells && second_mask.size() == cells &&
      heights.size() == cells) {
    river.side = side;
    river.mask.resize(cells);
    river.heights.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
      // Any nonzero byte counts as water, but the stored mask holds only 0 or 1.
      river.mask[i] = first_mask[i] != 0 && second_mask[i] != 0 ? 1 : 0;
      river.heights[i] = std::isfinite(heights[i]) ? heights[i] : 0.0f;
    }
  }
  s.shape = std::move(river);
  s.deep_color =
      engine::Color::srgb(clean(r, 0.0f, 1.0f, 0.0f), clean(g, 0.0f, 1.0f, 0.0f), clean(b, 0.0f, 1.0f, 0.0f));
  s.emissive = engine::Color::black();
  s.roughness = clean(roughness, 0.14f, 0.42f, 0.18f);
  return s;
}

WaterSurface WaterSurface::with_bed(WaterSurface surface, engine::Handle<engine::StandardMaterial> material,
                                    float bed_uv_scale) {
  const float scale = std::isfinite(bed_uv_scale) ? std::max(bed_uv_scale, 0.05f) : 3.75f;
  surface.bed.emplace(std::move(material), scale);
  return surface;
}

}  // namespace skarvendel_host::app::water
