// The world cache's cell identity: the cell size at a point, the quantised position and normal, the
// slot (PCG fold of seven words, low 20 bits) and the checksum (integer-hash fold, never 0):
//   float world_cache_cell_size(vec3 p, vec3 view_position, float base, float lod_scale, inout uint rng)
//   uvec3 quantize_position(vec3 p, float cell_size) / uvec3 quantize_normal(vec3 n)
//   uint world_cache_key(uvec3 qp, uvec3 qn, float cell_size)
//   uint world_cache_checksum(uvec3 qp, uvec3 qn, float cell_size)
// Needs WORLD_CACHE_SIZE (a power of two) and random.glsl.

#ifndef VARNEL_REALTIME_WORLD_CACHE_QUERY_GLSL
#define VARNEL_REALTIME_WORLD_CACHE_QUERY_GLSL

#include "random.glsl"

const uint WORLD_CACHE_CELL_LIFETIME = 10u;
const uint WORLD_CACHE_MAX_SEARCH_STEPS = 3u;
const uint WORLD_CACHE_EMPTY_CELL = 0u;

float world_cache_cell_size(vec3 p, vec3 view_position, float base_cell_size, float lod_scale, inout uint rng) {
  float d = distance(view_position, p) / lod_scale;
  float lod_f = log2(1.0 + d);
  float f = fract(lod_f);
  float lod = floor(lod_f);
  if (rand_f(rng) < f * f * f) lod += 1.0;
  return base_cell_size * exp2(lod);
}

uvec3 quantize_position(vec3 p, float cell_size) { return floatBitsToUint(floor(p / cell_size + 0.0001)); }

uvec3 quantize_normal(vec3 n) { return floatBitsToUint(floor(n + 0.0001)); }

uint world_cache_integer_hash(uint v) {
  uint m = (v << 13u) ^ v;
  return m * (m * m * 15731u + 789221u) + 1376312589u;
}

uint world_cache_key(uvec3 qp, uvec3 qn, float cell_size) {
  uint k = pcg_hash(qp.x);
  k = pcg_hash(k + qp.y);
  k = pcg_hash(k + qp.z);
  k = pcg_hash(k + qn.x);
  k = pcg_hash(k + qn.y);
  k = pcg_hash(k + qn.z);
  k = pcg_hash(k + floatBitsToUint(cell_size));
  return k & (WORLD_CACHE_SIZE - 1u);
}

uint world_cache_checksum(uvec3 qp, uvec3 qn, float cell_size) {
  uint k = world_cache_integer_hash(qp.x);
  k = world_cache_integer_hash(k + qp.y);
  k = world_cache_integer_hash(k + qp.z);
  k = world_cache_integer_hash(k + qn.x);
  k = world_cache_integer_hash(k + qn.y);
  k = world_cache_integer_hash(k + qn.z);
  k = world_cache_integer_hash(k + floatBitsToUint(cell_size));
  return k == WORLD_CACHE_EMPTY_CELL ? 1u : k;
}

#endif
