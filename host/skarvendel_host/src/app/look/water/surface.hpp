#pragma once
// The water request: an entity carrying a `WaterSurface` is where water is drawn; the water build turns
// each new one into chunked meshes. The three makers clean every input (non-finite values fall back to
// defaults, out-of-range ones are clamped, a river grid whose sizes disagree builds no water), so the
// build never checks the record again.
//   WaterSurface::basin     a round bowl (the town well's basins): radius 0.02-1.5, depth 0.005-0.5,
//                           emissive 0-8 per channel, the fixed deep basin colour, roughness 0.18
//   WaterSurface::river     a side x side grid (1-128) of cells, water where both masks say so, finite bed
//                           heights, the sRGB colour clamped to 0-1 and made linear, roughness 0.14-0.42
//   WaterSurface::with_bed  the bed material seen through shallow water, repeated bed_uv_scale (>= 0.05)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/pbr/material.hpp"
#include "engine/render/color.hpp"

namespace skarvendel_host::app::water {

struct River {
  std::vector<std::uint8_t> mask;  // 1 water, 0 land, row by row
  std::vector<float> heights;      // the bed height of each cell
  std::size_t side = 0;            // cells per grid side; 0 builds nothing
};

struct BasinShape {
  float radius = 0.02f;
  float depth = 0.08f;
};

using WaterShape = std::variant<River, BasinShape>;

struct WaterSurface {
  WaterShape shape;
  std::optional<std::pair<engine::Handle<engine::StandardMaterial>, float>> bed;  // material, bed_uv_scale
  engine::Color deep_color;                                                       // linear
  engine::Color emissive = engine::Color::black();                                // linear, alpha 1
  float roughness = 0.18f;

  static WaterSurface basin(float radius, float depth, float emissive_r, float emissive_g, float emissive_b);
  static WaterSurface river(std::span<const std::uint8_t> first_mask, std::span<const std::uint8_t> second_mask,
                            std::span<const float> heights, std::size_t side, float r, float g, float b,
                            float roughness);
  static WaterSurface with_bed(WaterSurface surface, engine::Handle<engine::StandardMaterial> material,
                               float bed_uv_scale);

  bool is_basin() const { return std::holds_alternative<BasinShape>(shape); }
};

}  // namespace skarvendel_host::app::water
