#pragma once
// Light weighting shared by the host's light code: how strongly a point light lights a point, how much
// a light matters there, and a short eased fade.
//   point_light_illuminance(light, light_pos, p)  lux x the colour's luminance, 0 beyond the range
//   light_importance_at(light, light_pos, p)      that plus 3 % of the power under a softened inverse square
//   fade_toward(v, 1, dt, 0.18f)                  a linear step of at most (1/30) / duration per frame
// Invalid inputs (a non-finite distance, a non-positive or non-finite intensity or range) give 0.
#include "engine/math/math.hpp"
#include "engine/pbr/light.hpp"

namespace nerith_look {

float point_light_illuminance(const engine::PointLight& light, engine::Vec3 light_position, engine::Vec3 position);
float light_importance_at(const engine::PointLight& light, engine::Vec3 light_position, engine::Vec3 position);
// (3 - 2t)t² of t clamped to [0, 1].
float smooth_fade(float t);
// `current` moved toward `target` by clamp(dt, 0, 1/30) / duration without passing it; the target at once
// when the duration is 0 or less.
float fade_toward(float current, float target, float dt, float duration);

}  // namespace nerith_look
