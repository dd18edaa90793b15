// Ray tracing against the scene's two-level structure, the same on every device:
//   bool trace_ray(origin, direction, t_min, t_max, mask, out TraceHit hit): the nearest hit with t in
//     [t_min, t_max] (t along the unnormalised direction) among instances whose mask shares a bit with
//     `mask`: instance index, its custom value, the triangle's index in its mesh, barycentrics of
//     vertices 1 and 2, distance.
//   bool trace_visible(origin, direction, t_min, t_max, mask): whether nothing lies along the segment.
// With TRACE_RAY_HARDWARE the device's ray queries walk an acceleration structure at binding
// TRACE_RAY_BINDING; otherwise three read-only storage buffers at TRACE_RAY_BINDING, + 1 and + 2 hold
// the CPU-built hierarchy (gpu/bvh.hpp: nodes, triangles, instances) and this file walks it in the
// same steps as the CPU walk. TRACE_RAY_SET picks the descriptor set (0 by default).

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

#define TRACE_RAY_INNER 0xFFFFFFFFu
#define TRACE_RAY_STACK 64
#define TRACE_RAY_MISS 3.0e38

struct TraceNode {
  vec3 lo;
  uint a;
  vec3 hi;
  uint count;
};
struct TraceTriangle {
  vec3 v0;
  uint primitive;
  vec3 e1;
  uint pad0;
  vec3 e2;
  uint pad1;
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
layout(std430, set = TRACE_RAY_SET, binding = TRACE_RAY_BINDING + 1) readonly buffer TraceTriangles {
  TraceTriangle trace_triangles[];
};
layout(std430, set = TRACE_RAY_SET, binding = TRACE_RAY_BINDING + 2) readonly buffer TraceInstances {
  TraceInstance trace_instances[];
};

vec3 trace_ray_inverse(vec3 d) {
  vec3 c = mix(d, sign(d) * 1e-30 + vec3(equal(d, vec3(0.0))) * 1e-30, lessThan(abs(d), vec3(1e-30)));
  return 1.0 / c;
}

// Entry distance into the node's box, or TRACE_RAY_MISS.
float trace_ray_box(uint node, vec3 o, vec3 inv, float t_min, float t_max) {
  vec3 t1 = (trace_nodes[node].lo - o) * inv;
  vec3 t2 = (trace_nodes[node].hi - o) * inv;
  vec3 a = min(t1, t2), b = max(t1, t2);
  float near = max(t_min, max(a.x, max(a.y, a.z)));
  float far = min(t_max, min(b.x, min(b.y, b.z)) * 1.0000004);
  return near <= far ? near : TRACE_RAY_MISS;
}

// Walks one bottom-level hierarchy; shortens t_max and fills the triangle fields of `hit` on a hit.
bool trace_ray_blas(uint root, vec3 o, vec3 d, float t_min, inout float t_max, bool any, inout TraceHit hit) {
  vec3 inv = trace_ray_inverse(d);
  uint stack[TRACE_RAY_STACK];
  uint sp = 0u;
  uint node = root;
  bool found = false;
  for (;;) {
    TraceNode n = trace_nodes[node];
    bool descended = false;
    if (n.count == TRACE_RAY_INNER) {
      float tl = trace_ray_box(n.a, o, inv, t_min, t_max);
      float tr = trace_ray_box(n.a + 1u, o, inv, t_min, t_max);
      bool hl = tl != TRACE_RAY_MISS, hr = tr != TRACE_RAY_MISS;
      if (hl && hr) {
        bool left_first = tl <= tr;
        node = left_first ? n.a : n.a + 1u;
        stack[sp++] = left_first ? n.a + 1u : n.a;
        descended = true;
      } else if (hl || hr) {
        node = hl ? n.a : n.a + 1u;
        descended = true;
      }
    } else {
      for (uint i = 0u; i < n.count; ++i) {
        TraceTriangle tri = trace_triangles[n.a + i];
        vec3 p = cross(d, tri.e2);
        float det = dot(tri.e1, p);
        if (det == 0.0) continue;
        float inv_det = 1.0 / det;
        vec3 s = o - tri.v0;
        float u = dot(s, p) * inv_det;
        if (u < 0.0 || u > 1.0) continue;
        vec3 q = cross(s, tri.e1);
        float v = dot(d, q) * inv_det;
        if (v < 0.0 || u + v > 1.0) continue;
        float t = dot(tri.e2, q) * inv_det;
        if (t < t_min || t > t_max) continue;
        found = true;
        if (any) return true;
        t_max = t;
        hit.triangle = tri.primitive;
        hit.barycentrics = vec2(u, v);
        hit.t = t;
      }
    }
    if (descended) continue;
    bool next = false;
    while (sp > 0u) {
      node = stack[--sp];
      if (trace_ray_box(node, o, inv, t_min, t_max) != TRACE_RAY_MISS) {
        next = true;
        break;
      }
    }
    if (!next) return found;
  }
  return found;
}

bool trace_ray_walk(vec3 o, vec3 d, float t_min, float t_max, uint mask, bool any, out TraceHit hit) {
  hit = TraceHit(0u, 0u, 0u, vec2(0.0), 0.0);
  vec3 inv = trace_ray_inverse(d);
  if (trace_ray_box(0u, o, inv, t_min, t_max) == TRACE_RAY_MISS) return false;
  uint stack[TRACE_RAY_STACK];
  uint sp = 0u;
  uint node = 0u;
  bool found = false;
  for (;;) {
    TraceNode n = trace_nodes[node];
    bool descended = false;
    if (n.count == TRACE_RAY_INNER) {
      float tl = trace_ray_box(n.a, o, inv, t_min, t_max);
      float tr = trace_ray_box(n.a + 1u, o, inv, t_min, t_max);
      bool hl = tl != TRACE_RAY_MISS, hr = tr != TRACE_RAY_MISS;
      if (hl && hr) {
        bool left_first = tl <= tr;
        node = left_first ? n.a : n.a + 1u;
        stack[sp++] = left_first ? n.a + 1u : n.a;
        descended = true;
      } else if (hl || hr) {
        node = hl ? n.a : n.a + 1u;
        descended = true;
      }
    } else {
      for (uint i = 0u; i < n.count; ++i) {
        TraceInstance r = trace_instances[n.a + i];
        if ((r.mask & mask) == 0u) continue;
        vec3 oo = vec3(dot(r.world_to_object[0].xyz, o) + r.world_to_object[0].w,
                       dot(r.world_to_object[1].xyz, o) + r.world_to_object[1].w,
                       dot(r.world_to_object[2].xyz, o) + r.world_to_object[2].w);
        vec3 od = vec3(dot(r.world_to_object[0].xyz, d), dot(r.world_to_object[1].xyz, d),
                       dot(r.world_to_object[2].xyz, d));
        TraceHit h = hit;
        if (!trace_ray_blas(r.root, oo, od, t_min, t_max, any, h)) continue;
        h.instance = r.id;
        h.custom = r.custom;
        hit = h;
        found = true;
        if (any) return true;
      }
    }
    if (descended) continue;
    bool next = false;
    while (sp > 0u) {
      node = stack[--sp];
      if (trace_ray_box(node, o, inv, t_min, t_max) != TRACE_RAY_MISS) {
        next = true;
        break;
      }
    }
    if (!next) return found;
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
