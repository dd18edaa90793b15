/*
 * Converts the water's frame statistics into JSON without changing or recounting them. The
 * water_report call builds the chunk lists through water_chunk_report, and floats pass through
 * number, directly or by way of point, so a non-finite one becomes null. Totals are copied as
 * given, so whoever fills the statistics must keep them in step with the chunk lists.
 */
#include "app/look/water/scene_report.hpp"

#include <cmath>

namespace skarvendel_host::app::water {

namespace {

nlohmann::json number(float value) {
  if (!std::isfinite(value)) return nullptr;
  // Widening is exact and shows the float's true value: 0.1f is written as 0.10000000149011612.
  return static_cast<double>(value);
}

nlohmann::json point(engine::Vec3 p) { return nlohmann::json::array({number(p.x), number(p.y), number(p.z)}); }

}  // namespace

nlohmann::json water_chunk_report(const WaterChunkReport& chunk) {
  return {{"bounds_max_world", point(chunk.bounds_max_world)},
          {"bounds_min_world", point(chunk.bounds_min_world)},
          {"sample_world", point(chunk.sample_world)},
          {"triangles", chunk.triangles},
          {"visible", chunk.visible}};
}

nlohmann::json water_report(const WaterSceneStats& stats) {
  // Started as arrays because a default json value is null; without chunks the report then has []
  // here.
  nlohmann::json rivers = nlohmann::json::array(), basins = nlohmann::json::array();
  for (const WaterChunkReport& c : stats.river_chunks) rivers.push_back(water_chunk_report(c));
  for (const WaterChunkReport& c : stats.basin_chunks) basins.push_back(water_chunk_report(c));
  nlohmann::json bounds = nullptr;
  if (stats.river_world_bounds)
    bounds = {{"max", point(stats.river_world_bounds->second)}, {"min", point(stats.river_world_bounds->first)}};
  // The braces become an object because each entry is a pair that begins with a string; one entry
  // of another shape would turn the whole into an array.
  return {{"schema", 1},
          {"enabled", stats.enabled},
          {"animation_enabled", stats.animation_enabled},
          {"foam_enabled", stats.foam_enabled},
          {"clock_seconds", number(stats.clock_seconds)},
          {"previous_clock_seconds", number(stats.previous_clock_seconds)},
          {"clock_authority", "native_tick_20hz_with_render_interpolation"},
          {"river_surfaces", stats.river_surfaces},
          {"basin_surfaces", stats.basin_surfaces},
          {"visible_chunks", stats.visible_chunks},
          {"visible_triangles", stats.visible_triangles},
          {"rt_proxy_instances", stats.rt_proxy_instances},
          {"rt_proxy_triangles", stats.rt_proxy_triangles},
          {"max_wave_height_tiles", number(stats.max_wave_height_tiles)},
          {"secondary_representation", "static_opaque_footprint_below_wave_trough"},
          {"count_scope", "selected_cpu_candidates_not_gpu_visibility_or_draws"},
          {"river_world_bounds", bounds},
          {"river_chunks", rivers},
          {"basin_chunks", basins}};
}

}  // namespace skarvendel_host::app::water
