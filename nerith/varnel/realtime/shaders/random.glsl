// The lighting shaders' random numbers and sample weights:
//   uint rand_u(inout uint state)            the PCG hash step: state advanced, one 32-bit value
//   float rand_f(inout uint state)           value x 2^-32 (bit pattern 0x2F800004): [0, 1 + 2^-21]
//   vec2 rand_vec2f(inout uint state)        x, then y
//   uint rand_range_u(uint n, inout uint state)   value mod n (n > 0)
//   float balance_heuristic(float f, float g)     0 when f = 0; 0.5 where the weight is NaN
//   float visibility_ray_t_max(vec3 origin, vec4 p)  a point (w = 1) or a direction (w = 0); a ray
//       whose extent is below RAY_T_MIN counts as occluded (visibility_ray_too_short)

#ifndef VARNEL_REALTIME_RANDOM_GLSL
#define VARNEL_REALTIME_RANDOM_GLSL

#ifndef VARNEL_RAY_T_MIN
#define VARNEL_RAY_T_MIN 0.001
#define VARNEL_RAY_T_MAX 100000.0
#endif

uint pcg_hash(uint v) {
  uint state = v * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

uint rand_u(inout uint state) {
  state = state * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

float rand_f(inout uint state) { return float(rand_u(state)) * uintBitsToFloat(0x2F800004u); }

vec2 rand_vec2f(inout uint state) {
  float x = rand_f(state);
  return vec2(x, rand_f(state));
}

uint rand_range_u(uint n, inout uint state) { return rand_u(state) % n; }

float balance_heuristic(float f, float g) {
  if (f == 0.0) return 0.0;
  float w = 1.0 / (1.0 + g / f);
  return isnan(w) ? 0.5 : w;
}

float power_heuristic(float f, float g) { return balance_heuristic(f * f, g * g); }

float visibility_ray_t_max(vec3 origin, vec4 p) {
  if (p.w == 0.0) return VARNEL_RAY_T_MAX;
  return length(p.xyz - origin) - VARNEL_RAY_T_MIN;
}

bool visibility_ray_too_short(float t_max) { return t_max < VARNEL_RAY_T_MIN; }

#endif
