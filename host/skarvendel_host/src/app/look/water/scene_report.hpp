#pragma once
// What the water did this frame, as the capture sidecar reports it under "water".
//   WaterSceneStats     rebuilt by the per-frame water update: the chunks of the surfaces found, the counts,
//                       the selection and the clock (the proxy counts belong to the proxy sync)
//   water_report        the JSON object of the sidecar: keys in ascending byte order, floats widened to
//                       double, a non-finite value written as null, "river_world_bounds" null without a
//                       river chunk
//   water_chunk_report  one chunk's object: its world box, sample point, visibility and triangles
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::water {

struct WaterChunkReport {
  std::size_t triangles = 0;
  engine::Vec3 bounds_min_world, bounds_max_world, sample_world;
  bool visible = false;
};

struct WaterSceneStats {
  std::vector<WaterChunkReport> river_chunks, basin_chunks;
  std::size_t surfaces = 0, river_surfaces = 0, basin_surfaces = 0;
  std::size_t visible_chunks = 0, visible_triangles = 0;
  std::size_t rt_proxy_instances = 0, rt_proxy_triangles = 0;
  std::optional<std::pair<engine::Vec3, engine::Vec3>> river_world_bounds;  // min, max
  float max_wave_height_tiles = 0;
  float clock_seconds = 0, previous_clock_seconds = 0;
  bool enabled = false, animation_enabled = false, foam_enabled = false;
};

nlohmann::json water_chunk_report(const WaterChunkReport& chunk);
nlohmann::json water_report(const WaterSceneStats& stats);

}  // namespace skarvendel_host::app::water
