/*
 * Estimates a point light's effect at a position from its squared distance, and eases values over
 * time. Both light functions reject a non-finite distance or unusable intensity before they share
 * the windowed term, which checks the range itself.
 */
#include "nerith_look/light_weighting.hpp"

#include <algorithm>
#include <cmath>

namespace nerith_look {

namespace {

constexpr float kFourPi = 12.566371f;

float luminance(const engine::Color& c) { return std::max(0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b, 0.0f); }

// False for NaN and infinity as well as for zero and negative values.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The windowed term at squared distance d2 (finite): 0 without a valid range or beyond it.
float windowed(const engine::PointLight& light, float d2) {
  const float range = light.range;
  if (!positive(range) || d2 >= range * range) return 0.0f;
  const float ratio = d2 / (range * range);
  // The window falls smoothly to 0 at the range, so a light does not pop at its edge. For range 10
  // and d2 = 25, ratio is 0.25, w is 0.9375 and w * w about 0.88.
  const float w = std::max(1.0f - ratio * ratio, 0.0f);
  // The floor of 0.25 stops the inverse square from growing without limit closer than half a unit.
  return light.intensity * luminance(light.color) * (w * w) / (kFourPi * std::max(d2, 0.25f));
}

float squared_distance(engine::Vec3 a, engine::Vec3 b) {
  const engine::Vec3 d = a - b;
  return d.dot(d);
}

}  // namespace

float point_light_illuminance(const engine::PointLight& light, engine::Vec3 light_position, engine::Vec3 position) {
  const float d2 = squared_distance(light_position, position);
  if (!std::isfinite(d2) || !positive(light.intensity)) return 0.0f;
  return windowed(light, d2);
}

float light_importance_at(const engine::PointLight& light, engine::Vec3 light_position, engine::Vec3 position) {
  const float d2 = squared_distance(light_position, position);
  if (!std::isfinite(d2) || !positive(light.intensity)) return 0.0f;
  // This part has no range window, so a light beyond its range still gets a small importance that
  // falls with distance; the added 1 keeps it finite at distance 0.
  const float fill = (light.intensity * 0.03f) * luminance(light.color) / (kFourPi * (d2 + 1.0f));
  return fill + windowed(light, d2);
}

float smooth_fade(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return (3.0f - 2.0f * t) * t * t;
}

float fade_toward(float current, float target, float dt, float duration) {
  // The negated test also sends a NaN duration straight to the target.
  if (!(duration > 0.0f)) return target;
  // A long frame counts as 1/30 s: with duration 0.18, a dt of 0.1 moves by about 0.185 instead of
  // 0.56.
  const float step = std::clamp(dt, 0.0f, 1.0f / 30.0f) / duration;
  if (target > current) return std::min(current + step, target);
  return std::max(current - step, target);
}

}  // namespace nerith_look
