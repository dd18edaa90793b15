#pragma once
// The light tiles: 128 tiles of 1024 light samples drawn once per frame, each stored as its reference
// (LightSample) and as a packed resolved sample. Entry i = tile * 1024 + index of both buffers describe
// the same sample. The pass is embedded://varnel/realtime/presample_light_tiles.comp (128 workgroups of
// 1024); presample_light_tile_entry is its CPU form, drawing from the same generator in the same order.

#include <cstdint>
#include <functional>
#include <span>

#include "varnel/realtime/mirrors.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/sampling.hpp"

namespace varnel::realtime {

inline constexpr std::uint32_t kLightTileCount = 128, kLightTileSize = 1024;

// The scene's light tables as the sampler reads them; `resolve_emitter` gives, for an emissive mesh's
// instance slot, a triangle and barycentrics, the point's world position, normal-mapped normal, emitted
// radiance and triangle area.
struct EmitterPoint {
  engine::Vec3 world_position, world_normal, emissive;
  float triangle_area = 0;
};
struct SceneLightTables {
  std::span<const scene::binder::LightSource> light_sources;
  std::span<const scene::binder::DirectionalLight> directional_lights;
  std::function<EmitterPoint(std::uint32_t instance, std::uint32_t triangle, engine::Vec3 barycentrics)>
      resolve_emitter;
};

struct RandomLightSample {
  scene::sampling::LightSample light_sample;
  scene::sampling::ResolvedLightSample resolved_light_sample;
};

struct LightTileEntry {
  scene::sampling::LightSample sample;
  mirror::ResolvedLightSamplePacked packed;
};

// A light chosen uniformly, an emitter's triangle uniformly, a seed; the inverse pdf times the light
// count. With no light source: NULL_LIGHT_ID and a point sample at the origin with zero radiance and
// inverse pdf 0 (all zeros once packed); nothing is drawn or read.
inline RandomLightSample generate_random_light_sample(const SceneLightTables& scene, std::uint32_t& state) {
  using namespace scene::sampling;
  const auto n = static_cast<std::uint32_t>(scene.light_sources.size());
  if (n == 0) return {{NULL_LIGHT_ID, 0}, {{0, 0, 0, 1}, {}, {}, 0}};
  const std::uint32_t l = rand_range_u(n, state);
  const auto& source = scene.light_sources[l];
  const bool directional = (source.kind & 1u) == scene::binder::LIGHT_SOURCE_KIND_DIRECTIONAL;
  const std::uint32_t t = directional ? 0u : rand_range_u(source.kind >> 1, state);
  const std::uint32_t seed = rand_u(state);
  RandomLightSample out{{(l << 16) | t, seed}, {}};
  if (directional) {
    out.resolved_light_sample = resolve_directional_light_sample(scene.directional_lights[source.id], seed);
  } else {
    const EmitterPoint p = scene.resolve_emitter(source.id, t, triangle_barycentrics(seed));
    out.resolved_light_sample = {{p.world_position.x, p.world_position.y, p.world_position.z, 1.0f},
                                 p.world_normal,
                                 p.emissive,
                                 static_cast<float>(source.kind >> 1) * p.triangle_area};
  }
  out.resolved_light_sample.inverse_pdf *= static_cast<float>(n);
  return out;
}

inline LightTileEntry presample_light_tile_entry(std::uint32_t tile, std::uint32_t index, std::uint32_t frame_rng,
                                                 float exposure, const SceneLightTables& scene) {
  std::uint32_t state = tile * 0x9E3779B9u + index + frame_rng;
  const auto drawn = generate_random_light_sample(scene, state);
  const auto& r = drawn.resolved_light_sample;
  mirror::ResolvedLightSample s;
  s.world_position = {r.world_position.x, r.world_position.y, r.world_position.z};
  s.w = r.world_position.w;
  s.world_normal = {r.world_normal.x, r.world_normal.y, r.world_normal.z};
  s.radiance = {r.radiance.x, r.radiance.y, r.radiance.z};
  s.inverse_pdf = r.inverse_pdf;
  return {drawn.light_sample, mirror::pack_resolved_light_sample(s, exposure)};
}

}  // namespace varnel::realtime
