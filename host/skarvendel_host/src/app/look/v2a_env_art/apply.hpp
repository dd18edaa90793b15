#pragma once
// The level art application: each captured level is dressed in the environment contract's converted
// ground and walls (`apply_env`, every frame, after the level module's upload). The classic triangles the
// converted art replaces leave the level mesh (it is rebuilt from the kept triangles); the classic mesh
// and material come back when the environment is switched off or the level has no entry. The same
// capture under the same priority and placements is reused without a rebuild.
// Ground layers after the first are blended over the base ground (terrain.hpp); the stairs, the floor
// decals are converted with the ground; the river is a water request (app/look/water) over the floor's water
// cells, with the riverbank as its bed. Still least: structures and card models are not converted, so their
// places stay classic.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_env/settings.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The one parent of every converted node (spawned under the world root when first needed).
struct V2aEnvRoot {};
// On every node of an application; the next application despawns them.
struct V2aEnvEntity {};
// On the converted base ground.
struct V2aGround {};

// What the last application did to the level entity, for the reuse test and the restore.
struct AppliedLevel {
  ecs::Entity entity;
  engine::Handle<engine::Mesh> classic_mesh, applied_mesh;
  engine::Handle<engine::StandardMaterial> classic_material, applied_material;
  std::uint64_t generation = 0;
  std::uint8_t level_type = 0, level_number = 0;
  v2a_env::Priority priority = v2a_env::Priority::V2a;
  std::vector<CellPoint> placements;
};

struct EnvApplication {
  std::optional<AppliedLevel> applied;
  std::uint32_t placement_revision = 0;
  std::uint64_t applications = 0, reuses = 0;  // levels dressed and captures reused since start
  std::uint64_t ground_triangles = 0;          // of the last application
  // The environment details' asset set, built by the first application that dresses a level with details and
  // kept for every later one, so that they add no further copies to the stores.
  std::optional<EnvironmentDetailAssets> detail_assets;
};

// What the relief step of an application gets: the parent of its nodes, the level, the nearest-first
// reference point and the ground materials.
struct ReliefRequest {
  ecs::Entity parent;
  const v2a_env::CapturedLevel& captured;
  const v2a_env::EnvFile& contract;
  const LevelAnalysis& analysis;
  const std::optional<std::filesystem::path>& root;
  std::array<float, 3> reference{};
  engine::StandardMaterial base_ground;
  std::optional<engine::StandardMaterial> dirt;
  float dirt_repeat = 1;
};
// The level's relief, installed by the terrain relief (app/look/v2a_terrain); without it the relief step is empty.
struct ReliefStep {
  std::function<void(ecs::World&, const ReliefRequest&)> build;
};

// "town", "cathedral", ... "crypt"; "?" for any other type.
std::string_view level_type_name(std::uint8_t type);

void apply_env(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env_art
