// The previous frame's structure, walked by the same steps as the current one (trace_ray.glsl) over its
// own bindings: include after trace_ray.glsl, with TRACE_RAY_PREVIOUS_BINDING naming the first of its
// three storage buffers (software path) or its acceleration structure (TRACE_RAY_HARDWARE):
//   bool trace_ray_previous(origin, direction, t_min, t_max, mask, out TraceHit hit)
//   bool trace_visible_previous(origin, direction, t_min, t_max, mask)
// The walk's own names are given a prefix while the walk is included a second time.

#ifndef TRACE_RAY_PREVIOUS_GLSL
#define TRACE_RAY_PREVIOUS_GLSL

#ifndef TRACE_RAY_PREVIOUS_BINDING
#error "TRACE_RAY_PREVIOUS_BINDING names the previous structure's first binding"
#endif

#define TraceHit PreviousTraceHit
#define TraceNode PreviousTraceNode
#define TraceBlock PreviousTraceBlock
#define TraceInstance PreviousTraceInstance
#define TraceNodes PreviousTraceNodes
#define TraceBlocks PreviousTraceBlocks
#define TraceInstances PreviousTraceInstances
#define trace_nodes previous_trace_nodes
#define trace_blocks previous_trace_blocks
#define trace_instances previous_trace_instances
#define trace_ray_tlas previous_trace_ray_tlas
#define trace_ray_inverse previous_trace_ray_inverse
#define trace_ray_boxes previous_trace_ray_boxes
#define trace_ray_block previous_trace_ray_block
#define trace_ray_walk previous_trace_ray_walk
#define trace_ray previous_trace_ray_nearest
#define trace_visible previous_trace_ray_visible
#undef TRACE_RAY_ORDER
#undef TRACE_RAY_PUSH
#undef TRACE_RAY_BINDING
#define TRACE_RAY_BINDING TRACE_RAY_PREVIOUS_BINDING
#include "embedded://gpu/shaders/trace_ray.glsl"
#undef TraceHit
#undef TraceNode
#undef TraceBlock
#undef TraceInstance
#undef TraceNodes
#undef TraceBlocks
#undef TraceInstances
#undef trace_nodes
#undef trace_blocks
#undef trace_instances
#undef trace_ray_tlas
#undef trace_ray_inverse
#undef trace_ray_boxes
#undef trace_ray_block
#undef trace_ray_walk
#undef trace_ray
#undef trace_visible

bool trace_ray_previous(vec3 origin, vec3 direction, float t_min, float t_max, uint mask, out TraceHit hit) {
  PreviousTraceHit h;
  bool found = previous_trace_ray_nearest(origin, direction, t_min, t_max, mask, h);
  hit = TraceHit(h.instance, h.custom, h.triangle, h.barycentrics, h.t);
  return found;
}

bool trace_visible_previous(vec3 origin, vec3 direction, float t_min, float t_max, uint mask) {
  return previous_trace_ray_visible(origin, direction, t_min, t_max, mask);
}

#endif
