// Ray tracing against the scene's two-level structure, the same on every device:
//   bool trace_ray(origin, direction, t_min, t_max, mask, out TraceHit hit): the nearest hit with t in
//     [t_min, t_max] (t along the unnormalised direction) among instances whose mask shares a bit with
//     `mask`: instance index, its custom value, the triangle's index in its mesh, barycentrics of
//     vertices 1 and 2, distance.
//   bool trace_visible(origin, direction, t_min, t_max, mask): whether nothing lies along the segment.
// With TRACE_RAY_HARDWARE the device's ray queries walk an acceleration structure at binding
// TRACE_RAY_BINDING; otherwise three read-only storage buffers at TRACE_RAY_BINDING, + 1 and + 2 hold
// the CPU-built hierarchy (gpu/bvh.hpp: eight-wide nodes, triangle blocks, instances) and this file walks
// it in the same steps as the CPU walk. TRACE_RAY_SET picks the descriptor set (0 by default).

#ifndef TRACE_RAY_SET
#define TRACE_RAY_SET 0
#endif
#ifndef TRACE_RAY_BINDING
#define TRACE_RAY_BINDING 0
#endif

struct TraceHit {
  uint instance;
  uint custom;
  uint triangle;
  vec2 barycentrics;
  float t;
};

#ifdef TRACE_RAY_HARDWARE

#extension GL_EXT_ray_query : require

layout(set = TRACE_RAY_SET, binding = TRACE_RAY_BINDING) uniform accelerationStructureEXT trace_ray_tlas;

bool trace_ray(vec3 origin, vec3 direction, float t_min, float t_max, uint mask, out TraceHit hit) {
  rayQueryEXT q;
  rayQueryInitializeEXT(q, trace_ray_tlas, gl_RayFlagsOpaqueEXT, mask & 0xFFu, origin, t_min, direction, t_max);
  while (rayQueryProceedEXT(q)) {
  }
  hit = TraceHit(0u, 0u, 0u, vec2(0.0), 0.0);
  if (rayQueryGetIntersectionTypeEXT(q, true) != gl_RayQueryCommittedIntersectionTriangleEXT) return false;
  hit.instance = uint(rayQueryGetIntersectionInstanceIdEXT(q, true));
  hit.custom = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(q, true));
  hit.triangle = uint(rayQueryGetIntersectionPrimitiveIndexEXT(q, true));
  hit.barycentrics = rayQueryGetIntersectionBarycentricsEXT(q, true);
  hit.t = rayQueryGetIntersectionTEXT(q, true);
  return true;
}

bool trace_visible(vec3 origin, vec3 direction, float t_min, float t_max, uint mask) {
  rayQueryEXT q;
  rayQueryInitializeEXT(q, trace_ray_tlas, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, mask & 0xFFu,
                        origin, t_min, direction, t_max);
  while (rayQueryProceedEXT(q)) {
  }
  return rayQueryGetIntersectionTypeEXT(q, true) == gl_RayQueryCommittedIntersectionNoneEXT;
}

#else

#define TRACE_RAY_EMPTY 0xFFFFFFFFu
#define TRACE_RAY_LEAF 0x80000000u
// Both levels' pending children: at most 64 each (gpu::bvh::kMaxStack).
#define TRACE_RAY_STACK 128
#define TRACE_RAY_MISS uintBitsToFloat(0x7F800000u)

// Eight child slots: their boxes as rows of two vec4 (component k of row[h] is slot 4 h + k) and their
// child words.
struct TraceNode {
  vec4 lo_x[2];
  vec4 hi_x[2];
  vec4 lo_y[2];
  vec4 hi_y[2];
  vec4 lo_z[2];
  vec4 hi_z[2];
  uvec4 child[2];
  uvec4 pad[2];
};
// Up to four triangles as rows (lane k is triangle k): v0, e1 = v1 - v0, e2 = v2 - v0.
struct TraceBlock {
  vec4 v0x;
  vec4 v0y;
  vec4 v0z;
  vec4 e1x;
  vec4 e1y;
  vec4 e1z;
  vec4 e2x;
  vec4 e2y;
  vec4 e2z;
  uvec4 primitive;
};
struct TraceInstance {
  vec4 world_to_object[3];
  vec4 object_to_world[3];
  uint root;
  uint id;
  uint custom;
  uint mask;
};

layout(std430, set = TRACE_RAY_SET, binding = TRACE_RAY_BINDING) readonly buffer TraceNodes {
  TraceNode trace_nodes[];
};
layout(std430, set = TRACE_RAY_SET, binding = TRACE_RAY_BINDING + 1) readonly buffer TraceBlocks {
  TraceBlock trace_blocks[];
};
layout(std430, set = TRACE_RAY_SET, binding = TRACE_RAY_BINDING + 2) readonly buffer TraceInstances {
  TraceInstance trace_instances[];
};

vec3 trace_ray_inverse(vec3 d) {
  vec3 c = mix(d, sign(d) * 1e-30 + vec3(equal(d, vec3(0.0))) * 1e-30, lessThan(abs(d), vec3(1e-30)));
  return 1.0 / c;
}

// Entry distances into four of node `node`'s boxes (slots 4 h to 4 h + 3, their child words `child`),
// read from the buffer only here, so that a half left out is not read; TRACE_RAY_MISS for the slots met
// nowhere in [t_min, t_max] (and the empty ones). The exit distance is widened by a few ulps so that
// rounding never drops a box the ray grazes.
vec4 trace_ray_boxes(uint node, int h, uvec4 child, vec3 o, vec3 inv, float t_min, float t_max) {
  vec4 ax = (trace_nodes[node].lo_x[h] - o.x) * inv.x, bx = (trace_nodes[node].hi_x[h] - o.x) * inv.x;
  vec4 ay = (trace_nodes[node].lo_y[h] - o.y) * inv.y, by = (trace_nodes[node].hi_y[h] - o.y) * inv.y;
  vec4 az = (trace_nodes[node].lo_z[h] - o.z) * inv.z, bz = (trace_nodes[node].hi_z[h] - o.z) * inv.z;
  vec4 near = max(vec4(t_min), max(min(ax, bx), max(min(ay, by), min(az, bz))));
  vec4 far = min(vec4(t_max), min(max(ax, bx), min(max(ay, by), max(az, bz))) * 1.0000004);
  uvec4 met = uvec4(lessThanEqual(near, far)) & uvec4(notEqual(child, uvec4(TRACE_RAY_EMPTY)));
  return mix(vec4(TRACE_RAY_MISS), near, bvec4(met));
}

// Möller-Trumbore over a block's four lanes: the lane of the nearest hit with t in [t_min, t_max] (its
// t, barycentrics and primitive), or -1.
int trace_ray_block(uint index, vec3 o, vec3 d, float t_min, float t_max, out float t, out vec2 uv, out uint primitive) {
  TraceBlock b = trace_blocks[index];
  vec4 px = d.y * b.e2z - d.z * b.e2y, py = d.z * b.e2x - d.x * b.e2z, pz = d.x * b.e2y - d.y * b.e2x;
  vec4 det = b.e1x * px + b.e1y * py + b.e1z * pz;
  vec4 inv_det = 1.0 / det;
  vec4 sx = o.x - b.v0x, sy = o.y - b.v0y, sz = o.z - b.v0z;
  vec4 u = (sx * px + sy * py + sz * pz) * inv_det;
  vec4 qx = sy * b.e1z - sz * b.e1y, qy = sz * b.e1x - sx * b.e1z, qz = sx * b.e1y - sy * b.e1x;
  vec4 v = (d.x * qx + d.y * qy + d.z * qz) * inv_det;
  vec4 tt = (b.e2x * qx + b.e2y * qy + b.e2z * qz) * inv_det;
  uvec4 valid = uvec4(notEqual(det, vec4(0.0))) & uvec4(greaterThanEqual(u, vec4(0.0))) &
                uvec4(lessThanEqual(u, vec4(1.0))) & uvec4(greaterThanEqual(v, vec4(0.0))) &
                uvec4(lessThanEqual(u + v, vec4(1.0))) & uvec4(greaterThanEqual(tt, vec4(t_min))) &
                uvec4(lessThanEqual(tt, vec4(t_max)));
  int best = -1;
  t = 0.0;
  for (int k = 0; k < 4; ++k) {
    if (valid[k] != 0u && (best < 0 || tt[k] < t)) {
      best = k;
      t = tt[k];
    }
  }
  uv = best < 0 ? vec2(0.0) : vec2(u[best], v[best]);
  primitive = best < 0 ? 0u : b.primitive[best];
  return best;
}

// Swaps neighbours i and j (j = i + 1) of a node's slots when j is strictly nearer.
#define TRACE_RAY_ORDER(i, j)   \
  if (t##j < t##i) {            \
    float swap_t = t##i;        \
    t##i = t##j;                \
    t##j = swap_t;              \
    uint swap_c = c##i;         \
    c##i = c##j;                \
    c##j = swap_c;              \
  }
// Puts sorted entry k on the stack if its slot was met.
#define TRACE_RAY_PUSH(k)        \
  if (t##k != TRACE_RAY_MISS) {  \
    stack_ref[sp] = c##k;        \
    stack_t[sp] = t##k;          \
    ++sp;                        \
  }

// One loop over both levels: a node's met children nearest first, the farther ones pending; at an
// instance leaf the ray goes into the instance's frame and its bottom level's entries stack above the
// top level's (from `base`), and when they are done it comes back. Pending entries are dropped once the
// ray, shortened by its hits, no longer reaches them.
bool trace_ray_walk(vec3 world_o, vec3 world_d, float t_min, float t_max, uint mask, bool any, out TraceHit hit) {
  hit = TraceHit(0u, 0u, 0u, vec2(0.0), 0.0);
  uint stack_ref[TRACE_RAY_STACK];
  float stack_t[TRACE_RAY_STACK];
  uint sp = 0u, base = 0u;
  bool in_blas = false, found = false;
  vec3 world_inv = trace_ray_inverse(world_d);
  vec3 o = world_o, d = world_d, inv = world_inv;
  uint id = 0u, custom = 0u;
  uint ref = 0u;
  for (;;) {
    bool next = false;
    if ((ref & TRACE_RAY_LEAF) == 0u) {
      // The met slots nearest first; equal entry distances keep their slot order, as neighbours swap
      // only when strictly out of order (odd-even transposition). A node with nothing in its last four
      // slots leaves them out.
      uvec4 first = trace_nodes[ref].child[0], last = trace_nodes[ref].child[1];
      vec4 ta = trace_ray_boxes(ref, 0, first, o, inv, t_min, t_max);
      bool wide = (last.x & last.y & last.z & last.w) != TRACE_RAY_EMPTY;  // the empty word is all ones
      vec4 tb = wide ? trace_ray_boxes(ref, 1, last, o, inv, t_min, t_max) : vec4(TRACE_RAY_MISS);
      uvec4 met_a = uvec4(notEqual(ta, vec4(TRACE_RAY_MISS))), met_b = uvec4(notEqual(tb, vec4(TRACE_RAY_MISS)));
      uint m = met_a.x + met_a.y + met_a.z + met_a.w + met_b.x + met_b.y + met_b.z + met_b.w;
      float t0 = ta.x, t1 = ta.y, t2 = ta.z, t3 = ta.w, t4 = tb.x, t5 = tb.y, t6 = tb.z, t7 = tb.w;
      uint c0 = first.x, c1 = first.y, c2 = first.z, c3 = first.w, c4 = last.x, c5 = last.y, c6 = last.z, c7 = last.w;
      if (m == 1u) {
        ref = met_a.x != 0u ? c0 : met_a.y != 0u ? c1 : met_a.z != 0u ? c2 : met_a.w != 0u ? c3 :
              met_b.x != 0u ? c4 : met_b.y != 0u ? c5 : met_b.z != 0u ? c6 : c7;
        next = true;
      } else if (m > 1u) {
        if (wide) {
          for (int round = 0; round < 4; ++round) {
            TRACE_RAY_ORDER(0, 1)
            TRACE_RAY_ORDER(2, 3)
            TRACE_RAY_ORDER(4, 5)
            TRACE_RAY_ORDER(6, 7)
            TRACE_RAY_ORDER(1, 2)
            TRACE_RAY_ORDER(3, 4)
            TRACE_RAY_ORDER(5, 6)
          }
          TRACE_RAY_PUSH(7)
          TRACE_RAY_PUSH(6)
          TRACE_RAY_PUSH(5)
          TRACE_RAY_PUSH(4)
        } else {
          for (int round = 0; round < 2; ++round) {
            TRACE_RAY_ORDER(0, 1)
            TRACE_RAY_ORDER(2, 3)
            TRACE_RAY_ORDER(1, 2)
          }
        }
        TRACE_RAY_PUSH(3)
        TRACE_RAY_PUSH(2)
        TRACE_RAY_PUSH(1)
        ref = c0;
        next = true;
      }
    } else if (!in_blas) {
      TraceInstance r = trace_instances[ref & ~TRACE_RAY_LEAF];
      if ((r.mask & mask) != 0u) {
        o = vec3(dot(r.world_to_object[0].xyz, world_o) + r.world_to_object[0].w,
                 dot(r.world_to_object[1].xyz, world_o) + r.world_to_object[1].w,
                 dot(r.world_to_object[2].xyz, world_o) + r.world_to_object[2].w);
        d = vec3(dot(r.world_to_object[0].xyz, world_d), dot(r.world_to_object[1].xyz, world_d),
                 dot(r.world_to_object[2].xyz, world_d));
        inv = trace_ray_inverse(d);
        id = r.id;
        custom = r.custom;
        base = sp;
        in_blas = true;
        ref = r.root;
        next = true;
      }
    } else {
      float t;
      vec2 uv;
      uint primitive;
      if (trace_ray_block(ref & ~TRACE_RAY_LEAF, o, d, t_min, t_max, t, uv, primitive) >= 0) {
        found = true;
        if (any) return true;
        t_max = t;
        hit = TraceHit(id, custom, primitive, uv, t);
      }
    }
    if (next) continue;
    for (;;) {
      if (in_blas && sp == base) {
        in_blas = false;
        o = world_o;
        d = world_d;
        inv = world_inv;
      }
      if (sp == 0u) return found;
      --sp;
      if (stack_t[sp] <= t_max) {
        ref = stack_ref[sp];
        break;
      }
    }
  }
  return found;
}

bool trace_ray(vec3 origin, vec3 direction, float t_min, float t_max, uint mask, out TraceHit hit) {
  return trace_ray_walk(origin, direction, t_min, t_max, mask, false, hit);
}

bool trace_visible(vec3 origin, vec3 direction, float t_min, float t_max, uint mask) {
  TraceHit hit;
  return !trace_ray_walk(origin, direction, t_min, t_max, mask, true, hit);
}

#endif
