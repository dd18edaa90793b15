#pragma once
// Lights, as components (AmbientLight is in engine/render/camera.hpp).
//   commands.spawn(PointLight{.intensity = 800'000, .range = 30}, Transform::from_xyz(4, 8, 4));
//   commands.spawn(DirectionalLight{.illuminance = 20'000}, Transform::from_rotation(...));
// A point light sends its luminous power (lumens) equally in every direction, falling off with the
// square of the distance and smoothly to nothing at its range. A directional light shines along its
// entity's -Z axis with the given illuminance (lux). Hidden lights give no light. No shadows yet.

#include <string_view>
#include <tuple>

#include "engine/render/color.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline pbr {

struct PointLight {
  using Required = std::tuple<Transform, Visibility>;
  Color color = Color::white();
  float intensity = 1'000'000.0f;  // lumens
  float range = 20.0f;
  friend bool operator==(const PointLight&, const PointLight&) = default;
};

struct DirectionalLight {
  using Required = std::tuple<Transform, Visibility>;
  Color color = Color::white();
  float illuminance = 10'000.0f;  // lux
  friend bool operator==(const DirectionalLight&, const DirectionalLight&) = default;
};

}  // namespace engine::inline pbr
