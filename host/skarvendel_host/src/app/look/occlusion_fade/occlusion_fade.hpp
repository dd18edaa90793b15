#pragma once
// The occlusion fade: walls, roofs and other architecture between the main camera and the hero are
// swapped for fading twins that cut a dithered window around her.
//   app.add_plugins(OcclusionFadePlugin{});   // after the PBR plugin
// Every mesh under a `LevelMesh`, a `PlacementMesh` or a `FadeArchitecture` root with a standard material
// gets a twin (`OccluderTwin`, a child drawn with the occlusion fade material, cutout_material.hpp) on
// layer 29, which the main camera does not draw; while the fade is busy the sources near the line from
// the camera to the hero go to layer 29 and their twins to layer 0. `classify_occluders` (cover_test.hpp)
// decides whether the hero is covered and writes the shader's values. The switch SKARVENDEL_OCCLUSION_FADE
// ("off" in any case, or "0": off) is read once when the plugin is built.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "app/look/occlusion_fade/cutout_material.hpp"
#include "engine/engine.hpp"
#include "engine/render/storage_buffer.hpp"
#include "engine/render/visibility.hpp"

namespace skarvendel_host::app::occlusion_fade {

inline constexpr std::string_view kModule = "skarvendel_host::app::occlusion_fade";
// The layer the main camera does not draw: sources while they fade, twins while they do not.
inline constexpr std::uint32_t kHiddenLayer = 29;
// Alpha-mask cutoff of a twin whose source is opaque: every fragment the dither keeps is drawn.
inline constexpr float kOpaqueCutoff = 0.001953125f;  // 1/512

struct FadeState {
  OcclusionFade uniform{};
  std::unordered_map<engine::AssetId<engine::StandardMaterial>, engine::Handle<OcclusionFadeMaterial>> cutouts;
  std::optional<engine::Handle<engine::ShaderStorageBuffer>> fade_buffer;
  float strength = 0;
  float clear_time = 0;
  float town_share = 0;
  std::uint32_t active = 0;
  engine::Vec3 camera_position{};
  engine::Vec3 hero_centre{};
  engine::Vec3 camera_forward{};
  float hero_floor = 0;
  bool enabled = true;
  bool covered = false;
};

struct OccluderSource {
  ecs::Entity twin{};
  engine::RenderLayers layers;
};
struct OccluderTwin {};

// The fade buffer's strong handle, made (64 zero bytes, "occlusion fade") on first need.
engine::Handle<engine::ShaderStorageBuffer> fade_buffer_handle(FadeState& state,
                                                               engine::Assets<engine::ShaderStorageBuffer>& buffers);

// The occlusion fade material of a standard material: a copy whose opaque mode becomes alpha mask with
// cutoff 1/512, extended by the cutout over `buffer`.
OcclusionFadeMaterial make_fade_material(const engine::StandardMaterial& source,
                                         engine::Handle<engine::ShaderStorageBuffer> buffer);

// The systems, in PostUpdate while the fade is enabled (exclusive: they reach several stores at once).
void sync_cutout_materials(ecs::World& world);
void spawn_occluder_twins(ecs::World& world);
void keep_sources_visible(ecs::World& world);
void assign_occluder_layers(ecs::World& world);

// The world box of a local box through a transform: the box of its eight corners.
engine::Aabb world_box(const engine::Aabb& local, const engine::GlobalTransform& global);

struct OcclusionFadePlugin : engine::NamedPlugin<OcclusionFadePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::occlusion_fade::OcclusionFadePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::occlusion_fade
