// The world cache's cell identity: the cell size at a point, the quantised position and normal, the
// slot (PCG fold of seven words, low 20 bits) and the checksum (integer-hash fold, never 0):
//   float world_cache_cell_size(vec3 p, vec3 view_position, float base, float lod_scale, inout uint rng)
//   uvec3 quantize_position(vec3 p, float cell_size) / uvec3 quantize_normal(vec3 n)
//   uint world_cache_key(uvec3 qp, uvec3 qn, float cell_size)
//   uint world_cache_checksum(uvec3 qp, uvec3 qn, float cell_size)
// With WORLD_CACHE_BINDING defined (the set is WORLD_CACHE_SET, 1 by default) it declares the cache
// buffer `world_cache` and, unless WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER is defined, the look-up:
//   PreparedWorldCacheQuery prepare_world_cache_query(p, n, view_position, ray_t, inout rng)  4 draws
//   vec3 query_prepared_world_cache(PreparedWorldCacheQuery q, vec3 n, uint lifetime)
//   vec3 query_world_cache(p, n, view_position, ray_t, lifetime, inout rng)
// reading the cell-size settings from world_cache_base_cell_size() and world_cache_lod_scale(), which
// the including shader defines (from its constants). Under WORLD_CACHE_QUERY_ATOMIC_MAX_LIFETIME a query
// only raises a cell's life. Needs WORLD_CACHE_SIZE (a power of two).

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

struct WorldCacheGeometryData {
  vec3 world_position;
  uint padding_a;
  vec3 world_normal;
  uint padding_b;
};

struct PreparedWorldCacheQuery {
  vec3 world_position;
  float cell_size;
};

#ifdef WORLD_CACHE_BINDING
#ifndef WORLD_CACHE_SET
#define WORLD_CACHE_SET 1
#endif

layout(std430, set = WORLD_CACHE_SET, binding = WORLD_CACHE_BINDING) buffer WorldCache {
  uint checksums[WORLD_CACHE_SIZE];
  uint life[WORLD_CACHE_SIZE];
  vec4 radiance[WORLD_CACHE_SIZE];
  WorldCacheGeometryData geometry_data[WORLD_CACHE_SIZE];
  float luminance_deltas[WORLD_CACHE_SIZE];
  vec4 active_cells_new_radiance[WORLD_CACHE_SIZE];  // rgb used, 16-byte stride
  uint a[WORLD_CACHE_SIZE];
  uint b[1024];
  uint active_cell_indices[WORLD_CACHE_SIZE];
  uint active_cells_count;
}
world_cache;

#ifndef WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER

PreparedWorldCacheQuery prepare_world_cache_query(vec3 p, vec3 n, vec3 view_position, float ray_t, inout uint rng) {
  float base = world_cache_base_cell_size(), lod_scale = world_cache_lod_scale();
  float s = world_cache_cell_size(p, view_position, base, lod_scale, rng);
  mat3 frame = orthonormalize(n);
  vec2 uv = rand_vec2f(rng);
  vec3 moved = p + (2.0 * uv.x - 1.0) * s * 0.5 * frame[0] + (2.0 * uv.y - 1.0) * s * 0.5 * frame[1];
  return PreparedWorldCacheQuery(moved, world_cache_cell_size(moved, view_position, base, lod_scale, rng));
}

vec3 query_prepared_world_cache(PreparedWorldCacheQuery q, vec3 n, uint lifetime) {
  uvec3 qp = quantize_position(q.world_position, q.cell_size);
  uvec3 qn = quantize_normal(n);
  uint key = world_cache_key(qp, qn, q.cell_size);
  uint checksum = world_cache_checksum(qp, qn, q.cell_size);
  for (uint step = 0u; step < WORLD_CACHE_MAX_SEARCH_STEPS; ++step) {
    uint found = atomicCompSwap(world_cache.checksums[key], WORLD_CACHE_EMPTY_CELL, checksum);
    if (found == checksum || found == WORLD_CACHE_EMPTY_CELL) {
#ifdef WORLD_CACHE_QUERY_ATOMIC_MAX_LIFETIME
      atomicMax(world_cache.life[key], lifetime);
#else
      atomicExchange(world_cache.life[key], lifetime);
#endif
    }
    if (found == checksum) return world_cache.radiance[key].rgb;
    if (found == WORLD_CACHE_EMPTY_CELL) {
      // This query took the slot: the cell keeps the jittered point and the unquantised normal.
      world_cache.geometry_data[key].world_position = q.world_position;
      world_cache.geometry_data[key].world_normal = n;
      return vec3(0.0);
    }
    key = (key + 1u) & (WORLD_CACHE_SIZE - 1u);
  }
  return vec3(0.0);
}

vec3 query_world_cache(vec3 p, vec3 n, vec3 view_position, float ray_t, uint lifetime, inout uint rng) {
  return query_prepared_world_cache(prepare_world_cache_query(p, n, view_position, ray_t, rng), n, lifetime);
}

#endif
#endif

#endif
