// The records the lighting passes keep in their buffers, in std430 as the host allocates them
// (LightSample, 8 bytes, and NULL_LIGHT_ID are the scene sampling library's):
//   Reservoir (48 bytes): a sample point, its weight, radiance and confidence, the point's octahedral
//   normal and the light sample it came from (NULL_LIGHT_ID for a stored-radiance sample)
//   Reservoir empty_reservoir()   all zero except light_sample = (NULL_LIGHT_ID, 0)
//   VarnelLightingSettings        the 48-byte constants of binding 9
// The bind group that holds them is declared with the passes that bind it.

#ifndef VARNEL_REALTIME_BINDINGS_GLSL
#define VARNEL_REALTIME_BINDINGS_GLSL

#include "presample_light_tiles.glsl"
#include "random.glsl"

struct Reservoir {
  vec3 sample_point_world_position;
  float unbiased_contribution_weight;
  vec3 radiance;
  float confidence_weight;
  vec2 sample_point_world_normal;
  LightSample light_sample;
};

Reservoir empty_reservoir() {
  return Reservoir(vec3(0.0), 0.0, vec3(0.0), 0.0, vec2(0.0), LightSample(NULL_LIGHT_ID, 0u));
}

struct VarnelLightingSettings {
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
};

#endif
