#version 460
// The world cache's ageing and compaction, one entry per pipeline by WORLD_CACHE_COMPACT_ENTRY:
//   0 decay_world_cache (1024 groups): a live cell loses one frame of life; at 0 it is emptied. Each run
//     of a block's slots keeps its count of cells still live in `a` at its first slot.
//   1 compact_world_cache_single_block (1024 groups): the runs' counts become the live slots of the
//     block before each run, and the block's live count goes to `a` at its last slot.
//   2 compact_world_cache_blocks (1 group): b[block] = live slots in the blocks before it.
//   3 compact_world_cache_write_active_cells (1024 groups): the live slots listed in slot order, their
//     count, and the refresh kernels' dispatch size ((count + 63) / 64, 1, 1) in group 2.
// A block is 1024 slots, taken by 16 threads, each a run of 64 consecutive slots (entries 0, 1 and 3);
// only the runs' first slots and the blocks' last slots of `a` are written. Entry 2 takes the 1024
// blocks with one thread each.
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

#if WORLD_CACHE_COMPACT_ENTRY == 2
#define GROUP_SIZE 1024u
#else
#define GROUP_SIZE 16u
#endif
layout(local_size_x = GROUP_SIZE) in;
const uint SLOTS_PER_THREAD = 1024u / GROUP_SIZE;

layout(std430, set = 2, binding = 0) buffer WorldCacheActiveCellsDispatch { uint dispatch_size[3]; };

shared uint scan_a[GROUP_SIZE];
shared uint scan_b[GROUP_SIZE];

uint alive(uint slot) { return world_cache.life[slot] != 0u ? 1u : 0u; }

// Inclusive Hillis-Steele scan over the group, between the two shared arrays.
uint scan_group(uint value, uint t) {
  scan_a[t] = value;
  barrier();
  bool from_a = true;
  for (uint offset = 1u; offset < GROUP_SIZE; offset <<= 1u) {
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
#if WORLD_CACHE_COMPACT_ENTRY == 0
  uint first = group * 1024u + t * SLOTS_PER_THREAD;
  uint live = 0u;
  for (uint k = 0u; k < SLOTS_PER_THREAD; ++k) {
    uint slot = first + k;
    uint life = world_cache.life[slot];
    if (life > 0u) {
      life -= 1u;
      world_cache.life[slot] = life;
      if (life == 0u) {
        world_cache.checksums[slot] = WORLD_CACHE_EMPTY_CELL;
        world_cache.radiance[slot] = vec4(0.0);
        world_cache.luminance_deltas[slot] = 0.0;
      } else {
        live += 1u;
      }
    }
  }
  world_cache.a[first] = live;
#elif WORLD_CACHE_COMPACT_ENTRY == 1
  uint first = group * 1024u + t * SLOTS_PER_THREAD;
  uint live = world_cache.a[first];
  uint before = scan_group(live, t) - live;
  world_cache.a[first] = before;
  if (t == GROUP_SIZE - 1u) world_cache.a[group * 1024u + 1023u] = before + live;
#elif WORLD_CACHE_COMPACT_ENTRY == 2
  uint value = 0u;
  if (t > 0u) value = world_cache.a[(t - 1u) * 1024u + 1023u];
  world_cache.b[t] = scan_group(value, t);
#else
  uint first = group * 1024u + t * SLOTS_PER_THREAD;
  uint before = world_cache.a[first];
  // The next run's count before it (the block's count after the last run) ends this run's numbers, so
  // that a run without live cells reads none of its slots and a run stops at its last live one.
  uint end = world_cache.a[t == GROUP_SIZE - 1u ? group * 1024u + 1023u : first + SLOTS_PER_THREAD];
  uint index = world_cache.b[group] + before;
  uint last = index + (end - before);
  for (uint k = 0u; k < SLOTS_PER_THREAD && index < last; ++k) {
    uint slot = first + k;
    if (alive(slot) != 0u) world_cache.active_cell_indices[index++] = slot;
  }
  if (first + SLOTS_PER_THREAD == WORLD_CACHE_SIZE) {
    world_cache.active_cells_count = index;
    dispatch_size[0] = (index + 63u) / 64u;
    dispatch_size[1] = 1u;
    dispatch_size[2] = 1u;
  }
#endif
}
