#pragma once
// Screen-space ambient occlusion and contact shadows of 3D cameras, worked out from the camera's prepass
// before its main pass, which takes them away from the light they occlude.
//   commands.entity(camera).insert(ScreenSpaceAmbientOcclusion{.radius = 0.9f});  // adds both prepasses
//   commands.entity(camera).insert(ContactShadows{});                             // adds the depth prepass
// Perspective cameras only. Four passes run after the prepass: the raw occlusion of each pixel, a
// bilateral blur of it (5 x 5 binomial taps weighted by how close their view depth, and with ambient
// occlusion their normal, is to the pixel's), a filter over time (the blurred frame mixed one part in five
// into last frame's result where the same surface was seen there) and its copy as the next frame's history.
// Each pixel turns its samples and shifts its steps by a noise of its own that changes every frame, which
// the blur and the filter average out. They start in the frame after the one that first makes the
// camera's prepass textures. The main pass reads the result at each pixel (set 0, binding 9):
// Ambient occlusion: from each drawn pixel, a fixed set of sample points in the hemisphere over its
// normal out to `radius` (world units; 8, 16, 24 or 32 points from Low to Ultra) is projected into the
// view; a point counts as occluded when the surface drawn at its pixel is nearer the camera than the
// point by more than 3 % of the radius, fully while that surface is at most `radius` +
// `constant_object_thickness` nearer than the pixel itself, and less the farther in front it stands
// (smoothstep of that bound over the distance). The main pass scales the ambient light, diffuse and
// specular, by the share that is not occluded; the lights are left as they are.
// Contact shadows: from each drawn pixel, `linear_steps` equal steps out to `length` towards each of the
// first two directional lights; the light is blocked when a step's point lies behind the surface drawn
// at its pixel by more than a small bias and less than `thickness`. They catch the small gaps that a
// shadow map's texels miss: the main pass multiplies that light's shadow-map visibility by theirs, so a
// pixel the map already shades loses nothing more.

#include <cstdint>
#include <tuple>

#include "engine/app/app.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "gpu/renderer.hpp"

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

// The labels of the passes, in their order.
inline constexpr std::string_view kScreenOcclusionLabel = "screen_occlusion";
inline constexpr std::string_view kScreenOcclusionBlurLabel = "screen_occlusion_blur";
inline constexpr std::string_view kScreenOcclusionTemporalLabel = "screen_occlusion_temporal";
inline constexpr std::string_view kScreenOcclusionHistoryLabel = "screen_occlusion_history";

namespace detail {
// Registers the passes (called by PbrPlugin).
void add_screen_space_occlusion(App& app);
// What a camera's main set binds at binding 9 this frame: its filtered screen occlusion (`active`), or a
// white texel where it has none.
struct ScreenOcclusionTexture {
  gpu::TextureId texture = 0;
  bool active = false;
};
ScreenOcclusionTexture screen_occlusion_texture(const ecs::World& render, ecs::Entity camera);
}  // namespace detail

}  // namespace engine::inline pbr
