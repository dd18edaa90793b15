#version 460
// The world cache's refresh of this frame's selected cells, one thread per active number (64 a group):
//   sample_di: each selected cell's direct light, resampled from one light tile, as its new estimate
//   sample_gi: one indirect ray per selected cell added to that estimate
//   blend_new_samples: each selected cell's radiance blended with its new estimate, with fewer samples
//   kept where its luminance has been changing; a reset frame takes the new estimate whole.
// A thread's cell is entry i of the active list; its random state starts at cell + frame_rng, and the
// cell is refreshed this frame when the first draw is below soft target / active count, the same
// choice in every refresh kernel.
#extension GL_GOOGLE_include_directive : require

#ifndef WORLD_CACHE_SIZE
#define WORLD_CACHE_SIZE 1048576u
#endif
#define WORLD_CACHE_BINDING 8
// The entry: 0 blend_new_samples, 1 sample_di, 2 sample_gi. The refresh entries trace the scene (group 0)
// and read the light tiles and the view of group 1.
#ifndef WORLD_CACHE_UPDATE_ENTRY
#define WORLD_CACHE_UPDATE_ENTRY 0
#endif
#if WORLD_CACHE_UPDATE_ENTRY != 0
#include "embedded://varnel/scene/scene_bind_group.glsl"
#include "bindings.glsl"
#include "view.glsl"
layout(std430, set = 1, binding = 1) readonly buffer LightTileSamples { LightSample light_tile_samples[]; };
layout(std430, set = 1, binding = 2) readonly buffer LightTileResolvedSamples {
  ResolvedLightSamplePacked light_tile_resolved_samples[];
};
#endif

layout(std140, set = 1, binding = 9) uniform Constants {
  float confidence_weight_cap;
  uint primary_di_samples;
  uint secondary_di_samples;
  uint max_bounces;
  float world_cache_max_temporal_samples;
  uint world_cache_direct_light_sample_count;
  float world_cache_max_gi_ray_distance;
  uint world_cache_cell_updates_soft_target;
  float world_cache_position_base_cell_size;
  float world_cache_position_lod_scale;
  uint frame_rng;
  uint reset;
}
constants;

float world_cache_base_cell_size() { return constants.world_cache_position_base_cell_size; }
float world_cache_lod_scale() { return constants.world_cache_position_lod_scale; }

#include "world_cache_query.glsl"

layout(local_size_x = 64) in;

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The cell of active number i when it is refreshed this frame.
bool world_cache_selected(uint i, out uint cell, out uint rng) {
  cell = 0u;
  rng = 0u;
  uint count = world_cache.active_cells_count;
  if (i >= count) return false;
  cell = world_cache.active_cell_indices[i];
  rng = cell + constants.frame_rng;
  return rand_f(rng) < float(constants.world_cache_cell_updates_soft_target) / float(count);
}

#if WORLD_CACHE_UPDATE_ENTRY == 1

// Direct light: resampled importance sampling over the workgroup's light tile, one shadow ray for the
// kept candidate.
void main() {
  uint i = gl_GlobalInvocationID.x;
  uint cell, rng;
  if (!world_cache_selected(i, cell, rng)) return;
  vec3 p = world_cache.geometry_data[cell].world_position, n = world_cache.geometry_data[cell].world_normal;
  uint tile_state = gl_WorkGroupID.x * 5782582u + gl_WorkGroupID.y;
  uint tile_start = rand_range_u(128u, tile_state) * 1024u;
  uint m = constants.world_cache_direct_light_sample_count;
  float weight_sum = 0.0, kept_target = 0.0;
  vec3 kept = vec3(0.0);
  vec4 kept_position = vec4(0.0);
  for (uint k = 0u; k < m; ++k) {
    ResolvedLightSample light = unpack_resolved_light_sample(
        light_tile_resolved_samples[tile_start + rand_range_u(1024u, rng)], view.exposure);
    LightContribution c = calculate_resolved_light_contribution(light, p, n);
    vec3 radiance = c.radiance * clamp(dot(c.wi, n), 0.0, 1.0);
    float target = luminance(radiance);
    float w = target * c.inverse_pdf / float(m);
    weight_sum += w;
    if (rand_f(rng) * weight_sum < w) {
      kept = radiance;
      kept_target = target;
      kept_position = light.world_position;
    }
  }
  vec3 estimate = vec3(0.0);
  if (any(notEqual(kept, vec3(0.0)))) {
    float weight = kept_target > 0.0 ? weight_sum / kept_target : 0.0;
    estimate = kept * weight * trace_visibility(p + n * RAY_T_MIN, kept_position);
  }
  world_cache.active_cells_new_radiance[i] = vec4(estimate, 0.0);
}

#elif WORLD_CACHE_UPDATE_ENTRY == 2

// Indirect light: one cosine-distributed ray; a hit adds its base colour times the cache at the hit
// (the query raises the hit cell's life to this cell's at most), a miss pi times the environment.
void main() {
  uint i = gl_GlobalInvocationID.x;
  uint cell, rng;
  if (!world_cache_selected(i, cell, rng)) return;
  vec3 p = world_cache.geometry_data[cell].world_position, n = world_cache.geometry_data[cell].world_normal;
  vec3 wi = sample_cosine_hemisphere(n, rng);
  TraceHit hit;
  vec3 added;
  if (trace_ray(p + n * RAY_T_MIN, wi, RAY_T_MIN, constants.world_cache_max_gi_ray_distance, RAY_NO_CULL, hit)) {
    ResolvedRayHitFull h = resolve_ray_hit_full(hit);
    uint life = atomicAdd(world_cache.life[cell], 0u);
    added = h.material.base_color *
            query_world_cache(h.world_position, h.geometric_world_normal, view.world_position.xyz, hit.t, life, rng);
  } else {
    // The environment map is not bound on packed devices: its light is black there.
    added = SCENE_PI * vec3(0.0);
  }
  world_cache.active_cells_new_radiance[i].rgb += added;
}

#else

void main() {
  uint i = gl_GlobalInvocationID.x;
  uint cell, rng;
  if (!world_cache_selected(i, cell, rng)) return;
  vec4 old_value = world_cache.radiance[cell];
  vec3 estimate = world_cache.active_cells_new_radiance[i].rgb;
  float delta = world_cache.luminance_deltas[cell];
  float max_samples = constants.world_cache_max_temporal_samples;
  float n = min(old_value.a + 1.0, max_samples);
  float alpha = abs(delta) / max(luminance(old_value.rgb), 0.001);
  float n_max = mix(max_samples, 1.0, pow(clamp(alpha, 0.0, 1.0), 1.0 / 8.0));
  float w = constants.reset != 0u ? 1.0 : 1.0 / min(n, n_max);
  vec3 blended = mix(old_value.rgb, estimate, w);
  float new_delta =
      constants.reset != 0u ? 0.0 : mix(delta, luminance(blended) - luminance(old_value.rgb), 1.0 / 8.0);
  world_cache.radiance[cell] = vec4(blended, n);
  world_cache.luminance_deltas[cell] = new_delta;
}

#endif
