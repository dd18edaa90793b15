// The lighting shaders' random numbers and sample weights. The generator (rand_u, rand_f, rand_vec2f,
// rand_range_u), the frame function (orthonormalize), the heuristics (balance_heuristic,
// power_heuristic) and the light-sample records are the scene sampling library's, included here; this
// file adds:
//   uint pcg_hash(uint v)                    one PCG step of v, for folding words into a key
//   float visibility_ray_t_max(vec3 origin, vec4 p)  a point (w = 1) or a direction (w = 0); a ray
//       whose extent is below RAY_T_MIN counts as occluded (visibility_ray_too_short)

#ifndef VARNEL_REALTIME_RANDOM_GLSL
#define VARNEL_REALTIME_RANDOM_GLSL

#include "embedded://varnel/scene/sampling.glsl"

#ifndef VARNEL_RAY_T_MIN
#define VARNEL_RAY_T_MIN 0.001
#define VARNEL_RAY_T_MAX 100000.0
#endif

uint pcg_hash(uint v) {
  uint state = v * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

float visibility_ray_t_max(vec3 origin, vec4 p) {
  if (p.w == 0.0) return VARNEL_RAY_T_MAX;
  return length(p.xyz - origin) - VARNEL_RAY_T_MIN;
}

bool visibility_ray_too_short(float t_max) { return t_max < VARNEL_RAY_T_MIN; }

#endif
