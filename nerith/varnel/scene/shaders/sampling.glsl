// Light transport sampling of the ray-traced scene (C++ mirror: varnel/scene/sampling.hpp):
//   random numbers            uint rand_u(inout uint state), float rand_f, vec2 rand_vec2f, uint rand_range_u(n, state)
//   frames and hemispheres    mat3 orthonormalize(unit n): columns T, B, n; vec3 sample_cosine_hemisphere(n, state)
//   GGX                       float D_GGX(roughness, NdotH), float V_SmithGGXCorrelated(roughness, NdotV, NdotL)
//   weights                   float balance_heuristic(f, g), float power_heuristic(f, g)
//   visible normals           vec3 sample_ggx_vndf(wi, roughness, state), bool ggx_vndf_sample_invalid(w),
//                             float ggx_vndf_pdf(wi, wo, roughness), all in tangent space (z along the normal)
//   bit tests                 bool isinf_bits(x), bool isnan_bits(x)
//   light samples             vec3 triangle_barycentrics(seed),
//                             ResolvedLightSample resolve_directional_light_sample(DirectionalLight, seed),
//                             LightContribution calculate_resolved_light_contribution(sample, origin, normal),
//                             float random_emissive_light_pdf(light_count, triangle_count, area, distance, cos)
//   visibility                vec4 visibility_ray(origin, point (w 1) or direction (w 0)): direction, t max;
//                             float trace_visibility(origin, p): 1 unoccluded, 0 occluded, where the
//                             including shader included the `trace_ray` walk (gpu/shaders/trace_ray.glsl)
//                             before this file
// "roughness" is the squared perceptual roughness. Apart from trace_visibility everything here is a pure
// function of its arguments; the shaders that bind the scene's tables pick lights from them.

#ifndef VARNEL_SCENE_SAMPLING_GLSL
#define VARNEL_SCENE_SAMPLING_GLSL

#include "embedded://varnel/scene/bindings.glsl"

const float SCENE_PI = 3.14159265358979;
const uint NULL_LIGHT_ID = 0xFFFFFFFFu;
// The cosine and probability floor of the scene's shading.
const float SCENE_EPSILON = 0.0001;

struct LightSample {
  uint light_id;  // light index << 16 | triangle index
  uint seed;
};

struct ResolvedLightSample {
  vec4 world_position;  // w 1: a point on an emitter; w 0: xyz is the direction towards the light
  vec3 world_normal;
  vec3 radiance;
  float inverse_pdf;
};

struct LightContribution {
  vec3 radiance;
  float inverse_pdf;              // in the sample's own measure (area for emitters)
  float inverse_solid_angle_pdf;  // always per solid angle
  vec3 wi;
  bool brdf_rays_can_hit;
};

struct GenerateRandomLightSampleResult {
  LightSample light_sample;
  ResolvedLightSample resolved_light_sample;
};

// A permuted congruential generator on one word of state.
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

// The high word of the draw times n: a value below n without the integer division, which this device's
// shaders do one lane at a time.
uint rand_range_u(uint n, inout uint state) {
  uint high, low;
  umulExtended(rand_u(state), n, high, low);
  return high;
}

// A branch-free orthonormal basis around a unit vector (Duff et al. 2017).
mat3 orthonormalize(vec3 n) {
  float s = n.z >= 0.0 ? 1.0 : -1.0;
  float a = -1.0 / (s + n.z);
  float b = n.x * n.y * a;
  vec3 t = vec3(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
  vec3 bt = vec3(b, s + n.y * n.y * a, -n.y);
  return mat3(t, bt, n);
}

// The normal plus a uniform point of the unit sphere, normalised.
vec3 sample_cosine_hemisphere(vec3 normal, inout uint state) {
  float cos_theta = 1.0 - 2.0 * rand_f(state);
  float phi = 2.0 * SCENE_PI * rand_f(state);
  float sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
  vec3 v = normal + vec3(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta);
  float l2 = dot(v, v);
  return l2 < 1e-8 ? normal : v * inversesqrt(l2);
}

float D_GGX(float roughness, float NdotH) {
  float a = NdotH * roughness;
  float k = roughness / (1.0 - NdotH * NdotH + a * a);
  return k * k * (1.0 / SCENE_PI);
}

float V_SmithGGXCorrelated(float roughness, float NdotV, float NdotL) {
  float a2 = roughness * roughness;
  float lambda_v = NdotL * sqrt((NdotV - a2 * NdotV) * NdotV + a2);
  float lambda_l = NdotV * sqrt((NdotL - a2 * NdotL) * NdotL + a2);
  return 0.5 / (lambda_v + lambda_l);
}

float balance_heuristic(float f, float g) {
  if (f == 0.0) return 0.0;
  float w = 1.0 / (1.0 + g / f);
  return w != w ? 0.5 : w;
}

float power_heuristic(float f, float g) { return balance_heuristic(f * f, g * g); }

bool isinf_bits(float x) { return (floatBitsToUint(x) & 0x7FFFFFFFu) == 0x7F800000u; }
bool isnan_bits(float x) { return (floatBitsToUint(x) & 0x7FFFFFFFu) > 0x7F800000u; }

// Bounded visible-normal sampling of Smith-GGX reflections (Eto and Tokuyoshi 2023, listing 1).
vec3 sample_ggx_vndf(vec3 wi, float roughness, inout uint state) {
  if (roughness <= MIRROR_ROUGHNESS_THRESHOLD) return vec3(-wi.xy, wi.z);
  vec2 u = rand_vec2f(state);
  vec3 wi_std = normalize(vec3(wi.xy * roughness, wi.z));
  float phi = 2.0 * SCENE_PI * u.x;
  float s = 1.0 + length(wi.xy);
  float a2 = roughness * roughness;
  float s2 = s * s;
  float k = (1.0 - a2) * s2 / (s2 + a2 * wi.z * wi.z);
  float b = wi.z > 0.0 ? k * wi_std.z : wi_std.z;
  float z = (1.0 - u.y) * (1.0 + b) - b;
  float sin_theta = sqrt(clamp(1.0 - z * z, 0.0, 1.0));
  vec3 o_std = vec3(sin_theta * cos(phi), sin_theta * sin(phi), z);
  vec3 m_std = wi_std + o_std;
  vec3 m = normalize(vec3(m_std.xy * roughness, m_std.z));
  return 2.0 * dot(wi, m) * m - wi;
}

bool ggx_vndf_sample_invalid(vec3 w) { return !(w.z > 0.0); }

// The solid-angle pdf of sample_ggx_vndf (listing 2).
float ggx_vndf_pdf(vec3 wi, vec3 wo, float roughness) {
  if (roughness <= MIRROR_ROUGHNESS_THRESHOLD)
    return distance(vec3(-wi.xy, wi.z), wo) < SCENE_EPSILON ? uintBitsToFloat(0x7F800000u) : 0.0;
  vec3 m = normalize(wi + wo);
  float ndf = D_GGX(roughness, clamp(m.z, 0.0, 1.0));
  vec2 ai = roughness * wi.xy;
  float len2 = dot(ai, ai);
  float t = sqrt(len2 + wi.z * wi.z);
  float pdf;
  if (wi.z >= 0.0) {
    float a2 = roughness * roughness;
    float s = 1.0 + length(wi.xy);
    float s2 = s * s;
    float k = (1.0 - a2) * s2 / (s2 + a2 * wi.z * wi.z);
    pdf = ndf / (2.0 * (k * wi.z + t));
  } else {
    pdf = ndf * (t - wi.z) / (2.0 * len2);
  }
  return isnan_bits(pdf) ? 0.0 : pdf;
}

// Uniform barycentrics over a triangle from the seed's two draws.
vec3 triangle_barycentrics(uint seed) {
  uint state = seed;
  vec2 xy = rand_vec2f(state);
  if (xy.x + xy.y > 1.0) xy = 1.0 - xy;
  return vec3(1.0 - xy.x - xy.y, xy);
}

// A direction uniform over the cone of the light's disc, drawn from the seed.
ResolvedLightSample resolve_directional_light_sample(DirectionalLight d, uint seed) {
#ifdef NO_DIRECTIONAL_LIGHT_SOFT_SHADOWS
  vec3 direction = d.direction_to_light;
#else
  uint state = seed;
  vec2 u = rand_vec2f(state);
  float cos_theta = (1.0 - u.x) + u.x * d.cos_theta_max;
  float sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
  float phi = 2.0 * SCENE_PI * u.y;
  vec3 local = vec3(cos(phi) * sin_theta, sin(phi) * sin_theta, cos_theta);
  vec3 direction = orthonormalize(d.direction_to_light) * local;
#endif
  return ResolvedLightSample(vec4(direction, 0.0), -direction, d.luminance, d.inverse_pdf);
}

// The receiver's cosine is left to the caller's BRDF term (origin_normal is not read).
LightContribution calculate_resolved_light_contribution(ResolvedLightSample s, vec3 origin, vec3 origin_normal) {
  vec3 ray = s.world_position.xyz - s.world_position.w * origin;
  float dist = length(ray);
  vec3 wi = ray / dist;
  float cos_light = clamp(dot(-wi, s.world_normal), 0.0, 1.0);
  float factor = cos_light / (dist * dist);
  return LightContribution(s.radiance * factor, s.inverse_pdf, s.inverse_pdf * factor, wi, s.world_position.w == 1.0);
}

// The solid-angle pdf with which light sampling picks a point of an emitter's triangle.
float random_emissive_light_pdf(uint light_count, uint triangle_count, float triangle_area, float dist, float cos_theta) {
  float area_pdf = 1.0 / (float(light_count) * float(triangle_count) * triangle_area);
  return area_pdf * dist * dist / cos_theta;
}

// A visibility ray: towards a point it ends RAY_T_MIN short of it; a t max below RAY_T_MIN (a point
// closer than twice RAY_T_MIN) counts as occluded.
vec4 visibility_ray(vec3 origin, vec4 p) {
  if (p.w != 1.0) return vec4(p.xyz, RAY_T_MAX);
  vec3 v = p.xyz - origin;
  float l = length(v);
  return vec4(v / l, l - RAY_T_MIN);
}

#ifdef TRACE_RAY_SET
float trace_visibility(vec3 origin, vec4 p) {
  vec4 ray = visibility_ray(origin, p);
  if (!(ray.w >= RAY_T_MIN)) return 0.0;
  return trace_visible(origin, ray.xyz, RAY_T_MIN, ray.w, RAY_NO_CULL) ? 1.0 : 0.0;
}
#endif

#endif
