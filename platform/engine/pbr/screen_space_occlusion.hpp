#pragma once
// Screen-space ambient occlusion and contact shadows of 3D cameras, drawn from the camera's depth
// prepass (and its normals, for the ambient occlusion) as passes after the main pass, before the fog.
//   commands.entity(camera).insert(ScreenSpaceAmbientOcclusion{.radius = 0.9f});  // adds both prepasses
//   commands.entity(camera).insert(ContactShadows{});                             // adds the depth prepass
// Perspective cameras only; each pass reads the view's depth and scales the colour drawn so far.
// Ambient occlusion: from each drawn pixel, a fixed set of sample points in the hemisphere over its
// normal out to `radius` (world units; 8, 16, 24 or 32 points from Low to Ultra) is projected into the
// view; a point counts as occluded when the surface drawn at its pixel is nearer the camera than the
// point by more than 3 % of the radius, fully while that surface is at most `radius` +
// `constant_object_thickness` nearer than the pixel itself, and less the farther in front it stands
// (smoothstep of that bound over the distance). The occluded share takes the ambient light's part of the pixel's diffuse light
// away: that part is the camera's ambient against the directional lights' Lambert term at the pixel's
// normal (all of it without directional light).
// Contact shadows: from each drawn pixel, `linear_steps` equal steps out to `length` towards each of the
// first four directional lights; the light is blocked when a step's point lies behind the surface drawn
// at its pixel by more than a small bias and less than `thickness`. A blocked light's share of the
// pixel's diffuse light (as above) is taken away. They catch the small gaps that a shadow map's texels
// miss; the pass does not see the shadow maps, so a pixel the map already shades loses that light's
// share once more. Neither pass separates specular or emitted light from the diffuse.

#include <cstdint>
#include <tuple>

#include "engine/app/app.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"

namespace engine::inline pbr {

enum class ScreenSpaceAmbientOcclusionQualityLevel : std::uint8_t { Low, Medium, High, Ultra };
// The sample points of a quality level.
std::uint32_t ssao_sample_count(ScreenSpaceAmbientOcclusionQualityLevel level);

struct ScreenSpaceAmbientOcclusion {
  using Required = std::tuple<DepthPrepass, NormalPrepass>;
  ScreenSpaceAmbientOcclusionQualityLevel quality_level = ScreenSpaceAmbientOcclusionQualityLevel::High;
  float radius = 0.5f;
  float constant_object_thickness = 0.25f;
  friend bool operator==(const ScreenSpaceAmbientOcclusion&, const ScreenSpaceAmbientOcclusion&) = default;
};

struct ContactShadows {
  using Required = std::tuple<DepthPrepass>;
  std::uint32_t linear_steps = 16;  // clamped to 1..64
  float thickness = 0.1f;
  float length = 0.3f;
  friend bool operator==(const ContactShadows&, const ContactShadows&) = default;
};

namespace detail {
// Registers both passes (called by PbrPlugin).
void add_screen_space_occlusion(App& app);
}  // namespace detail

}  // namespace engine::inline pbr
