#version 460
// The world cache's ageing and compaction, one entry per pipeline by WORLD_CACHE_COMPACT_ENTRY:
//   0 decay_world_cache (1024 groups): a live cell loses one frame of life; at 0 it is emptied.
//   1 compact_world_cache_single_block (1024 groups): a[slot] = live slots before it in its block.
//   2 compact_world_cache_blocks (1 group): b[block] = live slots in the blocks before it.
//   3 compact_world_cache_write_active_cells (1024 groups): the live slots listed in slot order, their
//     count, and the refresh kernels' dispatch size ((count + 63) / 64, 1, 1) in group 2.
// Built with WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER: these dispatches run alone and read life as plain memory.
#extension GL_GOOGLE_include_directive : require

#ifndef WORLD_CACHE_SIZE
#define WORLD_CACHE_SIZE 1048576u
#endif
#ifndef WORLD_CACHE_COMPACT_ENTRY
#define WORLD_CACHE_COMPACT_ENTRY 0
#endif
#ifndef WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER
#define WORLD_CACHE_NON_ATOMIC_LIFE_BUFFER
#endif
#define WORLD_CACHE_BINDING 8
#include "world_cache_query.glsl"

layout(local_size_x = 1024) in;

layout(std430, set = 2, binding = 0) buffer WorldCacheActiveCellsDispatch { uint dispatch_size[3]; };

shared uint scan_a[1024];
shared uint scan_b[1024];

uint alive(uint slot) { return world_cache.life[slot] != 0u ? 1u : 0u; }

// Inclusive Hillis-Steele scan over the group, ten steps between the two shared arrays.
uint scan_group(uint value, uint t) {
  scan_a[t] = value;
  barrier();
  bool from_a = true;
  for (uint offset = 1u; offset < 1024u; offset <<= 1u) {
    if (from_a) {
      uint v = scan_a[t];
      if (t >= offset) v += scan_a[t - offset];
      scan_b[t] = v;
    } else {
      uint v = scan_b[t];
      if (t >= offset) v += scan_b[t - offset];
      scan_a[t] = v;
    }
    barrier();
    from_a = !from_a;
  }
  return from_a ? scan_a[t] : scan_b[t];
}

void main() {
  uint t = gl_LocalInvocationID.x;
  uint group = gl_WorkGroupID.x;
  uint slot = group * 1024u + t;
#if WORLD_CACHE_COMPACT_ENTRY == 0
  uint life = world_cache.life[slot];
  if (life > 0u) {
    life -= 1u;
    world_cache.life[slot] = life;
    if (life == 0u) {
      world_cache.checksums[slot] = WORLD_CACHE_EMPTY_CELL;
      world_cache.radiance[slot] = vec4(0.0);
      world_cache.luminance_deltas[slot] = 0.0;
    }
  }
#elif WORLD_CACHE_COMPACT_ENTRY == 1
  // The shifted input makes the inclusive scan exclusive.
  uint value = t == 0u ? 0u : alive(slot - 1u);
  world_cache.a[slot] = scan_group(value, t);
#elif WORLD_CACHE_COMPACT_ENTRY == 2
  uint value = 0u;
  if (t > 0u) {
    uint last = (t - 1u) * 1024u + 1023u;
    value = world_cache.a[last] + alive(last);
  }
  world_cache.b[t] = scan_group(value, t);
#else
  uint index = world_cache.a[slot] + world_cache.b[group];
  uint live = alive(slot);
  if (live != 0u) world_cache.active_cell_indices[index] = slot;
  if (slot == WORLD_CACHE_SIZE - 1u) {
    uint count = index + live;
    world_cache.active_cells_count = count;
    dispatch_size[0] = (count + 63u) / 64u;
    dispatch_size[1] = 1u;
    dispatch_size[2] = 1u;
  }
#endif
}
