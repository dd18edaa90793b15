#version 460
// Traces a batch of rays through the trace_ray include: one invocation per ray of `rays`, each
// writing one result. Push constants: the ray count, the instance mask and the mode (0 nearest hit,
// 1 visibility only). Set 0: the structure at bindings 0 to 2, rays at 3, results at 4.
#extension GL_GOOGLE_include_directive : require

#include "trace_ray.glsl"

layout(local_size_x = 64) in;

struct TraceRayIn {
  vec4 origin_t_min;
  vec4 direction_t_max;
};
// hit: 1 when something was hit (nearest mode) or the segment is blocked (visibility mode).
struct TraceRayOut {
  uint hit;
  uint instance;
  uint custom;
  uint triangle;
  vec2 barycentrics;
  float t;
  uint pad;
};

layout(std430, set = 0, binding = 3) readonly buffer Rays {
  TraceRayIn rays[];
};
layout(std430, set = 0, binding = 4) writeonly buffer Results {
  TraceRayOut results[];
};

layout(push_constant) uniform Params {
  uint count;
  uint mask;
  uint mode;
} params;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= params.count) return;
  TraceRayIn r = rays[i];
  TraceRayOut o = TraceRayOut(0u, 0u, 0u, 0u, vec2(0.0), 0.0, 0u);
  if (params.mode == 1u) {
    o.hit = trace_visible(r.origin_t_min.xyz, r.direction_t_max.xyz, r.origin_t_min.w, r.direction_t_max.w, params.mask)
                ? 0u
                : 1u;
  } else {
    TraceHit h;
    if (trace_ray(r.origin_t_min.xyz, r.direction_t_max.xyz, r.origin_t_min.w, r.direction_t_max.w, params.mask, h)) {
      o = TraceRayOut(1u, h.instance, h.custom, h.triangle, h.barycentrics, h.t, 0u);
    }
  }
  results[i] = o;
}
