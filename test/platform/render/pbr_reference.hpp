#pragma once
// A CPU evaluation of the standard material's light model, written from its definition for tests to
// compare rendered pixels with: Lambert diffuse, GGX distribution, height-correlated Smith visibility,
// Schlick Fresnel, the point light's inverse-square fall-off with its range window, and ambient light
// through the analytic environment term; exposure = 1 / (2^ev100 x 1.2).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/math/math.hpp"

namespace pbr_reference {

using engine::Vec3;

// The rotation that turns +Z to `dir`: a directional light's transform shining from `dir`.
inline engine::Quat rotation_to(Vec3 dir) {
  const Vec3 z{0, 0, 1}, d = dir.normalize_or_zero();
  const Vec3 axis = z.cross(d);
  if (axis.length() < 1e-6f) return engine::Quat::identity();
  return engine::Quat::from_axis_angle(axis, std::acos(std::clamp(z.dot(d), -1.0f, 1.0f)));
}

struct Surface {
  Vec3 base_color;
  float perceptual_roughness = 0.5f, metallic = 0.0f, reflectance = 0.5f;
};

struct Light {
  bool point = true;
  Vec3 position_or_direction;  // a point light's position, or the direction towards a directional light
  Vec3 color{1, 1, 1};
  float intensity = 0;  // lumens, or lux
  float range = 20;
};

constexpr float kPi = std::numbers::pi_v<float>;

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The lit linear colour of a surface point seen from `eye`, before exposure.
inline Vec3 shade(const Surface& s, Vec3 position, Vec3 normal, Vec3 eye, const Light* lights, std::size_t count,
                  Vec3 ambient) {
  const Vec3 n = normal.normalize_or_zero();
  const Vec3 v = (eye - position).normalize_or_zero();
  const float pr = std::clamp(s.perceptual_roughness, 0.089f, 1.0f);
  const float a = pr * pr, a2 = a * a;
  const Vec3 diffuse = s.base_color * (1 - s.metallic);
  const Vec3 f0 = Vec3::splat(0.16f * s.reflectance * s.reflectance * (1 - s.metallic)) + s.base_color * s.metallic;
  const float nov = std::max(n.dot(v), 1e-4f);
  Vec3 out{};
  for (std::size_t i = 0; i < count; ++i) {
    const Light& l = lights[i];
    Vec3 dir;
    float e;
    if (l.point) {
      const Vec3 d = l.position_or_direction - position;
      const float d2 = std::max(d.length_squared(), 1e-4f);
      dir = d * (1 / std::sqrt(d2));
      const float f = d2 / (l.range * l.range);
      const float w = clamp01(1 - f * f);
      e = l.intensity / (4 * kPi) / d2 * w * w;
    } else {
      dir = l.position_or_direction.normalize_or_zero();
      e = l.intensity;
    }
    const Vec3 h = (dir + v).normalize_or_zero();
    const float nol = clamp01(n.dot(dir)), noh = clamp01(n.dot(h)), loh = clamp01(dir.dot(h));
    const float dd = noh * noh * (a2 - 1) + 1;
    const float D = a2 / (kPi * dd * dd);
    const float V = 0.5f / (nol * std::sqrt(nov * nov * (1 - a2) + a2) + nov * std::sqrt(nol * nol * (1 - a2) + a2));
    const Vec3 F = f0 + (Vec3::one() - f0) * std::pow(1 - loh, 5.0f);
    out += (diffuse * (1 / kPi) + F * (D * V)) * nol * e * l.color;
  }
  // Ambient: diffuse colour plus the analytic environment term of the specular colour.
  const float r[4] = {pr * -1.0f + 1.0f, pr * -0.0275f + 0.0425f, pr * -0.572f + 1.04f, pr * 0.022f - 0.04f};
  const float a004 = std::min(r[0] * r[0], std::exp2(-9.28f * nov)) * r[0] + r[1];
  const float ab_x = -1.04f * a004 + r[2], ab_y = 1.04f * a004 + r[3];
  out += (diffuse + f0 * ab_x + Vec3::splat(ab_y)) * ambient;
  return out;
}

inline float exposure(float ev100) { return 1.0f / (std::exp2(ev100) * 1.2f); }

inline int to_srgb8(float linear) {
  const float c = clamp01(linear);
  const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.0f));
}

}  // namespace pbr_reference
