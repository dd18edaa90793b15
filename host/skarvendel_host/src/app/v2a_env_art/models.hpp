#pragma once
// The environment's converted models in a level: the entry's places (structures), the card classes'
// scatter (trees, rocks, brush) and the bridges over the water crossings. Each model is an entity under
// the environment root with a StreamedScene of its model file; tall houses, ruins, trees and the
// cathedral also carry a Structure.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

#include "app/v2a_env/env_manifest.hpp"
#include "app/v2a_env_art/analysis.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_env_art {

struct EnvModelContext {
  ecs::World& world;
  ecs::Entity root;
  const v2a_env::EnvFile& contract;
  std::string source = "v2a";  // the asset source of the model files
};

// A model instance: false, spawning nothing, when the contract has no such model.
bool spawn_env_model(EnvModelContext& ctx, const std::string& model, float x, float z, float yaw_degrees,
                     float instance_scale, const std::string& label);
// The places that survived the analysis; unknown models are warned about and skipped. Returns the count.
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

// Asks for the scene of every StreamedScene that has not asked yet.
void stream_env_scenes(ecs::World& world);

// The model files that could not be loaded (missing, unreadable or refused), each warned about once.
struct EnvModelFailures {
  std::unordered_set<std::string> warned;
  std::uint32_t dropped = 0;  // model entities removed for a failed load
};
// Removes every environment model whose scene or one of its parts failed to load, so that the loading
// screen waits only for the models that can load; the first failure of each path is warned about.
void drop_failed_env_scenes(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env_art
