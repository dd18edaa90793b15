#pragma once
// The model levels of detail in the running host. `ModelLodPlugin` reads its settings once (logged), then
// every frame, after the transforms are propagated and before the bounds are computed:
//   queue_model_lod_builds  judges each mesh of the converted environment's models ("env/models/...") once:
//                           an eligible one is queued for a background build, and every entity showing it
//                           is tagged with `ModelLodSource`; any other is recorded as skipped
//   apply_model_lods        runs one build at a time on the background pool (the disk cache first) and
//                           turns a finished one into level meshes; a changed or removed source mesh
//                           drops its levels; when the queue runs dry the summary line is logged
//   select_model_lod        gives each tagged entity the coarsest level whose error, projected to pixels
//                           from the first active camera, stays within the threshold (four times it for an
//                           entity outside the view), with hysteresis; no active camera: the base mesh
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/assets/model_lod/lod_mesh.hpp"
#include "app/assets/model_lod/settings.hpp"
#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::model_lod {

// A mesh's levels: level 0 is the source itself (no handle of its own, error 0, its triangle count).
struct LodLevels {
  std::vector<engine::Handle<engine::Mesh>> meshes;
  std::vector<float> errors;
  std::vector<std::uint64_t> triangles;
};

struct LodEntry {
  enum class State : std::uint8_t { Pending, Skipped, Ready, None };
  State state = State::Pending;
  LodLevels levels;  // Ready only
};

struct LodBuild {
  engine::Handle<engine::Mesh> source;
  engine::Task<std::optional<MeshLods>> task;
};

struct ModelLodState {
  std::deque<engine::Handle<engine::Mesh>> queue;
  std::optional<LodBuild> in_flight;
  std::unordered_map<engine::AssetId<engine::Mesh>, LodEntry> entries;
  std::uint64_t simplified = 0, from_cache = 0;
  // The mesh each entity showed when the queueing last looked, so that only new and changed ones count.
  std::unordered_map<std::uint64_t, engine::AssetId<engine::Mesh>> seen;  // by entity bits
  float stats_timer = 0;                                                  // seconds since the last statistics line
};

struct ModelLodStats {
  std::uint64_t primitives = 0, reduced = 0, full_triangles = 0, selected_triangles = 0, shadow_only = 0;
};

// On an entity that shows an eligible mesh: that mesh and the level shown.
struct ModelLodSource {
  engine::Handle<engine::Mesh> source_mesh;
  std::size_t level = 0;
};

void queue_model_lod_builds(ecs::World& world);
void drop_changed_model_lods(ecs::MessageReader<engine::AssetEvent<engine::Mesh>> events,
                             ecs::ResMut<ModelLodState> state);
void apply_model_lods(ecs::World& world);
void select_model_lod(ecs::World& world);

struct ModelLodPlugin : engine::NamedPlugin<ModelLodPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::model_lod::ModelLodPlugin";
  std::optional<std::filesystem::path> assets_dir;  // the cache's default folder lies below it
  EnvLookup env;                                    // the process environment when empty
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::model_lod
