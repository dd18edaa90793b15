#pragma once
// Lights, as components (AmbientLight is in engine/render/camera.hpp).
//   commands.spawn(PointLight{.intensity = 800'000, .range = 30}, Transform::from_xyz(4, 8, 4));
//   commands.spawn(DirectionalLight{.illuminance = 20'000}, Transform::from_rotation(...));
// A point light sends its luminous power (lumens) equally in every direction, falling off with the
// square of the distance and smoothly to nothing at its range. A directional light shines along its
// entity's -Z axis with the given illuminance (lux). Hidden lights give no light. No shadows yet: the
// shadow fields and the VolumetricLight marker are settings for the shadow and fog passes to come, which
// the renderer keeps but does not act on.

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
  float radius = 0.0f;  // size of the emitting sphere
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.08f;
  float shadow_normal_bias = 0.6f;
  float shadow_map_near_z = 0.1f;
  bool soft_shadows_enabled = false;
  bool affects_lightmapped_mesh_diffuse = true;
  friend bool operator==(const PointLight&, const PointLight&) = default;
};

struct DirectionalLight {
  using Required = std::tuple<Transform, Visibility>;
  Color color = Color::white();
  float illuminance = 10'000.0f;  // lux
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
  bool affects_lightmapped_mesh_diffuse = true;
  friend bool operator==(const DirectionalLight&, const DirectionalLight&) = default;
};

// On a light: the light takes part in volumetric fog.
struct VolumetricLight {};

}  // namespace engine::inline pbr
