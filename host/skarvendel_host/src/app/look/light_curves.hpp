#pragma once
// The look's light arithmetic, shared by the light placement, the spill lights and the shadow-map
// budget: eased fades and the importance of a point light at a focus point.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/math/math.hpp"
#include "engine/pbr/light.hpp"

namespace skarvendel_host::app::look {

// Moves `current` toward `target` by min(max(dt, 0), 1/30) / duration without passing it; the target
// at once when duration <= 0.
inline float approach(float current, float target, float dt, float duration) {
  if (!(duration > 0.0f)) return target;
  const float step = std::min(std::max(dt, 0.0f), 1.0f / 30.0f) / duration;
  if (current < target) return std::min(current + step, target);
  return std::max(current - step, target);
}

inline float smoothstep01(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

namespace detail {
// The windowed and unwindowed terms of a point light's illuminance at squared distance d2, or none when
// the light gives nothing.
struct IlluminanceTerms {
  float windowed = 0.0f, unwindowed = 0.0f;
  bool valid = false;
};
inline IlluminanceTerms illuminance_terms(const engine::PointLight& light, engine::Vec3 position, engine::Vec3 focus) {
  const engine::Vec3 d = position - focus;
  const float d2 = d.dot(d);
  const float intensity = light.intensity;
  if (!std::isfinite(d2) || !std::isfinite(intensity) || !(intensity > 0.0f)) return {};
  const float luminance = std::max(0.2126f * light.color.r + 0.7152f * light.color.g + 0.0722f * light.color.b, 0.0f);
  constexpr float kFourPi = 4.0f * std::numbers::pi_v<float>;
  IlluminanceTerms t{.valid = true};
  const float range = light.range;
  if (std::isfinite(range) && range > 0.0f && d2 < range * range) {
    const float ratio = d2 / (range * range);
    const float w = std::max(1.0f - ratio * ratio, 0.0f);
    t.windowed = intensity * luminance * w * w / (kFourPi * std::max(d2, 0.25f));
  }
  t.unwindowed = intensity * 0.03f * luminance / (kFourPi * (d2 + 1.0f));
  return t;
}
}  // namespace detail

// How much a point light at `position` matters at `focus`: its windowed illuminance plus a small
// unwindowed share, so that lights just out of range still rank.
inline float light_importance_at(const engine::PointLight& light, engine::Vec3 position, engine::Vec3 focus) {
  const auto t = detail::illuminance_terms(light, position, focus);
  return t.valid ? t.windowed + t.unwindowed : 0.0f;
}

// The windowed illuminance alone: 0 outside the light's range.
inline float point_light_illuminance(const engine::PointLight& light, engine::Vec3 position, engine::Vec3 focus) {
  const auto t = detail::illuminance_terms(light, position, focus);
  return t.valid ? t.windowed : 0.0f;
}

}  // namespace skarvendel_host::app::look
