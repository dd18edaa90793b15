#version 460
// The world cache's refresh of this frame's selected cells, one thread per active number (64 a group):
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
