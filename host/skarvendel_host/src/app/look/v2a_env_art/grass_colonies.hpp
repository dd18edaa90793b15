#pragma once
// The town's dry-grass colonies: a fixed pool of 640 tuft entities under the level mesh, given every game
// tick (or when the focus moves more than 0.4 units, or the sites or the look change) the nearest sites
// within 22 units of the camera focus that no player, monster, towner or item stands on. Six shared tuft
// meshes and one wind material serve them all; the 128 nearest within 8 units cast shadows (none while
// ray-traced lighting is on); each slot has a sparse silhouette child for the ray-traced scene, which
// `sync_grass_rt_proxies` puts there (RaytracingMesh3d) while ray tracing is active and its slot is shown.
//   app.add_plugins(GrassPlugin{});   // after V2aEnvArtPlugin, which fills GrassField
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/level/level.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/grass_tufts.hpp"
#include "app/look/v2a_env_art/grass_wind.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/light.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline constexpr float kGrassRange = 22.0f;
inline constexpr std::size_t kGrassShadowCasters = 128;

// A host flag that keeps the grass away while nonzero; absent counts as clear.
struct GrassHold {
  std::uint8_t value = 0;
};

struct GrassAssets {
  std::array<std::optional<engine::Handle<engine::Mesh>>, kGrassVariants> tufts, silhouettes;
  std::array<std::uint64_t, kGrassVariants> tuft_triangles{}, silhouette_triangles{};
  std::optional<engine::Handle<GrassMaterial>> grass_material;
  std::optional<engine::Handle<engine::StandardMaterial>> silhouette_material;
  std::uint32_t focus_valid = 0;
  std::array<float, 2> focus{0, 0};
  std::uint32_t last_tick = 0;
};

// Printed by the render statistics as grass_sites, grass_clumps, grass_triangles, grass_shadow_clumps,
// grass_rt_clumps and grass_rt_triangles.
struct GrassSceneStats {
  std::uint64_t sites = 0, clumps = 0, triangles = 0, shadow_clumps = 0, rt_clumps = 0, rt_triangles = 0;
  friend bool operator==(const GrassSceneStats&, const GrassSceneStats&) = default;
};

// On each pooled colony: its silhouette child and its slot index 0-639.
struct GrassSlot {
  ecs::Entity silhouette{};
  std::uint64_t index = 0;
};
// On the silhouette child: the sparse mesh of its slot's current variant.
struct GrassRtProxy {
  engine::Handle<engine::Mesh> mesh;
  friend bool operator==(const GrassRtProxy&, const GrassRtProxy&) = default;
};

void sync_grass_colonies(
    ecs::Commands commands, ecs::Res<GrassField> field, ecs::ResMut<GrassAssets> assets,
    ecs::OptRes<v2a_env::V2aEnvState> env, ecs::OptRes<GrassSettings> settings, ecs::OptRes<GrassHold> hold,
    ecs::OptRes<SceneState> scene, ecs::OptRes<camera::CameraRig> rig,
    ecs::Query<ecs::Entity, ecs::With<level::LevelMesh>> levels,
    ecs::Query<ecs::Entity, const GrassSlot&, ecs::Mut<engine::Mesh3d>, ecs::Mut<engine::Transform>,
               ecs::Mut<engine::Visibility>, ecs::Has<engine::NotShadowCaster>>
        slots,
    ecs::Query<ecs::Mut<GrassRtProxy>> proxies, ecs::ResMut<GrassSceneStats> stats,
    ecs::OptRes<look::LookSettings> look, ecs::ResMut<engine::Assets<engine::Mesh>> meshes,
    ecs::ResMut<engine::Assets<GrassMaterial>> grass_materials,
    ecs::ResMut<engine::Assets<engine::StandardMaterial>> materials);

// Gives each GrassRtProxy entity a RaytracingMesh3d with its mesh while ray tracing is active and its parent
// exists with a visibility other than hidden (replacing one with another mesh), and takes it away otherwise.
void sync_grass_rt_proxies(ecs::World& world);

// Registers the grass shaders and material, the grass resources (GrassSettings from the process's
// switches) and the colony and silhouette systems (needs the PBR plugin).
struct GrassPlugin : engine::NamedPlugin<GrassPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::v2a_env_art::GrassPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::v2a_env_art
