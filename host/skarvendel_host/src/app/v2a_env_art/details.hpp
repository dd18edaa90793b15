#pragma once
// The lights and small furnishings the converted levels carry beside their ground, walls and models:
//   place_environment_details   a placed model's details (house_details.hpp finds where): light fixtures
//                               at its windows and doorways (at most 8; crimson for the cathedral, warm
//                               elsewhere), the forge's embers, fuel and spent fuel, a cottage's kindling,
//                               the lit chamber behind a measured doorway with its votive basket and paired
//                               lights, and the cathedral's window sources, lancets and threshold lamps
//   place_light_fixtures        wall torches along the dungeon levels' walls
//   place_dungeon_decor         candles and braziers in the dungeon levels' room corners
// Each fixture is a small glowing mesh with an EnvironmentLightAnchor beside it (the lights module lights
// the nearest anchors); all are nodes of the application (V2aEnvEntity). The detail meshes and materials
// are made once per world and shared (DetailAssets).
// Still least: the decor places no decor models (the contract names none): its wall sets, floor scatter and
// model counts stay 0.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/v2a_env/captured_level.hpp"
#include "app/v2a_env/env_manifest.hpp"
#include "app/v2a_env_art/analysis.hpp"
#include "app/v2a_env_art/detail_assets.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The shared meshes and glowing materials of the fixtures, one of each per anchor kind (0..5).
struct DetailAssets {
  std::array<engine::Handle<engine::Mesh>, 6> meshes;
  std::array<engine::Handle<engine::StandardMaterial>, 6> materials;
};
// Made on first use and kept in the world (resource).
const DetailAssets& detail_assets(ecs::World& world);

// A light anchor of `kind` at `at`, spilling toward +Z turned by `yaw_radians`, with its glowing mesh; the
// kind's own colour and reach unless `light` gives them.
struct FixtureLight {
  std::array<float, 3> colour{};
  float radius = 0;
};
ecs::Entity spawn_light_fixture(ecs::World& world, ecs::Entity root, const DetailAssets& assets, engine::Vec3 at,
                                float yaw_radians, std::uint8_t kind, const std::string& name,
                                std::optional<FixtureLight> light = std::nullopt);

// The details of one placed model (`s` metres per model unit; `model_path` its GLB, absent without the
// environment's folder; `wall_material` replaces the doorway chamber's masonry). Returns the aperture
// fixtures placed.
std::uint32_t place_environment_details(ecs::World& world, ecs::Entity root, const v2a_env::Place& place,
                                        const v2a_env::EnvModel& model,
                                        const std::optional<std::filesystem::path>& model_path, float s,
                                        const EnvironmentDetailAssets& assets,
                                        std::optional<engine::Handle<engine::StandardMaterial>> wall_material);

// Wall torches of a dungeon level (none in the town); returns how many.
std::uint32_t place_light_fixtures(ecs::World& world, ecs::Entity root, const LevelAnalysis& analysis,
                                   const v2a_env::CapturedLevel& captured);

struct DecorCounts {
  std::uint32_t wall_sets = 0, corner_sets = 0, floor_scatter = 0, models = 0, lit = 0, candles = 0, braziers = 0;
};
DecorCounts place_dungeon_decor(ecs::World& world, ecs::Entity root, const LevelAnalysis& analysis,
                                const v2a_env::CapturedLevel& captured);

// SKARVENDEL_V2A_DECOR: only exactly "0" turns the dungeon decor off.
bool v2a_decor_enabled();
// SKARVENDEL_V2A_DETAILS: only exactly "0" turns the placed models' details off.
bool v2a_details_enabled();

}  // namespace skarvendel_host::app::v2a_env_art
