#pragma once
// The environment's converted models in a level: the entry's places (structures), the card classes'
// scatter (trees, rocks, brush) and the bridges over the water crossings. Each model is an entity under
// the environment root with a StreamedScene of its model file; tall houses, ruins, trees and the
// cathedral also carry a Structure.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "engine/engine.hpp"
#include "engine/scene/scene.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct EnvModelContext {
  ecs::World& world;
  ecs::Entity root;
  const v2a_env::EnvFile& contract;
  std::string source = "v2a";  // the asset source of the model files
  // The environment details' assets (none: the places get no details), the folder of the model files and
  // the level's wall material, which the doorway chambers' walls take.
  const EnvironmentDetailAssets* details = nullptr;
  std::optional<std::filesystem::path> folder = std::nullopt;
  std::optional<engine::Handle<engine::StandardMaterial>> wall_material = std::nullopt;
};

// A converted model's entity under the root: its scene streamed from the model file (and its levels of
// detail), with the transform and name given.
ecs::Entity spawn_streamed_model(EnvModelContext& ctx, const v2a_env::EnvModel& model, std::string name,
                                 engine::Transform transform, std::vector<v2a_env::EnvLod> lods = {});
// A model instance: false, spawning nothing, when the contract has no such model.
bool spawn_env_model(EnvModelContext& ctx, const std::string& model, float x, float z, float yaw_degrees,
                     float instance_scale, const std::string& label);
// The places that survived the analysis, each followed by its details; unknown models are warned about and
// skipped. Returns the count.
std::uint32_t place_structures(EnvModelContext& ctx, std::span<const v2a_env::Place> places);

// Where a card point's model goes: jittered position, model index, yaw and instance scale (before the
// class's own scale), all from hashes of the point.
struct CardInstance {
  float x = 0, z = 0;
  std::uint32_t model = 0;
  float yaw_degrees = 0, scale = 1;
  friend bool operator==(const CardInstance&, const CardInstance&) = default;
};
CardInstance card_instance(CellPoint p, std::array<float, 2> offset, std::uint32_t index, std::uint32_t models,
                           bool open_floor);
struct CardScatter {
  std::uint32_t spawned = 0, omitted = 0;  // models placed; points inside a cathedral's approach box
};
// The card scatter of every class, kept clear of the approach boxes of the analysis' cathedral places.
CardScatter scatter_cards(EnvModelContext& ctx, const v2a_env::EnvLevel& entry, const LevelAnalysis& analysis,
                          bool open_floor);
// One bridge per crossing when the entry has a bridge; returns the bridges spawned.
std::uint32_t place_bridges(EnvModelContext& ctx, const v2a_env::EnvLevel& entry, const LevelAnalysis& analysis);

// The levels of detail of a streamed model with two or more: each one's scene, the ground distance (tiles)
// from which it applies, its triangles, and the one shown.
struct ModelLod {
  std::vector<engine::Handle<engine::Scene>> scenes;
  std::vector<float> distances;
  std::vector<std::uint32_t> triangles;
  std::size_t current = 0;
};
// The streamed models with levels of detail at the last LOD update.
struct ModelLodSceneStats {
  std::uint64_t entities = 0, reduced = 0, triangles = 0;
};
// Tiles a model must pass a LOD distance by before it switches.
inline constexpr float kLodHysteresis = 1.0f;

// The ground point the camera looks at: the camera rig's focus, else the core's camera anchor.
std::array<float, 2> camera_focus(const ecs::World& world);

// Asks for the scene of every StreamedScene not loaded yet: its model file, or for a model with levels of
// detail every level's file, showing the one its distance from the camera focus selects (ModelLod).
void stream_env_scenes(ecs::World& world);
// Switches each model with levels of detail by its distance from the camera focus, once the scene it
// switches to has loaded with its dependencies; counts them in ModelLodSceneStats.
void update_model_lods(ecs::World& world);

// The model files that could not be loaded (missing, unreadable or refused), each warned about once.
struct EnvModelFailures {
  std::unordered_set<std::string> warned;
  std::uint32_t dropped = 0;  // model entities removed for a failed load
};
// Removes every environment model whose scene or one of its parts failed to load, so that the loading
// screen waits only for the models that can load; the first failure of each path is warned about.
void drop_failed_env_scenes(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env_art
