/*
 * Turns a 32-bit random state into directions, triangle points and light samples, and computes the
 * densities that weight them. Functions taking `state` by reference advance it, so the order of
 * draws is part of the result; those taking a `seed` work on a copy and repeat the same sample for
 * the same seed. The GGX functions expect directions in a tangent frame with z along the normal.
 * Light samples mark a direction with w = 0 and a position with w = 1, which the contribution and
 * visibility functions rely on.
 */
#include "varnel/scene/sampling.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace varnel::scene::sampling {
namespace {

using engine::Vec3;

Vec3 normalize(Vec3 v) { return v * (1.0f / v.length()); }
float saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }
float length2d(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// k of the bounded sampling's spherical cap.
float cap_k(Vec3 wi, float roughness) {
  // For wi = (0, 0, 1) and roughness 0.5: a2 = 0.25, s2 = 1, so k = 0.75 / 1.25 = 0.6.
  const float a2 = roughness * roughness, s = 1.0f + length2d(wi), s2 = s * s;
  return (1.0f - a2) * s2 / (s2 + a2 * wi.z * wi.z);
}

}  // namespace

std::uint32_t rand_u(std::uint32_t& state) {
  state = state * 747796405u + 2891336453u;
  // The top four state bits choose a shift from 4 to 19; unsigned arithmetic wraps by design.
  const std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

float rand_f(std::uint32_t& state) { return float(rand_u(state)) * std::bit_cast<float>(0x2F800004u); }

engine::Vec2 rand_vec2f(std::uint32_t& state) {
  const float x = rand_f(state);
  return {x, rand_f(state)};
}

std::uint32_t rand_range_u(std::uint32_t n, std::uint32_t& state) {
  // Takes the high half of the 64-bit product, so the result stays below n: a draw of 0x80000000
  // with n = 10 gives 5. n = 0 gives 0.
  return static_cast<std::uint32_t>((std::uint64_t{rand_u(state)} * n) >> 32);
}

Frame orthonormalize(Vec3 n) {
  // Matching the sign of n.z keeps |s + n.z| at 1 or more for a unit n, so the division holds even
  // at n = (0, 0, -1).
  const float s = n.z >= 0.0f ? 1.0f : -1.0f;
  const float a = -1.0f / (s + n.z);
  const float b = n.x * n.y * a;
  return {Vec3{1.0f + s * n.x * n.x * a, s * b, -s * n.x}, Vec3{b, s + n.y * n.y * a, -n.y}, n};
}

Vec3 sample_cosine_hemisphere(Vec3 normal, std::uint32_t& state) {
  const float cos_theta = 1.0f - 2.0f * rand_f(state);
  const float phi = 2.0f * kPi * rand_f(state);
  const float sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
  // A uniform point on the unit sphere added to the unit normal is cosine-distributed once
  // normalized, without needing a frame. A point almost opposite the normal cancels it, hence the
  // fallback below.
  const Vec3 v = normal + Vec3{sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta};
  const float l2 = v.dot(v);
  return l2 < 1e-8f ? normal : v * (1.0f / std::sqrt(l2));
}

float D_GGX(float roughness, float NdotH) {
  const float a = NdotH * roughness;
  const float k = roughness / (1.0f - NdotH * NdotH + a * a);
  return k * k * (1.0f / kPi);
}

float V_SmithGGXCorrelated(float roughness, float NdotV, float NdotL) {
  const float a2 = roughness * roughness;
  const float lambda_v = NdotL * std::sqrt((NdotV - a2 * NdotV) * NdotV + a2);
  const float lambda_l = NdotV * std::sqrt((NdotL - a2 * NdotL) * NdotL + a2);
  // Already contains the 1 / (4 NdotV NdotL) of the specular term: at normal incidence both
  // lambdas are 1 and the result is 0.25.
  return 0.5f / (lambda_v + lambda_l);
}

float balance_heuristic(float f, float g) {
  // Catches 0 / 0 when both are zero. An infinite f against a finite g gives 1; two infinities
  // give NaN and so 0.5.
  if (f == 0.0f) return 0.0f;
  const float w = 1.0f / (1.0f + g / f);
  return std::isnan(w) ? 0.5f : w;
}

float power_heuristic(float f, float g) { return balance_heuristic(f * f, g * g); }

bool isinf_bits(float x) { return (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) == 0x7F800000u; }
bool isnan_bits(float x) { return (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) > 0x7F800000u; }

Vec3 sample_ggx_vndf(Vec3 wi, float roughness, std::uint32_t& state) {
  // Returns before drawing, so a mirror leaves the state untouched.
  if (roughness <= binder::MIRROR_ROUGHNESS_THRESHOLD) return {-wi.x, -wi.y, wi.z};
  const engine::Vec2 u = rand_vec2f(state);
  const Vec3 wi_std = normalize({wi.x * roughness, wi.y * roughness, wi.z});
  const float phi = 2.0f * kPi * u.x;
  const float k = cap_k(wi, roughness);
  // The cap's lower limit is z = -b. With k = 0.6 and wi along the normal, z runs from 1 down to
  // -0.6 instead of -1, leaving out directions that would reflect below the surface.
  const float b = wi.z > 0.0f ? k * wi_std.z : wi_std.z;
  const float z = (1.0f - u.y) * (1.0f + b) - b;
  const float sin_theta = std::sqrt(saturate(1.0f - z * z));
  const Vec3 o_std{sin_theta * std::cos(phi), sin_theta * std::sin(phi), z};
  const Vec3 m_std = wi_std + o_std;
  const Vec3 m = normalize({m_std.x * roughness, m_std.y * roughness, m_std.z});
  return 2.0f * wi.dot(m) * m - wi;
}

// Written as a negated comparison so that NaN counts as invalid too.
bool ggx_vndf_sample_invalid(Vec3 w) { return !(w.z > 0.0f); }

float ggx_vndf_pdf(Vec3 wi, Vec3 wo, float roughness) {
  if (roughness <= binder::MIRROR_ROUGHNESS_THRESHOLD)
    return (Vec3{-wi.x, -wi.y, wi.z} - wo).length() < kEpsilon ? std::numeric_limits<float>::infinity() : 0.0f;
  const Vec3 m = normalize(wi + wo);
  const float ndf = D_GGX(roughness, saturate(m.z));
  const float ax = roughness * wi.x, ay = roughness * wi.y;
  const float len2 = ax * ax + ay * ay;
  const float t = std::sqrt(len2 + wi.z * wi.z);
  // The first form matches the sampler's bounded cap. For wi.z < 0 the cap is unbounded, and 1 /
  // (2 (wi.z + t)) is rewritten as (t - wi.z) / (2 len2) to avoid cancellation.
  const float pdf = wi.z >= 0.0f ? ndf / (2.0f * (cap_k(wi, roughness) * wi.z + t)) : ndf * (t - wi.z) / (2.0f * len2);
  return isnan_bits(pdf) ? 0.0f : pdf;
}

Vec3 triangle_barycentrics(std::uint32_t seed) {
  std::uint32_t state = seed;
  engine::Vec2 xy = rand_vec2f(state);
  // Folds the far half of the unit square back onto the triangle: (0.75, 0.75) becomes (0.25,
  // 0.25), giving weights (0.5, 0.25, 0.25).
  if (xy.x + xy.y > 1.0f) xy = {1.0f - xy.x, 1.0f - xy.y};
  return {1.0f - xy.x - xy.y, xy.x, xy.y};
}

ResolvedLightSample resolve_directional_light_sample(const binder::DirectionalLight& light, std::uint32_t seed) {
  std::uint32_t state = seed;
  const engine::Vec2 u = rand_vec2f(state);
  // Linear in the cosine, which spreads samples evenly over the cone's solid angle.
  const float cos_theta = (1.0f - u.x) + u.x * light.cos_theta_max;
  const float sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
  const float phi = 2.0f * kPi * u.y;
  const Frame f = orthonormalize(vec(light.direction_to_light));
  const Vec3 direction = f[0] * (std::cos(phi) * sin_theta) + f[1] * (std::sin(phi) * sin_theta) + f[2] * cos_theta;
  return {{direction.x, direction.y, direction.z, 0.0f}, -direction, vec(light.luminance), light.inverse_pdf};
}

LightContribution calculate_resolved_light_contribution(const ResolvedLightSample& s, Vec3 origin, Vec3) {
  const Vec3 ray = s.world_position.truncate() - origin * s.world_position.w;
  const float dist = ray.length();
  const Vec3 wi = ray * (1.0f / dist);
  const float cos_light = saturate((-wi).dot(s.world_normal));
  // Converts area density to solid angle: distance 2 and cosine 0.5 give 0.125. A directional
  // sample has unit length and an opposing normal, so its factor is 1.
  const float factor = cos_light / (dist * dist);
  return {s.radiance * factor, s.inverse_pdf, s.inverse_pdf * factor, wi, s.world_position.w == 1.0f};
}

float random_emissive_light_pdf(std::uint32_t light_count, std::uint32_t triangle_count, float triangle_area,
                                float dist, float cos_theta) {
  // Light, triangle and point are each picked uniformly: 2 lights, 4 triangles and area 0.5 give
  // 0.25; at distance 2 and cosine 0.5 the result is 2.
  const float area_pdf = 1.0f / (float(light_count) * float(triangle_count) * triangle_area);
  return area_pdf * dist * dist / cos_theta;
}

engine::Vec4 visibility_ray(Vec3 origin, engine::Vec4 p) {
  if (p.w != 1.0f) return {p.x, p.y, p.z, binder::RAY_T_MAX};
  const Vec3 v = p.truncate() - origin;
  const float l = v.length();
  const Vec3 d = v * (1.0f / l);
  // Ends just short of the target so that the light's own surface does not block the ray.
  return {d.x, d.y, d.z, l - binder::RAY_T_MIN};
}

}  // namespace varnel::scene::sampling
