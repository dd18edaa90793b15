#pragma once
// The occlusion fade material: the standard material extended by `OcclusionCutout`, whose fragment shader
// (all three pipelines: main, prepasses and shadow maps) drops fragments in a stable 4 x 4 ordered dither
// where they lie in front of the hero inside a screen ellipse around her and above her feet, and splits the
// town's two house renderings between the pixels (second UV set's x: 1 reconstructed house, 2 classic
// art). Views other than the main camera's (shadow maps, other cameras) never cut. Every fade material
// reads one shared 64-byte storage buffer (binding 100), the fade buffer, holding `OcclusionFade`.
//   extract_fade_state    render world, extraction: FadeState's values and buffer id into RenderFadeState
//   upload_fade_uniform   render world, resource preparation: writes the buffer when a value or the id changed
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/pbr/material_plugin.hpp"
#include "engine/render/storage_buffer.hpp"

namespace skarvendel_host::app::occlusion_fade {

inline constexpr std::string_view kShaderPath = "embedded://skarvendel_host/app/occlusion_fade.frag";
inline constexpr std::uint32_t kFadeBinding = 100;
inline constexpr std::string_view kFadeBufferLabel = "occlusion fade";

// The fade buffer's layout: four vectors of four floats.
struct OcclusionFade {
  std::array<float, 4> camera{};  // main camera position, w: fade strength (eased)
  std::array<float, 4> hero{};    // hero centre, w: cutout radius in world units
  std::array<float, 4> shape{};   // floor height, minimum coverage, depth guard, depth feather
  std::array<float, 4> town{};    // x: share of pixels showing the town's classic art; yzw reserved, 0
  friend bool operator==(const OcclusionFade&, const OcclusionFade&) = default;
};
static_assert(sizeof(OcclusionFade) == 64);
std::array<std::uint8_t, 64> fade_bytes(const OcclusionFade& values);

struct OcclusionCutout {
  engine::Handle<engine::ShaderStorageBuffer> fade_buffer;
  static engine::MaterialShaders shaders();
  void write_bindings(engine::MaterialBindings& b) const { b.storage(kFadeBinding, fade_buffer); }
  friend bool operator==(const OcclusionCutout&, const OcclusionCutout&) = default;
};
using OcclusionFadeMaterial = engine::ExtendedMaterial<engine::StandardMaterial, OcclusionCutout>;

// The fragment shader's GLSL source (embedded under kShaderPath by the plugin).
std::string_view occlusion_fade_shader_source();

// Render world: this frame's values and the fade buffer's id.
struct RenderFadeState {
  std::optional<engine::AssetId<engine::ShaderStorageBuffer>> buffer;
  OcclusionFade values{};
};

void extract_fade_state(ecs::World& render);
void upload_fade_uniform(ecs::World& render);

}  // namespace skarvendel_host::app::occlusion_fade
