#pragma once
// The CPU form of the scene's sampling library (shaders/sampling.glsl), function for function, in the
// same order of operations and random draws, so that CPU callers and tests get what the shaders get:
// random numbers, orthonormal frames and cosine-weighted directions, the GGX distribution and Smith
// visibility, multiple importance weights, bounded visible-normal sampling of GGX reflections and its
// pdf, uniform triangle barycentrics, directional light samples and a sample's contribution.
// Directions are unit vectors; tangent-space ones have z along the normal. "roughness" is the squared
// perceptual roughness.
//   std::uint32_t state = seed;
//   const engine::Vec3 wi = sampling::sample_ggx_vndf(wo, roughness, state);

#include <array>
#include <cstdint>

#include "engine/math/math.hpp"
#include "varnel/scene/binder/records.hpp"

namespace varnel::scene::sampling {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr std::uint32_t NULL_LIGHT_ID = 0xFFFFFFFFu;
// The cosine and probability floor of the scene's shading.
inline constexpr float kEpsilon = 0.0001f;

struct LightSample {
  std::uint32_t light_id = 0;  // light index << 16 | triangle index
  std::uint32_t seed = 0;
  friend bool operator==(const LightSample&, const LightSample&) = default;
};
static_assert(sizeof(LightSample) == 8);

struct ResolvedLightSample {
  engine::Vec4 world_position;  // w 1: a point on an emitter; w 0: the direction towards the light
  engine::Vec3 world_normal;
  engine::Vec3 radiance;
  float inverse_pdf = 0;
};

struct LightContribution {
  engine::Vec3 radiance;
  float inverse_pdf = 0;              // in the sample's own measure
  float inverse_solid_angle_pdf = 0;  // per solid angle
  engine::Vec3 wi;
  bool brdf_rays_can_hit = false;
};

// Columns T, B, N.
using Frame = std::array<engine::Vec3, 3>;

std::uint32_t rand_u(std::uint32_t& state);
float rand_f(std::uint32_t& state);
engine::Vec2 rand_vec2f(std::uint32_t& state);
std::uint32_t rand_range_u(std::uint32_t n, std::uint32_t& state);

Frame orthonormalize(engine::Vec3 n);
engine::Vec3 sample_cosine_hemisphere(engine::Vec3 normal, std::uint32_t& state);
float D_GGX(float roughness, float NdotH);
float V_SmithGGXCorrelated(float roughness, float NdotV, float NdotL);

// 0 when f is 0; 0.5 where the weight is not a number.
float balance_heuristic(float f, float g);
float power_heuristic(float f, float g);
bool isinf_bits(float x);
bool isnan_bits(float x);

// The mirror direction without a draw at or below MIRROR_ROUGHNESS_THRESHOLD.
engine::Vec3 sample_ggx_vndf(engine::Vec3 wi, float roughness, std::uint32_t& state);
bool ggx_vndf_sample_invalid(engine::Vec3 w);
// Infinite for a mirror's own reflection, 0 for any other direction of a mirror; NaN becomes 0.
float ggx_vndf_pdf(engine::Vec3 wi, engine::Vec3 wo, float roughness);

engine::Vec3 triangle_barycentrics(std::uint32_t seed);
// Uniform over the cone of the light's disc (soft shadows on, as in every pipeline here).
ResolvedLightSample resolve_directional_light_sample(const binder::DirectionalLight& light, std::uint32_t seed);
LightContribution calculate_resolved_light_contribution(const ResolvedLightSample& sample, engine::Vec3 origin,
                                                        engine::Vec3 origin_normal);
float random_emissive_light_pdf(std::uint32_t light_count, std::uint32_t triangle_count, float triangle_area,
                                float distance, float cos_theta);
// Direction and farthest distance of a visibility ray towards a point (w 1) or along a direction (w 0);
// a farthest distance below RAY_T_MIN counts as occluded.
engine::Vec4 visibility_ray(engine::Vec3 origin, engine::Vec4 p);

}  // namespace varnel::scene::sampling
